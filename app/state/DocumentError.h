#pragma once

#include "core/text/Error.h"

#include <string>
#include <string_view>

namespace VelaUI {

// A document change refused or left unfinished (the workspace's own codes are in WorkspaceError).
class DocumentError : public VelaCore::Error {
public:
    enum Code {
        mergeIntoCompiledMO = 1,
        mergeNotSaved = 2,      // the merge stays applied and undoable
        mergeExternalChange = 4 // the file changed on disk and is neither reloaded nor kept
    };
    static constexpr std::string_view domain = "Quillmarch";

    DocumentError(Code code, std::string description) : Error(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace VelaUI
