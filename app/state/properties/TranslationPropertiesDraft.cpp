/*
 * Turns a catalog header into editable texts, flags and sets, and turns these back into a checked
 * header. The constructor splits the header into fields and keeps the original header, source
 * settings and file type choice for later comparison. The setters pass values on to storeObserved
 * without checking them. sources() rebuilds the scan settings from the fields, and header() calls
 * it once the descriptive fields and the plural rule are done. Both start from copies of the
 * originals, not from empty values. Bad input therefore surfaces only when header() is called, as
 * an exception.
 */
#include "app/state/properties/TranslationPropertiesDraft.h"

#include "app/state/ObservedField.h"
#include "app/state/PODocument.h"
#include "core/checks/PluralExpression.h"
#include "core/checks/PluralRules.h"
#include "core/extraction/ExtractionKeyword.h"
#include "core/extraction/SourceDefaults.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/SourceFileType.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace VelaUI {

using VelaCore::POHeader;
using VelaCore::SourceExtractionError;
using VelaCore::SourceFileType;
using VelaCore::SourceSettings;

namespace {

// The separator goes between items only, so an empty list gives an empty text and the result can
// be split again by lines().
std::string joined(const std::vector<std::string> &items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += items[i];
    }
    return out;
}

// Covers LF, VT, FF and CR as one range, then NEL and the Unicode line and paragraph separators.
// CR LF counts as two breaks; the empty piece between them is dropped by lines().
bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The entries of a list without those equal to an earlier one.
std::vector<std::string> withoutRepeats(std::vector<std::string> items) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    // insert() copies the text into the set, so moving the item out afterwards leaves the set's
    // copy intact. The order of first appearances is kept.
    for (std::string &item : items)
        if (seen.insert(item).second)
            out.push_back(std::move(item));
    return out;
}

// A closing parenthesis without an earlier opening one fails at once, even if the totals match:
// "a)||(b" has one of each but drops to -1 at the first.
bool balanced(std::string_view text) {
    std::int64_t depth = 0;
    for (char c : text) {
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth < 0)
            return false;
    }
    return depth == 0;
}

// Gives a form meant for comparison only: all white space is gone, so the result is never written
// to a header. "nplurals=2; plural=(n != 1);" becomes "nplurals=2;plural=n!=1".
std::string normalizedFormula(std::string_view value) {
    std::string text;
    VelaCore::Unicode::forEachScalar(value, [&](char32_t c, std::size_t offset, std::size_t length) {
        if (!VelaCore::Unicode::isWhiteSpace(c))
            text.append(value.substr(offset, length));
    });
    // Removes a single final semicolon; the one between the two parts of the value stays.
    if (!text.empty() && text.back() == ';')
        text.pop_back();
    // The search cannot stop inside "nplurals=", because an "s" stands before its equals sign.
    // Text without "plural=" is compared as it is, parentheses included.
    const auto found = text.find("plural=");
    if (found == std::string::npos)
        return text;
    const std::size_t start = found + std::string_view("plural=").size();
    std::string_view expr = std::string_view(text).substr(start);
    // Peels one outer pair per round, and only when the two parentheses belong together.
    // "((n!=1))" shrinks to "n!=1", while "(a)||(b)" stays whole because its inside, "a)||(b", is
    // not balanced.
    while (expr.starts_with('(') && expr.ends_with(')') && expr.size() >= 2) {
        const std::string_view inner = expr.substr(1, expr.size() - 2);
        if (!balanced(inner))
            break;
        expr = inner;
    }
    return text.substr(0, start) + std::string(expr);
}

bool hasLineBreak(const std::string &text) {
    return text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
}

std::string trimmedBlanks(std::string_view text) {
    return std::string(VelaCore::Unicode::trimHorizontalSpace(text));
}

} // namespace

// These strings are identifiers that tab() maps back, so they are not translated, unlike title().
// The return after the switch covers a value outside the enum.
std::string_view TranslationPropertiesDraft::rawValue(Tab tab) {
    switch (tab) {
    case Tab::general:
        return "general";
    case Tab::paths:
        return "paths";
    case Tab::keywords:
        return "keywords";
    }
    return "general";
}

