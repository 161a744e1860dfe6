/*
 * Drives a PODocument through explicit saves, autosaves, "save as" and MO compilation, then
 * compares the bytes on disk with what the document reports about itself. A test writes a file
 * into its environment's temporary folder, opens it, edits by entry id and moves a virtual clock,
 * so no test waits in real time. Background work can be held: a write, copy or compilation then
 * stays queued until the test releases it by its index, which fixes how it interleaves with edits.
 * The order of the steps is therefore part of each test: edit, advance past the pause, release the
 * job, let posted work run, then check. State is checked in pairs, because a clean document with
 * an old file, or a written file with a document still dirty, are both failures.
 */
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "core/mo/MOCompiler.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/WriteFault.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace VelaUI;
using TestSupport::bytesOf;
using TestSupport::readFile;
using TestSupport::translationOf;
using TestSupport::WriteFault;
using TestSupport::writeFile;
using VelaCore::POCatalog;
using VelaCore::POEntry;

namespace {

// Two entries after the header: "Open" has a translation and "Close" has none. The tests that read
// a file back look at "Open", so "Close" can be filled in without changing what they see.
const std::string basicPO = TestSupport::ukrainianHeaderPO() +
                            "msgid \"Open\"\nmsgstr \"Відкрити\"\n\nmsgid \"Close\"\nmsgstr \"\"\n";

using Env = TestSupport::DocumentEnv;

// Types a translation into the entry with that msgid, as the editor does.
void type(PODocument &document, const std::string &msgid, const std::string &text) {
    // The header is skipped because its msgid is empty and it is an entry like the others in the
    // list. The function returns right after the edit, so the loop never steps on through a list
    // that the edit may have touched.
    for (const POEntry &e : document.catalog().entries)
        if (e.msgid == msgid && !e.isHeader()) {
            document.setTranslation(e.id, 0, text);
            return;
        }
    // FAIL returns from this helper, not from the test that called it, and works here because the
    // function returns void. The test is marked as failed but runs on with nothing typed.
    FAIL() << "no entry " << msgid;
}

// Parses the file afresh each time, so the result shows what reached the disk and owes nothing to
// the catalog in memory.
std::string onDisk(const std::filesystem::path &path) {
    return translationOf(VelaCore::POParser::parse(readFile(path)), "Open");
}

// Types into "Open" and lets the pause pass: the autosave's write starts and waits on a held worker.
void typeAndHoldTheAutosave(Env &env, PODocument &document, const std::string &text) {
    // The hold has to be on before the clock moves, or the write would run as soon as the pause
    // ends. It stays on after the return: later jobs wait too, until the test releases them or
    // turns the hold off.
    env.scheduler.setHoldsBackgroundJobs(true);
    type(document, "Open", text);
    env.scheduler.advance(900);
}

// Each failure test runs once per kind of fault and skips the kinds that do not apply where it
// runs.
const WriteFault::Kind faults[] = {WriteFault::Kind::fullDisk, WriteFault::Kind::readOnlyFolder};

} // namespace

// --- What is written ---------------------------------------------------------------------------------------

