/*
 * Runs the extractor over real folders and checks the files, entries, warnings and errors that
 * come out. A test writes sources through Project, whose run hands the settings and a catalog path
 * in the same folder to SourceExtractor::extract; relative paths start at that folder unless a
 * base path is set. The tests cover the settings checks, the folder walk with its exclusions and
 * limits, decoding, scanning, and the merging of entries by key in file order. A run ends with a
 * result, with a SourceExtractionError whose text is compared, or with a CancellationError once
 * its token is stopped.
 */
#include "core/extraction/SourceExtractor.h"

#include "core/extraction/SourceExtractionError.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stop_token>

using namespace VelaCore;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Parent folders are created first, so a test can name a nested path without preparing it.
void put(const fs::path &file, std::string_view content) {
    fs::create_directories(file.parent_path());
    TestSupport::writeFile(file, content);
}

// A project folder with a catalog in it; settings are relative to that folder.
struct Project {
    TestSupport::TempDir dir;
    // No test here writes this file. The runs succeed without it, because what counts is the
    // folder it lies in, from which relative paths are resolved.
    fs::path catalog() const { return dir / "catalog.po"; }
    void file(std::string_view rel, std::string_view content) const { put(dir / rel, content); }

    SourceExtractionResult run(const SourceSettings &settings, const CancellationToken &token = {}) const {
        return SourceExtractor::extract(settings, catalog(), token);
    }
    SourceExtractionResult run(Lines paths, Lines excluded = {}) const {
        SourceSettings settings;
        settings.paths = std::move(paths);
        settings.excludedPaths = std::move(excluded);
        return run(settings);
    }
    // The error text of a run that must fail.
    std::string failure(const SourceSettings &settings) const {
        // Only SourceExtractionError is turned into text. A run that succeeds is recorded as a
        // test failure and yields an empty string, so the comparison at the call site fails too.
        try {
            run(settings);
        } catch (const SourceExtractionError &e) {
            return e.description();
        }
        ADD_FAILURE() << "the run did not fail";
        return {};
    }
};

SourceSettings settingsWith(Lines paths) {
    SourceSettings settings;
    settings.paths = std::move(paths);
    return settings;
}

// Gives "msgid@ref1,ref2" for each entry, in result order. The context is left out, so two entries
// that differ just by context are told apart by their references.
Lines messages(const SourceExtractionResult &result) {
    Lines out;
    for (const auto &e : result.entries) {
        std::string line = e.msgid + "@";
        for (std::size_t i = 0; i < e.references.size(); ++i)
            line += (i ? "," : "") + e.references[i];
        out.push_back(line);
    }
    return out;
}

// Stops a run over the whole project while it reads: it must end soon with the cancellation error.
void expectStopEndsRun(const Project &p) {
    // The task uses the project and this source by reference. The future is declared after the
    // source, so if the function is left early its destructor waits for the task before the source
    // goes away.
    std::stop_source source;
    auto run = std::async(std::launch::async,
                          [&] { return p.run(settingsWith({"."}), CancellationToken(source.get_token())); });
    // Gives the run time to get into its reading. The project must hold enough text to outlast
    // this pause, or the run would return a result and the expected exception would not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Taken before the stop is requested, so the measured time covers the whole reaction to it.
    const auto stoppedAt = std::chrono::steady_clock::now();
    source.request_stop();
    // Waits for the task and rethrows here what it threw on its own thread.
    EXPECT_THROW(run.get(), CancellationError);
    // Generous: a sanitizer build on a busy two-core machine scans slowly.
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(10));
}

const std::string nothingFound = "За вибраними шляхами й типами файлів нічого не знайдено.";
const std::string tooLarge =
    ": файл перевищує 8 МБ і пропущений. Виключіть згенеровані або мінімізовані файли.";

} // namespace

