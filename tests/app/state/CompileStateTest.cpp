/*
 * Checks the compile status shown for a catalog and the rules that decide where its MO file goes.
 * States come from the factory functions of CompileState and are then either turned into label and
 * detail texts for a locale or compared with each other. MOTarget works from the path, a flag for
 * compiled content and an optional output folder, and says whether there is a target and whether
 * it may be written. The last test joins the two: a catalog and a file on disk give a success
 * state, a stale one, or nothing.
 */
#include "app/state/CompileState.h"

#include "core/mo/MOCompiler.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneOverride.h"
#include "tests/support/app/DocumentEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

using namespace VelaUI;
using std::filesystem::path;

namespace {

// An afternoon hour, so the 12-hour and 24-hour forms differ: 3:04:05 PM for en_US, 15:04:05 for
// uk. It is a whole second, so a file time set from the same number compares equal.
const auto fiveAfterThree =
    std::chrono::system_clock::time_point(std::chrono::seconds(1767625445)); // 15:04:05Z

VelaCore::POCatalog parse(std::string_view text) {
    return VelaCore::POParser::parse(text);
}

// Covers each way an entry can count: two translated, one untranslated, one fuzzy, plus the
// header.
const std::string samplePO = TestSupport::ukrainianHeaderPO() +
                             "msgid \"Open\"\nmsgstr \"Відкрити\"\n\n"
                             "msgid \"Close\"\nmsgstr \"\"\n\n"
                             "#, fuzzy\nmsgid \"Save\"\nmsgstr \"Зберегти\"\n\n"
                             "msgid \"Quit\"\nmsgstr \"Вийти\"\n";

} // namespace

TEST(CompileStateTest, LabelsAndDetailsOfEveryState) {
    // The expected texts hold clock times in UTC; in the machine's own zone they would shift.
    TestSupport::ZoneOverride zone("UTC");
    // The first number given to success includes the header, so 5 is shown as 4, while 1 and 0 are
    // both shown as 0. Fuzzy comes before untranslated in the arguments but after it in the
    // details: 2, 3 reads as 3 untranslated and 2 fuzzy. The last number adds its own line and
    // label part only when it is above zero.
    struct Case {
        CompileState state;
        std::string shortLabel, details;
    } cases[] = {
        {CompileState::skipped(CompileState::templateReason()), "Компіляція не потрібна",
         "Це шаблон .pot — MO-файл для нього не створюється."},
        {CompileState::skipped(CompileState::compiledMOReason()), "Компіляція не потрібна",
         "Це скомпільований MO-файл. Збереження перезаписує його."},
        {CompileState::success("/w/uk.mo", fiveAfterThree, 5, 2, 3, 0),
         "MO готовий · записів: 4 · 3:04:05\u202FPM",
         "Файл: /w/uk.mo\nЗаписів у MO: 4\nПропущено неперекладених: 3\nПропущено fuzzy: 2\n"
         "Час: Jan 5, 2026, 3:04:05\u202FPM"},
        // Only the header, and none at all: the entry count never goes below zero.
        {CompileState::success("/w/uk.mo", fiveAfterThree, 1, 0, 0, 0),
         "MO готовий · записів: 0 · 3:04:05\u202FPM",
         "Файл: /w/uk.mo\nЗаписів у MO: 0\nПропущено неперекладених: 0\nПропущено fuzzy: 0\n"
         "Час: Jan 5, 2026, 3:04:05\u202FPM"},
        {CompileState::success("/w/uk.mo", fiveAfterThree, 0, 0, 0, 0),
         "MO готовий · записів: 0 · 3:04:05\u202FPM",
         "Файл: /w/uk.mo\nЗаписів у MO: 0\nПропущено неперекладених: 0\nПропущено fuzzy: 0\n"
         "Час: Jan 5, 2026, 3:04:05\u202FPM"},
        // Entries the file cannot hold are counted, with the reason, where the others are.
        {CompileState::success("/w/uk.mo", fiveAfterThree, 4, 0, 0, 2),
         "MO готовий · записів: 3, пропущено: 2 · 3:04:05\u202FPM",
         "Файл: /w/uk.mo\nЗаписів у MO: 3\nПропущено неперекладених: 0\nПропущено fuzzy: 0\n"
         "Пропущено записів із символами U+0000 або U+0004, які неможливо записати в MO: 2\n"
         "Час: Jan 5, 2026, 3:04:05\u202FPM"},
        {CompileState::failure("Не вдалося записати /w/uk.mo: Permission denied"), "Помилка компіляції",
         "Не вдалося записати /w/uk.mo: Permission denied"},
        {CompileState::idle(), "MO ще не скомпільовано",
         "Натисніть «Зібрати MO» або збережіть файл, щоб скомпілювати каталог."},
        {CompileState::stale(), "MO застарів — збережіть файл",
         "PO змінено після останньої компіляції. Збережіть файл або натисніть «Зібрати MO», щоб оновити "
         ".mo."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shortLabel);
        // The locale shapes only the time; the wording stays Ukrainian under en_US too. The
        // expected time has a narrow no-break space before PM, so a plain space would not match.
        EXPECT_EQ(c.state.shortLabel("en_US"), c.shortLabel);
        EXPECT_EQ(c.state.details("en_US"), c.details);
    }
    // The time follows the locale given.
    EXPECT_EQ(cases[2].state.shortLabel("uk"), "MO готовий · записів: 4 · 15:04:05");
    // A state nobody has set yet reads as not compiled.
    EXPECT_EQ(CompileState(), CompileState::idle());
}

