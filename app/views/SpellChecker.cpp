#include "app/views/SpellChecker.h"

#include "app/platform/SystemLibrary.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <enchant.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace VelaUI {

namespace {

// Enchant, opened on first use: should it be missing, spelling is off and the window still starts.
struct Enchant {
    SystemLibrary library;
    VELA_LIBRARY_FUNCTION(broker_init, enchant_broker_init);
    VELA_LIBRARY_FUNCTION(broker_free, enchant_broker_free);
    VELA_LIBRARY_FUNCTION(broker_set_ordering, enchant_broker_set_ordering);
    VELA_LIBRARY_FUNCTION(broker_list_dicts, enchant_broker_list_dicts);
    VELA_LIBRARY_FUNCTION(broker_request_dict, enchant_broker_request_dict);
    VELA_LIBRARY_FUNCTION(broker_free_dict, enchant_broker_free_dict);
    VELA_LIBRARY_FUNCTION(dict_check, enchant_dict_check);
    VELA_LIBRARY_FUNCTION(dict_suggest, enchant_dict_suggest);
    VELA_LIBRARY_FUNCTION(dict_free_string_list, enchant_dict_free_string_list);

    explicit Enchant(const std::string &fileName) : library(fileName) {}
};

// Null, after one line on standard error, when Enchant cannot be loaded: spelling is then off.
const Enchant *enchant() {
    static const Enchant *const loaded = [] {
        const Enchant &table = loadedOnce<Enchant>("libenchant-2.so.2");
        if (table.library.usable())
            return &table;
        qWarning("Spelling is off: %s", table.library.error().c_str());
        return static_cast<const Enchant *>(nullptr);
    }();
    return loaded;
}

} // namespace

// One Enchant broker for the process, restricted to Hunspell; none without Enchant.
struct SpellChecker::Broker {
    const Enchant *api = enchant();
    EnchantBroker *broker = api ? api->broker_init() : nullptr;
    Broker() {
        if (broker)
            api->broker_set_ordering(broker, "*", "hunspell");
    }
    ~Broker() {
        if (broker)
            api->broker_free(broker);
    }
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    // Loading the providers takes a while: the broker stays for the life of the process.
    static std::shared_ptr<Broker> shared() {
        static const auto broker = std::make_shared<Broker>();
        return broker;
    }
};

