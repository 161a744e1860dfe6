/*
 * Drives --merge and --extract from the command line in temporary folders and checks the status,
 * both output streams and the files left behind. The merge tests share one template and one sound
 * catalog, with the expected summary counted from them, and use the GNU gettext tools, where
 * installed, as an independent judge. They hold the rule that a failed or lossy merge leaves the
 * output file alone. The extract tests write a small project whose catalog header leads to its
 * sources, then examine the template on standard output and the summary and warnings on standard
 * error.
 */
#include "tests/cli/CLITestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

using namespace TestSupport;
using CLITest::quillmarch;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so a test can name a nested path such as po/uk.po in an empty
// temporary folder.
void write(const fs::path &path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    writeFile(path, bytes);
}

// The template for CLITest::soundCatalog: Save is gone, New is new, the obsolete Old is back and the
// plural entry lost its plural.
const char *const mergeTemplate = "msgid \"\"\n"
                                  "msgstr \"\"\n"
                                  "\"Project-Id-Version: demo 1.1\\n\"\n"
                                  "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                  "\n"
                                  "#: src/main.c:12\n"
                                  "#, c-format\n"
                                  "msgid \"Open %s\"\n"
                                  "msgstr \"\"\n"
                                  "\n"
                                  "msgid \"Close\"\n"
                                  "msgstr \"\"\n"
                                  "\n"
                                  "msgctxt \"menu\"\n"
                                  "msgid \"File\"\n"
                                  "msgstr \"\"\n"
                                  "\n"
                                  "msgid \"%d file\"\n"
                                  "msgstr \"\"\n"
                                  "\n"
                                  "msgid \"Old\"\n"
                                  "msgstr \"\"\n"
                                  "\n"
                                  "msgid \"New\"\n"
                                  "msgstr \"\"\n";

// Counted from the template's six messages: New is added, "%d file" is updated because it lost its
// plural, Old is restored, and Open, Close and File are unchanged, which makes 1 + 1 + 1 + 3. Save
// is the one obsolete entry and comes on top, as it is not in the template. The header is not
// counted.
const char *const mergeSummary = "Додано: 1, оновлено: 1, відновлено: 1, застарілих: 1, без змін: 3\n";

// A second msgstr for one entry is dropped in reading: a lossy read.
const char *const lossyCatalog = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                 "msgid \"Close\"\nmsgstr \"first\"\nmsgstr \"second\"\n";

// msgfmt prints its statistics on standard error, hence .err. LC_ALL=C fixes the wording, and the
// compiled catalog itself is thrown away.
std::string statistics(const fs::path &po) {
    return run("LC_ALL=C msgfmt --statistics -o /dev/null " + shellQuote(po.string())).err;
}

} // namespace

TEST(MergeCommandTest, RefusesOtherThanTwoOrThreeOperands) {
    // The test creates none of these files, yet the usage line is all that is printed: the number
    // of operands is checked before a file is opened.
    for (const char *arguments : {"--merge", "--merge t.pot", "--merge a b c d"}) {
        auto r = quillmarch(arguments);
        EXPECT_EQ(r.status, 1) << arguments;
        EXPECT_EQ(r.out, "") << arguments;
        EXPECT_EQ(r.err, "Використання: Quillmarch --merge TEMPLATE.pot FILE.po [OUT.po]\n") << arguments;
    }
}

