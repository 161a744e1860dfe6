#pragma once

#include "core/model/POHeader.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// Where and how to scan a catalog's project for messages, kept in the catalog's own header fields.
// A header that carries the same settings under another program's "X-<word>-" prefix is read under it,
// and the shared fields are written back under both prefixes.
struct SourceSettings {
    static constexpr std::string_view headerPrefix = "X-Quillmarch-";
    // Every pattern of every built-in file type, in table order.
    static const std::vector<std::string> &defaultExtensions();

    std::string basePath = ".";
    std::vector<std::string> paths;
    std::vector<std::string> excludedPaths;
    std::vector<std::string> keywords;
    bool useDefaultKeywords = true;
    std::vector<std::string> extensions = defaultExtensions();
    std::string charset = "UTF-8";

    SourceSettings() = default;
    SourceSettings(std::string basePath, std::vector<std::string> paths,
                   std::vector<std::string> excludedPaths, std::vector<std::string> keywords,
                   bool useDefaultKeywords, std::vector<std::string> extensions, std::string charset);
    // Reads the settings from a header; missing fields give the defaults. Never fails.
    explicit SourceSettings(const POHeader &header);

    // `header` with these settings written into it. Throws SourceExtractionError::configuration when a
    // value holds a line break, which would add lines of its own to the header.
    POHeader applying(const POHeader &header) const;

    // The project folder for a catalog file: basePath taken from the catalog's folder, lexically.
    std::filesystem::path baseURL(const std::filesystem::path &catalogURL) const;
    // A settings path made absolute from `base` ("~" expanded) and standardized, lexically.
    static std::filesystem::path resolve(std::string_view path, const std::filesystem::path &base);
    // The path of `url` relative to the folder `base`: ".." for every step out, "." for the folder itself.
    static std::string relativePath(const std::filesystem::path &url, const std::filesystem::path &base);

    // The prefix of a source field name ("X-<word>-", the own one spelled canonically), or absent.
    static std::optional<std::string> sourceFieldPrefix(std::string_view name);
    // The first foreign prefix that carries a source field, in header order.
    static std::optional<std::string> sharedPrefix(const POHeader &header);
    // The prefix the settings are read under: the own one when any own source field exists.
    static std::string sourcePrefix(const POHeader &header);
    // Values of the fields `prefix` + integer, ordered by the integer (equal ones in header order).
    static std::vector<std::string> indexedValues(const POHeader &header, std::string_view prefix);
    // The integer after `prefix` in a field name, when the name is `prefix` (any case) followed by one.
    static std::optional<std::int64_t> index(std::string_view name, std::string_view prefix);

    friend bool operator==(const SourceSettings &a, const SourceSettings &b);
};

} // namespace VelaCore
