#pragma once

#include "core/text/Error.h"

#include <string>
#include <string_view>

namespace VelaCore {

// The one error that source extraction raises to its callers; the description is the user-facing text.
class SourceExtractionError : public Error {
public:
    enum class Kind { invalidKeyword, configuration, file };

    // A keyword specification that does not parse; `spec` is kept exactly as given.
    static SourceExtractionError invalidKeyword(std::string spec);
    // Bad settings or input; `message` is already localized.
    static SourceExtractionError configuration(std::string message);
    // A configured path that cannot be used; `message` is already localized.
    static SourceExtractionError file(std::string path, std::string message);

    Kind kind() const noexcept { return kind_; }
    // The keyword specification for invalidKeyword, the path for file, empty otherwise.
    const std::string &subject() const noexcept { return subject_; }
    // The message for configuration and file, empty for invalidKeyword.
    const std::string &message() const noexcept { return message_; }
    const std::string &errorDescription() const noexcept { return description(); }

private:
    SourceExtractionError(Kind kind, std::string subject, std::string message, std::string description)
        : Error(std::move(description)), kind_(kind), subject_(std::move(subject)),
          message_(std::move(message)) {}

    Kind kind_;
    std::string subject_;
    std::string message_;
};

} // namespace VelaCore
