/*
 * Drives a workspace through opening, loading, selection, session restore, alerts, settings
 * problems and AI key checks, on real files in a temporary folder but with a scheduler the tests
 * turn by hand. A test writes its catalogs, makes the workspace, calls open() and then either runs
 * the posted work to the end or holds the background jobs and releases them by index to fix the
 * order in which loads finish. The outcome is read from the documents, selection, status and
 * alert, and from what the shared preferences and the fake platform recorded. Preferences must be
 * set before the workspace is made, since its construction already starts the session restore. The
 * tests at the end call the file type helpers alone.
 */
#include "app/state/WorkspaceModel.h"

#include "app/facts/SettingsStore.h"
#include "app/state/CatalogFileTypes.h"
#include "app/state/CatalogPreloads.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/platform/Notifications.h"
#include "core/mo/MOCompiler.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/QtPrinting.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace VelaUI;
namespace fs = std::filesystem;
using TestSupport::writeFile;

namespace {

// Three entries in the catalog: the header with its empty msgid, One without a translation and Two
// with one. The header is not among the document's rows, so tests expect two rows from this text.
const std::string poText = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"One\"\nmsgstr \"\"\n\nmsgid \"Two\"\nmsgstr \"Два\"\n";

// The same catalog in compiled form, made by parsing poText and compiling the result, so no binary
// fixture is needed.
std::string moBytes() {
    auto result = VelaCore::MOCompiler::compile(VelaCore::POParser::parse(poText));
    return {result.data.begin(), result.data.end()};
}

class WorkspaceModelTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the folder outlives the rest of the fixture.
    TestSupport::TempDir dir;
    // Declared before preferences, whose initializer uses it. Tests also read it directly to see
    // what was stored.
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(store);
    TestSupport::ManualScheduler scheduler;
    TestSupport::FakePlatform platform;
    Notifications notifications;

    // Uses the preferences as they are at the call, so a test can change or replace them first.
    // Workspaces made one after another in a test share them, and with them the remembered
    // session, which is how a restart is played.
    std::unique_ptr<WorkspaceModel> makeWorkspace() {
        return std::make_unique<WorkspaceModel>(preferences, scheduler, platform.services(), notifications);
    }
    // Makes the parent folders too, so a name such as "po/a.po" works on its own. An existing file
    // of that name is written again.
    fs::path file(const std::string &name, const std::string &bytes = poText) {
        fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        writeFile(path, bytes);
        return path;
    }
    // File names in the order of documents(), which is the order in which the loads finished and
    // not always the order asked for.
    static std::vector<std::string> names(const WorkspaceModel &workspace) {
        std::vector<std::string> result;
        for (const auto &document : workspace.documents())
            result.push_back(document->url().filename().string());
        return result;
    }
    static std::string selectedName(const WorkspaceModel &workspace) {
        auto current = workspace.currentDocument();
        return current ? current->url().filename().string() : std::string("<none>");
    }
    // Opens and lets every (inline) load finish.
    void openNow(WorkspaceModel &workspace, const std::vector<fs::path> &urls) {
        // open() only starts the request; the documents appear while the posted turns run. With
        // background jobs held this would not finish the loads, so tests that hold them call
        // open() and release the jobs themselves.
        workspace.open(urls);
        scheduler.runPosted();
    }
};

// --- Opening ---------------------------------------------------------------------------------------

TEST_F(WorkspaceModelTest, OpensOnlyCatalogFilesAndNamesTheFirstWhenNoneIs) {
    // A request is filtered by extension before anything is loaded. Files of other kinds are
    // passed over silently as long as one catalog is among them; when none is, a single alert
    // names the first file given.
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> opened;
        std::string alertMessage; // empty: none
    };
    // The empty request raises no alert, the extension is matched in either case, and a file given
    // twice in one request opens once.
    const std::vector<Case> cases{
        {{}, {}, ""},
        {{"notes.txt"}, {}, "Quillmarch відкриває файли .po, .pot та .mo, а не «notes.txt»."},
        {{"notes.txt", "readme.md"}, {}, "Quillmarch відкриває файли .po, .pot та .mo, а не «notes.txt»."},
        {{"notes.txt", "a.po"}, {"a.po"}, ""},
        {{"A.PO", "t.Pot"}, {"A.PO", "t.Pot"}, ""},
        {{"a.po", "a.po"}, {"a.po"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.given));
        auto workspace = makeWorkspace();
        std::vector<fs::path> urls;
        for (const auto &name : c.given)
            urls.push_back(file(name));
        openNow(*workspace, urls);
        EXPECT_EQ(names(*workspace), c.opened);
        EXPECT_FALSE(workspace->isOpening());
        if (c.alertMessage.empty()) {
            EXPECT_FALSE(workspace->alert());
        } else {
            ASSERT_TRUE(workspace->alert());
            EXPECT_EQ(workspace->alert()->title, "Непідтримуваний файл");
            EXPECT_EQ(workspace->alert()->message, c.alertMessage);
            // No load may even have started. The scheduler keeps its list of started jobs across
            // the cases, so the alert cases have to stand before the first one that opens a file.
            EXPECT_TRUE(scheduler.startedJobPriorities().empty());
        }
        // The next workspace restores the session this case left behind; with the files gone, that
        // restore has nothing to open and the case starts empty.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
    }
}

// Identity is decided by the resolved path, not by the spelling: the plain path, a symbolic link
// and a path through ".." all lead to the document already there.
TEST_F(WorkspaceModelTest, AFileAlreadyOpenIsSelectedWithoutLoadingAgainAlsoThroughALink) {
    auto workspace = makeWorkspace();
    const fs::path a = file("a.po");
    const fs::path b = file("b.po");
    fs::create_directories(dir / "links");
    fs::create_symlink(a, dir / "links" / "alias.po");
    openNow(*workspace, {a, b});
    ASSERT_EQ(names(*workspace), (std::vector<std::string>{"a.po", "b.po"}));
    EXPECT_EQ(selectedName(*workspace), "b.po");
    EXPECT_EQ(workspace->statusMessage(), "Відкрито b.po");
    // What a real load would change is noted here: the number of jobs, the recent list and the
    // files told to the platform. All three must stand still below.
    const auto jobs = scheduler.startedJobPriorities().size();
    const QStringList recent = preferences->recentFiles();
    platform.recentDocuments.noted.clear();

    for (const fs::path &again : {a, dir / "links" / "alias.po", dir / "links" / ".." / "a.po"}) {
        SCOPED_TRACE(again.string());
        // b.po is selected again before each round, so a.po can only be current because this
        // opening selected it.
        workspace->setSelectedDocumentID(workspace->documents()[1]->id());
        openNow(*workspace, {again});
        EXPECT_EQ(selectedName(*workspace), "a.po");
        EXPECT_EQ(workspace->documents().size(), 2u);
        EXPECT_EQ(scheduler.startedJobPriorities().size(), jobs);
        // Still the text from the first opening: selecting an open document does not announce it
        // again.
        EXPECT_EQ(workspace->statusMessage(), "Відкрито b.po");
        EXPECT_EQ(preferences->recentFiles(), recent);
        EXPECT_TRUE(platform.recentDocuments.noted.empty());
        EXPECT_FALSE(workspace->isOpening());
    }
}