// Each faulty settings object has two faults at once, and the message shows which check comes
// first: paths, then charset, then file types, then keywords.
TEST(SourceExtractorRunTest, SettingsAreCheckedInOrder) {
    Project p;
    p.file("a.php", "<?php __('a');");
    SourceSettings none;
    none.charset = "no-such-charset";
    EXPECT_EQ(p.failure(none), "Додайте хоча б один файл або теку джерел.");

    SourceSettings charset = settingsWith({"a.php"});
    charset.charset = "no-such-charset";
    charset.extensions = {};
    EXPECT_EQ(p.failure(charset), "Непідтримуване кодування джерел: no-such-charset.");

    SourceSettings types = settingsWith({"a.php"});
    // Nothing is left of these three once blanks, the star and the dot are taken off, so the list
    // counts as empty. The invalid keyword beside them must not be what gets reported.
    types.extensions = {" *. ", ".", ""};
    types.keywords = {"_n:0"};
    EXPECT_EQ(p.failure(types), "Виберіть типи вихідних файлів.");

    SourceSettings upper = settingsWith({"a.php"});
    // The star, the dot and the upper case are normalized away, so this finds a.php.
    upper.extensions = {"*.PHP"};
    EXPECT_EQ(p.run(upper).files, Lines{"a.php"});
}

TEST(SourceExtractorRunTest, ConfiguredEntriesAndTheirErrors) {
    Project p;
    p.file("src/a.php", "<?php __('a');");
    p.file("src/app.twig", "{{ 'twig'|trans }}");
    p.file("only/.hidden.php", "<?php __('hidden');");
    p.file("only/notes.txt", "__('text')");
    p.file("only/skip/x.php", "<?php __('skipped');");

    // A file named directly whose type is switched off is an error, while the same file met inside
    // a configured folder is passed over silently, as the next run shows.
    SourceSettings phpOnly = settingsWith({"src/app.twig"});
    phpOnly.extensions = {"php"};
    EXPECT_EQ(p.failure(phpOnly), "src/app.twig: Тип файлу вимкнено у властивостях перекладу.");
    phpOnly.paths = {"src"};
    EXPECT_EQ(p.run(phpOnly).files, Lines{"src/a.php"});

    // The first entry is fine, yet one missing entry fails the whole run, and the message starts
    // with the path as it was configured.
    const std::string missing = p.failure(settingsWith({"src", "nowhere/x.php"}));
    EXPECT_TRUE(missing.starts_with("nowhere/x.php: ")) << missing;
    EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;

    // An excluded entry is passed over before anything is looked at.
    SourceSettings excluded = settingsWith({"nowhere/x.php", "src/app.twig", "src"});
    // Without these exclusions the first entry would fail as missing and the second as a disabled
    // type. "nowhere" also covers what lies below it, so nowhere/x.php is skipped.
    excluded.excludedPaths = {"nowhere", "src/app.twig"};
    excluded.extensions = {"php"};
    EXPECT_EQ(p.run(excluded).files, Lines{"src/a.php"});

    // The folder holds a hidden file, a file of another type and an excluded folder, so nothing
    // remains. That is an error, not an empty result.
    SourceSettings only = settingsWith({"only"});
    only.excludedPaths = {"only/skip"};
    EXPECT_EQ(p.failure(only), nothingFound);

    // Overlapping entries read a file once.
    const auto overlap = p.run({"src/a.php", "src", "./src/../src/a.php"});
    // The third entry is a roundabout spelling of the first. Duplicates are removed by resolved
    // path, so each message has one reference and not three.
    EXPECT_EQ(overlap.files, (Lines{"src/a.php", "src/app.twig"}));
    EXPECT_EQ(messages(overlap), (Lines{"a@src/a.php:1", "twig@src/app.twig:1"}));
}

