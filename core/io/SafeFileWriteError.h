#pragma once

#include "core/text/Error.h"

#include <cstdint>
#include <string>

namespace VelaCore {

// Raised when a file cannot be replaced; the target is then unchanged and no temporary file is left.
class SafeFileWriteError : public Error {
public:
    enum class Kind { readOnly, notRegularFile, tooManySymbolicLinks, system, targetChanged };

    static SafeFileWriteError readOnly(std::string path);
    static SafeFileWriteError notRegularFile(std::string path);
    static SafeFileWriteError tooManySymbolicLinks(std::string path);
    // `operation` is the localized label of the failed step, `code` the errno right after the failure.
    static SafeFileWriteError system(std::string path, std::string operation, std::int32_t code);
    // Another program changed the target while it was being replaced; it was left as that program left it.
    static SafeFileWriteError targetChanged(std::string path);

    Kind kind() const { return kind_; }
    const std::string &path() const { return path_; }
    const std::string &operation() const { return operation_; }
    std::int32_t code() const { return code_; }

    friend bool operator==(const SafeFileWriteError &a, const SafeFileWriteError &b) {
        return a.kind_ == b.kind_ && a.path_ == b.path_ && a.operation_ == b.operation_ && a.code_ == b.code_;
    }

private:
    SafeFileWriteError(Kind kind, std::string path, std::string operation, std::int32_t code,
                       std::string description)
        : Error(std::move(description)), kind_(kind), path_(std::move(path)),
          operation_(std::move(operation)), code_(code) {}

    Kind kind_;
    std::string path_;
    std::string operation_;
    std::int32_t code_ = 0;
};

} // namespace VelaCore