TEST(PODocumentSavingTest, WritesUTF8WithoutMarkAndDropsRepairNotes) {
    struct Case {
        const char *name;
        std::string bytes;
    };
    // The body has two defects: a msgid with a raw line break inside its quotes, and an msgstr
    // that follows a finished entry with no msgid of its own. The file still has to open, and the
    // note about the lost msgstr has to outlive the save.
    const std::string utf8Body = std::string(basicPO) + "\nmsgid \"Broken\nline\"\nmsgstr \"Розірваний\"\n"
                                                        "\nmsgstr \"сирота\"\n";
    // These three bytes are not valid UTF-8: E7 opens a three-byte sequence, but C1 cannot
    // continue one. The charset named in the header is what gives them a meaning, and after the
    // save it has to say UTF-8 to match the new bytes.
    std::string koi8 = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=KOI8-U\\n\"\n\n"
                       "msgid \"Open\"\nmsgstr \"\xE7\xC1\xCC\"\n"; // "Гал" in KOI8-U
    const Case cases[] = {
        {"bom.po", "\xEF\xBB\xBF" + utf8Body},
        {"koi8.po", koi8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        auto path = env.file(c.name, c.bytes);
        auto document = env.open(path);
        const auto &before = document->catalog();
        ASSERT_TRUE(before.hadBOM || before.convertedFromLegacyEncoding);
        // Counted before the save, since saving changes the catalog's warnings. Notes of lost text
        // must stay in the same number, while repair notes go, because the file just written no
        // longer has the defects they describe.
        const auto lossyBefore = std::count_if(before.warnings.begin(), before.warnings.end(),
                                               [](const auto &w) { return w.isLossy && !w.isRepair; });

        document->confirmLossyReplacement(); // the orphan msgstr is dropped; the user agreed
        // No edit comes before this save. Passing true makes it write all the same, which the
        // tests below rely on whenever they save a document they have just opened.
        ASSERT_TRUE(document->save(true));
        const std::string written = readFile(path);
        EXPECT_NE(written.substr(0, 3), "\xEF\xBB\xBF");
        const POCatalog reread = VelaCore::POParser::parse(written);
        EXPECT_FALSE(reread.hadBOM);
        EXPECT_FALSE(reread.convertedFromLegacyEncoding);
        EXPECT_NE(written.find("charset=UTF-8"), std::string::npos);

        const auto &after = document->catalog();
        EXPECT_FALSE(after.hadBOM);
        EXPECT_FALSE(after.convertedFromLegacyEncoding);
        EXPECT_TRUE(std::none_of(after.warnings.begin(), after.warnings.end(),
                                 [](const auto &w) { return w.isRepair; }));
        EXPECT_EQ(std::count_if(after.warnings.begin(), after.warnings.end(),
                                [](const auto &w) { return w.isLossy && !w.isRepair; }),
                  lossyBefore);
        EXPECT_FALSE(document->isDirty());
        EXPECT_EQ(*document->lastWrittenData(), bytesOf(written));
        // The header findings were made again: the legacy-encoding note is gone.
        for (const auto &issue : document->headerIssues())
            EXPECT_EQ(issue.message.find("UTF-8"), std::string::npos) << issue.message;
    }
}

TEST(PODocumentSavingTest, AddsAMissingHeaderAndKeepsIt) {
    Env env;
    auto path = env.file("bare.po", "msgid \"Open\"\nmsgstr \"Відкрити\"\n");
    auto document = env.open(path);
    ASSERT_FALSE(document->catalog().hasHeader());
    ASSERT_TRUE(document->save(true));
    EXPECT_TRUE(document->catalog().hasHeader());
    EXPECT_TRUE(VelaCore::POParser::parse(readFile(path)).hasHeader());
    // One entry was read and the header was added, which makes two.
    EXPECT_EQ(document->catalog().entries.size(), 2u);
    EXPECT_TRUE(document->headerRow().has_value());
    // Saving again writes the same bytes: the header is the document's now.
    const std::string first = readFile(path);
    // The same text is typed again, so nothing but the header could make the second file differ. A
    // header put into the written bytes but not into the catalog would be made anew by each save.
    type(*document, "Open", "Відкрити");
    ASSERT_TRUE(document->save(true));
    EXPECT_EQ(readFile(path), first);
}

TEST(PODocumentSavingTest, LastTranslatorOnlyWhereAsked) {
    struct Case {
        const char *name;
        const char *file;
        bool preference;
        const char *translator;
        bool changes;
    };
    // Three conditions must hold together: the preference is on, the name is not empty and the
    // file is not a template. Each row after the first breaks exactly one of them.
    const Case cases[] = {
        {"po, on, identity", "a.po", true, "Олена", true},
        {"template", "a.pot", true, "Олена", false},
        {"empty identity", "a.po", true, "", false},
        {"preference off", "a.po", false, "Олена", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        env.preferences->setUpdateTranslatorOnSave(c.preference);
        env.preferences->setTranslatorName(QString::fromUtf8(c.translator));
        auto path = env.file(c.file, std::string(basicPO) + "");
        auto document = env.open(path);
        ASSERT_TRUE(document->save(true));
        const auto value = VelaCore::POParser::parse(readFile(path)).header().value("Last-Translator");
        // The header of the test file has no Last-Translator of its own, so finding the field at
        // all means that this save put it there.
        EXPECT_EQ(value.has_value(), c.changes);
        if (c.changes) {
            EXPECT_EQ(*value, c.translator);
            // The field must reach the open catalog as well as the file, or the document would
            // show a header that differs from the one it has just written.
            EXPECT_EQ(document->catalog().header().value("Last-Translator"), value);
        }
    }
}

// --- Autosave on the virtual clock ------------------------------------------------------------------------

TEST(PODocumentSavingTest, AutosaveWritesOnceAfterThePause) {
    Env env;
    env.preferences->setAutoSaveDelay(0.9);
    auto path = env.file("a.po", basicPO);
    auto document = env.open(path);
    std::vector<std::chrono::steady_clock::time_point> writes;
    // The signal comes both when a write starts and when it ends. Checking isSaving() keeps the
    // starts, so the vector holds one time for each write.
    QObject::connect(document.get(), &PODocument::isSavingChanged, [&] {
        if (document->isSaving())
            writes.push_back(env.scheduler.steadyNow());
    });
    // Each edit starts the pause again. The edits come at 0, 500 and 1000 ms, so with a pause of
    // 900 ms the write is due at 1900 ms: nothing has started at 1899, and one more millisecond
    // starts it.
    const auto start = env.scheduler.steadyNow();
    type(*document, "Open", "a");
    env.scheduler.advance(500);
    type(*document, "Open", "ab");
    env.scheduler.advance(500);
    type(*document, "Open", "abc");
    env.scheduler.advance(899);
    EXPECT_TRUE(writes.empty());
    env.scheduler.advance(1);
    env.scheduler.runPosted();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0] - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(onDisk(path), "abc");
    EXPECT_FALSE(document->isDirty());
    // Ten more seconds without an edit must start no second write; the timer is not a repeating
    // one.
    env.scheduler.advance(10000);
    EXPECT_EQ(writes.size(), 1u);
}

TEST(PODocumentSavingTest, AutosaveDelayIsClamped) {
    // The preference is in seconds and the pause in milliseconds. Values that are not finite fall
    // back to 900, 0.05 s (50 ms) is raised to 200, 300 s is cut to 60000, and 2.5 s is within the
    // range and becomes 2500.
    const struct {
        double stored;
        std::int64_t ms;
    } cases[] = {{std::nan(""), 900}, {INFINITY, 900}, {0.05, 200}, {300, 60000}, {2.5, 2500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        Env env;
        env.preferences->setAutoSaveDelay(c.stored);
        auto path = env.file("a.po", basicPO);
        auto document = env.open(path);
        type(*document, "Open", "x");
        // Stopping one millisecond short and then going on by one pins the pause exactly: a
        // shorter one would already have saved at the first check, and a longer one would still be
        // dirty at the second.
        env.scheduler.advance(c.ms - 1);
        EXPECT_TRUE(document->isDirty());
        env.scheduler.advance(1);
        env.scheduler.runPosted();
        EXPECT_FALSE(document->isDirty());
    }
}

namespace {

// Entries "m0" to "m<count-1>", untranslated, after the Ukrainian header: more than the autosave copies on
// the main thread.
std::string largePO(int count, bool withHeader = true) {
    // With a header, entry 0 is the header and "m<n>" sits at index n + 1, so index 1 is "m0" and
    // index 30000 is "m29999". Without one, index and number are the same until a save puts a
    // header in.
    std::string text = withHeader ? TestSupport::ukrainianHeaderPO() : std::string();
    for (int i = 0; i < count; ++i)
        text += "msgid \"m" + std::to_string(i) + "\"\nmsgstr \"\"\n\n";
    return text;
}

// Goes by position, which spares a search through thousands of entries. The index counts the
// header when there is one and must be below the number of entries, as nothing checks it here.
void typeAt(PODocument &document, std::size_t index, const std::string &text) {
    document.setTranslation(document.catalog().entries[index].id, 0, text);
}

// Lets the pause pass and every job run: the autosave is written. What the file holds, read back.
POCatalog autosavedFile(Env &env, PODocument &document) {
    env.scheduler.advance(900);
    env.scheduler.releaseAllJobs();
    env.scheduler.runPosted();
    // Being clean proves little alone, so the file is returned for the caller to compare. The
    // checks here are EXPECT and not ASSERT because a fatal assertion cannot be used in a function
    // that returns a value.
    EXPECT_FALSE(document.isDirty());
    POCatalog written = VelaCore::POParser::parse(readFile(document.url()));
    EXPECT_EQ(written.entries.size(), document.catalog().entries.size());
    return written;
}

} // namespace

// A large catalog is copied for its autosave by a worker. An edit before the worker starts leaves it nothing
// to read, and the autosave starts over, so the file never misses the edit while the document counts as
// saved.
TEST(PODocumentSavingTest, AnEditBeforeTheAutosaveCopyStartsItOver) {
    Env env;
    // Without compilation the held jobs can be nothing but the autosave's copy and its write,
    // which lets the counts below be exact.
    env.preferences->setCompileOnSave(false);
    auto document = env.open(env.file("large.po", largePO(10000)));
    env.scheduler.setHoldsBackgroundJobs(true);

    typeAt(*document, 1, "typed");
    env.scheduler.advance(900);
    ASSERT_EQ(env.scheduler.heldJobCount(), 1u); // the copy
    // For a large catalog the autosave has two stages. While the copy waits, the autosave counts
    // as pending, and isSaving() turns true when the write itself begins. A small catalog goes
    // straight to the write, as the tests with a held write show.
    EXPECT_TRUE(document->hasPendingAutosave());
    EXPECT_FALSE(document->isSaving());
    typeAt(*document, 1, "typed again");
    EXPECT_TRUE(document->hasPendingAutosave());
    env.scheduler.releaseJob(0);
    env.scheduler.runPosted();
    EXPECT_EQ(env.scheduler.heldJobCount(), 0u); // nothing copied, nothing to write
    EXPECT_FALSE(document->isSaving());

    // The hold is still on, so the second attempt also goes through a held copy and a held write,
    // which the helper lets run.
    const POCatalog written = autosavedFile(env, *document);
    EXPECT_EQ(translationOf(written, "m0"), "typed again");
    EXPECT_EQ(written.entries.back().msgid, "m9999");
}

// Edits while a worker copies: each stops the copy before it changes the catalog (the sanitizers see any
// overlap), and the autosave that follows the last one writes them all.
TEST(PODocumentSavingTest, EditsWhileAWorkerCopiesForTheAutosaveAreAllWritten) {
    Env env;
    env.preferences->setCompileOnSave(false);
    auto document = env.open(env.file("large.po", largePO(30000)));
    env.scheduler.setHoldsBackgroundJobs(true);
    typeAt(*document, 1, "first");
    env.scheduler.advance(900);
    ASSERT_EQ(env.scheduler.heldJobCount(), 1u);

    // Runs the held copy on a real thread, so the edits below truly overlap with it. Releasing the
    // job in the usual way would finish it before the first of them.
    env.scheduler.startJobOnThread(0);
    // Steps of 997 spread 31 edits over the catalog, from index 2 to index 29912. None falls on
    // index 1 or 30000, which the edits below use for their own texts.
    for (std::size_t i = 2; i < 30000; i += 997)
        typeAt(*document, i, "typed " + std::to_string(i));
    // An explicit save meanwhile: no copy of the autosave's goes to a write after it.
    typeAt(*document, 30000, "saved");
    // Background jobs are still held, yet this save has to finish: an explicit save does its write
    // before it returns and does not depend on the queue.
    EXPECT_TRUE(document->save());
    typeAt(*document, 1, "last");
    // The thread has to end before the checks. Until then its job may still be reading the
    // catalog, and its result has not been posted.
    env.scheduler.joinJobThreads();
    env.scheduler.runPosted();
    EXPECT_FALSE(document->isSaving());
    EXPECT_TRUE(document->isDirty());

    const POCatalog written = autosavedFile(env, *document);
    // The sizes must match before the loop uses one index for both lists, or it could read past
    // the end of the shorter one.
    ASSERT_EQ(written.entries.size(), document->catalog().entries.size());
    for (std::size_t i = 1; i < written.entries.size(); ++i)
        ASSERT_EQ(written.entries[i].translations, document->catalog().entries[i].translations) << i;
    EXPECT_EQ(translationOf(written, "m0"), "last");
    EXPECT_EQ(translationOf(written, "m1"), "typed 2");
    EXPECT_EQ(translationOf(written, "m29999"), "saved");
}

// The worker's copy goes through the same preparation as a save: a header put in, the translator, the line
// endings asked for. Two files alike, one autosaved, one saved: the same bytes.
TEST(PODocumentSavingTest, AutosaveOfALargeCatalogWritesWhatASaveWrites) {
    Env env;
    env.preferences->setCompileOnSave(false);
    env.preferences->setUpdateTranslatorOnSave(true);
    env.preferences->setTranslatorName(QStringLiteral("Олена"));
    env.preferences->setPoLineEnding(QStringLiteral("crlf"));
    for (const bool withHeader : {false, true}) {
        SCOPED_TRACE(withHeader ? "with a header" : "without a header");
        const std::string text = largePO(6000, withHeader);
        auto autosaved = env.open(env.file("autosaved.po", text));
        auto saved = env.open(env.file("saved.po", text));
        // Index 3 is "m3" in the file without a header and "m2" in the other. It does not matter
        // which, as long as both documents get the same edit.
        typeAt(*autosaved, 3, "Ґ");
        env.scheduler.advance(900);
        env.scheduler.runPosted();
        ASSERT_FALSE(autosaved->isDirty());
        typeAt(*saved, 3, "Ґ"); // at the same time on the clock
        ASSERT_TRUE(saved->save());
        const std::string bytes = readFile(autosaved->url());
        EXPECT_EQ(bytes, readFile(saved->url()));
        // The backslash and n are the escape inside the quoted PO string and stay two characters.
        // The CR LF after the closing quote is the real line ending, which is what the preference
        // changes.
        EXPECT_NE(bytes.find("Last-Translator: Олена\\n\"\r\n"), std::string::npos);
        // The header and the translator must also arrive in the document whose copy was prepared
        // by a worker, and not just in its file.
        EXPECT_EQ(autosaved->catalog().entries.size(), saved->catalog().entries.size());
        EXPECT_EQ(autosaved->catalog().header(), saved->catalog().header());
    }
}

TEST(PODocumentSavingTest, NoAutosaveDuringABatchOrAPendingExternalChange) {
    Env env;
    auto path = env.file("a.po", basicPO);
    auto document = env.open(path);
    const std::string original = readFile(path);

    document->beginBatchEdit();
    type(*document, "Open", "batch");
    // Far longer than the pause, so it is the open batch that keeps the file as it was. Ending the
    // batch lets the autosave go ahead without another edit.
    env.scheduler.advance(5000);
    EXPECT_EQ(readFile(path), original);
    document->endBatchEdit();
    env.scheduler.advance(1000);
    EXPECT_EQ(onDisk(path), "batch");

    // Someone else writes; our edit must not go over it.
    writeFile(path, std::string(basicPO) + "\nmsgid \"Theirs\"\nmsgstr \"Їхнє\"\n");
    const std::string theirs = readFile(path);
    type(*document, "Open", "mine");
    env.scheduler.advance(5000);
    EXPECT_EQ(readFile(path), theirs);
    EXPECT_TRUE(document->externalChange());
    EXPECT_TRUE(document->isDirty());
    // With the external change still undecided, a further edit must not even schedule an autosave.
    // The text stays in memory and the document stays dirty.
    type(*document, "Open", "mine again");
    env.scheduler.advance(5000);
    EXPECT_EQ(readFile(path), theirs);
    EXPECT_FALSE(document->hasPendingAutosave());
}

// --- Writes in flight ----------------------------------------------------------------------------------

TEST(PODocumentSavingTest, TypingDuringAHeldWriteKeepsTheNewTextDirty) {
    Env env;
    auto path = env.file("a.po", basicPO);
    auto document = env.open(path);
    typeAndHoldTheAutosave(env, *document, "first");
    // The count has to be right before a job is released by its index.
    ASSERT_EQ(env.scheduler.heldJobCount(), 1u);
    EXPECT_TRUE(document->isSaving());
    EXPECT_TRUE(document->writeInProgress());

    // The held write carries the text as it was when the write began, so releasing it puts "first"
    // in the file. When it ends it may mark just that text as saved, and "second" keeps the
    // document dirty with an autosave pending.
    type(*document, "Open", "second");
    env.scheduler.releaseJob(0);
    EXPECT_EQ(onDisk(path), "first");
    EXPECT_EQ(*document->lastWrittenData(), bytesOf(readFile(path)));
    EXPECT_EQ(translationOf(document->catalog(), "Open"), "second");
    EXPECT_TRUE(document->isDirty());
    EXPECT_FALSE(document->isSaving());
    EXPECT_FALSE(document->externalChange());
    EXPECT_TRUE(document->hasPendingAutosave());

    env.scheduler.advance(900);
    env.scheduler.releaseAllJobs();
    EXPECT_EQ(onDisk(path), "second");
    EXPECT_FALSE(document->isDirty());
    EXPECT_FALSE(document->externalChange());
}

TEST(PODocumentSavingTest, ExplicitSaveWaitsForTheWriteInFlight) {
    Env env;
    auto path = env.file("a.po", basicPO);
    auto document = env.open(path);
    typeAndHoldTheAutosave(env, *document, "first");
    ASSERT_TRUE(document->isSaving());
    type(*document, "Open", "second");

    // The worker is held and nothing here releases it, so simply waiting for it would never end.
    // The save carries out the write in flight itself, then writes again because "second" was
    // typed after that write began.
    EXPECT_TRUE(document->save());
    EXPECT_EQ(document->lastError(), std::nullopt);
    EXPECT_NE(document->compileState().kind(), CompileState::Kind::failure);
    EXPECT_EQ(onDisk(path), "second");
    EXPECT_FALSE(document->isDirty());
    EXPECT_FALSE(document->isSaving());

    // The worker that finally gets to it finds the write done and changes nothing.
    const std::string written = readFile(path);
    env.scheduler.releaseAllJobs();
    env.scheduler.runPosted();
    EXPECT_EQ(readFile(path), written);
    EXPECT_FALSE(document->isDirty());
    EXPECT_FALSE(document->externalChange());
}

TEST(PODocumentSavingTest, ExplicitSaveAfterACleanWriteInFlightWritesNothingMore) {
    Env env;
    auto path = env.file("a.po", basicPO);
    auto document = env.open(path);
    typeAndHoldTheAutosave(env, *document, "first");
    ASSERT_TRUE(document->isSaving());
    std::vector<std::string> saved;
    // The callback runs once per finished write. Nothing was typed after the write began, so once
    // save() has completed it the document is clean and a second write would only repeat the same
    // bytes.
    document->onFileSaved = [&](PODocument &) { saved.push_back(readFile(path)); };
    EXPECT_TRUE(document->save());
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(onDisk(path), "first");
    EXPECT_FALSE(document->isDirty());
}

TEST(PODocumentSavingTest, HeldWriteFinishingAfterSaveAsIsNotRecorded) {
    Env env;
    auto path = env.file("a.po", basicPO);
    auto document = env.open(path);
    typeAndHoldTheAutosave(env, *document, "autosaved");
    ASSERT_EQ(env.scheduler.heldJobCount(), 1u);
    type(*document, "Open", "renamed");

    const auto other = env.dir.path() / "b.po";
    // The held write belongs to the old path. When its worker runs after the rename, its bytes and
    // stamp must not replace those of the new file, or the document would later take its own file
    // for one changed by someone else.
    ASSERT_TRUE(document->saveAs(other));
    env.scheduler.releaseAllJobs();
    env.scheduler.runPosted();
    EXPECT_EQ(document->url(), other);
    EXPECT_EQ(*document->lastWrittenData(), bytesOf(readFile(other)));
    EXPECT_EQ(document->diskStamp(), DiskStamp::of(other));
    EXPECT_EQ(onDisk(other), "renamed");
    EXPECT_FALSE(document->isDirty());
    EXPECT_FALSE(document->externalChange());
}

TEST(PODocumentSavingTest, SaveAsFailingDuringAHeldWriteKeepsWhatTheWriteWroteAsOurs) {
    Env env;
    auto path = env.file("a.po", basicPO);
    auto document = env.open(path);
    typeAndHoldTheAutosave(env, *document, "autosaved");
    ASSERT_EQ(env.scheduler.heldJobCount(), 1u);

    // The folder "missing" does not exist, so the write fails. By then the held write to the old
    // path has been carried out, though no job was released.
    EXPECT_FALSE(document->saveAs(env.dir.path() / "missing" / "b.po"));
    EXPECT_EQ(document->url(), path);
    EXPECT_EQ(onDisk(path), "autosaved");
    ASSERT_TRUE(document->lastWrittenData());
    EXPECT_EQ(*document->lastWrittenData(), bytesOf(readFile(path))) << "the autosaved bytes are ours";
    EXPECT_EQ(document->diskStamp(), DiskStamp::of(path));
    // The text in memory is the text the autosave wrote, so the failed "save as" leaves nothing
    // unsaved.
    EXPECT_FALSE(document->isDirty());
    env.scheduler.releaseAllJobs(); // the worker finds its write already taken
    env.scheduler.runPosted();

    // The next edit, and the look at the file that the write's events ask for: nothing foreign there.
    env.scheduler.setHoldsBackgroundJobs(false);
    type(*document, "Open", "next");
    document->watcherFired(FileEvents{.write = true});
    env.scheduler.advance(900);
    EXPECT_FALSE(document->externalChange());
    EXPECT_EQ(onDisk(path), "next");
    EXPECT_FALSE(document->isDirty());
}

// --- Catalogs read with losses ----------------------------------------------------------------------------

namespace {

// A catalog whose line `line` holds a byte that is not UTF-8, in an entry "Broken".
std::string withBadByteOnLine(std::int64_t line) {
    std::string text = TestSupport::ukrainianHeaderPO();
    while (std::count(text.begin(), text.end(), '\n') < line - 2)
        text += "# padding\n";
    return text + "msgid \"Broken\"\nmsgstr \"\xD0\x97\xD0\xBB\xFF\"\n\nmsgid \"Open\"\nmsgstr \"\"\n";
}

// What PRIuMAX expands to depends on the platform, so a message with it has no single fixed text,
// and an MO file keeps it apart from the ordinary strings.
const std::string systemDependentPO =
    TestSupport::ukrainianHeaderPO() +
    "msgid \"Open\"\nmsgstr \"Відкрити\"\n\n#, c-format\nmsgid \"%<PRIuMAX> "
    "files\"\nmsgstr \"%<PRIuMAX> файлів\"\n";

} // namespace

TEST(PODocumentSavingTest, ACatalogReadWithLossesIsWrittenOverOnlyOnceAgreed) {
    TestSupport::TempDir scratch;
    struct Case {
        const char *name;
        std::string bytes;
        std::string firstNote; // what the first note of the loss begins with
    };
    // The first case knows its line, since the helper puts the bad byte there. In the second the
    // line depends on the length of the header, so just the start of the note is compared.
    std::vector<Case> cases = {
        {"bad.po", withBadByteOnLine(20), "Рядок 20: "},
        {"dropped.po",
         TestSupport::ukrainianHeaderPO() + "msgstr \"сирота\"\n\nmsgid \"Open\"\nmsgstr \"\"\n", "Рядок "},
    };
    // msgfmt's MO holds the message in the system-dependent table, which the reader leaves out.
    if (auto mo = TestSupport::msgfmtBytes(systemDependentPO, scratch.path()))
        cases.push_back({"sysdep.mo", *mo, "MO містить системно-залежні рядки"});
    else
        ADD_FAILURE() << "msgfmt is needed for the MO case";
    // The same table written by our own compiler.
    const auto ours = VelaCore::MOCompiler::compile(VelaCore::POParser::parse(systemDependentPO)).data;
    cases.push_back({"ours.mo", std::string(ours.begin(), ours.end()), "MO містить системно-залежні рядки"});
    const std::string refused = "Файл прочитано з утратами, тому його не перезаписано без вашої згоди.";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        env.preferences->setCompileOnSave(false);
        const auto path = env.file(c.name, c.bytes);
        auto document = env.open(path);
        ASSERT_TRUE(document->hasUnconfirmedLoss());
        // Fatal on purpose: the next line takes front(), which is undefined for an empty list.
        ASSERT_FALSE(document->lossNotes().empty());
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(document->lossNotes().front().rfind(c.firstNote, 0), 0u) << document->lossNotes().front();

        type(*document, "Open", "нове");
        env.scheduler.advance(10000);
        EXPECT_FALSE(document->hasPendingAutosave());
        EXPECT_EQ(readFile(path), c.bytes) << "no autosave writes it";
        // A refusal behaves like a failed save: it returns false, sets an error the user can read
        // and leaves both the file and the edit alone.
        EXPECT_FALSE(document->save());
        EXPECT_EQ(document->lastError(), refused);
        EXPECT_EQ(readFile(path), c.bytes);
        EXPECT_TRUE(document->isDirty());

        // Agreed: the autosave held back writes it, and later ones go on without asking.
        document->confirmLossyReplacement();
        EXPECT_FALSE(document->hasUnconfirmedLoss());
        env.scheduler.advance(900);
        EXPECT_NE(readFile(path), c.bytes);
        EXPECT_FALSE(document->isDirty());
        // One agreement covers the loss for good, so this second edit is saved without another
        // call to confirm it.
        type(*document, "Open", "ще новіше");
        env.scheduler.advance(900);
        EXPECT_FALSE(document->isDirty());
    }
}

TEST(PODocumentSavingTest, SaveAsOfACatalogReadWithLossesIsFreeAndAReloadAsksAgain) {
    Env env;
    env.preferences->setCompileOnSave(false);
    const std::string lossy = withBadByteOnLine(20);
    const auto path = env.file("a.po", lossy);
    auto document = env.open(path);
    ASSERT_TRUE(document->hasUnconfirmedLoss());
    type(*document, "Open", "нове");
    const auto other = env.dir.path() / "b.po";
    // No agreement is needed here because the damaged original is not written over.
    ASSERT_TRUE(document->saveAs(other));
    EXPECT_EQ(readFile(path), lossy) << "the file read stays as it is";
    EXPECT_EQ(onDisk(other), "нове");
    EXPECT_FALSE(document->hasUnconfirmedLoss()) << "the new file holds what is shown";

    // Another program puts a damaged file there: the reload asks again before the next write.
    writeFile(other, lossy);
    // The document had no unconfirmed loss before this. The question belongs to the contents read
    // from disk, so reading damaged bytes raises it again.
    document->reloadFromDisk();
    EXPECT_TRUE(document->hasUnconfirmedLoss());
    type(*document, "Open", "знову");
    env.scheduler.advance(10000);
    EXPECT_EQ(readFile(other), lossy);
}

// --- MO compilation --------------------------------------------------------------------------------------

TEST(PODocumentSavingTest, CompilesWhereTheTargetSays) {
    Env env;
    // Beside the PO.
    {
        auto path = env.file("side/a.po", basicPO);
        auto document = env.open(path);
        ASSERT_TRUE(document->save(true));
        const auto mo = env.dir.path() / "side/a.mo";
        ASSERT_TRUE(std::filesystem::exists(mo));
        ASSERT_NE(document->compileState().asSuccess(), nullptr);
        EXPECT_EQ(document->compileState().asSuccess()->path, mo.string());
        EXPECT_EQ(env.statuses.back(), VelaCore::tr("MO скомпільовано: %@", std::string("a.mo")));
        auto moCatalog = VelaCore::MOReader::parse(bytesOf(readFile(mo)), "a");
        EXPECT_EQ(translationOf(moCatalog, "Open"), "Відкрити");
    }
    // Into an extra folder that does not exist yet.
    {
        env.preferences->setExtraMODirectory(QString::fromStdString((env.dir.path() / "out/deep").string()));
        auto path = env.file("x/b.po", basicPO);
        auto document = env.open(path);
        ASSERT_TRUE(document->save(true));
        EXPECT_TRUE(std::filesystem::exists(env.dir.path() / "out/deep/b.mo"));
        EXPECT_FALSE(std::filesystem::exists(env.dir.path() / "x/b.mo"));
        // The environment is shared by the three blocks, so the folder is cleared here. Otherwise
        // the next block would compile into it and never meet the link beside its PO.
        env.preferences->setExtraMODirectory(QString());
    }
    // Through a symbolic link: the link stays, its target is replaced, the state names the target.
    {
        auto path = env.file("link/c.po", basicPO);
        const auto real = env.dir.path() / "link/real.mo";
        // "old" is not a valid MO, so finding MO contents here later proves that the file behind
        // the link was replaced.
        writeFile(real, "old");
        // The target is relative, so it is resolved from the folder that holds the link, not from
        // the working directory.
        std::filesystem::create_symlink("real.mo", env.dir.path() / "link/c.mo");
        auto document = env.open(path);
        ASSERT_TRUE(document->save(true));
        EXPECT_TRUE(std::filesystem::is_symlink(env.dir.path() / "link/c.mo"));
        EXPECT_TRUE(VelaCore::MOReader::looksLikeMO(bytesOf(readFile(real))));
        ASSERT_NE(document->compileState().asSuccess(), nullptr);
        EXPECT_EQ(document->compileState().asSuccess()->path, real.string());
    }
}

// A new MO file, beside the PO or in the extra MO folder, is no more open than the PO less the umask; one
// already there keeps its own mode.
TEST(PODocumentSavingTest, ANewMOIsNoMoreOpenThanItsPO) {
    Env env;
    // An existing mode of 0 means that no MO is there beforehand. In the last row the MO is wider
    // than its PO and must stay 0664: neither the PO's 0600 nor the umask may be applied to a file
    // that was already there.
    const struct {
        const char *name;
        mode_t po;
        bool inFolder;
        mode_t existing, mo;
    } cases[] = {
        {"private", 0600, false, 0, 0600},
        {"group", 0640, false, 0, 0640},
        {"folder", 0600, true, 0, 0600},
        {"existing", 0600, false, 0664, 0664},
    };
    // The umask belongs to the whole process, so it is set to a known value here and put back at
    // the end. With 022 a file created in the usual way would get 0644, wider than the 0600 or
    // 0640 expected for a new MO, so a mode that ignored the PO would show.
    const mode_t previous = ::umask(022);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = env.dir.path() / (c.inFolder ? "mo" : "");
        // Set anew in each round, so the case after "folder" goes back to compiling beside its PO.
        env.preferences->setExtraMODirectory(c.inFolder ? QString::fromStdString(folder.string())
                                                        : QString());
        const auto po = env.file(std::string(c.name) + ".po", basicPO);
        const auto mo = (c.inFolder ? folder : env.dir.path()) / (std::string(c.name) + ".mo");
        ASSERT_EQ(::chmod(po.c_str(), c.po), 0);
        if (c.existing) {
            writeFile(mo, "old");
            ASSERT_EQ(::chmod(mo.c_str(), c.existing), 0);
        }
        auto document = env.open(po);
        type(*document, "Close", "Закрити");
        ASSERT_TRUE(document->save(true));
        ASSERT_NE(document->compileState().asSuccess(), nullptr);
        struct stat status {};
        ASSERT_EQ(::stat(mo.c_str(), &status), 0);
        // st_mode also holds the file type; the mask leaves the permission bits and the setuid,
        // setgid and sticky bits.
        EXPECT_EQ(status.st_mode & 07777, c.mo) << std::oct << (status.st_mode & 07777);
    }
    ::umask(previous);
    env.preferences->setExtraMODirectory(QString());
}