// Searches allTabs for the tab whose rawValue() matches, so a new tab must be added to that array
// to be found. The qualified call is needed because the parameter hides the method's name. Unknown
// text gives nullopt.
std::optional<TranslationPropertiesDraft::Tab> TranslationPropertiesDraft::tab(std::string_view rawValue) {
    for (Tab tab : allTabs)
        if (TranslationPropertiesDraft::rawValue(tab) == rawValue)
            return tab;
    return std::nullopt;
}

std::string TranslationPropertiesDraft::title(Tab tab) {
    switch (tab) {
    case Tab::general:
        return VelaCore::tr("Переклад");
    case Tab::paths:
        return VelaCore::tr("Джерела");
    case Tab::keywords:
        return VelaCore::tr("Ключові слова");
    }
    return {};
}

// Only the catalog is read here; the draft keeps no reference to the document.
TranslationPropertiesDraft::TranslationPropertiesDraft(const PODocument &document, QObject *parent)
    : TranslationPropertiesDraft(document.catalog(), parent) {}

// originalSources_ is built from originalHeader_, which works because the header member is
// declared first in the class. Swapping the two declarations would read an unconstructed header.
TranslationPropertiesDraft::TranslationPropertiesDraft(const VelaCore::POCatalog &catalog, QObject *parent)
    : QObject(parent), originalHeader_(catalog.header()), originalSources_(originalHeader_) {
    const POHeader &header = originalHeader_;
    project_ = header.value("Project-Id-Version").value_or("");
    team_ = header.value("Language-Team").value_or("");
    translator_ = header.value("Last-Translator").value_or("");
    language_ = header.language().value_or("");
    // The field holds the whole Plural-Forms value, with its nplurals part, not just the formula
    // after "plural=".
    const auto plural = header.value("Plural-Forms");
    pluralExpression_ = plural.value_or("");
    // The rule counts as custom when the language has no standard rule or the header's rule
    // differs from it by more than spelling. Without a Plural-Forms field the flag stays false, so
    // header() will fill in the language's standard rule if there is one.
    if (plural) {
        const auto rule = VelaCore::PluralRules::rule(language_);
        customPlural_ = !rule || !sameFormula(rule->expression, *plural);
    }

    const SourceSettings &settings = originalSources_;
    basePath_ = settings.basePath;
    paths_ = joined(settings.paths, "\n");
    excludedPaths_ = joined(settings.excludedPaths, "\n");
    keywords_ = joined(settings.keywords, "\n");
    defaultKeywords_ = settings.useDefaultKeywords;

    // Extensions are normalized before they are compared with the type patterns, so differences
    // that normalizedPattern() removes do not matter. A single matching pattern is enough to tick
    // its type, even if the header lists none of the type's others.
    std::unordered_set<std::string> normalized;
    for (const std::string &extension : settings.extensions)
        normalized.insert(SourceFileType::normalizedPattern(extension));
    for (const SourceFileType &type : SourceFileType::all())
        if (std::any_of(type.patterns.begin(), type.patterns.end(),
                        [&](const std::string &pattern) { return normalized.count(pattern) > 0; }))
            fileTypes_.insert(type.id);
    // What is not among the recommended patterns goes into the free text field, in the header's
    // own spelling, since only the comparison uses the normalized form.
    const auto &recommended = SourceFileType::recommendedPatterns();
    std::vector<std::string> others;
    for (const std::string &extension : settings.extensions)
        if (std::find(recommended.begin(), recommended.end(), SourceFileType::normalizedPattern(extension)) ==
            recommended.end())
            others.push_back(extension);
    otherExtensions_ = joined(others, ", ");
    // These snapshots must be taken after both fields are filled: sources() compares against them
    // to tell whether the user changed the choice.
    initialFileTypes_ = fileTypes_;
    initialOtherExtensions_ = otherExtensions_;
    charset_ = settings.charset;
}

