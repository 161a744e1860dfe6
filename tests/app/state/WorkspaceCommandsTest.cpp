/*
 * Drives the workspace's user commands (quit, close, save, export, compile, merge, sheets, panels)
 * from end to end and checks what the user is asked and what the files then hold. Files are real
 * and live in a temporary folder, while settings, dialogs, panels, windows and timers are replaced
 * by objects the test controls. A typical test scripts the answers as button indices or paths,
 * issues the command, then reads the recorded questions, the alert, the document state and the
 * bytes on disk. Answers have to be queued before the command, because the command asks while it
 * runs. Delayed and posted work waits for the manual scheduler, so a test advances it before
 * looking at results.
 */
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/SheetSessions.h"
#include "app/state/platform/Notifications.h"
#include "core/checks/PluralRules.h"
#include "core/mo/MOCompiler.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneOverride.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ForeignWriteSystem.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/WriteFault.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace VelaUI;
namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::WriteFault;
using TestSupport::writeFile;

namespace {

// Parses to three entries: the header at index 0, "One" untranslated at 1 and "Two" at 2. "One"
// starts empty so that an edit reaching the disk can be told from one that was dropped.
const std::string poText = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"One\"\nmsgstr \"\"\n\nmsgid \"Two\"\nmsgstr \"Два\"\n";

// An AI run the test starts and stops by hand.
class FakeAISession final : public AISheetSession {
public:
    // The session keeps a reference, so the document has to outlive it; the tests hold the
    // document's shared pointer for that long.
    explicit FakeAISession(PODocument &document) : document_(document) {}
    PODocument &document() const override { return document_; }
    bool isRunning() const override { return running; }
    // Counting the calls lets a test show that a later quit does not stop an already stopped run a
    // second time.
    void stopRunning() override {
        running = false;
        ++stops;
    }
    bool running = false;
    int stops = 0;

private:
    PODocument &document_;
};

// A sheet session that does nothing but name its document, which is enough to make the workspace
// treat a sheet as open on it.
class FakeExtractionSession final : public SheetSession {
public:
    explicit FakeExtractionSession(PODocument &document) : document_(document) {}
    PODocument &document() const override { return document_; }

private:
    PODocument &document_;
};

// The translation of the first entry with that msgid.
std::string translationOf(const VelaCore::POCatalog &catalog, const std::string &msgid) {
    // Obsolete entries are passed over, so a message that exists only as "#~" counts as missing
    // here.
    for (const auto &entry : catalog.entries)
        if (entry.msgid == msgid && !entry.isObsolete)
            return entry.translation();
    // The marker separates an absent entry from one that is present but untranslated, which gives
    // "".
    return "<missing>";
}

// Parses the file afresh instead of asking the document, so a test sees what was really written
// even while memory holds something else.
std::string onDisk(const fs::path &path, const std::string &msgid) {
    return translationOf(VelaCore::POParser::parse(readFile(path)), msgid);
}

// Members are declared in the order they depend on each other. Destruction runs in reverse, so the
// controller goes before the workspace, and the workspace before the notifications, platform,
// scheduler and preferences it was built with.
class WorkspaceCommandsTest : public ::testing::Test {
protected:
    TestSupport::TempDir dir;
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(store);
    TestSupport::ManualScheduler scheduler;
    TestSupport::FakePlatform platform;
    Notifications notifications;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<WorkspaceController> controller;

    // Table tests call this again for each case to get an empty workspace and a new controller.
    // The folder, preferences, scheduler and platform are kept, so such a case has to reset
    // recorded questions, settings and holds that would leak into it.
    void SetUp() override {
        // Has to come before the model is built: the preferences survive a repeated SetUp, and the
        // remembered session of an earlier case must not bring its files back.
        preferences->setRestoreSession(false);
        workspace =
            std::make_unique<WorkspaceModel>(preferences, scheduler, platform.services(), notifications);
        controller = std::make_unique<WorkspaceController>(*workspace);
    }

    // Creates the parent folders too, so names such as "src/app.pot" work. A file that already
    // exists is overwritten.
    fs::path file(const std::string &name, const std::string &bytes = poText) {
        fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        writeFile(path, bytes);
        return path;
    }
    // Opens the files (written with poText when missing) and returns their documents in order.
    std::vector<WorkspaceModel::DocumentPtr> open(const std::vector<std::string> &names) {
        std::vector<fs::path> paths;
        // A file that already exists keeps its bytes, so a test can write special content with
        // file() first and then open it by the same name.
        for (const auto &name : names)
            paths.push_back(fs::exists(dir / name) ? dir / name : file(name));
        workspace->open(paths);
        // Opening finishes through posted work; without this the new documents might not be in the
        // workspace yet.
        scheduler.runPosted();
        std::vector<WorkspaceModel::DocumentPtr> documents;
        // Goes by the requested paths, not by the workspace's order, so docs[i] belongs to
        // names[i]. The path is made canonical before comparing, because a temporary folder
        // reached through a link would otherwise not equal the document's url.
        for (const auto &path : paths)
            for (const auto &document : workspace->documents())
                if (document->url() == fs::weakly_canonical(path))
                    documents.push_back(document);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(documents.size(), names.size());
        return documents;
    }
    WorkspaceModel::DocumentPtr openOne(const std::string &name) { return open({name}).front(); }
    // Edits form 0 of the first entry with that msgid, as typing in the editor would. An unknown
    // msgid is reported as a failure instead of passing silently with nothing changed.
    static void type(PODocument &document, const std::string &msgid, const std::string &text) {
        for (const auto &entry : document.catalog().entries)
            if (entry.msgid == msgid) {
                document.setTranslation(entry.id, 0, text);
                // Leaves the loop at once, so it does not go on walking a catalog that has just
                // been edited.
                return;
            }
        ADD_FAILURE() << "no entry " << msgid;
    }
    // Another program writes the file; the document hears of it and, having unsaved changes, keeps them.
    void changeOnDisk(PODocument &document, const std::string &text) {
        // The order matters: the new bytes must be on disk before the event is reported, and the
        // scheduler must then advance for the delayed reaction to run. Reporting the event by hand
        // avoids waiting for the operating system's watcher.
        writeFile(document.url(), text);
        document.watcherFired(FileEvents{.write = true});
        scheduler.advance(250);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(document.externalChange());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto &document : workspace->documents())
            result.push_back(document->url().filename().string());
        return result;
    }
    // "<closed>" would mean that the workspace still selects an id whose document is gone, a state
    // kept apart from having no selection at all.
    std::string selectedName() const {
        if (!workspace->selectedDocumentID())
            return "<none>";
        auto selected = workspace->document(*workspace->selectedDocumentID());
        return selected ? selected->url().filename().string() : "<closed>";
    }
    // Titles in the order the questions came up, including one that appears while another is still
    // waiting for its answer.
    std::vector<std::string> askedTitles() const {
        std::vector<std::string> titles;
        for (const auto &request : platform.dialogs.asked)
            titles.push_back(request.title);
        return titles;
    }
};

// --- Quitting ----------------------------------------------------------------------------------------

TEST_F(WorkspaceCommandsTest, QuittingAsksToStopTheAIRunThenAboutUnsavedChangesAndApprovesOnce) {
    // With autosave on, quitting would write the edit instead of asking about it, and the second
    // question would not appear.
    preferences->setAutoSave(false);
    auto document = openOne("a.po");
    type(*document, "One", "Один");
    auto session = std::make_shared<FakeAISession>(*document);
    session->running = true;
    workspace->setAISession(session);

    // "Скасувати" keeps the run going and asks nothing else.
    platform.dialogs.answers = {1};
    EXPECT_FALSE(controller->prepareForTermination());
    // One question although the document is dirty too: refusing to stop the run ends the quit
    // before unsaved changes are considered.
    ASSERT_EQ(platform.dialogs.asked.size(), 1u);
    // Read before the next command, since recording another question may move the stored requests
    // and leave the reference dangling.
    const AlertRequest &ai = platform.dialogs.asked[0];
    EXPECT_EQ(ai.title, "Триває ШІ-переклад");
    EXPECT_EQ(ai.message, "Зупинити його й вийти? Уже застосовані переклади залишаться у файлі.");
    EXPECT_EQ(ai.buttons, (std::vector<std::string>{"Зупинити й вийти", "Скасувати"}));
    EXPECT_EQ(ai.defaultButton, 0u);
    EXPECT_EQ(ai.cancelButton, 1u);
    EXPECT_TRUE(session->running);

    // Stopping, then cancelling the document's question: the run stays stopped, the quit is refused.
    platform.dialogs.answers = {0, 1};
    // Takes the two answers in turn: 0 stops the run, 1 cancels the question about a.po. Stopping
    // is not undone when the later question refuses the quit.
    EXPECT_FALSE(controller->prepareForTermination());
    EXPECT_FALSE(session->running);
    EXPECT_EQ(session->stops, 1);
    EXPECT_EQ(askedTitles().back(), "Зберегти зміни у «a.po»?");
    EXPECT_FALSE(workspace->terminationApproved());
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(workspace->documents().size(), 1u);

    // "Не зберігати" approves; the file keeps what it had and nothing watches or saves any more.
    platform.dialogs.answers = {2};
    // The run is stopped already, so the single answer goes to the document's question.
    EXPECT_TRUE(controller->prepareForTermination());
    EXPECT_TRUE(workspace->terminationApproved());
    EXPECT_EQ(onDisk(document->url(), "One"), "");
    EXPECT_EQ(document->watcher(), nullptr);
    EXPECT_FALSE(document->hasPendingAutosave());
    // Approval does not close the documents, so the remembered session still names the file for
    // the next start.
    EXPECT_EQ(preferences->rememberedSession(), std::vector<fs::path>{document->url()});

    // Later requests approve at once.
    const auto askedBefore = platform.dialogs.asked.size();
    // A new edit makes the document dirty again, which would raise a question if approval did not
    // short-circuit the checks. The unchanged count of questions shows that it does.
    type(*document, "Two", "ще");
    EXPECT_TRUE(controller->prepareForTermination());
    EXPECT_EQ(platform.dialogs.asked.size(), askedBefore);
    EXPECT_EQ(session->stops, 1);
}

