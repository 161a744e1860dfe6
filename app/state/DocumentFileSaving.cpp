// Saving the catalog, autosave, and compiling the MO file.

#include "app/state/DocumentFileWriting.h"

#include "app/state/Preferences.h"
#include "core/io/SafeFileWriter.h"
#include "core/po/POWriter.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <cmath>

namespace VelaUI {

using VelaCore::POCatalog;
using VelaCore::POEntry;
using VelaCore::MOCompiler::Result;

namespace {

// Turns the preference into a delay between 0.2 and 60 seconds: 0.05 gives 200 ms, 1.5 gives 1500
// ms and 100 gives 60000 ms. NaN and infinity are caught first and give 900 ms, since clamping
// would let NaN through to the rounding.
std::chrono::milliseconds autosaveDelay(double seconds) {
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.2, 60.0) : 0.9;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(clamped * 1000)));
}

std::string fileName(const std::filesystem::path &path) {
    return path.filename().string();
}

// A copy of `catalog`, or null once `stop` says so (asked every few hundred entries).
std::shared_ptr<POCatalog> copyOf(const POCatalog &catalog, const std::function<bool()> &stop) {
    // Every member named: one added later fails to compile here instead of going missing from the copy.
    const auto &[entries, lineEnding, hadBOM, converted, warnings, domainHint] = catalog;
    // The small members are copied at once and the entries left empty, to be filled slice by slice
    // below.
    auto copy =
        std::make_shared<POCatalog>(POCatalog{{}, lineEnding, hadBOM, converted, warnings, domainHint});
    constexpr std::size_t slice = 256;
    copy->entries.reserve(entries.size());
    // With 600 entries the slices are 0 to 256, 256 to 512 and 512 to 600, and stop is asked
    // before each of the three. An empty catalog is copied without asking.
    for (std::size_t at = 0; at < entries.size(); at += slice) {
        if (stop())
            return nullptr;
        const std::size_t end = std::min(entries.size(), at + slice);
        copy->entries.insert(copy->entries.end(), entries.begin() + static_cast<std::ptrdiff_t>(at),
                             entries.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return copy;
}

// An exception_ptr can be examined just by rethrowing it. Callers treat targetChanged as a
// possible conflict with another program; other errors, of this type or not, are reported as
// failed saves.
bool isTargetChanged(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const VelaCore::SafeFileWriteError &e) {
        return e.kind() == VelaCore::SafeFileWriteError::Kind::targetChanged;
    } catch (...) {
        return false;
    }
}

// A large catalog takes a while to free: a worker's job.
void dropInBackground(Scheduler &scheduler, std::shared_ptr<const POCatalog> catalog) {
    if (catalog)
        scheduler.background(
            TaskPriority::utility, [catalog = std::move(catalog)]() mutable { catalog.reset(); }, nullptr,
            [](Outcome<void>) {});
}

void writeCompiled(const Result &result, const std::filesystem::path &target,
                   const std::filesystem::path &source) {
    std::error_code error;
    // A directory that already exists is no error here, so this can run before each compilation.
    std::filesystem::create_directories(target.parent_path(), error);
    if (error)
        throw VelaCore::SafeFileWriteError::system(target.parent_path().string(),
                                                   VelaCore::tr("створення теки"), error.value());
    VelaCore::SafeFileWriter::Options options;
    options.madeFrom = source; // a new MO file is no more open than its catalog
    VelaCore::SafeFileWriter::write(result.data, target, options);
}

} // namespace

// --- Writing off the main thread ------------------------------------------------------------------

DocumentFile::WriteResult DocumentFile::WriteTask::write(
    const POCatalog &catalog, bool isCompiledMO, const VelaCore::POWriter::Options &options,
    const std::filesystem::path &target, const VelaCore::SafeFileWriter::Options::ExpectedTarget &expected,
    const VelaCore::SafeFileWriter::System &system) {
    WriteResult result;
    std::vector<std::uint8_t> bytes;
    if (isCompiledMO) {
        Result compiled = VelaCore::MOCompiler::compile(catalog);
        // The bytes move out to be written, and result.mo keeps the counts that finishSave shows.
        // Its presence also tells finishSave that the document itself is an MO file.
        bytes = std::move(compiled.data);
        compiled.data.clear();
        result.mo = std::move(compiled);
    } else {
        bytes = VelaCore::POWriter::data(catalog, options);
    }
    VelaCore::SafeFileWriter::Options replacement;
    // Runs inside the write call below, while result is still alive, so capturing by reference is
    // enough. If it is not called, the stamp stays empty and finishSave takes the file as changed.
    replacement.beforeReplace = [&](int fd) { result.stamp = DiskStamp::ofDescriptor(fd); };
    replacement.expectedTarget = expected;
    VelaCore::SafeFileWriter::write(bytes, target, replacement, system);
    // Reached when the write did not throw, so a result that carries data stands for bytes that
    // are on disk.
    result.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return result;
}