TEST(SourceExtractorRunTest, AMissingBaseFolderIsNamedInsteadOfThePathBelowIt) {
    Project p;
    p.file("src/a.php", "<?php __('a');");
    p.file("notes.txt", "not a folder");
    // The system's wording is taken from the platform at run time, so the expected strings do not
    // depend on one C library's text.
    const std::string missing = std::error_code(ENOENT, std::generic_category()).message();
    const std::string notFolder = std::error_code(ENOTDIR, std::generic_category()).message();
    struct Case {
        std::string base;
        Lines paths;
        std::string failure; // empty: the run succeeds
    };
    // A path that stays inside a missing base folder is reported under the base, spelled as
    // configured, down to the trailing slash of "./gone/deeper/". "../nowhere" leaves the base
    // once it is normalized, so there the path itself is named, as it is when the base exists.
    const std::vector<Case> cases = {
        {"nosuchdir", {"."}, "nosuchdir: " + missing},
        {"nosuchdir", {"src/a.php"}, "nosuchdir: " + missing},
        {"./gone/deeper/", {"src"}, "./gone/deeper/: " + missing},
        {"notes.txt", {"src"}, "notes.txt: " + notFolder},
        {"src", {"nowhere"}, "nowhere: " + missing},
        {"nosuchdir", {"../nowhere"}, "../nowhere: " + missing},
        // Paths that do not go through the base folder still work without it.
        {"nosuchdir", {"../src"}, ""},
        {"nosuchdir", {(p.dir / "src").string()}, ""},
    };
    for (const Case &c : cases) {
        SourceSettings settings = settingsWith(c.paths);
        settings.basePath = c.base;
        // One entry proves that the source folder was read: a.php holds a single message.
        if (c.failure.empty())
            EXPECT_EQ(messages(p.run(settings)).size(), 1u) << c.base;
        else
            EXPECT_EQ(p.failure(settings), c.failure) << c.base << " " << c.paths.front();
    }
}

TEST(SourceExtractorRunTest, FolderWalkSkipsHiddenEntriesAndLinks) {
    Project p;
    p.file("a.php", "<?php __('root');");
    p.file("src/s.php", "<?php __('src');");
    p.file("src/.h.php", "<?php __('hidden file');");
    p.file(".hidden/h.php", "<?php __('hidden folder');");
    p.file("outside/o.php", "<?php __('outside');");
    // Both links lie inside src and point out of it, so a walk that followed them would list files
    // of other folders under src.
    fs::create_directory_symlink(p.dir / "outside", p.dir / "src/linked");
    fs::create_symlink(p.dir / "a.php", p.dir / "src/link.php");

    // outside/o.php is listed because its own folder is walked, and a.php comes just once although
    // a link to it exists.
    EXPECT_EQ(p.run({"."}).files, (Lines{"a.php", "outside/o.php", "src/s.php"}));
    EXPECT_EQ(p.run({"src"}).files, Lines{"src/s.php"});
    // A configured link is followed; the file is named by where it really is.
    EXPECT_EQ(p.run({"src/linked"}).files, Lines{"outside/o.php"});
    EXPECT_EQ(p.run({"src/link.php"}).files, Lines{"a.php"});
    // A hidden entry named directly is read.
    EXPECT_EQ(p.run({".hidden"}).files, Lines{".hidden/h.php"});
}

