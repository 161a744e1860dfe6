/*
 * Runs the built tool's --compile, --rewrite and --stats on catalogs written to a temporary
 * folder, then checks the exit status, the messages and the files left behind. Most runs start
 * inside that folder, so the messages show bare file names and can be compared word for word; a
 * change of wording in the tool has to be repeated here. Where GNU msgfmt is installed it acts as
 * the reference for compiled bytes and for valid syntax, and checks that depend on it are skipped
 * otherwise. Large generated catalogs cover the compile that works piece by piece.
 */
#include "tests/cli/CLITestSupport.h"
#include "tests/core/mo/MOTestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace TestSupport;
using CLITest::quillmarch;

TEST(CatalogCommandsTest, CompileWritesTheSameBytesAsMsgfmtAndReportsCounts) {
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TempDir dir;
    writeFile(dir / "demo.po", CLITest::soundCatalog());
    auto r = quillmarch("--compile demo.po", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Open, File and the plural entry are written; Close is fuzzy and Save untranslated.
    EXPECT_EQ(r.out, "demo.po → demo.mo: записів: 3, fuzzy: 1, неперекладених: 1\n");
    // With "-o -" msgfmt writes the MO to standard output, so the captured text is the binary file
    // itself and can be compared byte for byte.
    auto gnu = run("msgfmt -o - " + shellQuote((dir / "demo.po").string()));
    ASSERT_EQ(gnu.status, 0);
    EXPECT_EQ(readFile(dir / "demo.mo"), gnu.out);
}

TEST(CatalogCommandsTest, CompileGoesOnAfterFailingFilesAndExitsOne) {
    TempDir dir;
    writeFile(dir / "a.po", CLITest::soundCatalog());
    writeFile(dir / "b.pot", CLITest::soundCatalog());
    // The contents are not MO at all, so the refusal expected below rests on the name.
    writeFile(dir / "c.mo", "whatever");
    // The extension is matched in any case and replaced by a lower-case one, giving Messages.mo.
    // Being last, this file also shows that the failures before it did not end the run.
    writeFile(dir / "Messages.PO", CLITest::soundCatalog());
    auto r = quillmarch("--compile a.po b.pot missing.po c.mo Messages.PO", dir.path().string());
    // One failing file is enough for status 1, although two of the five were compiled.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a.po → a.mo: записів: 3, fuzzy: 1, неперекладених: 1\n"
                     "Messages.PO → Messages.mo: записів: 3, fuzzy: 1, неперекладених: 1\n");
    EXPECT_NE(r.err.find("b.pot: .pot — це шаблон, його не компілюють у MO.\n"), std::string::npos);
    // The reason is the system's own error text, hence English among the Ukrainian messages.
    EXPECT_NE(r.err.find("missing.po: No such file or directory\n"), std::string::npos);
    EXPECT_NE(r.err.find("c.mo: це вже скомпільований MO-файл.\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "a.mo"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Messages.mo"));
    // A refused template must not leave an MO behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "b.mo"));
}