void TranslationPropertiesDraft::setTab(Tab value) {
    storeObserved(*this, tab_, value, &TranslationPropertiesDraft::tabChanged);
}
void TranslationPropertiesDraft::setProject(std::string value) {
    storeObserved(*this, project_, std::move(value), &TranslationPropertiesDraft::projectChanged);
}
void TranslationPropertiesDraft::setTeam(std::string value) {
    storeObserved(*this, team_, std::move(value), &TranslationPropertiesDraft::teamChanged);
}
void TranslationPropertiesDraft::setTranslator(std::string value) {
    storeObserved(*this, translator_, std::move(value), &TranslationPropertiesDraft::translatorChanged);
}
// Leaves pluralExpression_ alone. While customPlural_ is false, targetPluralCount() and header()
// look up the rule for the new language when called.
void TranslationPropertiesDraft::setLanguage(std::string value) {
    storeObserved(*this, language_, std::move(value), &TranslationPropertiesDraft::languageChanged);
}
// Switching the flag off keeps the typed expression, so switching it on again brings that text
// back into use.
void TranslationPropertiesDraft::setCustomPlural(bool value) {
    storeObserved(*this, customPlural_, value, &TranslationPropertiesDraft::customPluralChanged);
}
void TranslationPropertiesDraft::setPluralExpression(std::string value) {
    storeObserved(*this, pluralExpression_, std::move(value),
                  &TranslationPropertiesDraft::pluralExpressionChanged);
}
void TranslationPropertiesDraft::setBasePath(std::string value) {
    storeObserved(*this, basePath_, std::move(value), &TranslationPropertiesDraft::basePathChanged);
}
void TranslationPropertiesDraft::setPaths(std::string value) {
    storeObserved(*this, paths_, std::move(value), &TranslationPropertiesDraft::pathsChanged);
}
void TranslationPropertiesDraft::setExcludedPaths(std::string value) {
    storeObserved(*this, excludedPaths_, std::move(value), &TranslationPropertiesDraft::excludedPathsChanged);
}
void TranslationPropertiesDraft::setKeywords(std::string value) {
    storeObserved(*this, keywords_, std::move(value), &TranslationPropertiesDraft::keywordsChanged);
}
void TranslationPropertiesDraft::setDefaultKeywords(bool value) {
    storeObserved(*this, defaultKeywords_, value, &TranslationPropertiesDraft::defaultKeywordsChanged);
}
void TranslationPropertiesDraft::setFileTypes(std::set<std::string> value) {
    storeObserved(*this, fileTypes_, std::move(value), &TranslationPropertiesDraft::fileTypesChanged);
}
void TranslationPropertiesDraft::setOtherExtensions(std::string value) {
    storeObserved(*this, otherExtensions_, std::move(value),
                  &TranslationPropertiesDraft::otherExtensionsChanged);
}
// This is the charset of the source settings; the catalog header's own charset is set to UTF-8 by
// header() whatever is stored here.
void TranslationPropertiesDraft::setCharset(std::string value) {
    storeObserved(*this, charset_, std::move(value), &TranslationPropertiesDraft::charsetChanged);
}
void TranslationPropertiesDraft::setErrorMessage(std::optional<std::string> value) {
    storeObserved(*this, errorMessage_, std::move(value), &TranslationPropertiesDraft::errorMessageChanged);
}
// Only records the choice: neither header() nor surplusFormCount() looks at it.
void TranslationPropertiesDraft::setTrimExtraForms(bool value) {
    storeObserved(*this, trimExtraForms_, value, &TranslationPropertiesDraft::trimExtraFormsChanged);
}

// Starting from the original settings keeps any member that has no field in the draft. Nothing is
// validated here, so the result may hold malformed keywords or no extensions; header() checks for
// both.
SourceSettings TranslationPropertiesDraft::sources() const {
    SourceSettings settings = originalSources_;
    settings.basePath = std::string(VelaCore::Unicode::trimWhitespaceAndNewlines(basePath_));
    settings.paths = lines(paths_);
    settings.excludedPaths = lines(excludedPaths_);
    // Semicolons separate keywords just as line breaks do, so "_;tr" gives two entries.
    std::string keywordText = keywords_;
    std::replace(keywordText.begin(), keywordText.end(), ';', '\n');
    settings.keywords = lines(keywordText);
    settings.useDefaultKeywords = defaultKeywords_;
    // Rebuilding an untouched choice could alter it: a type ticked because of one listed pattern
    // would now contribute all its patterns. The list is therefore rebuilt only after a change in
    // either field.
    if (fileTypes_ != initialFileTypes_ || otherExtensions_ != initialOtherExtensions_) {
        std::vector<std::string> extensions;
        for (const SourceFileType &type : SourceFileType::all())
            if (fileTypes_.count(type.id))
                extensions.insert(extensions.end(), type.patterns.begin(), type.patterns.end());
        std::string others = otherExtensions_;
        std::replace(others.begin(), others.end(), ',', '\n');
        std::replace(others.begin(), others.end(), ';', '\n');
        for (const std::string &piece : lines(others)) {
            std::string pattern = SourceFileType::normalizedPattern(piece);
            if (!pattern.empty())
                extensions.push_back(std::move(pattern));
        }
        // A typed extension may repeat a pattern of a ticked type. Type patterns come first, so
        // the typed duplicate is the one dropped.
        settings.extensions = withoutRepeats(std::move(extensions));
    }
    settings.charset = charset_;
    return settings;
}