TEST(MergeCommandTest, WritesToStandardOutputOrInPlaceWithTheSummary) {
    TempDir dir;
    write(dir / "t.pot", mergeTemplate);
    write(dir / "x.po", CLITest::soundCatalog());
    auto r = quillmarch("--merge t.pot x.po", dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    // The summary goes to standard error and the catalog to standard output, so the output can be
    // redirected to a file as it is.
    EXPECT_EQ(r.err, mergeSummary);
    write(dir / "ours.po", r.out);
    if (hasCommand("msgfmt"))
        EXPECT_EQ(run("msgfmt -c -o /dev/null " + shellQuote((dir / "ours.po").string())).status, 0) << r.out;
    // Exact-key merging keeps what msgmerge without fuzzy matching keeps.
    if (hasCommand("msgmerge")) {
        // msgmerge takes the translation first and the template second, the reverse of --merge. -N
        // turns fuzzy matching off and -q silences the progress output.
        ASSERT_EQ(run("msgmerge -q -N -o " + shellQuote((dir / "gnu.po").string()) + " " +
                      shellQuote((dir / "x.po").string()) + " " + shellQuote((dir / "t.pot").string()))
                      .status,
                  0);
        // Compares the counts of messages and not the text, so a different layout of the two files
        // does not matter.
        EXPECT_EQ(statistics(dir / "ours.po"), statistics(dir / "gnu.po"));
    }

    // The translation named again as the output is rewritten with the same bytes.
    auto inPlace = quillmarch("--merge t.pot x.po x.po", dir.path().string());
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(inPlace.out, "");
    EXPECT_EQ(inPlace.err, mergeSummary);
    // x.po still held the original before the second run, because the first merge wrote to
    // standard output. The same inputs must therefore give the same bytes.
    EXPECT_EQ(readFile(dir / "x.po"), r.out);
}

TEST(MergeCommandTest, AcceptsMOInputs) {
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TempDir dir;
    write(dir / "x.po", CLITest::soundCatalog());
    ASSERT_EQ(
        run("msgfmt -o " + shellQuote((dir / "x.mo").string()) + " " + shellQuote((dir / "x.po").string()))
            .status,
        0);
    write(dir / "t.pot", mergeTemplate);
    // Close, Old and New are missing from the MO file, so three messages count as added. The
    // plural entry is updated, while Open and File are unchanged: 3 + 1 + 2 makes the template's
    // six. Old cannot be restored nor Save become obsolete, since the MO file holds neither.
    auto r = quillmarch("--merge t.pot x.mo", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    // The MO file holds Open, File and the plural entry only.
    EXPECT_EQ(r.err, "Додано: 3, оновлено: 1, відновлено: 0, застарілих: 0, без змін: 2\n");
    EXPECT_NE(r.out.find("msgid \"Open %s\"\nmsgstr \"Відкрити %s\"\n"), std::string::npos) << r.out;
}

TEST(MergeCommandTest, UnreadableInputStopsBeforeTheOther) {
    TempDir dir;
    write(dir / "x.po", CLITest::soundCatalog());
    write(dir / "bad.po", "msgid \"unterminated\nmsgstr 12\n");
    // Both files are missing, but the exact message below names the template alone, so reading
    // stops at the first failure.
    auto r = quillmarch("--merge missing.pot also-missing.po", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "missing.pot: No such file or directory\n");

    std::string before = readFile(dir / "x.po");
    // The translation is also the output here, so a bad template must not cost the user that file;
    // its bytes are compared before and after.
    auto bad = quillmarch("--merge bad.po x.po x.po", dir.path().string());
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.starts_with("bad.po: ")) << bad.err;
    EXPECT_EQ(bad.err.find("Додано"), std::string::npos);
    EXPECT_EQ(readFile(dir / "x.po"), before);
}

TEST(MergeCommandTest, UnwritableOutputKeepsTheOldFileAndPrintsNoSummary) {
    TempDir dir;
    write(dir / "t.pot", mergeTemplate);
    write(dir / "x.po", CLITest::soundCatalog());
    // Both inputs are sound, so the failure comes from the missing folder and not from reading or
    // merging.
    auto r = quillmarch("--merge t.pot x.po no/such/folder/out.po", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("no/such/folder/out.po: ")) << r.err;
    // A summary would report a merge that was not saved, so it must not appear when the write
    // fails.
    EXPECT_EQ(r.err.find("Додано"), std::string::npos) << r.err;
}

TEST(MergeCommandTest, ShowsReadingWarningsAndNeverWritesALossyReadToAFile) {
    TempDir dir;
    write(dir / "t.pot", mergeTemplate);
    write(dir / "l.po", lossyCatalog);
    // Begins at the colon, so the name of whichever input was lossy can be put in front.
    const std::string refusal =
        ": файл прочитано з втратами (див. попередження вище), тому результат злиття не "
        "записано. Перевірте файл або запустіть --merge без OUT, щоб вивести результат у "
        "stdout.\n";

    // To standard output: the warnings come first, the merge goes on.
    auto shown = quillmarch("--merge t.pot l.po", dir.path().string());
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("msgid \"New\""), std::string::npos);
    // At least one warning, then the summary with nothing between them; [^\n]+ holds a warning to
    // one line.
    std::regex warningThenSummary("^l\\.po:\\d+: warning: [^\n]+\n(l\\.po:\\d+: warning: [^\n]+\n)*Додано: ");
    EXPECT_TRUE(std::regex_search(shown.err, warningThenSummary)) << shown.err;

    // To a file, in place or elsewhere, whichever input was lossy: refused, nothing written.
    write(dir / "lossy.pot", std::string(lossyCatalog));
    write(dir / "x.po", CLITest::soundCatalog());
    // `lossy` is the operand that the warning and the refusal must name, and `untouched` is the
    // output file that must stay as it was.
    struct Case {
        const char *arguments;
        const char *lossy;
        const char *untouched;
    } cases[] = {
        {"--merge t.pot l.po l.po", "l.po", "l.po"},
        {"--merge t.pot l.po out.po", "l.po", "out.po"},
        {"--merge lossy.pot x.po x.po", "lossy.pot", "x.po"},
    };
    for (const auto &c : cases) {
        // out.po does not exist before its case, so there the rule is that it is not created. In
        // the other cases the output exists and its bytes are compared.
        bool existed = fs::exists(dir / c.untouched);
        std::string before = existed ? readFile(dir / c.untouched) : "";
        auto r = quillmarch(c.arguments, dir.path().string());
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        // The refusal begins with the same name and colon. Without a warning before it both
        // searches would stop at the same place, and the strict comparison below would fail.
        std::size_t warning = r.err.find(std::string(c.lossy) + ":");
        std::size_t refused = r.err.find(c.lossy + refusal);
        ASSERT_NE(refused, std::string::npos) << c.arguments << "\n" << r.err;
        EXPECT_LT(warning, refused) << r.err;
        EXPECT_EQ(r.err.find("Додано"), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(dir / c.untouched), existed) << c.arguments;
        if (existed)
            EXPECT_EQ(readFile(dir / c.untouched), before) << c.arguments;
    }
}

