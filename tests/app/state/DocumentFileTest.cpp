// The file part of a document on its own, under a host that holds nothing but a catalog: the races of a
// write with another program, with Save As and with a failing disk.

#include "app/state/DocumentFile.h"
#include "app/state/Preferences.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/ForeignWriteSystem.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/WriteFault.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace VelaUI;
using TestSupport::bytesOf;
using TestSupport::ForeignWriteSystem;
using TestSupport::readFile;
using TestSupport::temporaryFilesIn;
using TestSupport::translationOf;
using TestSupport::WriteFault;
using TestSupport::writeFile;
using VelaCore::POCatalog;
using VelaCore::POEntry;

namespace {

std::string catalogText(const std::string &open) {
    return TestSupport::ukrainianHeaderPO() + "msgid \"Open\"\nmsgstr \"" + open +
           "\"\n\nmsgid \"Close\"\nmsgstr \"Закрити\"\n";
}

std::string onDisk(const std::filesystem::path &path) {
    return translationOf(VelaCore::POParser::parse(readFile(path)), "Open");
}

// A host with a catalog and what the file asked of it; edits change the catalog as a document does.
struct Host : DocumentFile::Host {
    TestSupport::DocumentEnv env;
    std::filesystem::path path = env.dir.path() / "a.po";
    POCatalog held;
    std::uint64_t revision = 0;
    int adopted = 0;
    int saved = 0;
    int reloaded = 0;
    std::vector<std::string> statuses;
    // Declared last: it goes before the catalog it reads.
    std::unique_ptr<DocumentFile> file;

    void open(const std::string &text) {
        writeFile(path, text);
        StampedFile read = readStamped(path);
        held = VelaCore::POParser::parse(read.data, path.stem().string());
        file = std::make_unique<DocumentFile>(*this, path, env.preferences, env.scheduler, false,
                                              std::move(read.data), read.stamp);
    }
    // Typing into the entry: the catalog changes, the file follows.
    void type(const std::string &msgid, const std::string &text) {
        file->discardAutosaveCopy();
        for (POEntry &e : held.entries)
            if (e.msgid == msgid && !e.isHeader())
                e.translations = {text};
        ++revision;
        file->markEdited();
        file->scheduleAutosave();
    }
    std::string translation() const { return translationOf(held, "Open"); }

    const POCatalog &catalog() const override { return held; }
    std::uint64_t editRevision() const override { return revision; }
    void adoptWritten(const DocumentFile::PreparedCatalog &prepared) override {
        ++adopted;
        held.lineEnding = prepared.lineEnding;
        if (prepared.header == DocumentFile::PreparedCatalog::HeaderChange::replaced)
            held.entries[*held.headerIndex()] = *prepared.headerEntry;
    }
    void applyReloaded(std::span<const std::uint8_t> data, std::optional<DiskStamp> stamp) override {
        POCatalog parsed = VelaCore::POParser::parse(data, path.stem().string());
        file->discardAutosaveCopy();
        held = std::move(parsed);
        ++revision;
        ++reloaded;
        file->adoptReloaded(data, stamp, false);
    }
    void setDomainHint(std::optional<std::string> hint) override { held.domainHint = std::move(hint); }
    void invalidateFindings() override {}
    void fileSaved() override { ++saved; }
    void showStatus(const std::string &text) override { statuses.push_back(text); }
    std::optional<std::filesystem::path> moConflictingFile() override { return std::nullopt; }
};

const std::string changedBeforeWrite =
    VelaCore::tr("Файл змінено ззовні. Перезавантажте його або підтвердьте «Залишити моє» перед записом.");

} // namespace

