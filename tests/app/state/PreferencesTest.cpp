/*
 * Checks the settings object against stores in memory and in a file, from plain defaults to a
 * reset. One table gives each property a default, another value and its stored form, and the
 * general tests run through it by name with Qt's meta-object. The recent files and the remembered
 * session have their own tests, because they are written by separate calls. Tests of persistence
 * write through one object and read through a second one on the same store, or on the file or a
 * copy of it.
 */
#include "app/state/Preferences.h"

#include "tests/support/TestSupport.h"
#include "tests/support/app/QtPrinting.h"

#include <QDir>
#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using VelaUI::AIProvider;
using VelaUI::IniSettingsStore;
using VelaUI::MemorySettingsStore;
using VelaUI::Preferences;

namespace {

using StringMap = Preferences::StringMap;

// Both overloads end in a std::string, which the test macros can compare with a literal and print
// readably.
std::string text(const QString &value) {
    return value.toStdString();
}
std::string text(const QVariant &value) {
    return value.toString().toStdString();
}

// Counts every write that reaches the store.
class CountingStore : public MemorySettingsStore {
public:
    // Counts scalars, lists and maps alike, whether or not the value differs from the stored one.
    // Removing a key is not counted.
    int writes = 0;

protected:
    // Like the two overrides below, it counts first and then hands the value on, so the store
    // still works as an ordinary one.
    void writeScalar(const QString &key, const QVariant &value) override {
        ++writes;
        MemorySettingsStore::writeScalar(key, value);
    }
    void writeList(const QString &key, const QStringList &value) override {
        ++writes;
        MemorySettingsStore::writeList(key, value);
    }
    void writeMap(const QString &key, const StringMap &value) override {
        ++writes;
        MemorySettingsStore::writeMap(key, value);
    }
};

// otherValue has to differ from defaultValue. If they were equal, assigning it would send no
// signal and the tests that expect one would fail.
struct Property {
    const char *name;
    QVariant defaultValue;
    QVariant otherValue;
    QVariant stored; // otherValue in its storage form
};

// Every property but recentFiles, which assignment does not write.
const std::vector<Property> &properties() {
    // sameValue() compares types too, so whole numbers need qint64 here; a bare 79 would be stored
    // as int and never match.
    auto i64 = [](qint64 value) { return QVariant::fromValue<qint64>(value); };
    auto text = [](const char *value) { return QVariant(QString::fromUtf8(value)); };
    // Only aiModels has a stored form of another type: its string map is kept as a QVariantMap.
    // The comma in "~/mo, uk" is there on purpose, as commas separate list items in a settings
    // file.
    static const std::vector<Property> table{
        {"translatorName", text(""), text("Олена Коваль"), text("Олена Коваль")},
        {"translatorEmail", text(""), text("olena@example.org"), text("olena@example.org")},
        {"updateTranslatorOnSave", false, true, true},
        {"editorFontFamily", text(""), text("DejaVu Sans Mono"), text("DejaVu Sans Mono")},
        {"listFontFamily", text(""), text("DejaVu Sans"), text("DejaVu Sans")},
        {"listFontSize", 11.5, 13.25, 13.25},
        {"poLineEnding", text("preserve"), text("crlf"), text("crlf")},
        {"wrapLongLines", true, false, false},
        {"wrapWidth", i64(79), i64(100), i64(100)},
        {"autoSave", true, false, false},
        {"autoSaveDelay", 0.9, 2.5, 2.5},
        {"compileOnSave", true, false, false},
        {"extraMODirectory", text(""), text("~/mo, uk"), text("~/mo, uk")},
        {"restoreSession", true, false, false},
        {"editorFontSize", 14.0, 16.5, 16.5},
        {"editorUsesMonospaced", true, false, false},
        {"spellCheckEnabled", true, false, false},
        {"selectFirstUntranslated", true, false, false},
        {"focusEditorOnNavigation", true, false, false},
        {"autoReloadExternal", true, false, false},
        {"showStatusBar", true, false, false},
        {"aiProviderID", text("openai"), text("zai"), text("zai")},
        {"aiModels", QVariant::fromValue(StringMap{}),
         QVariant::fromValue(StringMap{{QStringLiteral("zai"), QStringLiteral("glm-5.4")}}),
         QVariantMap{{QStringLiteral("zai"), QStringLiteral("glm-5.4")}}},
        {"aiConsentedProviders", QStringList(), QStringList{QStringLiteral("zai"), QStringLiteral("kimi")},
         QStringList{QStringLiteral("zai"), QStringLiteral("kimi")}},
    };
    return table;
}

// An unknown name gives index -1 and with it an invalid property, which the first test looks for.
QMetaProperty metaProperty(const char *name) {
    const QMetaObject &meta = Preferences::staticMetaObject;
    return meta.property(meta.indexOfProperty(name));
}

QVariant read(const Preferences &preferences, const char *name) {
    return metaProperty(name).read(&preferences);
}

// QVariant's own == can treat different number types as equal, for example int 79 and qint64 79.
// The type is therefore compared as well.
bool sameValue(const QVariant &a, const QVariant &b) {
    return a.metaType() == b.metaType() && a == b;
}

TEST(PreferencesTest, EveryPropertyHasAKeyNamedAfterIt) {
    const QMetaObject &meta = Preferences::staticMetaObject;
    // The 24 rows of the table and recentFiles. Subtracting the offset leaves out what QObject
    // itself declares. A new property fails here until it is counted, which is the reminder to
    // give it a row.
    EXPECT_EQ(meta.propertyCount() - meta.propertyOffset(), 25);
    for (const auto &property : properties())
        EXPECT_TRUE(metaProperty(property.name).isValid()) << property.name;
    EXPECT_TRUE(metaProperty("recentFiles").isValid());
}

TEST(PreferencesTest, EmptyStoreGivesTheDefaultsAndWritesNothing) {
    auto store = std::make_shared<CountingStore>();
    Preferences preferences(store);
    for (const auto &property : properties())
        EXPECT_TRUE(sameValue(read(preferences, property.name), property.defaultValue))
            << property.name << " = " << text(read(preferences, property.name));
    EXPECT_TRUE(preferences.recentFiles().isEmpty());
    // The defaults come from the object and not from the store, so neither building it nor reading
    // from it may write.
    EXPECT_EQ(store->writes, 0);
    EXPECT_TRUE(store->keys().isEmpty());
}

TEST(PreferencesTest, AssigningWritesExactlyItsKeyInStorageFormThenSignals) {
    for (const auto &property : properties()) {
        SCOPED_TRACE(property.name);
        auto store = std::make_shared<MemorySettingsStore>();
        Preferences preferences(store);
        const QMetaProperty meta = metaProperty(property.name);
        // The property's own signal and the general one are watched separately, since each
        // assignment must send both, once.
        QSignalSpy own(&preferences, meta.notifySignal());
        QSignalSpy any(&preferences, &Preferences::changed);
        // Observers see the new value, already in the store.
        QVariant seen;
        bool storedWhenSignalled = false;
        // Looks at the object and the store while the signal is being sent. Written the other way
        // round, an observer that read the store would miss the new value.
        QObject::connect(&preferences, &Preferences::changed, &preferences, [&] {
            seen = read(preferences, property.name);
            storedWhenSignalled = store->contains(QString::fromLatin1(property.name));
        });

        ASSERT_TRUE(meta.write(&preferences, property.otherValue));

        // The full list of keys is compared, so a write under a second or misspelt name would fail
        // too.
        EXPECT_EQ(store->keys(), QStringList{QString::fromLatin1(property.name)});
        const QVariant stored = store->rawValue(QString::fromLatin1(property.name));
        EXPECT_TRUE(sameValue(stored, property.stored)) << stored.metaType().name() << " " << text(stored);
        EXPECT_TRUE(sameValue(read(preferences, property.name), property.otherValue));
        EXPECT_EQ(own.count(), 1);
        EXPECT_EQ(any.count(), 1);
        EXPECT_TRUE(sameValue(seen, property.otherValue));
        EXPECT_TRUE(storedWhenSignalled);

        // The same value again is written again but changes nothing.
        store->remove(QString::fromLatin1(property.name));
        ASSERT_TRUE(meta.write(&preferences, property.otherValue));
        EXPECT_TRUE(store->contains(QString::fromLatin1(property.name)));
        // Still the one signal from before, because the value in memory did not change.
        EXPECT_EQ(any.count(), 1);
    }
}

TEST(PreferencesTest, AssigningRecentFilesWritesNothing) {
    auto store = std::make_shared<CountingStore>();
    Preferences preferences(store);
    QSignalSpy spy(&preferences, &Preferences::recentFilesChanged);
    // The setter changes the list in memory and signals, but leaves the store alone. addRecent()
    // and clearRecentFiles() are the calls that write it.
    preferences.setRecentFiles({QStringLiteral("/a.po")});
    EXPECT_EQ(preferences.recentFiles(), QStringList{QStringLiteral("/a.po")});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store->writes, 0);
}

