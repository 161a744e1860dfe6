#pragma once

#include <exception>
#include <string>

namespace VelaCore {

// Base of every error the library throws. The description is the user-facing text, already localized.
class Error : public std::exception {
public:
    explicit Error(std::string description) : description_(std::move(description)) {}
    const std::string &description() const noexcept { return description_; }
    const char *what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// The user-facing text of any exception: the description of our own errors, what() of others.
inline std::string descriptionOf(const std::exception &error) {
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->description();
    return error.what();
}

} // namespace VelaCore