// Can be called by the worker and by takeOutcome. Whoever sets claimed first does the writing, and
// the other returns at once. The lock is not held during the write, so the second caller learns
// quickly that the work is taken.
void DocumentFile::WriteTask::run() {
    {
        std::lock_guard lock(mutex);
        if (claimed)
            return;
        claimed = true;
    }
    std::optional<Outcome<WriteResult>> produced;
    try {
        // The catalog dies here, off the main thread, unless a compilation follows.
        std::shared_ptr<const POCatalog> mine = std::move(catalog);
        WriteResult written = write(*mine, isCompiledMO, options, target, expected, *system);
        // The caller asks for the catalog back when an MO compilation will follow, which spares
        // another copy.
        if (keepCatalog)
            written.catalog = std::move(mine);
        produced.emplace(Outcome<WriteResult>::success(std::move(written)));
    } catch (...) {
        // An error is stored like a result. Letting it escape would leave outcome empty and a
        // thread in takeOutcome waiting forever.
        produced.emplace(Outcome<WriteResult>::failure(std::current_exception()));
    }
    std::lock_guard lock(mutex);
    outcome = std::move(produced);
    done.notify_all();
}

// Returns the outcome of the write, doing the write on the calling thread if the worker has not
// begun, or else blocking until the worker is done. The outcome is moved out, so it can be taken
// once; handleWriteResult sees to that by clearing inFlight_ first.
Outcome<DocumentFile::WriteResult> DocumentFile::WriteTask::takeOutcome() {
    run(); // not started yet: the caller writes it now
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return outcome.has_value(); });
    return std::move(*outcome);
}

// --- Preparing and saving --------------------------------------------------------------------------

DocumentFile::WriteSettings DocumentFile::writeSettings() const {
    // Gathers the preferences and the time as plain values, so that a worker can prepare the
    // catalog without touching the document or the preferences.
    WriteSettings settings;
    settings.now = scheduler_.wallNow();
    if (preferences_->updateTranslatorOnSave() && !isTemplate()) {
        std::string identity = preferences_->translatorIdentity().toStdString();
        if (!identity.empty())
            settings.lastTranslator = std::move(identity);
    }
    settings.options = preferences_->writerOptions();
    settings.isCompiledMO = isCompiledMO_;
    return settings;
}

DocumentFile::PreparedCatalog DocumentFile::catalogForWriting() const {
    PreparedCatalog prepared =
        prepareForWriting(std::make_shared<POCatalog>(catalog()), catalog(), writeSettings());
    // finishSave compares this with the revision after the write to learn whether edits came in
    // meanwhile.
    prepared.revision = host_.editRevision();
    return prepared;
}

// Brings the copy into the form that is written and records how its header differs from the
// catalog in memory. It works on its arguments alone, because the autosave worker calls it without
// the document.
DocumentFile::PreparedCatalog DocumentFile::prepareForWriting(std::shared_ptr<POCatalog> copy,
                                                              const POCatalog &current,
                                                              const WriteSettings &settings) {
    PreparedCatalog prepared;
    copy->ensureHeader(settings.now);
    copy->normalizeCharsetToUTF8();
    if (settings.lastTranslator) {
        VelaCore::POHeader header = copy->header();
        header.setValue(*settings.lastTranslator, "Last-Translator");
        copy->setHeader(header);
    }
    // With a preference set, "\r\n" gives CRLF and any other value gives LF. Without one the
    // catalog keeps its own line ending, and an MO file is not touched by this at all.
    if (!settings.isCompiledMO && settings.options.lineEnding)
        copy->lineEnding = *settings.options.lineEnding == "\r\n" ? "\r\n" : "\n";

    // Only the header entry can differ from the entries in memory: ensureHeader puts a new one first.
    if (copy->entries.size() != current.entries.size())
        prepared.header = PreparedCatalog::HeaderChange::inserted;
    else if (auto index = copy->headerIndex(); index && !(copy->entries[*index] == current.entries[*index]))
        prepared.header = PreparedCatalog::HeaderChange::replaced;
    // Ten entries without a header become eleven, which counts as inserted. With equal sizes, a
    // header that differs from the one in memory counts as replaced. The entry is kept apart
    // because the prepared catalog may be given away or freed before finishSave runs.
    if (prepared.header != PreparedCatalog::HeaderChange::none)
        prepared.headerEntry = copy->entries[*copy->headerIndex()];
    prepared.lineEnding = copy->lineEnding;
    prepared.catalog = std::move(copy);
    return prepared;
}

// Returns true, with the change raised, when the file can be read and holds bytes other than the
// last written ones. Without a baseline, or when the file cannot be read, it returns false and the
// decision falls to the write itself.
bool DocumentFile::detectDiskConflict() {
    if (!lastWrittenData_)
        return false;
    auto current = DiskStamp::of(url_);
    // Equal stamps are taken as equal content, which spares reading the file before each save.
    if (current && current == diskStamp_)
        return false;
    StampedFile file;
    try {
        file = readStamped(url_);
    } catch (const FileReadError &) {
        return false;
    }
    if (file.data == *lastWrittenData_) {
        // Same bytes under a new stamp: taking over the stamp lets expectedTarget describe the
        // file as it is now.
        diskStamp_ = file.stamp;
        return false;
    }
    raiseExternalChange(changedBeforeWriteMessage());
    return true;
}

