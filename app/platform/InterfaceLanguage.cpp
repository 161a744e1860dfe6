/*
 * Picks the language of the interface at launch and installs its translations. installAtLaunch()
 * drives the rest: override() looks for a list in the settings file, choose() turns to the locale
 * variables when that gives nothing, and match() maps either list onto the codes from
 * AppBuildInfo. loadTable() then reads the chosen language's .mo file into a lookup table. A
 * missing file, list or match is no error: the next source is tried, ending at "en", and a table
 * that fails to load brings back keyLanguage.
 */
#include "app/platform/InterfaceLanguage.h"

#include "app/platform/AppBuildInfo.h"
#include "app/platform/AppData.h"
#include "core/mo/MOReader.h"
#include "core/text/Split.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace VelaUI::InterfaceLanguage {

namespace {

// Changes ASCII letters only, and by hand, so the result does not depend on the process's locale;
// other bytes pass through.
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

std::string variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The stored list, kept as the settings store keeps lists: an array of texts under "value". Anything else
// (a plain value, an element that is not text) is no list.
std::optional<std::vector<std::string>> storedList(QSettings &settings) {
    const QString key = QStringLiteral("AppleLanguages");
    if (settings.contains(key))
        return std::nullopt;
    std::vector<std::string> list;
    // A group without a "size" reads as size 0, so the list stays empty and counts as none below.
    const int size = settings.beginReadArray(key);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        const QVariant value = settings.value(QStringLiteral("value"));
        if (value.typeId() != QMetaType::QString) {
            // One element that is not text voids the whole list. The loop is left by break rather
            // than return so that endArray() still closes the array.
            list.clear();
            break;
        }
        list.push_back(value.toString().toStdString());
    }
    settings.endArray();
    if (list.empty())
        return std::nullopt;
    return list;
}

} // namespace

std::vector<std::string> codes() {
    return VelaCore::splitDroppingEmpty(AppBuildInfo::localizations, ';');
}

// The order of the preferences decides, not that of the codes: each is tried by its full name,
// then by its bare language, before the next one. With the codes "de" and "pt", the preferences
// "pt_BR", "de" give "pt". A bare "pt" does not find a code "pt_BR". The result keeps the spelling
// it has in `codes`.
std::optional<std::string> match(const std::vector<std::string> &preferences,
                                 const std::vector<std::string> &codes) {
    for (const std::string &preference : preferences) {
        const std::string name = localeName(preference);
        if (name.empty())
            continue;
        const std::string language = name.substr(0, name.find('_'));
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
        // The first non-empty variable ends the search, even when its value is dropped below:
        // LC_ALL=C with LANG=uk_UA leaves just the entries of LANGUAGE.
        preferences.push_back(*locale);
        break;
    }
    // "C" and "POSIX" name no language; "C.UTF-8" is caught too, since localeName() cuts it to
    // "c".
    std::erase_if(preferences, [](const std::string &preference) {
        const std::string name = localeName(preference);
        return name == "c" || name == "posix";
    });
    return preferences;
}

// The same path as IniSettingsStore::defaultFile() builds, so the two must change together.
QString settingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quillmarch/Quillmarch.conf");
}

std::optional<std::string> override() {
    const QString file = settingsFile();
    // Most starts have no file: skip the settings machinery then.
    if (!QFile::exists(file))
        return std::nullopt;
    QSettings settings(file, QSettings::IniFormat);
    auto list = storedList(settings);
    // A stored list that matches no code gives no override, and choose() goes on to the
    // environment.
    return list ? match(*list, codes()) : std::nullopt;
}

std::string choose(const std::optional<std::string> &override, const Environment &environment) {
    if (override)
        return *override;
    return match(systemPreferences(environment), codes()).value_or("en");
}

std::shared_ptr<const VelaCore::Localization::Table> loadTable(const std::filesystem::path &moFile) {
    std::ifstream in(moFile, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return nullptr;
    try {
        auto catalog = VelaCore::MOReader::parse(bytes, std::nullopt);
        auto table = std::make_shared<VelaCore::Localization::Table>();
        // The table is keyed by msgid alone, so entries with a context or plural forms have no
        // place in it.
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
    // keyLanguage runs without a table, so a null one is installed for it. Falling back to it
    // after a failed load keeps the recorded language in step with the texts shown.
    if (language != keyLanguage) {
        table = loadTable(AppData::directory() / "locale" / (language + ".mo"));
        if (!table)
            language = keyLanguage;
    }
    VelaCore::Localization::install(std::move(table));
    VelaCore::Localization::setInterfaceLanguage(language);
    return language;
}

} // namespace VelaUI::InterfaceLanguage
