#include "app/views/SpellChecker.h"

#include "app/state/platform/SystemLibrary.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <enchant.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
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

// One Enchant broker for the process, restricted to Hunspell; none without Enchant. Enchant is not made for
// threads: the broker is used under its lock only.
struct SpellChecker::Broker {
    const Enchant *api = enchant();
    EnchantBroker *broker = api ? api->broker_init() : nullptr;
    std::mutex mutex;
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

    // The tags of the installed Hunspell dictionaries, sorted; under the lock.
    QStringList dictionaries() const;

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

QStringList SpellChecker::Broker::dictionaries() const {
    QStringList tags;
    if (broker)
        api->broker_list_dicts(broker, collectHunspell, &tags);
    tags.sort();
    tags.removeDuplicates();
    return tags;
}

// A checker's dictionary: written by the worker that loads it, read once `done` is ready.
struct SpellChecker::Load {
    QString language;
    std::shared_ptr<Broker> broker;
    QStringList installed;
    QString tag;
    EnchantDict *dict = nullptr;
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();

    ~Load() {
        if (dict) {
            std::lock_guard lock(broker->mutex);
            broker->api->broker_free_dict(broker->broker, dict);
        }
    }
    void run() {
        broker = Broker::shared();
        {
            std::lock_guard lock(broker->mutex);
            installed = broker->dictionaries();
            tag = dictionaryFor(language, installed);
            if (broker->broker && !tag.isEmpty())
                dict = broker->api->broker_request_dict(broker->broker, tag.toUtf8().constData());
            if (!dict)
                tag.clear();
        }
        finished.set_value();
    }
};

namespace {

// Main thread: checkers by language and, once their dictionary is known, by its tag, so that languages
// with one dictionary ("en", "en_US") share one checker; and the dictionaries the last load found.
struct Checkers {
    QHash<QString, std::weak_ptr<SpellChecker>> byLanguage;
    QHash<QString, std::weak_ptr<SpellChecker>> byTag;
    std::optional<QStringList> installed;
};

Checkers &checkers() {
    static Checkers all;
    return all;
}

} // namespace

std::shared_ptr<SpellChecker> SpellChecker::forLanguage(const QString &language) {
    Checkers &all = checkers();
    if (auto existing = all.byLanguage.value(language).lock())
        return existing;
    if (all.installed)
        if (const QString tag = dictionaryFor(language, *all.installed); !tag.isEmpty())
            if (auto existing = all.byTag.value(tag).lock()) {
                all.byLanguage.insert(language, existing);
                return existing;
            }
    std::shared_ptr<SpellChecker> checker(new SpellChecker(language));
    all.byLanguage.insert(language, checker);
    auto load = checker->load_;
    std::weak_ptr<SpellChecker> weak = checker;
    QThreadPool::globalInstance()->start([load, weak] {
        load->run();
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [weak] {
                    if (auto ready = weak.lock())
                        ready->announceReady();
                },
                Qt::QueuedConnection);
    });
    return checker;
}

QStringList SpellChecker::installedDictionaries() {
    auto broker = Broker::shared();
    std::lock_guard lock(broker->mutex);
    return broker->dictionaries();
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

SpellChecker::SpellChecker(QString language) : load_(std::make_shared<Load>()) {
    load_->language = std::move(language);
}

SpellChecker::~SpellChecker() = default;

const SpellChecker::Load &SpellChecker::loaded() const {
    load_->done.wait();
    noteLoaded();
    return *load_;
}

void SpellChecker::noteLoaded() const {
    if (std::exchange(noted_, true))
        return;
    // From here on the dictionary's tag finds this checker, and the list of dictionaries the tag of another
    // language.
    Checkers &all = checkers();
    all.installed = load_->installed;
    if (!load_->tag.isEmpty() && !all.byTag.value(load_->tag).lock())
        all.byTag.insert(load_->tag, std::const_pointer_cast<SpellChecker>(shared_from_this()));
}

void SpellChecker::announceReady() {
    noteLoaded();
    Q_EMIT ready();
}

bool SpellChecker::isReady() const {
    return load_->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool SpellChecker::isAvailable() const {
    return loaded().dict != nullptr;
}

QString SpellChecker::dictionary() const {
    return loaded().tag;
}

bool SpellChecker::isCorrect(QStringView word) const {
    const Load &load = loaded();
    if (!load.dict || word.isEmpty())
        return true;
    const QByteArray utf8 = word.toUtf8();
    // Negative means the dictionary could not tell: do not mark the word.
    return load.broker->api->dict_check(load.dict, utf8.constData(), utf8.size()) <= 0;
}

std::vector<SpellChecker::Range> SpellChecker::misspellings(QStringView text) const {
    std::vector<Range> out;
    if (!loaded().dict || text.isEmpty())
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
    const Load &load = loaded();
    if (!load.dict || word.isEmpty())
        return out;
    const QByteArray utf8 = word.toUtf8();
    size_t count = 0;
    char **list = load.broker->api->dict_suggest(load.dict, utf8.constData(), utf8.size(), &count);
    for (size_t i = 0; list && i < count && out.size() < limit; ++i)
        out << QString::fromUtf8(list[i]);
    if (list)
        load.broker->api->dict_free_string_list(load.dict, list);
    return out;
}

} // namespace VelaUI