TEST(PODocumentSavingTest, SameNamesInTheMOFolderCompileNeither) {
    Env env;
    env.preferences->setExtraMODirectory(QString::fromStdString((env.dir.path() / "mo").string()));
    auto first = env.open(env.file("one/a.po", basicPO));
    auto second = env.open(env.file("two/a.po", basicPO));
    // The callback answers which other document would compile to the same MO. Each document is
    // given the other one, so both have to stand back, whichever is saved first.
    first->moConflict = [&](PODocument &) { return second.get(); };
    second->moConflict = [&](PODocument &) { return first.get(); };
    // The conflict stops the compilation and not the save: both PO files are written and both
    // calls return true.
    ASSERT_TRUE(first->save(true));
    ASSERT_TRUE(second->save(true));
    EXPECT_FALSE(std::filesystem::exists(env.dir.path() / "mo/a.mo"));
    // Both orders are checked because each message has to name the other document's path, not its
    // own.
    for (auto pair : {std::pair{first.get(), second.get()}, std::pair{second.get(), first.get()}}) {
        ASSERT_NE(pair.first->compileState().asFailure(), nullptr);
        EXPECT_EQ(pair.first->compileState().asFailure()->message,
                  VelaCore::tr("%@ уже збирається з «%@». Обидва файли мають однакову назву, тому спільна "
                               "тека для MO перезаписала б переклад. Перейменуйте PO або вимкніть окрему "
                               "теку MO в налаштуваннях.",
                               std::string("a.mo"), pair.second->url().string()));
    }
    EXPECT_EQ(env.statuses.back(), VelaCore::tr("MO не зібрано: конфлікт назв у теці MO"));
}

