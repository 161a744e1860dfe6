#pragma once

// User-facing texts: Ukrainian literals are the keys. tr() looks the key up in the installed table
// and interpolates "%lld" (integer), "%@" (text), their positional forms "%1$lld"/"%1$@", and "%%".
// Arguments are always values: user data never becomes a format.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

namespace VelaCore {

class TrArg {
public:
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    TrArg(T value) : value_(static_cast<std::int64_t>(value)) {}
    TrArg(std::string_view text) : value_(std::string(text)) {}
    TrArg(const std::string &text) : value_(text) {}
    TrArg(const char *text) : value_(std::string(text)) {}

    void appendTo(std::string &out) const;

private:
    std::variant<std::int64_t, std::string> value_;
};

namespace Localization {
using Table = std::unordered_map<std::string, std::string>;

// Installs the interface language's table (the application does this once at start-up);
// an empty pointer restores the keys themselves.
void install(std::shared_ptr<const Table> table);

// The interface language (a language code such as "uk" or "pt_BR"): the application sets it once at
// start-up to its first preferred localization; "uk" until then or when set empty.
void setInterfaceLanguage(std::string language);
std::string interfaceLanguage();

// The translation of `key`, or `key` when there is none.
std::string lookup(std::string_view key);

// Interpolates `format` with `args`; exposed for tests and for callers with their own tables.
std::string format(std::string_view format, std::initializer_list<TrArg> args);
} // namespace Localization

inline std::string tr(std::string_view key) {
    return Localization::format(Localization::lookup(key), {});
}

template <typename... Args> std::string tr(std::string_view key, const Args &...args) {
    return Localization::format(Localization::lookup(key), {TrArg(args)...});
}

} // namespace VelaCore
