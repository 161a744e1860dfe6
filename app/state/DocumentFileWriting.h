#pragma once

// The pieces the file's writing parts share: a background write that a save can take over, and the line
// along which one document's MO compilations run.

#include "app/state/DocumentFile.h"
#include "app/state/platform/Scheduler.h"
#include "core/io/SafeFileWriter.h"
#include "core/po/POWriter.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace VelaUI {

struct DocumentFile::WriteSettings {
    Time now;
    std::optional<std::string> lastTranslator; // put in the header when set
    VelaCore::POWriter::Options options;
    bool isCompiledMO = false;
};

struct DocumentFile::WriteResult {
    Bytes data;
    std::optional<VelaCore::MOCompiler::Result> mo;     // for MO content (its bytes are in data)
    std::optional<DiskStamp> stamp;                     // of the temporary file before its rename
    std::shared_ptr<const VelaCore::POCatalog> catalog; // kept when a compilation follows
};

// An autosave write, holding values only. Whoever claims it first writes: the worker, or a save on the main
// thread that can't wait for a worker that hasn't started (held jobs, a busy pool).
struct DocumentFile::WriteTask {
    std::shared_ptr<const VelaCore::POCatalog> catalog;
    bool isCompiledMO = false;
    VelaCore::POWriter::Options options;
    std::filesystem::path target;
    // The file the write may replace: the one last seen at the target.
    VelaCore::SafeFileWriter::Options::ExpectedTarget expected;
    const VelaCore::SafeFileWriter::System *system = &VelaCore::SafeFileWriter::System::real();
    bool keepCatalog = false;

    std::mutex mutex;
    std::condition_variable done;
    bool claimed = false;
    std::optional<Outcome<WriteResult>> outcome;

    // Throws SafeFileWriteError::targetChanged when another program changed the target meanwhile.
    static WriteResult write(const VelaCore::POCatalog &catalog, bool isCompiledMO,
                             const VelaCore::POWriter::Options &options, const std::filesystem::path &target,
                             const VelaCore::SafeFileWriter::Options::ExpectedTarget &expected,
                             const VelaCore::SafeFileWriter::System &system);
    // Writes unless already claimed.
    void run();
    // Writes now when nobody has, else waits for the write under way.
    Outcome<WriteResult> takeOutcome();
};

struct DocumentFile::InFlightWrite {
    std::shared_ptr<WriteTask> task;
    std::shared_ptr<PreparedCatalog> prepared; // without its catalog, which the task holds
};

// One document's compilations carry rising generations; an older one never writes over a newer file.
struct DocumentFile::CompileChannel {
    std::atomic<std::uint64_t> latestStarted{0};
    std::mutex writing;
    std::uint64_t latestWritten = 0;

    // The compiler's result (without its bytes), or none when a newer compilation made this one moot. A new
    // file at `target` is no more open than `source`, the catalog's own file.
    std::optional<VelaCore::MOCompiler::Result> write(std::uint64_t generation,
                                                      const VelaCore::POCatalog &catalog,
                                                      const std::filesystem::path &target,
                                                      const std::filesystem::path &source);
};

} // namespace VelaUI