TEST(CompileStateTest, EqualityComparesCaseAndEveryValue) {
    const auto base = CompileState::success("/w/uk.mo", fiveAfterThree, 5, 2, 3, 0);
    EXPECT_EQ(base, CompileState::success("/w/uk.mo", fiveAfterThree, 5, 2, 3, 0));
    // The first six differ from the base in exactly one argument each, the time by a single
    // second, so a field left out of the comparison fails here. The rest are of another kind.
    const CompileState others[] = {
        CompileState::success("/w/en.mo", fiveAfterThree, 5, 2, 3, 0),
        CompileState::success("/w/uk.mo", fiveAfterThree + std::chrono::seconds(1), 5, 2, 3, 0),
        CompileState::success("/w/uk.mo", fiveAfterThree, 6, 2, 3, 0),
        CompileState::success("/w/uk.mo", fiveAfterThree, 5, 3, 3, 0),
        CompileState::success("/w/uk.mo", fiveAfterThree, 5, 2, 4, 0),
        CompileState::success("/w/uk.mo", fiveAfterThree, 5, 2, 3, 1),
        CompileState::stale(),
        CompileState::idle(),
        CompileState::failure("x"),
        CompileState::skipped("x"),
    };
    for (const auto &other : others)
        EXPECT_NE(base, other);
    // Both carry the same text, so only the kind can tell them apart.
    EXPECT_NE(CompileState::failure("x"), CompileState::skipped("x"));
    EXPECT_NE(CompileState::stale(), CompileState::idle());
    EXPECT_EQ(CompileState::stale().kind(), CompileState::Kind::stale);
}