TEST(PODocumentSavingTest, TemplatesAndMODocuments) {
    Env env;
    auto pot = env.open(env.file("t.pot", basicPO));
    // A template is saved like any PO but not compiled, so the state says it was skipped and the
    // status speaks of saving alone.
    ASSERT_TRUE(pot->save(true));
    EXPECT_EQ(pot->compileState(), CompileState::skipped(CompileState::templateReason()));
    EXPECT_EQ(env.statuses.back(), VelaCore::tr("Збережено"));
    EXPECT_FALSE(std::filesystem::exists(env.dir.path() / "t.mo"));

    // An MO document: made from a compiled file, saved as MO.
    auto po = env.open(env.file("m.po", basicPO));
    // This save also compiles m.mo beside the PO, and that file is the one opened next.
    ASSERT_TRUE(po->save(true));
    const auto moPath = env.dir.path() / "m.mo";
    auto mo = env.open(moPath);
    ASSERT_TRUE(mo->isCompiledMO());
    type(*mo, "Open", "Змінено");
    ASSERT_TRUE(mo->save());
    EXPECT_TRUE(VelaCore::MOReader::looksLikeMO(bytesOf(readFile(moPath))));
    EXPECT_EQ(translationOf(VelaCore::MOReader::parse(bytesOf(readFile(moPath)), "m"), "Open"), "Змінено");
    ASSERT_NE(mo->compileState().asSuccess(), nullptr);
    EXPECT_EQ(mo->compileState().asSuccess()->path, moPath.string());
    EXPECT_EQ(env.statuses.back(), VelaCore::tr("MO збережено: %@", std::string("m.mo")));
    // Saving already writes the MO itself, so there is nothing further to compile. Its compile
    // state reports success with the document's own path.
    EXPECT_FALSE(mo->canCompile());
}

