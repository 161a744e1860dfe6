#pragma once

// The application's own errors: the domain "Quillmarch", a small code and the localized text to show.
// 1 and 2: merging with a template (compiled MO; the save after the merge failed), 3: a .pot file that
// holds an office document, 4: a merge refused while the file changed on disk and is not yet reloaded.

#include "core/text/Error.h"

#include <cstdint>
#include <string>

namespace VelaUI {

class AppError : public VelaCore::Error {
public:
    AppError(std::int64_t code, std::string description) : Error(std::move(description)), code_(code) {}
    static constexpr const char *domain = "Quillmarch";
    std::int64_t code() const noexcept { return code_; }

private:
    std::int64_t code_;
};

} // namespace VelaUI