VelaCore::SafeFileWriter::Options::ExpectedTarget DocumentFile::expectedTarget() const {
    VelaCore::SafeFileWriter::Options::ExpectedTarget expected;
    if (diskStamp_) {
        const auto since = diskStamp_->modified.time_since_epoch();
        // Floor keeps the fraction from going negative for times before the epoch: -0.25 s becomes
        // -1 s plus 0.75 s, where truncation would give 0 s and -0.25 s.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
        expected.stamp =
            VelaCore::SafeFileWriter::Stamp{diskStamp_->device, diskStamp_->fileNumber, diskStamp_->size,
                                            seconds.count(), (since - seconds).count()};
    }
    return expected;
}

// Puts the raised message into lastError_, or a general one if none is set, so that a refused save
// tells the same reason as the external change.
void DocumentFile::refuseForExternalChange() {
    store(lastError_,
          std::optional<std::string>(externalMessage_.value_or(
              VelaCore::tr("Спочатку вирішіть конфлікт із версією файлу на диску."))),
          &DocumentFile::lastErrorChanged);
}

bool DocumentFile::save(bool force) {
    return saveNow(force) == SaveOutcome::saved;
}

// Writes the document on the calling thread. The order of the checks matters: a write in flight is
// taken first, then the disk is compared, and only then is it decided whether anything needs
// writing. The outcome separates foreignChange from failed because saveAs keeps the new name for
// the one and goes back to the old name for the other.
DocumentFile::SaveOutcome DocumentFile::saveNow(bool force) {
    if (isSaving_) {
        // A write of our own is under way: an autosave, whose result is taken now, waiting for it when a
        // worker is writing. A synchronous save can only be here through a signal it emitted.
        if (!inFlight_)
            return SaveOutcome::failed;
        // Copied because taking the result clears inFlight_, and compared with url_ afterwards,
        // since the wait emits signals.
        const std::filesystem::path target = inFlight_->task->target;
        waitForWriteInFlight();
        if (target == url_ && !isDirty_ && !externalChange_ && lastError_ == std::nullopt)
            force = false; // what it wrote is the document: nothing more to write
    }
    // The return value is not needed: externalChange_ covers a conflict found now as well as one
    // raised earlier.
    detectDiskConflict();
    if (externalChange_) {
        refuseForExternalChange();
        return SaveOutcome::foreignChange;
    }
    if (!force && !isDirty_) {
        // Nothing needs writing, yet the MO file may be missing or out of date, so it is still
        // compiled when the preference asks for it.
        if (preferences_->compileOnSave() && canCompile())
            compile();
        return SaveOutcome::saved;
    }
    if (hasUnconfirmedLoss_) {
        store(lastError_,
              std::optional<std::string>(
                  VelaCore::tr("Файл прочитано з утратами, тому його не перезаписано без вашої згоди.")),
              &DocumentFile::lastErrorChanged);
        return SaveOutcome::failed;
    }

    // This save covers what a pending autosave or an autosave copy in progress would have written.
    autosaveTask_.cancel();
    discardAutosaveCopy();
    // A second try only when what another program did was to leave the same bytes with a new stamp.
    for (bool retried = false;; retried = true) {
        // Set before the write so that watcher events it causes are put off by handleWatcherEvent
        // and not taken for another program's change.
        writeInProgress_ = true;
        setSaving(true);
        PreparedCatalog prepared = catalogForWriting();
        std::exception_ptr failure;
        try {
            WriteResult result =
                WriteTask::write(*prepared.catalog, isCompiledMO_, preferences_->writerOptions(), url_,
                                 expectedTarget(), *writerSystem_);
            // Both flags are cleared before finishSave, whose check for put-off events would
            // otherwise put them off again.
            writeInProgress_ = false;
            setSaving(false);
            finishSave(prepared, result, false);
            return SaveOutcome::saved;
        } catch (...) {
            failure = std::current_exception();
        }
        writeInProgress_ = false;
        setSaving(false);
        if (!isTargetChanged(failure)) {
            reportSaveError(describeException(failure));
            return SaveOutcome::failed;
        }
        // If the first try finds the same bytes, diskStamp_ is refreshed and the loop writes again
        // with a new expected target. If the second try meets a changed target too, the save gives
        // up whatever the bytes are.
        if (!foreignChangeFoundAtWrite() || retried) {
            // The second check may have found equal bytes and raised nothing. Raising it here
            // makes sure that foreignChange is returned with externalChange_ set, which saveAs
            // tests.
            if (!externalChange_)
                raiseExternalChange(changedBeforeWriteMessage());
            refuseForExternalChange();
            return SaveOutcome::foreignChange;
        }
    }
}