TEST_F(WorkspaceModelTest, ASuccessfulOpenMakesTheFileRecentRemembersTheSessionAndSaysSo) {
    auto workspace = makeWorkspace();
    const fs::path a = file("a.po");
    QSignalSpy documentsChanged(workspace.get(), &WorkspaceModel::documentsChanged);
    openNow(*workspace, {a});
    ASSERT_EQ(workspace->documents().size(), 1u);
    const auto &document = *workspace->documents().front();
    EXPECT_EQ(document.url(), a);
    EXPECT_FALSE(document.isCompiledMO());
    // The document keeps the bytes it was read from, unchanged, together with the stamp of the
    // file on disk.
    ASSERT_TRUE(document.lastWrittenData());
    EXPECT_EQ(std::string(document.lastWrittenData()->begin(), document.lastWrittenData()->end()), poText);
    EXPECT_EQ(document.diskStamp(), DiskStamp::of(a));
    EXPECT_EQ(workspace->selectedDocumentID(), document.id());
    // One signal for one file, not one for each step of the opening.
    EXPECT_EQ(documentsChanged.count(), 1);
    EXPECT_EQ(preferences->recentFiles(), QStringList{QString::fromStdString(a.string())});
    EXPECT_EQ(platform.recentDocuments.noted, std::vector<fs::path>{a});
    EXPECT_EQ(preferences->rememberedSession(), std::vector<fs::path>{a});
    EXPECT_EQ(workspace->statusMessage(), "Відкрито a.po");
    // Exactly one background job for one file, at the priority of something the user is waiting
    // for.
    EXPECT_EQ(scheduler.startedJobPriorities(), std::vector<TaskPriority>{TaskPriority::userInitiated});
}

TEST_F(WorkspaceModelTest, OpeningRemovesWhatKilledWritesLeftBesideTheCatalogAndItsMO) {
    // Set before the opening, so the cleanup has two folders to look in: the catalog's own and the
    // one its MO file goes to.
    preferences->setExtraMODirectory(QString::fromStdString((dir / "mo").string()));
    const fs::path a = file("po/a.po");
    // The leftovers are recognised by the full form of the name, a fixed prefix, a UUID and
    // ".tmp". The file with "notes" in place of the UUID has the same prefix and ending and must
    // stay.
    const std::string name = ".quillmarch-0F8A2C4E-1B3D-4E5F-8A9B-0C1D2E3F4A5B.tmp";
    const std::string live = ".quillmarch-1F8A2C4E-1B3D-4E5F-8A9B-0C1D2E3F4A5B.tmp";
    const fs::path stale = file("po/" + name, "killed"), staleMO = file("mo/" + name, "killed");
    const fs::path held = file("po/" + live, "being written"), other = file("po/.quillmarch-notes.tmp", "");
    // A writer still at work holds its file locked.
    const int writer = ::open(held.c_str(), O_WRONLY | O_CLOEXEC);
    // A flock lock belongs to the open file description, so another open of the file in this same
    // process is refused the lock just as another process would be. That lets the test play the
    // live writer itself.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    auto workspace = makeWorkspace();
    openNow(*workspace, {a});
    ASSERT_EQ(workspace->documents().size(), 1u);
    // Gone from both folders, while the locked file, the one with another name and the catalog
    // itself remain.
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(staleMO));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(a));
    ::close(writer);
}

// --- Loading -------------------------------------------------------------------------------------

TEST_F(WorkspaceModelTest, LoadingDecidesByContentAndRefusesOfficeTemplates) {
    // The signatures stand in literals of their own with their lengths given, so exactly these 4
    // and 8 bytes come before the text.
    const std::string zip = std::string("PK\x03\x04", 4) + "rest of an office document";
    const std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "legacy office";
    const std::string officeText = "«%@» — шаблон PowerPoint, а не шаблон перекладу gettext. Quillmarch "
                                   "відкриває лише текстові файли POT.";
    // Puts the file's name in place of the first "%@", giving the message as the alert should show
    // it.
    auto officeMessage = [&](const std::string &name) {
        std::string text = officeText;
        return text.replace(text.find("%@"), 2, name);
    };
    // The expected message for the .po cases is taken from the parser itself, so they show that an
    // office signature gets no special treatment there. If the parser accepted the bytes, the
    // empty string returned would make the case expect an opening.
    auto parserOutcome = [](const std::string &bytes) -> std::string {
        try {
            VelaCore::POParser::parse(bytes);
            return {};
        } catch (const VelaCore::Error &error) {
            return error.description();
        }
    };
    // The literal has 18 characters; the length 19 takes in its closing zero byte as well, so
    // these bytes are neither an MO file nor plain text.
    const std::string neither = std::string("\x01\x02\x03 \"not a catalog", 19);
    std::string utf16 = "\xFF\xFE"; // PO text in UTF-16 holds zero bytes, and is still text
    // Little-endian UTF-16 after its byte order mark, low byte first: "m" (U+006D) becomes 6D 00
    // and "Д" (U+0414) becomes 14 04.
    for (const QChar c : QString::fromStdString(poText)) {
        utf16 += static_cast<char>(c.unicode() & 0xFF);
        utf16 += static_cast<char>(c.unicode() >> 8);
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::string error; // empty: opens
        bool compiledMO = false;
        std::string warning; // the last warning expected, empty: no MO warning
    };
    preferences->setRestoreSession(false); // each case's workspace starts empty
    // Two rules meet here. The content decides how a file is read, whatever its extension; the
    // office refusal belongs to .pot files alone, in either case of the letters. The MO warning
    // quotes the extension as the file spells it, "po" or "PO", and is absent for x.mo, where name
    // and content agree.
    const std::vector<Case> cases{
        {"zip.pot", zip, officeMessage("zip.pot")},
        {"OLE.POT", ole, officeMessage("OLE.POT")},
        {"zip.po", zip, parserOutcome(zip)},
        {"ole.po", ole, parserOutcome(ole)},
        {"x.po", moBytes(), "", true, "Вміст файлу є скомпільованим MO, попри розширення po."},
        {"y.PO", moBytes(), "", true, "Вміст файлу є скомпільованим MO, попри розширення PO."},
        {"z.pot", moBytes(), "", true, "Вміст файлу є скомпільованим MO, попри розширення pot."},
        {"x.mo", moBytes(), "", true, ""},
        {"text.mo", poText, "", false, ""},
        {"utf16.mo", utf16, "", false, ""},
        {"neither.mo", neither, "Файл не є коректним GNU MO-каталогом."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file(c.name, c.bytes);
        // A case that should open is first loaded directly, which shows the raw bytes, the domain
        // hint and the warnings; the same file then goes through a workspace, which shows the
        // document or the alert.
        if (c.error.empty()) {
            LoadedCatalog loaded = WorkspaceModel::loadCatalog(path);
            EXPECT_EQ(std::string(loaded.data.begin(), loaded.data.end()), c.bytes);
            // The hint is the file name without its last extension.
            EXPECT_EQ(loaded.catalog.domainHint, path.stem().string());
            const bool hasMOWarning = std::any_of(
                loaded.catalog.warnings.begin(), loaded.catalog.warnings.end(),
                [](const auto &w) { return w.message.find("скомпільованим MO") != std::string::npos; });
            // Checked in both directions, so text.mo and x.mo must not carry the warning either.
            EXPECT_EQ(hasMOWarning, !c.warning.empty());
            if (!c.warning.empty()) {
                const auto &last = loaded.catalog.warnings.back();
                // The warning is added after those the reading itself gave, so it has to be the
                // last one; it is compared whole, its number and flags included.
                EXPECT_EQ(last, (VelaCore::ParseWarning{0, c.warning, false, false}));
            }
        }

        auto workspace = makeWorkspace();
        openNow(*workspace, {path});
        if (c.error.empty()) {
            ASSERT_EQ(workspace->documents().size(), 1u);
            EXPECT_EQ(workspace->documents().front()->isCompiledMO(), c.compiledMO);
            EXPECT_FALSE(workspace->alert());
        } else {
            EXPECT_TRUE(workspace->documents().empty());
            ASSERT_TRUE(workspace->alert());
            EXPECT_EQ(workspace->alert()->title, "Не вдалося відкрити " + c.name);
            // The alert carries the error's own text as its message, and the file's name appears
            // in the title.
            EXPECT_EQ(workspace->alert()->message, c.error);
            EXPECT_FALSE(workspace->isOpening());
        }
    }
}

TEST_F(WorkspaceModelTest, ADocumentTakesTheOpeningsCheckAsIfItHadCheckedItself) {
    // The worker that reads the file also checks it; the document adopts that check. What it shows must be
    // what a document that checked its catalog itself shows: rows, findings and counts alike.
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n"
                               "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                               "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : 1);\\n\"\n\n";
    // Each entry gives the check something different: a fuzzy one, an empty one, a format that
    // changes from %d to %s, a missing final line break, two plural forms where the header
    // declares three, a repeated msgid, an empty msgid that has a context, and an obsolete entry.
    // Rows, findings and counts therefore all have something to disagree about.
    const std::string entries =
        "#, fuzzy\nmsgid \"Fuzzy\"\nmsgstr \"Нечітко\"\n\n"
        "msgid \"Empty\"\nmsgstr \"\"\n\n"
        "#, c-format\nmsgid \"%d file\"\nmsgstr \"%s файл\"\n\n"
        "msgid \"Line\\n\"\nmsgstr \"Рядок\"\n\n"
        "msgid \"One\"\nmsgid_plural \"Many\"\nmsgstr[0] \"Один\"\nmsgstr[1] \"Багато\"\n\n"
        "msgid \"Same\"\nmsgstr \"Те саме\"\n\nmsgid \"Same\"\nmsgstr \"Знову\"\n\n"
        "msgctxt \"c\"\nmsgid \"\"\nmsgstr \"header-like\"\n\n"
        "#~ msgid \"Old\"\n#~ msgstr \"Старе\"\n";
    // The byte E9 is é in ISO-8859-1 and not valid UTF-8 here, so the file can only be read by
    // following its header's charset.
    const std::string latin1 = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
                               "msgid \"Caf\xe9\"\nmsgstr \"\"\n";
    struct Case {
        std::string name, bytes;
    } cases[] = {
        {"uk.po", header + entries},
        {"template.pot", header + entries}, // a template is not checked as a translation
        {"legacy.po", latin1},              // a finding of the header that the reading adds
        {"repaired.po", header + "msgid \"Hello\nworld\"\nmsgstr \"\"\n"}, // a warning of the reading
        {"compiled.po", moBytes()},
    };
    preferences->setRestoreSession(false); // each case's workspace on its own
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file(c.name, c.bytes);
        auto workspace = makeWorkspace();
        openNow(*workspace, {path});
        // When the opening failed, the alert's text is printed with the failure to say why.
        ASSERT_EQ(workspace->documents().size(), 1u)
            << (workspace->alert() ? workspace->alert()->message : "");
        const PODocument &opened = *workspace->documents().front();

        // Reads the file a second time and builds a document from the catalog, bytes and stamp
        // alone. No check is handed to it, so it has to make its own; this is the reference for
        // the comparison.
        LoadedCatalog loaded = WorkspaceModel::loadCatalog(path);
        PODocument itself(path, loaded.catalog, preferences, scheduler,
                          VelaCore::MOReader::looksLikeMO(loaded.data), loaded.data, loaded.stamp);
        ASSERT_EQ(opened.catalog().entries.size(), itself.catalog().entries.size());
        // Entries get new identities at every reading: compare by position.
        std::map<VelaCore::Uuid, VelaCore::Uuid> sameEntry;
        // Maps each identity of the reference document to that of the entry at the same position
        // in the opened one. This needs equally many entries, which is why the sizes are asserted
        // first.
        for (std::size_t i = 0; i < opened.catalog().entries.size(); ++i)
            sameEntry[itself.catalog().entries[i].id] = opened.catalog().entries[i].id;
        ASSERT_EQ(opened.rows().size(), itself.rows().size());
        for (std::size_t i = 0; i < itself.rows().size(); ++i) {
            // A copy of the reference row with its identity exchanged, so one comparison covers
            // all the other fields. at() throws for an identity outside the map, where operator[]
            // would quietly add an empty one.
            EntryRowData expected = *itself.rows()[i];
            expected.id = sameEntry.at(expected.id);
            EXPECT_EQ(*opened.rows()[i], expected) << "row " << i;
        }
        EXPECT_EQ(opened.headerRow().has_value(), itself.headerRow().has_value());
        if (itself.headerRow()) {
            EntryRowData expected = *itself.headerRow();
            expected.id = sameEntry.at(expected.id);
            EXPECT_EQ(*opened.headerRow(), expected);
        }
        // Equal sizes together with a match for each entry of the reference leave no room for
        // extra findings in the opened document.
        EXPECT_EQ(opened.issues().size(), itself.issues().size());
        for (const auto &[id, issues] : itself.issues())
            EXPECT_EQ(opened.issues(sameEntry.at(id)), issues);
        EXPECT_EQ(opened.headerIssues(), itself.headerIssues());
        EXPECT_EQ(opened.stats(), itself.stats());
        // The selected entry is translated through the same map when there is one; without one the
        // opened document must have no selection either.
        EXPECT_EQ(opened.selectedEntryID(), itself.selectedEntryID()
                                                ? std::optional(sameEntry.at(*itself.selectedEntryID()))
                                                : std::nullopt);
    }
}