TEST(PreferencesTest, StoredValuesOfTheWrongKindGiveTheFallbacks) {
    auto store = std::make_shared<MemorySettingsStore>();
    // A list where a string belongs gives the fallback, not the list's first item.
    store->setRawValue(QStringLiteral("translatorName"), QStringList{QStringLiteral("x")});
    store->setRawValue(QStringLiteral("wrapLongLines"), QStringLiteral("perhaps"));
    store->setRawValue(QStringLiteral("wrapWidth"), QStringLiteral("wide"));
    // One value of the wrong kind rejects the whole map: the good "openai" entry is lost along
    // with the number under "zai".
    store->setRawValue(
        QStringLiteral("aiModels"),
        QVariantMap{{QStringLiteral("openai"), QStringLiteral("gpt")}, {QStringLiteral("zai"), 5}});
    // A single string is not taken for a list of one item.
    store->setRawValue(QStringLiteral("aiConsentedProviders"), QStringLiteral("openai"));
    // As with the map, the 3 makes the whole list invalid, including the good path before it.
    store->setRawValue(QStringLiteral("recentFiles"), QVariantList{QStringLiteral("/a.po"), 3});
    // This is of the right kind, a string, so it is read back although no provider has that name.
    store->setRawValue(QStringLiteral("aiProviderID"), QStringLiteral("nonexistent"));
    Preferences preferences(store);
    EXPECT_EQ(text(preferences.translatorName()), "");
    EXPECT_TRUE(preferences.wrapLongLines());
    EXPECT_EQ(preferences.wrapWidth(), 79);
    EXPECT_TRUE(preferences.aiModels().isEmpty());
    EXPECT_TRUE(preferences.aiConsentedProviders().isEmpty());
    EXPECT_TRUE(preferences.recentFiles().isEmpty());
    // Kept as it is; the workspace falls back to openai.
    EXPECT_EQ(text(preferences.aiProviderID()), "nonexistent");
}