// An approved quit switches off watching and autosaving. When the restart then fails,
// relaunchFailed() has to withdraw the approval and bring both back, and the test checks each by
// its effect: the edit is saved, a foreign write is noticed and the next quit asks again.
TEST_F(WorkspaceCommandsTest, ARelaunchWhoseHelperDidNotStartRunsOnWatchingAndSavingAndSaysWhy) {
    auto document = openOne("a.po");
    type(*document, "One", "моє");
    {
        // The automatic save fails; the user lets the change go for the restart.
        WriteFault fault(WriteFault::Kind::fullDisk, dir.path());
        platform.dialogs.answers = {2}; // "Не зберігати"
        ASSERT_TRUE(controller->prepareForTermination());
    }
    // Fixes the starting point: no watcher and an unwritten edit. Otherwise the checks below could
    // pass without relaunchFailed() having restored anything.
    ASSERT_EQ(document->watcher(), nullptr);
    ASSERT_TRUE(document->isDirty());
    // Forgets messages from the failed save, so the count below covers relaunchFailed() alone.
    platform.dialogs.informed.clear();

    controller->relaunchFailed();
    ASSERT_EQ(platform.dialogs.informed.size(), 1u);
    EXPECT_EQ(platform.dialogs.informed[0].title, "Не вдалося перезапустити Quillmarch");
    EXPECT_NE(platform.dialogs.informed[0].message.find("/bin/sh"), std::string::npos);
    EXPECT_FALSE(workspace->terminationApproved());

    // The change is saved again once the disk takes it.
    ASSERT_TRUE(document->hasPendingAutosave());
    // Advances far enough for the pending autosave to fire. The fault ended with its block, so
    // this write succeeds; runPosted() then delivers the result to the document.
    scheduler.advance(std::chrono::milliseconds(5000));
    scheduler.runPosted();
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(onDisk(document->url(), "One"), "моє");

    // Another program's write is noticed again.
    ASSERT_NE(document->watcher(), nullptr);
    // Nothing calls watcherFired() here: the event has to come from the real watcher, which proves
    // that it was started again.
    writeFile(document->url(), poText + "\nmsgid \"Three\"\nmsgstr \"\"\n");
    // Real file events arrive in real time through Qt's event loop, so this polls for up to ten
    // seconds instead of only advancing the manual clock.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The reaction to an event is delayed on the manual scheduler, so each poll advances
            // it as well. Either outcome counts as noticing: a flagged external change, or a
            // reload with four entries (header, "One", "Two", "Three").
            scheduler.advance(250);
            return document->externalChange() || document->catalog().entries.size() == 4;
        },
        10000));

    // The next quit asks again.
    type(*document, "Two", "ще");
    // Turned off so that the quit has to ask about the new edit instead of saving it.
    preferences->setAutoSave(false);
    platform.dialogs.answers = {1};
    EXPECT_FALSE(controller->prepareForTermination());
    EXPECT_EQ(askedTitles().back(), "Зберегти зміни у «a.po»?");
}