// The file whose content was not fully read and may not be replaced without consent: the
// document's own while the loss is unconfirmed, or else the one it was saved away from.
std::optional<std::filesystem::path> DocumentFile::lossyFile() const {
    if (hasUnconfirmedLoss_)
        return url_;
    return lossySource_;
}

bool DocumentFile::compileReplacesLossyFile(const std::filesystem::path &url) const {
    const auto lossy = lossyFile();
    const bool isMO = VelaCore::Unicode::lowercased(url.extension().string()) == ".mo";
    // canCompile is tested before moURL, whose result is dereferenced below.
    if (!lossy || !MOTarget::canCompile(url, isMO, preferences_->extraMOURL()))
        return false;
    return VelaCore::SafeFileWriter::isSameFile(*MOTarget::moURL(url, isMO, preferences_->extraMOURL()),
                                                *lossy);
}

bool DocumentFile::saveReplacesLossyFile() const {
    // Two ways to overwrite the lossy file: writing the document itself, or compiling an MO file
    // that lands on it. A document without edits is not counted for the first.
    return (isDirty_ && hasUnconfirmedLoss_) ||
           (!isCompiledMO_ && preferences_->compileOnSave() && compileReplacesLossyFile(url_));
}

bool DocumentFile::saveAsReplacesLossyFile(const std::filesystem::path &url) const {
    const auto lossy = lossyFile();
    return lossy && (VelaCore::SafeFileWriter::isSameFile(url, *lossy) ||
                     (preferences_->compileOnSave() && compileReplacesLossyFile(url)));
}

void DocumentFile::confirmLossyReplacement() {
    // Forgotten even when the current file has no loss of its own, so the consent also covers a
    // file left behind by saveAs.
    lossySource_.reset();
    if (!hasUnconfirmedLoss_)
        return;
    store(hasUnconfirmedLoss_, false, &DocumentFile::hasUnconfirmedLossChanged);
    // The unconfirmed loss kept scheduleAutosave from starting its timer, so edits made until now
    // need it started here.
    if (isDirty_)
        scheduleAutosave();
}

std::vector<std::string> DocumentFile::lossNotes(std::size_t listed) const {
    std::vector<std::string> notes;
    long long more = 0;
    for (const VelaCore::ParseWarning &warning : catalog().warnings) {
        if (!warning.isLossy)
            continue;
        // With listed at 2 and five lossy warnings, two notes are written out and the other three
        // are counted in one closing note. With listed at 0, just the closing note appears.
        if (notes.size() == listed)
            ++more;
        else
            notes.push_back(warning.line > 0 ? VelaCore::tr("Рядок %lld: %@", warning.line, warning.message)
                                             : warning.message);
    }
    if (more > 0)
        notes.push_back(VelaCore::tr("Інших утрат: %lld", more));
    return notes;
}

void DocumentFile::setSaving(bool saving) {
    store(isSaving_, saving, &DocumentFile::isSavingChanged);
}

// Records a finished write, for saveNow and for an autosave alike. The baseline and stamp are set
// first, because the disk check further down compares the file with them; the raised change is
// cleared before scheduleAutosave, which would otherwise refuse to start.
void DocumentFile::finishSave(const PreparedCatalog &prepared, WriteResult &result, bool inBackground) {
    lastWrittenData_ = result.data;
    // The stamp of what we wrote, taken before the rename. Anything else now at the path came after it and
    // is left for the check below to find.
    diskStamp_ = result.stamp;
    // Without a stamp nothing can be compared, so the file is looked at again to be sure.
    const bool changedSinceWrite = !result.stamp || DiskStamp::of(url_) != result.stamp;
    store(lastSavedAt_, std::optional<Time>(scheduler_.wallNow()), &DocumentFile::lastSavedAtChanged);
    clearExternalChange();
    store(lastError_, std::optional<std::string>(), &DocumentFile::lastErrorChanged);

    // Edits can arrive while a worker writes. The document then stays dirty, and the header that
    // was written is not taken over.
    const bool current = prepared.revision == host_.editRevision();
    if (current) {
        host_.adoptWritten(prepared);
        store(isDirty_, false, &DocumentFile::isDirtyChanged);
    } else {
        scheduleAutosave(); // edits came during the write: they are written next
    }
    // The write put a different file at the path by renaming, so a new watcher is set up for it.
    // This precedes the check, so a change after the check is still noticed.
    configureWatcher();
    checkAfterOwnWrite(changedSinceWrite);
    host_.fileSaved();

    if (!result.mo) {
        if (preferences_->compileOnSave() && canCompile()) {
            if (inBackground) {
                // The written catalog is what the file now holds; compiled as it is when nothing changed.
                std::shared_ptr<const POCatalog> written = current ? std::move(result.catalog) : nullptr;
                // The compilation is posted and runs after this call has returned; the pointer
                // turns null if the document is destroyed first. A null catalog makes
                // compileInBackground copy the current one.
                QPointer<DocumentFile> self(this);
                scheduler_.post(this, [self, written]() mutable {
                    if (self)
                        self->compileInBackground(std::move(written));
                });
            } else {
                compile();
            }
            return;
        }
        if (isTemplate())
            assignCompileState(CompileState::skipped(CompileState::templateReason()));
        showStatus(VelaCore::tr("Збережено"));
        return;
    }
    // The document is itself the MO file, so the save is also the compilation and its counts
    // become the compile state.
    assignCompileState(CompileState::success(url_.string(), scheduler_.wallNow(), result.mo->included,
                                             result.mo->skippedFuzzy, result.mo->skippedUntranslated,
                                             result.mo->skippedInvalid));
    showStatus(VelaCore::tr("MO збережено: %@", fileName(url_)));
}