TEST(PreferencesTest, TranslatorIdentity) {
    struct Case {
        const char *name;
        const char *email;
        const char *identity;
    };
    // A line break inside the name becomes one space, even when it is \r\n, while one inside the
    // address is dropped. Blanks at both ends are trimmed, the no-break space and the em space
    // included. Name and address together give "name <address>", either one alone stands as it is,
    // and two blank fields give an empty identity.
    const Case cases[] = {
        {"Олена\nКоваль", "", "Олена Коваль"},
        {"Olena\r\nKoval", "", "Olena Koval"},
        {"", "olena@example.org", "olena@example.org"},
        {" \t ", " \t", ""},
        {"", "", ""},
        {"Olena", "olena@exam\nple.org", "Olena <olena@example.org>"},
        {"  Olena Koval\t", "olena@example.org", "Olena Koval <olena@example.org>"},
        {"Olena\u00A0", "\u2003olena@example.org", "Olena <olena@example.org>"},
        {"Olena", " \n ", "Olena"},
    };
    Preferences preferences(std::make_shared<MemorySettingsStore>());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " | " + c.email);
        // One object serves all cases, so both fields are set each time and nothing carries over
        // from the case before.
        preferences.setTranslatorName(QString::fromUtf8(c.name));
        preferences.setTranslatorEmail(QString::fromUtf8(c.email));
        EXPECT_EQ(text(preferences.translatorIdentity()), c.identity);
    }
}

