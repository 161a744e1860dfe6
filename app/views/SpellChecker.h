#pragma once

// Spelling through Enchant-2 with Hunspell dictionaries. The dictionary is the catalog's language; a language
// without an installed dictionary gives a checker that finds nothing, as does every language when Enchant
// cannot be loaded. Main thread only.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace VelaUI {

class SpellChecker {
public:
    // A word of the text, in UTF-16 units.
    struct Range {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Range &) const = default;
    };

    // The checker for a catalog language ("uk", "pt_BR", "de-AT", "uk_UA.UTF-8"), shared while in use.
    static std::shared_ptr<SpellChecker> forLanguage(const QString &language);
    // The tags of the installed Hunspell dictionaries, sorted.
    static QStringList installedDictionaries();
    // The dictionary for a language among `installed`: the exact tag; else the language alone; else the
    // language's own country ("de" → de_DE), American English for "en", or the first in order. Empty when no
    // installed dictionary is of that language.
    static QString dictionaryFor(const QString &language, const QStringList &installed);

    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    bool isAvailable() const;
    // The tag of the dictionary in use; empty when none.
    const QString &dictionary() const { return tag_; }

    bool isCorrect(QStringView word) const;
    // The misspelt words of the text, in order. Numbers, identifiers, file names, addresses and the names
    // inside placeholders are not checked.
    std::vector<Range> misspellings(QStringView text) const;
    // Replacements the dictionary offers, best first.
    QStringList suggestions(QStringView word, int limit = 8) const;

private:
    struct Broker;
    SpellChecker(std::shared_ptr<Broker> broker, QString tag);

    std::shared_ptr<Broker> broker_;
    QString tag_;
    void *dict_ = nullptr; // EnchantDict
};

} // namespace VelaUI
