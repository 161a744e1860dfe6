/*
 * Checks the session that scans source code for messages and merges them into an open catalog. A
 * session first lists the folders that need the user's consent, then start runs the extraction in
 * the background, summary previews the merge and apply writes it into the document as one undo
 * step. Cancelling, editing the catalog meanwhile or an empty result must each leave the document
 * as it was. Most tests drive this through a manual scheduler and an engine that counts its calls;
 * the last one uses real threads and thousands of files to measure the load on the main thread.
 */
#include "app/state/properties/SourceExtractionSession.h"

#include "app/state/PODocument.h"
#include "app/state/platform/QtScheduler.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using TestSupport::DocumentEnv;
using VelaCore::SourceExtractionResult;
using VelaCore::SourceSettings;
using VelaUI::PODocument;
using VelaUI::SourceExtractionSession;

namespace {

// encodeName gives the bytes the file system uses, so a home folder with non-ASCII letters keeps
// its exact name.
fs::path home() {
    return fs::path(QFile::encodeName(QDir::homePath()).toStdString());
}

// Relative paths start at the base, and the default base is the catalog's own folder.
SourceSettings scanning(std::vector<std::string> paths, std::string base = ".") {
    SourceSettings settings;
    settings.basePath = std::move(base);
    settings.paths = std::move(paths);
    return settings;
}

// A catalog whose header scans `paths` from its own folder.
std::string catalogScanning(const std::vector<std::string> &paths, const std::string &entries = {}) {
    std::string po = TestSupport::ukrainianHeaderPO();
    // The first blank line ends the header entry. Inserting in front of it, with each field
    // starting on its own line break, keeps the fields inside the header. The header text must
    // contain such a blank line, or insert throws.
    po.insert(po.find("\n\n"), [&] {
        std::string fields = "\n\"X-Quillmarch-Basepath: .\\n\"";
        // Numbered from 0 in list order: for src alone this adds X-Quillmarch-SearchPath-0: src.
        // The backslash and n are written out as two characters, as PO syntax wants them inside
        // the quotes.
        for (std::size_t i = 0; i < paths.size(); ++i)
            fields += "\n\"X-Quillmarch-SearchPath-" + std::to_string(i) + ": " + paths[i] + "\\n\"";
        return fields;
    }());
    return po + entries;
}

// Every entry gets the same reference, since the tests tell entries apart by msgid only. An empty
// list gives a result that has a file but no entries.
SourceExtractionResult resultOf(std::vector<std::string> msgids) {
    SourceExtractionResult result;
    for (std::string &msgid : msgids) {
        VelaCore::POEntry entry;
        entry.msgid = std::move(msgid);
        entry.references = {"src/a.php:1"};
        result.entries.push_back(std::move(entry));
    }
    result.files = {"src/a.php"};
    return result;
}

// An engine whose extraction answers `result` (checking the stop token first) and counts its calls.
struct SpyEngine {
    // The counters are shared with the closures, so an engine made from a temporary SpyEngine
    // still has valid ones after that temporary is gone. The extraction count is atomic because
    // extraction is background work.
    std::shared_ptr<std::atomic<int>> extractions = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<int> merges = std::make_shared<int>(0);
    std::shared_ptr<std::vector<fs::path>> catalogURLs = std::make_shared<std::vector<fs::path>>();

    SourceExtractionSession::Engine engine(SourceExtractionResult result) const {
        auto standard = SourceExtractionSession::Engine::standard();
        return {[extractions = extractions, urls = catalogURLs, result](
                    const SourceSettings &, const fs::path &url, const VelaCore::CancellationToken &token) {
                    ++*extractions;
                    urls->push_back(url);
                    // Comes after the counting, so a cancelled extraction is still counted as a
                    // call.
                    token.check();
                    return result;
                },
                [merges = merges, merge = standard.merge](const SourceExtractionResult &r,
                                                          const VelaCore::POCatalog &c, bool obsolete) {
                    // Counts and then hands over to the standard merge, so previews and applied
                    // results are real ones.
                    ++*merges;
                    return merge(r, c, obsolete);
                }};
    }
};

class SourceExtractionSessionTest : public testing::Test {
protected:
    DocumentEnv env;