TEST(CatalogCommandsTest, CompileOfAHeaderOnlyCatalogReportsNoMessages) {
    TempDir dir;
    writeFile(dir / "h.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n");
    auto r = quillmarch("--compile h.po", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    // The header is not counted as a message, and a catalog without messages is still a success.
    EXPECT_EQ(r.out, "h.po → h.mo: записів: 0, fuzzy: 0, неперекладених: 0\n");
}

TEST(CatalogCommandsTest, CompileRefusesMOContentWhateverTheName) {
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TempDir dir;
    writeFile(dir / "demo.po", CLITest::soundCatalog());
    // Puts real MO bytes under a .po name, the reverse of the c.mo case above, so only a look at
    // the contents can refuse it.
    ASSERT_EQ(run("msgfmt -o " + shellQuote((dir / "compiled.po").string()) + " " +
                  shellQuote((dir / "demo.po").string()))
                  .status,
              0);
    auto r = quillmarch("--compile compiled.po", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "compiled.po: вміст є MO; ця команда приймає лише PO/POT.\n");
}

TEST(CatalogCommandsTest, RewriteWritesCanonicalTextThatMsgfmtAccepts) {
    TempDir dir;
    // Valid but untidy: two strings on one msgid line, and a translation that starts empty and
    // continues on the next line. The rewrite has to join each into a single string.
    std::string messy = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                        "#, c-format\nmsgid \"a\" \"b %s\"\nmsgstr \"\"\n\"x %s\"\n";
    writeFile(dir / "m.pot", messy);
    auto r = quillmarch("--rewrite m.pot", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    // Here the header counts as an entry, so one message gives 2; the counts of --compile leave it
    // out.
    EXPECT_EQ(r.out, "m.pot: перезаписано, записів: 2\n");
    std::string written = readFile(dir / "m.pot");
    EXPECT_NE(written.find("msgid \"ab %s\"\nmsgstr \"x %s\"\n"), std::string::npos) << written;
    // With -c msgfmt also compares the format directives of c-format entries, so %s must survive
    // on both sides.
    if (hasCommand("msgfmt"))
        EXPECT_EQ(run("msgfmt -c -o /dev/null " + shellQuote((dir / "m.pot").string())).status, 0);
    // A second rewrite changes nothing.
    ASSERT_EQ(quillmarch("--rewrite m.pot", dir.path().string()).status, 0);
    EXPECT_EQ(readFile(dir / "m.pot"), written);
}

TEST(CatalogCommandsTest, LossyReadBlocksRewriteUnlessForced) {
    TempDir dir;
    // A second msgstr for one entry cannot survive a rewrite.
    std::string lossy = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                        "msgid \"a\"\nmsgstr \"first\"\nmsgstr \"second\"\n";
    writeFile(dir / "l.po", lossy);
    auto r = quillmarch("--rewrite l.po", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The refusal tells the user to see the warning above, so the order matters. This finds the
    // first line that names the file; if the refusal came first, both positions would be equal and
    // the comparison below would fail.
    std::size_t warning = r.err.find("l.po:");
    std::size_t refusal = r.err.find("l.po: файл прочитано з втратами (див. попередження вище), тому його не "
                                     "перезаписано. Перевірте файл або запустіть --rewrite --force, щоб "
                                     "записати його попри втрати.\n");
    ASSERT_NE(refusal, std::string::npos) << r.err;
    EXPECT_LT(warning, refusal);
    EXPECT_NE(r.err.find(": warning: "), std::string::npos);
    // A refused rewrite leaves the file exactly as it was.
    EXPECT_EQ(readFile(dir / "l.po"), lossy);

    // The option has to work before and after the file name.
    for (const char *args : {"--force l.po", "l.po --force"}) {
        // Written anew on each pass, because the first forced rewrite replaces the text that is
        // read with losses and the second pass would have nothing left to force.
        writeFile(dir / "l.po", lossy);
        auto forced = quillmarch(std::string("--rewrite ") + args, dir.path().string());
        EXPECT_EQ(forced.status, 0) << args;
        EXPECT_EQ(forced.out, "l.po: перезаписано, записів: 2\n") << args;
        EXPECT_NE(readFile(dir / "l.po"), lossy);
    }
}

TEST(CatalogCommandsTest, TildeIsExpandedButMessagesShowTheArgument) {
    TempDir dir;
    writeFile(dir / "t.pot", "msgid \"\"\nmsgstr \"\"\n\nmsgid \"x\"\nmsgstr \"\"\n");
    // The single quotes keep the shell from expanding the tilde, so the tool has to do it from the
    // HOME passed as the last argument.
    auto r = quillmarch("--rewrite '~/t.pot' '~/absent.po'", "", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "t.pot: перезаписано, записів: 2\n");
    // The failing file is shown as it was typed, tilde included, not as the expanded path.
    EXPECT_EQ(r.err, "~/absent.po: No such file or directory\n");
}

TEST(CatalogCommandsTest, BrokenFileNamedMOIsReportedAsABadMOFile) {
    TempDir dir;
    // This text is no valid PO either, as its first string is never closed. The error expected
    // below still speaks of an MO catalog, in keeping with the file's name.
    writeFile(dir / "x.mo", "msgid \"unterminated\nmsgstr 12\n");
    auto r = quillmarch("--stats x.mo", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "x.mo: Файл не є коректним GNU MO-каталогом.\n");
}

TEST(CatalogCommandsTest, CompileSaysWhichEntriesCouldNotBeWritten) {
    TempDir dir;
    // The PO escape \0 puts a NUL inside the translation. In an MO file NUL separates plural forms
    // and U+0004 joins a context to its msgid, so such text cannot be stored unambiguously.
    writeFile(dir / "n.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                            "msgid \"a\"\nmsgstr \"x\\0y\"\n\nmsgid \"b\"\nmsgstr \"z\"\n");
    auto r = quillmarch("--compile n.po", dir.path().string());
    // Leaving out an entry is reported on standard error but is not a failure. The entry appears
    // in none of the three counts: only "b" makes up the 1.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "n.po → n.mo: записів: 1, fuzzy: 0, неперекладених: 0\n");
    EXPECT_EQ(r.err,
              "n.po: пропущено записів із символами U+0000 або U+0004, які неможливо записати в MO: 1\n");
}

// A new MO file is no more open than its PO, less the umask, whether the catalog is read whole or, when
// large, piece by piece; an MO file already there keeps its own mode.
TEST(CatalogCommandsTest, ANewMOIsNoMoreOpenThanItsPO) {
    TempDir dir;
    const std::string large = MOTestSupport::poText(MOTestSupport::randomCatalog(17, 70000));
    // 9 << 19 is 4,718,592 bytes, or 4.5 MiB. It makes sure the generated text is really large, as
    // the last case is about catalogs of that size.
    ASSERT_GT(large.size(), std::size_t{9} << 19);
    const struct {
        const char *name;
        std::string text;
        // An existing mode of 0 means that there is no MO beforehand. The expected mode of a new
        // one is the PO's without the umask bits and without execute bits: 0664 under umask 027
        // gives 0640, and 0755 under 022 gives 0644.
        mode_t po, umask, existing, mo;
    } cases[] = {
        {"private", CLITest::soundCatalog(), 0600, 022, 0, 0600},
        {"group", CLITest::soundCatalog(), 0640, 022, 0, 0640},
        {"umask", CLITest::soundCatalog(), 0664, 027, 0, 0640},
        {"executable", CLITest::soundCatalog(), 0755, 022, 0, 0644},
        {"existing", CLITest::soundCatalog(), 0600, 022, 0664, 0664},
        {"large", large, 0600, 022, 0, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto po = dir / (std::string(c.name) + ".po"), mo = dir / (std::string(c.name) + ".mo");
        writeFile(po, c.text);
        // Set explicitly, since the mode a new file gets depends on the umask the test itself runs
        // under.
        ASSERT_EQ(::chmod(po.c_str(), c.po), 0);
        if (c.existing) {
            writeFile(mo, "old");
            ASSERT_EQ(::chmod(mo.c_str(), c.existing), 0);
        }
        char umask[8];
        // The shell reads the mask as octal, so it is printed that way: 022 becomes "022".
        std::snprintf(umask, sizeof umask, "%03o", static_cast<unsigned>(c.umask));
        // The mask is set in the shell that starts the tool, so the test process keeps its own.
        const auto r = run("cd " + shellQuote(dir.path().string()) + " && umask " + umask + " && " +
                           quillmarchCommand() + " --compile " + shellQuote(po.filename().string()));
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat status {};
        ASSERT_EQ(::stat(mo.c_str(), &status), 0);
        // The mask 07777 drops the file type from st_mode and keeps the permission and special
        // bits.
        EXPECT_EQ(status.st_mode & 07777, c.mo) << std::oct << (status.st_mode & 07777);
    }
}

// A large catalog is compiled piece by piece; what stops that part-way (text that needs decoding or repair, a
// syntax error near the end) ends as the compile of the whole catalog. The same file behind a byte-order
// mark, always read whole, shows what that gives; msgfmt's bytes are the oracle for the clean catalog.
TEST(CatalogCommandsTest, LargeCatalogCompilesAsTheWholeCatalog) {
    TempDir dir;
    // A separate folder lets both files be called big.po, so that their messages can be compared
    // without adjusting names.
    std::filesystem::create_directories(dir / "whole");
    const std::string base = MOTestSupport::poText(MOTestSupport::randomCatalog(17, 70000));
    ASSERT_GT(base.size(), std::size_t{9} << 19);
    const struct {
        const char *name;
        // Appended after the whole base text, so the trouble appears only when nearly all of the
        // catalog has been read.
        std::string ending;
    } cases[] = {
        {"clean", ""},
        {"lossy", "\nmsgid \"single\"\nmsgstr[0] \"\"\nmsgstr[1] \"x\"\n"},
        {"NUL in a translation", "\nmsgid \"nul\"\nmsgstr \"a\\0b\"\n"},
        {"not UTF-8", "\nmsgid \"caf\xE9\"\nmsgstr \"x\"\n"},
        {"escaped line break", "\nmsgid \"split \\\n line\"\nmsgstr \"x\"\n"},
        {"syntax error", "\nmsgid \"broken\"\nmsgstr 12\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "big.po", base + c.ending);
        writeFile(dir / "whole/big.po", "\xEF\xBB\xBF" + base + c.ending);
        // An MO from the previous case would look like the result of a compile that wrote none.
        // Removing a file that is not there is no error, which covers the first pass.
        std::filesystem::remove(dir / "big.mo");
        std::filesystem::remove(dir / "whole/big.mo");
        auto pieces = quillmarch("--compile big.po", dir.path().string());
        auto whole = quillmarch("--compile big.po", (dir / "whole").string());
        EXPECT_EQ(pieces.status, whole.status);
        EXPECT_EQ(pieces.out, whole.out);
        EXPECT_EQ(pieces.err, whole.err);
        ASSERT_EQ(std::filesystem::exists(dir / "big.mo"), std::filesystem::exists(dir / "whole/big.mo"));
        // Compared whole: a report of every differing byte would take more memory than the test has.
        if (std::filesystem::exists(dir / "big.mo"))
            EXPECT_TRUE(readFile(dir / "big.mo") == readFile(dir / "whole/big.mo"));
        // Only the syntax error case contains "12", so it alone must end with status 1; the others
        // compile, with or without warnings.
        EXPECT_EQ(pieces.status, c.ending.find("12") == std::string::npos ? 0 : 1);
    }

    // Comes after the loop, so the comparison with the whole read is made even without msgfmt.
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    // The loop left the text with the syntax error in this file, so the clean catalog is written
    // again.
    writeFile(dir / "big.po", base);
    auto r = quillmarch("--compile big.po", dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    auto gnu = run("msgfmt -o - " + shellQuote((dir / "big.po").string()));
    ASSERT_EQ(gnu.status, 0) << gnu.err;
    EXPECT_TRUE(readFile(dir / "big.mo") == gnu.out);
}
