#pragma once

// The failures of one AI translation request, each with the text shown to the user.

#include "core/text/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace VelaUI {

class AITranslationError : public VelaCore::Error {
public:
    enum class Kind { transport, http, invalidResponse, parse, configuration, truncated };

    // A network failure that persisted through the retries.
    static AITranslationError transport(std::string message);
    // An HTTP status outside 200 to 299; retryAfter is the wait the answer asked for, in seconds.
    static AITranslationError http(std::int64_t status, std::string message,
                                   std::optional<double> retryAfter);
    // The answer's envelope is not what the provider sends.
    static AITranslationError invalidResponse(std::string message);
    // The model's text holds no usable translations.
    static AITranslationError parse(std::string message);
    // The request cannot be built; the message is shown as it is.
    static AITranslationError configuration(std::string message);
    // The model stopped at its output limit.
    static AITranslationError truncated();

    Kind kind() const noexcept { return kind_; }
    const std::string &message() const noexcept { return message_; }
    // For http: the status and the wait asked for; 0 and none otherwise.
    std::int64_t status() const noexcept { return status_; }
    std::optional<double> retryAfter() const noexcept { return retryAfter_; }
    const std::string &errorDescription() const noexcept { return description(); }

private:
    AITranslationError(Kind kind, std::string message, std::int64_t status, std::optional<double> retryAfter,
                       std::string description)
        : Error(std::move(description)), kind_(kind), message_(std::move(message)), status_(status),
          retryAfter_(retryAfter) {}

    Kind kind_;
    std::string message_;
    std::int64_t status_ = 0;
    std::optional<double> retryAfter_;
};

// A successful answer whose body is no JSON object or array. The text is fixed: a reader's own message
// would quote the body, and a body can echo the API key.
class AIJSONError : public VelaCore::Error {
public:
    AIJSONError();
};

} // namespace VelaUI
