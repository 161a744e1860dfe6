#pragma once

#include "core/text/Error.h"

#include <cstdint>
#include <string>

namespace VelaCore {

// Raised when PO text cannot be read: a syntax error on a line, or bytes in no usable encoding.
class POParseError : public Error {
public:
    enum class Kind { syntax, invalidEncoding };

    static POParseError syntax(std::int64_t line, std::string message);
    static POParseError invalidEncoding();

    Kind kind() const { return kind_; }
    // For `syntax`: the 1-based line and the localized message without the "Рядок N: " prefix.
    std::int64_t line() const { return line_; }
    const std::string &message() const { return message_; }

private:
    POParseError(Kind kind, std::int64_t line, std::string message, std::string description)
        : Error(std::move(description)), kind_(kind), line_(line), message_(std::move(message)) {}

    Kind kind_;
    std::int64_t line_ = 0;
    std::string message_;
};

} // namespace VelaCore