void DocumentFile::reportSaveError(const std::string &description) {
    store(lastError_, std::optional<std::string>(description), &DocumentFile::lastErrorChanged);
    assignCompileState(CompileState::saveFailure(
        VelaCore::tr("Не вдалося записати %@: %@", std::string(isCompiledMO_ ? "MO" : "PO"), description)));
    showStatus(VelaCore::tr("Помилка збереження: %@", description));
    // Passing false limits this to an event put off during the failed write. It comes last because
    // that look may raise a change of its own.
    checkAfterOwnWrite(false);
}

// --- Autosave ----------------------------------------------------------------------------------------

void DocumentFile::scheduleAutosave() {
    // Each call restarts the delay, so edits in quick succession lead to one autosave after the
    // last. Cancelling precedes the tests below, so a call made while autosave is not allowed
    // still stops the pending one.
    autosaveTask_.cancel();
    discardAutosaveCopy();
    if (!preferences_->autoSave() || externalChange_ || batchEditDepth_ > 0 || hasUnconfirmedLoss_)
        return;
    autosaveTask_ = scheduler_.after(autosaveDelay(preferences_->autoSaveDelay()), this,
                                     [this] { autosaveInBackground(); });
}

// Asked when the timer fires and again when a worker's copy arrives, since a save, a batch edit or
// an external change may have begun in between.
bool DocumentFile::autosaveMayStart() const {
    return preferences_->autoSave() && batchEditDepth_ == 0 && isDirty_ && !isSaving_ && !externalChange_ &&
           !hasUnconfirmedLoss_;
}

// A catalog this small is copied on the main thread in a few milliseconds.
constexpr std::size_t autosaveCopyOnMainMaximum = 4096;

// Runs when the delay is over. A small catalog is copied here and its write started at once; a
// larger one is copied by a worker, whose result comes back through autosaveCopied. Either way the
// write itself is left to startAutosaveWrite.
void DocumentFile::autosaveInBackground() {
    discardAutosaveCopy();
    if (!autosaveMayStart() || detectDiskConflict())
        return;
    if (catalog().entries.size() <= autosaveCopyOnMainMaximum) {
        startAutosaveWrite(catalogForWriting());
        return;
    }
    auto lease = std::make_shared<CatalogReadLease>();
    autosaveCopy_ = lease;
    // The lease keeps the catalog alive for the worker: the document revokes it before it changes the
    // catalog or dies.
    const POCatalog *catalog = &this->catalog();
    // The settings and the revision are taken on this thread as the lambda is created, so they
    // match the catalog at this moment. The worker is given values, the lease and a bare pointer.
    scheduler_.background(
        TaskPriority::userInitiated,
        [lease, catalog, settings = writeSettings(),
         revision = host_.editRevision()]() -> std::optional<PreparedCatalog> {
            // Lives until the lambda returns, so it covers both the copying and prepareForWriting,
            // which still reads the catalog in memory to compare the headers.
            CatalogReadLease::Reading reading(*lease);
            if (!reading)
                return std::nullopt;
            // Asks the lease before each slice, so a change to the catalog waits for at most one
            // slice of 256 entries to be copied, not for the whole.
            auto copy = copyOf(*catalog, [&] { return lease->revoked(); });
            if (!copy)
                return std::nullopt;
            PreparedCatalog prepared = prepareForWriting(std::move(copy), *catalog, settings);
            prepared.revision = revision;
            return prepared;
        },
        this,
        [this, lease](Outcome<std::optional<PreparedCatalog>> outcome) {
            autosaveCopied(lease, std::move(outcome));
        });
}

// Takes the worker's copy back on the document's side. It is written if its lease is still the
// current one, the revision has not moved and an autosave may still start; otherwise it is
// dropped.
void DocumentFile::autosaveCopied(const std::shared_ptr<CatalogReadLease> &lease,
                                  Outcome<std::optional<PreparedCatalog>> outcome) {
    std::optional<PreparedCatalog> prepared = outcome ? std::move(outcome.value()) : std::nullopt;
    // A change stopped it (and scheduled the autosave again), or a save took over.
    const bool current = autosaveCopy_ == lease;
    if (current)
        autosaveCopy_.reset();
    if (!current || !prepared || prepared->revision != host_.editRevision() || !autosaveMayStart()) {
        // An error matters just for the copy still wanted. A copy that was replaced or revoked
        // ends without a message.
        if (current && !outcome)
            reportSaveError(outcome.errorText());
        if (prepared)
            dropInBackground(scheduler_, std::move(prepared->catalog));
        return;
    }
    startAutosaveWrite(std::move(*prepared));
}