// A large template is merged piece by piece into a file; what stops that part-way (a lossy read, a text that
// needs decoding or repair, a syntax error near the end) must end as the merge of the whole catalogs, which
// the merge to standard output does, ends.
TEST(MergeCommandTest, LargeTemplateIntoAFileEndsAsTheWholeMerge) {
    TempDir dir;
    std::string templ = mergeTemplate, translation = CLITest::soundCatalog();
    // 9 << 19 is 4,718,592 bytes, or 4.5 MiB. The body is the same for all cases, so it is built
    // once.
    for (int i = 0; templ.size() < (std::size_t{9} << 19); ++i) {
        const std::string n = std::to_string(i);
        // The same key text goes into both files, since entries are matched by their exact context
        // and msgid.
        const std::string key = "msgctxt \"screen " + n + "\"\nmsgid \"Message " + n +
                                " with enough words to make the template large\"\n";
        templ += "\n#: src/module" + n + ".c:" + n + "\n" + key + "msgstr \"\"\n";
        // Entries 0, 3, 6 and so on are left out of the translation, so the merge has messages to
        // add as well as messages to match.
        if (i % 3 != 0)
            translation += "\n" + key + "msgstr \"Повідомлення " + n + "\"\n";
    }
    write(dir / "x.po", translation);
    const std::string refusal =
        "t.pot: файл прочитано з втратами (див. попередження вище), тому результат злиття не записано. "
        "Перевірте файл або запустіть --merge без OUT, щоб вивести результат у stdout.\n";
    struct Case {
        const char *name;
        // Follows the large body, so the trouble comes up at the very end of the template.
        std::string ending;
        // True where the template can be read, but with losses: the merge to standard output then
        // reaches its summary, while the one into a file is refused. It stays false for the syntax
        // error, where both runs have to end alike.
        bool refused = false;
    } cases[] = {
        {"clean", ""},
        {"lossy", "\nmsgid \"one\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n", true},
        {"not UTF-8", "\nmsgid \"caf\xE9\"\nmsgstr \"\"\n", true},
        {"escaped line break", "\nmsgid \"split \\\n line\"\nmsgstr \"\"\n"},
        {"syntax error", "\nmsgid \"broken\"\nmsgstr 12\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(dir / "t.pot", templ + c.ending);
        // A known old content, put back for each case, shows whether the output was touched.
        write(dir / "out.po", "old");
        // Gives the result to compare with: the same inputs without OUT, so out.po is left as it
        // is.
        auto whole = quillmarch("--merge t.pot x.po", dir.path().string());
        auto streamed = quillmarch("--merge t.pot x.po out.po", dir.path().string());
        EXPECT_EQ(streamed.out, "");
        if (c.refused) {
            EXPECT_EQ(streamed.status, 1);
            const std::size_t summary = whole.err.find("Додано");
            ASSERT_NE(summary, std::string::npos) << whole.err;
            // What comes before the summary, the warnings, has to be the same in both runs. The
            // refusal then takes the summary's place.
            EXPECT_EQ(streamed.err, whole.err.substr(0, summary) + refusal);
        } else {
            EXPECT_EQ(streamed.status, whole.status);
            EXPECT_EQ(streamed.err, whole.err);
        }
        // Either the full merge or the old text; a file written in part would match neither.
        EXPECT_EQ(readFile(dir / "out.po"), streamed.status == 0 ? whole.out : "old");
    }
}

namespace {

// A catalog whose header points to ../src, with fields that a template must not carry.
std::string projectCatalog(const std::string &extraHeaderLines = "") {
    // `extraHeaderLines` goes in unchanged before the blank line, so it has to consist of complete
    // quoted PO lines with their line breaks. The base path is taken from the catalog's own
    // folder: for po/uk.po, .. is the project's root, and the search path then leads to src.
    return "msgid \"\"\n"
           "msgstr \"\"\n"
           "\"Project-Id-Version: demo 1.0\\n\"\n"
           "\"Language: uk\\n\"\n"
           "\"Last-Translator: Someone <s@example.org>\\n\"\n"
           "\"Language-Team: Ukrainian\\n\"\n"
           "\"PO-Revision-Date: 2024-01-02 03:04+0200\\n\"\n"
           "\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n"
           "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : 2);\\n\"\n"
           "\"X-Quillmarch-Basepath: ..\\n\"\n"
           "\"X-Quillmarch-SearchPath-0: src\\n\"\n" +
           extraHeaderLines +
           "\n"
           "msgid \"Open %s\"\n"
           "msgstr \"Open it %s\"\n";
}

// The two sources hold five different messages: Open %s, the plural %d file, File in the context
// menu, %(count)d items and the one with a tab. Open %s occurs three times, twice in C and once in
// Python, and still counts as one. Tests that expect five messages depend on these texts.
void writeProject(const fs::path &root, const std::string &catalog) {
    write(root / "po/uk.po", catalog);
    write(root / "src/a.c", "#include <libintl.h>\n"
                            "void f(int n) {\n"
                            "    printf(_(\"Open %s\"), \"x\");\n"
                            "    printf(ngettext(\"%d file\", \"%d files\", n), n);\n"
                            "    /* translators: menu item */\n"
                            "    puts(pgettext(\"menu\", \"File\"));\n"
                            "    puts(_(\"Open %s\"));\n"
                            "}\n");
    // The doubled backslash puts a backslash and a t into the Python source, so the extractor
    // meets an escape and not a tab character.
    write(root / "src/b.py", "print(_(\"Open %s\") % 'x')\n"
                             "print(_(\"%(count)d items\") % {'count': 1})\n"
                             "print(_(\"Tab\\there\"))\n");
}

// TZ sets the zone that ends up in POT-Creation-Date. The default suits tests that do not look at
// the date.
CommandResult extract(const fs::path &cwd, const std::string &arguments, const char *zone = "UTC") {
    return run("cd " + shellQuote(cwd.string()) + " && TZ=" + zone + " " + quillmarchCommand() + " " +
               arguments);
}

} // namespace

TEST(ExtractCommandTest, RefusesOtherThanOneOperandAndUnloadableCatalogs) {
    TempDir dir;
    write(dir / "bad.po", "msgid \"unterminated\nmsgstr 12\n");
    const std::string usage = "Використання: Quillmarch --extract FILE.po; результат POT — у stdout.\n";
    struct Case {
        std::string arguments;
        std::string err; // empty: only its start is known
    } cases[] = {
        {"--extract", usage},
        {"--extract a.po b.po", usage},
        {"--extract missing.po", "missing.po: No such file or directory\n"},
        {"--extract bad.po", ""},
    };
    for (const auto &c : cases) {
        auto r = quillmarch(c.arguments, dir.path().string());
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        if (c.err.empty())
            EXPECT_TRUE(r.err.starts_with("bad.po: ")) << r.err;
        else
            EXPECT_EQ(r.err, c.err) << c.arguments;
    }
    if (hasCommand("msgfmt")) {
        writeFile(dir / "src.po", CLITest::soundCatalog());
        // Makes a compiled catalog under a .po name: the content decides what a file is, not its
        // extension.
        ASSERT_EQ(run("msgfmt -o " + shellQuote((dir / "c.po").string()) + " " +
                      shellQuote((dir / "src.po").string()))
                      .status,
                  0);
        auto r = quillmarch("--extract c.po", dir.path().string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "c.po: вміст є MO; ця команда приймає лише PO/POT.\n");
    }
}

TEST(ExtractCommandTest, ExtractionErrorIsItsDescriptionAlone) {
    TempDir dir;
    // The header names no search path, so there is nothing to extract from.
    write(dir / "po/uk.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n");
    auto r = quillmarch("--extract po/uk.po", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The text stands without the catalog's name in front, unlike the errors from loading a
    // catalog.
    EXPECT_EQ(r.err, "Додайте хоча б один файл або теку джерел.\n");
}

TEST(ExtractCommandTest, AMissingBaseFolderIsNamedInTheError) {
    TempDir dir;
    // The search path . would do by itself; what is missing is the base folder it starts from.
    write(dir / "proj/app-bad.po", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                   "\"X-Quillmarch-Basepath: nosuchdir\\n\"\n"
                                   "\"X-Quillmarch-SearchPath-0: .\\n\"\n");
    auto r = quillmarch("--extract proj/app-bad.po", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("nosuchdir: ")) << r.err;
    // The first line break is also the last character, so the message is a single line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(ExtractCommandTest, WritesATemplateThatGettextAccepts) {
    TempDir dir;
    writeProject(dir.path(), projectCatalog());
    // Kathmandu is 5 hours 45 minutes ahead of UTC, so a zone that was ignored or rounded to whole
    // hours would show.
    auto r = extract(dir.path(), "--extract po/uk.po", "Asia/Kathmandu");
    ASSERT_EQ(r.status, 0) << r.err;
    // With no warnings to list, the summary is followed by an empty line.
    EXPECT_EQ(r.err, "Прочитано файлів: 2, повідомлень: 5, пропущено: 0\n\n");

    // date prints +0545 and a line break; the first five characters keep the offset alone.
    std::string zone = run("TZ=Asia/Kathmandu date +%z").out.substr(0, 5);
    std::string header = r.out.substr(0, r.out.find("\n\n"));
    // The date is copied from the output itself: 19 is the length of "POT-Creation-Date: " and 16
    // that of a date such as 2024-01-02 03:04, so the clock does not matter but the zone does. The
    // other lines show the rules: fields about the language and the translator are emptied,
    // Plural-Forms is dropped, the charset becomes UTF-8, and the base and search paths are kept.
    EXPECT_EQ(header, "msgid \"\"\n"
                      "msgstr \"\"\n"
                      "\"Project-Id-Version: demo 1.0\\n\"\n"
                      "\"Language: \\n\"\n"
                      "\"Last-Translator: \\n\"\n"
                      "\"Language-Team: \\n\"\n"
                      "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
                      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                      "\"X-Quillmarch-Basepath: ..\\n\"\n"
                      "\"X-Quillmarch-SearchPath-0: src\\n\"\n"
                      "\"POT-Creation-Date: " +
                          header.substr(header.find("POT-Creation-Date: ") + 19, 16) + zone + "\\n\"");
    // The date was compared with itself above, so its shape is checked here.
    EXPECT_TRUE(
        std::regex_search(header, std::regex("POT-Creation-Date: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d[+-]")))
        << header;
    // The catalog's translation does not reach the template.
    EXPECT_EQ(r.out.find("Open it"), std::string::npos);

    write(dir / "out.pot", r.out);
    if (hasCommand("msgfmt"))
        EXPECT_EQ(run("msgfmt --check-format -o /dev/null " + shellQuote((dir / "out.pot").string())).status,
                  0)
            << r.out;
    if (hasCommand("msguniq")) {
        // msguniq -d prints just the messages that occur more than once, so empty output shows
        // that the three places of Open %s were joined into one entry.
        auto repeats = run("msguniq -d " + shellQuote((dir / "out.pot").string()));
        EXPECT_EQ(repeats.status, 0);
        EXPECT_EQ(repeats.out, "") << r.out;
    }
}

TEST(ExtractCommandTest, ShowsTheFirstHundredWarningsAndCountsThemAll) {
    TempDir dir;
    std::string keywords;
    // Builds bad0:0;bad1:0 and so on up to bad149:0. These keywords are rejected with a warning
    // apiece, which gives the 150 skipped below.
    for (int i = 0; i < 150; ++i)
        keywords += (i ? ";" : "") + std::string("bad") + std::to_string(i) + ":0";
    writeProject(dir.path(), projectCatalog("\"X-Quillmarch-KeywordsList: " + keywords + "\\n\"\n"));
    auto r = extract(dir.path(), "--extract po/uk.po");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = CLITest::lines(r.err);
    // One summary line and a hundred warnings: 1 + 100.
    ASSERT_EQ(lines.size(), 101u) << r.err;
    // All 150 are counted although fifty are not shown. The five messages are still found, so
    // rejected keywords do not disturb the usual ones.
    EXPECT_EQ(lines[0], "Прочитано файлів: 2, повідомлень: 5, пропущено: 150");
    EXPECT_NE(lines[1].find("bad0:0"), std::string::npos) << lines[1];
    // Numbering starts at 0, so the hundredth warning is the one for bad99.
    EXPECT_NE(lines[100].find("bad99:0"), std::string::npos) << lines[100];
    EXPECT_TRUE(r.err.ends_with("\n"));
    // When warnings follow the summary no empty line ends the text, unlike in the run without
    // warnings.
    EXPECT_FALSE(r.err.ends_with("\n\n"));
}
