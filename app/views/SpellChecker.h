#pragma once

// Spelling through Enchant-2 with Hunspell dictionaries. The dictionary is the catalog's language; a language
// without an installed dictionary gives a checker that finds nothing, as does every language when Enchant
// cannot be loaded. A checker is made at once and loads its dictionary on a worker (a large one takes a
// good part of a second): ready() tells when it is in. Used from the main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace VelaUI {

class SpellChecker : public QObject, public std::enable_shared_from_this<SpellChecker> {
    Q_OBJECT

public:
    // A word of the text, in UTF-16 units.
    struct Range {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Range &) const = default;
    };

    // The checker for a catalog language ("uk", "pt_BR", "de-AT", "uk_UA.UTF-8"), shared while in use.
    // Returns at once; the dictionary loads on a worker.
    static std::shared_ptr<SpellChecker> forLanguage(const QString &language);
    // The tags of the installed Hunspell dictionaries, sorted.
    static QStringList installedDictionaries();
    // The dictionary for a language among `installed`: the exact tag; else the language alone; else the
    // language's own country ("de" → de_DE), American English for "en", or the first in order. Empty when no
    // installed dictionary is of that language.
    static QString dictionaryFor(const QString &language, const QStringList &installed);

    ~SpellChecker() override;
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    // Whether the dictionary is in (or known to be missing): never waits.
    bool isReady() const;
    // The rest wait for the dictionary when it is not in yet.
    bool isAvailable() const;
    // The tag of the dictionary in use; empty when none.
    QString dictionary() const;

    bool isCorrect(QStringView word) const;
    // The misspelt words of the text, in order. Numbers, identifiers, file names, addresses and the names
    // inside placeholders are not checked.
    std::vector<Range> misspellings(QStringView text) const;
    // Replacements the dictionary offers, best first.
    QStringList suggestions(QStringView word, int limit = 8) const;

Q_SIGNALS:
    // The dictionary is in, or known to be missing; emitted once, on the main thread.
    void ready();

private:
    struct Broker;
    struct Load;
    explicit SpellChecker(QString language);
    // The loaded dictionary, after waiting for it.
    const Load &loaded() const;
    // The loaded dictionary becomes known to later forLanguage calls.
    void noteLoaded() const;
    // Told on the main thread once the worker is done.
    void announceReady();

    std::shared_ptr<Load> load_;
    mutable bool noted_ = false;
};

} // namespace VelaUI