// One table for closing a dirty document: autosave on or off, with or without a foreign change,
// and each button. Each row gives whether the document closes and which translation of "One" the
// file ends up with.
TEST_F(WorkspaceCommandsTest, UnsavedChangesAreSavedAskedAboutOrDroppedAsTheUserSays) {
    struct Case {
        const char *name;
        bool autoSave;
        bool external;
        std::optional<std::size_t> answer; // none: nothing is asked
        bool closes;
        std::string onDisk; // the translation of "One" in the file afterwards
    };
    // Their version translates "One" as "чуже", so the three possible results on disk differ: ""
    // for the original, "моє" for the edit, "чуже" for the foreign file.
    const std::string theirs = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid "
                               "\"One\"\nmsgstr \"чуже\"\n";
    // The first row is the one that asks nothing. Rows five and six have autosave on as well, yet
    // they ask, because saving would overwrite another program's version. "Cancel" keeps the
    // document open, and "don't save" closes it; neither touches the file.
    const std::vector<Case> cases{
        {"autosave saves without asking", true, false, std::nullopt, true, "моє"},
        {"save", false, false, 0, true, "моє"},
        {"cancel keeps it open and dirty", false, false, 1, false, ""},
        {"don't save drops the changes", false, false, 2, true, ""},
        {"external change: save my version", true, true, 0, true, "моє"},
        {"external change: cancel", true, true, 1, false, "чуже"},
        {"external change: don't save", false, true, 2, true, "чуже"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case needs an empty workspace, since the check below expects no documents at all
        // after a successful close.
        SetUp();
        platform.dialogs.asked.clear();
        preferences->setAutoSave(c.autoSave);
        // The distance from the start of the vector is the case's index, giving case0.po to
        // case6.po. A fresh name matters because open() reuses an existing file, which would carry
        // over the previous case's translation.
        auto document = openOne(std::string("case") + std::to_string(&c - cases.data()) + ".po");
        // The edit comes before the foreign write: a clean document could simply take over the new
        // file, and changeOnDisk() expects a conflict.
        type(*document, "One", "моє");
        if (c.external)
            changeOnDisk(*document, theirs);
        if (c.answer)
            platform.dialogs.answers = {*c.answer};

        controller->close(*document);

        // With no answer expected, none is queued either, and the list of questions has to stay
        // empty.
        if (!c.answer) {
            EXPECT_TRUE(platform.dialogs.asked.empty());
        } else {
            ASSERT_EQ(platform.dialogs.asked.size(), 1u);
            const AlertRequest &asked = platform.dialogs.asked[0];
            EXPECT_EQ(asked.title, "Зберегти зміни у «" + document->url().filename().string() + "»?");
            EXPECT_EQ(asked.message,
                      c.external ? "Файл змінено ззовні. Якщо зберегти, ваша версія замінить файл на диску."
                                 : "Якщо не зберегти, зміни буде втрачено.");
            EXPECT_EQ(asked.buttons,
                      (std::vector<std::string>{c.external ? "Зберегти мою версію" : "Зберегти", "Скасувати",
                                                "Не зберігати"}));
            EXPECT_EQ(asked.defaultButton, 0u);
            EXPECT_EQ(asked.cancelButton, 1u);
            // The third button discards work and is marked so, while Return and Escape go to
            // buttons 0 and 1.
            EXPECT_EQ(asked.destructiveButton, 2u);
        }
        EXPECT_EQ(workspace->documents().empty(), c.closes);
        // Dropping changes closes the document without cleaning it. Autosave closes and answers
        // nothing, giving false; "don't save" closes with answer 2, giving true; "cancel" stays
        // open, giving true. An empty answer compares unequal to 2. The test's own pointer keeps
        // the closed document readable.
        EXPECT_EQ(document->isDirty(), !c.closes || c.answer == 2u);
        EXPECT_EQ(onDisk(document->url(), "One"), c.onDisk);
        EXPECT_TRUE(platform.dialogs.informed.empty());
    }
}

TEST_F(WorkspaceCommandsTest, AFailedAutomaticSaveStillLetsTheUserDropTheChanges) {
    // Without the question the document could never be closed and the application never quit.
    auto document = openOne("a.po");
    // Autosave is on by default here, so the commands below try to write first and ask because
    // that fails.
    type(*document, "One", "моє");
    {
        WriteFault fault(WriteFault::Kind::fullDisk, dir.path());
        platform.dialogs.answers = {0}; // "Зберегти": fails again
        // Three steps in one call: the automatic save fails, the question appears with the error
        // as its text, and answer 0 tries to save once more. The second failure is reported in a
        // separate message and the quit is refused.
        EXPECT_FALSE(controller->prepareForTermination());
        ASSERT_EQ(platform.dialogs.asked.size(), 1u);
        // Checked fatally because the following lines dereference the error.
        ASSERT_TRUE(document->lastError());
        EXPECT_EQ(platform.dialogs.asked[0].message, *document->lastError());
        EXPECT_EQ(platform.dialogs.asked[0].buttons[2], "Не зберігати");
        ASSERT_EQ(platform.dialogs.informed.size(), 1u);
        EXPECT_EQ(platform.dialogs.informed[0].title, "Не вдалося зберегти «a.po»");
        EXPECT_EQ(platform.dialogs.informed[0].message, *document->lastError());
        EXPECT_EQ(platform.dialogs.informed[0].style, AlertStyle::warning);

        platform.dialogs.answers = {2};
        // The disk still refuses writes at this point, so the quit can succeed only because
        // dropping the changes needs no write.
        EXPECT_TRUE(controller->prepareForTermination());
    }
    EXPECT_EQ(onDisk(document->url(), "One"), "");
}

TEST_F(WorkspaceCommandsTest, AChangeOnDiskThatTheAutomaticSaveMeetsIsAskedAboutWithItsOwnButton) {
    auto document = openOne("a.po");
    type(*document, "One", "моє");
    // Another program wrote the file, and the watcher has not said so yet.
    writeFile(document->url(), "msgid \"One\"\nmsgstr \"чуже\"\n");
    platform.dialogs.answers = {0};
    // Autosave tries to write first and finds that the file is no longer the one it read. The
    // question therefore carries that save's error as its text, and its first button already means
    // overwriting the other version.
    controller->close(*document);
    ASSERT_EQ(platform.dialogs.asked.size(), 1u);
    EXPECT_EQ(platform.dialogs.asked[0].message,
              "Файл змінено ззовні. Перезавантажте його або підтвердьте «Залишити моє» перед записом.");
    EXPECT_EQ(platform.dialogs.asked[0].buttons[0], "Зберегти мою версію");
    EXPECT_TRUE(workspace->documents().empty());
    // Answer 0 was given to a button that names the overwrite, so their "чуже" may be replaced.
    EXPECT_EQ(onDisk(document->url(), "One"), "моє");
}

TEST_F(WorkspaceCommandsTest, AChangeOnDiskDuringTheQuestionIsNotOverwrittenByAPlainSave) {
    // The user answered "Зберегти" without having been told of the other program's version.
    preferences->setAutoSave(false);
    auto document = openOne("a.po");
    type(*document, "One", "моє");
    const std::string theirs = "msgid \"One\"\nmsgstr \"чуже\"\n";
    // The hook runs after the question has been built and before its answer is used, which is
    // exactly the gap being tested.
    platform.dialogs.whileAsking = [&](const AlertRequest &) { changeOnDisk(*document, theirs); };
    platform.dialogs.answers = {0};
    controller->close(*document);
    // The button shown was the plain one, so pressing it cannot count as consent to overwrite a
    // version the user had not heard of.
    EXPECT_EQ(platform.dialogs.asked[0].buttons[0], "Зберегти");
    ASSERT_EQ(platform.dialogs.informed.size(), 1u);
    EXPECT_EQ(platform.dialogs.informed[0].title, "Не вдалося зберегти «a.po»");
    // Compares whole files, not one entry, so even a partial write over their version would show.
    EXPECT_EQ(readFile(document->url()), theirs);
    EXPECT_EQ(workspace->documents().size(), 1u);

    // Asked again, the question names the change and "Зберегти мою версію" overrules it.
    platform.dialogs.whileAsking = nullptr;
    platform.dialogs.answers = {0};
    // The document now knows of the external change, so the same answer index 0 belongs to a
    // different button and the save goes through.
    controller->close(*document);
    EXPECT_EQ(platform.dialogs.asked.back().buttons[0], "Зберегти мою версію");
    EXPECT_TRUE(workspace->documents().empty());
    EXPECT_EQ(onDisk(document->url(), "One"), "моє");
}

// Each command arrives while an older autosave write is still held on a worker. It must neither
// report that as a failure nor lose the edit made after the write began, and it has to finish
// without the test releasing the held job first.
TEST_F(WorkspaceCommandsTest, ASaveThatMeetsTheAutosaveInFlightWaitsForItAndIsNoFailure) {
    const std::vector<std::pair<const char *, std::function<void(PODocument &)>>> commands{
        {"close", [&](PODocument &document) { controller->close(document); }},
        {"quit", [&](PODocument &) { EXPECT_TRUE(controller->prepareForTermination()); }},
        {"save", [&](PODocument &document) { controller->save(document); }},
        {"save all", [&](PODocument &) { controller->saveAll(); }},
    };
    for (const auto &[name, command] : commands) {
        SCOPED_TRACE(name);
        SetUp();
        // Jobs run freely while the file is opened, because a held load would leave open() without
        // a document. Holding starts after that.
        scheduler.setHoldsBackgroundJobs(false);
        auto document = openOne(std::string(name) + ".po");
        scheduler.setHoldsBackgroundJobs(true);
        type(*document, "One", "в дорозі");
        scheduler.advance(900); // the autosave's write starts and waits on a held worker
        // Makes sure the collision really exists; otherwise the command would be an ordinary save
        // and the case would prove nothing.
        ASSERT_TRUE(document->isSaving());
        // Typed after the autosave took its content, so the write in flight cannot contain it.
        // Finding it on disk shows that the command wrote a newer state.
        type(*document, "Two", "пізніше");

        command(*document);
        EXPECT_TRUE(platform.dialogs.asked.empty());
        EXPECT_TRUE(platform.dialogs.informed.empty());
        EXPECT_FALSE(workspace->alert());
        // Checked before any job is released: the command has to have written by the time it
        // returns.
        EXPECT_EQ(onDisk(document->url(), "Two"), "пізніше");
        // Lets leftover work finish and checks again, since a late autosave could otherwise put
        // its older content, without "пізніше", over the newer file.
        scheduler.releaseAllJobs();
        scheduler.runPosted();
        EXPECT_EQ(onDisk(document->url(), "Two"), "пізніше");
        // The scheduler is shared by all cases, so holding must not carry over into the next one.
        scheduler.setHoldsBackgroundJobs(false);
    }
}

TEST_F(WorkspaceCommandsTest, DocumentsThatCloseOrChangeWhileAQuestionIsUpAreSeenAsTheyAreAfterIt) {
    preferences->setAutoSave(false);
    auto docs = open({"d.po", "a.po", "c.po"});
    // Copies of the shared pointers keep c.po's document alive after it closes, so its url can
    // still be read below.
    auto d = docs[0], a = docs[1], c = docs[2];
    type(*a, "One", "a");
    type(*c, "One", "c");
    // While a.po's question is up, c.po is closed (its own question answered "Не зберігати") and d.po,
    // already passed over, gets unsaved changes.
    bool once = false;
    // The hook is called for c.po's nested question as well. The title check and the flag let it
    // act once, at a.po's question, instead of closing c.po over and over.
    platform.dialogs.whileAsking = [&](const AlertRequest &request) {
        if (once || request.title != "Зберегти зміни у «a.po»?")
            return;
        once = true;
        controller->close(*c);
        type(*d, "One", "d");
    };
    platform.dialogs.answers = {2, 0, 0}; // c.po's question is answered first: it comes up inside a.po's
    // Trace: d.po is clean and passed over, a.po asks, and inside that c.po asks and takes answer
    // 2. Then a.po takes 0, and the renewed look at the documents finds d.po dirty, which takes
    // the last 0. Working from a list made at the start would miss d.po and still visit the closed
    // c.po.
    EXPECT_TRUE(controller->prepareForTermination());
    EXPECT_EQ(askedTitles(), (std::vector<std::string>{"Зберегти зміни у «a.po»?", "Зберегти зміни у «c.po»?",
                                                       "Зберегти зміни у «d.po»?"}));
    // c.po is gone because it was closed for real, while the quit itself leaves the saved
    // documents in the workspace.
    EXPECT_EQ(names(), (std::vector<std::string>{"d.po", "a.po"}));
    EXPECT_EQ(onDisk(a->url(), "One"), "a");
    EXPECT_EQ(onDisk(c->url(), "One"), "");
    EXPECT_EQ(onDisk(d->url(), "One"), "d");
}

TEST_F(WorkspaceCommandsTest, ADocumentSavedWhileItsQuestionIsUpClosesAndQuitChecksDoNotNest) {
    preferences->setAutoSave(false);
    auto docs = open({"a.po", "b.po"});
    type(*docs[0], "One", "a");
    type(*docs[1], "One", "b");
    // a.po is saved from elsewhere while its question is up: "Зберегти" finds nothing left to save.
    platform.dialogs.whileAsking = [&](const AlertRequest &request) {
        // The ASSERT returns from this lambda only, which is enough to mark the test as failed.
        if (request.title == "Зберегти зміни у «a.po»?")
            ASSERT_TRUE(docs[0]->save(false));
    };
    platform.dialogs.answers = {0};
    // The answer asks for a save of a document that has become clean in the meantime; that counts
    // as success and the close goes on.
    controller->close(*docs[0]);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.po"}));
    EXPECT_TRUE(platform.dialogs.informed.empty());

    // A second termination request while the first one's question is up is refused, not asked twice.
    platform.dialogs.whileAsking = [&](const AlertRequest &) {
        // The inner request returns false without putting up a question of its own, so the single
        // queued answer stays for the outer one.
        EXPECT_FALSE(controller->prepareForTermination());
    };
    platform.dialogs.answers = {1};
    EXPECT_FALSE(controller->prepareForTermination());
    EXPECT_EQ(askedTitles().back(), "Зберегти зміни у «b.po»?");
    // One question for a.po and one for b.po; a nested quit that asked would make it three.
    EXPECT_EQ(platform.dialogs.asked.size(), 2u);
}

// --- Closing -----------------------------------------------------------------------------------------

TEST_F(WorkspaceCommandsTest, ClosingSelectsTheNeighbourOrKeepsTheSelection) {
    // Selection rules for closing, as a table: what is selected, what is closed in turn, and what
    // should remain and be selected.
    struct Case {
        std::string selected;
        std::vector<std::string> closing; // closed one after the other
        std::vector<std::string> left;
        std::string selectedAfter;
    };
    // Closing the selected b.po selects c.po, which moves into its place. Closing the selected
    // last one falls back to the one before it. Closing a document that is not selected leaves the
    // selection alone, and closing the last one left clears it.
    const std::vector<Case> cases{
        {"b.po", {"b.po"}, {"a.po", "c.po"}, "c.po"},
        {"c.po", {"c.po"}, {"a.po", "b.po"}, "b.po"},
        {"c.po", {"a.po"}, {"b.po", "c.po"}, "c.po"},
        {"a.po", {"a.po", "b.po", "c.po"}, {}, "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected + " closing " + c.closing.front());
        SetUp();
        auto docs = open({"a.po", "b.po", "c.po"});
        for (const auto &document : docs)
            if (document->url().filename() == c.selected)
                workspace->setSelectedDocumentID(document->id());
        // The outer loop keeps the order given by the case; docs holds its own pointers, so
        // closing a document does not disturb the iteration.
        for (const auto &name : c.closing)
            for (const auto &document : docs)
                if (document->url().filename() == name)
                    controller->close(*document);
        EXPECT_EQ(names(), c.left);
        EXPECT_EQ(selectedName(), c.selectedAfter);
    }
}

// A closed document can live on through pointers held elsewhere, as it does here. The test checks
// that closing cuts its ties: undo steps, watcher, pending autosave, remembered session, signals
// and callbacks.
TEST_F(WorkspaceCommandsTest, AClosedDocumentLeavesNoTrace) {
    auto docs = open({"a.po", "b.po"});
    auto a = docs[0];
    type(*a, "One", "saved first");
    // Index 1 is "One", after the header. Together with the typing this leaves something to undo,
    // so the cleared history below means something.
    a->toggleFuzzy(a->catalog().entries[1].id);
    ASSERT_TRUE(a->undoManager().canUndo());
    // Autosave is on, so the edit is written as part of closing and no answer is queued.
    controller->close(*a);

    EXPECT_EQ(names(), std::vector<std::string>{"b.po"});
    EXPECT_EQ(onDisk(a->url(), "One"), "saved first");
    EXPECT_FALSE(a->undoManager().canUndo());
    EXPECT_FALSE(a->undoManager().canRedo());
    EXPECT_EQ(preferences->rememberedSession(), std::vector<fs::path>{docs[1]->url()});
    EXPECT_EQ(a->watcher(), nullptr);
    EXPECT_FALSE(a->hasPendingAutosave());
    // Its changes no longer reach the workspace, and a late report of it reaches nothing.
    QSignalSpy changed(workspace.get(), &WorkspaceModel::changed);
    // Something on the closed document has to change for the spy to have a chance to count a
    // forwarded signal.
    a->setFilter(EntryFilter::fuzzy);
    EXPECT_EQ(changed.count(), 0);
    // An empty std::function converts to false, so these show that the callbacks were cleared and
    // not merely left unused.
    EXPECT_FALSE(a->onFileSaved);
    EXPECT_FALSE(a->onStatus);
    EXPECT_FALSE(a->moConflict);
}

TEST_F(WorkspaceCommandsTest, TheDocumentOfASheetIsNotClosed) {
    preferences->setAutoSave(false);
    auto docs = open({"a.po", "b.po"});
    auto a = docs[0];
    // Makes the document dirty, so a close that got past the sheet check would put up a question
    // and be noticed.
    type(*a, "One", "a");
    // The three kinds of sheet, each tied to the same document; any one of them has to block
    // closing it.
    const std::vector<std::function<void()>> sheets{
        [&] { workspace->setPropertiesDocument(a); },
        [&] { workspace->setAISession(std::make_shared<FakeAISession>(*a)); },
        [&] { workspace->setExtractionSession(std::make_shared<FakeExtractionSession>(*a)); },
    };
    for (const auto &openSheet : sheets) {
        openSheet();
        EXPECT_TRUE(workspace->isDocumentSheetOpen());
        controller->close(*a);
        EXPECT_EQ(workspace->documents().size(), 2u);
        EXPECT_TRUE(platform.dialogs.asked.empty());
        // Clears all three whichever one was opened, so each round starts with no sheet.
        workspace->setPropertiesDocument(nullptr);
        workspace->setAISession(nullptr);
        workspace->setExtractionSession(nullptr);
        EXPECT_FALSE(workspace->isDocumentSheetOpen());
    }
    // Another document closes while a sheet shows.
    workspace->setPropertiesDocument(a);
    // The block concerns the document the sheet belongs to, not the whole workspace. b.po is
    // clean, so it closes without a question.
    controller->close(*docs[1]);
    EXPECT_EQ(names(), std::vector<std::string>{"a.po"});
}

TEST_F(WorkspaceCommandsTest, CloseActsOnTheWindowInFrontThenTheDocumentThenTheMainWindow) {
    // Plain objects are enough, since the test compares windows by address alone.
    QObject mainWindow, settingsWindow, sheet;
    auto &windows = platform.windowHelpers;
    // Tells the window helpers which object counts as a sheet; the commands treat that one
    // differently from an ordinary window.
    windows.sheets = {&sheet};
    workspace->setMainWindow(&mainWindow);
    auto document = openOne("a.po");

    // A settings window in front is closed, not the document.
    windows.focused = &settingsWindow;
    // The document is open and could be closed, but the window in front comes first.
    controller->closeCurrentFile();
    EXPECT_EQ(windows.closeRequests, std::vector<QObject *>{&settingsWindow});
    EXPECT_EQ(workspace->documents().size(), 1u);
    // With the main window (or a sheet) in front the document closes; then the main window itself.
    for (QObject *front : {static_cast<QObject *>(&mainWindow), &sheet}) {
        windows.closeRequests.clear();
        windows.focused = front;
        // The first round closed the document, so the second one needs it opened again for the
        // sheet case.
        if (workspace->documents().empty())
            openOne("a.po");
        controller->closeCurrentFile();
        EXPECT_TRUE(workspace->documents().empty());
        // Closing the document must not ask the main window to close in the same step.
        EXPECT_TRUE(windows.closeRequests.empty());
    }
    windows.focused = &mainWindow;
    // The document is gone by now, so the same command moves on to the main window.
    controller->closeCurrentFile();
    EXPECT_EQ(windows.closeRequests, std::vector<QObject *>{&mainWindow});

    // Close Window: a window in front other than the main one; never a sheet, but then the main window.
    windows.closeRequests.clear();
    windows.focused = &settingsWindow;
    workspace->closeWindow();
    windows.focused = &sheet;
    workspace->closeWindow();
    // One request per call: the settings window itself, then the main window in place of the
    // sheet.
    EXPECT_EQ(windows.closeRequests, (std::vector<QObject *>{&settingsWindow, &mainWindow}));
    // Without a known main window the window in front is closed, and with none in front nothing.
    workspace->setMainWindow(nullptr);
    // From here the main window is unknown, so the window in front has nothing to be compared with
    // and is closed as it is. The second call has no window in front and adds no request.
    windows.closeRequests.clear();
    windows.focused = &mainWindow;
    workspace->closeWindow();
    windows.focused = nullptr;
    workspace->closeWindow();
    EXPECT_EQ(windows.closeRequests, std::vector<QObject *>{&mainWindow});
    (void)document;
}

// --- New translation ---------------------------------------------------------------------------------

TEST(WorkspaceInferredLanguageTest, TakesAKnownNameOfTheFileOrOfItsFirstFolderOtherThanLCMessages) {
    // The pt-BR row depends on this language being known; without the check a missing rule would
    // look like a fault in the path handling.
    ASSERT_TRUE(VelaCore::PluralRules::rule("pt_BR"));
    struct Case {
        const char *path;
        std::optional<std::string> language;
    };
    // The file name is tried first, so "/p/de/fr.po" gives "fr". Otherwise the folders are walked
    // upwards past any LC_MESSAGES, and the first other one decides: two nested LC_MESSAGES still
    // lead to "de", but "extra" hides "fr". A hyphen is read as an underscore. "uk_UA_x" has 7
    // characters and is too long, while "uk_UA" has 5.
    const std::vector<Case> cases{
        {"/p/uk/LC_MESSAGES/app.po", "uk"},
        {"/p/pt-BR.po", "pt_BR"},
        {"/p/project/messages.po", std::nullopt},
        {"/p/de/LC_MESSAGES/LC_MESSAGES/x.po", "de"},
        {"/p/fr/extra/x.po", std::nullopt},         // only the innermost other folder counts
        {"/p/project/de_DE_euro.po", std::nullopt}, // a name longer than 6 is never taken
        {"/p/uk/de_DE_euro.po", "uk"},
        {"/p/uk_UA_x/LC_MESSAGES/x.po", std::nullopt},
        {"/p/uk_UA/LC_MESSAGES/x.po", "uk_UA"},
        {"/p/de/fr.po", "fr"},
        {"x.po", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Works on the path's text alone; none of these files exist.
        EXPECT_EQ(WorkspaceModel::inferredLanguage(c.path), c.language);
    }
}

TEST(WorkspaceMakeTranslationTest, PluralEntriesGetTheFormsOfTheTargetsLanguageElseTheTemplates) {
    // Builds a template whose entry 1 is a plural with two empty forms. An empty first argument
    // leaves the Plural-Forms line out completely, which differs from declaring a count of zero.
    auto templateWith = [](const std::string &pluralForms, const std::string &extraForms) {
        std::string text = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=CHARSET\\n\"\n";
        if (!pluralForms.empty())
            text += "\"Plural-Forms: " + pluralForms + "\\n\"\n";
        text += "\nmsgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n" + extraForms;
        return VelaCore::POParser::parse(text);
    };
    struct Case {
        const char *name;
        const char *target;
        std::string pluralForms;
        std::string extraForms; // more forms on an entry of the template
        std::size_t forms;
    };
    // The sources in order of precedence: the target's language gives 3 for "uk" although the
    // template declares 2; for "xx" the declared 4 is used; with no declaration the largest number
    // of forms found counts, here 5 over 2. The result is kept between 1 and 1000, so a declared 0
    // gives 1 and 5000 gives 1000.
    const std::vector<Case> cases{
        {"known language", "/p/uk.po", "nplurals=2; plural=(n != 1);", "", 3},
        {"declared by the template", "/p/xx/t.po", "nplurals=4; plural=n%4;", "", 4},
        {"the template's count", "/p/xx/t.po", "",
         "\nmsgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\n"
         "msgstr[3] \"\"\nmsgstr[4] \"\"\n",
         5},
        {"at least one", "/p/xx/t.po", "nplurals=0; plural=0;", "", 1},
        {"at most 1000", "/p/xx/t.po", "nplurals=5000; plural=0;", "", 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto made = WorkspaceModel::makeTranslation(templateWith(c.pluralForms, c.extraForms), c.target, "",
                                                    std::chrono::system_clock::now());
        // Fatal, because index 1 is read next and would be out of range if the plural entry were
        // lost.
        ASSERT_GE(made.entries.size(), 2u);
        EXPECT_EQ(made.entries[1].translations.size(), c.forms);
        for (const auto &form : made.entries[1].translations)
            EXPECT_EQ(form, "");
    }
}

TEST_F(WorkspaceCommandsTest, ANewTranslationIsWrittenOpenedAndValidByMsgfmt) {
    if (!TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt (GNU gettext) is not installed";
    // A zone away from UTC, so that a revision date written in UTC or with the wrong sign would be
    // noticed further down.
    TestSupport::ZoneOverride zone("UTC+2"); // POSIX: two hours west of UTC
    preferences->setTranslatorName(QStringLiteral("Олена"));
    preferences->setTranslatorEmail(QStringLiteral("olena@example.org"));
    // Each part of the template covers one rule checked below: header placeholders and a fuzzy
    // header, a fuzzy message with a previous msgid, a plural with two forms, an entry with a
    // context and an empty msgid that could be mistaken for the header, and an obsolete entry that
    // must not be carried over.
    const fs::path templ =
        file("src/app.pot", "# header comment\n#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n"
                            "\"Project-Id-Version: App 1.0\\n\"\n\"Last-Translator: FULL NAME\\n\"\n"
                            "\"Language: \\n\"\n\"Content-Type: text/plain; charset=CHARSET\\n\"\n"
                            "\"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n\"\n\n"
                            "#. extracted\n#: src/a.c:1\n#, fuzzy, c-format\n#| msgid \"Old %d\"\n"
                            "msgid \"New %d\"\nmsgstr \"\"\n\n"
                            "#, c-format\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\n"
                            "msgstr[1] \"\"\n\n"
                            "msgctxt \"menu\"\nmsgid \"\"\nmsgstr \"\"\n\n"
                            "#~ msgid \"Gone\"\n#~ msgstr \"\"\n");
    const fs::path target = dir / "po" / "uk" / "LC_MESSAGES" / "app.po";
    fs::create_directories(target.parent_path());
    // The outer list has one element for each time the panel is shown, the inner one holds the
    // files chosen then.
    platform.filePanels.openAnswers = {{templ}};
    platform.filePanels.saveAnswers = {target};
    // Holding the jobs lets the test look at the state between the two panels.
    scheduler.setHoldsBackgroundJobs(true);

    controller->newTranslationFromTemplate();
    ASSERT_EQ(platform.filePanels.openRequests.size(), 1u);
    EXPECT_EQ(platform.filePanels.openRequests[0].title, "Створити переклад із шаблону");
    EXPECT_EQ(platform.filePanels.openRequests[0].message, "Виберіть файл шаблону .pot");
    EXPECT_EQ(platform.filePanels.openRequests[0].allowedExtensions, std::vector<std::string>{"pot"});
    EXPECT_FALSE(platform.filePanels.openRequests[0].allowsMultipleSelection);
    EXPECT_TRUE(platform.filePanels.openRequests[0].directory.empty()) << "no document to start beside";
    // The template is read in the background; the target panel comes after.
    ASSERT_EQ(scheduler.heldJobCount(), 1u);
    // The second panel depends on the template having been read, so it must not appear while that
    // job is held.
    EXPECT_TRUE(platform.filePanels.saveRequests.empty());
    scheduler.releaseAllJobs();
    // The job's result comes back as posted work; running it shows the target panel, takes the
    // queued path and goes on to create and open the file.
    scheduler.runPosted();
    ASSERT_EQ(platform.filePanels.saveRequests.size(), 1u);
    EXPECT_EQ(platform.filePanels.saveRequests[0].title, "Новий файл перекладу");
    EXPECT_EQ(platform.filePanels.saveRequests[0].suggestedFileName, "app.po");
    EXPECT_EQ(platform.filePanels.saveRequests[0].allowedExtensions, std::vector<std::string>{"po"});
    EXPECT_TRUE(platform.filePanels.saveRequests[0].canCreateDirectories);
    EXPECT_EQ(platform.filePanels.saveRequests[0].directory, templ.parent_path()) << "beside the template";

    ASSERT_EQ(workspace->documents().size(), 1u);
    auto document = workspace->currentDocument();
    EXPECT_EQ(document->url(), target);
    // The document is opened from the file just written, so there is nothing left to save.
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(workspace->statusMessage(), "Створено app.po");
    EXPECT_EQ(preferences->rememberedSession(), std::vector<fs::path>{target});
    EXPECT_EQ(platform.recentDocuments.noted.front(), target);

    // An independent judge: GNU msgfmt checks the header and the plural forms, which the project's
    // own parser might accept by sharing a mistake with the writer.
    const auto check =
        TestSupport::run("msgfmt --check -o /dev/null " + TestSupport::shellQuote(target.string()));
    EXPECT_EQ(check.status, 0) << check.err;
    // Everything below is read back from the file, not from the open document.
    const auto written = VelaCore::POParser::parse(readFile(target));
    const auto header = written.header();
    EXPECT_EQ(header.value("Last-Translator"), "Олена <olena@example.org>");
    // 10:00 at -0200 is 12:00 UTC. The expected value is fixed, so the time cannot come from the
    // real clock.
    EXPECT_EQ(header.value("PO-Revision-Date"), "2026-03-14 10:00-0200");
    EXPECT_EQ(header.charset(), "UTF-8");
    // "app" is no known language, so it comes from the folder above LC_MESSAGES.
    EXPECT_EQ(header.value("Language"), "uk");
    // Replaces the template's placeholder expression, which msgfmt would reject.
    EXPECT_EQ(header.value("Plural-Forms"), VelaCore::PluralRules::rule("uk")->expression);
    EXPECT_EQ(header.value("Project-Id-Version"), "App 1.0");
    ASSERT_TRUE(written.headerIndex());
    // A template's header is usually fuzzy; the new file's is filled in, so the mark has to go.
    EXPECT_FALSE(written.entries[*written.headerIndex()].isFuzzy());
    EXPECT_EQ(written.entries[*written.headerIndex()].translatorComments,
              VelaCore::TextList{std::vector<std::string>{"header comment"}});

    ASSERT_EQ(written.entries.size(), 4u); // header, two messages, the entry with a context; no obsolete one
    const auto &plain = written.entries[1];
    EXPECT_EQ(plain.msgid, "New %d");
    EXPECT_FALSE(plain.isFuzzy());
    // Just the fuzzy mark is dropped; c-format stays because it describes the message, not its
    // translation.
    EXPECT_EQ(plain.normalizedFlags(), std::vector<std::string>{"c-format"});
    // The earlier msgid belongs to a translation that was out of date, and a new file has no such
    // translation.
    EXPECT_FALSE(plain.previousMsgid);
    EXPECT_EQ(plain.references, (VelaCore::InlineTextList{"src/a.c:1"}));
    EXPECT_EQ(plain.translations, (VelaCore::InlineTextList{""}));
    const auto &plural = written.entries[2];
    // The template has two forms and Ukrainian needs three, so an empty one was added.
    EXPECT_EQ(plural.translations, (VelaCore::InlineTextList(3, std::string())));
    // The context keeps this entry from being taken for a second header in spite of its empty
    // msgid.
    EXPECT_EQ(written.entries[3].context, "menu");
    EXPECT_EQ(written.entries[3].msgid, "");

    // A second new translation to the same, now open, file is refused and writes nothing.
    const std::string before = readFile(target);
    platform.filePanels.openAnswers = {{templ}};
    // The same file spelled through "..", so comparing the paths as plain text would miss that it
    // is open.
    platform.filePanels.saveAnswers = {dir / "po" / "uk" / "LC_MESSAGES" / ".." / "LC_MESSAGES" / "app.po"};
    controller->newTranslationFromTemplate();
    scheduler.releaseAllJobs();
    scheduler.runPosted();
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Файл уже відкрито");
    EXPECT_EQ(workspace->alert()->message, "Виберіть інший шлях, щоб не перезаписати відкритий документ.");
    EXPECT_EQ(readFile(target), before);
    EXPECT_EQ(workspace->documents().size(), 1u);
    // The panel was told so before it asked about replacing.
    ASSERT_TRUE(platform.filePanels.saveRequests.back().refusal);
    // The callback answers for the path as the user picks it: a value is a refusal, an empty
    // result lets the panel go on.
    EXPECT_TRUE(platform.filePanels.saveRequests.back().refusal(target));
    EXPECT_FALSE(platform.filePanels.saveRequests.back().refusal(dir / "other.po"));
}

TEST_F(WorkspaceCommandsTest, ANewTranslationReportsATemplateThatDoesNotLoadOrATargetThatCannotBeWritten) {
    const fs::path broken = file("broken.pot", "msgid \"x\"\nmsgstr \"unterminated\n");
    platform.filePanels.openAnswers = {{broken}};
    controller->newTranslationFromTemplate();
    // Jobs are not held in this test, so running the posted work is enough to bring the result of
    // the read back.
    scheduler.runPosted();
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Не вдалося створити переклад");
    EXPECT_FALSE(workspace->alert()->message.empty());
    // A template that cannot be read ends the command before a target is asked for.
    EXPECT_TRUE(platform.filePanels.saveRequests.empty());
    // Cleared so that the next ASSERT sees a new alert and not this one.
    workspace->setAlert(std::nullopt);

    const fs::path templ = file("t.pot", poText);
    // An ordinary file used as if it were a folder: no file can be created beneath it, which makes
    // the write fail without any injected fault.
    const fs::path notAFolder = file("plain-file");
    platform.filePanels.openAnswers = {{templ}};
    platform.filePanels.saveAnswers = {notAFolder / "t.po"};
    controller->newTranslationFromTemplate();
    scheduler.runPosted();
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Не вдалося створити переклад");
    EXPECT_TRUE(workspace->documents().empty());

    // Cancelling either panel ends the command quietly.
    workspace->setAlert(std::nullopt);
    platform.filePanels.openAnswers = {{templ}};
    // The open panel has an answer but the save panel has none left, so the target is cancelled.
    // The next call finds no open answer either, and the first panel is cancelled.
    controller->newTranslationFromTemplate();
    scheduler.runPosted();
    controller->newTranslationFromTemplate();
    scheduler.runPosted();
    EXPECT_FALSE(workspace->alert());
    EXPECT_TRUE(workspace->documents().empty());
}

// --- Saving --------------------------------------------------------------------------------------------

TEST_F(WorkspaceCommandsTest, SaveAsMayReplaceTheDocumentsOwnFileButNotAnotherOpenOne) {
    auto docs = open({"a.po", "b.po"});
    // Opening leaves the last file selected, and "save as" acts on the selection, so a.po is
    // chosen explicitly.
    workspace->setSelectedDocumentID(docs[0]->id());
    type(*docs[0], "One", "a");

    platform.filePanels.saveAnswers = {docs[1]->url()};
    controller->saveCurrentAs();
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Файл уже відкрито");
    // The refusal has to come before any writing: b.po still has its original empty translation.
    EXPECT_EQ(onDisk(docs[1]->url(), "One"), "");
    EXPECT_EQ(docs[0]->url().filename(), "a.po");
    workspace->setAlert(std::nullopt);

    // The panel is told the same before it asks about replacing: the other document's file, also through a
    // link, is refused; the document's own file and a new one are not.
    fs::create_symlink(docs[1]->url(), dir / "b-link.po");
    // Takes a copy of the callback, so it can be tried with several paths after the panel has
    // closed and more requests have been recorded.
    const auto refusal = platform.filePanels.saveRequests.back().refusal;
    ASSERT_TRUE(refusal);
    // The link's name is not open, but the file it leads to is, and that is what saving would
    // replace.
    for (const fs::path &refused : {docs[1]->url(), dir / "b-link.po"}) {
        const std::optional<SaveRefusal> said = refusal(refused);
        ASSERT_TRUE(said) << refused;
        EXPECT_EQ(said->title, "Файл уже відкрито");
        EXPECT_EQ(said->message, "Виберіть інший шлях, щоб не перезаписати відкритий документ.");
    }
    EXPECT_FALSE(refusal(docs[0]->url()));
    EXPECT_FALSE(refusal(dir / "new.po"));

    // The own path, reached through a link: saved in place.
    fs::create_symlink(docs[0]->url(), dir / "link.po");
    platform.filePanels.saveAnswers = {dir / "link.po"};
    // The chosen path resolves to the document's own file, so this is a plain save. The url keeps
    // the real name, while the status line shows the name the user picked.
    controller->saveCurrentAs();
    EXPECT_FALSE(workspace->alert());
    EXPECT_EQ(platform.filePanels.saveRequests.back().title, "Зберегти переклад як…");
    EXPECT_EQ(platform.filePanels.saveRequests.back().suggestedFileName, "a.po");
    EXPECT_EQ(docs[0]->url(), dir / "a.po");
    EXPECT_EQ(onDisk(dir / "a.po", "One"), "a");
    // Saving through the link must not put a regular file in its place.
    EXPECT_TRUE(fs::is_symlink(dir / "link.po"));
    EXPECT_EQ(workspace->statusMessage(), "Збережено як link.po");

    // A new name: the document moves there, the session and the recent files follow.
    platform.filePanels.saveAnswers = {dir / "copy.po"};
    controller->saveCurrentAs();
    EXPECT_EQ(docs[0]->url(), dir / "copy.po");
    EXPECT_EQ(onDisk(dir / "copy.po", "One"), "a");
    // The new path takes over a.po's position, so the order of the documents survives a restart.
    EXPECT_EQ(preferences->rememberedSession(), (std::vector<fs::path>{dir / "copy.po", docs[1]->url()}));
    EXPECT_EQ(preferences->recentFiles().front(), QString::fromStdString((dir / "copy.po").string()));
    EXPECT_EQ(workspace->statusMessage(), "Збережено як copy.po");
}

TEST_F(WorkspaceCommandsTest, SaveAsThatMeetsAnotherProgramsWriteStillTakesTheSessionAndRecentFilesAlong) {
    auto docs = open({"a.po", "b.po"});
    workspace->setSelectedDocumentID(docs[0]->id());
    type(*docs[0], "One", "a");
    const fs::path target = dir / "theirs.po";
    // The target exists already, so this save replaces a file, and another program's write can
    // slip in between.
    file("theirs.po", poText);
    const std::string theirs = poText + "\nmsgid \"Theirs\"\nmsgstr \"\"\n";
    TestSupport::ForeignWriteSystem system;
    // Runs from inside the document's own write and puts their content at the target, a moment the
    // test could not hit from outside.
    system.act = [&] { writeFile(target, theirs); };
    docs[0]->setWriterSystem(system);

    platform.filePanels.saveAnswers = {target};
    controller->saveCurrentAs();
    // Their file is kept and the failure said; the document stays with it, its edit unwritten.
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Не вдалося зберегти");
    EXPECT_EQ(readFile(target), theirs);
    // The document moves to the target although the write failed. The session and the recent files
    // must follow it, or the next start would open a.po again.
    EXPECT_EQ(docs[0]->url(), target);
    EXPECT_TRUE(docs[0]->isDirty());
    EXPECT_EQ(preferences->rememberedSession(), (std::vector<fs::path>{target, docs[1]->url()}));
    EXPECT_EQ(preferences->recentFiles().front(), QString::fromStdString(target.string()));
}

TEST_F(WorkspaceCommandsTest, ACatalogReadWithLossesIsReplacedOnlyWhenTheUserSaysSo) {
    // Line 8 holds a byte that is not UTF-8.
    const std::string lossy = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                              "msgid \"One\"\nmsgstr \"\"\n\nmsgid \"Two\"\nmsgstr \"Д\xFF\"\n";
    file("a.po", lossy);
    auto document = openOne("a.po");
    // The rest depends on the reader having recorded the damage; without it every save below would
    // be an ordinary one.
    ASSERT_TRUE(document->hasUnconfirmedLoss());
    type(*document, "One", "Один");

    // Ctrl+S asks; "Скасувати" leaves the file and says nothing more.
    platform.dialogs.answers = {1};
    // The edit is ordinary, but writing the catalog back would also replace the line that could
    // not be read completely, so the save asks first.
    controller->save(*document);
    ASSERT_EQ(platform.dialogs.asked.size(), 1u);
    const AlertRequest &question = platform.dialogs.asked.back();
    EXPECT_EQ(question.title, "Замінити «a.po» версією з утратами?");
    EXPECT_NE(question.message.find("Рядок 8: "), std::string::npos) << question.message;
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Замінити файл", "Скасувати"}));
    EXPECT_EQ(question.cancelButton, 1u);
    // Differs from the question about unsaved changes, where Return saves: here the default is the
    // cancel button.
    EXPECT_EQ(question.defaultButton, 1u) << "Return does not destroy";
    EXPECT_EQ(readFile(dir / "a.po"), lossy);
    EXPECT_FALSE(workspace->alert());
    EXPECT_TRUE(document->hasUnconfirmedLoss());

    // Quitting with autosave on does not save it silently: the question says what was lost.
    platform.dialogs.answers = {1};
    // Autosave is on and would normally make quitting silent, but an unconfirmed loss turns it
    // into a question.
    EXPECT_FALSE(controller->prepareForTermination());
    EXPECT_NE(platform.dialogs.asked.back().message.find("Рядок 8: "), std::string::npos);
    EXPECT_EQ(readFile(dir / "a.po"), lossy);

    // "Замінити файл" writes it; no question after that.
    platform.dialogs.answers = {0};
    controller->save(*document);
    EXPECT_EQ(onDisk(dir / "a.po", "One"), "Один");
    // The consent is remembered in the document, and the file on disk is now its own output, so
    // the second edit below saves without asking.
    EXPECT_FALSE(document->hasUnconfirmedLoss());
    const std::size_t asked = platform.dialogs.asked.size();
    type(*document, "One", "Одна");
    controller->save(*document);
    EXPECT_EQ(platform.dialogs.asked.size(), asked);
    EXPECT_EQ(onDisk(dir / "a.po", "One"), "Одна");
}

TEST_F(WorkspaceCommandsTest, FilePanelsStartBesideTheCurrentDocument) {
    auto document = openOne("po/a.po");
    const fs::path folder = document->url().parent_path();
    // No panel answers are queued in this test, so each panel is cancelled and what counts is the
    // recorded request.
    controller->saveCurrentAs();
    ASSERT_EQ(platform.filePanels.saveRequests.size(), 1u);
    EXPECT_EQ(platform.filePanels.saveRequests[0].directory, folder);
    EXPECT_EQ(platform.filePanels.saveRequests[0].suggestedFileName, "a.po");
    // Both commands stop at their first panel, giving two open requests in this order.
    controller->mergeCurrentWithTemplate();
    controller->newTranslationFromTemplate();
    ASSERT_EQ(platform.filePanels.openRequests.size(), 2u);
    EXPECT_EQ(platform.filePanels.openRequests[0].title, "Оновити з шаблону");
    EXPECT_EQ(platform.filePanels.openRequests[0].directory, folder);
    EXPECT_EQ(platform.filePanels.openRequests[1].title, "Створити переклад із шаблону");
    EXPECT_EQ(platform.filePanels.openRequests[1].directory, folder);
}

TEST_F(WorkspaceCommandsTest, AnMODocumentIsExportedAsPOText) {
    if (!TestSupport::hasCommand("msgunfmt"))
        GTEST_SKIP() << "msgunfmt (GNU gettext) is not installed";
    // Compiles the MO with the project's own code so that the test has a binary to open; GNU
    // msgunfmt judges the result below.
    const auto compiled = VelaCore::MOCompiler::compile(VelaCore::POParser::parse(poText));
    file("m.mo", std::string(compiled.data.begin(), compiled.data.end()));
    auto document = openOne("m.mo");
    ASSERT_TRUE(document->isCompiledMO());

    platform.filePanels.saveAnswers = {dir / "m.po"};
    controller->saveCurrentAs();
    EXPECT_EQ(platform.filePanels.saveRequests.back().title, "Експортувати MO як PO…");
    EXPECT_EQ(platform.filePanels.saveRequests.back().suggestedFileName, "m.po");
    // The export turns the open document into the new PO file; it does not merely write a copy
    // beside the MO.
    EXPECT_FALSE(document->isCompiledMO());
    EXPECT_EQ(document->url(), dir / "m.po");
    // The same messages as GNU gettext reads from the MO file.
    const auto fromMO = TestSupport::run("msgunfmt " + TestSupport::shellQuote((dir / "m.mo").string()));
    ASSERT_EQ(fromMO.status, 0) << fromMO.err;
    const auto exported = VelaCore::POParser::parse(readFile(dir / "m.po"));
    // What msgunfmt reads from the same MO is the reference. If the MO does not hold a message,
    // both sides give "<missing>" and still agree.
    const auto oracle = VelaCore::POParser::parse(fromMO.out);
    EXPECT_EQ(translationOf(exported, "Two"), translationOf(oracle, "Two"));
    EXPECT_EQ(translationOf(exported, "One"), translationOf(oracle, "One"));
    // rfind with position 0 matches only at the very start, so this checks that the file begins
    // with the header entry.
    EXPECT_EQ(readFile(dir / "m.po").rfind("msgid \"\"", 0), 0u);
}

// msgfmt's MO holds the last message in the system-dependent table, which the reader leaves out.
std::optional<std::string> moWithSystemDependentString(const fs::path &folder) {
    // The c-format flag is needed: it makes msgfmt treat <PRIuMAX> as depending on the system. The
    // result is empty when msgfmt cannot be used, and callers skip their test then.
    return TestSupport::msgfmtBytes(
        poText + "\n#, c-format\nmsgid \"%<PRIuMAX> files\"\nmsgstr \"%<PRIuMAX> файлів\"\n", folder);
}

// The view over the bytes lasts as long as the local string, and the translation is returned as a
// string of its own.
std::string moTranslation(const fs::path &mo, const std::string &msgid) {
    const std::string bytes = readFile(mo);
    return translationOf(
        VelaCore::MOReader::parse(
            std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()), "m"),
        msgid);
}

TEST_F(WorkspaceCommandsTest, ExportingAnMOReadWithLossesAsksBeforeTheCompiledMOReplacesIt) {
    const std::optional<std::string> lossy = moWithSystemDependentString(dir.path());
    if (!lossy)
        GTEST_SKIP() << "msgfmt (GNU gettext) is needed to make an MO with system-dependent strings";
    // Each case exports one lossy MO so that the compiled result lands on the file that was read,
    // once directly and once by way of a linked folder.
    struct Case {
        const char *folder;
        const char *exported; // where the PO goes, in the case's folder
        const char *linkedMO; // an MO folder that is a link to the case's folder, when set
    };
    // "beside" writes m.po next to m.mo, so compiling replaces that m.mo. "linked" writes po/m.po,
    // and the folder set for MO files is a link back to the case's folder, so the output reaches
    // the same m.mo by another path.
    const Case cases[] = {
        {"beside", "m.po", nullptr},
        {"linked", "po/m.po", "mo-link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        // Canonical from the start, because the document's url is compared with paths built from
        // it.
        const fs::path folder = fs::weakly_canonical(dir / c.folder);
        fs::create_directories(folder / "po");
        const fs::path mo = folder / "m.mo";
        writeFile(mo, *lossy);
        if (c.linkedMO) {
            fs::create_directory_symlink(folder, dir / c.linkedMO);
            preferences->setExtraMODirectory(QString::fromStdString((dir / c.linkedMO).string()));
        } else {
            // The preferences are shared by both cases, so a case without a link sets the folder
            // back to none.
            preferences->setExtraMODirectory(QString());
        }
        auto document = openOne(std::string(c.folder) + "/m.mo");
        ASSERT_TRUE(document->hasUnconfirmedLoss());
        const fs::path exported = folder / c.exported;

        // "Скасувати": nothing is written, the document stays with its file and its loss.
        platform.dialogs.asked.clear();
        // The panel is answered first and the question follows, because whether an MO will be
        // overwritten depends on the chosen target.
        platform.dialogs.answers = {1};
        platform.filePanels.saveAnswers = {exported};
        controller->saveCurrentAs();
        ASSERT_EQ(platform.dialogs.asked.size(), 1u);
        EXPECT_EQ(platform.dialogs.asked[0].title, "Замінити «m.mo» версією з утратами?");
        EXPECT_NE(platform.dialogs.asked[0].message.find("MO містить системно-залежні рядки"),
                  std::string::npos);
        EXPECT_NE(platform.dialogs.asked[0].message.find("MO, зібраний після збереження, замінить цей файл"),
                  std::string::npos)
            << platform.dialogs.asked[0].message;
        EXPECT_EQ(readFile(mo), *lossy);
        // Cancelling stops the PO as well, not just the compilation after it.
        EXPECT_FALSE(fs::exists(exported));
        EXPECT_EQ(document->url(), mo);
        EXPECT_TRUE(document->hasUnconfirmedLoss());

        // "Замінити файл": the PO is written and the MO compiled from it replaces the file read.
        platform.dialogs.answers = {0};
        platform.filePanels.saveAnswers = {exported};
        controller->saveCurrentAs();
        // Counts both rounds: the cancelled question and this one.
        EXPECT_EQ(platform.dialogs.asked.size(), 2u);
        EXPECT_EQ(document->url(), exported);
        EXPECT_EQ(onDisk(exported, "Two"), "Два");
        // Differs from the bytes that were read, so the MO really was rebuilt; the next line shows
        // that its translation is intact.
        EXPECT_NE(readFile(mo), *lossy);
        EXPECT_EQ(moTranslation(mo, "Two"), "Два");
        // The lossy file has been replaced with consent, so nothing is left to protect.
        EXPECT_FALSE(document->lossyFile());
        // Both cases run in one workspace here, since SetUp is not called again between them.
        controller->close(*document);
    }
}

TEST_F(WorkspaceCommandsTest, AnMOExportedWithoutCompilingIsNotReplacedByLaterCompilationsUntilAgreed) {
    const std::optional<std::string> lossy = moWithSystemDependentString(dir.path());
    if (!lossy)
        GTEST_SKIP() << "msgfmt (GNU gettext) is needed to make an MO with system-dependent strings";
    // Without a compilation the export writes the PO alone and leaves the MO as it is, which is
    // why no consent is needed at first.
    preferences->setCompileOnSave(false);
    const fs::path mo = file("m.mo", *lossy);
    auto document = openOne("m.mo");
    ASSERT_TRUE(document->hasUnconfirmedLoss());

    // Nothing compiles after this export, so nothing is asked.
    platform.filePanels.saveAnswers = {dir / "m.po"};
    controller->saveCurrentAs();
    EXPECT_TRUE(platform.dialogs.asked.empty());
    EXPECT_EQ(document->url(), dir / "m.po");
    EXPECT_EQ(readFile(mo), *lossy);
    // The document has moved to m.po but still remembers the MO it was read from, so a later
    // compilation can recognise that file.
    EXPECT_EQ(document->lossyFile(), mo);

    // Compiling turned on: the autosave writes the PO, and its compilation leaves the MO alone and says why.
    preferences->setCompileOnSave(true);
    // An edit gives the autosave something to write. No user is there to be asked during an
    // autosave, so the compilation has to refuse by itself.
    type(*document, "Two", "Двоє");
    scheduler.advance(10000);
    scheduler.runPosted();
    EXPECT_EQ(onDisk(dir / "m.po", "Two"), "Двоє");
    // The two results are kept apart: the PO counts as saved although compiling it failed.
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(readFile(mo), *lossy);
    ASSERT_NE(document->compileState().asFailure(), nullptr);
    EXPECT_EQ(document->compileState().asFailure()->message,
              VelaCore::tr("«%@» прочитано з утратами, тому MO не записано поверх нього без вашої згоди. "
                           "Збережіть переклад і підтвердьте заміну або виберіть іншу теку для MO.",
                           std::string("m.mo")));

    // Build MO says so too.
    workspace->compile(*document);
    // An explicit build shows the refusal as an alert, whereas after the autosave it could be seen
    // in the compile state alone.
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Помилка компіляції MO");
    EXPECT_EQ(readFile(mo), *lossy);
    workspace->setAlert(std::nullopt);

    // Ctrl+S asks about the MO file; "Скасувати" keeps it.
    platform.dialogs.answers = {1};
    // An explicit save can ask, and the question names m.mo, the file at risk, although the
    // document itself is m.po.
    controller->save(*document);
    ASSERT_EQ(platform.dialogs.asked.size(), 1u);
    EXPECT_EQ(platform.dialogs.asked[0].title, "Замінити «m.mo» версією з утратами?");
    EXPECT_EQ(readFile(mo), *lossy);

    // Agreed: the MO is compiled from the translation, and later saves ask nothing.
    platform.dialogs.answers = {0};
    controller->save(*document);
    EXPECT_EQ(moTranslation(mo, "Two"), "Двоє");
    ASSERT_NE(document->compileState().asSuccess(), nullptr);
    // A further edit and save show that the consent holds beyond the save it was given for: the MO
    // follows, and the count stays at the two earlier questions.
    type(*document, "Two", "Дві");
    controller->save(*document);
    EXPECT_EQ(platform.dialogs.asked.size(), 2u);
    EXPECT_EQ(moTranslation(mo, "Two"), "Дві");
}

TEST_F(WorkspaceCommandsTest, SavingReportsEveryFailureInOneAlert) {
    // b.po stays unedited, so it must not turn up in the list of failures.
    auto docs = open({"a.po", "b.po", "c.po"});
    type(*docs[0], "One", "a");
    type(*docs[2], "One", "c");
    {
        WriteFault fault(WriteFault::Kind::fullDisk, dir.path());
        controller->saveAll();
    }
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Не вдалося зберегти");
    // Both errors are dereferenced on the next line, so they have to exist.
    ASSERT_TRUE(docs[0]->lastError() && docs[2]->lastError());
    // Failures are joined in document order, each with its file name and with an empty line
    // between them.
    EXPECT_EQ(workspace->alert()->message,
              "a.po: " + *docs[0]->lastError() + "\n\nc.po: " + *docs[2]->lastError());
    workspace->setAlert(std::nullopt);

    // Once writing works, all of them are saved and nothing is said.
    controller->saveAll();
    EXPECT_FALSE(workspace->alert());
    EXPECT_EQ(onDisk(docs[0]->url(), "One"), "a");
    EXPECT_EQ(onDisk(docs[2]->url(), "One"), "c");

    // One document: its own name in the title.
    type(*docs[1], "One", "b");
    {
        WriteFault fault(WriteFault::Kind::fullDisk, dir.path());
        controller->save(*docs[1]);
    }
    // With a single document the name moves to the title, so the message is the bare error without
    // the "b.po: " prefix.
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Не вдалося зберегти b.po");
    EXPECT_EQ(workspace->alert()->message, *docs[1]->lastError());
}

TEST_F(WorkspaceCommandsTest, RevertAsksAndGoesBackToTheOpenedFile) {
    auto document = openOne("a.po");
    type(*document, "One", "змінено");
    ASSERT_TRUE(document->canRevertToOpened());
    // The first answer cancels, and the edit has to survive the question.
    platform.dialogs.answers = {1};
    controller->revertCurrent();
    EXPECT_EQ(translationOf(document->catalog(), "One"), "змінено");
    ASSERT_EQ(platform.dialogs.asked.size(), 1u);
    const AlertRequest &asked = platform.dialogs.asked[0];
    EXPECT_EQ(asked.title, "Повернути «a.po» до відкритої версії?");
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Повернути", "Скасувати"}));
    // Reverting discards the edit, so the confirming button is the destructive one here.
    EXPECT_EQ(asked.destructiveButton, 0u);
    EXPECT_EQ(asked.cancelButton, 1u);
    EXPECT_EQ(asked.style, AlertStyle::warning);

    platform.dialogs.answers = {0};
    controller->revertCurrent();
    // "One" was untranslated when the file was opened.
    EXPECT_EQ(translationOf(document->catalog(), "One"), "");
    EXPECT_EQ(workspace->statusMessage(), "Повернуто до відкритої версії");

    // Nothing to revert, or a sheet open: no question.
    type(*document, "One", "знову");
    workspace->setPropertiesDocument(document);
    controller->revertCurrent();
    // Still the two questions from above. The document is dirty again, so the open sheet is what
    // holds the command back.
    EXPECT_EQ(platform.dialogs.asked.size(), 2u);
}

// --- Compiling and merging -------------------------------------------------------------------------

TEST_F(WorkspaceCommandsTest, CompileAllCountsPOFilesAndListsEveryFailure) {
    if (!TestSupport::hasCommand("msgunfmt"))
        GTEST_SKIP() << "msgunfmt (GNU gettext) is not installed";
    // Only a template and an MO document: nothing to compile.
    const auto compiled = VelaCore::MOCompiler::compile(VelaCore::POParser::parse(poText));
    file("m.mo", std::string(compiled.data.begin(), compiled.data.end()));
    // t.pot becomes the first document of the workspace; the end of the test relies on that.
    open({"t.pot", "m.mo"});
    workspace->compileAll();
    EXPECT_EQ(workspace->statusMessage(), "Немає PO-файлів для компіляції");
    EXPECT_FALSE(workspace->alert());

    auto docs = open({"x/app.po", "y/app.po"});
    workspace->compileAll();
    // Four documents are open by now, and the template and the MO are left out of the count.
    EXPECT_EQ(workspace->statusMessage(), "Компіляцію завершено. Файлів: 2");
    const auto mo = TestSupport::run("msgunfmt " + TestSupport::shellQuote((dir / "x" / "app.mo").string()));
    ASSERT_EQ(mo.status, 0) << mo.err;
    EXPECT_EQ(translationOf(VelaCore::POParser::parse(mo.out), "Two"), "Два");

    // One folder for MO files: both compile to the same name, and both are counted and listed.
    fs::create_directories(dir / "mo");
    // Output names come from the file name alone, so x/app.po and y/app.po would both write
    // mo/app.mo.
    preferences->setExtraMODirectory(QString::fromStdString((dir / "mo").string()));
    workspace->compileAll();
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Помилка компіляції MO");
    // Built from each document's own failure, so the test fixes how the list is put together
    // without repeating the error's wording.
    std::string expected;
    for (const auto &document : docs) {
        ASSERT_NE(document->compileState().asFailure(), nullptr);
        expected += (expected.empty() ? "" : "\n\n") + std::string("app.po: ") +
                    document->compileState().asFailure()->message;
    }
    EXPECT_EQ(workspace->alert()->message, expected);
    // Neither wins the clash: writing one would leave a single MO that silently lacks the other's
    // messages.
    EXPECT_FALSE(fs::exists(dir / "mo" / "app.mo"));

    // compile() of one document reports its failure the same way; of a template, nothing.
    workspace->setAlert(std::nullopt);
    workspace->compile(*docs[1]);
    ASSERT_TRUE(workspace->alert());
    // The message for one document carries no file name prefix, unlike the list above.
    EXPECT_EQ(workspace->alert()->message, docs[1]->compileState().asFailure()->message);
    workspace->setAlert(std::nullopt);
    // The first document is the template, which the command passes over without an alert.
    workspace->compile(*workspace->documents().front());
    EXPECT_FALSE(workspace->alert());
}

TEST_F(WorkspaceCommandsTest, CompilingSaysHowManyEntriesTheMOCannotHoldAndTheEntriesShowWhy) {
    // U+0000 written as the escapes "\0" and "\000" in two of five translations.
    file("nul.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                   "msgid \"One\"\nmsgstr \"Один\"\n\nmsgid \"Two\"\nmsgstr \"Два\\0два\"\n\n"
                   "msgid \"Three\"\nmsgstr \"Три\"\n\nmsgid \"Four\"\nmsgstr \"Чотири\\000\"\n\n"
                   "msgid \"Five\"\nmsgstr \"П'ять\"\n");
    auto document = open({"nul.po"}).front();
    workspace->compile(*document);

    const CompileState &state = document->compileState();
    ASSERT_NE(state.asSuccess(), nullptr);
    // Cuts the label at its last " · " before comparing. The numbers are "One", "Three" and "Five"
    // written, "Two" and "Four" left out.
    EXPECT_EQ(state.shortLabel("uk").substr(0, state.shortLabel("uk").rfind(" · ")),
              "MO готовий · записів: 3, пропущено: 2");
    EXPECT_NE(state.details("uk").find(
                  "\nПропущено записів із символами U+0000 або U+0004, які неможливо записати в MO: 2\n"),
              std::string::npos)
        << state.details("uk");
    EXPECT_EQ(workspace->statusMessage(),
              "nul.po: пропущено записів із символами U+0000 або U+0004, які неможливо записати в MO: 2");
    if (TestSupport::hasCommand("msgunfmt")) {
        const auto mo = TestSupport::run("msgunfmt " + TestSupport::shellQuote((dir / "nul.mo").string()));
        ASSERT_EQ(mo.status, 0) << mo.err;
        const auto back = VelaCore::POParser::parse(mo.out);
        // Read by GNU gettext: an entry with U+0000 is left out as a whole, not cut off at that
        // character. MO strings end with a zero byte, so "Два\0два" would otherwise come back as
        // "Два".
        EXPECT_EQ(translationOf(back, "Two"), "<missing>");
        EXPECT_EQ(translationOf(back, "Five"), "П'ять");
    }

    // The two entries show why, as errors; the others nothing.
    scheduler.advance(200);
    // Filters by kind, severity and text, so other remarks on the same entries do not count.
    // Walking the catalog keeps the names in file order.
    std::vector<std::string> marked;
    for (const auto &entry : document->catalog().entries)
        for (const auto &issue : document->issues(entry.id))
            if (issue.kind == VelaCore::ValidationIssue::Kind::other &&
                issue.severity == VelaCore::ValidationIssue::Severity::error &&
                issue.message.find("U+0000") != std::string::npos)
                marked.push_back(entry.msgid);
    EXPECT_EQ(marked, (std::vector<std::string>{"Two", "Four"}));
    EXPECT_EQ(document->stats().errors, 2);
}

TEST_F(WorkspaceCommandsTest, MergeSavesFirstThenReportsTheFiveCounts) {
    // Against the template's "Keep", "Back" and "Added" this gives one case of each kind: "Keep"
    // is in both, "Old" is missing from the template, "Back" returns from the obsolete entries and
    // "Added" is new.
    const std::string current = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                "msgid \"Keep\"\nmsgstr \"Лишити\"\n\nmsgid \"Old\"\nmsgstr \"Старе\"\n\n"
                                "#~ msgid \"Back\"\n#~ msgstr \"Назад\"\n";
    const fs::path templ =
        file("new.pot", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                        "msgid \"Keep\"\nmsgstr \"\"\n\nmsgid \"Back\"\nmsgstr \"\"\n\n"
                        "msgid \"Added\"\nmsgstr \"\"\n");
    file("a.po", current);
    auto document = openOne("a.po");
    // An unsaved edit, so that the merge has something to save first.
    type(*document, "Keep", "Лишити!");

    // The save before the merge fails: nothing is merged.
    platform.filePanels.openAnswers = {{templ}};
    platform.dialogs.answers = {0};
    {
        WriteFault fault(WriteFault::Kind::fullDisk, dir.path());
        // The question is answered with "Оновити" and the save fails after it. The merge must not
        // go on from there, since it would mix with an edit that never reached the disk.
        controller->mergeCurrentWithTemplate();
    }
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Не вдалося зберегти");
    EXPECT_EQ(workspace->alert()->message, *document->lastError());
    EXPECT_EQ(translationOf(document->catalog(), "Added"), "<missing>");
    workspace->setAlert(std::nullopt);
    const AlertRequest &asked = platform.dialogs.asked.back();
    EXPECT_EQ(asked.title, "Оновити a.po з new.pot?");
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Оновити", "Скасувати"}));
    EXPECT_EQ(platform.filePanels.openRequests.back().title, "Оновити з шаблону");
    EXPECT_EQ(platform.filePanels.openRequests.back().message, "Виберіть свіжий .pot файл");

    // "Скасувати" ends it.
    platform.filePanels.openAnswers = {{templ}};
    platform.dialogs.answers = {1};
    controller->mergeCurrentWithTemplate();
    EXPECT_FALSE(workspace->alert());
    // Saving comes after the question, so cancelling leaves the edit unsaved as well.
    EXPECT_TRUE(document->isDirty());

    platform.filePanels.openAnswers = {{templ}};
    platform.dialogs.answers = {0};
    controller->mergeCurrentWithTemplate();
    ASSERT_TRUE(workspace->alert());
    // The counts follow from the entries above: "Added" is added, "Back" restored, "Old" marked
    // obsolete and "Keep" unchanged. The edit to "Keep" does not count as an update, because its
    // msgid is the same in both files.
    EXPECT_EQ(workspace->alert()->title, "Оновлено з шаблону");
    EXPECT_EQ(workspace->alert()->message,
              "Додано: 1\nОновлено: 0\nВідновлено: 1\nПозначено застарілими: 1\nБез змін: 1");
    EXPECT_EQ(onDisk(document->url(), "Keep"), "Лишити!");
    // onDisk() passes over obsolete entries, so finding "Назад" shows that the entry is live again
    // with its old translation.
    EXPECT_EQ(onDisk(document->url(), "Back"), "Назад");
    // Empty and not "<missing>": the new message is there, waiting to be translated.
    EXPECT_EQ(onDisk(document->url(), "Added"), "");
}

TEST_F(WorkspaceCommandsTest, MergeIsNotOfferedForAnMODocumentOrWhileASheetIsOpen) {
    const auto compiled = VelaCore::MOCompiler::compile(VelaCore::POParser::parse(poText));
    file("m.mo", std::string(compiled.data.begin(), compiled.data.end()));
    auto mo = openOne("m.mo");
    // The MO document is the current one here. Opening a.po afterwards makes that current, so the
    // second call tests the sheet and not the MO rule.
    controller->mergeCurrentWithTemplate();
    auto po = openOne("a.po");
    workspace->setPropertiesDocument(po);
    controller->mergeCurrentWithTemplate();
    EXPECT_TRUE(platform.filePanels.openRequests.empty());
    EXPECT_TRUE(platform.dialogs.asked.empty());
    (void)mo;
}

// --- Entries, documents, sheets ------------------------------------------------------------------------

TEST_F(WorkspaceCommandsTest, EntryCommandsActOnTheSelectedEntryButNeverTheHeader) {
    // Adds an obsolete entry, to show that such entries can be acted on while the header cannot.
    file("a.po", poText + "\n#~ msgid \"Gone\"\n#~ msgstr \"Було\"\n");
    auto document = openOne("a.po");
    // Takes the obsolete flag as well, because a live and an obsolete entry may share a msgid. It
    // throws when nothing matches, which GoogleTest reports as a failure.
    auto idOf = [&](const std::string &msgid, bool obsolete) {
        for (const auto &entry : document->catalog().entries)
            if (entry.msgid == msgid && entry.isObsolete == obsolete)
                return entry.id;
        throw std::runtime_error("no entry");
    };
    // A copy of the whole header, so that a change to any of its fields would be noticed and not
    // just one to its text.
    const VelaCore::POEntry before = *document->entry(idOf("", false));

    document->setSelectedEntryID(std::nullopt);
    EXPECT_FALSE(workspace->canActOnEntry());
    document->setSelectedEntryID(idOf("", false));
    EXPECT_FALSE(workspace->canActOnEntry());
    // All three commands run with the header selected. The entry must stay equal to the copy and
    // no undo step may appear, not even one that changes nothing.
    workspace->toggleFuzzy();
    workspace->copySourceToTranslation();
    workspace->clearTranslation();
    EXPECT_EQ(*document->entry(idOf("", false)), before);
    EXPECT_FALSE(document->undoManager().canUndo());

    document->setSelectedEntryID(idOf("Gone", true));
    EXPECT_TRUE(workspace->canActOnEntry());
    workspace->toggleFuzzy();
    EXPECT_TRUE(document->entry(idOf("Gone", true))->isFuzzy());
    // Each command names its undo step; the name is what an undo menu can show.
    EXPECT_EQ(document->undoManager().undoActionName(), "Нечіткий переклад");

    document->setSelectedEntryID(idOf("One", false));
    workspace->copySourceToTranslation();
    EXPECT_EQ(translationOf(document->catalog(), "One"), "One");
    EXPECT_EQ(document->undoManager().undoActionName(), "Копіювати оригінал");
    workspace->clearTranslation();
    EXPECT_EQ(translationOf(document->catalog(), "One"), "");
    EXPECT_EQ(document->undoManager().undoActionName(), "Очистити переклад");

    // Not while a sheet is open.
    workspace->setPropertiesDocument(document);
    workspace->copySourceToTranslation();
    EXPECT_EQ(translationOf(document->catalog(), "One"), "");
}

TEST_F(WorkspaceCommandsTest, TheNeighbouringDocumentIsSelectedAroundTheEnds) {
    // With one document the next one is the document itself, so stepping must leave the selection
    // as it is.
    auto single = openOne("a.po");
    workspace->selectAdjacentDocument(1);
    EXPECT_EQ(selectedName(), "a.po");
    open({"b.po", "c.po"});
    struct Step {
        int step;
        std::string selected;
    };
    // Opening b.po and c.po leaves c.po selected. From there +1 wraps to a.po and +1 gives b.po;
    // -1 returns to a.po, -1 wraps back to c.po and -1 ends at b.po.
    const std::vector<Step> steps{{1, "a.po"}, {1, "b.po"}, {-1, "a.po"}, {-1, "c.po"}, {-1, "b.po"}};
    for (const Step &s : steps) {
        workspace->selectAdjacentDocument(s.step);
        EXPECT_EQ(selectedName(), s.selected);
    }
    // The sheet belongs to a.po while b.po is selected; an open sheet freezes the selection
    // whichever document it is for.
    workspace->setPropertiesDocument(single);
    workspace->selectAdjacentDocument(1);
    EXPECT_EQ(selectedName(), "b.po");
}

TEST_F(WorkspaceCommandsTest, SheetsOpenOnlyWhenTheirRulesAllow) {
    // Records each call to a factory, so the test can tell a session that was reused or refused
    // from one that was made anew.
    std::vector<WorkspaceModel::DocumentPtr> madeFor;
    workspace->makeAISession = [&](const WorkspaceModel::DocumentPtr &document) {
        madeFor.push_back(document);
        return std::make_shared<FakeAISession>(*document);
    };
    workspace->makeExtractionSession = [&](const WorkspaceModel::DocumentPtr &document) {
        madeFor.push_back(document);
        return std::make_shared<FakeExtractionSession>(*document);
    };

    // Without an AI configuration: the settings on the AI tab; once closed, the configuration is read again.
    auto templ = openOne("t.pot");
    workspace->presentAITranslation();
    EXPECT_EQ(platform.windows.settingsShown, std::vector<std::optional<std::string>>{std::string("ai")});
    EXPECT_FALSE(workspace->aiSession());
    // The key is added while the settings are open; closing them is what makes the workspace read
    // the configuration again.
    platform.aiKeys.keys["provider.openai"] = "key";
    platform.windows.closeSettings();
    EXPECT_TRUE(workspace->aiConfigured());
    // A template gets no AI run.
    workspace->presentAITranslation();
    EXPECT_FALSE(workspace->aiSession());

    auto document = openOne("a.po");
    workspace->presentAITranslation();
    ASSERT_TRUE(workspace->aiSession());
    EXPECT_EQ(&workspace->aiSession()->document(), document.get());
    EXPECT_TRUE(workspace->isDocumentSheetOpen());
    // While it runs it stays; the other sheets wait.
    static_cast<FakeAISession &>(*workspace->aiSession()).running = true;
    // Clearing is refused while the run goes on. The cast is valid because the factory above makes
    // this type.
    workspace->clearAISession();
    EXPECT_TRUE(workspace->aiSession());
    // Both commands have to leave the AI sheet alone: one document sheet at a time.
    workspace->showTranslationProperties(false);
    workspace->extractFromSources();
    EXPECT_FALSE(workspace->propertiesDocument());
    EXPECT_FALSE(workspace->extractionSession());
    static_cast<FakeAISession &>(*workspace->aiSession()).running = false;
    workspace->clearAISession();
    EXPECT_FALSE(workspace->aiSession());

    // No source paths: the properties sheet asks for them first.
    workspace->setExtractAfterProperties(true);
    // Extraction needs to know where the sources are, so it opens the properties sheet with the
    // hint instead. The flag set just before is reset, so a leftover request does not start an
    // extraction when the sheet closes.
    workspace->extractFromSources();
    EXPECT_EQ(workspace->propertiesDocument(), document);
    EXPECT_TRUE(workspace->propertiesSuggestSources());
    EXPECT_FALSE(workspace->extractAfterProperties());
    EXPECT_FALSE(workspace->extractionSession());
    // Closes the properties sheet, which would otherwise block the extraction below.
    workspace->setPropertiesDocument(nullptr);

    // With a source path: the extraction session.
    document->addHeaderField("X-Quillmarch-SearchPath-0", "src");
    workspace->extractFromSources();
    ASSERT_TRUE(workspace->extractionSession());
    EXPECT_EQ(&workspace->extractionSession()->document(), document.get());
    // A second run would replace the one the sheet shows.
    const auto running = workspace->extractionSession();
    workspace->extractFromSources();
    EXPECT_EQ(workspace->extractionSession(), running);
    // One AI run and one extraction. The template, the blocked calls and the repeated extraction
    // made no session.
    EXPECT_EQ(madeFor, (std::vector<WorkspaceModel::DocumentPtr>{document, document}));
    // The extraction sheet is still open here, so the properties are refused; they open once it is
    // cleared.
    workspace->showTranslationProperties(false);
    EXPECT_FALSE(workspace->propertiesDocument());
    workspace->setExtractionSession(nullptr);

    workspace->showTranslationProperties(false);
    EXPECT_EQ(workspace->propertiesDocument(), document);
    // The hint about sources belongs to the detour through extraction; opening the properties
    // directly does not show it.
    EXPECT_FALSE(workspace->propertiesSuggestSources());
    (void)templ;
}

TEST_F(WorkspaceCommandsTest, OpenPanelSettingsHelpAndCopyingThePath) {
    const fs::path a = file("a.po");
    const fs::path b = file("b.po");
    // One showing of the panel that returns two files, as a multiple selection does.
    platform.filePanels.openAnswers = {{a, b}};
    controller->presentOpenPanel();
    scheduler.runPosted();
    ASSERT_EQ(platform.filePanels.openRequests.size(), 1u);
    const OpenPanelRequest &panel = platform.filePanels.openRequests[0];
    EXPECT_EQ(panel.title, "Відкрити переклад");
    EXPECT_EQ(panel.message, "Виберіть файли .po, .pot або .mo");
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"po", "pot", "mo"}));
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.po", "b.po"}));

    workspace->copyCurrentPath();
    // The path of b.po, since the last file opened becomes the selected one.
    EXPECT_EQ(platform.clipboard.text, b.string());
    EXPECT_EQ(workspace->statusMessage(), "Шлях скопійовано");

    workspace->showSettings();
    workspace->showSettings(std::string("editor"));
    // No value means that no tab was asked for; the second call passes its tab on.
    EXPECT_EQ(platform.windows.settingsShown,
              (std::vector<std::optional<std::string>>{std::nullopt, std::string("editor")}));
    workspace->showHelp();
    EXPECT_TRUE(platform.windows.helpOpen());
}

} // namespace
