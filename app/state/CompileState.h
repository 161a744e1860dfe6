#pragma once

// The state of a catalog's compiled MO file, and where that file goes.

#include "core/model/POCatalog.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace VelaUI {

class CompileState {
public:
    enum class Kind { skipped, success, failure, idle, stale };

    struct Skipped {
        std::string reason;
        friend bool operator==(const Skipped &, const Skipped &) = default;
    };
    struct Success {
        std::string path;
        std::chrono::system_clock::time_point date;
        std::int64_t included = 0; // messages in the file, the header's included
        std::int64_t skippedFuzzy = 0;
        std::int64_t skippedUntranslated = 0;
        std::int64_t skippedInvalid = 0; // holding texts the file cannot hold
        friend bool operator==(const Success &, const Success &) = default;
    };
    struct Failure {
        std::string message;
        bool ofSave = false; // the catalog's own file was not written; nothing was compiled
        friend bool operator==(const Failure &, const Failure &) = default;
    };

    CompileState() = default; // idle
    static CompileState skipped(std::string reason) { return CompileState(Skipped{std::move(reason)}); }
    static CompileState success(std::string path, std::chrono::system_clock::time_point date,
                                std::int64_t included, std::int64_t skippedFuzzy,
                                std::int64_t skippedUntranslated, std::int64_t skippedInvalid) {
        return CompileState(
            Success{std::move(path), date, included, skippedFuzzy, skippedUntranslated, skippedInvalid});
    }
    static CompileState failure(std::string message) { return CompileState(Failure{std::move(message)}); }
    static CompileState saveFailure(std::string message) {
        return CompileState(Failure{std::move(message), true});
    }
    static CompileState idle() { return CompileState(); }
    static CompileState stale() { return CompileState(Stale{}); }

    // The two reasons for making no MO file.
    static std::string templateReason();
    static std::string compiledMOReason();

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Skipped *asSkipped() const { return std::get_if<Skipped>(&value_); }
    const Success *asSuccess() const { return std::get_if<Success>(&value_); }
    const Failure *asFailure() const { return std::get_if<Failure>(&value_); }

    // One line for the status bar and the longer text behind it; times in `locale`'s formats and the host's
    // time zone.
    std::string shortLabel(std::string_view locale) const;
    std::string details(std::string_view locale) const;

    friend bool operator==(const CompileState &, const CompileState &) = default;

private:
    struct Idle {
        friend bool operator==(const Idle &, const Idle &) = default;
    };
    struct Stale {
        friend bool operator==(const Stale &, const Stale &) = default;
    };
    using Value = std::variant<Skipped, Success, Failure, Idle, Stale>; // in the order of Kind
    explicit CompileState(Value value) : value_(std::move(value)) {}
    Value value_ = Idle{};
};

// Where a document's MO file goes and whether it is made, from the document's file, whether it holds MO
// content, and the folder the preferences name for MO files (none: beside the catalog).
namespace MOTarget {

// A ".pot" file (any letter case) that does not hold MO content.
bool isTemplate(const std::filesystem::path &url, bool isCompiledMO);

// None for a template or MO content; else the MO folder (when given) or the catalog's own folder, with the
// catalog's file name and the extension "mo".
std::optional<std::filesystem::path> moURL(const std::filesystem::path &url, bool isCompiledMO,
                                           const std::optional<std::filesystem::path> &moFolder);

// A PO document whose MO file is not the document's own file (a PO text saved as "x.mo" is never compiled
// over itself).
bool canCompile(const std::filesystem::path &url, bool isCompiledMO,
                const std::optional<std::filesystem::path> &moFolder);

// Compares the MO file at `moPath` with a fresh compilation of `catalog` (header ensured with `now`,
// charset UTF-8): success with the file's modification time when they are equal, stale when not; none when
// there is no file or it can't be read. Reads and compiles: fit for a background thread.
std::optional<CompileState> detectExistingMO(const VelaCore::POCatalog &catalog,
                                             const std::filesystem::path &moPath,
                                             std::chrono::system_clock::time_point now);

} // namespace MOTarget

} // namespace VelaUI
