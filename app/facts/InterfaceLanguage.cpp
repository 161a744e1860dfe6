/*
 * Settles the language of the interface and puts its table in place. installAtLaunch() runs the
 * whole chain: the stored override, else the locale variables matched against the build's
 * languages, then the compiled catalog for the result. setOverride() changes only the stored
 * setting, so a new choice shows after a new start; the relaunch helper provides that by waiting
 * for this process to end before it starts the executable again.
 */
#include "app/facts/InterfaceLanguage.h"

#include "app/facts/AppBuildInfo.h"
#include "app/facts/AppData.h"
#include "app/facts/DiskStamp.h"
#include "app/facts/SettingsStore.h"
#include "core/io/RegularFile.h"
#include "core/mo/MOReader.h"
#include "core/text/Split.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>
#include <system_error>

namespace VelaUI::InterfaceLanguage {

namespace {

// The settings key of the chosen languages, most wanted first.
constexpr char languagesKey[] = "AppleLanguages";

// Folds ASCII letters only, so the result does not depend on the locale of the process.
std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "uk_UA.UTF-8@euro" and "uk-UA" → "uk_ua".
std::string localeName(std::string_view preference) {
    std::string name = lowercased(preference.substr(0, preference.find_first_of(".@")));
    for (char &c : name)
        if (c == '-')
            c = '_';
    return name;
}

// Unset and empty variables both become an empty string, so later code needs a single test.
std::string variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

std::vector<std::string> codes() {
    return VelaCore::splitDroppingEmpty(AppBuildInfo::localizations, ';');
}

// The order of the preferences decides, not the order of the codes. The code is returned in its
// own spelling, because installAtLaunch() builds the catalog's file name from it.
std::optional<std::string> match(const std::vector<std::string> &preferences,
                                 const std::vector<std::string> &codes) {
    for (const std::string &preference : preferences) {
        const std::string name = localeName(preference);
        if (name.empty())
            continue;
        const std::string language = name.substr(0, name.find('_'));
        // "pt_BR" is tried as "pt_br" and then as "pt" before the next preference gets its turn. A
        // name without "_" is simply tried twice.
        for (const std::string &candidate : {name, language})
            for (const std::string &code : codes)
                if (localeName(code) == candidate)
                    return code;
    }
    return std::nullopt;
}

Environment Environment::current() {
    return {variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")};
}

std::vector<std::string> systemPreferences(const Environment &environment) {
    std::vector<std::string> preferences = VelaCore::splitDroppingEmpty(environment.language, ':');
    for (const std::string *locale : {&environment.lcAll, &environment.lcMessages, &environment.lang}) {
        if (locale->empty())
            continue;
        preferences.push_back(*locale);
        // The first variable set ends the search even if it names no language: with LC_ALL=C and
        // LANG=uk_UA.UTF-8 only "C" is added, the filter below drops it, and choose() ends at "en"
        // unless LANGUAGE helps.
        break;
    }
    std::erase_if(preferences, [](const std::string &preference) {
        const std::string name = localeName(preference);
        return name == "c" || name == "posix";
    });
    return preferences;
}

std::optional<std::string> override() {
    const std::filesystem::path file = IniSettingsStore::defaultFile();
    // Most starts have no file, or one that names no language: skip the store then, which parses a private
    // copy of the file made on the disk. QSettings writes a key of plain letters as it is, in the file
    // and in a section's name alike.
    try {
        const std::vector<std::uint8_t> bytes = VelaCore::readRegularFile(file).bytes;
        const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        // A quick test only: the word may also stand in some other value, so a hit still goes
        // through the store's own list reader.
        if (text.find(languagesKey) == std::string_view::npos)
            return std::nullopt;
    } catch (const VelaCore::FileOpenError &) {
        return std::nullopt;
    }
    std::vector<std::string> stored;
    for (const QString &language : IniSettingsStore(file).stringList(QLatin1String(languagesKey)))
        stored.push_back(language.toStdString());
    return match(stored, codes());
}

void setOverride(const std::optional<std::string> &code) {
    IniSettingsStore store;
    if (code)
        store.setStringList(QLatin1String(languagesKey), {QString::fromStdString(*code)});
    else
        store.remove(QLatin1String(languagesKey));
    store.sync();
}

const std::optional<std::string> &overrideAtLaunch() {
    // The static is filled on the first call and never again, so a later setOverride() does not
    // show here.
    static const std::optional<std::string> atLaunch = override();
    return atLaunch;
}

std::string relaunchScript() {
    // kill -0 sends no signal and only tests that the process exists. The loop waits about 60 s
    // (600 times 0.1 s); the test after it is needed because the loop also ends when the time runs
    // out.
    return std::string("for i in $(seq 1 600); do kill -0 \"$1\" 2>/dev/null || break; sleep 0.1; done; "
                       "kill -0 \"$1\" 2>/dev/null || exec \"$0\"");
}

bool startRelaunchHelper(const std::string &executable, long long processID) {
    // The executable and the id are arguments of the script, never part of its text.
    QStringList arguments{
        QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromStdString(relaunchScript()),
        QFile::decodeName(QByteArray::fromStdString(executable)), QString::number(processID)};
    QString program = QStringLiteral("/usr/bin/setsid");
    // Without setsid the shell becomes the program itself: takeFirst() takes /bin/sh out of the
    // arguments, which then begin with "-c". Otherwise /bin/sh stays as the first argument of
    // setsid.
    if (!QFileInfo(program).isExecutable())
        program = arguments.takeFirst();
    return QProcess::startDetached(program, arguments);
}

std::string choose(const std::optional<std::string> &override, const Environment &environment) {
    if (override)
        return *override;
    return match(systemPreferences(environment), codes()).value_or("en");
}

std::shared_ptr<const VelaCore::Localization::Table> loadTable(const std::filesystem::path &moFile) {
    try {
        const auto catalog = VelaCore::MOReader::parse(readStamped(moFile).data, std::nullopt);
        auto table = std::make_shared<VelaCore::Localization::Table>();
        // The table maps one key to one text, so entries with a context or plural forms do not fit
        // it. Untranslated ones are left out too.
        for (const auto &entry : catalog.entries)
            if (!entry.isHeader() && !entry.context && !entry.isPlural() && entry.hasTranslation())
                table->emplace(entry.msgid, entry.translation());
        return table;
    } catch (const VelaCore::Error &) {
        return nullptr;
    }
}

std::string installAtLaunch() {
    std::string language = choose(override(), Environment::current());
    std::shared_ptr<const VelaCore::Localization::Table> table;
    // The key language needs no table: a null one is installed, as after a failed load.
    if (language != keyLanguage) {
        table = loadTable(AppData::directory() / "locale" / (language + ".mo"));
        if (!table)
            language = keyLanguage;
    }
    VelaCore::Localization::install(std::move(table));
    // Set after the fallback, so the name matches the table just installed and not the language
    // first chosen.
    VelaCore::Localization::setInterfaceLanguage(language);
    return language;
}

} // namespace VelaUI::InterfaceLanguage
