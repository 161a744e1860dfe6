// A translator's day with the real program, seen from outside: keys and clicks from the X server, the files
// on disk read back with GNU gettext, the settings file after a quit, and a second start of the program.

#include "app/facts/SettingsStore.h"
#include "app/state/Preferences.h"
#include "tests/support/TestSupport.h"
#include "tests/xvfb/JourneyHarness.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace TestSupport;
using Journey::App;
using Journey::decompiled;
using Journey::message;

namespace {

const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n"
                           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                           "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
                           "n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n";

// The catalog with these translations of "Open" and "Close".
std::string catalog(const std::string &open, const std::string &close) {
    return header + "msgid \"Open\"\nmsgstr \"" + open + "\"\n\nmsgid \"Close\"\nmsgstr \"" + close + "\"\n";
}

const QString translationField = QStringLiteral("Переклад");

QStringList paths(std::initializer_list<std::filesystem::path> files) {
    QStringList list;
    for (const auto &file : files)
        list.push_back(QString::fromStdString(file.string()));
    return list;
}

class JourneysTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char *tool : {"xdotool", "setxkbmap", "dbus-daemon", "msgfmt", "msgunfmt"})
            if (!hasCommand(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        bus = std::make_unique<Journey::SessionBus>();
        ASSERT_FALSE(bus->address().empty()) << "no session bus";
        ASSERT_TRUE(Journey::useUkrainianKeyboard());
        // What is saved is what Ctrl+S or the answer to the quit question saves.
        Journey::turnOffAutoSave();
        writeFile(po, catalog("", ""));
    }

    // The program on these files, once its main window's title matches.
    void start(const std::vector<std::filesystem::path> &files, const std::string &title) {
        app = std::make_unique<App>(*bus, files);
        ASSERT_TRUE(app->started());
        window = app->window(title);
        ASSERT_FALSE(window.empty()) << "no window titled " << title;
    }

    // Waits for the translation field, types, and waits until the field holds `expected`.
    void typeTranslation(const std::string &text, const QString &expected) {
        ASSERT_TRUE(app->waitFor({translationField, App::Kind::field})) << "no translation field shows";
        ASSERT_TRUE(app->type(window, text));
        ASSERT_EQ(app->waitForText(translationField, [&](const QString &now) { return now == expected; }),
                  expected);
    }

    // Starts the program on `po` and takes the window the X server maps first: the title it had then, or
    // none when no window was mapped.
    std::optional<std::string> startWatchingTheMap() {
        Journey::FirstMap map;
        if (!map.watching())
            return std::nullopt;
        app = std::make_unique<App>(*bus, std::vector<std::filesystem::path>{po});
        if (!app->started())
            return std::nullopt;
        const auto shown = map.wait();
        if (!shown)
            return std::nullopt;
        window = shown->window;
        return shown->title;
    }

    void quit() {
        ASSERT_TRUE(app->keys(window, "ctrl+q"));
        EXPECT_EQ(app->finish(), 0);
    }

    std::unique_ptr<Journey::SessionBus> bus;
    TempDir dir;
    const std::filesystem::path po = dir / "uk.po";
    std::unique_ptr<App> app;
    std::string window;
};

// msgunfmt's text of the catalog holds every one of the messages.
bool holds(const std::filesystem::path &file, std::initializer_list<std::string> messages,
           std::string &text) {
    std::string error;
    text = std::filesystem::exists(file) ? decompiled(file, &error) : std::string();
    for (const auto &one : messages)
        if (text.find(one) == std::string::npos) {
            text += error;
            return false;
        }
    return true;
}

TEST_F(JourneysTest, TypeTranslationsAndSaveThePOAndItsMO) {
    start({po}, "^Quillmarch — uk.po");
    // The first untranslated entry is selected with its field focused; Ctrl+Return goes on to the next.
    typeTranslation("Відкрити", QStringLiteral("Відкрити"));
    ASSERT_TRUE(app->keys(window, "ctrl+Return"));
    EXPECT_EQ(app->waitForText(translationField, [](const QString &now) { return now.isEmpty(); }), QString())
        << "Ctrl+Return moves to the next entry";
    typeTranslation("Закрити", QStringLiteral("Закрити"));
    EXPECT_EQ(readFile(po), catalog("", "")) << "nothing is written before Ctrl+S with autosave off";

    ASSERT_TRUE(app->keys(window, "ctrl+s"));
    const auto both = {message("Open", "Відкрити"), message("Close", "Закрити")};
    std::string text;
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(po, both, text); }, 30000)) << text;
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(dir / "uk.mo", both, text); }, 30000))
        << "the sibling MO: " << text;
    EXPECT_TRUE(QTest::qWaitFor([&] { return App::title(window) == "Quillmarch — uk.po"; }, 10000))
        << App::title(window) << ": the edited mark goes";
    Journey::screenshot(window, "journey-saved");
    quit();
}

