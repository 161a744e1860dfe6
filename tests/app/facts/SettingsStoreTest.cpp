/*
 * Checks settings stores at two levels: how a stored value turns into the type asked for, mostly
 * tried in memory, and how values survive the way through an INI file. A reader takes the stored
 * value if its kind fits, then the registered default, then the caller's fallback. The file tests
 * change a store, sync it, and then compare the bytes on disk or open a copy with a new store. A
 * sync puts the store's own changes on top of what the file holds by then, which the tests with a
 * second writer rely on.
 */
#include "app/facts/SettingsStore.h"

#include "tests/support/TestSupport.h"
#include "tests/support/app/QtPrinting.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <optional>

using VelaUI::IniSettingsStore;
using VelaUI::MemorySettingsStore;
using VelaUI::SettingsStore;

namespace {

std::string text(const QString &value) {
    return value.toStdString();
}

// Texts that QSettings' INI form quotes, escapes or splits unless written with care.
const QStringList &awkwardTexts() {
    // Each text tries one hazard of the format: commas split lists, a leading @ marks a typed
    // value, semicolons start comments, outer blanks get trimmed, and "true" and "12" look like
    // other types. The list is static, so the returned reference stays valid.
    static const QStringList texts{
        QString(),
        QStringLiteral("/home/олена/Переклади/uk,ru.po"),
        QStringLiteral("a, b"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("key=value"),
        QStringLiteral("Київ"),
        QStringLiteral("@Invalid()"),
        QStringLiteral("@ByteArray(x)"),
        QStringLiteral("semi;colon #hash"),
        QStringLiteral("  blanks around  "),
        QStringLiteral("back\\slash"),
        QStringLiteral("line\nbreak\ttab"),
        QStringLiteral("true"),
        QStringLiteral("12"),
    };
    return texts;
}

TEST(SettingsStoreTest, TypedReadersConvertStoredTextAndFallBackOnTheWrongKind) {
    MemorySettingsStore store;
    // Each default differs from the reader's own zero value, so a fallback to the registered value
    // can be told from an empty result.
    store.registerDefaults({{QStringLiteral("bool"), true},
                            {QStringLiteral("int"), QVariant::fromValue<qint64>(79)},
                            {QStringLiteral("real"), 0.9},
                            {QStringLiteral("text"), QStringLiteral("preserve")}});

    struct Case {
        QVariant stored; // invalid: nothing stored
        bool boolean;
        std::int64_t integer;
        double real;
        const char *text;
    };
    // Each row gives one stored value and what the four readers make of it. "2.75" is cut to 2 as
    // an integer and -7.9 to -7, both toward zero. "1e300" is a good real but lies beyond 64 bits,
    // so the integer falls back to 79; the largest unsigned value does the same. "inf" and "nan"
    // are no numbers here, so the real gives 0.9. A list fits none of the four and gives all the
    // defaults, even the text.
    const Case cases[] = {
        {QVariant(), true, 79, 0.9, "preserve"},
        {QStringLiteral("false"), false, 79, 0.9, "false"},
        {QStringLiteral(" YES "), true, 79, 0.9, " YES "},
        {QStringLiteral("no"), false, 79, 0.9, "no"},
        {QStringLiteral("0"), false, 0, 0.0, "0"},
        {QStringLiteral("-42"), true, -42, -42.0, "-42"},
        {QStringLiteral("2.75"), true, 2, 2.75, "2.75"},
        {QStringLiteral("1e300"), true, 79, 1e300, "1e300"},
        {QStringLiteral("inf"), true, 79, 0.9, "inf"},
        {QStringLiteral("nan"), true, 79, 0.9, "nan"},
        {QStringLiteral("maybe"), true, 79, 0.9, "maybe"},
        {false, false, 0, 0.0, "false"},
        {QVariant::fromValue<qint64>(100), true, 100, 100.0, "100"},
        {QVariant::fromValue(std::numeric_limits<quint64>::max()), true, 79, 18446744073709551615.0,
         "18446744073709551615"},
        {-7.9, true, -7, -7.9, "-7.9"},
        {QStringList{QStringLiteral("1")}, true, 79, 0.9, "preserve"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.stored.toString()));
        // The same value goes under all four keys, because each reader has its registered default
        // under its own key.
        for (const char *key : {"bool", "int", "real", "text"}) {
            // An invalid value stands for nothing stored. The key must then be removed, or the
            // value of the previous row would still be read.
            if (c.stored.isValid())
                store.setRawValue(QString::fromLatin1(key), c.stored);
            else
                store.remove(QString::fromLatin1(key));
        }
        EXPECT_EQ(store.boolean(QStringLiteral("bool")), c.boolean);
        EXPECT_EQ(store.integer(QStringLiteral("int")), c.integer);
        EXPECT_DOUBLE_EQ(store.real(QStringLiteral("real")), c.real);
        EXPECT_EQ(text(store.string(QStringLiteral("text"))), c.text);
    }
}

// Nothing is registered in this store, so the caller's fallback is the last resort. Lists and maps
// are read without one and come back empty.
TEST(SettingsStoreTest, ReadersUseTheFallbackWhenNeitherStoredNorRegistered) {
    MemorySettingsStore store;
    EXPECT_TRUE(store.boolean(QStringLiteral("missing"), true));
    EXPECT_EQ(store.integer(QStringLiteral("missing"), 5), 5);
    EXPECT_EQ(store.real(QStringLiteral("missing"), 1.5), 1.5);
    EXPECT_EQ(text(store.string(QStringLiteral("missing"), QStringLiteral("x"))), "x");
    EXPECT_TRUE(store.stringList(QStringLiteral("missing")).isEmpty());
    EXPECT_TRUE(store.stringMap(QStringLiteral("missing")).isEmpty());
    EXPECT_FALSE(store.contains(QStringLiteral("missing")));
}

TEST(SettingsStoreTest, ListsAndMapsOfTheWrongKindReadAsMissing) {
    MemorySettingsStore store;
    const QStringList registered{QStringLiteral("registered")};
    store.registerDefaults({{QStringLiteral("list"), registered}});

    store.setRawValue(QStringLiteral("list"), QStringLiteral("/a/b.po"));
    EXPECT_EQ(store.stringList(QStringLiteral("list")), registered);
    // One number among the texts spoils the whole list; the reader neither converts it nor keeps
    // the part that fits.
    store.setRawValue(QStringLiteral("list"), QVariantList{QStringLiteral("a"), 1});
    EXPECT_EQ(store.stringList(QStringLiteral("list")), registered);
    // A stored empty list is a value of its own and hides the registered one. Treating it as
    // missing would bring back entries that were cleared.
    store.setStringList(QStringLiteral("list"), {});
    EXPECT_TRUE(store.stringList(QStringLiteral("list")).isEmpty());

    store.setRawValue(QStringLiteral("map"), QVariantMap{{QStringLiteral("openai"), QStringLiteral("gpt")},
                                                         {QStringLiteral("zai"), 5}});
    // No map is registered, so the fallback is an empty map. The fitting first entry is dropped
    // together with the number.
    EXPECT_TRUE(store.stringMap(QStringLiteral("map")).isEmpty());
    store.setRawValue(QStringLiteral("map"), QStringLiteral("openai=gpt"));
    EXPECT_TRUE(store.stringMap(QStringLiteral("map")).isEmpty());
}

// Members are initialised in the order of declaration, and the path is built from the folder, so
// the folder must stay first.
class IniSettingsStoreTest : public testing::Test {
protected:
    TestSupport::TempDir dir;
    std::filesystem::path file = dir / "settings.conf";