TEST_F(WorkspaceModelTest, AnOpenTakesTheCatalogReadAheadAndItsFailure) {
    // The files read ahead are not on disk: a document or an alert can only come from what was read ahead.
    const fs::path real = file("real.po");
    const fs::path ahead = dir / "ahead.po", failing = dir / "failing.po";
    // The loader given here stands in for reading the disk: for ahead.po it returns the content of
    // real.po, and for failing.po it throws. The error has to be kept and come out when the file
    // is opened.
    auto preloads =
        std::make_shared<CatalogPreloads>(std::vector<fs::path>{ahead, failing}, [&](const fs::path &path) {
            if (path.filename() == "failing.po")
                throw VelaCore::Error("прочитано наперед: помилка");
            return WorkspaceModel::loadForOpening(real);
        });
    auto workspace = makeWorkspace();
    // Handed over before open(), which then looks there for each file.
    workspace->usePreloads(preloads);
    openNow(*workspace, {ahead, failing});
    ASSERT_EQ(names(*workspace), std::vector<std::string>{"ahead.po"});
    // The document goes by the path that was asked for, not by that of real.po, whose content it
    // shows.
    EXPECT_EQ(workspace->documents().front()->url(), WorkspaceModel::resolvedPath(ahead));
    EXPECT_EQ(workspace->documents().front()->rows().size(), 2u);
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Не вдалося відкрити failing.po");
    EXPECT_EQ(workspace->alert()->message, "прочитано наперед: помилка");
    // The failure comes second and raises an alert, but leaves the status of the file that did
    // open.
    EXPECT_EQ(workspace->statusMessage(), "Відкрито ahead.po");
}

TEST_F(WorkspaceModelTest, AFileAlreadyOpenDropsWhatWasReadAheadForIt) {
    // The restored session opens the file first; the request for the same file finds it open, and the
    // catalog read ahead for it is let go instead of being held for the rest of the run.
    const fs::path a = file("a.po");
    preferences->rememberSession({a});
    auto workspace = makeWorkspace();
    // Lets the restore finish, so the file is open before anything is read ahead for it.
    scheduler.runPosted();
    ASSERT_EQ(workspace->documents().size(), 1u);
    auto preloads = std::make_shared<CatalogPreloads>(std::vector<fs::path>{a});
    workspace->usePreloads(preloads);
    openNow(*workspace, {a});
    EXPECT_EQ(workspace->documents().size(), 1u);
    // take() hands a catalog out and removes it. Finding nothing here means the request for the
    // open file has already taken it, although it had no use for it.
    EXPECT_FALSE(preloads->take(WorkspaceModel::resolvedPath(a)).has_value());
}

TEST_F(WorkspaceModelTest, AnOfficeTemplateFailsWithItsOwnCode) {
    // The four signature bytes alone are enough for the refusal; no further content is needed.
    const fs::path path = file("slides.pot", std::string("PK\x03\x04", 4));
    try {
        // Called directly, because the alert in a workspace keeps the text but not the code.
        // FAIL() is reached only if nothing was thrown, and an error of another type would not be
        // caught here.
        WorkspaceModel::loadCatalog(path);
        FAIL() << "loaded";
    } catch (const WorkspaceError &error) {
        EXPECT_EQ(error.code(), 3);
        EXPECT_EQ(WorkspaceError::domain, "Quillmarch");
    }
}