// A catalog shaped like a real one: sources of one line up to many, some entries fuzzy, one whose
// translation lacks the source's trailing line break (an error of the checks).
std::string entriesOfManyHeights() {
    std::string text = header;
    for (int lines = 1; lines <= 36; ++lines) {
        std::string msgid, msgstr;
        for (int line = 1; line <= lines; ++line) {
            msgid += "\"Step " + std::to_string(line) + " of " + std::to_string(lines) +
                     ": the package lists are read again\\n\"\n";
            msgstr += "\"Крок " + std::to_string(line) + " з " + std::to_string(lines) +
                      ": списки пакунків читаються знову\\n\"\n";
        }
        text += std::string(lines % 4 == 0 ? "#, fuzzy\n" : "") + "msgid \"\"\n" + msgid + "msgstr \"\"\n" +
                msgstr + "\n";
        if (lines == 18)
            text += "msgid \"Pin of priority %d ignored for %s\\n\"\n"
                    "msgstr \"Фіксатор із пріоритетом %d для %s пропущено\"\n\n";
    }
    return text;
}

TEST_F(JourneysTest, TheEntryEditorLaysOutEveryEntryAtEveryWindowSize) {
    writeFile(po, entriesOfManyHeights());
    start({po}, "^Quillmarch — uk.po");
    ASSERT_TRUE(app->waitFor({translationField, App::Kind::field}));
    // A fuzzy entry, from the list.
    ASSERT_TRUE(app->keys(window, "ctrl+f Tab Tab Down Down Down"));
    ASSERT_TRUE(app->waitFor({QStringLiteral("Зняти нечіткість"), App::Kind::button}))
        << "a fuzzy entry shows";
    // The one entry the search finds, the filter set to untranslated and back, then down the list onto it.
    ASSERT_TRUE(app->keys(window, "ctrl+f"));
    ASSERT_TRUE(app->type(window, "priority"));
    // The search selects the one entry it finds, not the header row above it.
    const QString found = QStringLiteral("Фіксатор із пріоритетом %d для %s пропущено");
    EXPECT_EQ(app->waitForText(translationField, [&](const QString &now) { return now == found; }), found);
    ASSERT_TRUE(app->keys(window, "Tab Down Up Tab Down"));
    EXPECT_TRUE(app->waitShows(QStringLiteral("Оригінал закінчується перенесенням рядка, а переклад — ні.")))
        << "the entry's finding shows in its card";
    Journey::screenshot(window, "journey-entry-with-error");
    ASSERT_TRUE(app->running());

    // The window made taller from the smallest size it takes, then smaller again; at each size the list
    // goes down through the entries short enough to be about as tall as the pane.
    ASSERT_TRUE(app->keys(window, "ctrl+f Escape Tab Tab"));
    std::string down;
    for (int i = 0; i < 20; ++i)
        down += " Down";
    for (int step = 0; step < 42 && app->running(); ++step) {
        const int height = step < 21 ? 670 + step * 15 : 980 - (step - 21) * 15;
        ASSERT_TRUE(App::resize(window, 1240 + step * 37 % 361, height));
        ASSERT_TRUE(app->keys(window, "Home" + down));
    }
    ASSERT_TRUE(app->running()) << "the program ended while the window was resized";

    // The first entry again: its whole translation field shows in the window.
    ASSERT_TRUE(App::resize(window, 1320, 860));
    ASSERT_TRUE(app->keys(window, "Home Down"));
    ASSERT_TRUE(app->waitShows(QStringLiteral("Step 1 of 1: the package lists are read again")));
    const auto field = app->placeOf({translationField, App::Kind::field});
    const auto frame = App::geometry(window);
    ASSERT_TRUE(field && frame);
    EXPECT_TRUE(frame->contains(*field)) << "the field at " << field->x() << "," << field->y() << " "
                                         << field->width() << "x" << field->height();
    Journey::screenshot(window, "journey-resized");
    quit();
}

TEST_F(JourneysTest, TheFirstPaintShowsTheDocumentAndWhatIsTypedAtOnceReachesItsField) {
    // The window is mapped with its document (its title names the file), and keys typed the moment it shows
    // land in the first untranslated entry's field: none goes to a window still waiting for the document.
    const auto title = startWatchingTheMap();
    ASSERT_TRUE(title) << "no window shows";
    EXPECT_EQ(*title, "Quillmarch — uk.po");
    ASSERT_TRUE(app->type(window, "Відкрити"));
    EXPECT_EQ(app->waitForText(translationField,
                               [](const QString &now) { return now == QStringLiteral("Відкрити"); }),
              QStringLiteral("Відкрити"));
    ASSERT_TRUE(app->keys(window, "ctrl+s"));
    std::string text;
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(po, {message("Open", "Відкрити")}, text); }, 30000))
        << text;
    quit();
}