// Another program writes the target between our temporary file and its replacement. Whatever wrote (a save,
// an autosave, a Save As over another file), their file stays, our edit stays in memory and unsaved, and no
// later autosave replaces their file unseen; bytes that are still ours under a new time are written over.
TEST(DocumentFileTest, AForeignWriteBeforeTheReplacementIsKept) {
    enum class Write { save, autosave, saveAsOverAFile };
    enum class Foreign { inPlace, renameOver, touch };
    for (Write write : {Write::save, Write::autosave, Write::saveAsOverAFile}) {
        for (Foreign foreign : {Foreign::inPlace, Foreign::renameOver, Foreign::touch}) {
            SCOPED_TRACE(static_cast<int>(write) * 10 + static_cast<int>(foreign));
            Host host;
            host.env.preferences->setCompileOnSave(false);
            const std::string ours = catalogText("Відкрити");
            host.open(ours);
            const auto other = host.env.dir.path() / "other.po";
            writeFile(other, ours);
            const auto target = write == Write::saveAsOverAFile ? other : host.path;
            ForeignWriteSystem system;
            host.file->setWriterSystem(system);
            std::string theirs = ours;
            system.act = [&] {
                if (foreign == Foreign::inPlace) {
                    theirs = catalogText("Відкрити (їхнє, на місці)");
                    writeFile(target, theirs);
                } else if (foreign == Foreign::renameOver) {
                    theirs = catalogText("Відкрити (їхнє, перейменоване)");
                    const auto incoming = target.parent_path() / "incoming.tmp";
                    writeFile(incoming, theirs);
                    std::filesystem::rename(incoming, target);
                } else {
                    const timespec times[2] = {{0, UTIME_NOW}, {1234567, 0}};
                    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
                }
            };
            host.type("Open", "моє");
            bool written = false;
            if (write == Write::save) {
                written = host.file->save();
            } else if (write == Write::autosave) { // and the one after it, if one is due
                host.env.scheduler.advance(900);
                host.env.scheduler.advance(900);
                written = !host.file->isDirty();
            } else {
                written = host.file->saveAs(other);
            }
            host.env.scheduler.runPosted();

            EXPECT_FALSE(temporaryFilesIn(host.env.dir.path()));
            EXPECT_EQ(host.file->url(), target);
            if (foreign == Foreign::touch) {
                EXPECT_TRUE(written);
                EXPECT_EQ(onDisk(target), "моє");
                EXPECT_EQ(host.saved, 1);
                EXPECT_FALSE(host.file->externalChange());
                EXPECT_EQ(host.file->diskStamp(), DiskStamp::of(target));
                continue;
            }
            EXPECT_FALSE(written);
            EXPECT_EQ(readFile(target), theirs);
            EXPECT_EQ(host.translation(), "моє");
            EXPECT_TRUE(host.file->isDirty());
            EXPECT_EQ(host.saved, 0);
            EXPECT_EQ(host.adopted, 0);
            EXPECT_TRUE(host.file->externalChange());
            EXPECT_EQ(host.file->externalMessage(), changedBeforeWrite);
            // Told to the one who asked; an autosave says nothing.
            EXPECT_EQ(host.file->lastError(), write == Write::autosave
                                                  ? std::nullopt
                                                  : std::optional<std::string>(changedBeforeWrite));
            if (write == Write::saveAsOverAFile)
                EXPECT_EQ(readFile(host.path), ours);
            host.type("Open", "моє, ще раз");
            host.env.scheduler.advance(10000);
            EXPECT_EQ(readFile(target), theirs);
            EXPECT_FALSE(host.file->save());
            EXPECT_EQ(readFile(target), theirs);

            // Keeping ours is the user's word: the next save writes it.
            host.file->keepLocalChanges();
            EXPECT_TRUE(host.file->save());
            EXPECT_EQ(onDisk(target), "моє, ще раз");
            EXPECT_FALSE(host.file->isDirty());
        }
    }
}

// Save As while an autosave of the old file is still writing: the write belongs to the old file and is
// taken before the name changes, whether the Save As then succeeds or fails.
TEST(DocumentFileTest, SaveAsWhileAnAutosaveWrites) {
    for (bool saveAsFails : {false, true}) {
        SCOPED_TRACE(saveAsFails);
        Host host;
        host.env.preferences->setCompileOnSave(false);
        host.open(catalogText("Відкрити"));
        host.env.scheduler.setHoldsBackgroundJobs(true);
        host.type("Open", "автозбережене");
        host.env.scheduler.advance(900);
        ASSERT_EQ(host.env.scheduler.heldJobCount(), 1u);
        ASSERT_TRUE(host.file->isSaving());
        host.type("Open", "під новою назвою");

        const auto other =
            saveAsFails ? host.env.dir.path() / "missing" / "b.po" : host.env.dir.path() / "b.po";
        EXPECT_EQ(host.file->saveAs(other), !saveAsFails);
        EXPECT_EQ(onDisk(host.path), "автозбережене");
        EXPECT_FALSE(host.file->isSaving());
        if (saveAsFails) {
            EXPECT_EQ(host.file->url(), host.path);
            EXPECT_EQ(host.held.domainHint, "a");
            // What the autosave wrote is ours; the edit after it is not written yet.
            ASSERT_TRUE(host.file->lastWrittenData());
            EXPECT_EQ(*host.file->lastWrittenData(), bytesOf(readFile(host.path)));
            EXPECT_EQ(host.file->diskStamp(), DiskStamp::of(host.path));
            EXPECT_TRUE(host.file->isDirty());
            EXPECT_TRUE(host.file->lastError().has_value());
        } else {
            EXPECT_EQ(host.file->url(), other);
            EXPECT_EQ(host.held.domainHint, "b");
            EXPECT_EQ(onDisk(other), "під новою назвою");
            EXPECT_EQ(*host.file->lastWrittenData(), bytesOf(readFile(other)));
            EXPECT_EQ(host.file->diskStamp(), DiskStamp::of(other));
            EXPECT_FALSE(host.file->isDirty());
        }
        ASSERT_NE(host.file->watcher(), nullptr);
        EXPECT_EQ(host.file->watcher()->url(), host.file->url());

        // The worker that finally runs finds its write taken and records nothing.
        const auto written = host.file->lastWrittenData();
        const auto stamp = host.file->diskStamp();
        host.env.scheduler.releaseAllJobs();
        host.env.scheduler.runPosted();
        EXPECT_EQ(host.file->lastWrittenData(), written);
        EXPECT_EQ(host.file->diskStamp(), stamp);
        EXPECT_EQ(onDisk(host.path), "автозбережене");

        // The events of our own writes find nothing foreign, and what is unsaved gets written.
        host.env.scheduler.setHoldsBackgroundJobs(false);
        host.type("Open", "далі");
        host.file->watcherFired(FileEvents{.write = true});
        host.env.scheduler.advance(900);
        EXPECT_FALSE(host.file->externalChange());
        EXPECT_EQ(onDisk(host.file->url()), "далі");
        EXPECT_FALSE(host.file->isDirty());
        EXPECT_EQ(host.reloaded, 0);
    }
}