    std::shared_ptr<PODocument> open(const std::string &name, const std::string &content) {
        return std::shared_ptr<PODocument>(env.open(env.file(name, content)));
    }
};

} // namespace

TEST_F(SourceExtractionSessionTest, BroadFoldersAndFoldersOutsideTheProjectNeedConfirmation) {
    const fs::path h = home();
    const fs::path work = h / "clients/work";
    // The grandparent sets the limit: folders under it, and the limit itself, pass without a
    // question.
    const fs::path catalog = work / "project/po/uk.po"; // its folder's grandparent is `work`
    fs::create_directories(work / "project/src");
    fs::create_directories(h / "elsewhere/deep/dir");
    // Two links inside the project, one leading out of it and one staying within. They show that a
    // folder is judged by where it really lies, not by the path that names it.
    fs::create_directory_symlink(h / "elsewhere/deep/dir", work / "project/outward");
    fs::create_directory_symlink(work / "project/src", work / "project/inward");

    struct Case {
        std::string path;
        std::optional<fs::path> flagged; // as reported
    };
    // Relative paths start at work/project/po. So ../.. is work itself and passes, while
    // ../../../other is clients/other, beside the limit, and is reported. A path starting with ~
    // is expanded to the home folder first, and links are reported by their target.
    const std::vector<Case> cases = {
        {"/", fs::path("/")},
        {"/home", fs::path("/home")},
        {h.parent_path().string(), h.parent_path()},
        {h.string(), h},
        {(h / "clients").string(), h / "clients"},
        {work.string(), std::nullopt},
        {"../src", std::nullopt},
        {"../..", std::nullopt},
        {"../../../other", h / "clients/other"},
        {"~/elsewhere/deep", h / "elsewhere/deep"},
        {"../outward", h / "elsewhere/deep/dir"},
        {"../inward/", std::nullopt},
        {"/", fs::path("/")},
    };
    std::vector<std::string> paths;
    std::vector<fs::path> expected;
    // Each path is checked alone and also collected, so the call with the full list below can be
    // compared as a whole. The root stands in the list twice to show that repeats are kept.
    for (const Case &c : cases) {
        paths.push_back(c.path);
        if (c.flagged)
            expected.push_back(*c.flagged);
        EXPECT_EQ(SourceExtractionSession::foldersNeedingConfirmation(scanning({c.path}), catalog),
                  c.flagged ? std::vector<fs::path>{*c.flagged} : std::vector<fs::path>{})
            << c.path;
    }
    EXPECT_EQ(SourceExtractionSession::foldersNeedingConfirmation(scanning(paths), catalog), expected)
        << "in the order of the paths, repeats included";
    EXPECT_TRUE(SourceExtractionSession::foldersNeedingConfirmation(scanning({}), catalog).empty());

    // A catalog two levels below the root has the root as its limit: only depth and home count.
    const fs::path shallow = "/a/b/x.po";
    // With the root as limit nothing lies outside, so /srv/data/x passes. Depth decides the rest:
    // /a and /a/b have at most two levels and are reported, while /a/b/src has three and is not.
    EXPECT_EQ(SourceExtractionSession::foldersNeedingConfirmation(
                  scanning({"/a/b/src", "src", "/a/b", "/srv/data/x", "/a"}), shallow),
              (std::vector<fs::path>{"/a/b", "/a"}));
}

