#pragma once

#include <filesystem>
#include <string_view>

// Lexical file-location arithmetic: "." and ".." are resolved on the text, symbolic links never.
namespace VelaCore::FileLocation {

// Absolute (against the working folder when relative), "." and ".." resolved, no trailing separator.
std::filesystem::path standardized(const std::filesystem::path &location);

// The folder that holds `location`, standardized.
std::filesystem::path folder(const std::filesystem::path &location);

// A leading "~" (alone or before "/") replaced by the user's home folder; anything else unchanged.
std::string expandingTilde(std::string_view path);

// `path` with a leading "~" expanded, taken from `base` unless absolute, then standardized.
std::filesystem::path resolve(std::string_view path, const std::filesystem::path &base);

} // namespace VelaCore::FileLocation