TEST_F(WorkspaceModelTest, TheFileIsReadByTheBackgroundJobNotWhenOpenIsCalled) {
    // Set before the workspace is made, so its jobs wait until the test releases them.
    scheduler.setHoldsBackgroundJobs(true);
    auto workspace = makeWorkspace();
    const fs::path a = file("a.po");
    workspace->open({a});
    EXPECT_TRUE(workspace->isOpening());
    ASSERT_EQ(scheduler.heldJobCount(), 1u);
    EXPECT_EQ(scheduler.heldJobPriority(0), TaskPriority::userInitiated);
    const std::string later = poText + "\nmsgid \"Three\"\nmsgstr \"Три\"\n";
    // The file changes between the request and the job. A workspace that read it inside open()
    // would show 3 entries; the job sees the added one and gets 4, the header included.
    writeFile(a, later);
    fs::remove(dir / "missing.po");
    scheduler.releaseJob(0);
    ASSERT_EQ(workspace->documents().size(), 1u);
    EXPECT_EQ(workspace->documents().front()->catalog().entries.size(), 4u);
    // The stamp also has to belong to the content that was read; one taken at open() would make
    // the document look changed on disk.
    EXPECT_EQ(workspace->documents().front()->diskStamp(), DiskStamp::of(a));
    EXPECT_FALSE(workspace->isOpening());
}

TEST_F(WorkspaceModelTest, FailingFilesOfOneRequestEndInOneAlertAndTheOthersStillOpen) {
    auto workspace = makeWorkspace();
    // Three different failures around one good file: content that is no MO catalog, an office
    // template, and a file that was never written.
    const fs::path bad1 = file("bad1.mo", "garbage");
    const fs::path good = file("good.po");
    const fs::path bad2 = file("bad2.pot", std::string("PK\x03\x04", 4));
    const fs::path missing = dir / "missing.po";
    QSignalSpy alerts(workspace.get(), &WorkspaceModel::alertChanged);
    openNow(*workspace, {bad1, good, bad2, missing});
    EXPECT_EQ(names(*workspace), std::vector<std::string>{"good.po"});
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "Не вдалося відкрити bad1.mo");
    const std::string &message = workspace->alert()->message;
    // The alert keeps the first file's title, and its message starts with that file's reason; each
    // later failure adds its title and reason. A position of 0 means the message begins with
    // exactly this text.
    EXPECT_EQ(
        message.find("Файл не є коректним GNU MO-каталогом.\n\nНе вдалося відкрити bad2.pot\n\n«bad2.pot»"), 0u)
        << message;
    // Each joined file, like the first, has a blank line between its title and its reason.
    EXPECT_NE(message.find("\n\nНе вдалося відкрити missing.po\n\n"), std::string::npos) << message;
    // One change for each failing file: the first raises the alert and the other two join it.
    EXPECT_EQ(alerts.count(), 3);
    EXPECT_FALSE(workspace->isOpening());
    // Only the file that opened counts for the session and the recent list.
    EXPECT_EQ(preferences->rememberedSession(), std::vector<fs::path>{good});
    // Failed files must not count here, or the next start would try them again.
    EXPECT_EQ(preferences->recentFiles().size(), 1);
}

// --- Requests side by side -----------------------------------------------------------------------

TEST_F(WorkspaceModelTest, OneRequestLoadsItsFilesStrictlyInOrder) {
    scheduler.setHoldsBackgroundJobs(true);
    auto workspace = makeWorkspace();
    const std::vector<fs::path> files{file("a.po"), file("b.po"), file("c.po")};
    workspace->open(files);
    for (std::size_t loaded = 0; loaded < files.size(); ++loaded) {
        // The next file's job exists only once the one before it has been delivered, so the order
        // of the documents does not depend on which file reads faster.
        ASSERT_EQ(scheduler.heldJobCount(), 1u) << "one load at a time";
        EXPECT_EQ(workspace->documents().size(), loaded);
        EXPECT_TRUE(workspace->isOpening());
        scheduler.releaseJob(0);
    }
    EXPECT_EQ(names(*workspace), (std::vector<std::string>{"a.po", "b.po", "c.po"}));
    EXPECT_EQ(selectedName(*workspace), "c.po");
    EXPECT_FALSE(workspace->isOpening());
}

TEST_F(WorkspaceModelTest, AnExplicitOpenDuringSessionRestoreKeepsTheSelection) {
    const fs::path a = file("a.po"), b = file("b.po"), c = file("c.po");
    // The session is there before the workspace is made, so the restore starts in its constructor
    // and holds the first job.
    preferences->rememberSession({a, b});
    scheduler.setHoldsBackgroundJobs(true);
    auto workspace = makeWorkspace();
    // Connected after construction, so the change to true when the restore began is not counted.
    QSignalSpy opening(workspace.get(), &WorkspaceModel::isOpeningChanged);
    ASSERT_EQ(scheduler.heldJobCount(), 1u); // the restore's first file
    workspace->open({c});
    ASSERT_EQ(scheduler.heldJobCount(), 2u); // both requests load side by side

    // Held jobs are numbered by their place in the queue: 0 is the restore's a.po and 1 is c.po.
    // Releasing c.po first lets the user's file arrive before either restored one.
    scheduler.releaseJob(1); // c, the explicit one
    EXPECT_EQ(selectedName(*workspace), "c.po");
    EXPECT_TRUE(workspace->isOpening());
    scheduler.releaseJob(0); // a
    // Delivering a.po has started the restore's next load, b.po.
    ASSERT_EQ(scheduler.heldJobCount(), 1u);
    EXPECT_TRUE(workspace->isOpening());
    scheduler.releaseJob(0); // b
    EXPECT_FALSE(workspace->isOpening());
    EXPECT_EQ(opening.count(), 1) << "true since the restore started; false once, after the last request";

    // Documents stand in the order they arrived. The restored files come after c.po, and the
    // selection stays where the user put it.
    EXPECT_EQ(names(*workspace), (std::vector<std::string>{"c.po", "a.po", "b.po"}));
    EXPECT_EQ(selectedName(*workspace), "c.po");
    for (const auto &document : workspace->documents()) {
        SCOPED_TRACE(document->url().filename().string());
        // Every document asked for the focus once when it opened. For those opened in the
        // background that request is marked as handled at once, so only c.po still has one
        // waiting.
        EXPECT_EQ(document->focusToken(), 1);
        // Opened in the background: its focus request must not pull the focus later.
        const bool background = document->url() != c;
        EXPECT_EQ(document->handledFocusToken() == document->focusToken(), background);
    }
    // The session follows the order of the documents and replaces the one that was restored.
    EXPECT_EQ(preferences->rememberedSession(), (std::vector<fs::path>{c, a, b}));
}

// A sheet works on its document until it closes: files opened meanwhile (a second start hands them over)
// open beside it without pulling the editor's focus later, and a file already open is not selected.
TEST_F(WorkspaceModelTest, FilesOpenedUnderADocumentSheetOpenBesideItsDocument) {
    const fs::path a = file("a.po"), b = file("b.po"), c = file("c.po");
    auto workspace = makeWorkspace();
    // The last file of a request ends up selected, so a.po is current when its sheet opens.
    openNow(*workspace, {b, a});
    ASSERT_EQ(selectedName(*workspace), "a.po");
    // Naming a properties document is what tells the workspace that a sheet is open.
    workspace->setPropertiesDocument(workspace->currentDocument());
    openNow(*workspace, {c});
    // b.po is open already, so this request loads nothing; without the sheet it would have moved
    // the selection to b.po.
    openNow(*workspace, {b});
    EXPECT_EQ(names(*workspace), (std::vector<std::string>{"b.po", "a.po", "c.po"}));
    EXPECT_EQ(selectedName(*workspace), "a.po");
    const auto &opened = workspace->documents().back();
    // The new document's focus request counts as handled, so it does not take the focus when it is
    // selected later.
    EXPECT_EQ(opened->handledFocusToken(), opened->focusToken());
    EXPECT_EQ(preferences->rememberedSession(), (std::vector<fs::path>{b, a, c}));

    // With the sheet closed, an opening selects its file again.
    workspace->setPropertiesDocument(nullptr);
    openNow(*workspace, {c});
    EXPECT_EQ(selectedName(*workspace), "c.po");
}