void DocumentFile::discardAutosaveCopy() {
    if (!autosaveCopy_)
        return;
    // Revoked before the pointer is released, so the worker stops copying; its result then no
    // longer matches autosaveCopy_ and is dropped.
    autosaveCopy_->revoke();
    autosaveCopy_.reset();
}

// Packs all that the write needs into a task and hands it to a worker. The header change and
// revision stay in prepared for finishSave, while the catalog itself goes to the task.
void DocumentFile::startAutosaveWrite(PreparedCatalog preparedCatalog) {
    auto task = std::make_shared<WriteTask>();
    auto prepared = std::make_shared<PreparedCatalog>(std::move(preparedCatalog));
    task->catalog = prepared->catalog;
    prepared->catalog = nullptr; // the task holds the only reference: the copy dies off the main thread
    task->isCompiledMO = isCompiledMO_;
    task->options = preferences_->writerOptions();
    task->target = url_;
    task->expected = expectedTarget();
    task->system = writerSystem_;
    // The same condition under which finishSave compiles. Without it the worker frees the catalog
    // as soon as it is written.
    task->keepCatalog = !isCompiledMO_ && preferences_->compileOnSave() && canCompile();
    // Set before setSaving emits its signal: a save started from a slot finds the write here and
    // can take its result, where it would otherwise fail.
    inFlight_ = std::make_shared<InFlightWrite>(InFlightWrite{task, std::move(prepared)});

    writeInProgress_ = true;
    setSaving(true);
    // The work holds the task only: values, never the document.
    scheduler_.background(
        TaskPriority::userInitiated, [task] { task->run(); }, this,
        [this, task](Outcome<void>) { handleWriteResult(task); });
}

// Finishes the autosave write now, if there is one. The worker's own callback arrives later and
// finds nothing left to do.
void DocumentFile::waitForWriteInFlight() {
    if (inFlight_)
        handleWriteResult(inFlight_->task);
}

void DocumentFile::handleWriteResult(std::shared_ptr<WriteTask> task) {
    if (!inFlight_ || inFlight_->task != task)
        return; // already taken by a save that waited for it
    // Moving it out empties inFlight_, which marks the result as taken before any signal can lead
    // back here.
    std::shared_ptr<InFlightWrite> write = std::move(inFlight_);
    Outcome<WriteResult> outcome = task->takeOutcome();
    writeInProgress_ = false;
    setSaving(false);
    if (task->target != url_)
        return; // saved under another name meanwhile: this write is not the document's file any more
    if (!outcome) {
        // A changed target with the same bytes is no conflict: the stamp is fresh by then, and a
        // new autosave tries again after the usual delay. Other errors are reported.
        if (!isTargetChanged(outcome.error()))
            reportSaveError(outcome.errorText());
        else if (foreignChangeFoundAtWrite())
            scheduleAutosave();
        return;
    }
    WriteResult &result = outcome.value();
    finishSave(*write->prepared, result, true);
    dropInBackground(scheduler_, std::move(result.catalog)); // unless a compilation took it
}

void DocumentFile::beginBatchEdit() {
    // Batches nest, and autosave stays off until the outermost one ends.
    ++batchEditDepth_;
    autosaveTask_.cancel();
}

void DocumentFile::endBatchEdit() {
    // At depth 2 the first end leaves 1 and schedules nothing; the second reaches 0 and starts the
    // autosave if there are edits. An end without a beginning is ignored, so the depth cannot go
    // below zero.
    if (batchEditDepth_ > 0 && --batchEditDepth_ == 0 && isDirty_)
        scheduleAutosave();
}

// --- Save as -------------------------------------------------------------------------------------------

