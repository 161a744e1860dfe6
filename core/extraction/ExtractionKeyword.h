#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// One translation function the scanner looks for, parsed from a specification such as "_n:1,2" or
// "pgettext:1c,2". Argument positions are 1-based, within 1...32 and pairwise different.
struct ExtractionKeyword {
    std::string name;
    std::int64_t singular = 1;
    std::optional<std::int64_t> plural;
    std::optional<std::int64_t> context;

    // Throws SourceExtractionError::invalidKeyword carrying `specification` exactly as given.
    explicit ExtractionKeyword(std::string_view specification);

    // The 28 specifications that apply when the default keywords are on.
    static const std::vector<std::string> &defaults();

    friend bool operator==(const ExtractionKeyword &a, const ExtractionKeyword &b);
};

} // namespace VelaCore
