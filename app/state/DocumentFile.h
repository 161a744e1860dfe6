#pragma once

// The file behind one open catalog: saving, autosave and MO compilation, the disk stamp, the watcher, other
// programs' changes and reloading, and the word a catalog read with losses needs before it is written over.
// The catalog itself belongs to the host, the document, which the file reads and asks to change. Lives on
// the main thread; every observable field has its own signal, emitted after the value is stored, followed by
// changed().

#include "app/facts/DiskStamp.h"
#include "app/state/CatalogReadLease.h"
#include "app/state/CompileState.h"
#include "app/state/ObservedField.h"
#include "app/state/platform/FileWatcher.h"
#include "app/state/platform/Scheduler.h"
#include "core/io/SafeFileWriter.h"
#include "core/mo/MOCompiler.h"
#include "core/model/POCatalog.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace VelaUI {

class Preferences;

class DocumentFile : public QObject {
    Q_OBJECT
public:
    using Time = std::chrono::system_clock::time_point;
    // The file's bytes: shared, as both usually hold the same bytes (null: none).
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    // The catalog made ready for a write.
    struct PreparedCatalog {
        enum class HeaderChange { none, inserted, replaced };
        std::shared_ptr<const VelaCore::POCatalog> catalog; // what is written
        // How it differs from the catalog in memory: only in its header entry, line ending, encoding flags
        // and repair warnings.
        HeaderChange header = HeaderChange::none;
        std::optional<VelaCore::POEntry> headerEntry;
        std::string lineEnding;
        std::uint64_t revision = 0; // the host's edit revision it was made at
    };

    // What the file needs of the document that holds the catalog.
    class Host {
    public:
        virtual const VelaCore::POCatalog &catalog() const = 0;
        // Raised by every change of the catalog's entries.
        virtual std::uint64_t editRevision() const = 0;
        // The catalog in memory becomes the one `prepared` wrote, which differs at most as its fields say.
        virtual void adoptWritten(const PreparedCatalog &prepared) = 0;
        // The bytes read from the file become the document (adoptReloaded does the file's part). Throws the
        // parse error, changing nothing.
        virtual void applyReloaded(std::span<const std::uint8_t> data, std::optional<DiskStamp> stamp) = 0;
        // Saved under another name: the catalog's domain follows the file name.
        virtual void setDomainHint(std::optional<std::string> hint) = 0;
        // The file became a template or stopped being one: the findings no longer hold.
        virtual void invalidateFindings() = 0;
        virtual void fileSaved() = 0;
        virtual void showStatus(const std::string &text) = 0;
        // Another open document that compiles to the same MO file, if any: its file.
        virtual std::optional<std::filesystem::path> moConflictingFile() = 0;

    protected:
        ~Host() = default;
    };

    // `isCompiledMO` none: decided by the ".mo" extension. `sourceData` none: the file is read here, its
    // stamp taken from the descriptor before reading; bytes given without `sourceStamp` are stamped by path.
    // Starts watching the file and finds an MO file already compiled from it.
    DocumentFile(Host &host, std::filesystem::path url, std::shared_ptr<Preferences> preferences,
                 Scheduler &scheduler, std::optional<bool> isCompiledMO = std::nullopt,
                 std::optional<std::vector<std::uint8_t>> sourceData = std::nullopt,
                 std::optional<DiskStamp> sourceStamp = std::nullopt);
    ~DocumentFile() override;

    const std::filesystem::path &url() const { return url_; }
    bool isCompiledMO() const { return isCompiledMO_; }
    bool isTemplate() const { return MOTarget::isTemplate(url_, isCompiledMO_); }
    bool isDirty() const { return isDirty_; }
    bool isSaving() const { return isSaving_; }
    const CompileState &compileState() const { return compileState_; }
    bool externalChange() const { return externalChange_; }
    const std::optional<std::string> &externalMessage() const { return externalMessage_; }
    const std::optional<std::string> &lastError() const { return lastError_; }
    const std::optional<Time> &lastSavedAt() const { return lastSavedAt_; }
    const Bytes &lastWrittenData() const { return lastWrittenData_; }
    const Bytes &openedData() const { return openedData_; }
    const std::optional<DiskStamp> &diskStamp() const { return diskStamp_; }
    std::int64_t batchEditDepth() const { return batchEditDepth_; }

    void setLastError(std::optional<std::string> error) {
        store(lastError_, std::move(error), &DocumentFile::lastErrorChanged);
    }
    // The catalog was edited: unsaved, and a compiled MO file no longer matches it.
    void markEdited();
    // Only for tests that play a pending change.
    void assignExternalChange(bool pending) {
        store(externalChange_, pending, &DocumentFile::externalChangeChanged);
    }