bool DocumentFile::saveAs(const std::filesystem::path &url) {
    // An autosave still writing belongs to the current file: its result is taken before the name changes.
    autosaveTask_.cancel();
    discardAutosaveCopy();
    waitForWriteInFlight();

    // The state is saved before the switch, because the write below works on url_ and the other
    // members; a failed write puts these values back.
    const std::filesystem::path oldURL = url_;
    const std::optional<std::string> oldDomainHint = catalog().domainHint;
    const bool oldCompiledMO = isCompiledMO_;
    const CompileState oldCompileState = compileState_;
    const Bytes oldWritten = lastWrittenData_;
    const std::optional<DiskStamp> oldStamp = diskStamp_;
    const bool oldExternal = externalChange_;
    const std::optional<std::string> oldMessage = externalMessage_;
    const bool oldLoss = hasUnconfirmedLoss_;
    const std::optional<std::filesystem::path> oldLossySource = lossySource_;

    const std::string extension = VelaCore::Unicode::lowercased(url.extension().string());
    store(url_, url, &DocumentFile::urlChanged);
    host_.setDomainHint(url.stem().string());
    store(isCompiledMO_, extension == ".mo", &DocumentFile::isCompiledMOChanged);
    // The paths are compared as text, so "a/./b.po" and "a/b.po" are one file here. Saving under
    // the same name keeps the baseline, the raised change and the unconfirmed loss, and saveNow
    // judges them as usual.
    if (url.lexically_normal() != oldURL.lexically_normal()) {
        // Makes the chosen file's present state the baseline. Compared with the old file's bytes,
        // an existing target would look like a foreign change.
        takeDiskBaseline(url);
        clearExternalChange();
        // The new file holds what the window shows; the loss stays with the file that was read.
        if (oldLoss)
            lossySource_ = oldURL;
        store(hasUnconfirmedLoss_, false, &DocumentFile::hasUnconfirmedLossChanged);
    }
    assignCompileState(initialCompileState());
    if (isTemplate() != MOTarget::isTemplate(oldURL, oldCompiledMO))
        host_.invalidateFindings();
    configureWatcher();

    // Forced, since a document without edits must still be written to the new place.
    const SaveOutcome outcome = saveNow(true);
    if (outcome == SaveOutcome::saved) {
        detectExistingMO();
        return true;
    }
    // The chosen file changed under the write and was left as the other program made it: the document
    // stays with it, its edits unwritten and the change raised, as when a save of its own file meets one.
    if (outcome == SaveOutcome::foreignChange && externalChange_) {
        // The name did not change, so the compile state reset above is put back; for a new name
        // the reset state is the right one.
        if (url_.lexically_normal() == oldURL.lexically_normal())
            assignCompileState(oldCompileState);
        return false;
    }
    // Any other failure returns the document to its old file. The name, baseline, stamp, raised
    // change and loss go back together, since they describe one file and a mixture would mislead
    // the next disk check.
    store(url_, oldURL, &DocumentFile::urlChanged);
    host_.setDomainHint(oldDomainHint);
    store(isCompiledMO_, oldCompiledMO, &DocumentFile::isCompiledMOChanged);
    assignCompileState(oldCompileState);
    lastWrittenData_ = oldWritten;
    diskStamp_ = oldStamp;
    store(externalChange_, oldExternal, &DocumentFile::externalChangeChanged);
    store(externalMessage_, oldMessage, &DocumentFile::externalMessageChanged);
    store(hasUnconfirmedLoss_, oldLoss, &DocumentFile::hasUnconfirmedLossChanged);
    lossySource_ = oldLossySource;
    // The findings were invalidated when the switch changed whether this is a template, so
    // switching back has to do it again.
    if (isTemplate() != MOTarget::isTemplate(url, extension == ".mo"))
        host_.invalidateFindings();
    configureWatcher();
    return false;
}

// --- MO compilation ------------------------------------------------------------------------------------

std::optional<std::filesystem::path> DocumentFile::compileTarget() {
    // Decides where the MO file goes, or returns nothing when none may be written. A name conflict
    // or a lossy target sets a failure state with a status message; a template or an MO document
    // gets its initial state back.
    if (isTemplate() || isCompiledMO_) {
        assignCompileState(initialCompileState());
        return std::nullopt;
    }
    auto target = moURL();
    if (!canCompile() || !target)
        return std::nullopt;
    std::filesystem::path resolved;
    try {
        // The link is followed first, so that the lossy file is recognised below even when the
        // target is a link to it.
        resolved = VelaCore::SafeFileWriter::resolvedTarget(*target);
    } catch (const std::exception &) {
        resolved = *target; // the write reports the broken link
    }
    if (auto other = host_.moConflictingFile()) {
        assignCompileState(CompileState::failure(VelaCore::tr(
            "%@ уже збирається з «%@». Обидва файли мають однакову назву, тому спільна тека для MO "
            "перезаписала б переклад. Перейменуйте PO або вимкніть окрему теку MO в налаштуваннях.",
            fileName(resolved), other->string())));
        showStatus(VelaCore::tr("MO не зібрано: конфлікт назв у теці MO"));
        return std::nullopt;
    }
    if (const auto lossy = lossyFile(); lossy && VelaCore::SafeFileWriter::isSameFile(resolved, *lossy)) {
        assignCompileState(CompileState::failure(
            VelaCore::tr("«%@» прочитано з утратами, тому MO не записано поверх нього без вашої згоди. "
                         "Збережіть переклад і підтвердьте заміну або виберіть іншу теку для MO.",
                         fileName(*lossy))));
        showStatus(VelaCore::tr("MO не зібрано: файл прочитано з утратами"));
        return std::nullopt;
    }
    return resolved;
}

// Compiles and writes in one step without the channel's generations, and with no source file
// named. Errors are thrown to the caller.
Result DocumentFile::writeMO(const POCatalog &catalog, const std::filesystem::path &target) {
    Result result = VelaCore::MOCompiler::compile(catalog);
    writeCompiled(result, target, {});
    return result;
}

