/*
 * Checks how an open document reacts when another program changes its file. Most tests write a
 * catalog, open it through `Env`, change the file behind the document, hand it a `FileEvents`
 * through `watcherFired`, and advance the scheduler by 250 so the delayed check runs. They then
 * compare the document's flag, message, catalog and undo history with the bytes on disk. Time
 * moves when a test advances it, so the order of write, event and advance is part of each
 * scenario. One test takes its events from real inotify, and others place the foreign write inside
 * the document's own read or write.
 */
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/platform/InotifyHub.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/ForeignWriteSystem.h"
#include "tests/support/app/QtPrinting.h"

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace VelaUI;
using TestSupport::bytesOf;
using TestSupport::ForeignWriteSystem;
using TestSupport::readFile;
using TestSupport::temporaryFilesIn;
using TestSupport::writeFile;
using VelaCore::POEntry;

namespace {

// Builds a header, "Open" with context "menu", "Open" without context, "Close", then `extra`. The
// text of `open` goes in unescaped, so it must hold no quotes or backslashes. The layout matters
// too: the table test expects a save to reproduce these bytes exactly, so a change of spacing here
// can break it.
std::string catalogText(const std::string &open, const std::string &extra = "") {
    return "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
           "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"" +
           open +
           "\"\n\n"
           "msgid \"Open\"\nmsgstr \"Відкрити (без контексту)\"\n\n"
           "msgid \"Close\"\nmsgstr \"Закрити\"\n" +
           extra;
}

// Every test follows one file, a.po.
struct Env : TestSupport::DocumentEnv {
    // Built from the base's `dir`, which exists by then because a base class is initialised before
    // the members of the derived one.
    std::filesystem::path path = dir.path() / "a.po";

    // The `DocumentEnv::` qualifier is needed: this overload hides the base's `open`, so a plain
    // `open(path)` would not compile.
    std::unique_ptr<PODocument> open() { return DocumentEnv::open(path); }
    std::unique_ptr<PODocument> make(StampedFile read) { return DocumentEnv::make(path, std::move(read)); }
};

// `withContext` asks whether a context is present, not what it is, which is enough to tell the two
// "Open" entries apart. The result points into the document's own catalog, so look the entry up
// again after a reload instead of keeping the pointer.
const POEntry *find(const PODocument &document, const std::string &msgid, bool withContext) {
    for (const POEntry &e : document.catalog().entries)
        if (!e.isHeader() && e.msgid == msgid && e.context.has_value() == withContext)
            return &e;
    return nullptr;
}

std::string menuOpen(const PODocument &document) {
    const POEntry *e = find(document, "Open", true);
    return e ? e->translations.at(0) : "<none>";
}

// Another program's writes: in place (same file), or a new file renamed over the path.
void writeInPlace(const std::filesystem::path &path, const std::string &text) {
    writeFile(path, text);
}
void renameOver(const std::filesystem::path &path, const std::string &text) {
    // The temporary sits in the same directory so that the rename stays within one filesystem,
    // where it replaces the target in one step. The path then names a different file, which a
    // watch held on the old one does not follow.
    const auto temporary = path.parent_path() / "incoming.tmp";
    writeFile(temporary, text);
    std::filesystem::rename(temporary, path);
}

} // namespace