// Follows a session from creation to its single run, and then shows with the standard engine that
// an unusable path is reported by the scan and not by the constructor.
TEST_F(SourceExtractionSessionTest, NothingIsReadBeforeStartAndTheScanUsesTheLocationOfCreation) {
    // "lib" is a file, so "lib/sub" cannot even be looked at; the session is made without a complaint.
    const auto document = open("project/po/uk.po", catalogScanning({"/", "lib/sub"}));
    TestSupport::writeFile(env.dir.path() / "project/po/lib", "not a folder");
    const fs::path created = document->url();
    SpyEngine spy;
    auto session = std::make_shared<SourceExtractionSession>(document, spy.engine(resultOf({"a"})));
    EXPECT_EQ(session->foldersToConfirm(), std::vector<fs::path>{"/"});
    EXPECT_FALSE(session->errorMessage());
    // Lets anything the constructor might have posted run, so the zero below means that no
    // extraction was even queued.
    env.scheduler.runPosted();
    EXPECT_EQ(*spy.extractions, 0);

    // Saved elsewhere before the scan: the paths still resolve from where the user confirmed them.
    ASSERT_TRUE(document->saveAs(env.dir.path() / "uk.po"));
    env.scheduler.runPosted();
    session->start();
    env.scheduler.runPosted();
    ASSERT_EQ(*spy.extractions, 1);
    // The engine received the location from before saveAs. Resolving against the new one would
    // scan folders the user was never asked about.
    EXPECT_EQ(spy.catalogURLs->front(), created);
    EXPECT_TRUE(session->result());
    session->start();
    env.scheduler.runPosted();
    EXPECT_EQ(*spy.extractions, 1) << "a session runs once";

    // The real extractor reports the path that is no folder only when it scans.
    const auto other = open("other/po/uk.po", catalogScanning({"lib/sub"}));
    TestSupport::writeFile(env.dir.path() / "other/po/lib", "not a folder");
    // Without an engine argument the session uses its default one, which reads the disk.
    auto real = std::make_shared<SourceExtractionSession>(other);
    EXPECT_TRUE(real->foldersToConfirm().empty());
    EXPECT_FALSE(real->errorMessage());
    real->start();
    env.scheduler.runPosted();
    EXPECT_FALSE(real->isRunning());
    EXPECT_FALSE(real->result());
    EXPECT_TRUE(real->errorMessage());
}

TEST_F(SourceExtractionSessionTest, AMissingBaseFolderIsTheFolderTheErrorNames) {
    std::string po = catalogScanning({"."});
    const std::string base = "Basepath: .\\n";
    // The replaced text includes the two-character line ending of the PO field, so the header
    // stays well formed and only the folder name changes.
    po.replace(po.find(base), base.size(), "Basepath: nosuchdir\\n");
    auto session = std::make_shared<SourceExtractionSession>(open("project/po/uk.po", po));
    session->start();
    env.scheduler.runPosted();
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(session->result());
    // The folder appears as written in the header, not as a full path. The rest is built from the
    // system's own ENOENT message, so no wording is fixed here.
    EXPECT_EQ(session->errorMessage(),
              "nosuchdir: " + std::error_code(ENOENT, std::generic_category()).message());
}

TEST_F(SourceExtractionSessionTest, ALateOutcomeAfterACancelChangesNothing) {
    const auto document = open("po/uk.po", catalogScanning({"src"}, "msgid \"old\"\nmsgstr \"старий\"\n"));
    // The catalog and the bytes on disk are kept to compare against after every cancelled or
    // abandoned session.
    const auto before = document->catalog();
    const auto diskBefore = TestSupport::readFile(document->url());
    // Background jobs now wait in a list until a test releases them, which makes it possible to
    // place the cancel before or after the work.
    env.scheduler.setHoldsBackgroundJobs(true);

    struct Case {
        const char *name;
        bool workRunsBeforeCancel; // the result is already on its way when the cancel comes
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"finished before the cancel, delivered after", true, std::nullopt},
        {"cancelled while working", false, "Витягування скасовано. Файл перекладу не змінено."},
    };
    for (const Case &c : cases) {
        SpyEngine spy;
        auto session = std::make_shared<SourceExtractionSession>(document, spy.engine(resultOf({"new"})));
        session->start();
        EXPECT_TRUE(session->isRunning());
        ASSERT_EQ(env.scheduler.heldJobCount(), 1u);
        if (c.workRunsBeforeCancel)
            env.scheduler.runJobWork(0);
        // The session stops counting as running at once, without waiting for the worker.
        session->cancel();
        EXPECT_FALSE(session->isRunning()) << c.name;
        // In the other case the work begins only now, with the stop already requested, so the
        // token check ends it and the session reports the cancellation.
        if (!c.workRunsBeforeCancel)
            env.scheduler.releaseJob(0);
        env.scheduler.runPosted();
        EXPECT_FALSE(session->result()) << c.name;
        EXPECT_EQ(session->errorMessage(), c.message) << c.name;
        EXPECT_FALSE(session->apply()) << c.name;
    }
    // A session let go while its worker runs: the outcome finds nothing to report to.
    {
        SpyEngine spy;
        auto session = std::make_shared<SourceExtractionSession>(document, spy.engine(resultOf({"new"})));
        session->start();
        session.reset();
        env.scheduler.releaseAllJobs();
        env.scheduler.runPosted();
    }
    // Moves the manual clock far ahead, so that anything left on a timer would run before the
    // document is compared.
    env.scheduler.advance(120000);
    EXPECT_EQ(document->catalog().entries, before.entries);
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(TestSupport::readFile(document->url()), diskBefore);
}