TEST_F(JourneysTest, KeysTypedWhileALargeCatalogLoadsReachItsFieldOnceItShows) {
    // So large that the window shows before its document: what is typed meanwhile is held for the first
    // untranslated entry's field and lands there, in order, once the document shows.
    std::string large = header + "msgid \"First\"\nmsgstr \"\"\n\n";
    for (int i = 0; i < 250000; ++i)
        large += "msgid \"Entry " + std::to_string(i) + "\"\nmsgstr \"Запис " + std::to_string(i) + "\"\n\n";
    writeFile(po, large);
    const auto title = startWatchingTheMap();
    ASSERT_TRUE(title) << "no window shows";
    EXPECT_EQ(*title, "Quillmarch") << "the document was not to be ready when the window showed";
    ASSERT_TRUE(app->type(window, "Перший"));
    // The document shows (the title names the file, with the edited mark once the held keys are in).
    ASSERT_TRUE(QTest::qWaitFor([&] { return App::title(window).find("uk.po") != std::string::npos; }, 60000))
        << App::title(window);
    // Reading 250,000 rows through the accessibility bus takes minutes: the saved file tells what the field
    // holds. A save asked for before the held keys are in writes the file without them, so it is asked again.
    const std::string typed = "msgid \"First\"\nmsgstr \"Перший\"\n";
    bool saved = false;
    for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
        ASSERT_TRUE(app->keys(window, "ctrl+s"));
        saved = QTest::qWaitFor([&] { return readFile(po).find(typed) != std::string::npos; }, 5000);
    }
    EXPECT_TRUE(saved) << "the typed text is not in the first entry";
    quit();
}

TEST_F(JourneysTest, AnotherProgramRewritesTheFileWhileWeEdit) {
    start({po}, "^Quillmarch — uk.po");
    typeTranslation("Моє", QStringLiteral("Моє"));

    // Reload: after the question about the unsaved edit, the other program's text shows.
    writeFile(po, catalog("Відкрити", ""));
    ASSERT_TRUE(app->waitFor({QStringLiteral("Залишити моє"), App::Kind::button})) << "the banner shows";
    Journey::screenshot(window, "journey-banner");
    ASSERT_TRUE(app->click({QStringLiteral("Перезавантажити"), App::Kind::button}));
    ASSERT_TRUE(app->click({QStringLiteral("Перезавантажити"), App::Kind::button,
                            QStringLiteral("Перезавантажити файл із диска?")}))
        << "the reload asks first";
    EXPECT_EQ(app->waitForText(translationField,
                               [](const QString &now) { return now == QStringLiteral("Відкрити"); }),
              QStringLiteral("Відкрити"));
    EXPECT_TRUE(app->waitShows(QStringLiteral("Залишити моє"), false)) << "the banner goes";
    EXPECT_EQ(readFile(po), catalog("Відкрити", "")) << "reloading writes nothing";

    // Keep mine: the edit outlives a second rewrite and Ctrl+S puts it on disk over the other's text.
    ASSERT_TRUE(app->click({translationField, App::Kind::field}));
    ASSERT_TRUE(app->keys(window, "ctrl+a"));
    typeTranslation("Моє", QStringLiteral("Моє"));
    writeFile(po, catalog("Відчинити", "Закрити"));
    ASSERT_TRUE(app->click({QStringLiteral("Залишити моє"), App::Kind::button}));
    EXPECT_TRUE(app->waitShows(QStringLiteral("Залишити моє"), false));
    ASSERT_TRUE(app->keys(window, "ctrl+s"));
    std::string text;
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(po, {message("Open", "Моє")}, text); }, 30000)) << text;
    EXPECT_EQ(text.find("Закрити"), std::string::npos) << "the other program's version is gone: " << text;
    quit();
}

TEST_F(JourneysTest, QuitWithoutSavingAndTheSessionComesBack) {
    const auto a = dir / "a.po";
    const auto b = dir / "b.po";
    writeFile(a, catalog("", ""));
    writeFile(b, catalog("", ""));
    start({}, "^Quillmarch$");
    EXPECT_TRUE(app->waitShows(QStringLiteral("Немає відкритих файлів")));
    Journey::screenshot(window, "journey-empty");

    // Files opened from elsewhere (a file manager starts the program again) come to this window.
    {
        App second(*bus, {a, b});
        EXPECT_EQ(second.finish(), 0) << "the second start hands its files over and ends";
    }
    ASSERT_EQ(app->window("^Quillmarch — b.po"), window);
    EXPECT_TRUE(app->waitShows(QStringLiteral("a.po")));
    typeTranslation("Незбережене", QStringLiteral("Незбережене"));
    Journey::screenshot(window, "journey-two-files");

    ASSERT_TRUE(app->keys(window, "ctrl+q"));
    ASSERT_TRUE(app->waitFor({QStringLiteral("Не зберігати"), App::Kind::button}))
        << "quitting asks about the unsaved edit";
    Journey::screenshot("root", "journey-quit-question");
    ASSERT_TRUE(app->click({QStringLiteral("Не зберігати"), App::Kind::button}));
    EXPECT_EQ(app->finish(), 0);
    EXPECT_EQ(readFile(b), catalog("", "")) << "not saved";
    EXPECT_FALSE(std::filesystem::exists(dir / "b.mo"));
    EXPECT_EQ(VelaUI::IniSettingsStore().stringList(QStringLiteral("openFiles")), paths({a, b}));

    // The next start opens both again with the second one selected.
    start({}, "^Quillmarch — b.po$");
    EXPECT_TRUE(app->waitShows(QStringLiteral("a.po")));
    const auto rows = app->showing();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Journey::Shown &row) {
        return row.name.startsWith(QStringLiteral("b.po, ")) && row.selected;
    })) << "the sidebar selects b.po";
    Journey::screenshot(window, "journey-session-restored");
    quit();
}