TEST(PreferencesTest, WriterOptions) {
    struct Case {
        const char *lineEnding;
        bool wrap;
        qint64 width;
        std::optional<std::string> expectedEnding;
        std::optional<std::int64_t> expectedWidth;
    };
    // Only the exact words "lf" and "crlf" choose an ending; "CRLF", " lf" and "mac" count as no
    // choice, like "preserve". The width is brought into 40 to 240, so 10 and -5 give 40 and 1000
    // gives 240. With wrapping off there is no width at all.
    const Case cases[] = {
        {"lf", true, 79, "\n", 79},
        {"crlf", true, 10, "\r\n", 40},
        {"CRLF", true, 1000, std::nullopt, 240},
        {"preserve", true, 40, std::nullopt, 40},
        {"mac", true, 240, std::nullopt, 240},
        {"", false, 79, std::nullopt, std::nullopt},
        {" lf", false, 10, std::nullopt, std::nullopt},
        {"lf", true, -5, "\n", 40},
    };
    Preferences preferences(std::make_shared<MemorySettingsStore>());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lineEnding) + " " + std::to_string(c.wrap) + " " +
                     std::to_string(c.width));
        preferences.setPoLineEnding(QString::fromUtf8(c.lineEnding));
        preferences.setWrapLongLines(c.wrap);
        preferences.setWrapWidth(c.width);
        const auto options = preferences.writerOptions();
        EXPECT_EQ(options.lineEnding, c.expectedEnding);
        EXPECT_EQ(options.wrapWidth, c.expectedWidth);
        // The stored value is kept as given.
        EXPECT_EQ(preferences.wrapWidth(), c.width);
    }
}

TEST(PreferencesTest, ExtraMOFolder) {
    // Taken from Qt, so the expected paths follow whichever account runs the tests.
    const std::filesystem::path home = QDir::homePath().toStdString();
    struct Case {
        const char *setting;
        std::optional<std::filesystem::path> folder;
    };
    // Blanks are trimmed, and a blank setting means no folder. The tilde stands for the home
    // folder only when it is alone or followed by a slash, so "~other/mo" is an ordinary relative
    // path. The expected paths end in a slash because path comparison tells "/srv/locale" from
    // "/srv/locale/".
    const Case cases[] = {
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
        {" ~/mo ", home / "mo/"},
        {"~", home / ""},
        {"~/Переклади/mo/", home / "Переклади/mo/"},
        {"/srv/locale", "/srv/locale/"},
        {"~other/mo", std::filesystem::current_path() / "~other/mo/"},
    };
    Preferences preferences(std::make_shared<MemorySettingsStore>());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        preferences.setExtraMODirectory(QString::fromUtf8(c.setting));
        EXPECT_EQ(preferences.extraMOURL(), c.folder);
    }
}