TEST(PODocumentSavingTest, CompilationsReleasedInReverseLeaveTheNewest) {
    Env env;
    auto path = env.file("a.po", basicPO);
    auto document = env.open(path);
    const auto mo = env.dir.path() / "a.mo";
    typeAndHoldTheAutosave(env, *document, "older");
    env.scheduler.releaseJob(0); // the write; its compilation starts on the next turn
    env.scheduler.runPosted();
    ASSERT_EQ(env.scheduler.heldJobCount(), 1u);
    EXPECT_EQ(env.scheduler.heldJobPriority(0), TaskPriority::utility);

    type(*document, "Open", "newer");
    env.scheduler.advance(900);
    // The older compilation is still held at index 0, so the newer write is at 1. Once that write
    // is done its compilation takes its place, which leaves the older at 0 and the newer at 1.
    env.scheduler.releaseJob(1); // the newer write
    env.scheduler.runPosted();
    ASSERT_EQ(env.scheduler.heldJobCount(), 2u);

    env.scheduler.releaseJob(1); // newer compilation first
    env.scheduler.releaseJob(0); // then the older one
    env.scheduler.runPosted();
    // The older compilation ran last, yet it must not put its result over the newer MO or change
    // the state that the newer one reported.
    EXPECT_EQ(translationOf(VelaCore::MOReader::parse(bytesOf(readFile(mo)), "a"), "Open"), "newer");
    ASSERT_NE(document->compileState().asSuccess(), nullptr);
    EXPECT_EQ(document->compileState().asSuccess()->path, mo.string());
}