// A write that fails (a full disk, a folder that can't be written) leaves the old file whole and alone, the
// edits in memory and unsaved, and what the file knows of the disk as it was; it says why.
TEST(DocumentFileTest, AFailedWriteKeepsTheEdits) {
    for (auto kind : {WriteFault::Kind::fullDisk, WriteFault::Kind::readOnlyFolder}) {
        for (bool autosave : {false, true}) {
            SCOPED_TRACE(static_cast<int>(kind) * 10 + autosave);
            if (!WriteFault::applies(kind))
                continue;
            Host host;
            host.path = host.env.dir.path() / "dir" / "a.po";
            std::filesystem::create_directories(host.path.parent_path());
            const std::string ours = catalogText("Відкрити");
            host.open(ours);
            const auto written = host.file->lastWrittenData();
            const auto stamp = host.file->diskStamp();
            {
                WriteFault fault(kind, host.path.parent_path());
                host.type("Open", "незбережене");
                if (autosave)
                    host.env.scheduler.advance(900);
                else
                    EXPECT_FALSE(host.file->save());
                host.env.scheduler.runPosted();
            }
            EXPECT_EQ(readFile(host.path), ours);
            EXPECT_FALSE(temporaryFilesIn(host.path.parent_path()));
            EXPECT_EQ(host.translation(), "незбережене");
            EXPECT_TRUE(host.file->isDirty());
            EXPECT_EQ(host.saved, 0);
            EXPECT_EQ(host.adopted, 0);
            EXPECT_EQ(host.file->lastWrittenData(), written);
            EXPECT_EQ(host.file->diskStamp(), stamp);
            EXPECT_FALSE(host.file->externalChange());
            ASSERT_TRUE(host.file->lastError().has_value());
            ASSERT_NE(host.file->compileState().asFailure(), nullptr);
            EXPECT_EQ(host.file->compileState().asFailure()->message,
                      VelaCore::tr("Не вдалося записати %@: %@", std::string("PO"), *host.file->lastError()));
            ASSERT_FALSE(host.statuses.empty());
            EXPECT_EQ(host.statuses.back(), VelaCore::tr("Помилка збереження: %@", *host.file->lastError()));

            // Once the disk takes writes again, the edits go out.
            EXPECT_TRUE(host.file->save());
            EXPECT_EQ(onDisk(host.path), "незбережене");
            EXPECT_FALSE(host.file->isDirty());
            EXPECT_EQ(host.file->lastError(), std::nullopt);
            EXPECT_EQ(host.saved, 1);
        }
    }
}

// Edits made while an autosave writes stay unsaved and go out with the next one.
TEST(DocumentFileTest, EditsDuringAWriteAreWrittenNext) {
    Host host;
    host.open(catalogText("Відкрити"));
    host.env.scheduler.setHoldsBackgroundJobs(true);
    host.type("Open", "перше");
    host.env.scheduler.advance(900);
    ASSERT_EQ(host.env.scheduler.heldJobCount(), 1u);
    host.type("Open", "друге");
    host.env.scheduler.releaseJob(0);
    EXPECT_EQ(onDisk(host.path), "перше");
    EXPECT_EQ(*host.file->lastWrittenData(), bytesOf(readFile(host.path)));
    EXPECT_TRUE(host.file->isDirty());
    EXPECT_EQ(host.adopted, 0) << "the catalog in memory is not the one written";
    EXPECT_TRUE(host.file->hasPendingAutosave());

    host.env.scheduler.setHoldsBackgroundJobs(false);
    host.env.scheduler.advance(900);
    host.env.scheduler.runPosted();
    EXPECT_EQ(onDisk(host.path), "друге");
    EXPECT_FALSE(host.file->isDirty());
    EXPECT_EQ(host.adopted, 1);
    EXPECT_FALSE(host.file->externalChange());
}