// Each row: what happens on disk, the document's state before, and what the check that follows leaves.
TEST(PODocumentExternalTest, ChangesOnDiskTable) {
    // The two texts differ in the "menu" translation alone; "Close" is in both, so a selection on
    // it can survive a reload.
    const std::string ours = catalogText("Відкрити");
    const std::string theirs = catalogText("Відкрити (їхнє)");
    const std::string dirtyReason =
        VelaCore::tr("Файл змінено ззовні. Ваші незбережені зміни ще не записані.");
    const std::string offReason =
        VelaCore::tr("Файл змінено ззовні. Перезавантажте його або залиште поточну версію.");
    // Filling `%@` with an empty string leaves the fixed part of the message, which can then be
    // matched as a prefix whatever detail about the failure follows it.
    const std::string unreadablePrefix =
        VelaCore::tr("Файл змінено ззовні, але його не вдалося прочитати: %@", "");

    struct Row {
        const char *name;
        // Whether an unsaved edit to "Open" is made before `act` runs.
        bool dirty;
        bool autoReload;
        std::function<void(Env &, PODocument &)> act; // what happens, including the events and time
        bool expectFlag;
        // Compared when `expectFlag` is true; rows without the flag leave it empty and expect no
        // message at all.
        std::string expectMessage; // a prefix
        std::string expectMenuOpen;
        // True for the rows that end with the other program's catalog loaded, since the old undo
        // steps belong to entries that were replaced.
        bool expectUndoEmptied;
    };
    // The check runs 250 after the last event, so this advance is just enough for it to finish
    // before the row's expectations are read.
    auto fire = [](Env &env, PODocument &document, FileEvents events) {
        document.watcherFired(events);
        env.scheduler.advance(250);
    };
    FileEvents write{.write = true};
    FileEvents renamed{.rename = true};
    FileEvents deleted{.deleted = true};

    // The lambdas capture the locals above by reference, so the rows must not outlive this test
    // body.
    const std::vector<Row> rows = {
        {"foreign write, dirty", true, true,
         [&](Env &env, PODocument &d) { writeInPlace(env.path, theirs), fire(env, d, write); }, true,
         dirtyReason, "Відкрити (моє)", false},
        {"foreign write, clean, reload on", false, true,
         [&](Env &env, PODocument &d) { writeInPlace(env.path, theirs), fire(env, d, write); }, false, "",
         "Відкрити (їхнє)", true},
        {"foreign write, clean, reload off", false, false,
         [&](Env &env, PODocument &d) { writeInPlace(env.path, theirs), fire(env, d, write); }, true,
         offReason, "Відкрити", false},
        {"unparsable foreign bytes", false, true,
         [&](Env &env, PODocument &d) {
             // The file changed but yields no catalog, so even a clean document with reload on has
             // to keep what it holds and raise the flag.
             writeInPlace(env.path, "msgid \"broken\nmsgstr 12\n\"\n\x01\x02 garbage msgid msgid");
             fire(env, d, write);
         },
         true, unreadablePrefix, "Відкрити", false},
        {"identical bytes rewritten", false, true,
         [&](Env &env, PODocument &d) { renameOver(env.path, ours), fire(env, d, renamed); }, false, "",
         "Відкрити", false},
        {"our own save", true, true,
         [&](Env &env, PODocument &d) {
             // An `ASSERT_` inside a lambda returns from the lambda alone; the checks after
             // `row.act` would still run for this row.
             ASSERT_TRUE(d.save());
             // The event caused by the save arrives after the save is recorded, so the check finds
             // the file as the document left it and raises nothing.
             fire(env, d, renamed);
         },
         false, "", "Відкрити (моє)", false},
        {"rename over, clean, reload on", false, true,
         [&](Env &env, PODocument &d) { renameOver(env.path, theirs), fire(env, d, renamed); }, false, "",
         "Відкрити (їхнє)", true},
        {"deleted, restored with our bytes", false, true,
         [&](Env &env, PODocument &d) {
             std::filesystem::remove(env.path);
             fire(env, d, deleted);
             // The flag is up while the file is gone. The row's own expectations describe the
             // later state, once the file has returned and the flag has been dropped.
             EXPECT_TRUE(d.externalChange());
             EXPECT_EQ(d.externalMessage(), PODocument::deletedMessage());
             env.scheduler.advance(5000);
             writeFile(env.path, ours);
             // No event is fired for the restored file: the document looks for it once every 1000
             // while it waits, so one more period is enough to find it.
             env.scheduler.advance(1000);
         },
         false, "", "Відкрити", false},
        {"deleted, restored with other bytes", false, true,
         [&](Env &env, PODocument &d) {
             std::filesystem::remove(env.path);
             fire(env, d, deleted);
             // 60 polls, half of the 120 after which the document stops waiting.
             env.scheduler.advance(60000);
             writeFile(env.path, theirs);
             env.scheduler.advance(1000);
         },
         false, "", "Відкрити (їхнє)", true},
        {"deleted for 120 polls", false, true,
         [&](Env &env, PODocument &d) {
             std::filesystem::remove(env.path);
             fire(env, d, deleted);
             // The polls start from the check that found the file missing. After 119000 the 119th
             // has passed and the document still waits; the next 1000 brings the 120th and ends
             // the wait.
             env.scheduler.advance(119000);
             EXPECT_TRUE(d.isWaitingForReappearance());
             env.scheduler.advance(1000);
             EXPECT_FALSE(d.isWaitingForReappearance());
             writeFile(env.path, ours); // too late: nobody looks any more
             env.scheduler.advance(5000);
         },
         true, PODocument::deletedMessage(), "Відкрити", false},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Env env;
        // Each row gets a fresh `Env`, so preferences, files and scheduler state do not leak from
        // one row to the next.
        env.preferences->setAutoReloadExternal(row.autoReload);
        writeFile(env.path, ours);
        auto document = env.open();
        // An undoable step, saved: the history exists whether or not the document is dirty.
        const POEntry *menu = find(*document, "Open", true);
        ASSERT_NE(menu, nullptr);
        // Toggling twice puts the fuzzy mark back where it was, so the text stays equal to `ours`
        // while the undo history is no longer empty.
        document->toggleFuzzy(menu->id);
        document->toggleFuzzy(menu->id);
        env.scheduler.runPosted();
        ASSERT_TRUE(document->save(true));
        // The rows that restore or rewrite `ours` depend on this: the document's last written
        // bytes and `ours` must be identical for the check to see no change.
        ASSERT_EQ(readFile(env.path), ours);
        if (row.dirty)
            document->setTranslation(find(*document, "Open", true)->id, 0, "Відкрити (моє)");
        // "Close" is selected because it exists in both versions, so a reload has an entry to move
        // the selection to.
        document->setSelectedEntryID(find(*document, "Close", false)->id);
        ASSERT_TRUE(document->undoManager().canUndo());
        // Taken before `act`, as the value that a reload must exceed.
        const auto revision = document->undoRevision();

        row.act(env, *document);

        EXPECT_EQ(document->externalChange(), row.expectFlag);
        if (row.expectFlag) {
            ASSERT_TRUE(document->externalMessage().has_value());
            EXPECT_TRUE(document->externalMessage()->starts_with(row.expectMessage))
                << *document->externalMessage();
        } else {
            EXPECT_EQ(document->externalMessage(), std::nullopt);
        }
        EXPECT_EQ(menuOpen(*document), row.expectMenuOpen);
        // "our own save" is the one row that starts dirty and ends clean; the other dirty row must
        // keep its unsaved edit.
        EXPECT_EQ(document->isDirty(), row.dirty && std::string(row.name) != "our own save");
        EXPECT_EQ(!document->undoManager().canUndo(), row.expectUndoEmptied);
        if (row.expectUndoEmptied) {
            // Emptying the history must still move the revision forward, not leave it as it was or
            // restart it.
            EXPECT_GT(document->undoRevision(), revision);
            EXPECT_EQ(env.statuses.back(), VelaCore::tr("Файл оновлено з диска"));
            // The selection follows the entry by its key.
            ASSERT_NE(document->entry(document->selectedEntryID()), nullptr);
            EXPECT_EQ(document->entry(document->selectedEntryID())->msgid, "Close");
        }
        // Whatever happened, what the document knows of the file matches the file when it adopted it.
        if (!row.expectFlag) {
            EXPECT_EQ(*document->lastWrittenData(), bytesOf(readFile(env.path)));
            // Matters most for "identical bytes rewritten": the rename puts a different file at
            // the path, so the stamp must be taken anew even though no content was reloaded.
            EXPECT_EQ(document->diskStamp(), DiskStamp::of(env.path));
        }
        // A raised state keeps the file as the other program left it: no autosave goes over it.
        if (row.expectFlag && std::filesystem::exists(env.path)) {
            // The new edit gives autosave a reason to run, and 5000 is well past the 900 that
            // other tests allow for it. Bytes that stay the same therefore mean the raised flag
            // held it back.
            const std::string onDisk = readFile(env.path);
            document->setTranslation(find(*document, "Close", false)->id, 0, "ще одне");
            env.scheduler.advance(5000);
            EXPECT_EQ(readFile(env.path), onDisk);
        }
    }
}