// Files that cannot be opened, named on the command line or handed over by a second start: the alert comes up
// over the window, its OK pressed with the real pointer takes it away, and what could be opened stays open.
// A small file fails before the window shows: an alert opened then stayed behind the window.
TEST_F(JourneysTest, AFileThatCannotBeOpenedSaysWhyOverTheWindow) {
    const auto broken = dir / "broken.po";
    writeFile(broken, header + "msgid \"good\"\nmsgstr \"ok\"\n\nmsgid \"broken\nmsgstr \"x\"\n");
    const auto notes = dir / "notes.txt";
    writeFile(notes, "notes\n");
    const auto good = dir / "good.po";
    writeFile(good, catalog("", ""));
    auto dismiss = [&](const QString &title, const QString &message) {
        ASSERT_TRUE(app->waitShows(title)) << "no alert";
        EXPECT_TRUE(app->waitShows(message));
        Journey::screenshot("root", "journey-open-failed");
        ASSERT_TRUE(app->click({QStringLiteral("OK"), App::Kind::button, title}));
        EXPECT_TRUE(app->waitShows(title, false)) << "the OK button was out of reach";
    };
    const struct {
        std::filesystem::path file;
        QString title, message;
    } cases[] = {
        {broken, QStringLiteral("Не вдалося відкрити broken.po"),
         QStringLiteral("Рядок 10: незакриті лапки")},
        {dir / "missing.po", QStringLiteral("Не вдалося відкрити missing.po"), QString()},
        {notes, QStringLiteral("Непідтримуваний файл"), QStringLiteral("«notes.txt»")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        app = std::make_unique<App>(*bus, std::vector<std::filesystem::path>{c.file});
        ASSERT_TRUE(app->started());
        dismiss(c.title, c.message);
        window = app->window("^Quillmarch$");
        ASSERT_FALSE(window.empty());
        quit();
    }

    start({good}, "^Quillmarch — good.po");
    {
        App second(*bus, {good, broken});
        EXPECT_EQ(second.finish(), 0) << "the second start hands its files over and ends";
    }
    dismiss(QStringLiteral("Не вдалося відкрити broken.po"), QStringLiteral("Рядок 10: незакриті лапки"));
    EXPECT_EQ(App::title(window), "Quillmarch — good.po");
    quit();
}

// A catalog of zero bytes named with a good one: the good one shows, the alert quotes a few characters of the
// bad line and fits the screen, and keys work at once. An alert that quoted the whole line laid out one line
// of a million characters for half a minute, the window frozen meanwhile, and ran off the screen.
TEST_F(JourneysTest, AFileOfZeroBytesGetsAShortAlertAndKeysWorkAtOnce) {
    const auto zeros = dir / "zeros.po", good = dir / "good.po";
    writeFile(zeros, std::string(std::size_t{1} << 20, '\0'));
    writeFile(good, catalog("", ""));
    start({zeros, good}, "^Quillmarch — good.po");
    const QString title = QStringLiteral("Не вдалося відкрити zeros.po");
    ASSERT_TRUE(app->waitShows(title)) << "no alert";
    // The accessibility bus may carry the text only up to its first zero byte.
    QString shown;
    QTest::qWaitFor(
        [&] {
            for (const auto &object : app->showing())
                if (object.name.startsWith(QStringLiteral("Рядок 1: невідоме ключове слово «")))
                    shown = object.name;
            return !shown.isEmpty();
        },
        2000);
    ASSERT_FALSE(shown.isEmpty()) << "the alert's message does not show within two seconds";
    const auto place = app->placeOf({shown}, 2000);
    ASSERT_TRUE(place);
    EXPECT_GE(place->left(), 0);
    EXPECT_LE(place->right(), 1600) << "the message runs off the screen";
    Journey::screenshot("root", "journey-zero-bytes");
    ASSERT_TRUE(app->click({QStringLiteral("OK"), App::Kind::button, title}, 2000));
    EXPECT_TRUE(app->waitShows(title, false, 2000)) << "OK did not close the alert within two seconds";
    ASSERT_TRUE(app->type(window, "Відкрити"));
    EXPECT_EQ(
        app->waitForText(
            translationField, [](const QString &now) { return now == QStringLiteral("Відкрити"); }, 2000),
        QStringLiteral("Відкрити"));
    ASSERT_TRUE(app->keys(window, "ctrl+s"));
    std::string text;
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(good, {message("Open", "Відкрити")}, text); }, 30000))
        << text;
    quit();
}

