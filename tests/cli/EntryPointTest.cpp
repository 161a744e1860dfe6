/*
 * Runs the built program as a child process and compares its exit status, standard output and
 * standard error with exact Ukrainian or English texts. Command lines go through a shell: one
 * helper joins folder, language and arguments, and another collects the dynamic loader's log for
 * the tests about what a run loads. Tests on language choice and temporary files name the binary
 * directly and set variables of their own. The usage text is shared by the help tests and by the
 * lookup in the translation table, so the program and its table are held to the same bytes.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace TestSupport;

namespace {

// The arguments reach the shell unquoted, so one string such as "--lint a.po b.po" becomes several
// operands, and a name with spaces has to be quoted by the caller. The folder is quoted here; an
// empty one means the command runs where the tests run. Because of the &&, a folder that cannot be
// entered keeps the tool from starting. Ukrainian is the default, which is why tests that name no
// language expect Ukrainian messages.
CommandResult quillmarch(const std::string &arguments, const std::string &cwd = {},
                         std::string_view language = "uk") {
    std::string command =
        (cwd.empty() ? "" : "cd " + shellQuote(cwd) + " && ") + quillmarchCommand(language) + " " + arguments;
    return run(command);
}

// Begins with two line breaks and ends with none, so a caller puts the program's name and version
// in front and adds the last line break. The same bytes are part of the message key looked up in
// en.mo, so a changed space here breaks the English test as well as the Ukrainian ones.
const char *const usageBlock =
    "\n\n"
    "Використання:\n"
    "  Quillmarch                         запустити застосунок\n"
    "  Quillmarch --compile FILE...       скомпілювати .po у .mo поруч із файлом\n"
    "  Quillmarch --stats FILE...         показати статистику каталогу\n"
    "  Quillmarch --rewrite [--force] FILE...\n"
    "                                     перезаписати PO у канонічному вигляді;\n"
    "                                     файл, прочитаний із втратами (замінені\n"
    "                                     байти, відкинуті форми чи записи),\n"
    "                                     перезаписується лише з --force\n"
    "  Quillmarch --lint FILE...          перевірити переклади та формат\n"
    "  Quillmarch --audit PATH...         просканувати теку з .po/.pot/.mo\n"
    "  Quillmarch --extract FILE.po       витягти рядки за налаштуваннями PO; POT — у stdout\n"
    "  Quillmarch --merge TEMPLATE PO [OUT]\n"
    "                                     злити переклад із .pot; без OUT — у stdout\n"
    "  Quillmarch --version               показати версію\n"
    "  Quillmarch --help                  ця довідка";

// The dynamic loader's file log of one run of the tool in `cwd`, all processes' logs joined.
std::string loaderLog(const std::filesystem::path &cwd, const std::string &arguments) {
    // A folder of its own keeps the logs apart from the files in `cwd`, so whatever is found in it
    // is log text.
    TempDir log;
    // The loader adds the process number to the LD_DEBUG_OUTPUT name, so each logged process
    // writes its own file, ld.1234 for example. The variables stand after the cd and apply to the
    // tool's command and what it starts.
    auto r = run("cd " + shellQuote(cwd.string()) + " && LD_DEBUG=files LD_DEBUG_OUTPUT=" +
                 shellQuote((log / "ld").string()) + " " + quillmarchCommand() + " " + arguments);
    // Other exit statuses pass, because the callers judge the log and not the command's result.
    EXPECT_NE(r.status, -1) << arguments;
    std::string text;
    // Directory order is unspecified, so the logs of several processes may be joined in any order.
    // The callers search and count, which does not depend on it.
    for (const auto &entry : std::filesystem::directory_iterator(log.path()))
        text += readFile(entry.path());
    return text;
}

} // namespace

TEST(EntryPointTest, UsageIsTheExactBlockAfterTheVersionLine) {
    // size() counts bytes, two for a Cyrillic letter. ASSERT ends the test here when the block was
    // changed by accident, before the comparisons below all fail for that one cause.
    ASSERT_EQ(std::string(usageBlock).size(), 1306u);
    std::string expected = std::string("Quillmarch 0.8 beta") + usageBlock + "\n";
    // The first word decides: what follows -h is ignored, even a word that is a command itself.
    for (const char *args : {"--help", "-h", "-h extra operands --compile"}) {
        auto r = quillmarch(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, expected) << args;
        EXPECT_EQ(r.err, "") << args;
    }
}

TEST(EntryPointTest, VersionIgnoresExtraOperands) {
    // The test creates no x.po, and --help in a later place does not take over.
    for (const char *args : {"--version", "--version x.po --help"}) {
        auto r = quillmarch(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Quillmarch 0.8 beta\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(EntryPointTest, WithoutADisplayTheApplicationSaysSoInOneLineAndFails) {
    // Anything but a command word starts the application; with nowhere to show it, Qt must not abort.
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    struct Case {
        const char *language;
        const char *line;
    } cases[] = {
        {"uk",
         "Немає дисплея: не задано DISPLAY, WAYLAND_DISPLAY чи QT_QPA_PLATFORM. Для роботи з каталогами "
         "без вікна див. «quillmarch --help».\n"},
        {"en",
         "No display: none of DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set. To work with catalogs "
         "without a window, see “quillmarch --help”.\n"},
    };
    for (const auto &c : cases) {
        // None of these first words is a command: --Compile has the wrong case, --force belongs
        // after --rewrite, and -H is not -h. The empty string stands for a start without operands.
        for (const char *args : {"", "x.po", "--Compile x.po", "--force", "-H"}) {
            // env takes the three variables away before the tool starts, so a display or platform
            // set for the test run cannot change the outcome.
            auto r = run(noDisplay + quillmarchCommand(c.language) + " " + args);
            EXPECT_EQ(r.status, 1) << c.language << " " << args;
            EXPECT_EQ(r.out, "") << args;
            EXPECT_EQ(r.err, c.line) << args;
        }
    }
    // Help has to work in the same bare environment, since it opens no window.
    auto help = run(noDisplay + quillmarchCommand() + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, std::string("Quillmarch 0.8 beta") + usageBlock + "\n");
}

TEST(EntryPointTest, WhenTheWindowsModuleCannotBeOpenedTheProgramSaysWhyAndFails) {
    // The executable alone, with no module beside it nor in the prefix it would be installed in.
    TempDir dir;
    // The bin level matters: the message expected below names a lib folder next to bin, so both
    // must share one prefix inside the temporary folder.
    const std::filesystem::path alone = dir / "bin" / "quillmarch";
    std::filesystem::create_directories(alone.parent_path());
    std::filesystem::copy_file(quillmarchBinary(), alone);
    // Adds the owner's execute bit to whatever the copy already has, so the start cannot fail for
    // want of it.
    std::filesystem::permissions(alone, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    // The copy is started by its own path, so the language is set here by hand.
    auto r = run("LANGUAGE=en " + shellQuote(alone.string()) + " x.po");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string missing = (dir / "lib" / "quillmarch" / "libquillmarch_window.so").string();
    // rfind with position 0 matches at the start or not at all. Only the beginning is compared,
    // because the reason after the path is left open.
    EXPECT_EQ(r.err.rfind("Could not open the program's window: " + missing + ": ", 0), 0u) << r.err;
    // A single line break holds the reason to the same line as the path.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(EntryPointTest, TextsFollowTheStoredOverrideElseTheSystemLanguagesElseEnglish) {
    // A command without files serves as a probe: its one-line message shows which language was
    // chosen. With LANGUAGE=fr:uk French is passed over and Ukrainian taken, so `english` is
    // false; with LC_ALL=C the Ukrainian LANG is not reached, so it is true. A stored en-GB beats
    // LANGUAGE=uk, while a stored fr leaves the choice to the environment.
    struct Case {
        const char *environment;
        const char *settings; // the settings file, when there is one
        bool english;
    } cases[] = {
        {"LANGUAGE=en", nullptr, true},
        {"LANGUAGE=uk", nullptr, false},
        {"LANGUAGE=fr:uk", nullptr, false},
        {"LANGUAGE=fr", nullptr, true},
        {"LANGUAGE=uk_UA LANG=en_US.UTF-8", nullptr, false},
        {"LC_ALL=uk_UA.UTF-8 LANG=en_US.UTF-8", nullptr, false},
        {"LC_ALL=en_GB.UTF-8 LANG=uk_UA.UTF-8", nullptr, true},
        {"LC_ALL=C LANG=uk_UA.UTF-8", nullptr, true},
        {"LC_MESSAGES=uk_UA.UTF-8 LANG=en_US.UTF-8", nullptr, false},
        {"LANG=uk_UA.UTF-8", nullptr, false},
        {"LANG=POSIX", nullptr, true},
        {"", nullptr, true},
        {"LANGUAGE=en", "[General]\nAppleLanguages\\1\\value=uk\nAppleLanguages\\size=1\n", false},
        {"LANGUAGE=uk", "[General]\nAppleLanguages\\1\\value=en-GB\nAppleLanguages\\size=1\n", true},
        {"LANGUAGE=uk", "[General]\nAppleLanguages\\1\\value=fr\nAppleLanguages\\size=1\n", false},
        {"LANGUAGE=uk", "[General]\nAppleLanguages=en\n", false},
        // The list as a section of its own reads the same; other keys name no language.
        {"LANGUAGE=uk", "[AppleLanguages]\n1\\value=en\nsize=1\n", true},
        {"LANGUAGE=en", "[General]\nLanguages\\1\\value=uk\nLanguages\\size=1\n", true},
    };
    for (const auto &c : cases) {
        // A new folder per case, so settings written for one cannot reach the next. Without
        // settings it stays empty.
        TempDir config;
        if (c.settings) {
            std::filesystem::create_directories(config / "Quillmarch");
            writeFile(config / "Quillmarch" / "Quillmarch.conf", c.settings);
        }
        // The four locale variables are removed first and the case's own set afterwards, so the
        // language of the machine running the tests has no say. The binary is named directly
        // because quillmarchCommand takes a language of its own.
        auto r = run("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + std::string(c.environment) +
                     " XDG_CONFIG_HOME=" + shellQuote(config.path().string()) + " " +
                     shellQuote(quillmarchBinary().string()) + " --compile");
        EXPECT_EQ(r.status, 1) << c.environment;
        EXPECT_EQ(r.err, c.english ? "Specify at least one .po file.\n" : "Вкажіть хоча б один .po файл.\n")
            << c.environment << (c.settings ? " with stored settings" : "");
    }
}

TEST(EntryPointTest, EnglishUsageIsWhatPythonsGettextReadsFromTheBuiltTable) {
    if (!hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    auto table = quillmarchBinary().parent_path() / "share/quillmarch/locale/en.mo";
    ASSERT_TRUE(std::filesystem::exists(table)) << table;
    // Python reads the table independently of the program. The key is the whole usage text with %@
    // in the place of the version, passed as one quoted argument, and PYTHONIOENCODING keeps the
    // output in UTF-8 whatever the locale.
    auto oracle =
        run("PYTHONIOENCODING=utf-8 " + python3() +
            " -c 'import gettext, sys; sys.stdout.write(gettext.GNUTranslations(open(sys.argv[1], "
            "\"rb\")).gettext(sys.argv[2]))' " +
            shellQuote(table.string()) + " " + shellQuote(std::string("Quillmarch %@") + usageBlock));
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    // gettext returns the key itself when it finds no translation. The Ukrainian key has no
    // "Usage:", so this check tells a hit from a miss.
    ASSERT_NE(oracle.out.find("Usage:"), std::string::npos);
    std::string expected = oracle.out;
    expected.replace(expected.find("%@"), 2, "0.8 beta");
    auto r = quillmarch("--help", {}, "en");
    EXPECT_EQ(r.out, expected + "\n");
}

TEST(EntryPointTest, InEnglishNoCommandShowsAUkrainianText) {
    TempDir dir;
    writeFile(dir / "t.pot", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n");
    // Built to draw messages: the second entry answers %d with %s under c-format, and the third
    // has msgstr[0] without a msgid_plural.
    writeFile(dir / "a.po", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                            "#, c-format\nmsgid \"%d file\"\nmsgstr \"%s file\"\n\n"
                            "msgid \"x\"\nmsgstr[0] \"y\"\n");
    writeFile(dir / "bad.po", "msgid \"unterminated\nmsgstr 12\n");
    for (const char *args :
         {"--help", "--compile t.pot", "--compile a.po", "--stats a.po", "--lint a.po", "--lint bad.po",
          "--extract", "--merge", "--audit .", "--audit missing", "--rewrite bad.po"}) {
        // Both runs share the folder, English first, so the Ukrainian run may meet files that the
        // English one left, and must still end with the same status.
        auto english = quillmarch(args, dir.path().string(), "en");
        auto ukrainian = quillmarch(args, dir.path().string(), "uk");
        // Cyrillic letters are U+0400…U+04FF: lead bytes 0xD0…0xD3 in UTF-8.
        auto cyrillic = [](const std::string &text) {
            // The cast matters where char is signed: 0xD0 would be -48 there and no byte would
            // pass. Continuation bytes lie in 0x80…0xBF, so they are not mistaken for a lead byte.
            return std::any_of(text.begin(), text.end(), [](char c) {
                auto b = static_cast<unsigned char>(c);
                return b >= 0xD0 && b <= 0xD3;
            });
        };
        EXPECT_FALSE(cyrillic(english.out + english.err)) << args << "\n" << english.out << english.err;
        // Shows that the command prints a translatable text at all; without this the English check
        // would also pass on silence.
        EXPECT_TRUE(cyrillic(ukrainian.out + ukrainian.err)) << args;
        EXPECT_EQ(english.status, ukrainian.status) << args;
    }
}

TEST(EntryPointTest, CommandsWithoutFilesFailWithTheNoFileMessage) {
    // A repeated --force is still read as an option, so no file is left to rewrite.
    for (const char *args : {"--compile", "--stats", "--lint", "--rewrite", "--rewrite --force --force"}) {
        auto r = quillmarch(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, "Вкажіть хоча б один .po файл.\n") << args;
    }
}

TEST(EntryPointTest, ACommandStartsOnceWhateverItsInput) {
    // Each start of the program is one "transferring control" line of the dynamic loader's file log: a second
    // start would load and relocate every library again.
    TempDir dir;
    std::string small = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    std::string large = small;
    // An entry takes about 2,030 bytes, so some 2,600 of them reach the 5 MiB mark.
    for (int i = 0; large.size() < (std::size_t{5} << 20); ++i)
        large += "msgid \"entry " + std::to_string(i) + "\"\nmsgstr \"" + std::string(2000, 'x') + "\"\n\n";
    writeFile(dir / "small.po", small);
    writeFile(dir / "large.po", large);
    const std::string binary = quillmarchBinary().string();
    for (const char *arguments :
         {"--version", "--stats small.po", "--stats large.po", "--lint small.po large.po"}) {
        const std::string text = loaderLog(dir.path(), arguments);
        int starts = 0;
        // The line break after the path keeps a longer name with the same beginning from counting.
        // `at` moves on by one after a hit, or the search would find the same line again without
        // end.
        for (std::size_t at = 0;
             (at = text.find("transferring control: " + binary + "\n", at)) != std::string::npos; ++at)
            ++starts;
        // Zero fails too, so a log that was not written cannot pass as a single start.
        EXPECT_EQ(starts, 1) << arguments;
    }
}

TEST(EntryPointTest, BatchCommandsLoadNoneOfTheWindowsLibraries) {
    // The graphical libraries come with the window's module, and the key store, spelling and the AI client's
    // HTTP open theirs on first use, in the window only.
    TempDir dir;
    writeFile(dir / "small.po", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                "msgid \"a\"\nmsgstr \"b\"\n");
    for (const char *arguments : {"--version", "--stats small.po", "--compile small.po"}) {
        const std::string text = loaderLog(dir.path(), arguments);
        // Proves that the log was recorded; the absence checks below would otherwise pass on an
        // empty text.
        EXPECT_NE(text.find("file=libQt6Core.so.6"), std::string::npos) << arguments << "\n" << text;
        // The names stop before the number after .so, so another major number of a library is
        // noticed as well.
        for (const char *library : {"libQt6Gui.so", "libQt6Widgets.so", "libcurl.so", "libsecret-1.so",
                                    "libenchant-2.so", "libgio-2.0.so"})
            EXPECT_EQ(text.find(std::string("file=") + library), std::string::npos)
                << arguments << ": " << library;
    }
}

TEST(EntryPointTest, ABatchCommandMakesNoTemporaryFilesForSettingsThatNameNoLanguage) {
    // The settings store parses a private copy of the file in a temporary folder; a command needs it only to
    // learn the chosen interface language.
    TempDir config, temporary;
    std::filesystem::create_directories(config / "Quillmarch");
    writeFile(config / "Quillmarch" / "Quillmarch.conf",
              "[General]\nEditor\\fontSize=14\nLastTranslator=Olena\n[Window]\nframe=abc\n");
    writeFile(temporary / "small.po",
              "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n");
    // Taken after small.po is written, because adding that file moves the folder's time as well.
    const auto before = std::filesystem::last_write_time(temporary.path());
    // One folder serves as both XDG_RUNTIME_DIR and TMPDIR, so a temporary made through either
    // variable is noticed.
    const std::string folder = shellQuote(temporary.path().string());
    auto r = run("XDG_CONFIG_HOME=" + shellQuote(config.path().string()) + " XDG_RUNTIME_DIR=" + folder +
                 " TMPDIR=" + folder + " " + shellQuote(quillmarchBinary().string()) + " --stats " +
                 shellQuote((temporary / "small.po").string()));
    EXPECT_EQ(r.status, 0) << r.err;
    // A folder made and removed in it would have moved its time.
    EXPECT_EQ(std::filesystem::last_write_time(temporary.path()), before);
}

TEST(EntryPointTest, DoubleDashEndsTheOptionsOfEveryCommand) {
    TempDir dir;
    const std::string catalog = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                "msgid \"Open\"\nmsgstr \"Відкрити\"\n";
    // -d/a.po gives --audit a folder whose name begins with a dash, and --force is a file named
    // like the option.
    for (const char *name : {"-x.po", "-t.pot", "-d/a.po", "--force"}) {
        std::filesystem::create_directories((dir / name).parent_path());
        writeFile(dir / name, catalog);
    }
    // After "--" every command does what it does without it: names that begin with a dash were names anyway.
    const struct {
        const char *withDashes, *without;
    } cases[] = {
        {"--stats -- -x.po", "--stats -x.po"},     {"--lint -- -x.po -t.pot", "--lint -x.po -t.pot"},
        {"--compile -- -x.po", "--compile -x.po"}, {"--rewrite -- -x.po", "--rewrite -x.po"},
        {"--audit -- -d", "--audit -d"},           {"--merge -- -t.pot -x.po", "--merge -t.pot -x.po"},
        {"--extract -- -x.po", "--extract -x.po"},
    };
    for (const auto &c : cases) {
        // The pair shares the folder, so the second --compile or --rewrite runs over what the
        // first one wrote and must still report the same.
        const auto expected = quillmarch(c.without, dir.path().string());
        const auto r = quillmarch(c.withDashes, dir.path().string());
        EXPECT_EQ(r.status, expected.status) << c.withDashes << "\n" << r.err;
        EXPECT_EQ(r.out, expected.out) << c.withDashes;
        EXPECT_EQ(r.err, expected.err) << c.withDashes;
    }
    // The loop would accept two equal failures, so one command is checked for success by itself.
    EXPECT_EQ(quillmarch("--stats -- -x.po", dir.path().string()).status, 0);

    // After "--", "--force" names a file.
    const auto r = quillmarch("--rewrite -- --force", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    // The two entries counted are the header and Open.
    EXPECT_EQ(r.out, "--force: перезаписано, записів: 2\n");
}