TEST_F(WorkspaceModelTest, AFileTheRestoredSessionOpenedIsFocusedWhenTheUserOpensItToo) {
    // The program started with the file its last session had open: the restore opens it in the background,
    // before or while the user's request loads it. The user's request still selects it and asks for its
    // field's focus, as an opening does.
    for (const bool restoreDoneFirst : {true, false}) {
        SCOPED_TRACE(restoreDoneFirst ? "restored before the request" : "restored during the request's load");
        const fs::path a = file("a.po");
        preferences->rememberSession({a});
        scheduler.setHoldsBackgroundJobs(true);
        auto workspace = makeWorkspace();
        ASSERT_EQ(scheduler.heldJobCount(), 1u);
        // Released here, a.po is open before the request, which then finds it. Otherwise both the
        // restore and the request have a load under way and the second to finish meets the first
        // one's document.
        if (restoreDoneFirst)
            scheduler.releaseJob(0);
        workspace->open({a});
        // Released one at a time from the front, because a delivery may start another job.
        while (scheduler.heldJobCount() > 0)
            scheduler.releaseJob(0);
        ASSERT_EQ(names(*workspace), std::vector<std::string>{"a.po"});
        const auto &document = workspace->documents().front();
        EXPECT_EQ(selectedName(*workspace), "a.po");
        // A restored document has its focus request marked as handled, so selecting it is not
        // enough: the user's request has to ask for the focus anew.
        EXPECT_NE(document->handledFocusToken(), document->focusToken()) << "its field is to take the focus";
        scheduler.setHoldsBackgroundJobs(false);
    }
}

TEST_F(WorkspaceModelTest, TwoRequestsForOneFileOpenItOnce) {
    scheduler.setHoldsBackgroundJobs(true);
    auto workspace = makeWorkspace();
    const fs::path a = file("a.po"), b = file("b.po");
    workspace->open({a});
    // Within this request a.po waits for b.po, so at first the held jobs are the first request's
    // a.po at 0 and b.po at 1.
    workspace->open({b, a});
    ASSERT_EQ(scheduler.heldJobCount(), 2u);
    // Releasing b.po lets the second request go on to a.po while the first request's a.po is still
    // loading. Neither sees it open when it starts, so the check has to be made again when a load
    // finishes.
    scheduler.releaseJob(1);                 // b
    scheduler.releaseJob(0);                 // the first request's a
    ASSERT_EQ(scheduler.heldJobCount(), 1u); // the second's a, started before the first finished
    scheduler.releaseJob(0);
    EXPECT_EQ(names(*workspace), (std::vector<std::string>{"b.po", "a.po"}));
    EXPECT_EQ(selectedName(*workspace), "a.po") << "the latest request selects the document already there";
    EXPECT_FALSE(workspace->isOpening());
}

TEST_F(WorkspaceModelTest, ALoadFinishingAfterTheWorkspaceIsGoneDoesNothing) {
    scheduler.setHoldsBackgroundJobs(true);
    auto workspace = makeWorkspace();
    workspace->open({file("a.po")});
    // The job is still held when the workspace goes, so its work and its delivery both run after
    // the destruction.
    workspace.reset();
    scheduler.releaseAllJobs();
    // Nothing may be posted and no session remembered on behalf of the workspace that is gone.
    EXPECT_EQ(scheduler.postedCount(), 0u);
    EXPECT_TRUE(preferences->rememberedSession().empty());
}

TEST_F(WorkspaceModelTest, DroppedFilesNotificationOpensThem) {
    auto workspace = makeWorkspace();
    // Dropped files go through the same filter as other requests: x.txt was never created, and it
    // is passed over by its extension without an alert.
    notifications.postOpenDroppedFiles({file("a.po"), dir / "x.txt"});
    scheduler.runPosted();
    EXPECT_EQ(names(*workspace), std::vector<std::string>{"a.po"});
}

// --- Selection -----------------------------------------------------------------------------------

TEST_F(WorkspaceModelTest, CurrentDocumentAndLeavingADocumentHandlesItsFocusRequest) {
    auto workspace = makeWorkspace();
    openNow(*workspace, {file("a.po"), file("b.po")});
    auto a = workspace->documents()[0], b = workspace->documents()[1];
    EXPECT_EQ(workspace->currentDocument(), b);
    // No selection and a selection that matches nothing are two cases: the first falls back to the
    // first document, the second gives null.
    workspace->setSelectedDocumentID(std::nullopt);
    EXPECT_EQ(workspace->currentDocument(), a) << "nothing selected: the first";
    workspace->setSelectedDocumentID(VelaCore::Uuid::random());
    EXPECT_EQ(workspace->currentDocument(), nullptr) << "the selection names no open document";

    workspace->setSelectedDocumentID(a->id());
    // Moves the focus token past the handled one, leaving a request that nobody has taken yet.
    a->requestFocus();
    ASSERT_NE(a->handledFocusToken(), a->focusToken());
    QSignalSpy selection(workspace.get(), &WorkspaceModel::selectedDocumentIDChanged);
    workspace->setSelectedDocumentID(a->id());
    EXPECT_EQ(selection.count(), 0);
    EXPECT_NE(a->handledFocusToken(), a->focusToken()) << "the same value again does nothing";
    // Leaving a.po settles its open request; otherwise the field would pull the focus when the
    // user came back to it.
    workspace->setSelectedDocumentID(b->id());
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(a->handledFocusToken(), a->focusToken());
}

TEST_F(WorkspaceModelTest, ForwardsTheDocumentsAndThePreferencesChanges) {
    auto workspace = makeWorkspace();
    openNow(*workspace, {file("a.po")});
    QSignalSpy changed(workspace.get(), &WorkspaceModel::changed);
    workspace->documents().front()->setSearchText("Two");
    // A change of the search text may signal more than once, so only a lower bound is checked
    // here.
    EXPECT_GE(changed.count(), 1);
    const auto afterDocument = changed.count();
    preferences->setWrapWidth(100);
    // Exactly one more, and counted before any posted turn runs: the workspace passes the change
    // on directly.
    EXPECT_EQ(changed.count(), afterDocument + 1) << "at once, before the AI check's turn";
}

TEST_F(WorkspaceModelTest, ClosingTheMainWindowQuitsOnTheNextTurn) {
    auto workspace = makeWorkspace();
    workspace->mainWindowWillClose();
    // Closing the window only posts the quit, so the code handling the close can finish first.
    EXPECT_EQ(platform.application.terminateCount, 0);
    scheduler.runOneTurn();
    EXPECT_EQ(platform.application.terminateCount, 1);
    // Here the quit is posted and the workspace destroyed before its turn comes. The count stays
    // at 1 because the posted call goes with the workspace it was meant for.
    workspace->mainWindowWillClose();
    workspace.reset();
    scheduler.runPosted();
    EXPECT_EQ(platform.application.terminateCount, 1) << "nothing runs once the workspace is gone";
}

// --- Session -------------------------------------------------------------------------------------