    std::optional<std::filesystem::path> moURL() const;
    bool canCompile() const;
    // Turns an idle state into success or stale by an MO file already on disk.
    void detectExistingMO();

    // --- Saving, autosave and MO compilation (DocumentFileSaving.cpp) ---
    // Writes the catalog (MO bytes for an MO document) on the main thread. A save asked for while an
    // autosave is writing waits for that write and then writes again only when still needed; false when
    // the write failed or an external change is pending (lastError says why).
    bool save(bool force = false);
    // Saves under a new name; a failure leaves the document as it was, watching its old file. The file
    // written holds what the window shows, so a loss of the reading is not asked about.
    bool saveAs(const std::filesystem::path &url);
    // The catalog was read with losses (bytes replaced, entries or forms dropped) and the user has not yet
    // agreed that a save replaces the file with it: no autosave runs and save() refuses to write.
    bool hasUnconfirmedLoss() const { return hasUnconfirmedLoss_; }
    // The file read with losses while they are unconfirmed: the document's own, or the one it left by Save
    // As, which no compilation replaces unasked.
    std::optional<std::filesystem::path> lossyFile() const;
    // Whether a save here, with the MO compilation that follows it, would replace lossyFile().
    bool saveReplacesLossyFile() const;
    // Whether saving as `url`, or compiling after it, would replace lossyFile().
    bool saveAsReplacesLossyFile(const std::filesystem::path &url) const;
    // Whether the MO compiled from a PO at `url` would replace lossyFile().
    bool compileReplacesLossyFile(const std::filesystem::path &url) const;
    // Clears the loss of lossyFile(), wherever it is.
    void confirmLossyReplacement();
    // What the reading lost, where: one line per lossy warning, at most `listed` of them and then one that
    // counts the rest.
    std::vector<std::string> lossNotes(std::size_t listed = SIZE_MAX) const;
    void compile();
    // Where compile() writes; none (and the state says why) when it doesn't.
    std::optional<std::filesystem::path> compileTarget();
    // Creates the target's folders, compiles and replaces the target. Throws.
    static VelaCore::MOCompiler::Result writeMO(const VelaCore::POCatalog &catalog,
                                                const std::filesystem::path &target);
    void scheduleAutosave();
    bool hasPendingAutosave() const { return autosaveTask_.isPending() || autosaveCopy_; }
    bool writeInProgress() const { return writeInProgress_; }
    // The system calls the document's writes go through; tests use theirs to meet another program's write.
    void setWriterSystem(const VelaCore::SafeFileWriter::System &system) { writerSystem_ = &system; }
    // While a batch edit runs (depth above zero) no autosave is scheduled.
    void beginBatchEdit();
    void endBatchEdit();
    // A worker copying the catalog for an autosave stops; the host calls it before it changes the catalog
    // or dies.
    void discardAutosaveCopy();