namespace {

void collectHunspell(const char *const tag, const char *const provider, const char *const, const char *const,
                     void *user) {
    if (std::string_view(provider) == "hunspell")
        static_cast<QStringList *>(user)->append(QString::fromUtf8(tag));
}

// "pt-BR" → "pt_BR"; "uk_UA.UTF-8@euro" → "uk_UA".
QString normalizedTag(const QString &language) {
    QString tag = language.trimmed();
    const qsizetype cut = tag.indexOf(QLatin1Char('.'));
    if (cut >= 0)
        tag.truncate(cut);
    const qsizetype at = tag.indexOf(QLatin1Char('@'));
    if (at >= 0)
        tag.truncate(at);
    tag.replace(QLatin1Char('-'), QLatin1Char('_'));
    return tag;
}

bool hasLetter(QStringView word) {
    return std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
}

// Tokens that are not words of the language: numbers, identifiers, file names and addresses, and the names
// inside placeholders ("%s", "%(name)s", "{name}", "$name", "\n").
bool isCheckable(QStringView text, qsizetype start, qsizetype end) {
    const QStringView word = text.mid(start, end - start);
    if (!hasLetter(word))
        return false;
    for (QChar c : word)
        if (c.isDigit() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('@'))
            return false;
    if (start > 0) {
        const QChar before = text[start - 1];
        if (QStringView(u"%${\\<@/(.").contains(before))
            return false;
    }
    if (end < text.size()) {
        const QChar after = text[end];
        if (after == QLatin1Char('@') || after == QLatin1Char('/') || text.mid(end).startsWith(u"://"))
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<SpellChecker> SpellChecker::forLanguage(const QString &language) {
    static QHash<QString, std::weak_ptr<SpellChecker>> checkers;
    auto broker = Broker::shared();
    const QString tag = dictionaryFor(language, installedDictionaries());
    if (auto existing = checkers.value(tag).lock())
        return existing;
    std::shared_ptr<SpellChecker> checker(new SpellChecker(broker, tag));
    checkers.insert(tag, checker);
    return checker;
}

QStringList SpellChecker::installedDictionaries() {
    QStringList tags;
    auto broker = Broker::shared();
    if (broker->broker)
        broker->api->broker_list_dicts(broker->broker, collectHunspell, &tags);
    tags.sort();
    tags.removeDuplicates();
    return tags;
}

QString SpellChecker::dictionaryFor(const QString &language, const QStringList &installed) {
    const QString tag = normalizedTag(language);
    if (tag.isEmpty())
        return {};
    auto find = [&](const QString &wanted) -> QString {
        for (const QString &candidate : installed)
            if (candidate.compare(wanted, Qt::CaseInsensitive) == 0)
                return candidate;
        return {};
    };
    if (QString exact = find(tag); !exact.isEmpty())
        return exact;
    const QString code = tag.section(QLatin1Char('_'), 0, 0).toLower();
    if (QString alone = find(code); !alone.isEmpty())
        return alone;
    if (QString own = find(code + QLatin1Char('_') + code.toUpper()); !own.isEmpty())
        return own;
    if (code == QLatin1String("en"))
        if (QString american = find(QStringLiteral("en_US")); !american.isEmpty())
            return american;
    QStringList sameLanguage;
    for (const QString &candidate : installed)
        if (candidate.section(QLatin1Char('_'), 0, 0).compare(code, Qt::CaseInsensitive) == 0)
            sameLanguage << candidate;
    sameLanguage.sort();
    return sameLanguage.value(0);
}

SpellChecker::SpellChecker(std::shared_ptr<Broker> broker, QString tag)
    : broker_(std::move(broker)), tag_(std::move(tag)) {
    if (broker_->broker && !tag_.isEmpty())
        dict_ = broker_->api->broker_request_dict(broker_->broker, tag_.toUtf8().constData());
    if (!dict_)
        tag_.clear();
}

SpellChecker::~SpellChecker() {
    if (dict_)
        broker_->api->broker_free_dict(broker_->broker, static_cast<EnchantDict *>(dict_));
}

bool SpellChecker::isAvailable() const {
    return dict_ != nullptr;
}

bool SpellChecker::isCorrect(QStringView word) const {
    if (!dict_ || word.isEmpty())
        return true;
    const QByteArray utf8 = word.toUtf8();
    // Negative means the dictionary could not tell: do not mark the word.
    return broker_->api->dict_check(static_cast<EnchantDict *>(dict_), utf8.constData(), utf8.size()) <= 0;
}

std::vector<SpellChecker::Range> SpellChecker::misspellings(QStringView text) const {
    std::vector<Range> out;
    if (!dict_ || text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), text.size());
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start && isCheckable(text, start, end) && !isCorrect(text.mid(start, end - start)))
            out.push_back({start, end - start});
        start = end;
    }
    return out;
}

QStringList SpellChecker::suggestions(QStringView word, int limit) const {
    QStringList out;
    if (!dict_ || word.isEmpty())
        return out;
    const QByteArray utf8 = word.toUtf8();
    size_t count = 0;
    auto *dict = static_cast<EnchantDict *>(dict_);
    char **list = broker_->api->dict_suggest(dict, utf8.constData(), utf8.size(), &count);
    for (size_t i = 0; list && i < count && out.size() < limit; ++i)
        out << QString::fromUtf8(list[i]);
    if (list)
        broker_->api->dict_free_string_list(dict, list);
    return out;
}

} // namespace VelaUI