TEST(PODocumentSavingTest, EditDuringACompilationEndsStale) {
    Env env;
    auto path = env.file("a.po", basicPO);
    auto document = env.open(path);
    typeAndHoldTheAutosave(env, *document, "compiled");
    env.scheduler.releaseJob(0);
    env.scheduler.runPosted();
    ASSERT_EQ(env.scheduler.heldJobCount(), 1u);
    // The clock does not move after this edit, so its autosave does not start. The compilation
    // then ends for a text that is no longer the current one, and the state has to be stale
    // instead of success.
    type(*document, "Open", "typed meanwhile");
    env.scheduler.releaseJob(0);
    env.scheduler.runPosted();
    EXPECT_EQ(document->compileState(), CompileState::stale());
}

// --- Failures ------------------------------------------------------------------------------------------

TEST(PODocumentSavingTest, FailedSaveKeepsTheOldFileAndTheEdits) {
    for (auto kind : faults) {
        SCOPED_TRACE(static_cast<int>(kind));
        if (!WriteFault::applies(kind))
            continue;
        Env env;
        auto path = env.file("dir/a.po", basicPO);
        auto document = env.open(path);
        // Taken before the failures, to show below that a failed write leaves the record of the
        // last good one as it was. If the record moved on, the untouched file would no longer
        // match it.
        const auto written = document->lastWrittenData();
        const auto stamp = document->diskStamp();
        type(*document, "Open", "unsaved");
        {
            // The fault lasts until the end of this block, so the folder can be read and written
            // normally again for the checks and the final save.
            WriteFault fault(kind, path.parent_path());
            EXPECT_FALSE(document->save());
            // The autosave meets the same fault in the background.
            type(*document, "Open", "unsaved, autosaved");
            env.scheduler.advance(900);
            env.scheduler.runPosted();
        }
        EXPECT_EQ(readFile(path), basicPO);
        // Counts what is in the folder. One entry means that neither failed attempt left a
        // temporary file beside the PO.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                                std::filesystem::directory_iterator()),
                  1);
        EXPECT_TRUE(document->isDirty());
        EXPECT_EQ(translationOf(document->catalog(), "Open"), "unsaved, autosaved");
        ASSERT_TRUE(document->lastError().has_value());
        ASSERT_NE(document->compileState().asFailure(), nullptr);
        EXPECT_EQ(document->compileState().asFailure()->message,
                  VelaCore::tr("Не вдалося записати %@: %@", std::string("PO"), *document->lastError()));
        EXPECT_EQ(env.statuses.back(), VelaCore::tr("Помилка збереження: %@", *document->lastError()));
        EXPECT_EQ(document->lastWrittenData(), written);
        EXPECT_EQ(document->diskStamp(), stamp);
        EXPECT_FALSE(document->externalChange());
        // Once writing works again the next save goes through.
        EXPECT_TRUE(document->save());
        EXPECT_EQ(onDisk(path), "unsaved, autosaved");
        EXPECT_EQ(document->lastError(), std::nullopt);
    }
}