TEST_F(WorkspaceModelTest, TheSessionReopensInOrderSkippingMissingFiles) {
    const fs::path a = file("a.po"), b = file("b.po");
    {
        auto workspace = makeWorkspace();
        openNow(*workspace, {a});
        openNow(*workspace, {b});
        // The stored list is read past the preferences, while the workspace is still alive: the
        // session is written at each opening and not only at the end.
        EXPECT_EQ(store->stringList(QStringLiteral("openFiles")),
                  (QStringList{QString::fromStdString(a.string()), QString::fromStdString(b.string())}));
    }
    // The file exists while the session is remembered and is deleted before the restart, as if it
    // had been removed between two runs.
    const fs::path gone = file("gone.po");
    preferences->rememberSession({a, gone, b});
    fs::remove(gone);

    auto restarted = makeWorkspace();
    // True straight from the constructor, before any turn has run.
    EXPECT_TRUE(restarted->isOpening());
    scheduler.runPosted();
    EXPECT_EQ(names(*restarted), (std::vector<std::string>{"a.po", "b.po"}));
    // With no request from the user in between, the last restored file is the one selected.
    EXPECT_EQ(selectedName(*restarted), "b.po");
    EXPECT_FALSE(restarted->alert()) << "a missing file is skipped silently";
    // The restore writes the session anew from what opened, so the missing file is not tried at
    // the next start.
    EXPECT_EQ(preferences->rememberedSession(), (std::vector<fs::path>{a, b}));
}

TEST_F(WorkspaceModelTest, WithRestoreOffNothingIsRead) {
    const fs::path a = file("a.po");
    preferences->rememberSession({a});
    // The remembered session stays in the preferences; switching the restore off before
    // construction is enough for no job to start.
    preferences->setRestoreSession(false);
    auto workspace = makeWorkspace();
    scheduler.runPosted();
    EXPECT_TRUE(workspace->documents().empty());
    EXPECT_TRUE(scheduler.startedJobPriorities().empty());
    EXPECT_FALSE(workspace->isOpening());
}

TEST_F(WorkspaceModelTest, AfterAResetTheSessionStaysEmptyUntilAnOpen) {
    auto workspace = makeWorkspace();
    openNow(*workspace, {file("a.po")});
    // The reset clears the session and also holds it back: the call to rememberSession() that
    // follows writes nothing, although a.po is still open.
    preferences->resetAll();
    workspace->rememberSession();
    EXPECT_TRUE(preferences->rememberedSession().empty());
    openNow(*workspace, {file("b.po")});
    // The opening lifts that hold, and the session then covers both open documents, the one from
    // before the reset included.
    EXPECT_EQ(preferences->rememberedSession().size(), 2u);
}

// --- Status line and alert -----------------------------------------------------------------------