TEST_F(SourceExtractionSessionTest, PreviewMergesOncePerToggleAndResultAndApplyIsOneUndoStep) {
    const auto document = open("po/uk.po", catalogScanning({"src"}, "msgid \"kept\"\nmsgstr \"є\"\n\n"
                                                                    "msgid \"gone\"\nmsgstr \"зник\"\n"));
    const auto before = document->catalog();
    SpyEngine spy;
    // The result shares kept with the catalog, brings new and lacks gone. That makes one addition,
    // and one obsolete entry when missing messages are to be marked.
    auto session = std::make_shared<SourceExtractionSession>(document, spy.engine(resultOf({"kept", "new"})));
    EXPECT_FALSE(session->summary());
    EXPECT_FALSE(session->apply()) << "no result yet";
    session->start();
    env.scheduler.runPosted();
    ASSERT_TRUE(session->result());

    // Goes through both settings repeatedly. The five summaries need only two merges, one for each
    // value of the flag, so going back to an earlier setting reuses its preview.
    for (bool obsolete : {false, true, false, true, false}) {
        session->setObsoleteMissing(obsolete);
        const auto summary = session->summary();
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->added, 1);
        EXPECT_EQ(summary->obsoleted, obsolete ? 1 : 0);
    }
    EXPECT_EQ(*spy.merges, 2);

    // The loop ended with the flag off; apply uses the setting in force when it is called.
    session->setObsoleteMissing(true);
    ASSERT_TRUE(session->apply());
    EXPECT_EQ(env.statuses.back(), "Оновлено з коду: додано 1, застарілих 1");
    EXPECT_EQ(document->undoManager().undoActionName(), "Оновити з коду");
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto &entry : document->catalog().entries)
        if (!entry.isHeader())
            entries.emplace_back(entry.msgid, entry.isObsolete);
    // The added message goes before the obsolete one, which is kept with its mark and not deleted.
    EXPECT_EQ(entries,
              (std::vector<std::pair<std::string, bool>>{{"kept", false}, {"new", false}, {"gone", true}}));
    document->undoManager().undo();
    // A single undo brings back all entries, so the addition and the obsolete mark belong to one
    // step.
    EXPECT_EQ(document->catalog().entries, before.entries);
}

TEST_F(SourceExtractionSessionTest, AnEditDuringTheScanMakesApplyRefuseAndKeepsTheEdit) {
    const auto document = open("po/uk.po", catalogScanning({"src"}, "msgid \"kept\"\nmsgstr \"\"\n"));
    // Keeps the scan pending so that the edit below falls between start and the delivery of the
    // result.
    env.scheduler.setHoldsBackgroundJobs(true);
    auto session =
        std::make_shared<SourceExtractionSession>(document, SpyEngine().engine(resultOf({"kept", "new"})));
    session->start();
    const auto kept = document->catalog().entries.back().id;
    document->setTranslation(kept, 0, "збережено");
    env.scheduler.releaseAllJobs();
    env.scheduler.runPosted();
    // The scan itself succeeded; only apply compares the catalog with the one the scan started
    // from and refuses.
    ASSERT_TRUE(session->result());
    EXPECT_FALSE(session->apply());
    EXPECT_EQ(session->errorMessage(),
              "Каталог змінився після початку сканування. Закрийте перегляд і запустіть витягування знову.");
    EXPECT_EQ(document->entry(kept)->translations, std::vector<std::string>{"збережено"});
    // The header and kept: the message new was not added.
    EXPECT_EQ(document->catalog().entries.size(), 2u);
    EXPECT_TRUE(env.statuses.empty() || env.statuses.back().find("Оновлено з коду") == std::string::npos);

    // A result with no entries is never applied.
    auto empty = std::make_shared<SourceExtractionSession>(document, SpyEngine().engine(resultOf({})));
    // Started after the edit, so a changed catalog is not what makes apply refuse here. There is
    // simply nothing to merge, and so no error text either.
    empty->start();
    env.scheduler.releaseAllJobs();
    env.scheduler.runPosted();
    ASSERT_TRUE(empty->result());
    EXPECT_FALSE(empty->apply());
    EXPECT_FALSE(empty->errorMessage());
}