// A name that is not UTF-8 (café.po in Latin-1) beside the name Qt's texts make of it (U+FFFD in its place):
// the window opens, saves and compiles the file named, from the command line, from a second start and from
// the session, and never touches the other one.
TEST_F(JourneysTest, ANameThatIsNotUTF8IsTheFileOpenedSavedAndCompiled) {
    const std::filesystem::path first = dir / "caf\xE9.po", handed = dir / "b\xE9.po";
    const std::filesystem::path twins[] = {dir / "caf\xEF\xBF\xBD.po", dir / "b\xEF\xBF\xBD.po"};
    for (const auto &file : {first, handed, twins[0], twins[1]})
        writeFile(file, catalog("", ""));
    const auto saved = {message("Open", "Відкрити")};
    auto saveAndCheck = [&](const std::filesystem::path &file) {
        typeTranslation("Відкрити", QStringLiteral("Відкрити"));
        ASSERT_TRUE(app->keys(window, "ctrl+s"));
        std::string text;
        EXPECT_TRUE(QTest::qWaitFor([&] { return holds(file, saved, text); }, 30000)) << text;
        auto mo = file;
        EXPECT_TRUE(QTest::qWaitFor([&] { return holds(mo.replace_extension(".mo"), saved, text); }, 30000))
            << text;
        for (const auto &twin : twins) {
            EXPECT_EQ(readFile(twin), catalog("", ""));
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(twin).replace_extension(".mo")));
        }
    };

    start({first}, "^Quillmarch — caf");
    saveAndCheck(first);
    {
        App second(*bus, {handed});
        EXPECT_EQ(second.finish(), 0) << "the second start hands its file over and ends";
    }
    ASSERT_EQ(app->window("^Quillmarch — b"), window);
    quit();
    VelaUI::Preferences stored(std::make_shared<VelaUI::IniSettingsStore>());
    EXPECT_EQ(stored.rememberedSession(), (std::vector<std::filesystem::path>{first, handed}));

    start({}, "^Quillmarch — b");
    saveAndCheck(handed);
    quit();
}

// A pipe no one writes to, a link to /dev/zero and a socket, named like catalogs: the window opens the good
// file given with them, says why the three cannot be opened, naming each as given, and ends at once when
// asked, by Ctrl+Q and by SIGTERM. A remembered session that lists the pipe before a good file opens the good
// file all the same.
TEST_F(JourneysTest, PipesSocketsAndDevicesNamedLikeCatalogsAreRefusedAndTheWindowStillEndsAtOnce) {
    const auto pipe = dir / "x.po", zero = dir / "z.po", socket = dir / "s.po", good = dir / "good.po";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    makeSocket(socket);
    writeFile(good, catalog("", ""));
    auto refused = [&](const char *name) {
        return QStringLiteral("«%1» не є звичайним файлом, тому його не прочитано.").arg(QLatin1String(name));
    };

    start({pipe, zero, socket, good}, "^Quillmarch — good.po");
    const QString title = QStringLiteral("Не вдалося відкрити x.po");
    EXPECT_TRUE(app->waitShows(title));
    EXPECT_TRUE(app->waitShows(refused("x.po")));
    // The later files join the alert, each with a blank line before its reason as the first has; a link is
    // named as given, not as the device it leads to.
    EXPECT_TRUE(app->waitShows(QStringLiteral("\n\nНе вдалося відкрити z.po\n\n") + refused("z.po")));
    EXPECT_TRUE(app->waitShows(QStringLiteral("\n\nНе вдалося відкрити s.po\n\n") + refused("s.po")));
    Journey::screenshot("root", "journey-special-files");
    ASSERT_TRUE(app->click({QStringLiteral("OK"), App::Kind::button, title}));
    ASSERT_TRUE(app->keys(window, "ctrl+q"));
    EXPECT_EQ(app->finish(5000), 0) << "still running after Ctrl+Q";

    VelaUI::IniSettingsStore store;
    store.setStringList(QStringLiteral("openFiles"), paths({pipe, good}));
    ASSERT_TRUE(store.sync());
    start({}, "^Quillmarch — good.po");
    EXPECT_TRUE(app->waitShows(refused("x.po")));
    ::kill(static_cast<pid_t>(app->pid()), SIGTERM);
    EXPECT_EQ(app->finish(5000), 0) << "still running after SIGTERM";
}

