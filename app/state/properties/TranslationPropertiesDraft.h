#pragma once

// The editable copy of one catalog's properties behind the properties sheet: the descriptive header fields,
// the plural rule and the source-scan settings kept in the header, as plain texts, flags and sets. It reads
// the document once, when it is made, and never writes to it: header() builds the validated new header, and
// the sheet hands it to the document together with originalHeader(), the header the draft started from.
// Every observable field has its own signal, emitted after the value is stored, followed by changed().

#include "core/extraction/SourceSettings.h"
#include "core/model/POCatalog.h"
#include "core/model/POHeader.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace VelaUI {

class PODocument;

class TranslationPropertiesDraft : public QObject {
    Q_OBJECT
public:
    enum class Tab { general, paths, keywords };
    static constexpr std::array<Tab, 3> allTabs{Tab::general, Tab::paths, Tab::keywords};
    static std::string_view rawValue(Tab tab);
    static std::optional<Tab> tab(std::string_view rawValue);
    static std::string title(Tab tab);

    explicit TranslationPropertiesDraft(const PODocument &document, QObject *parent = nullptr);
    explicit TranslationPropertiesDraft(const VelaCore::POCatalog &catalog, QObject *parent = nullptr);

    const VelaCore::POHeader &originalHeader() const { return originalHeader_; }
    const VelaCore::SourceSettings &originalSources() const { return originalSources_; }
    const std::set<std::string> &initialFileTypes() const { return initialFileTypes_; }
    const std::string &initialOtherExtensions() const { return initialOtherExtensions_; }

    Tab tab() const { return tab_; }
    const std::string &project() const { return project_; }
    const std::string &team() const { return team_; }
    const std::string &translator() const { return translator_; }
    const std::string &language() const { return language_; }
    bool customPlural() const { return customPlural_; }
    const std::string &pluralExpression() const { return pluralExpression_; }
    const std::string &basePath() const { return basePath_; }
    const std::string &paths() const { return paths_; }
    const std::string &excludedPaths() const { return excludedPaths_; }
    const std::string &keywords() const { return keywords_; }
    bool defaultKeywords() const { return defaultKeywords_; }
    const std::set<std::string> &fileTypes() const { return fileTypes_; }
    const std::string &otherExtensions() const { return otherExtensions_; }
    const std::string &charset() const { return charset_; }
    const std::optional<std::string> &errorMessage() const { return errorMessage_; }
    bool trimExtraForms() const { return trimExtraForms_; }
    const std::optional<std::filesystem::path> &suggestedFolder() const { return suggestedFolder_; }

    void setTab(Tab value);
    void setProject(std::string value);
    void setTeam(std::string value);
    void setTranslator(std::string value);
    void setLanguage(std::string value);
    void setCustomPlural(bool value);
    void setPluralExpression(std::string value);
    void setBasePath(std::string value);
    void setPaths(std::string value);
    void setExcludedPaths(std::string value);
    void setKeywords(std::string value);
    void setDefaultKeywords(bool value);
    void setFileTypes(std::set<std::string> value);
    void setOtherExtensions(std::string value);
    void setCharset(std::string value);
    void setErrorMessage(std::optional<std::string> value);
    void setTrimExtraForms(bool value);

    // The source settings the fields describe. An unchanged choice of file types keeps the header's own
    // extension list exactly as it was written.
    VelaCore::SourceSettings sources() const;
    // Points base folder, scan paths and exclusions at the project folder guessed for the catalog file and
    // opens the paths tab.
    void suggestSources(const std::filesystem::path &catalogURL);

    bool usesRecommendedFileTypes() const;
    void useRecommendedFileTypes();
    // One check box of the file types.
    bool hasFileType(const std::string &id) const;
    void setFileType(const std::string &id, bool enabled);

    // The number of plural forms the new rule will have; absent when it is unknown or outside 1...1000.
    std::optional<std::int64_t> targetPluralCount() const;
    // The translations that active plural entries of `catalog` hold beyond the target count; 0 without one.
    std::int64_t surplusFormCount(const VelaCore::POCatalog &catalog) const;

    // The validated new header. Throws SourceExtractionError (a field spanning lines, the plural rule, a
    // keyword, no file type), checking in that order. Changes no field.
    VelaCore::POHeader header() const;

    // The text's lines, trimmed of blanks and tabs, without empty lines and repeats (the first one stays).
    static std::vector<std::string> lines(std::string_view text);
    // Whether two Plural-Forms values are the same rule written with other blanks, a final ";" or redundant
    // outer parentheses around the plural expression.
    static bool sameFormula(std::string_view a, std::string_view b);

Q_SIGNALS:
    void tabChanged();
    void projectChanged();
    void teamChanged();
    void translatorChanged();
    void languageChanged();
    void customPluralChanged();
    void pluralExpressionChanged();
    void basePathChanged();
    void pathsChanged();
    void excludedPathsChanged();
    void keywordsChanged();
    void defaultKeywordsChanged();
    void fileTypesChanged();
    void otherExtensionsChanged();
    void charsetChanged();
    void errorMessageChanged();
    void trimExtraFormsChanged();
    void suggestedFolderChanged();
    void changed();

private:
    template <typename T, typename V>
    void store(T &field, V &&value, void (TranslationPropertiesDraft::*signal)());

    VelaCore::POHeader originalHeader_;
    VelaCore::SourceSettings originalSources_;
    Tab tab_ = Tab::general;
    std::string project_;
    std::string team_;
    std::string translator_;
    std::string language_;
    bool customPlural_ = false;
    std::string pluralExpression_;
    std::string basePath_;
    std::string paths_;
    std::string excludedPaths_;
    std::string keywords_;
    bool defaultKeywords_ = true;
    std::set<std::string> fileTypes_;
    std::string otherExtensions_;
    std::set<std::string> initialFileTypes_;
    std::string initialOtherExtensions_;
    std::string charset_;
    std::optional<std::string> errorMessage_;
    bool trimExtraForms_ = false;
    std::optional<std::filesystem::path> suggestedFolder_;
};

} // namespace VelaUI