TEST(SourceExtractorRunTest, ExclusionsMatchWholeRelativePaths) {
    Project p;
    // The last name spells its accented letter as "e" plus a combining mark, while an exclusion
    // below uses the single precomposed character. The two must match, and the file keeps its
    // spelling on disk in the result.
    for (const char *rel :
         {"a.php", "vendor/v.php", "lib/vendor/l.php", "lib/vendors/m.php", "js/app.min.js", "js/app.js",
          "build/b.php", "src/build/c.php", "docs/a?.php", "src/cafe\xCC\x81.php"})
        p.file(rel, "<?php __('x');");
    const std::string absoluteLib = (p.dir / "lib").string() + "/";
    const struct {
        Lines excluded;
        Lines files;
    } cases[] = {
        {{},
         {"a.php", "build/b.php", "docs/a?.php", "js/app.js", "js/app.min.js", "lib/vendor/l.php",
          "lib/vendors/m.php", "src/build/c.php", "src/cafe\xCC\x81.php", "vendor/v.php"}},
        {{"vendor"},
         {"a.php", "build/b.php", "docs/a?.php", "js/app.js", "js/app.min.js", "lib/vendor/l.php",
          "lib/vendors/m.php", "src/build/c.php", "src/cafe\xCC\x81.php"}},
        {{"**/vendor"},
         {"a.php", "build/b.php", "docs/a?.php", "js/app.js", "js/app.min.js", "lib/vendors/m.php",
          "src/build/c.php", "src/cafe\xCC\x81.php"}},
        {{"*.min.js", "./build/"},
         {"a.php", "docs/a?.php", "js/app.js", "lib/vendor/l.php", "lib/vendors/m.php", "src/build/c.php",
          "src/cafe\xCC\x81.php", "vendor/v.php"}},
        {{"**/build", "*/vendor*", "js", "docs"}, {"a.php", "src/cafe\xCC\x81.php", "vendor/v.php"}},
        {{absoluteLib, "/" + (p.dir / "src").string() + "/caf\xC3\xA9.php", "?.php"},
         {"build/b.php", "docs/a?.php", "js/app.js", "js/app.min.js", "src/build/c.php", "vendor/v.php"}},
        {{"**"}, {}},
        {{"docs/a?.php"},
         {"a.php", "build/b.php", "js/app.js", "js/app.min.js", "lib/vendor/l.php", "lib/vendors/m.php",
          "src/build/c.php", "src/cafe\xCC\x81.php", "vendor/v.php"}},
        // Characters other than "*" and "?" stand for themselves, case and all.
        {{"docs/a[?].php", "docs/a\\?.php", "src/(build)", "v.php", "VENDOR", "js/app.min.j", "a.ph", "+"},
         {"a.php", "build/b.php", "docs/a?.php", "js/app.js", "js/app.min.js", "lib/vendor/l.php",
          "lib/vendors/m.php", "src/build/c.php", "src/cafe\xCC\x81.php", "vendor/v.php"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.excluded.empty() ? "" : c.excluded.front());
        SourceSettings settings = settingsWith({"."});
        settings.excludedPaths = c.excluded;
        // With everything excluded the run fails, so such a row has an error text to compare and
        // no file list.
        if (c.files.empty()) {
            EXPECT_EQ(p.failure(settings), nothingFound);
            continue;
        }
        EXPECT_EQ(p.run(settings).files, c.files);
    }
}

TEST(SourceExtractorRunTest, FilesAboveEightMebibytesAreSkipped) {
    Project p;
    constexpr std::size_t limit = 8 * 1024 * 1024;
    const std::string head = "<?php __('big');\n";
    p.file("exact.php", head + std::string(limit - head.size(), '\n'));
    p.file("over.php", head + std::string(limit + 1 - head.size(), '\n'));
    ASSERT_EQ(fs::file_size(p.dir / "exact.php"), limit);
    const auto result = p.run({"."});
    EXPECT_EQ(result.files, Lines{"exact.php"});
    EXPECT_EQ(messages(result), Lines{"big@exact.php:1"});
    // The large file costs a warning and is missing from the file list, but the rest of the run
    // goes on.
    EXPECT_EQ(result.warnings, Lines{"over.php" + tooLarge});
}

TEST(SourceExtractorRunTest, MoreThanFiftyThousandFilesAreRefused) {
    Project p;
    fs::create_directories(p.dir / "many");
    // Creates empty files with plain system calls. O_EXCL makes an already existing name an error,
    // so the count is exact. A failing ASSERT leaves this lambda but not the test around it.
    auto make = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const auto name = (p.dir / "many" / (std::to_string(i) + ".js")).string();
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0) << name;
            ::close(fd);
        }
    };
    // Exactly the limit, which must still pass. The .txt file below is not of a chosen type, so
    // walking its folder adds nothing to the count.
    make(50000);
    p.file("other/x.txt", "");
    const std::string tooMany = "Понад 50 000 файлів. Уточніть шляхи або виключення.";
    // A missing entry after the walk shows that the walk itself passed, without reading 50,000 files.
    const std::string missing = p.failure(settingsWith({"many", "other", "missing.js"}));
    EXPECT_TRUE(missing.starts_with("missing.js: ")) << missing;
    // A file named directly counts towards the limit of the walk that follows.
    p.file("direct.js", "");
    // The direct file plus 50,000 makes 50,001. The limit is reported before the missing last
    // entry is reached.
    EXPECT_EQ(p.failure(settingsWith({"direct.js", "many", "missing.js"})), tooMany);
    SourceSettings fewer = settingsWith({"direct.js", "many", "missing.js"});
    // Drops the names that begin with 1, which are 1 + 10 + 100 + 1,000 + 10,000 = 11,111 files,
    // so the count is back under the limit and the missing entry is reported again.
    fewer.excludedPaths = {"many/1*"};
    EXPECT_TRUE(p.failure(fewer).starts_with("missing.js: "));
}