// Qt's save panel speaks the interface's Ukrainian, and a Save As onto the file of the other open document is
// refused over the panel, before any question about replacing that file; the panel stays for another choice.
TEST_F(JourneysTest, TheSavePanelSpeaksUkrainianAndRefusesAnotherOpenFileFirst) {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_uk.qm")))
        GTEST_SKIP() << "Qt's Ukrainian catalog is not installed (Debian: qt6-translations-l10n)";
    const auto other = dir / "other.po";
    writeFile(other, catalog("", ""));
    start({po, other}, "^Quillmarch — ");
    const auto target = App::title(window).ends_with("other.po") ? po : other;
    const QString panel = QStringLiteral("Перегляд в:");
    ASSERT_TRUE(app->keys(window, "ctrl+shift+s"));
    ASSERT_TRUE(app->waitShows(panel)) << "the save panel is not in Ukrainian";
    EXPECT_TRUE(app->waitFor({QStringLiteral("Скасувати"), App::Kind::button, panel}));
    const auto panelWindow = app->window("^Зберегти переклад як");
    ASSERT_FALSE(panelWindow.empty());
    ASSERT_TRUE(app->keys(panelWindow, "ctrl+a"));
    ASSERT_TRUE(app->type(panelWindow, target.string()));
    ASSERT_TRUE(app->keys(panelWindow, "Return"));
    const QString refused = QStringLiteral("Файл уже відкрито");
    ASSERT_TRUE(app->waitShows(refused));
    Journey::screenshot("root", "journey-save-panel-refuses-open-file");
    ASSERT_TRUE(app->click({QStringLiteral("OK"), App::Kind::button, refused}));
    EXPECT_TRUE(app->waitShows(refused, false));
    EXPECT_TRUE(app->waitShows(panel)) << "the panel stays for another choice";
    ASSERT_TRUE(app->click({QStringLiteral("Скасувати"), App::Kind::button, panel}));
    EXPECT_TRUE(app->waitShows(panel, false));
    EXPECT_EQ(readFile(target), catalog("", ""));
    quit();
}

// A hang-up (the terminal that started the program closed) and Ctrl+C in that terminal quit as a quit
// request does: with autosave off the question about the unsaved edit comes and nothing is written unasked.
TEST_F(JourneysTest, HangupAndInterruptAskAboutTheUnsavedEdit) {
    for (int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        writeFile(po, catalog("", ""));
        start({po}, "^Quillmarch — uk.po");
        typeTranslation("Незбережене", QStringLiteral("Незбережене"));
        ASSERT_EQ(::kill(static_cast<pid_t>(app->pid()), signal), 0);
        ASSERT_TRUE(app->waitFor({QStringLiteral("Не зберігати"), App::Kind::button})) << "it asks";
        EXPECT_EQ(app->finish(1000), std::nullopt) << "and runs on until answered";
        EXPECT_EQ(readFile(po), catalog("", ""));
        // The question's button, not the toolbar's of the same name behind it.
        ASSERT_TRUE(
            app->click({QStringLiteral("Зберегти"), App::Kind::button, QStringLiteral("Зберегти зміни")}));
        EXPECT_EQ(app->finish(), 0);
        std::string text;
        EXPECT_TRUE(holds(po, {message("Open", "Незбережене")}, text)) << text;
    }
}

// With the properties sheet over the main window, every way of quitting asks about the unsaved edit, and
// "Скасувати" leaves the sheet as it was.
TEST_F(JourneysTest, QuittingWithThePropertiesSheetOpenAsksAboutTheUnsavedEdit) {
    start({po}, "^Quillmarch — uk.po");
    typeTranslation("Незбережене", QStringLiteral("Незбережене"));
    ASSERT_TRUE(app->keys(window, "ctrl+alt+p"));
    const std::string sheet = app->window("^Властивості перекладу$", 10);
    ASSERT_FALSE(sheet.empty());
    const auto signal = [&](int number) { return ::kill(static_cast<pid_t>(app->pid()), number) == 0; };
    struct Way {
        const char *name;
        std::function<bool()> quit;
    };
    const Way ways[] = {
        {"Ctrl+Q", [&] { return app->keys(sheet, "ctrl+q"); }},
        {"the main window's close button", [&] { return App::closeButton(window); }},
        {"SIGTERM", [&] { return signal(SIGTERM); }},
        {"SIGHUP", [&] { return signal(SIGHUP); }},
        {"SIGINT", [&] { return signal(SIGINT); }},
    };
    const QString question = QStringLiteral("Зберегти зміни у «uk.po»?");
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(way.quit());
        ASSERT_TRUE(app->click({QStringLiteral("Скасувати"), App::Kind::button, question}, 15000))
            << "it asks";
        ASSERT_TRUE(app->waitShows(question, false));
        EXPECT_EQ(app->window("^Властивості перекладу$", 5), sheet) << "the sheet stays";
        EXPECT_TRUE(app->running());
    }
    // Let go, the close button ends the program.
    ASSERT_TRUE(App::closeButton(window));
    ASSERT_TRUE(app->click({QStringLiteral("Не зберігати"), App::Kind::button, question}));
    EXPECT_EQ(app->finish(5000), 0);
    EXPECT_EQ(readFile(po), catalog("", ""));
}

// The settings folder replaced by a file for as long as it lives: nobody, root included, can write the
// settings.
class UnwritableSettings {
public:
    UnwritableSettings() {
        std::filesystem::create_directories(folder_);
        std::filesystem::rename(folder_, aside_);
        writeFile(folder_, "");
    }
    ~UnwritableSettings() {
        std::filesystem::remove(folder_);
        std::filesystem::rename(aside_, folder_);
    }
    UnwritableSettings(const UnwritableSettings &) = delete;
    UnwritableSettings &operator=(const UnwritableSettings &) = delete;

private:
    const std::filesystem::path folder_ = VelaUI::IniSettingsStore::defaultFile().parent_path();
    const std::filesystem::path aside_ = folder_.string() + ".aside";
};

