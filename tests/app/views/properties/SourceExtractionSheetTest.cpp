/*
 * Exercises the sheet that leads one extraction session from folder confirmation through progress
 * to a preview and the merge into the catalog. Most cases swap the scan for a canned result but
 * keep the standard merge, and some hold background jobs so that they can act in the middle of a
 * scan. Finished work reaches the sheet when deliver() pumps the scheduler and then the event
 * loop, so page and list checks follow it. The last case scans real files and compares the merged
 * catalog with the output of the command-line tool.
 */
#include "app/views/properties/SourceExtractionSheet.h"

#include "app/state/PODocument.h"
#include "app/state/properties/SourceExtractionSession.h"
#include "app/views/properties/SheetParts.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using TestSupport::DocumentEnv;
using VelaCore::SourceExtractionResult;
using VelaCore::SourceSettings;
using VelaUI::PODocument;
using VelaUI::SourceExtractionSession;
using VelaUI::SourceExtractionSheet;

namespace {

// Builds catalog text whose header names the folders to scan, numbered from zero: {"src"} yields
// the field X-Quillmarch-SearchPath-0 with the value src. The entries are appended unchanged after
// the header.
std::string catalogScanning(const std::vector<std::string> &paths, const std::string &entries = {}) {
    std::string po = TestSupport::ukrainianHeaderPO();
    // Each field starts with a line break and ends without one, so the blank line that closes the
    // header stays intact after the insertion. The doubled backslash puts a literal \n escape into
    // the PO text.
    std::string fields = "\n\"X-Quillmarch-Basepath: .\\n\"";
    for (std::size_t i = 0; i < paths.size(); ++i)
        fields += "\n\"X-Quillmarch-SearchPath-" + std::to_string(i) + ": " + paths[i] + "\\n\"";
    // The first blank line marks the end of the header entry, so the fields become part of its
    // msgstr. The header text must contain such a line, because insert throws when find returns
    // npos.
    po.insert(po.find("\n\n"), fields);
    return po + entries;
}

// Makes a predictable scan result. Only message 0 has a plural and a context, which gives the
// preview both a full and a minimal entry to show. The file list holds two names whatever the
// counts are, so the expected file total stays 2.
SourceExtractionResult resultWith(std::size_t entries, std::size_t warnings) {
    SourceExtractionResult result;
    for (std::size_t i = 0; i < entries; ++i) {
        VelaCore::POEntry entry;
        entry.msgid = "Message " + std::to_string(i);
        if (i == 0) {
            entry.msgidPlural = "Messages " + std::to_string(i);
            entry.context = "menu";
        }
        // Line numbers start at 1, so message 0 refers to src/a.php:1 and message 1 to
        // src/a.php:2.
        entry.references = {"src/a.php:" + std::to_string(i + 1), "src/b.js:3"};
        result.entries.push_back(std::move(entry));
    }
    for (std::size_t i = 0; i < warnings; ++i)
        result.warnings.push_back("src/a.php:" + std::to_string(i + 1) + ": пропущено динамічний виклик");
    result.files = {"src/a.php", "src/b.js"};
    return result;
}

// Pairs a canned scan, which ignores the settings and the folder, with the real merge, so
// summaries and applied catalogs are still computed properly. The result and the counter are
// captured by value because the engine outlives this call. The counter is shared and atomic since
// the scan may run on a worker thread while the test holds the other reference.
SourceExtractionSession::Engine engineAnswering(SourceExtractionResult result,
                                                std::shared_ptr<std::atomic<int>> calls = nullptr) {
    return {
        [result, calls](const SourceSettings &, const fs::path &, const VelaCore::CancellationToken &token) {
            // Counted before the cancellation check, so a scan that stops at that check still
            // shows up as one that ran.
            if (calls)
                ++*calls;
            token.check();
            return result;
        },
        SourceExtractionSession::Engine::standard().merge};
}

// Looks a widget up by object name and reports a missing one by that name. The check is non-fatal
// because the function has to return a value.
template <typename T> T *child(QWidget &sheet, const char *name) {
    T *found = sheet.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString currentPage(QWidget &sheet) {
    return sheet.findChild<QStackedWidget *>()->currentWidget()->objectName();
}

// Section headings are rows of the list too, so indexes into the returned texts count them.
std::vector<QString> listTexts(QWidget &sheet) {
    std::vector<QString> texts;
    auto *list = child<QListWidget>(sheet, "list");
    for (int i = 0; i < list->count(); ++i)
        texts.push_back(list->item(i)->text());
    return texts;
}

class SourceExtractionSheetTest : public testing::Test {
protected:
    DocumentEnv env;

    std::shared_ptr<PODocument> open(const std::string &name, const std::string &content) {
        return std::shared_ptr<PODocument>(env.open(env.file(name, content)));
    }

    // Returns while the sheet is still up, leaving the test free to click in it. Waiting for
    // exposure first matters because the tests check visibility and send mouse and key events
    // straight away.
    std::unique_ptr<SourceExtractionSheet> show(std::shared_ptr<SourceExtractionSession> session) {
        auto sheet = std::make_unique<SourceExtractionSheet>(std::move(session));
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), 10000));
        return sheet;
    }

    // Delivers what the workers finished and lets the sheet show it.
    void deliver() {
        // Posted results run first because they cause the updates that the event loop then
        // handles. The second pass picks up events queued during the first.
        env.scheduler.runPosted();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(SourceExtractionSheetTest, EveryWayOfClosingStopsTheScanAndItsLateResultChangesNothing) {
    const auto document = open("po/uk.po", catalogScanning({"src"}, "msgid \"old\"\nmsgstr \"старий\"\n"));
    // A copy, not a reference, so that it still holds the state before the scans when it is
    // compared at the end.
    const auto before = document->catalog();
    const std::string disk = TestSupport::readFile(document->url());
    // Keeps each scan pending until the test runs its work, which leaves the sheet on the progress
    // page for as long as needed.
    env.scheduler.setHoldsBackgroundJobs(true);
    using Close = std::function<void(SourceExtractionSheet &)>;
    const std::pair<const char *, Close> ways[] = {
        {"Зупинити",
         [](SourceExtractionSheet &s) { QTest::mouseClick(child<QPushButton>(s, "stop"), Qt::LeftButton); }},
        {"Escape", [](SourceExtractionSheet &s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"closing the window", [](SourceExtractionSheet &s) { s.close(); }},
    };
    for (const auto &[name, close] : ways) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto session =
            std::make_shared<SourceExtractionSession>(document, engineAnswering(resultWith(3, 0), calls));
        auto sheet = show(session);
        EXPECT_TRUE(session->isRunning()) << name << ": no folder to confirm, the scan starts at once";
        EXPECT_EQ(child<QPushButton>(*sheet, "stop")->text(), QStringLiteral("Зупинити"));
        EXPECT_TRUE(child<QPushButton>(*sheet, "update")->isVisible());
        EXPECT_FALSE(child<QPushButton>(*sheet, "update")->isEnabled());
        // Compared as std::string because comparing two char pointers would only compare
        // addresses.
        if (std::string(name) == "Зупинити") {
            deliver();
            EXPECT_EQ(currentPage(*sheet), QStringLiteral("progressPage"));
            TestSupport::saveScreenshot(*sheet, "extraction-progress");
        }
        // The worker has its result ready when the sheet closes.
        env.scheduler.runJobWork(0);
        close(*sheet);
        EXPECT_FALSE(sheet->isVisible()) << name;
        EXPECT_FALSE(session->isRunning()) << name;
        deliver();
        EXPECT_FALSE(session->result()) << name;
        // One call proves that the scan did run, so the absent result comes from closing the sheet
        // and not from a job that never started.
        EXPECT_EQ(*calls, 1) << name;
    }
    // "Скасувати" on the confirmation page: nothing is read at all.
    {
        // Scanning the file system root needs the user's consent, unlike the src folder above, so
        // this session opens on the confirmation page.
        const auto broad = open("other/po/uk.po", catalogScanning({"/"}));
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto session =
            std::make_shared<SourceExtractionSession>(broad, engineAnswering(resultWith(3, 0), calls));
        auto sheet = show(session);
        deliver();
        EXPECT_EQ(currentPage(*sheet), QStringLiteral("confirmationPage"));
        EXPECT_EQ(child<QPushButton>(*sheet, "stop")->text(), QStringLiteral("Скасувати"));
        EXPECT_TRUE(child<QPushButton>(*sheet, "scan")->isVisible());
        EXPECT_EQ(child<QLabel>(*sheet, "folder")->text(), QStringLiteral("/"));
        TestSupport::saveScreenshot(*sheet, "extraction-confirmation");
        QTest::mouseClick(child<QPushButton>(*sheet, "stop"), Qt::LeftButton);
        deliver();
        EXPECT_FALSE(sheet->isVisible());
        // Jobs are still being held, so a scan started by mistake would be waiting here.
        EXPECT_EQ(env.scheduler.heldJobCount(), 0u);
        EXPECT_EQ(*calls, 0);
    }
    // Moves the manual clock far ahead so that delayed work left by any of the closed sheets would
    // run before the catalog and the file are compared.
    env.scheduler.advance(120000);
    EXPECT_EQ(document->catalog().entries, before.entries);
    EXPECT_EQ(TestSupport::readFile(document->url()), disk);
}

TEST_F(SourceExtractionSheetTest, ConfirmedScanShowsTheResultAndWarningsBeyondAHundredAreCounted) {
    struct Case {
        std::size_t warnings;
        // The expected closing row that counts the warnings not listed, or nothing when all of
        // them fit.
        std::optional<QString> countLine;
    };
    // The cases sit at the edges of the limit: none, exactly one hundred, and one more. With 101
    // warnings the list shows 100 and counts 101 - 100 = 1.
    const Case cases[] = {
        {0, std::nullopt}, {100, std::nullopt}, {101, QStringLiteral("Інших зауважень: 1")}};
    for (const Case &c : cases) {
        // The warning count goes into the folder name to give each case its own catalog. The root
        // search path brings up the confirmation page, whose scan button is clicked below.
        const auto document = open("p" + std::to_string(c.warnings) + "/po/uk.po", catalogScanning({"/"}));
        auto session =
            std::make_shared<SourceExtractionSession>(document, engineAnswering(resultWith(3, c.warnings)));
        auto sheet = show(session);
        QTest::mouseClick(child<QPushButton>(*sheet, "scan"), Qt::LeftButton);
        deliver();
        ASSERT_EQ(currentPage(*sheet), QStringLiteral("resultPage")) << c.warnings;
        EXPECT_EQ(child<VelaUI::SheetParts::SymbolLabel>(*sheet, "files")->text(),
                  QStringLiteral("Файлів: 2"));
        EXPECT_EQ(child<VelaUI::SheetParts::SymbolLabel>(*sheet, "strings")->text(),
                  QStringLiteral("Рядків: 3"));
        auto *skipped = child<VelaUI::SheetParts::SymbolLabel>(*sheet, "skipped");
        EXPECT_EQ(skipped->isVisible(), c.warnings > 0) << c.warnings;
        if (c.warnings)
            EXPECT_EQ(skipped->text(), QStringLiteral("Пропущено: %1").arg(c.warnings));

        const auto texts = listTexts(*sheet);
        // One heading and three messages make four rows. The fatal check also guards the fixed
        // indexes and the begin() + 4 below.
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts[0], QStringLiteral("Знайдені повідомлення"));
        EXPECT_EQ(texts[1],
                  QStringLiteral("Message 0\nМножина: Messages 0\nКонтекст: menu\nsrc/a.php:1, src/b.js:3"));
        EXPECT_EQ(texts[2], QStringLiteral("Message 1\nsrc/a.php:2, src/b.js:3"));
        // What remains is the warnings heading, the listed warnings and perhaps the counting row.
        // For 101 warnings that is 1 + 100 + 1 = 102 rows, which the steps below reduce to 100.
        std::vector<QString> warningLines(texts.begin() + 4, texts.end());
        // Without warnings there is no second section, so the case has to end before texts[4] is
        // read and the first element is erased.
        if (c.warnings == 0) {
            EXPECT_EQ(texts.size(), 4u);
            continue;
        }
        EXPECT_EQ(texts[4], QStringLiteral("Пропущені виклики"));
        warningLines.erase(warningLines.begin());
        if (c.countLine) {
            ASSERT_FALSE(warningLines.empty());
            EXPECT_EQ(warningLines.back(), *c.countLine);
            warningLines.pop_back();
        }
        EXPECT_EQ(warningLines.size(), 100u) << c.warnings;
        // Both remaining cases end with warning 100, which shows that the first hundred are kept
        // in order and the later one is only counted.
        EXPECT_EQ(warningLines.back(), QStringLiteral("src/a.php:100: пропущено динамічний виклик"));
        if (c.warnings == 101)
            TestSupport::saveScreenshot(*sheet, "extraction-result");
    }
}