TEST(CompileStateTest, TargetOfEveryKindOfDocument) {
    // `moURL` and `canCompile` are separate answers because a target can exist and still be
    // refused. /w/x.mo holding PO text maps onto itself, and compiling would overwrite the source;
    // with the folder /out the target is /out/x.mo and compiling is allowed. The path through `..`
    // shows that the same file is recognised under another spelling.
    struct Case {
        const char *name;
        path url;
        bool isCompiledMO;
        std::optional<path> folder;
        bool isTemplate;
        std::optional<path> moURL;
        bool canCompile;
    } cases[] = {
        {"po", "/w/uk.po", false, {}, false, path("/w/uk.mo"), true},
        {"upper-case po", "/w/UK.PO", false, {}, false, path("/w/UK.mo"), true},
        {"two dots", "/w/app.tar.po", false, {}, false, path("/w/app.tar.mo"), true},
        {"pot", "/w/messages.pot", false, {}, true, {}, false},
        {"upper-case pot", "/w/Messages.POT", false, path("/out"), true, {}, false},
        {"MO content", "/w/uk.mo", true, {}, false, {}, false},
        {"MO content named pot", "/w/uk.pot", true, {}, false, {}, false},
        {"x.mo holding PO text", "/w/x.mo", false, {}, false, path("/w/x.mo"), false},
        {"x.mo reached through ..", "/w/sub/../x.mo", false, path("/w"), false, path("/w/x.mo"), false},
        {"extra folder", "/w/uk.po", false, path("/out"), false, path("/out/uk.mo"), true},
        {"x.mo holding PO text, extra folder", "/w/x.mo", false, path("/out"), false, path("/out/x.mo"),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compiled content outweighs the name: uk.pot holding MO data is no template, yet it has
        // no target either.
        EXPECT_EQ(MOTarget::isTemplate(c.url, c.isCompiledMO), c.isTemplate);
        // Only the last extension is replaced, whatever its case: app.tar.po gives app.tar.mo and
        // UK.PO gives UK.mo. A folder changes the directory and keeps the file name, but gives a
        // template no target.
        EXPECT_EQ(MOTarget::moURL(c.url, c.isCompiledMO, c.folder), c.moURL);
        EXPECT_EQ(MOTarget::canCompile(c.url, c.isCompiledMO, c.folder), c.canCompile);
    }
}

TEST(CompileStateTest, AnExistingMOFileIsUpToDateOnlyWithTheSameBytes) {
    TestSupport::TempDir dir;
    const auto catalog = parse(samplePO);
    const auto mo = dir / "uk.mo";
    // The file msgfmt makes from the same catalog.
    if (TestSupport::hasCommand("msgfmt")) {
        // Where gettext is installed, the file comes from a separate compiler, so the match below
        // also shows that ours writes the same bytes as msgfmt.
        TestSupport::writeFile(dir / "uk.po", samplePO);
        auto made = TestSupport::run("msgfmt -o " + TestSupport::shellQuote(mo.string()) + " " +
                                     TestSupport::shellQuote((dir / "uk.po").string()));
        ASSERT_EQ(made.status, 0) << made.err;
    } else {
        // Without msgfmt the file is made by our own compiler, and the test then covers only the
        // detection.
        auto compiled = VelaCore::MOCompiler::compile(catalog);
        TestSupport::writeFile(mo, std::string(compiled.data.begin(), compiled.data.end()));
    }
    // Access and modification time, both set to the second of `fiveAfterThree`, since the expected
    // state includes the file's time.
    timespec times[2] = {{1767625445, 0}, {1767625445, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, mo.c_str(), times, 0), 0);

    // The time passed in is an hour later than the file's, yet the state found has to carry the
    // file's own.
    auto found = MOTarget::detectExistingMO(catalog, mo, fiveAfterThree + std::chrono::hours(1));
    ASSERT_TRUE(found);
    // Header, "Open" and "Quit"; "Save" is fuzzy and "Close" untranslated.
    EXPECT_EQ(*found, CompileState::success(mo.string(), fiveAfterThree, 3, 1, 1, 0));

    // Changes the text of "Open" in a copy. It stays translated, so the entry counts are the same
    // as before and only the content can reveal the difference.
    auto changed = catalog;
    changed.entries[1].translations = {"Відкрити файл"};
    EXPECT_EQ(MOTarget::detectExistingMO(changed, mo, fiveAfterThree), CompileState::stale());

    // No file, and below it a directory in its place, give no state at all rather than a stale
    // one.
    EXPECT_EQ(MOTarget::detectExistingMO(catalog, dir / "missing.mo", fiveAfterThree), std::nullopt);
    EXPECT_EQ(MOTarget::detectExistingMO(catalog, dir.path(), fiveAfterThree), std::nullopt);
}