TEST(PODocumentSavingTest, FailedSaveAsRestoresEverything) {
    for (auto kind : faults) {
        SCOPED_TRACE(static_cast<int>(kind));
        if (!WriteFault::applies(kind))
            continue;
        Env env;
        auto moSource = env.open(env.file("m.po", basicPO));
        ASSERT_TRUE(moSource->save(true));
        // Opening an MO and saving it under a .po name would change the kind of document as well
        // as its path, so a failure has more to undo than with a PO.
        auto document = env.open(env.dir.path() / "m.mo");
        ASSERT_TRUE(document->isCompiledMO());
        const auto url = document->url();
        const auto hint = document->catalog().domainHint;
        const auto state = document->compileState();
        const auto written = document->lastWrittenData();
        const auto stamp = document->diskStamp();

        const auto locked = env.dir.path() / "locked";
        std::filesystem::create_directories(locked);
        // The target already exists, so the test can also show that a failed "save as" leaves
        // another file's contents alone.
        writeFile(locked / "x.po", "other");
        {
            WriteFault fault(kind, locked);
            EXPECT_FALSE(document->saveAs(locked / "x.po"));
        }
        EXPECT_EQ(readFile(locked / "x.po"), "other");
        EXPECT_EQ(document->url(), url);
        EXPECT_EQ(document->catalog().domainHint, hint);
        EXPECT_TRUE(document->isCompiledMO());
        EXPECT_EQ(document->compileState(), state);
        EXPECT_EQ(document->lastWrittenData(), written);
        EXPECT_EQ(document->diskStamp(), stamp);
        EXPECT_FALSE(document->externalChange());
        // The watcher has to be back on the old path and running, or later changes to the file
        // still open would go unnoticed.
        ASSERT_NE(document->watcher(), nullptr);
        EXPECT_EQ(document->watcher()->url(), url);
        EXPECT_TRUE(document->watcher()->isWatching());

        // The same document saved as ".po" becomes a PO document written as text.
        const auto asPO = env.dir.path() / "m2.po";
        // With the fault gone the same change succeeds: the contents are written as PO text, and
        // the domain hint follows the new file name, "m2" from "m2.po".
        ASSERT_TRUE(document->saveAs(asPO));
        EXPECT_FALSE(document->isCompiledMO());
        EXPECT_EQ(document->catalog().domainHint, "m2");
        EXPECT_NO_THROW(VelaCore::POParser::parse(readFile(asPO)));
        EXPECT_FALSE(VelaCore::MOReader::looksLikeMO(bytesOf(readFile(asPO))));
    }
}