// Compiles and writes unless a newer compilation makes this one pointless, in which case it
// returns nothing. Compiling happens outside the lock, so several threads may compile at once
// while the writes take turns.
std::optional<Result> DocumentFile::CompileChannel::write(std::uint64_t generation, const POCatalog &catalog,
                                                          const std::filesystem::path &target,
                                                          const std::filesystem::path &source) {
    // Generation 3 stops here if 4 has already started, which saves compiling a catalog that is
    // out of date.
    if (generation < latestStarted.load())
        return std::nullopt; // a newer compilation follows: it writes the file
    Result result = VelaCore::MOCompiler::compile(catalog);
    {
        std::lock_guard lock(writing);
        // Tested again under the lock: if 5 overtook 4 while both compiled, 4 now finds
        // latestWritten at 5 and leaves the file alone.
        if (generation < latestWritten)
            return std::nullopt; // never over a newer file
        writeCompiled(result, target, source);
        // Set after the write has returned, so a failed write does not keep another compilation
        // from writing.
        latestWritten = generation;
    }
    // From here on the counts are enough, so the memory of the compiled bytes is given back.
    result.data.clear();
    result.data.shrink_to_fit();
    return result;
}

std::shared_ptr<const POCatalog> DocumentFile::catalogForCompiling() const {
    auto copy = std::make_shared<POCatalog>(catalog());
    // Done on the copy, so compiling does not change the catalog being edited.
    copy->ensureHeader(scheduler_.wallNow());
    return copy;
}

std::uint64_t DocumentFile::startCompilation() {
    // The channel is shared with the workers, so one still compiling can finish with it after the
    // document is gone.
    if (!compileChannel_)
        compileChannel_ = std::make_shared<CompileChannel>();
    // Published before the work begins, so older compilations still waiting see that they are
    // superseded.
    compileChannel_->latestStarted = ++compileGeneration_;
    return compileGeneration_;
}

void DocumentFile::compile() {
    auto target = compileTarget();
    if (!target)
        return;
    const auto copy = catalogForCompiling();
    const std::uint64_t generation = startCompilation();
    try {
        // An empty result means a newer compilation has taken over, and the compile state is left
        // to it.
        std::optional<Result> result = compileChannel_->write(generation, *copy, *target, url_);
        if (result)
            compileSucceeded(*result, *target, false);
    } catch (...) {
        compileFailed(describeException(std::current_exception()));
    }
}

// Compiles on a worker. The target is checked here first, as the checks set the document's state,
// and a missing catalog is copied here too, before the worker starts.
void DocumentFile::compileInBackground(std::shared_ptr<const POCatalog> prepared) {
    auto target = compileTarget();
    if (!target)
        return;
    if (!prepared)
        prepared = catalogForCompiling();
    const std::uint64_t generation = startCompilation();
    const std::uint64_t revision = host_.editRevision();
    scheduler_.background(
        TaskPriority::utility,
        [channel = compileChannel_, generation, catalog = std::move(prepared), target = *target,
         source = url_]() mutable {
            std::shared_ptr<const POCatalog> mine = std::move(catalog); // dies here, off the main thread
            return channel->write(generation, *mine, target, source);
        },
        this,
        [this, generation, revision, target = *target](Outcome<std::optional<Result>> outcome) {
            // Tested before the outcome, so an old failure does not replace the state of a newer
            // compilation.
            if (generation != compileGeneration_)
                return; // superseded by a newer compilation, which records its own result
            if (!outcome) {
                compileFailed(outcome.errorText());
                return;
            }
            if (outcome.value())
                compileSucceeded(*outcome.value(), target, revision != host_.editRevision());
        });
}

void DocumentFile::compileSucceeded(const Result &result, const std::filesystem::path &target,
                                    bool catalogChangedMeanwhile) {
    // The MO file was written, but edits have come since, so it is marked stale and not as a
    // success.
    if (catalogChangedMeanwhile) {
        assignCompileState(CompileState::stale()); // the file holds an older version of the catalog
        return;
    }
    assignCompileState(CompileState::success(target.string(), scheduler_.wallNow(), result.included,
                                             result.skippedFuzzy, result.skippedUntranslated,
                                             result.skippedInvalid));
    // Entries left out as invalid would otherwise go unnoticed, so their number replaces the usual
    // success message.
    if (result.skippedInvalid > 0)
        showStatus(VelaCore::tr(
            "%@: пропущено записів із символами U+0000 або U+0004, які неможливо записати в MO: %lld",
            fileName(url_), result.skippedInvalid));
    else
        showStatus(VelaCore::tr("MO скомпільовано: %@", fileName(target)));
}

void DocumentFile::compileFailed(const std::string &description) {
    assignCompileState(CompileState::failure(description));
    showStatus(VelaCore::tr("Помилка компіляції MO: %@", description));
}

} // namespace VelaUI