TEST_F(SourceExtractionSessionTest, TheScanNeverBlocksTheMainThread) {
    // 20,000 source files in 200 folders.
    TestSupport::TempDir tree;
    // Message numbers run from 0 to 19999 without repeats, since folder 199 and file 99 give 199 *
    // 100 + 99. The text Shared is the same in every file.
    for (int folder = 0; folder < 200; ++folder) {
        const fs::path dir = tree.path() / "src" / ("m" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 100; ++file)
            TestSupport::writeFile(dir / ("f" + std::to_string(file) + ".php"),
                                   "<?php echo __('Message " + std::to_string(folder * 100 + file) +
                                       "'); echo _e('Shared');\n");
    }
    // The manual scheduler has no worker threads, so this test needs the real one. It is declared
    // before the document and the session and so outlives both.
    VelaUI::QtScheduler scheduler;
    const std::string po = catalogScanning({"../src"});
    fs::create_directories(tree.path() / "po");
    TestSupport::writeFile(tree.path() / "po/uk.po", po);
    auto document = std::make_shared<PODocument>(tree.path() / "po/uk.po", VelaCore::POParser::parse(po),
                                                 env.preferences, scheduler);
    auto standard = SourceExtractionSession::Engine::standard();
    // Starts as true, so the check at the end also fails if the extraction never ran.
    auto onMain = std::make_shared<std::atomic<bool>>(true);
    const auto mainThread = QThread::currentThread();
    auto session = std::make_shared<SourceExtractionSession>(
        document, SourceExtractionSession::Engine{
                      [onMain, mainThread, extract = standard.extract](
                          const SourceSettings &s, const fs::path &u, const VelaCore::CancellationToken &t) {
                          *onMain = QThread::currentThread() == mainThread;
                          return extract(s, u, t);
                      },
                      standard.merge});

    // The main thread's processor time between two ticks of a 10 ms timer, and how late each tick came.
    auto threadCPU = [] {
        timespec now{};
        // Counts processor time of the calling thread alone. It must therefore be called on the
        // main thread, as it is here and in the timer's slot; the workers' time does not enter.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    std::chrono::nanoseconds longestBusy{0};
    std::chrono::nanoseconds latest{0};
    // Both baselines are taken before the session starts, so the work done inside start falls into
    // the first interval measured.
    auto lastCPU = threadCPU();
    auto lastTick = std::chrono::steady_clock::now();
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const auto cpu = threadCPU();
        const auto now = std::chrono::steady_clock::now();
        longestBusy = std::max(longestBusy, std::chrono::nanoseconds(cpu - lastCPU));
        // The part beyond the 10 ms interval: ticks 13 ms apart count as 3 ms late. An early tick
        // gives a negative value, which the starting zero absorbs.
        latest = std::max(latest, std::chrono::nanoseconds(now - lastTick - std::chrono::milliseconds(10)));
        lastCPU = cpu;
        lastTick = now;
    });
    ticks.start(10);
    session->start();
    // Waiting this way keeps the event loop turning, which both the ticks and the delivery of the
    // result need.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, 120000));
    ticks.stop();
    ASSERT_TRUE(session->result()) << session->errorMessage().value_or("");
    EXPECT_EQ(session->result()->files.size(), 20000u);
    // 20000 numbered messages and the one shared text, which is merged into a single entry.
    EXPECT_EQ(session->result()->entries.size(), 20001u);
    EXPECT_FALSE(*onMain);
    // Processor time, not the wall clock: a loaded machine delays ticks without the main thread working.
    EXPECT_LT(longestBusy, std::chrono::milliseconds(50));
    // The lateness of ticks is only printed and has no limit, because it also grows when other
    // programs occupy the machine.
    std::cout << "main thread: longest busy stretch "
              << std::chrono::duration_cast<std::chrono::microseconds>(longestBusy).count()
              << " us, latest tick " << std::chrono::duration_cast<std::chrono::milliseconds>(latest).count()
              << " ms late\n";
}