TEST_F(WorkspaceModelTest, StatusTextStaysFourAndAHalfSecondsAfterTheLatest) {
    auto workspace = makeWorkspace();
    workspace->showStatus("A");
    // B is shown 2000 ms after A and runs its own 4500 ms. At 4499 ms it still stands and one more
    // millisecond clears it; a timer left over from A would have cleared it 2000 ms too early.
    scheduler.advance(2000);
    workspace->showStatus("B");
    scheduler.advance(4499);
    EXPECT_EQ(workspace->statusMessage(), "B");
    scheduler.advance(1);
    EXPECT_EQ(workspace->statusMessage(), "");

    workspace->showStatus("C");
    // The second C comes at 3000 ms and moves the end from 4500 to 7500 ms: it is still there at
    // 7000 and gone 500 ms later.
    scheduler.advance(3000);
    workspace->showStatus("C");
    scheduler.advance(4000);
    EXPECT_EQ(workspace->statusMessage(), "C") << "the same text again restarts the time";
    scheduler.advance(500);
    EXPECT_EQ(workspace->statusMessage(), "");
    // Timers that were replaced must not linger, nor the last one after it has fired.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

TEST_F(WorkspaceModelTest, AnAlertRaisedWhileAnotherShowsJoinsIt) {
    auto workspace = makeWorkspace();
    workspace->showAlert("t1", "m1");
    // A copy, since the alert in the workspace is about to be replaced.
    const auto first = workspace->alert();
    workspace->showAlert("t2", "m2");
    ASSERT_TRUE(workspace->alert());
    EXPECT_EQ(workspace->alert()->title, "t1");
    EXPECT_EQ(workspace->alert()->message, "m1\n\nt2\n\nm2");
    // The title stays that of the first alert, but the joined one has a new identity, so it can be
    // told apart from the one already shown.
    EXPECT_NE(workspace->alert()->id, first->id);
    // Dismissing ends the joining: the next alert starts afresh with its own title and message.
    workspace->setAlert(std::nullopt);
    workspace->showAlert("t3", "m3");
    EXPECT_EQ(workspace->alert()->message, "m3");
}

// --- Settings file -------------------------------------------------------------------------------

const std::string keptForTheRun = "Змінені налаштування діятимуть до виходу з програми.";
// Used when the file could not be read whole. It says more than the text for a failed write,
// because here the file is left alone for the whole run.
const std::string fileLeftAlone =
    "Файл залишиться без змін, а змінені налаштування діятимуть до виходу з програми.";

TEST_F(WorkspaceModelTest, SettingsThatCannotBeWrittenAreToldOnceForEachFailureAndKept) {
    // A file where the settings folder would be made: nobody, root included, can write the settings.
    const fs::path blocker = file("config", "");
    // The path runs through a regular file, so the folders cannot be made and the system reports
    // ENOTDIR, which the message below repeats.
    const fs::path settingsFile = blocker / "Quillmarch" / "Quillmarch.conf";
    auto settings = std::make_shared<IniSettingsStore>(settingsFile);
    // Replaces the fixture's preferences before the workspace is made, so the workspace works with
    // the store on this path.
    preferences = std::make_shared<Preferences>(settings);
    auto workspace = makeWorkspace();
    EXPECT_FALSE(preferences->settingsProblem());

    // Two changes before a single run of the posted work: the writing waits for a later turn, and
    // one problem is told for both.
    preferences->setTranslatorName(QStringLiteral("Олена"));
    preferences->setTranslatorEmail(QStringLiteral("olena@example.com"));
    scheduler.runPosted();
    ASSERT_TRUE(preferences->settingsProblem());
    EXPECT_EQ(preferences->settingsProblem()->title, "Не вдалося зберегти налаштування");
    EXPECT_EQ(preferences->settingsProblem()->message, "Файл налаштувань " + settingsFile.string() +
                                                           " не записано: " + std::strerror(ENOTDIR) + ".\n" +
                                                           keptForTheRun);
    preferences->dismissSettingsProblem();
    preferences->setTranslatorName(QStringLiteral("Оксана"));
    scheduler.runPosted();
    EXPECT_FALSE(preferences->settingsProblem()) << "told once while it keeps failing";
    // The store keeps the value for this run although it never reached the disk.
    EXPECT_EQ(settings->string(QStringLiteral("translatorName")), QStringLiteral("Оксана"));

    // Writable again: the next change writes everything kept.
    fs::remove(blocker);
    // One change is enough to write everything: both translator values from the failed attempts
    // are found in the copy below, next to the new width.
    preferences->setWrapWidth(100);
    scheduler.runPosted();
    EXPECT_FALSE(preferences->settingsProblem());
    // A copy under a new name: QSettings would otherwise serve this process's own values.
    fs::copy_file(settingsFile, dir / "copy.conf");
    IniSettingsStore copy(dir / "copy.conf");
    EXPECT_EQ(copy.string(QStringLiteral("translatorName")), QStringLiteral("Оксана"));
    EXPECT_EQ(copy.string(QStringLiteral("translatorEmail")), QStringLiteral("olena@example.com"));
    EXPECT_EQ(copy.integer(QStringLiteral("wrapWidth")), 100);

    // Failing again is a new failure.
    fs::remove_all(blocker);
    file("config", "");
    preferences->setWrapWidth(90);
    scheduler.runPosted();
    ASSERT_TRUE(preferences->settingsProblem());
    EXPECT_EQ(preferences->settingsProblem()->title, "Не вдалося зберегти налаштування");
    EXPECT_FALSE(workspace->alert()) << "told beside the work, not by an alert that takes the keyboard";

    // A new failure while the last one is still shown joins it.
    const std::string shown = preferences->settingsProblem()->message;
    // The notice is left standing while one write succeeds and the next one fails. The success
    // does not take it away, but it does make the later failure a new one.
    fs::remove(blocker);
    preferences->setWrapWidth(91);
    scheduler.runPosted();
    fs::remove_all(blocker);
    file("config", "");
    preferences->setWrapWidth(92);
    scheduler.runPosted();
    ASSERT_TRUE(preferences->settingsProblem());
    EXPECT_EQ(preferences->settingsProblem()->title, "Не вдалося зберегти налаштування");
    // The joined text is the old message, a blank line, then the title and the message of the new
    // failure. Both failures have the same cause and path, so shown appears twice.
    EXPECT_EQ(preferences->settingsProblem()->message,
              shown + "\n\nНе вдалося зберегти налаштування\n" + shown);
}

TEST_F(WorkspaceModelTest, ASettingsFileThatCannotBeReadWhollyIsToldOnceAndNeverWritten) {
    // A file that could be read only in part must not be written back, since that would destroy
    // what was not understood. Each case makes such a file, reads what can be read, changes a
    // setting and then looks whether the file is untouched.
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> make;
        std::string reading; // how the message begins, after the file's name
        QString name;        // the translator name read
    };
    const std::vector<Case> cases = {
        {"a FIFO, which would block the start",
         [](const fs::path &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
         " не прочитано: це не звичайний файл.",
         {}},
        {"a link to a device that never ends",
         [](const fs::path &path) { fs::create_symlink("/dev/zero", path); },
         " не прочитано: це не звичайний файл.",
         {}},
        {"a folder",
         [](const fs::path &path) { fs::create_directory(path); },
         " не прочитано: це не звичайний файл.",
         {}},
        {"lines QSettings would drop",
         [](const fs::path &path) {
             writeFile(path, "[General]\ntranslatorName=Ann\n\n; a comment\nstray line\n[broken\n");
         },
         " пошкоджено рядків: 2 (перший — рядок 5).", QStringLiteral("Ann")},
        {"a line that is not UTF-8",
         [](const fs::path &path) { writeFile(path, "[General]\ntranslatorName=Ann\nx=\xff\n"); },
         " пошкоджено рядків: 1 (перший — рядок 3).", QStringLiteral("Ann")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path settingsFile = dir / c.what / "Quillmarch.conf";
        fs::create_directories(settingsFile.parent_path());
        c.make(settingsFile);
        // Read only from regular files: reading the FIFO would block and the device would never
        // end.
        const std::string before =
            fs::is_regular_file(settingsFile) ? TestSupport::readFile(settingsFile) : "";
        // The status of the link itself, not of what it points to, so a link replaced by a plain
        // file would be noticed.
        const auto type = fs::symlink_status(settingsFile).type();
        // Made on another thread: a store that blocks fails the test rather than hanging it.
        auto making = std::async(
            std::launch::async, [&settingsFile] { return std::make_shared<IniSettingsStore>(settingsFile); });
        // Needs std::launch::async above: a deferred call would not start until get() and could
        // never time out.
        if (making.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << "the store blocked";
            // Opening the FIFO for writing and closing it again gives a blocked reader its end of
            // file, so get() below can return. O_NONBLOCK keeps this open from blocking in turn
            // when nobody is reading.
            const int writer = ::open(settingsFile.c_str(), O_WRONLY | O_NONBLOCK); // lets a FIFO's reader go
            if (writer >= 0)
                ::close(writer);
        }
        auto settings = making.get();
        preferences = std::make_shared<Preferences>(settings);
        auto workspace = makeWorkspace();
        ASSERT_TRUE(preferences->settingsProblem());
        EXPECT_EQ(preferences->settingsProblem()->title, "Не вдалося прочитати налаштування");
        // The sentence begins differently for damage inside a readable file and for something that
        // is not a file to read at all.
        const std::string opening =
            std::string(fs::is_regular_file(settingsFile) ? "У файлі налаштувань " : "Файл налаштувань ");
        EXPECT_EQ(preferences->settingsProblem()->message,
                  opening + settingsFile.string() + c.reading + "\n" + fileLeftAlone);
        // What could be read still counts: Ann in the two damaged files, and an empty name where
        // nothing was read.
        EXPECT_EQ(preferences->translatorName(), c.name);

        preferences->dismissSettingsProblem();
        preferences->setTranslatorName(QStringLiteral("Олена"));
        scheduler.runPosted();
        // The change is not written and that is no new problem, since the user was already told
        // that the file stays as it is.
        EXPECT_FALSE(preferences->settingsProblem());
        EXPECT_EQ(settings->string(QStringLiteral("translatorName")), QStringLiteral("Олена"));
        // All owners let go of the store before the file is looked at, so a write made while it is
        // destroyed would be noticed as well.
        workspace.reset();
        preferences.reset();
        settings.reset();
        EXPECT_EQ(fs::symlink_status(settingsFile).type(), type);
        if (type == fs::file_type::regular)
            EXPECT_EQ(TestSupport::readFile(settingsFile), before);
    }
}

// --- AI readiness --------------------------------------------------------------------------------

TEST_F(WorkspaceModelTest, AIIsReadyWithAKeyAndAModelAndTheStoreIsAskedOnlyWhenNeeded) {
    auto &keys = platform.aiKeys;
    keys.keys["provider.openai"] = "sk-test";
    // An id that matches no provider is treated as the default one, so the key is looked up under
    // "provider.openai".
    preferences->setAiProviderID(QStringLiteral("no-such-provider"));
    auto workspace = makeWorkspace();
    EXPECT_TRUE(workspace->aiConfigured()) << "an unknown provider counts as openai";
    // The fake store records each question it is asked; the constructor asks exactly one.
    EXPECT_EQ(keys.calls, std::vector<std::string>{"hasKey provider.openai"});

    preferences->setWrapWidth(120);
    // The stored text changes but the provider it stands for does not. The comparison is made on
    // the resolved provider and model, so neither this nor the wrap width leads to a question.
    preferences->setAiProviderID(QStringLiteral("openai")); // the same selection, spelled out
    scheduler.runPosted();
    EXPECT_EQ(keys.calls.size(), 1u) << "neither provider nor model changed";

    QSignalSpy configured(workspace.get(), &WorkspaceModel::aiConfiguredChanged);
    preferences->setAiProviderID(QStringLiteral("anthropic"));
    EXPECT_EQ(keys.calls.size(), 1u) << "checked a turn later";
    scheduler.runPosted();
    EXPECT_EQ(keys.calls.back(), "hasKey provider.anthropic");
    EXPECT_FALSE(workspace->aiConfigured());
    // The readiness went from true to false once, as there is no key for the new provider yet.
    EXPECT_EQ(configured.count(), 1);

    keys.keys["provider.anthropic"] = "key";
    notifications.postAIConfigurationChanged();
    // The notification asks at once, without waiting for a turn, and even though provider and
    // model are the same: the key itself may have changed.
    EXPECT_EQ(keys.calls.size(), 3u);
    EXPECT_TRUE(workspace->aiConfigured());

    auto models = preferences->aiModels();
    // Takes the last model in the provider's list, so the selection now differs from the one last
    // asked about and a fourth question follows.
    models.insert(QStringLiteral("anthropic"),
                  QString::fromStdString(std::string(VelaUI::models(AIProvider::anthropic).back().id)));
    preferences->setAiModels(models);
    scheduler.runPosted();
    EXPECT_EQ(keys.calls.size(), 4u) << "the model changed";
}

TEST_F(WorkspaceModelTest, TheKeyStoreAnswersLaterAndOnlyTheLatestQuestionCounts) {
    // A store that takes its time (starting, or not answering at all) holds up nothing: the workspace is made
    // and goes on, and the answer arrives on a later turn.
    auto &keys = platform.aiKeys;
    // Makes the fake store answer through the scheduler's background jobs, so the test decides
    // when each answer arrives.
    keys.asksInBackground = true;
    keys.keys["provider.openai"] = "sk-test";
    scheduler.setHoldsBackgroundJobs(true);
    auto workspace = makeWorkspace();
    ASSERT_EQ(scheduler.heldJobCount(), 1u);
    // Until the first answer the workspace counts as not configured.
    EXPECT_FALSE(workspace->aiConfigured()) << "no answer yet";
    scheduler.releaseJob(0);
    EXPECT_TRUE(workspace->aiConfigured());

    // Two questions in flight whose answers come back in the reverse order: the first one's answer, no
    // longer true, is dropped.
    notifications.postAIConfigurationChanged();
    ASSERT_EQ(scheduler.heldJobCount(), 1u);
    // Runs only the work of the first question and leaves its delivery posted. The answer "has a
    // key" is thereby fixed before the key is removed.
    scheduler.runJobWork(0); // the store still has the key when asked first
    keys.keys.clear();
    notifications.postAIConfigurationChanged();
    // The first question's work is done, so the one held job belongs to the second question.
    ASSERT_EQ(scheduler.heldJobCount(), 1u);
    // Work and delivery of the second question run here: the key is gone, and the newest answer is
    // no.
    scheduler.releaseJob(0);
    EXPECT_FALSE(workspace->aiConfigured());
    // Now the older yes arrives. Taken at face value it would switch the workspace back to
    // configured; it is dropped because a later question has been asked.
    scheduler.runPosted(); // the first question's answer
    EXPECT_FALSE(workspace->aiConfigured()) << "a stale answer";

    // An answer that arrives after the workspace is gone reaches nothing.
    notifications.postAIConfigurationChanged();
    ASSERT_EQ(scheduler.heldJobCount(), 1u);
    workspace.reset();
    // Runs the question's work and its delivery with no workspace left to receive it; the test
    // passes if this does no harm.
    scheduler.releaseAllJobs();
    scheduler.runPosted();
}

// --- Recent files and hooks ----------------------------------------------------------------------

TEST_F(WorkspaceModelTest, RecentURLsLookAtTheDiskOnlyWhenTheListChanged) {
    const fs::path a = file("a.po"), b = file("b.po");
    preferences->addRecent(a);
    preferences->addRecent(b);
    auto workspace = makeWorkspace();
    // The newest comes first.
    EXPECT_EQ(workspace->recentURLs(), (std::vector<fs::path>{b, a}));
    fs::remove(a);
    EXPECT_EQ(workspace->recentURLs(), (std::vector<fs::path>{b, a})) << "the same list: no disk access";
    // A name that is not UTF-8 is that file, not the one named with U+FFFD in its place.
    const fs::path c = file("caf\xE9.po");
    // A file with the replacement character in its name really exists, so a path that lost its
    // byte E9 on the way through a QString would still find a file, but the wrong one.
    file("caf\xEF\xBF\xBD.po");
    preferences->addRecent(c);
    // The new entry changed the list, so the disk is looked at again and a.po, deleted earlier,
    // drops out.
    EXPECT_EQ(workspace->recentURLs(), (std::vector<fs::path>{c, b}));
}

TEST_F(WorkspaceModelTest, ASavedFileBecomesRecentAndPartOfTheSession) {
    auto workspace = makeWorkspace();
    openNow(*workspace, {file("a.po"), file("b.po")});
    // Clears what the two openings recorded, so anything found below comes from the save alone.
    // The reset also holds the session back until the next opening or save.
    preferences->clearRecentFiles();
    preferences->resetAll();
    platform.recentDocuments.noted.clear();
    auto a = workspace->documents()[0];
    ASSERT_TRUE(a->onFileSaved);
    // Calls the hook the workspace placed on the document, as a finished save would, without
    // writing a file.
    a->onFileSaved(*a);
    EXPECT_EQ(preferences->recentFiles(), QStringList{QString::fromStdString(a->url().string())});
    EXPECT_EQ(platform.recentDocuments.noted, std::vector<fs::path>{a->url()});
    EXPECT_EQ(preferences->rememberedSession().size(), 2u) << "a save lifts the hold of a reset";

    // The second hook: a document's status text goes to the workspace's status line.
    a->onStatus("Збережено");
    EXPECT_EQ(workspace->statusMessage(), "Збережено");
}

TEST_F(WorkspaceModelTest, AnMOConflictIsAnotherCatalogCompilingToTheSameFile) {
    auto workspace = makeWorkspace();
    // uk.po and uk.PO are two files only where the file system tells the case of letters apart;
    // with the extension replaced, both lead to one/uk.mo.
    const fs::path ukPo = file("one/uk.po"), ukPot = file("one/uk.pot"), ukMo = file("one/uk.mo", moBytes());
    const fs::path other = file("two/uk.po"), upper = file("one/uk.PO"), de = file("one/de.po");
    openNow(*workspace, {ukPo, ukPot, ukMo, other, upper, de});
    ASSERT_EQ(workspace->documents().size(), 6u);
    // Finds an open document by its path; a path that is not open gives null, which in the table
    // below would read as "no conflict".
    auto doc = [&](const fs::path &path) {
        for (const auto &d : workspace->documents())
            if (d->url() == path)
                return d.get();
        return static_cast<PODocument *>(nullptr);
    };
    struct Case {
        fs::path asking;
        PODocument *expected;
    };
    const std::vector<Case> beside{
        {ukPo, doc(upper)}, // uk.PO compiles to one/uk.mo too; the template and the MO file don't count
        {upper, doc(ukPo)}, // the first other one in order
        {other, nullptr},   // its own folder
        {ukPot, nullptr},   // a template has no MO file
        {ukMo, nullptr},    // neither has compiled MO content
        {de, nullptr},
    };
    for (const Case &c : beside) {
        // Asked through the document's own hook, which the workspace has set, and not by calling
        // the workspace.
        SCOPED_TRACE(c.asking.string());
        EXPECT_EQ(doc(c.asking)->moConflict(*doc(c.asking)), c.expected);
    }

    // From here on the MO files of all catalogs go to one folder, so the catalogs in "one" and
    // "two" compete for the same uk.mo.
    preferences->setExtraMODirectory(QString::fromStdString((dir / "mo").string()));
    // Both uk.po and uk.PO in "one" would match; the first in document order is returned.
    EXPECT_EQ(workspace->moConflict(*doc(other)), doc(ukPo)) << "one MO folder: same file names meet";
    EXPECT_EQ(workspace->moConflict(*doc(de)), nullptr);
}

// --- File types ----------------------------------------------------------------------------------

TEST(CatalogFileTypesTest, OwnTypesComeFirstWithGlobsInBothCases) {
    const auto po = CatalogFileTypes::translationTypes("po");
    ASSERT_FALSE(po.empty());
    // Only the first type is fixed. More may follow, so the rest of the list is left open.
    EXPECT_EQ(po.front(), (CatalogFileType{"text/x-gettext-translation", {"*.po", "*.PO"}}));
    // The extension may be given in capitals.
    EXPECT_EQ(CatalogFileTypes::translationTypes("POT").front().mimeType,
              "text/x-gettext-translation-template");
    EXPECT_EQ(CatalogFileTypes::translationTypes("mo").front().mimeType, "application/x-gettext-translation");
    // An extension with no type of its own gives an empty string, not an error.
    EXPECT_EQ(CatalogFileTypes::ownMimeType("txt"), "");

    const auto &all = CatalogFileTypes::poTypes();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].mimeType, "text/x-gettext-translation");
    std::vector<std::string> mimeTypes;
    for (const auto &type : all)
        mimeTypes.push_back(type.mimeType);
    // Exactly once each: the combined list must not repeat a type.
    for (const char *own : {"text/x-gettext-translation-template", "application/x-gettext-translation"})
        EXPECT_EQ(std::count(mimeTypes.begin(), mimeTypes.end(), own), 1) << own;
}

TEST(CatalogFileTypesTest, UniqueTypesKeepsFirstOccurrences) {
    // The entry with no MIME type is dropped. The second "a/x" goes as well, with its "*.z":
    // patterns of repeated types are not merged into the first.
    const auto unique =
        CatalogFileTypes::uniqueTypes({{"a/x", {"*.x"}}, {"", {}}, {"b/y", {"*.y"}}, {"a/x", {"*.z"}}});
    EXPECT_EQ(unique, (std::vector<CatalogFileType>{{"a/x", {"*.x"}}, {"b/y", {"*.y"}}}));
}

} // namespace