TEST(PODocumentExternalTest, RealInotifyEventsReachTheCheck) {
    if (InotifyHub::instance().descriptor() < 0)
        GTEST_SKIP() << "no inotify descriptor";
    Env env;
    // With reload off the check raises a flag that stays up, which is easy to observe; with it on,
    // the new text would be loaded straight away.
    env.preferences->setAutoReloadExternal(false);
    writeFile(env.path, catalogText("Відкрити"));
    auto document = env.open();
    ASSERT_TRUE(document->watcher() && document->watcher()->isWatching());

    renameOver(env.path, catalogText("Відкрити (їхнє)"));
    // `qWaitFor` runs the Qt event loop, which lets the real notification in. The check it
    // schedules stays pending, because the scheduler's time does not move until `advance` is
    // called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->hasPendingWatcherCheck(); }, 10000));
    env.scheduler.advance(250);
    EXPECT_TRUE(document->externalChange());
    // The check reopened the watch on the new file: a write to it arrives too.
    ASSERT_TRUE(document->watcher()->isWatching());
    document->reloadFromDisk();
    EXPECT_FALSE(document->externalChange());
    EXPECT_EQ(menuOpen(*document), "Відкрити (їхнє)");
    writeInPlace(env.path, catalogText("Відкрити (знову)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->hasPendingWatcherCheck(); }, 10000));
    env.scheduler.advance(250);
    EXPECT_TRUE(document->externalChange());
    // The last status is still the one from `reloadFromDisk`, so raising the flag the second time
    // put no other status after it.
    EXPECT_EQ(env.statuses.back(), VelaCore::tr("Файл перезавантажено з диска"));
}

// The second event restarts the delay. The events come at 0 and 100, so the check is due at 350,
// not 250: at 349 the old text is still loaded, and at 350 the new one is. Auto reload keeps its
// default here, and the last step needs that default to be on.
TEST(PODocumentExternalTest, ABurstOfEventsIsOneCheckAndADeleteInItReopens) {
    Env env;
    writeFile(env.path, catalogText("Відкрити"));
    auto document = env.open();
    renameOver(env.path, catalogText("Відкрити (їхнє)"));
    document->watcherFired(FileEvents{.rename = true});
    env.scheduler.advance(100);
    document->watcherFired(FileEvents{.write = true});
    env.scheduler.advance(249);
    EXPECT_EQ(menuOpen(*document), "Відкрити");
    env.scheduler.advance(1);
    EXPECT_EQ(menuOpen(*document), "Відкрити (їхнє)");
    EXPECT_EQ(document->scheduler().steadyNow(), env.scheduler.steadyNow());
}

// A foreign write that lands between our read (or our write) and the moment the document records it is
// found at the next check and never written over.
TEST(PODocumentExternalTest, ChangesInTheGapsAreFoundAndKept) {
    const std::string theirs = catalogText("Відкрити (їхнє)");
    // Between the read at opening and the document's creation.
    {
        Env env;
        writeFile(env.path, catalogText("Відкрити"));
        StampedFile read = readStamped(env.path);
        writeInPlace(env.path, theirs);
        // The document is created from the earlier read, so what it knows of the file is already
        // out of date, and no event has told it so.
        auto document = env.make(std::move(read));
        document->setTranslation(find(*document, "Close", false)->id, 0, "моє");
        // The save itself has to notice that the file no longer matches what was read; it refuses,
        // and raises the same flag that a watcher check would.
        EXPECT_FALSE(document->save());
        EXPECT_TRUE(document->externalChange());
        EXPECT_EQ(document->lastError(), document->externalMessage());
        EXPECT_EQ(readFile(env.path), theirs);
        env.scheduler.advance(10000);
        EXPECT_EQ(readFile(env.path), theirs);
    }
    // Between a background write's rename and its result on the main thread.
    for (bool autoReload : {false, true}) {
        SCOPED_TRACE(autoReload);
        Env env;
        env.preferences->setAutoReloadExternal(autoReload);
        // With compiling off, the write is the one background job, which the count of 1 below
        // relies on.
        env.preferences->setCompileOnSave(false);
        writeFile(env.path, catalogText("Відкрити"));
        auto document = env.open();
        env.scheduler.setHoldsBackgroundJobs(true);
        document->setTranslation(find(*document, "Close", false)->id, 0, "моє");
        // Long enough for the autosave to start, but its work is held, so the document stays in
        // the middle of a write.
        env.scheduler.advance(900);
        ASSERT_EQ(env.scheduler.heldJobCount(), 1u);
        // An event during our write is looked at once the write is recorded, not dropped.
        document->watcherFired(FileEvents{.write = true});
        // The check comes due while the write is still unfinished. It must raise nothing yet, and
        // must not be lost either.
        env.scheduler.advance(250);
        EXPECT_FALSE(document->externalChange());
        // Does the write on disk but leaves its result undelivered. The foreign write on the next
        // line falls in that gap, and `runPosted` then delivers the result to a document whose
        // file has already changed again.
        env.scheduler.runJobWork(0);
        writeInPlace(env.path, theirs);
        env.scheduler.runPosted();
        EXPECT_EQ(readFile(env.path), theirs);
        if (autoReload) {
            // Clean after our write, so their version is loaded, not mistaken for ours.
            EXPECT_FALSE(document->externalChange());
            EXPECT_EQ(menuOpen(*document), "Відкрити (їхнє)");
            EXPECT_EQ(*document->lastWrittenData(), bytesOf(theirs));
        } else {
            EXPECT_TRUE(document->externalChange());
            // The record must not take in their bytes: the difference between it and the disk is
            // what makes the following save refuse.
            EXPECT_NE(*document->lastWrittenData(), bytesOf(theirs));
            EXPECT_FALSE(document->save());
        }
        // Jobs run freely again, so an autosave that was still due would now reach the disk and
        // show up in the last comparison.
        env.scheduler.setHoldsBackgroundJobs(false);
        env.scheduler.advance(10000);
        EXPECT_EQ(readFile(env.path), theirs);
    }
}

TEST(PODocumentExternalTest, KeepMineOnACleanDocumentThenSaveWritesOurs) {
    Env env;
    env.preferences->setAutoReloadExternal(false);
    // Keeping our version makes the document dirty; with autosave off, the explicit `save` below
    // is what writes it.
    env.preferences->setAutoSave(false);
    const std::string ours = catalogText("Відкрити");
    writeFile(env.path, ours);
    auto document = env.open();
    writeInPlace(env.path, catalogText("Відкрити (їхнє)"));
    document->watcherFired(FileEvents{.write = true});
    env.scheduler.advance(250);
    ASSERT_TRUE(document->externalChange());
    ASSERT_FALSE(document->isDirty());

    // Nothing was edited, but the catalog now differs from the file on disk, so the document has
    // to become dirty for the save to have something to write.
    document->keepLocalChanges();
    EXPECT_FALSE(document->externalChange());
    EXPECT_EQ(document->externalMessage(), std::nullopt);
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(document->save());
    // Reads the file back through a second document, so the comparison is with what reached the
    // disk and not with the first document's memory.
    EXPECT_EQ(menuOpen(*env.make(readStamped(env.path))), "Відкрити");
    EXPECT_FALSE(document->isDirty());
    // The save's own change raises nothing.
    document->watcherFired(FileEvents{.rename = true});
    env.scheduler.advance(250);
    EXPECT_FALSE(document->externalChange());
}

TEST(PODocumentExternalTest, ReloadReplacesEverythingAndKeepsTheSelectionByKey) {
    Env env;
    env.preferences->setAutoReloadExternal(false);
    writeFile(env.path, catalogText("Відкрити"));
    auto document = env.open();
    // Selects the "Open" that has a context. Since another "Open" exists without one, a selection
    // restored by msgid alone could land on the wrong entry; the check of `context` after the
    // reload tells them apart.
    document->setSelectedEntryID(find(*document, "Open", true)->id);
    document->setTranslation(find(*document, "Open", true)->id, 0, "моє");
    document->toggleFuzzy(find(*document, "Close", false)->id);
    env.scheduler.runPosted();
    ASSERT_TRUE(document->undoManager().canUndo());

    // The extra entry makes the new catalog differ in size as well as in text.
    const std::string theirs = catalogText("Відкрити (їхнє)", "\nmsgid \"New\"\nmsgstr \"Нове\"\n");
    writeInPlace(env.path, theirs);
    document->watcherFired(FileEvents{.write = true});
    env.scheduler.advance(250);
    ASSERT_TRUE(document->externalChange());

    // Discards the unsaved edit and the undo steps, because the user asked for the version on
    // disk.
    document->reloadFromDisk();
    EXPECT_FALSE(document->externalChange());
    EXPECT_FALSE(document->isDirty());
    EXPECT_FALSE(document->undoManager().canUndo());
    EXPECT_EQ(menuOpen(*document), "Відкрити (їхнє)");
    ASSERT_NE(document->entry(document->selectedEntryID()), nullptr);
    EXPECT_EQ(document->entry(document->selectedEntryID())->context, std::optional<std::string>("menu"));
    // The reloaded bytes also become the "opened" version, which is why there is nothing to revert
    // to afterwards.
    EXPECT_EQ(*document->openedData(), bytesOf(theirs));
    EXPECT_EQ(*document->lastWrittenData(), bytesOf(theirs));
    EXPECT_EQ(document->diskStamp(), DiskStamp::of(env.path));
    EXPECT_FALSE(document->canRevertToOpened());
    EXPECT_EQ(env.statuses.back(), VelaCore::tr("Файл перезавантажено з диска"));

    // A reload that can't parse keeps the catalog and says why.
    writeInPlace(env.path, "msgid \"x\"\nmsgstr \"unterminated\n\x01\x02 msgid msgid");
    // Called with no event before it: the reload reads the file at once. When it fails, the text
    // from the previous reload stays and the flag goes up.
    document->reloadFromDisk();
    EXPECT_TRUE(document->externalChange());
    ASSERT_TRUE(document->externalMessage().has_value());
    EXPECT_TRUE(document->externalMessage()->starts_with(VelaCore::tr("Не вдалося перечитати файл: %@", "")));
    EXPECT_EQ(menuOpen(*document), "Відкрити (їхнє)");
}

TEST(PODocumentExternalTest, ReloadOfMOContentMakesAnMODocument) {
    Env env;
    writeFile(env.path, catalogText("Відкрити"));
    auto source = env.open();
    ASSERT_TRUE(source->save(true)); // compiles a.mo beside it
    // The first document is released before the second opens the same path, so just one of them
    // follows the file during the copy.
    source.reset();
    auto document = env.open();
    // Puts compiled bytes under the .po name, so the kind of document has to be recognised from
    // the content and not from the extension.
    std::filesystem::copy_file(env.dir.path() / "a.mo", env.path,
                               std::filesystem::copy_options::overwrite_existing);
    document->watcherFired(FileEvents{.write = true});
    env.scheduler.advance(250);
    EXPECT_TRUE(document->isCompiledMO());
    EXPECT_EQ(document->compileState(), CompileState::skipped(CompileState::compiledMOReason()));
    EXPECT_EQ(menuOpen(*document), "Відкрити");
}

TEST(PODocumentExternalTest, StoppedDocumentsWatchNothing) {
    Env env;
    writeFile(env.path, catalogText("Відкрити"));
    auto document = env.open();
    // The event and the edit leave a check and an autosave pending, so that `stopObserving` has
    // both to cancel.
    document->watcherFired(FileEvents{.write = true});
    document->setTranslation(find(*document, "Close", false)->id, 0, "моє");
    document->stopObserving();
    EXPECT_EQ(document->watcher(), nullptr);
    EXPECT_FALSE(document->hasPendingWatcherCheck());
    EXPECT_FALSE(document->hasPendingAutosave());
    // Counts timers in the scheduler itself, so one left running that the document no longer
    // reports would fail here.
    EXPECT_EQ(env.scheduler.pendingTimerCount(), 0u);
}

namespace {

// Parses the file directly, so the answer does not depend on what the document believes it wrote.
std::string closeOnDisk(const std::filesystem::path &path) {
    for (const POEntry &e : VelaCore::POParser::parse(readFile(path)).entries)
        if (e.msgid == "Close")
            return e.translations.at(0);
    return "<none>";
}

} // namespace

TEST(PODocumentExternalTest, AnotherProgramsWriteDuringOurWriteIsKept) {
    const std::string ours = catalogText("Відкрити");
    const std::string appended = "\nmsgid \"Theirs\"\nmsgstr \"Їхнє\"\n";
    const std::string beforeWrite = VelaCore::tr(
        "Файл змінено ззовні. Перезавантажте його або підтвердьте «Залишити моє» перед записом.");
    enum class Write { save, autosave, saveAsOverAFile };
    enum class Foreign { append, renameOver, touch };
    for (Write write : {Write::save, Write::autosave, Write::saveAsOverAFile}) {
        for (Foreign foreign : {Foreign::append, Foreign::renameOver, Foreign::touch}) {
            // The tens digit is the kind of write and the units digit the foreign change: 21 is
            // `saveAsOverAFile` with `renameOver`.
            SCOPED_TRACE(static_cast<int>(write) * 10 + static_cast<int>(foreign));
            Env env;
            env.preferences->setCompileOnSave(false);
            writeFile(env.path, ours);
            const auto other = env.dir.path() / "other.po";
            writeFile(other, ours);
            auto document = env.open();
            ForeignWriteSystem system;
            document->setWriterSystem(system);
            const auto target = write == Write::saveAsOverAFile ? other : env.path;
            // Starts as `ours` and is updated by the hook through its reference capture, so after
            // the write it holds the bytes the other program left.
            std::string theirs = ours;
            system.act = [&] {
                switch (foreign) {
                case Foreign::append:
                    theirs = ours + appended;
                    writeInPlace(target, theirs);
                    break;
                case Foreign::renameOver:
                    theirs = catalogText("Відкрити (їхнє)");
                    renameOver(target, theirs);
                    break;
                case Foreign::touch: { // the same bytes, a new time: nothing of theirs to keep
                    // `UTIME_NOW` sets the access time to the present, and the second element sets
                    // the modification time to 1234567 seconds after the epoch. The stamp changes
                    // while the bytes do not, so the write must compare contents before it calls
                    // this a conflict.
                    const timespec times[2] = {{0, UTIME_NOW}, {1234567, 0}};
                    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
                    break;
                }
                }
            };
            document->setTranslation(find(*document, "Close", false)->id, 0, "моє");
            bool saved = false;
            switch (write) {
            case Write::save:
                saved = document->save();
                break;
            case Write::autosave: // and the autosave after it, if one is due
                env.scheduler.advance(900);
                // A second period, for a write that the first one put off; a conflict must still
                // be unwritten after both.
                env.scheduler.advance(900);
                // An autosave returns no result, so a clean document stands for success.
                saved = !document->isDirty();
                break;
            case Write::saveAsOverAFile:
                saved = document->saveAs(other);
                break;
            }
            env.scheduler.runPosted();
            if (foreign == Foreign::touch) {
                EXPECT_TRUE(saved);
                EXPECT_FALSE(document->externalChange());
                EXPECT_EQ(closeOnDisk(target), "моє");
                continue;
            }
            EXPECT_FALSE(saved);
            EXPECT_EQ(readFile(target), theirs) << "their change stays on disk";
            EXPECT_TRUE(document->externalChange());
            EXPECT_EQ(document->externalMessage(), beforeWrite);
            // For `saveAsOverAFile` this is the new path: the document has moved to it even though
            // the write was refused, so the flag and message concern that file.
            EXPECT_EQ(document->url(), target);
            EXPECT_EQ(find(*document, "Close", false)->translations.at(0), "моє") << "our edit stays";
            EXPECT_TRUE(document->isDirty());
            // A save asked for is told why it did not write; an autosave says nothing.
            EXPECT_EQ(document->lastError(),
                      write == Write::autosave ? std::nullopt : std::optional<std::string>(beforeWrite));
            if (write == Write::saveAsOverAFile) {
                EXPECT_EQ(readFile(env.path), ours) << "the file it came from is as it was";
            }
            env.scheduler.advance(10000);
            EXPECT_EQ(readFile(target), theirs) << "no later write replaces it unseen";
            // The refused write must also remove its own temporary file from the directory.
            EXPECT_FALSE(temporaryFilesIn(env.dir.path()));
        }
    }
}