TEST(SourceExtractorRunTest, EntriesOfAllFilesMergeByKey) {
    Project p;
    p.file("a.php",
           "<?php\n\n__('same'); __('same');\n// translators: one\n_x('ctx', 'c'); __('%s only');\n");
    p.file("b.php", "<?php\n\n\n\n\n\n__('same');\n/* translators: two */\n_x('ctx', 'c');\n__('ctx');\n");
    p.file("c.php", "<?php\n_n('%s only', '%s plural', $n);\n__('%s only');\n_n('%s only', 'other', $n);\n");
    const auto result = p.run({"."});
    EXPECT_EQ(result.files, (Lines{"a.php", "b.php", "c.php"}));
    EXPECT_EQ(messages(result), (Lines{"same@a.php:3,b.php:7", "ctx@a.php:5,b.php:9",
                                       "%s only@a.php:5,c.php:2,c.php:3,c.php:4", "ctx@b.php:10"}));
    const POEntry &context = result.entries[1];
    EXPECT_EQ(context.context, "c");
    EXPECT_EQ(context.extractedComments, (Lines{"translators: one", "translators: two"}));
    const POEntry &plural = result.entries[2];
    EXPECT_EQ(plural.msgidPlural, "%s plural");
    EXPECT_EQ(plural.translations, (Lines{"", ""}));
    EXPECT_EQ(plural.flags, Lines{"php-format"});
    const std::string differs = "» має різні форми множини; використано форму з множиною.";
    // A warning comes at each place where the form differs from what was merged so far: the first
    // plural, the singular after it and the different plural.
    EXPECT_EQ(result.warnings, (Lines{"c.php:2: «%s only" + differs, "c.php:3: «%s only" + differs,
                                      "c.php:4: «%s only" + differs}));
}

TEST(SourceExtractorRunTest, KeywordSpecifications) {
    Project p;
    p.file("k.js", "a('A'); b('B'); _n('N1', 'N2', n); __('one', 'two'); x('X');");
    p.file("block.json", R"({"title": "Block title"})");
    // A comma separates keywords in "a,b" but argument positions in "_n:1,2", and empty parts are
    // ignored. "__:2" replaces the default for that name, so the second argument "two" is taken. A
    // faulty specification is dropped whole with a warning: "a,b:" finds neither A nor B, while
    // the valid "x" beside "_n:0" still works.
    const struct {
        Lines specs;
        bool defaults;
        Lines messages;
        Lines warnings;
    } cases[] = {
        {{"a,b"}, false, {"A@k.js:1", "B@k.js:1"}, {}},
        {{",,", ",a,"}, false, {"A@k.js:1"}, {}},
        {{"_n:1,2"}, false, {"N1@k.js:1"}, {}},
        {{"__:2"}, true, {"N1@k.js:1", "two@k.js:1"}, {}},
        {{"_n:0", "x"},
         false,
         {"X@k.js:1"},
         {"Ключове слово «_n:0» пропущено: Некоректне ключове слово «_n:0». Приклади: __, _n:1,2, _x:1,2c."}},
        {{"a,b:"},
         false,
         {},
         {"Ключове слово «a,b:» пропущено: Некоректне ключове слово «a,b:». Приклади: __, _n:1,2, _x:1,2c."}},
        {{}, false, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.specs.empty() ? "none" : c.specs.front());
        SourceSettings settings = settingsWith({"k.js"});
        settings.keywords = c.specs;
        settings.useDefaultKeywords = c.defaults;
        const auto result = p.run(settings);
        EXPECT_EQ(messages(result), c.messages);
        EXPECT_EQ(result.warnings, c.warnings);
    }
    // Without any keyword every found file is still read, and WordPress JSON files still give entries.
    SourceSettings bare = settingsWith({"."});
    bare.useDefaultKeywords = false;
    const auto result = p.run(bare);
    EXPECT_EQ(result.files, (Lines{"block.json", "k.js"}));
    // The reference of a JSON entry is the file name alone, without a line number.
    EXPECT_EQ(messages(result), Lines{"Block title@block.json"});
}