TEST_F(SourceExtractionSheetTest, TheToggleRedrawsThePreviewAndAFailedApplyKeepsTheSheetOpen) {
    // The canned scan finds Message 0 and Message 1. Against this catalog Message 0 is new,
    // Message 1 is already there, and "gone" is missing from the sources.
    const auto document =
        open("po/uk.po",
             catalogScanning({"src"}, "msgid \"Message 1\"\nmsgstr \"\"\n\nmsgid \"gone\"\nmsgstr \"\"\n"));
    env.scheduler.setHoldsBackgroundJobs(true);
    auto session = std::make_shared<SourceExtractionSession>(document, engineAnswering(resultWith(2, 0)));
    auto sheet = show(session);
    // Typed while the scan runs: the apply is refused and the typing stays.
    const auto edited = document->catalog().entries[1].id;
    document->setTranslation(edited, 0, "набрано");
    env.scheduler.releaseAllJobs();
    deliver();
    auto *summary = child<QLabel>(*sheet, "summary");
    // The missing "gone" entry is not counted as obsolete until the checkbox asks for it.
    EXPECT_EQ(summary->text(), QStringLiteral("Нових: 1 · Оновлених: 0 · Відновлених: 0 · Застарілих: 0"));
    child<QCheckBox>(*sheet, "obsoleteMissing")->click();
    EXPECT_TRUE(session->obsoleteMissing());
    // The toggle changes only the last count, from 0 to 1 for "gone". The new preview may arrive
    // after the click, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return summary->text() ==
                   QStringLiteral("Нових: 1 · Оновлених: 0 · Відновлених: 0 · Застарілих: 1");
        },
        10000));

    auto *update = child<QPushButton>(*sheet, "update");
    // The edit made during the scan does not disable the button; the conflict is reported only
    // when the update is attempted.
    ASSERT_TRUE(update->isEnabled());
    QTest::mouseClick(update, Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    auto *error = child<VelaUI::SheetParts::ErrorLine>(*sheet, "errorLine");
    EXPECT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
    EXPECT_EQ(error->text(), QStringLiteral("Каталог змінився після початку сканування. Закрийте перегляд і "
                                            "запустіть витягування знову."));
    EXPECT_EQ(currentPage(*sheet), QStringLiteral("resultPage"));
    EXPECT_EQ(document->entry(edited)->translations, std::vector<std::string>{"набрано"});
}