const QString settingsNotWritten = QStringLiteral("Не вдалося зберегти налаштування");

// Where the failure shows: each object that shows it says it once, and no window shows it twice.
void expectToldOnce(App &app) {
    const auto shown = app.showing();
    std::vector<int> windows;
    for (const Journey::Shown &one : shown) {
        const QString text = one.name + one.text;
        if (!text.contains(settingsNotWritten))
            continue;
        EXPECT_EQ(text.count(settingsNotWritten), 1) << text.toStdString();
        windows.push_back(one.window);
    }
    EXPECT_FALSE(windows.empty()) << "the failure is told";
    std::sort(windows.begin(), windows.end());
    EXPECT_EQ(std::adjacent_find(windows.begin(), windows.end()), windows.end()) << "told twice in a window";
}

// A name typed in the settings while they cannot be written: every key lands in the field, the failure is
// told beside it without taking the keyboard, the whole name goes into the catalog and, once the folder can
// be written again, into the settings.
TEST_F(JourneysTest, ANameTypedWhileTheSettingsCannotBeWrittenIsKeptWhole) {
    {
        VelaUI::IniSettingsStore settings;
        settings.setBool(QStringLiteral("updateTranslatorOnSave"), true);
        settings.sync();
    }
    start({po}, "^Quillmarch — uk.po");
    typeTranslation("Відкрити", QStringLiteral("Відкрити"));
    const QString name = QStringLiteral("Петро Переклад"); // 14 characters
    {
        UnwritableSettings unwritable;
        ASSERT_TRUE(app->keys(window, "ctrl+comma"));
        const std::string settings = app->window("^Загальні$", 10);
        ASSERT_FALSE(settings.empty());
        ASSERT_TRUE(app->click({QStringLiteral("Ім’я"), App::Kind::field}));
        ASSERT_TRUE(app->type(settings, name.toStdString()));
        EXPECT_EQ(app->waitForText(QStringLiteral("Ім’я"), [&](const QString &now) { return now == name; }),
                  name);
        ASSERT_TRUE(app->waitShows(settingsNotWritten));
        expectToldOnce(*app);
        Journey::screenshot("root", "journey-settings-not-written");

        ASSERT_TRUE(app->keys(window, "ctrl+s"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return readFile(po).find("\"Last-Translator: Петро Переклад\\n\"") != std::string::npos; },
            10000))
            << readFile(po);
        expectToldOnce(*app);
    }
    quit();
    EXPECT_EQ(VelaUI::IniSettingsStore().string(QStringLiteral("translatorName")), name);
}

// Started while the settings cannot be written: the failure the start meets takes none of the keys typed
// into the translation field.
TEST_F(JourneysTest, AStartThatCannotWriteTheSettingsLeavesTheKeysToTheField) {
    UnwritableSettings unwritable;
    start({po}, "^Quillmarch — uk.po");
    typeTranslation("Переклад без втрат", QStringLiteral("Переклад без втрат"));
    ASSERT_TRUE(app->waitShows(settingsNotWritten));
    expectToldOnce(*app);
    Journey::screenshot(window, "journey-settings-not-written-at-start");
    ASSERT_TRUE(app->keys(window, "ctrl+s"));
    std::string text;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return holds(po, {message("Open", "Переклад без втрат")}, text); }, 10000))
        << text;
    quit();
}

// A file handed over by a second start while the properties sheet is open on another: it opens beside it,
// the sheet's document stays current, and the keyboard stays with the sheet (Escape closes it).
TEST_F(JourneysTest, ASecondStartUnderThePropertiesSheetLeavesItTheKeyboardAndItsDocument) {
    const auto other = dir / "b.po";
    writeFile(other, catalog("", ""));
    start({po}, "^Quillmarch — uk.po");
    ASSERT_TRUE(app->waitFor({translationField, App::Kind::field}));
    ASSERT_TRUE(app->keys(window, "ctrl+alt+p"));
    ASSERT_FALSE(app->window("^Властивості перекладу$", 10).empty());
    {
        App second(*bus, {other});
        EXPECT_EQ(second.finish(), 0) << "the second start hands its file over and ends";
    }
    ASSERT_TRUE(app->waitShows(QStringLiteral("b.po, "), true, 30000)) << "b.po opens in the sidebar";
    EXPECT_EQ(App::title(window), "Quillmarch — uk.po") << "the sheet's document stays current";
    Journey::screenshot("root", "journey-second-start-under-sheet");
    ASSERT_TRUE(App::keysToFocus("Escape"));
    EXPECT_TRUE(app->windowGone("^Властивості перекладу$")) << "Escape reaches the sheet";
    EXPECT_EQ(App::title(window), "Quillmarch — uk.po");
    quit();
}