// The suggestion is worked out from the current fields before any of them is overwritten. The
// setters then run one by one, so a listener to the first signal still sees the old paths and
// exclusions.
void TranslationPropertiesDraft::suggestSources(const std::filesystem::path &catalogURL) {
    const SourceSettings suggestion = VelaCore::SourceDefaults::suggestedSettings(catalogURL, sources());
    setBasePath(suggestion.basePath);
    setPaths(joined(suggestion.paths, "\n"));
    setExcludedPaths(joined(suggestion.excludedPaths, "\n"));
    storeObserved(*this, suggestedFolder_, std::optional(VelaCore::SourceDefaults::projectFolder(catalogURL)),
                  &TranslationPropertiesDraft::suggestedFolderChanged);
    setTab(Tab::paths);
}

// Requires the exact full set of type ids; the free text of other extensions plays no part, and
// useRecommendedFileTypes() leaves that text as it is.
bool TranslationPropertiesDraft::usesRecommendedFileTypes() const {
    std::set<std::string> all;
    for (const SourceFileType &type : SourceFileType::all())
        all.insert(type.id);
    return fileTypes_ == all;
}

void TranslationPropertiesDraft::useRecommendedFileTypes() {
    std::set<std::string> all;
    for (const SourceFileType &type : SourceFileType::all())
        all.insert(type.id);
    setFileTypes(std::move(all));
}

bool TranslationPropertiesDraft::hasFileType(const std::string &id) const {
    return fileTypes_.count(id) > 0;
}

void TranslationPropertiesDraft::setFileType(const std::string &id, bool enabled) {
    // Edits a copy and hands it to setFileTypes(), so that a single check box reports its change
    // the same way as a whole new set.
    std::set<std::string> types = fileTypes_;
    if (enabled)
        types.insert(id);
    else
        types.erase(id);
    setFileTypes(std::move(types));
}

std::optional<std::int64_t> TranslationPropertiesDraft::targetPluralCount() const {
    if (customPlural_) {
        // The typed value is wrapped as a one-field header so that the header's own parser reads
        // the declared count. The formula itself is not checked here, so a count can come back for
        // a rule that header() will reject.
        const auto count = POHeader::fromText("Plural-Forms: " + pluralExpression_).declaredPluralFormCount();
        if (count && *count >= 1 && *count <= 1000)
            return count;
        return std::nullopt;
    }
    if (const auto rule = VelaCore::PluralRules::rule(language_))
        return rule->formCount();
    return std::nullopt;
}

std::int64_t TranslationPropertiesDraft::surplusFormCount(const VelaCore::POCatalog &catalog) const {
    // An unknown target reports no surplus rather than treating every form as extra.
    const auto target = targetPluralCount();
    if (!target)
        return 0;
    const auto headerIndex = catalog.headerIndex();
    std::int64_t surplus = 0;
    for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
        const VelaCore::POEntry &entry = catalog.entries[i];
        if (entry.isObsolete || i == headerIndex || !entry.isPlural())
            continue;
        // The size is cast to a signed type before subtracting, since an unsigned result would
        // wrap for entries with too few forms. With a target of 2, an entry with 3 translations
        // adds 1 and an entry with 1 adds 0, so short entries cannot offset long ones.
        surplus += std::max<std::int64_t>(0, static_cast<std::int64_t>(entry.translations.size()) - *target);
    }
    return surplus;
}