    // --- External changes and reload (DocumentFileExternal.cpp) ---
    // Watches the file now at url, replacing the previous watch.
    void configureWatcher();
    const FileWatcher *watcher() const { return watcher_.get(); }
    // Events of the file: one check 250 ms after the last of a burst.
    void watcherFired(FileEvents events);
    bool hasPendingWatcherCheck() const { return watcherDebounce_.isPending(); }
    bool isWaitingForReappearance() const { return reappearanceTask_.isPending(); }
    void reloadFromDisk();
    void keepLocalChanges();
    void stopObserving();
    // Undoes stopObserving: the file is watched again and unsaved changes are autosaved again.
    void resumeObserving();
    // The file's part of a reload, once the host holds the catalog parsed from `data`: the bytes become what
    // was opened and last written, `stamp` (none: taken now) the file's stamp, nothing is unsaved or pending,
    // and the file is watched again.
    void adoptReloaded(std::span<const std::uint8_t> data, std::optional<DiskStamp> stamp, bool isMO);
    static const std::string &deletedMessage();

Q_SIGNALS:
    void urlChanged();
    void isCompiledMOChanged();
    void isDirtyChanged();
    void isSavingChanged();
    void hasUnconfirmedLossChanged();
    void compileStateChanged();
    void externalChangeChanged();
    void externalMessageChanged();
    void lastErrorChanged();
    void lastSavedAtChanged();
    void changed();

private:
    struct WriteTask;
    struct WriteResult;
    struct CompileChannel;
    struct InFlightWrite;
    struct WriteSettings;
    const VelaCore::POCatalog &catalog() const { return host_.catalog(); }
    // What a write takes from the preferences and the document besides the catalog, read on the main thread.
    WriteSettings writeSettings() const;
    PreparedCatalog catalogForWriting() const;
    // `copy` made ready to be written; `current` is the catalog it was copied from.
    static PreparedCatalog prepareForWriting(std::shared_ptr<VelaCore::POCatalog> copy,
                                             const VelaCore::POCatalog &current,
                                             const WriteSettings &settings);
    // True when a foreign change was found (and raised).
    bool detectDiskConflict();
    enum class SaveOutcome { saved, failed, foreignChange };
    SaveOutcome saveNow(bool force);
    // The file a write may replace: the one of diskStamp (none: no file).
    VelaCore::SafeFileWriter::Options::ExpectedTarget expectedTarget() const;
    // A write found the file changed by another program and left it so. Raises the external change, or,
    // when only its stamp changed (the bytes are still the ones last written), adopts the stamp and
    // returns true: the write may go again.
    bool foreignChangeFoundAtWrite();
    // lastError tells why a save did not write: the external change pending.
    void refuseForExternalChange();
    static const std::string &changedBeforeWriteMessage();
    bool autosaveMayStart() const;
    void autosaveInBackground();
    void autosaveCopied(const std::shared_ptr<CatalogReadLease> &lease,
                        Outcome<std::optional<PreparedCatalog>> outcome);
    void startAutosaveWrite(PreparedCatalog prepared);
    void waitForWriteInFlight();
    void handleWriteResult(std::shared_ptr<WriteTask> task);
    void finishSave(const PreparedCatalog &prepared, WriteResult &result, bool inBackground);
    void reportSaveError(const std::string &description);
    void compileInBackground(std::shared_ptr<const VelaCore::POCatalog> prepared = nullptr);
    // A copy of the catalog with its header ensured, as the MO file is made from it.
    std::shared_ptr<const VelaCore::POCatalog> catalogForCompiling() const;
    // Gives the compilation about to start the next generation on the document's channel.
    std::uint64_t startCompilation();
    void compileSucceeded(const VelaCore::MOCompiler::Result &result, const std::filesystem::path &target,
                          bool catalogChangedMeanwhile);
    void compileFailed(const std::string &description);
    void showStatus(const std::string &text) { host_.showStatus(text); }
    void setSaving(bool saving);
    void assignCompileState(CompileState state);
    void raiseExternalChange(std::string message);
    void clearExternalChange();
    // The bytes and stamp of the file at `path` become what the document knows is on disk (none when it
    // cannot be read).
    void takeDiskBaseline(const std::filesystem::path &path);
    void handleWatcherEvent(bool reopen);
    // The check that events during our own write put off; also run when the file changed since the write.
    void checkAfterOwnWrite(bool fileChangedSinceWrite);
    void watchForReappearance(int remaining);
    // The state before any compilation: skipped, with the reason, for MO content and for a template; else
    // idle.
    CompileState initialCompileState() const;
    template <typename T> void store(T &field, T value, void (DocumentFile::*signal)()) {
        storeObserved(*this, field, std::move(value), signal);
    }

    Host &host_;
    std::filesystem::path url_;
    bool isCompiledMO_ = false;
    bool isDirty_ = false;
    bool isSaving_ = false;
    bool hasUnconfirmedLoss_ = false;
    std::optional<std::filesystem::path> lossySource_; // read with losses, left by Save As, unconfirmed
    CompileState compileState_;
    bool externalChange_ = false;
    std::optional<std::string> externalMessage_;
    std::optional<std::string> lastError_;
    std::optional<Time> lastSavedAt_;
    std::shared_ptr<Preferences> preferences_;
    Scheduler &scheduler_;
    Bytes lastWrittenData_;
    Bytes openedData_;
    std::optional<DiskStamp> diskStamp_;
    std::int64_t batchEditDepth_ = 0;
    bool writeInProgress_ = false;
    TimerHandle autosaveTask_;
    // A large catalog's autosave copy, made by a worker while the main thread goes on.
    std::shared_ptr<CatalogReadLease> autosaveCopy_;
    std::shared_ptr<InFlightWrite> inFlight_; // the autosave write under way
    const VelaCore::SafeFileWriter::System *writerSystem_ = &VelaCore::SafeFileWriter::System::real();
    std::shared_ptr<CompileChannel> compileChannel_;
    std::uint64_t compileGeneration_ = 0;
    std::unique_ptr<FileWatcher> watcher_;
    TimerHandle watcherDebounce_;
    TimerHandle reappearanceTask_;
    bool watcherNeedsReopen_ = false;
    bool checkAfterWrite_ = false; // events came during our own write: check once it is done
    bool reopenAfterWrite_ = false;
};

} // namespace VelaUI
