/*
 * Sets up what a document knows about its file: the bytes on disk, their stamp, and the state of
 * the MO file made from them. The constructor takes the given bytes or reads them, derives the
 * loss flag and MO state from the host's catalog, and starts watching last. Edits and compile
 * states then go through store(), so that observers hear of them.
 */
#include "app/state/DocumentFile.h"

#include "app/state/Preferences.h"
#include "core/text/Unicode.h"

namespace VelaUI {

DocumentFile::DocumentFile(Host &host, std::filesystem::path url, std::shared_ptr<Preferences> preferences,
                           Scheduler &scheduler, std::optional<bool> isCompiledMO,
                           std::optional<std::vector<std::uint8_t>> sourceData,
                           std::optional<DiskStamp> sourceStamp)
    : host_(host), url_(std::move(url)), preferences_(std::move(preferences)), scheduler_(scheduler) {
    isCompiledMO_ =
        isCompiledMO ? *isCompiledMO : VelaCore::Unicode::lowercased(url_.extension().string()) == ".mo";

    // The stamp comes from the descriptor the bytes were read from, so a change written in between is never
    // adopted as what the document knows.
    if (sourceData) {
        lastWrittenData_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(*sourceData));
        diskStamp_ = sourceStamp ? sourceStamp : DiskStamp::of(url_);
    } else {
        takeDiskBaseline(url_);
    }
    openedData_ = lastWrittenData_;
    // The host's catalog must already be in place when this object is constructed: it is asked
    // here and again for the MO comparison below.
    hasUnconfirmedLoss_ = catalog().hasLossyParse();

    // Needs url_ and isCompiledMO_, and comes before detectExistingMO(), whose answer replaces it.
    compileState_ = initialCompileState();

    // Until a save happens, the file's modification time serves as the last save.
    if (diskStamp_)
        lastSavedAt_ = std::chrono::time_point_cast<Time::duration>(diskStamp_->modified);

    detectExistingMO();
    configureWatcher();
}

void DocumentFile::takeDiskBaseline(const std::filesystem::path &path) {
    try {
        StampedFile file = readStamped(path);
        lastWrittenData_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(file.data));
        diskStamp_ = file.stamp;
    } catch (const FileReadError &) {
        // Bytes from an earlier read would not describe this path, so they go; a stamp is still
        // asked for by path.
        lastWrittenData_ = nullptr;
        diskStamp_ = DiskStamp::of(path);
    }
}

DocumentFile::~DocumentFile() {
    stopObserving();
    // A worker may be reading the host's catalog for an autosave, so that catalog must still exist
    // here.
    discardAutosaveCopy();
}

void DocumentFile::markEdited() {
    store(isDirty_, true, &DocumentFile::isDirtyChanged);
    // Only success turns stale; skipped, failure and idle keep saying what they said.
    if (compileState_.kind() == CompileState::Kind::success)
        assignCompileState(CompileState::stale());
}

void DocumentFile::assignCompileState(CompileState state) {
    store(compileState_, std::move(state), &DocumentFile::compileStateChanged);
}

// --- MO target -----------------------------------------------------------------------------------------

std::optional<std::filesystem::path> DocumentFile::moURL() const {
    return MOTarget::moURL(url_, isCompiledMO_, preferences_->extraMOURL());
}

bool DocumentFile::canCompile() const {
    return MOTarget::canCompile(url_, isCompiledMO_, preferences_->extraMOURL());
}

CompileState DocumentFile::initialCompileState() const {
    if (isCompiledMO_)
        return CompileState::skipped(CompileState::compiledMOReason());
    if (isTemplate())
        return CompileState::skipped(CompileState::templateReason());
    return CompileState::idle();
}

void DocumentFile::detectExistingMO() {
    if (!canCompile())
        return;
    auto target = moURL();
    std::error_code error;
    // With an error code, exists() answers false on failure instead of throwing, so an unreachable
    // folder leaves the state as it was.
    if (!target || !std::filesystem::exists(*target, error))
        return;
    // Copies and compiles the whole catalog on the calling thread; no answer leaves the state
    // untouched.
    if (auto state = MOTarget::detectExistingMO(catalog(), *target, scheduler_.wallNow()))
        assignCompileState(std::move(*state));
}

} // namespace VelaUI