POHeader TranslationPropertiesDraft::header() const {
    // These fields are single header values. Paths, exclusions and keywords are left out because
    // they are lists with one item per line.
    for (const std::string *field :
         {&project_, &team_, &translator_, &language_, &basePath_, &pluralExpression_})
        if (hasLineBreak(*field))
            throw SourceExtractionError::configuration(VelaCore::tr("Значення поля має займати один рядок."));

    POHeader header = originalHeader_;
    const std::pair<std::string_view, const std::string *> descriptive[] = {{"Project-Id-Version", &project_},
                                                                            {"Language-Team", &team_},
                                                                            {"Last-Translator", &translator_},
                                                                            {"Language", &language_}};
    // Only fields that differ from the header are written, so an untouched value keeps its blanks
    // and an absent field left empty is not added. Trimming applies to changed values alone.
    for (const auto &[key, field] : descriptive)
        if (*field != header.value(key).value_or(""))
            header.setValue(trimmedBlanks(*field), key);

    // Stays absent when the rule is not custom and the language has no standard one; the header's
    // existing Plural-Forms is then left as it was.
    std::optional<std::string> expression;
    if (customPlural_)
        expression = pluralExpression_;
    else if (const auto rule = VelaCore::PluralRules::rule(language_))
        expression = rule->expression;
    if (expression) {
        // An empty custom rule is an error the user must fix, whereas an empty standard rule is
        // skipped without touching the header.
        if (VelaCore::Unicode::trimWhitespaceAndNewlines(*expression).empty()) {
            if (customPlural_)
                throw SourceExtractionError::configuration(
                    VelaCore::tr("Введіть власне правило множини або виберіть стандартне для мови."));
        } else {
            // Declared outside the try block so that the parsed rule can still be examined after
            // it. The parser's exception is rethrown as SourceExtractionError, so callers handle
            // one error type for a bad rule.
            std::optional<VelaCore::PluralExpression> parsed;
            try {
                parsed.emplace(*expression);
            } catch (const VelaCore::PluralExpressionError &error) {
                throw SourceExtractionError::configuration(
                    VelaCore::tr("Некоректне правило множини: %@ Приклад: nplurals=2; plural=(n != 1);",
                                 error.description()));
            }
            if (const auto problem = parsed->firstProblem(1000))
                throw SourceExtractionError::configuration(problem->message());
            // With the standard rule, an equivalent value already in the header wins, so saving
            // does not rewrite "plural=n != 1" as "plural=(n != 1)". A custom rule is written
            // exactly as typed.
            std::string value = *expression;
            if (!customPlural_)
                if (const auto existing = header.value("Plural-Forms");
                    existing && sameFormula(*existing, value))
                    value = *existing;
            header.setValue(value, "Plural-Forms");
        }
    }

    const SourceSettings settings = sources();
    // Unchanged settings skip these checks, so a catalog whose header already lacks extensions or
    // holds a bad keyword can still have its other properties edited.
    if (!(settings == originalSources_)) {
        // The object is built only so that its constructor can reject a malformed keyword; the
        // parsed result is not used.
        for (const std::string &keyword : settings.keywords)
            [[maybe_unused]] const VelaCore::ExtractionKeyword parsedKeyword(keyword);
        if (settings.extensions.empty())
            throw SourceExtractionError::configuration(
                VelaCore::tr("Вкажіть хоча б один тип вихідних файлів."));
        // Applied to the header built so far, not to originalHeader_, which would lose the
        // descriptive fields and plural rule set above.
        header = settings.applying(header);
    }

    // Runs on every successful call, even when no field was changed.
    header.setCharsetUTF8();
    return header;
}

std::vector<std::string> TranslationPropertiesDraft::lines(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Captures start by reference, so each call takes the piece since the last break. Pieces that
    // are empty after trimming are dropped here, before repeats are looked for.
    auto cut = [&](std::size_t end) {
        std::string piece = trimmedBlanks(text.substr(start, end - start));
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    };
    VelaCore::Unicode::forEachScalar(text, [&](char32_t c, std::size_t offset, std::size_t length) {
        if (isLineBreak(c)) {
            cut(offset);
            start = offset + length;
        }
    });
    // The last line has no break after it, so it needs its own cut. "a\r\n b \na" yields "a", "b"
    // and "a", and the second "a" then goes as a repeat.
    cut(text.size());
    return withoutRepeats(std::move(pieces));
}

// Compares text, not meaning: "n!=1" and "1!=n" count as different rules.
bool TranslationPropertiesDraft::sameFormula(std::string_view a, std::string_view b) {
    return normalizedFormula(a) == normalizedFormula(b);
}

} // namespace VelaUI