TEST(PreferencesTest, ChosenAIModel) {
    struct Case {
        StringMap stored;
        AIProvider provider;
        const char *model;
    };
    // A stored choice counts only if it is one of that provider's own models, spelt exactly.
    // Another provider's model, a retired one or the same name in capitals gives the default. A
    // choice stored for one provider has no effect on another.
    const Case cases[] = {
        {{}, AIProvider::openai, "gpt-6.1-terra"},
        {{}, AIProvider::kimi, "kimi-k3.1-pro"},
        {{{QStringLiteral("openai"), QStringLiteral("gpt-6.2-sol")}}, AIProvider::openai, "gpt-6.2-sol"},
        {{{QStringLiteral("openai"), QStringLiteral("glm-5.4")}}, AIProvider::openai, "gpt-6.1-terra"},
        {{{QStringLiteral("openai"), QStringLiteral("gpt-4-retired")}}, AIProvider::openai, "gpt-6.1-terra"},
        {{{QStringLiteral("openai"), QStringLiteral("GPT-6.2-SOL")}}, AIProvider::openai, "gpt-6.1-terra"},
        {{{QStringLiteral("openai"), QStringLiteral("gpt-6.2-sol")}}, AIProvider::zai, "glm-5.3-flashx"},
        {{{QStringLiteral("zai"), QStringLiteral("glm-5.2")}}, AIProvider::zai, "glm-5.2"},
    };
    auto store = std::make_shared<CountingStore>();
    Preferences preferences(store);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        preferences.setAiModels(c.stored);
        // Read after the assignment, which writes by itself, so that the comparison below covers
        // only the lookup of the model.
        const int writes = store->writes;
        EXPECT_EQ(text(preferences.aiModelID(c.provider)), c.model);
        // A stale choice stays as it was.
        EXPECT_EQ(preferences.aiModels(), c.stored);
        EXPECT_EQ(store->writes, writes);
    }
}

TEST(PreferencesTest, AddRecentStandardizesMovesToFrontAndKeepsTwelve) {
    auto store = std::make_shared<MemorySettingsStore>();
    Preferences preferences(store);
    QSignalSpy spy(&preferences, &Preferences::recentFilesChanged);
    // The four calls name two files. "/a/x/../b.po" becomes "/a/b.po" and moves it to the front,
    // then "//a//c.po" does the same for "/a/c.po", which leaves c before b.
    preferences.addRecent("/a/./b.po");
    preferences.addRecent("/a/c.po");
    preferences.addRecent("/a/x/../b.po");
    preferences.addRecent("//a//c.po");
    EXPECT_EQ(preferences.recentFiles(), (QStringList{QStringLiteral("/a/c.po"), QStringLiteral("/a/b.po")}));
    EXPECT_EQ(store->stringList(QStringLiteral("recentFiles")), preferences.recentFiles());
    // Each call changed the list, two by adding and two by reordering, so each one signals.
    EXPECT_EQ(spy.count(), 4);

    // With the two files from above this makes fifteen. Twelve are kept, newest first, so file 1
    // and the two older ones drop out and 13 down to 2 remain.
    for (int i = 1; i <= 13; ++i)
        preferences.addRecent("/files/" + std::to_string(i) + ".po");
    QStringList expected;
    for (int i = 13; i >= 2; --i)
        expected.append(QStringLiteral("/files/%1.po").arg(i));
    EXPECT_EQ(preferences.recentFiles(), expected);
    EXPECT_EQ(store->stringList(QStringLiteral("recentFiles")), expected);

    // Already in the full list, so it moves to the front and nothing is pushed out.
    preferences.addRecent("/files/5.po");
    EXPECT_EQ(preferences.recentFiles().size(), 12);
    EXPECT_EQ(text(preferences.recentFiles().front()), "/files/5.po");
    EXPECT_EQ(preferences.recentFiles().count(QStringLiteral("/files/5.po")), 1);

    // A relative path is taken from the current folder.
    preferences.addRecent("rel/./d.po");
    EXPECT_EQ(text(preferences.recentFiles().front()),
              (std::filesystem::current_path() / "rel/d.po").string());
}