TEST_F(SourceExtractionSheetTest, RefreshingFromSourcesGivesWhatTheBatchToolExtractsAndMerges) {
    // A project with PHP, JavaScript and Twig sources; the catalog names the source folder in its header.
    const fs::path project = env.dir.path() / "project";
    env.file("project/src/index.php", "<?php\n"
                                      "echo __('Welcome');\n"
                                      "echo _n('%d file', '%d files', $n);\n"
                                      "echo _x('Open', 'verb');\n");
    env.file("project/src/app.js", "const t = __('Saved');\nalert(__('Welcome'));\n");
    env.file("project/src/page.twig", "<h1>{{ 'Dashboard'|trans }}</h1>\n");
    fs::create_directories(project / "po");
    // The search path is relative to the catalog's own folder, so ../src leads from project/po to
    // project/src. One entry is still used by the sources and the other is not, which covers both
    // a kept translation and an obsolete one.
    const auto document =
        open("project/po/uk.po", catalogScanning({"../src"}, "msgid \"Welcome\"\nmsgstr \"Вітаємо\"\n\n"
                                                             "msgid \"Removed\"\nmsgstr \"Вилучено\"\n"));
    const fs::path catalog = document->url();

    // The batch tool's answer for the same catalog.
    const auto pot = env.dir.path() / "extracted.pot";
    // The reference answer is taken before the sheet runs, while the catalog on disk is still as
    // written above. Both commands print their result to standard output, so the template has to
    // be saved to a file for the merge step.
    const auto extracted = TestSupport::run(TestSupport::quillmarchCommand() + " --extract " +
                                            TestSupport::shellQuote(catalog.string()));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    TestSupport::writeFile(pot, extracted.out);
    const auto merged = TestSupport::run(TestSupport::quillmarchCommand() + " --merge " +
                                         TestSupport::shellQuote(pot.string()) + " " +
                                         TestSupport::shellQuote(catalog.string()));
    ASSERT_EQ(merged.status, 0) << merged.err;
    const VelaCore::POCatalog expected = VelaCore::POParser::parse(merged.out);

    auto session = std::make_shared<SourceExtractionSession>(document);
    // With no folder to confirm, the scan starts as soon as the sheet is shown, without a click.
    EXPECT_TRUE(session->foldersToConfirm().empty());
    auto sheet = show(session);
    deliver();
    ASSERT_TRUE(session->result()) << session->errorMessage().value_or("");
    // Missing entries must become obsolete here because the tool's merge marks them so. The new
    // preview is delivered before Return applies it.
    child<QCheckBox>(*sheet, "obsoleteMissing")->click();
    deliver();
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible()) << session->errorMessage().value_or("");

    // Reduces a catalog to what both routes must agree on: context, message, plural, obsolete flag
    // and translations. Being a set, it ignores entry order, and references are left out. An
    // absent context or plural is treated like an empty one.
    auto entriesOf = [](const VelaCore::POCatalog &c) {
        std::set<std::tuple<std::string, std::string, std::string, bool, std::vector<std::string>>> entries;
        for (const auto &e : c.entries)
            if (!e.isHeader())
                entries.emplace(e.context.value_or(""), e.msgid,
                                e.msgidPlural ? std::string(*e.msgidPlural) : "", e.isObsolete,
                                e.translations);
        return entries;
    };
    EXPECT_EQ(entriesOf(document->catalog()), entriesOf(expected));
    const auto shown = entriesOf(document->catalog());
    // The comparison above would also pass if both routes made the same mistake, so a few entries
    // are checked outright.
    EXPECT_TRUE(shown.count({"", "Removed", "", true, {"Вилучено"}}));
    EXPECT_TRUE(shown.count({"", "Dashboard", "", false, {""}})) << "the Twig template was read";
    EXPECT_TRUE(shown.count({"", "Welcome", "", false, {"Вітаємо"}}));
    const auto summary = session->summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(env.statuses.back(), "Оновлено з коду: додано " + std::to_string(summary->added) +
                                       ", застарілих " + std::to_string(summary->obsoleted));
    // The four are the "%d file" plural, "Open" with its context, "Saved" and "Dashboard".
    // "Welcome" occurs in both PHP and JavaScript but was already in the catalog, so it is not
    // counted.
    EXPECT_EQ(summary->added, 4);
    EXPECT_EQ(summary->obsoleted, 1);
}