TEST(SourceExtractorRunTest, WarningsComeInFileOrderAfterKeywordWarnings) {
    Project p;
    p.file("b/z.php", "<?php __($x);");
    p.file("B.php", "<?php __('upper');");
    p.file("a.php", "<?php\n__('unclosed);");
    // The string literal suffix keeps the embedded NUL. As a plain C string the content would end
    // there and the case would not be tested.
    p.file("a/b.php", "<?php __(\"\0\");"s);
    p.file("c.php", std::string("<?php __('caf\xE9');"));
    // "b" is walked before ".", yet the result is sorted by path, so the order of the entries here
    // does not show in it.
    SourceSettings settings = settingsWith({"b", "."});
    settings.keywords = {"x y"};
    const auto result = p.run(settings);
    // a.php and c.php are missing because they could not be scanned or decoded. The other two
    // files with warnings were read and are listed, although they gave no entry. Upper case sorts
    // before lower case, and in the warnings a.php precedes a/b.php because "." sorts before "/".
    EXPECT_EQ(result.files, (Lines{"B.php", "a/b.php", "b/z.php"}));
    EXPECT_EQ(
        result.warnings,
        (Lines{
            "Ключове слово «x y» пропущено: Некоректне ключове слово «x y». Приклади: __, _n:1,2, _x:1,2c.",
            "a.php: Незакритий рядок у рядку 2. Файл пропущено.",
            "a/b.php:1: рядок __ містить керівний символ NUL або EOT і пропущений.",
            "b/z.php:1: пропущено динамічний або непідтримуваний виклик __.",
            "c.php: вміст не відповідає кодуванню UTF-8, файл пропущено."}));
}

TEST(SourceExtractorRunTest, DecodesWithTheSourceCharset) {
    Project p;
    p.file("cp.php", "<?php __('\xCF\xF0\xE8\xE2\xB3\xF2');"); // "Привіт" in windows-1251
    // A regular expression follows the byte order mark directly, which checks that the mark is not
    // taken for code in front of the slash.
    p.file("bom.js", "\xEF\xBB\xBF/x/.test(s) && __('after mark');");
    SourceSettings settings = settingsWith({"cp.php"});
    settings.charset = "windows-1251";
    EXPECT_EQ(messages(p.run(settings)), Lines{"Привіт@cp.php:1"});
    EXPECT_EQ(messages(p.run({"bom.js"})), Lines{"after mark@bom.js:1"});
}

TEST(SourceExtractorRunTest, RelativePathsFromTheBaseFolder) {
    Project p;
    p.file("project/sub/in.php", "<?php __('in');");
    p.file("project/top.php", "<?php __('top');");
    p.file("other/out.php", "<?php __('out');");
    SourceSettings settings = settingsWith({"..", "../../other"});
    settings.basePath = "project/sub";
    const auto result = p.run(settings);
    // Names are written relative to the base folder, but the order follows the real locations:
    // other/out.php, project/sub/in.php, project/top.php. Sorting the written names would put
    // in.php last.
    EXPECT_EQ(result.files, (Lines{"../../other/out.php", "in.php", "../top.php"}));
    EXPECT_EQ(messages(result), (Lines{"out@../../other/out.php:1", "in@in.php:1", "top@../top.php:1"}));

    // Exclusions see the same paths.
    settings.excludedPaths = {"in.php", "../../other"};
    EXPECT_EQ(p.run(settings).files, Lines{"../top.php"});
}