    int reopened = 0;

    // QSettings keeps what this process wrote in a cache keyed by file name; a copy under a new name makes
    // the new store parse the text on disk.
    std::unique_ptr<IniSettingsStore> reopen() {
        // The counter gives each copy a new name; a repeated name would make copy_file fail, as it
        // does not overwrite by default. The store must have been synced before, since only what
        // is on disk gets copied.
        auto copy = dir / ("reopened" + std::to_string(++reopened) + ".conf");
        std::filesystem::copy_file(file, copy);
        return std::make_unique<IniSettingsStore>(copy);
    }
};

TEST_F(IniSettingsStoreTest, ListsRoundTripExactlyThroughTheFile) {
    // An empty list and a list of one empty text are easily confused in a text format, so both are
    // tried. The awkward texts then go in one by one and all together, as an element may be
    // written differently alone than among others.
    QList<QStringList> lists{{}, {QString()}, {QStringLiteral("only")}};
    for (const QString &element : awkwardTexts())
        lists.append(QStringList{element});
    lists.append(awkwardTexts());
    {
        IniSettingsStore store(file);
        for (qsizetype i = 0; i < lists.size(); ++i)
            store.setStringList(QStringLiteral("list%1").arg(i), lists[i]);
        // The values must be on disk before the copy is made. The inner block also ends this
        // store, so nothing it holds can answer the reads below.
        ASSERT_TRUE(store.sync());
    }
    auto store = reopen();
    for (qsizetype i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(text(lists[i].join(QStringLiteral("|"))));
        const QString key = QStringLiteral("list%1").arg(i);
        // Reading a missing key gives an empty list as well, so only this check shows that the
        // empty list was stored.
        EXPECT_TRUE(store->contains(key));
        EXPECT_EQ(store->stringList(key), lists[i]);
        // A list is not a text, and the other way round.
        EXPECT_EQ(text(store->string(key, QStringLiteral("none"))), "none");
    }
}

TEST_F(IniSettingsStoreTest, TextsAndNumbersRoundTripThroughTheFile) {
    {
        IniSettingsStore store(file);
        for (qsizetype i = 0; i < awkwardTexts().size(); ++i)
            store.setString(QStringLiteral("text%1").arg(i), awkwardTexts()[i]);
        store.setBool(QStringLiteral("yes"), true);
        store.setBool(QStringLiteral("no"), false);
        // The magnitude of this number, 9223372036854775808, does not fit the signed type, so
        // reading the digits first and negating afterwards would overflow.
        store.setInteger(QStringLiteral("min"), std::numeric_limits<std::int64_t>::min());
        store.setInteger(QStringLiteral("wrap"), 79);
        store.setDouble(QStringLiteral("delay"), 0.9);
        store.setDouble(QStringLiteral("tiny"), 1e-7);
        ASSERT_TRUE(store.sync());
    }
    const std::string contents = TestSupport::readFile(file);
    // Numbers and flags must stand as plain text: 0.9 in its short form, without trailing binary
    // noise. @Variant is how QSettings writes a value that has no text form, which nobody could
    // edit by hand.
    EXPECT_NE(contents.find("delay=0.9\n"), std::string::npos) << contents;
    EXPECT_NE(contents.find("yes=true\n"), std::string::npos) << contents;
    EXPECT_EQ(contents.find("@Variant"), std::string::npos) << contents;

    auto store = reopen();
    for (qsizetype i = 0; i < awkwardTexts().size(); ++i) {
        const QString key = QStringLiteral("text%1").arg(i);
        EXPECT_EQ(text(store->string(key, QStringLiteral("none"))), text(awkwardTexts()[i]));
        // Left unquoted, "a, b" would come back as a list of two, so each text must also be
        // refused as a list.
        EXPECT_TRUE(store->stringList(key).isEmpty());
    }
    EXPECT_TRUE(store->boolean(QStringLiteral("yes")));
    // The fallback is the opposite of the stored value, so a lost entry would show.
    EXPECT_FALSE(store->boolean(QStringLiteral("no"), true));
    EXPECT_EQ(store->integer(QStringLiteral("min")), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(store->integer(QStringLiteral("wrap")), 79);
    EXPECT_EQ(store->real(QStringLiteral("delay")), 0.9);
    EXPECT_EQ(store->real(QStringLiteral("tiny")), 1e-7);
}

TEST_F(IniSettingsStoreTest, MapIsAChildGroupAndRoundTrips) {
    // The keys are awkward too: a slash separates groups in QSettings, a backslash does so in the
    // file, and a percent sign starts an escape. The third key uses all of them and must still
    // come back as one entry, not as a nested group. The last entry has an empty text and must not
    // vanish.
    const SettingsStore::StringMap map{{QStringLiteral("openai"), QStringLiteral("gpt-6.2-sol")},
                                       {QStringLiteral("zai"), QStringLiteral("a, b")},
                                       {QStringLiteral("a/b\\c%2F"), QStringLiteral("Київ")},
                                       {QStringLiteral("ключ"), QString()}};
    {
        IniSettingsStore store(file);
        store.setStringMap(QStringLiteral("aiModels"), map);
        ASSERT_TRUE(store.sync());
    }
    const std::string contents = TestSupport::readFile(file);
    EXPECT_NE(contents.find("[aiModels]\n"), std::string::npos) << contents;
    EXPECT_NE(contents.find("openai=gpt-6.2-sol\n"), std::string::npos) << contents;

    auto store = reopen();
    // The key has no value of its own in the file, only a section of that name, and must count as
    // present all the same.
    EXPECT_TRUE(store->contains(QStringLiteral("aiModels")));
    EXPECT_EQ(store->stringMap(QStringLiteral("aiModels")), map);

    // Replacing the map drops the entries it no longer has.
    store->setStringMap(QStringLiteral("aiModels"), {{QStringLiteral("kimi"), QStringLiteral("k")}});
    // Comparing the whole map shows that the four old entries are gone; a mere merge would give
    // five.
    EXPECT_EQ(store->stringMap(QStringLiteral("aiModels")),
              (SettingsStore::StringMap{{QStringLiteral("kimi"), QStringLiteral("k")}}));
}

TEST_F(IniSettingsStoreTest, ValuesOfTheWrongKindInTheFileReadAsMissing) {
    // Each entry breaks one rule. Two arrays promise more elements than they have: size 2 or 3
    // with only the first present. One has a negative size. The maps contain a comma list, a byte
    // array or a nested group beside or in place of plain texts, and one such entry spoils the
    // whole map. The unquoted comma value is split on reading, so it is no text, but it is not in
    // the array form either.
    TestSupport::writeFile(file, "[General]\n"
                                 "recentFiles=/a/b.po\n"
                                 "consented=openai, zai\n"
                                 "blob=@ByteArray(abc)\n"
                                 "[listOfNumbers]\n"
                                 "size=2\n"
                                 "1\\value=a\n"
                                 "[listTooShort]\n"
                                 "size=3\n"
                                 "1\\value=a\n"
                                 "[listNegative]\n"
                                 "size=-1\n"
                                 "[mapWithList]\n"
                                 "openai=gpt, luna\n"
                                 "zai=glm\n"
                                 "[mapWithBytes]\n"
                                 "openai=@ByteArray(gpt)\n"
                                 "[mapWithGroup]\n"
                                 "openai=gpt\n"
                                 "nested\\deeper=x\n");
    IniSettingsStore store(file);
    for (const char *key : {"recentFiles", "consented", "blob", "listOfNumbers", "listTooShort",
                            "listNegative", "mapWithList"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(store.stringList(QString::fromLatin1(key)).isEmpty());
    }
    for (const char *key : {"recentFiles", "mapWithList", "mapWithBytes", "mapWithGroup"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(store.stringMap(QString::fromLatin1(key)).isEmpty());
    }
    // The fallback shows that bytes and comma lists are refused as texts and not turned into some
    // text.
    EXPECT_EQ(text(store.string(QStringLiteral("blob"), QStringLiteral("none"))), "none");
    EXPECT_EQ(text(store.string(QStringLiteral("consented"), QStringLiteral("none"))), "none");
}

TEST_F(IniSettingsStoreTest, RegisteredDefaultsAreNeverWritten) {
    {
        IniSettingsStore store(file);
        store.registerDefaults({{QStringLiteral("registeredText"), QStringLiteral("preserve")},
                                {QStringLiteral("registeredList"), QStringList{QStringLiteral("x")}}});
        store.setBool(QStringLiteral("written"), true);
        EXPECT_EQ(text(store.string(QStringLiteral("registeredText"))), "preserve");
        // Being registered is not being stored: the value can be read, yet the key does not count
        // as present.
        EXPECT_FALSE(store.contains(QStringLiteral("registeredText")));
        ASSERT_TRUE(store.sync());
    }
    // The whole file is compared, so any default that slipped in would show. A store that
    // registers nothing then has only its fallback to give.
    EXPECT_EQ(TestSupport::readFile(file), "[General]\nwritten=true\n");
    EXPECT_EQ(text(reopen()->string(QStringLiteral("registeredText"), QStringLiteral("none"))), "none");
}

TEST_F(IniSettingsStoreTest, WritingAnotherKindReplacesTheOldValueAndRemoveTakesEverything) {
    IniSettingsStore store(file);
    // One key holds one kind at a time. A list and a map are groups in the file while a text is a
    // single entry, so each write has to clear what the other form left. The steps go from list to
    // text, to map, to list again, and read the former kind after each change.
    store.setStringList(QStringLiteral("key"), {QStringLiteral("a"), QStringLiteral("b")});
    store.setString(QStringLiteral("key"), QStringLiteral("text"));
    EXPECT_TRUE(store.stringList(QStringLiteral("key")).isEmpty());
    EXPECT_EQ(text(store.string(QStringLiteral("key"))), "text");
    store.setStringMap(QStringLiteral("key"), {{QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_EQ(text(store.string(QStringLiteral("key"), QStringLiteral("none"))), "none");
    store.setStringList(QStringLiteral("key"), {QStringLiteral("c")});
    EXPECT_TRUE(store.stringMap(QStringLiteral("key")).isEmpty());
    EXPECT_EQ(store.stringList(QStringLiteral("key")), QStringList{QStringLiteral("c")});

    store.remove(QStringLiteral("key"));
    EXPECT_FALSE(store.contains(QStringLiteral("key")));
    store.setBool(QStringLiteral("other"), true);
    ASSERT_TRUE(store.sync());
    // An exact comparison, since a leftover size entry or section of the removed key would not
    // show through the readers.
    EXPECT_EQ(TestSupport::readFile(file), "[General]\nother=true\n");
}

// QSettings itself is the oracle for the file's form: what it wrote reads back the same, and a change made
// through the store leaves the bytes QSettings writes for that change.
TEST_F(IniSettingsStoreTest, FilesQSettingsWroteReadTheSameAndChangeAsQSettingsChangesThem) {
    {
        QSettings settings(QFile::decodeName(file.c_str()), QSettings::IniFormat);
        settings.setValue(QStringLiteral("translatorName"), QStringLiteral("Олена"));
        // Stored as text and read as an integer below, so a number does not depend on the type it
        // was written with.
        settings.setValue(QStringLiteral("wrapWidth"), QStringLiteral("79"));
        // Without a size, QSettings works it out from the highest index when the array ends.
        settings.beginWriteArray(QStringLiteral("recentFiles"));
        for (qsizetype i = 0; i < awkwardTexts().size(); ++i) {
            settings.setArrayIndex(int(i));
            settings.setValue(QStringLiteral("value"), awkwardTexts()[i]);
        }
        settings.endArray();
        // The slash puts the entry into a group, the form in which the store keeps a map.
        settings.setValue(QStringLiteral("aiModels/openai"), QStringLiteral("gpt, luna"));
        settings.setValue(QStringLiteral("ключ з пробілом"), QStringLiteral("  blanks  "));
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    const auto theirs = dir / "theirs.conf";
    // Copied before the store makes any change, so both files start with the same bytes.
    std::filesystem::copy_file(file, theirs);

    IniSettingsStore store(file);
    EXPECT_FALSE(store.takeProblem());
    EXPECT_EQ(text(store.string(QStringLiteral("translatorName"))), "Олена");
    EXPECT_EQ(store.integer(QStringLiteral("wrapWidth")), 79);
    EXPECT_EQ(store.stringList(QStringLiteral("recentFiles")), awkwardTexts());
    EXPECT_EQ(store.stringMap(QStringLiteral("aiModels")),
              (SettingsStore::StringMap{{QStringLiteral("openai"), QStringLiteral("gpt, luna")}}));
    EXPECT_EQ(text(store.string(QStringLiteral("ключ з пробілом"))), "  blanks  ");

    // The same two changes are made in the copy by QSettings below: a text replaced and a list
    // added.
    store.setString(QStringLiteral("translatorName"), QStringLiteral("Оксана"));
    store.setStringList(QStringLiteral("consented"), {QStringLiteral("zai")});
    ASSERT_TRUE(store.sync());
    {
        // No sync is called here: the QSettings object writes its changes when it is destroyed, so
        // the block must end before the files are compared.
        QSettings settings(QFile::decodeName(theirs.c_str()), QSettings::IniFormat);
        settings.setValue(QStringLiteral("translatorName"), QStringLiteral("Оксана"));
        settings.beginWriteArray(QStringLiteral("consented"), 1);
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("value"), QStringLiteral("zai"));
        settings.endArray();
    }
    EXPECT_EQ(TestSupport::readFile(file), TestSupport::readFile(theirs));
}

// What another program, or another store of this process, wrote since this store read the file stays, under
// this store's own changes, as it did while QSettings read and wrote the file itself.
TEST_F(IniSettingsStoreTest, AnotherWritersChangesMeanwhileAreKept) {
    TestSupport::writeFile(file, "[General]\ntranslatorName=Ann\nwrapWidth=79\n");
    // Has read the old name and width by the time the other store writes. It changes only the
    // width itself, so at its sync the name must come from the file, not from its own older copy.
    IniSettingsStore window(file);
    {
        IniSettingsStore other(file);
        other.setStringList(QStringLiteral("AppleLanguages"), {QStringLiteral("en")});
        other.setString(QStringLiteral("translatorName"), QStringLiteral("Bob"));
        ASSERT_TRUE(other.sync());
    }
    window.setInteger(QStringLiteral("wrapWidth"), 100);
    ASSERT_TRUE(window.sync());
    auto reread = reopen();
    EXPECT_EQ(reread->stringList(QStringLiteral("AppleLanguages")), QStringList{QStringLiteral("en")});
    EXPECT_EQ(text(reread->string(QStringLiteral("translatorName"))), "Bob");
    EXPECT_EQ(reread->integer(QStringLiteral("wrapWidth")), 100);

    // The file removed meanwhile: every value is written again.
    std::filesystem::remove(file);
    // The second writer's name must survive this too, although the file that held it is gone: the
    // sync above has taken it into this store.
    window.setBool(QStringLiteral("autoSave"), false);
    ASSERT_TRUE(window.sync());
    auto rewritten = reopen();
    EXPECT_EQ(text(rewritten->string(QStringLiteral("translatorName"))), "Bob");
    EXPECT_EQ(rewritten->integer(QStringLiteral("wrapWidth")), 100);
    EXPECT_FALSE(rewritten->boolean(QStringLiteral("autoSave"), true));
}

// The file is never opened by name but through the checked read: a FIFO put in its place after the start
// (which would block a reader until a writer comes) is said once and left alone, and the changes are kept.
TEST_F(IniSettingsStoreTest, AFifoPutInPlaceOfTheFileAfterTheStartBlocksNoWrite) {
    TestSupport::writeFile(file, "[General]\ntranslatorName=Ann\n");
    // Held by a pointer so that the worker below can also end the store, whose last write may meet
    // the FIFO as well.
    auto store = std::make_unique<IniSettingsStore>(file);
    // mkfifo fails if the name is taken, so the regular file has to go first. The store has read
    // it already.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    store->setString(QStringLiteral("translatorName"), QStringLiteral("Bob"));
    // On another thread: a store that blocks fails the test rather than hanging it.
    std::optional<VelaUI::SettingsProblem> problem;
    auto syncing = std::async(std::launch::async, [&] {
        const bool written = store->sync();
        problem = store->takeProblem();
        // A new change after the failed sync gives the store something to write when it ends.
        store->setString(QStringLiteral("translatorName"), QStringLiteral("Cy"));
        store.reset(); // the store writes what is pending as it ends
        return written;
    });
    if (syncing.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "the write blocked on the FIFO";
        // Lets the blocked reader go.
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        // Opening the write end without blocking fails if nobody is reading, so the descriptor is
        // checked. If it opens, closing it gives the waiting reader an end of file.
        if (writer >= 0)
            ::close(writer);
    }
    // Waits for the worker to finish, which also makes it proper to read the problem it stored and
    // to see that the store is gone. The sync must have reported its failure.
    EXPECT_FALSE(syncing.get());
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->message, "Файл налаштувань " + file.string() +
                                    " не записано: це не звичайний файл.\n"
                                    "Змінені налаштування діятимуть до виходу з програми.");
    // Looks at the name without opening it: the FIFO must still be there, not replaced by a new
    // regular file.
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::fifo);
}

TEST(IniSettingsStoreLocationTest, DefaultFileIsInTheUsersConfigFolder) {
    const auto config = std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString());
    EXPECT_EQ(IniSettingsStore::defaultFile(), config / "Quillmarch" / "Quillmarch.conf");
    {
        // Built without a path, the store must use the default file and create it along with
        // missing folders.
        IniSettingsStore store;
        EXPECT_EQ(store.file(), IniSettingsStore::defaultFile());
        store.setString(QStringLiteral("translatorName"), QStringLiteral("Олена"));
        ASSERT_TRUE(store.sync());
    }
    // The letters stand as raw UTF-8, two bytes each, not as escapes. The comparison covers the
    // whole file, so nothing else may have been stored there before.
    EXPECT_EQ(TestSupport::readFile(config / "Quillmarch" / "Quillmarch.conf"),
              "[General]\ntranslatorName=\xD0\x9E\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB0\n");
}

TEST(IniSettingsStoreLocationTest, SyncReportsAFileThatCannotBeWritten) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "blocker", "");
    // The parent of this path is a regular file, so the folder cannot be made. Unlike withdrawn
    // permissions, this stops root as well.
    IniSettingsStore store(dir / "blocker" / "settings.conf");
    store.setBool(QStringLiteral("autoSave"), false);
    EXPECT_FALSE(store.sync());
}

} // namespace
