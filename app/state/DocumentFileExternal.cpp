// Following the document's file on disk: telling our own writes from other programs' changes, reloading,
// and the state raised when a change needs the user's answer.

#include "app/state/DocumentFile.h"

#include "app/state/Preferences.h"
#include "core/text/Localization.h"

namespace VelaUI {

namespace {

// Each watcher event restarts this wait, so a burst of events leads to one look at the file, 250
// ms after the last of them.
constexpr std::chrono::milliseconds debounceDelay(250);
constexpr std::chrono::milliseconds reappearancePoll(1000);
// With one poll a second, 120 polls wait about two minutes for a deleted file to come back.
constexpr int reappearancePolls = 120;

} // namespace

const std::string &DocumentFile::deletedMessage() {
    static const std::string message = VelaCore::tr("Файл видалено або переміщено на диску.");
    return message;
}

const std::string &DocumentFile::changedBeforeWriteMessage() {
    static const std::string message = VelaCore::tr(
        "Файл змінено ззовні. Перезавантажте його або підтвердьте «Залишити моє» перед записом.");
    return message;
}

// Raises or rewords the external change. While the flag is set, scheduleAutosave and saveNow
// refuse to write, so the pending autosave is cancelled here as well. Raising the same message
// again emits no signal.
void DocumentFile::raiseExternalChange(std::string message) {
    // Flag and message together: observers of either see both.
    const bool flagChanges = !externalChange_;
    // Compared before the move below, which leaves the argument without a usable value.
    const bool messageChanges = externalMessage_ != message;
    externalChange_ = true;
    externalMessage_ = std::move(message);
    if (flagChanges)
        Q_EMIT externalChangeChanged();
    if (messageChanges)
        Q_EMIT externalMessageChanged();
    if (flagChanges || messageChanges)
        Q_EMIT changed();
    autosaveTask_.cancel();
}

void DocumentFile::clearExternalChange() {
    store(externalChange_, false, &DocumentFile::externalChangeChanged);
    store(externalMessage_, std::optional<std::string>(), &DocumentFile::externalMessageChanged);
}

void DocumentFile::configureWatcher() {
    watcher_.reset();
    watcher_ = std::make_unique<FileWatcher>(url_);
    connect(watcher_.get(), &FileWatcher::changed, this, &DocumentFile::watcherFired);
    watcher_->start();
}

void DocumentFile::watcherFired(FileEvents events) {
    // The wish to reopen is kept across restarts of the wait: a rename followed within 250 ms by a
    // plain write still gets a new watcher.
    if (events.needsReopen())
        watcherNeedsReopen_ = true;
    watcherDebounce_.cancel();
    watcherDebounce_ = scheduler_.after(debounceDelay, this, [this] {
        const bool reopen = watcherNeedsReopen_;
        watcherNeedsReopen_ = false;
        handleWatcherEvent(reopen);
    });
}

void DocumentFile::handleWatcherEvent(bool reopen) {
    if (writeInProgress_ || isSaving_) {
        // Our own write may hide someone else's: look once it is done.
        checkAfterWrite_ = true;
        reopenAfterWrite_ = reopenAfterWrite_ || reopen;
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(url_, error)) {
        raiseExternalChange(deletedMessage());
        watchForReappearance(reappearancePolls);
        return;
    }
    if (reopen) {
        configureWatcher();
    } else {
        // An unchanged stamp spares reading the file. While a change is raised the bytes are
        // compared all the same, because the old content may have come back and the change can
        // then be withdrawn.
        auto current = DiskStamp::of(url_);
        if (current && current == diskStamp_ && !externalChange_)
            return;
    }
    // The stamp is taken from the descriptor before reading: a write landing meanwhile is seen next time.
    StampedFile file;
    try {
        file = readStamped(url_);
    } catch (const FileReadError &) {
        return;
    }
    // The bytes are the ones last written or loaded, so just the stamp is new. Raising the change
    // had cancelled the autosave, hence it is scheduled again for unsaved edits.
    if (lastWrittenData_ && file.data == *lastWrittenData_) {
        diskStamp_ = file.stamp;
        if (externalChange_) {
            clearExternalChange();
            if (isDirty_)
                scheduleAutosave();
        }
        return;
    }
    // Unsaved edits are tested before the reload preference, so an automatic reload does not
    // replace them.
    if (isDirty_) {
        raiseExternalChange(VelaCore::tr("Файл змінено ззовні. Ваші незбережені зміни ще не записані."));
    } else if (preferences_->autoReloadExternal()) {
        try {
            host_.applyReloaded(file.data, file.stamp);
            showStatus(VelaCore::tr("Файл оновлено з диска"));
        } catch (const std::exception &) {
            raiseExternalChange(VelaCore::tr("Файл змінено ззовні, але його не вдалося прочитати: %@",
                                             describeException(std::current_exception())));
        }
    } else {
        raiseExternalChange(
            VelaCore::tr("Файл змінено ззовні. Перезавантажте його або залиште поточну версію."));
    }
}

// Called when the writer reports that its target changed. True means the file still holds the last
// written bytes and diskStamp_ is fresh, so the caller may write again; false means a change has
// been raised, also when the file is gone or unreadable.
bool DocumentFile::foreignChangeFoundAtWrite() {
    // What the watcher saw during the write is looked at here, on the file as it now is.
    checkAfterWrite_ = reopenAfterWrite_ = false;
    configureWatcher();
    StampedFile file;
    try {
        file = readStamped(url_);
    } catch (const FileReadError &) {
        std::error_code error;
        if (!std::filesystem::exists(url_, error)) {
            raiseExternalChange(deletedMessage());
            watchForReappearance(reappearancePolls);
        } else {
            raiseExternalChange(changedBeforeWriteMessage());
        }
        return false;
    }
    if (lastWrittenData_ && file.data == *lastWrittenData_) {
        diskStamp_ = file.stamp; // touched, or written again with the same bytes
        return true;
    }
    raiseExternalChange(changedBeforeWriteMessage());
    return false;
}

// Takes up the event that handleWatcherEvent put off during a write. writeInProgress_ and
// isSaving_ must be cleared first, or the event would just be put off again.
void DocumentFile::checkAfterOwnWrite(bool fileChangedSinceWrite) {
    if (!fileChangedSinceWrite && !checkAfterWrite_)
        return;
    const bool reopen = reopenAfterWrite_;
    checkAfterWrite_ = reopenAfterWrite_ = false;
    handleWatcherEvent(reopen);
}

void DocumentFile::watchForReappearance(int remaining) {
    reappearanceTask_.cancel();
    if (remaining <= 0)
        return;
    reappearanceTask_ = scheduler_.after(reappearancePoll, this, [this, remaining] {
        // The change was settled some other way, so the polling ends.
        if (!externalChange_)
            return;
        std::error_code error;
        if (std::filesystem::exists(url_, error)) {
            configureWatcher();
            // The watcher was rebuilt just above, so no reopen is asked for. The change is still
            // raised, which makes the handler compare the bytes and not stop at the stamp.
            handleWatcherEvent(false);
            return;
        }
        watchForReappearance(remaining - 1);
    });
}

void DocumentFile::adoptReloaded(std::span<const std::uint8_t> data, std::optional<DiskStamp> stamp,
                                 bool isMO) {
    store(hasUnconfirmedLoss_, catalog().hasLossyParse(), &DocumentFile::hasUnconfirmedLossChanged);
    store(isCompiledMO_, isMO, &DocumentFile::isCompiledMOChanged);
    store(isDirty_, false, &DocumentFile::isDirtyChanged);
    clearExternalChange();
    store(lastError_, std::optional<std::string>(), &DocumentFile::lastErrorChanged);
    // The loaded bytes become the baseline, so later checks compare the disk against them just as
    // they would against a write of our own.
    lastWrittenData_ = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    openedData_ = lastWrittenData_;
    diskStamp_ = stamp ? stamp : DiskStamp::of(url_);
    // A loaded file counts as saved when it was last modified; the clock is used when there is no
    // stamp.
    store(lastSavedAt_,
          std::optional<Time>(diskStamp_ ? std::chrono::time_point_cast<Time::duration>(diskStamp_->modified)
                                         : scheduler_.wallNow()),
          &DocumentFile::lastSavedAtChanged);
    assignCompileState(initialCompileState());
    configureWatcher();
    detectExistingMO();
}

void DocumentFile::reloadFromDisk() {
    try {
        StampedFile file = readStamped(url_);
        host_.applyReloaded(file.data, file.stamp);
    } catch (const std::exception &) {
        // On failure the change stays raised with the new reason, and writing stays blocked until
        // it is settled.
        raiseExternalChange(
            VelaCore::tr("Не вдалося перечитати файл: %@", describeException(std::current_exception())));
        return;
    }
    clearExternalChange();
    showStatus(VelaCore::tr("Файл перезавантажено з диска"));
}

void DocumentFile::keepLocalChanges() {
    takeDiskBaseline(url_);
    // Must come before scheduleAutosave, which returns without a timer while a change is raised.
    clearExternalChange();
    store(lastError_, std::optional<std::string>(), &DocumentFile::lastErrorChanged);
    reappearanceTask_.cancel();
    configureWatcher();
    // The kept version is not the file's any more, whether or not it was edited: it is unsaved.
    store(isDirty_, true, &DocumentFile::isDirtyChanged);
    scheduleAutosave();
}

void DocumentFile::resumeObserving() {
    configureWatcher();
    if (isDirty_)
        scheduleAutosave();
}

// Drops the watcher and the timers but leaves the dirty flag and any raised change as they are, so
// resumeObserving can schedule the autosave again.
void DocumentFile::stopObserving() {
    if (watcher_)
        watcher_->stop();
    watcher_.reset();
    watcherDebounce_.cancel();
    reappearanceTask_.cancel();
    autosaveTask_.cancel();
}

} // namespace VelaUI