// No window manager runs here, so the program itself gives the keyboard back as an alert or a sheet closes:
// else the keys go to no window and the menu's keys do nothing.
TEST_F(JourneysTest, AnAlertOrSheetClosedFromTheKeyboardLeavesTheMenuKeysWorking) {
    const auto bad = dir / "bad.po";
    writeFile(bad, "msgid \"a\"\nmsgstr \"b\"\nfoo\n");
    start({bad, po}, "^Quillmarch — uk.po");
    const QString alert = QStringLiteral("Не вдалося відкрити bad.po");
    ASSERT_TRUE(app->waitShows(alert));
    ASSERT_TRUE(App::keysToFocus("Return"));
    ASSERT_TRUE(app->waitShows(alert, false, 2000)) << "Return closes the alert";
    ASSERT_TRUE(App::keysToFocus("ctrl+alt+p"));
    ASSERT_FALSE(app->window("^Властивості перекладу$", 10).empty()) << "the properties key opens the sheet";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(App::keysToFocus("Escape"));
        ASSERT_TRUE(app->windowGone("^Властивості перекладу$"));
        ASSERT_TRUE(App::keysToFocus("ctrl+alt+p"));
        ASSERT_FALSE(app->window("^Властивості перекладу$", 10).empty())
            << "the properties key opens the sheet";
    }
    ASSERT_TRUE(App::keysToFocus("Escape"));
    EXPECT_TRUE(app->windowGone("^Властивості перекладу$"));
    quit();
}

// With autosave on, the edit the autosave has not written yet is on disk before the program ends.
TEST_F(JourneysTest, HangupAndInterruptSaveFirstWithAutosaveOn) {
    VelaUI::IniSettingsStore settings;
    settings.setBool(QStringLiteral("autoSave"), true);
    settings.setDouble(QStringLiteral("autoSaveDelay"), 60);
    settings.sync();
    for (int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        writeFile(po, catalog("", ""));
        start({po}, "^Quillmarch — uk.po");
        typeTranslation("Автозбережене", QStringLiteral("Автозбережене"));
        ASSERT_EQ(::kill(static_cast<pid_t>(app->pid()), signal), 0);
        EXPECT_EQ(app->finish(), 0);
        std::string text;
        EXPECT_TRUE(holds(po, {message("Open", "Автозбережене")}, text)) << text;
    }
}

// A catalog whose line 20 holds a byte that is not UTF-8: the window says where, no autosave writes it, and
// Ctrl+S replaces the file only once the user says so.
TEST_F(JourneysTest, ACatalogReadWithLossesIsNotWrittenUntilTheUserAgrees) {
    VelaUI::IniSettingsStore settings;
    settings.setBool(QStringLiteral("autoSave"), true);
    settings.setDouble(QStringLiteral("autoSaveDelay"), 0.2);
    settings.sync();
    std::string lossy = header;
    while (std::count(lossy.begin(), lossy.end(), '\n') < 18)
        lossy += "# padding\n";
    lossy += "msgid \"Close\"\nmsgstr \"\xD0\x97\xFF\"\n\nmsgid \"Open\"\nmsgstr \"\"\n";
    writeFile(po, lossy);
    const std::filesystem::path clean = dir / "clean.po";
    writeFile(clean, catalog("", ""));

    start({clean, po}, "^Quillmarch — uk.po");
    EXPECT_TRUE(app->waitShows(QStringLiteral("Рядок 20: "))) << "the banner says where";
    typeTranslation("Відкрити", QStringLiteral("Відкрити"));
    // An edit of the other file, made later with the same autosave pause, lands on disk; by then an
    // autosave of uk.po would have written it first.
    ASSERT_TRUE(app->keys(window, "ctrl+Next"));
    ASSERT_FALSE(app->window("^Quillmarch — clean.po").empty());
    ASSERT_TRUE(app->click({translationField, App::Kind::field}));
    typeTranslation("Закрити", QStringLiteral("Закрити"));
    std::string text;
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(clean, {message("Open", "Закрити")}, text); }, 30000))
        << text;
    EXPECT_EQ(readFile(po), lossy) << "no autosave";
    ASSERT_TRUE(app->keys(window, "ctrl+Prior"));
    ASSERT_FALSE(app->window("^Quillmarch — uk.po").empty());
    Journey::screenshot(window, "journey-lossy-read");

    ASSERT_TRUE(app->keys(window, "ctrl+s"));
    ASSERT_TRUE(app->waitFor({QStringLiteral("Замінити файл"), App::Kind::button})) << "Ctrl+S asks";
    Journey::screenshot("root", "journey-lossy-question");
    ASSERT_TRUE(
        app->click({QStringLiteral("Скасувати"), App::Kind::button, QStringLiteral("Замінити файл")}));
    EXPECT_TRUE(app->waitShows(QStringLiteral("Замінити файл"), false));
    EXPECT_EQ(readFile(po), lossy) << "declined: the file stays";

    ASSERT_TRUE(app->keys(window, "ctrl+s"));
    ASSERT_TRUE(app->click({QStringLiteral("Замінити файл"), App::Kind::button}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(po, {message("Open", "Відкрити")}, text); }, 30000))
        << text;
    EXPECT_TRUE(app->waitShows(QStringLiteral("Рядок 20: "), false)) << "the banner goes once agreed";
    quit();
}

} // namespace