TEST(SourceExtractorRunTest, StoppingTheTokenEndsTheRunWithoutAResult) {
    Project p;
    std::string big = "<?php\n";
    // Six million bytes take long enough to scan for the stop to arrive midway and stay below the
    // 8 MiB limit, above which the file would be skipped.
    while (big.size() < 6'000'000)
        big += "__('message'); __('other'); foo($a, $b); // comment\n";
    p.file("big.php", big);
    p.file("small.php", "<?php __('x');");

    std::stop_source stopped;
    // Stopped before the run begins, so the token must be looked at even when no work has been
    // done.
    stopped.request_stop();
    EXPECT_THROW(p.run(settingsWith({"."}), CancellationToken(stopped.get_token())), CancellationError);

    expectStopEndsRun(p);
}

// Enough files for several workers and several rounds of reading: the merged result must be the one of
// reading the files one after the other.
TEST(SourceExtractorRunTest, ManyFilesMergeInFileOrder) {
    Project p;
    constexpr int count = 1100;
    // Padding to four digits makes name order equal to number order, so f0999.php comes before
    // f1000.php and the expected lists can be built by counting.
    auto name = [](int i) {
        std::string digits = std::to_string(i);
        return "f" + std::string(4 - digits.size(), '0') + digits + ".php";
    };
    for (int i = 0; i < count; ++i) {
        const std::string m = std::to_string(i % 10);
        p.file(name(i), "<?php\n// translators: note " + std::to_string(i % 3) + "\n__('shared'); __('m" + m +
                            "'); __('m" + m + "');\n" + (i % 3 == 0 ? "__('c');" : "_n('c', 'cs', $n);") +
                            "\n" + (i % 7 == 0 ? "__($x);" : "") + "\n");
    }
    const auto result = p.run({"."});

    Lines files, shared, c, warnings;
    std::vector<Lines> m(10);
    const std::string differs = ": «c» має різні форми множини; використано форму з множиною.";
    for (int i = 0; i < count; ++i) {
        files.push_back(name(i));
        shared.push_back(name(i) + ":3");
        m[i % 10].push_back(name(i) + ":3");
        c.push_back(name(i) + ":4");
        if (i % 7 == 0)
            warnings.push_back(name(i) + ":5: пропущено динамічний або непідтримуваний виклик __.");
        // "c" is singular in the first file, plural from the second on, and singular again in every third.
        if (i == 1 || (i > 0 && i % 3 == 0))
            warnings.push_back(name(i) + ":4" + differs);
    }
    EXPECT_EQ(result.files, files);
    EXPECT_EQ(result.warnings, warnings);
    ASSERT_EQ(result.entries.size(), 12u);
    // Entries stand in order of first appearance. File 0 brings "shared", "m0" and "c", and files
    // 1 to 9 add one "m" message each, which makes twelve.
    const Lines order{"shared", "m0", "c", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"};
    for (std::size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(result.entries[k].msgid, order[k]);
    EXPECT_EQ(result.entries[0].references, shared);
    // Repeated comments are merged to one copy each, in the order of the first three files.
    EXPECT_EQ(result.entries[0].extractedComments,
              (Lines{"translators: note 0", "translators: note 1", "translators: note 2"}));
    EXPECT_EQ(result.entries[2].references, c);
    EXPECT_EQ(result.entries[2].msgidPlural, "cs");
    EXPECT_EQ(result.entries[2].translations, (Lines{"", ""}));
    for (int k = 0; k < 10; ++k) {
        // "c" sits at index 2 between "m0" and "m1", so "m0" is at 1 and "mk" at k + 2.
        EXPECT_EQ(result.entries[k == 0 ? 1 : k + 2].references, m[k]);
        EXPECT_TRUE(result.entries[k == 0 ? 1 : k + 2].extractedComments.empty());
    }
}

TEST(SourceExtractorRunTest, StoppingTheTokenEndsARunOverManyFiles) {
    Project p;
    // Many small files in twenty folders plus one large file, so the stop has to work across files
    // and also within a long scan.
    for (int i = 0; i < 400; ++i)
        p.file("d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".js",
               "__('a'); __('b" + std::to_string(i) + "');\n");
    std::string big;
    while (big.size() < 6'000'000)
        big += "__('message'); __('other'); foo(a, b); // comment\n";
    p.file("d7/big.js", big);

    expectStopEndsRun(p);
}
