#pragma once

// Strict conversion of text in a named charset to UTF-8, over ICU's converters.

#include <optional>
#include <string>
#include <string_view>

struct UConverter;

namespace VelaCore {

class CharsetConverter {
public:
    // A converter for `name` (a converter name such as "EUC-JP" or "windows-1251"); absent when the name is
    // unknown.
    static std::optional<CharsetConverter> open(std::string_view name);

    // The IANA name the converter library knows `name` by; absent when it knows none.
    static std::optional<std::string> canonicalName(std::string_view name);

    ~CharsetConverter();
    CharsetConverter(CharsetConverter &&other) noexcept;
    CharsetConverter &operator=(CharsetConverter &&other) noexcept;
    CharsetConverter(const CharsetConverter &) = delete;
    CharsetConverter &operator=(const CharsetConverter &) = delete;

    // `bytes` as UTF-8; absent when any byte sequence is not valid in the charset. Each call starts afresh.
    std::optional<std::string> toUTF8(std::string_view bytes);

private:
    explicit CharsetConverter(UConverter *converter) : converter_(converter) {}
    UConverter *converter_;
};

} // namespace VelaCore