TEST(PreferencesTest, PruneMissingRecents) {
    TestSupport::TempDir dir;
    // The comma in "b,c.po" would split the name in two if the list were stored without quoting.
    for (const char *name : {"a.po", "b,c.po", "d.po"})
        TestSupport::writeFile(dir / name, "");
    // Something that exists but is not a regular file; pruning must keep it.
    std::filesystem::create_directory(dir / "folder");
    const auto file = dir / "settings.conf";
    {
        // The inner blocks end each store's life before the file is read or opened again, as
        // separate runs of the program would.
        auto store = std::make_shared<IniSettingsStore>(file);
        Preferences preferences(store);
        for (const char *name : {"folder", "d.po", "b,c.po", "a.po"})
            preferences.addRecent(dir / name);
        ASSERT_TRUE(store->sync());
    }
    // The file's bytes before pruning. With nothing missing, a second object must leave them
    // exactly as they are.
    const std::string before = TestSupport::readFile(file);
    {
        auto store = std::make_shared<IniSettingsStore>(file);
        Preferences preferences(store);
        ASSERT_EQ(preferences.recentFiles().size(), 4);
        preferences.pruneMissingRecents();
        ASSERT_TRUE(store->sync());
    }
    EXPECT_EQ(TestSupport::readFile(file), before);

    // The same check with a counter, because equal bytes cannot tell a file left alone from one
    // rewritten with the same content.
    auto counting = std::make_shared<CountingStore>();
    Preferences preferences(counting);
    for (const char *name : {"folder", "d.po", "b,c.po", "a.po"})
        preferences.addRecent(dir / name);
    const int writes = counting->writes;
    preferences.pruneMissingRecents();
    EXPECT_EQ(counting->writes, writes);

    // Now one entry has to go. The others keep their order, which is the reverse of the order in
    // which they were added, and the shorter list reaches the store.
    std::filesystem::remove(dir / "b,c.po");
    preferences.pruneMissingRecents();
    const QStringList expected{QString::fromStdString((dir / "a.po").string()),
                               QString::fromStdString((dir / "d.po").string()),
                               QString::fromStdString((dir / "folder").string())};
    EXPECT_EQ(preferences.recentFiles(), expected);
    EXPECT_EQ(counting->stringList(QStringLiteral("recentFiles")), expected);
}

TEST(PreferencesTest, ClearRecentFilesWritesTheEmptyList) {
    auto store = std::make_shared<MemorySettingsStore>();
    Preferences preferences(store);
    preferences.addRecent("/a.po");
    preferences.clearRecentFiles();
    EXPECT_TRUE(preferences.recentFiles().isEmpty());
    // The key stays, with an empty list as its value; it is not removed.
    EXPECT_TRUE(store->contains(QStringLiteral("recentFiles")));
    EXPECT_TRUE(store->stringList(QStringLiteral("recentFiles")).isEmpty());
}

TEST(PreferencesTest, EverythingRoundTripsThroughTheSettingsFile) {
    TestSupport::TempDir dir;
    const auto file = dir / "Quillmarch.conf";
    // Letters outside ASCII, a blank, a comma, quotes and an equals sign, several of which have a
    // meaning of their own in a settings file.
    const std::filesystem::path awkward = "/home/олена/uk, \"ru\"=by.po";
    // Names whose bytes are not UTF-8 come back as those bytes, never as the name with U+FFFD in their place.
    const std::vector<std::filesystem::path> session = {awkward, "/srv/caf\xE9.po", "/srv/caf\xEF\xBF\xBD.po",
                                                        "/srv/\x80%20 file:\xFF.po", "/srv/file:%E9.po"};
    {
        auto store = std::make_shared<IniSettingsStore>(file);
        Preferences preferences(store);
        for (const auto &property : properties())
            ASSERT_TRUE(metaProperty(property.name).write(&preferences, property.otherValue));
        preferences.addRecent("/a.po");
        preferences.addRecent(awkward);
        // Besides bytes that are not UTF-8, the session holds a name with a real U+FFFD and names
        // containing "%20", "%E9" and "file:" as plain text. None of these may be mistaken for an
        // escape on the way back.
        preferences.rememberSession(session);
        ASSERT_TRUE(store->sync());
    }
    // A copy under a new name: QSettings would otherwise serve this process's own cache.
    std::filesystem::copy_file(file, dir / "copy.conf");
    Preferences preferences(std::make_shared<IniSettingsStore>(dir / "copy.conf"));
    for (const auto &property : properties())
        EXPECT_TRUE(sameValue(read(preferences, property.name), property.otherValue))
            << property.name << " = " << text(read(preferences, property.name));
    // The awkward path was added last, so it comes first.
    EXPECT_EQ(preferences.recentFiles(),
              (QStringList{QString::fromStdString(awkward.string()), QStringLiteral("/a.po")}));
    EXPECT_EQ(preferences.rememberedSession(), session);
}

TEST(PreferencesTest, RegisteredDefaultsNeverReachTheFile) {
    TestSupport::TempDir dir;
    const auto file = dir / "Quillmarch.conf";
    {
        auto store = std::make_shared<IniSettingsStore>(file);
        Preferences preferences(store);
        preferences.setAutoSave(false);
        ASSERT_TRUE(store->sync());
    }
    // The whole file is compared: one assigned key and no trace of the other properties. QSettings
    // puts keys without a group under [General].
    EXPECT_EQ(TestSupport::readFile(file), "[General]\nautoSave=false\n");
}

TEST(PreferencesTest, ResetAllRestoresDefaultsAndHoldsTheSessionEmpty) {
    // Outlives the inner block, so that a second object can start from what the first one left
    // behind.
    auto store = std::make_shared<MemorySettingsStore>();
    {
        Preferences preferences(store);
        for (const auto &property : properties())
            metaProperty(property.name).write(&preferences, property.otherValue);
        preferences.addRecent("/a.po");
        preferences.rememberSession({"/a.po", "/b/../b.po"});
        // Session paths are tidied on the way in: "/b/../b.po" comes back as "/b.po".
        EXPECT_EQ(preferences.rememberedSession(), (std::vector<std::filesystem::path>{"/a.po", "/b.po"}));

        // Created after the assignments, so it counts the reset alone.
        QSignalSpy changed(&preferences, &Preferences::changed);
        preferences.resetAll();
        // One signal for each of the 24 properties in the table, all of which held another value,
        // and one for recentFiles.
        EXPECT_EQ(changed.count(), 25);
        for (const auto &property : properties()) {
            EXPECT_TRUE(sameValue(read(preferences, property.name), property.defaultValue)) << property.name;
            // Written through, not merely forgotten.
            EXPECT_TRUE(store->contains(QString::fromLatin1(property.name))) << property.name;
        }
        EXPECT_TRUE(preferences.recentFiles().isEmpty());
        EXPECT_TRUE(store->stringList(QStringLiteral("recentFiles")).isEmpty());
        EXPECT_TRUE(preferences.rememberedSession().empty());
        // The empty session is stored under its own key, so a later start finds an empty list and
        // not a missing one.
        EXPECT_TRUE(store->contains(QStringLiteral("openFiles")));

        // Closing a document or quitting remembers nothing...
        EXPECT_TRUE(preferences.isSessionHeldEmpty());
        // While the hold lasts the call is ignored, so neither the list in use nor the stored one
        // gets the path.
        preferences.rememberSession({"/a.po"});
        EXPECT_TRUE(preferences.rememberedSession().empty());
        // ...until a document is opened or saved.
        preferences.documentOpenedOrSaved();
        EXPECT_FALSE(preferences.isSessionHeldEmpty());
        preferences.rememberSession({"/c.po"});
        EXPECT_EQ(preferences.rememberedSession(), std::vector<std::filesystem::path>{"/c.po"});
        // Ends this run with the hold on again. The call after it is dropped, so the store keeps
        // the empty session for the object created below.
        preferences.resetAll();
        preferences.rememberSession({"/c.po"});
    }
    // The next start finds the empty session and no recent files; the hold was for that run only.
    Preferences restarted(store);
    EXPECT_TRUE(restarted.rememberedSession().empty());
    EXPECT_TRUE(restarted.recentFiles().isEmpty());
    // The hold lives in the object and not in the store, so an object built on the same store
    // starts without it.
    EXPECT_FALSE(restarted.isSessionHeldEmpty());
}

} // namespace
