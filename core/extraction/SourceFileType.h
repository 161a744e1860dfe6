#pragma once

#include "core/text/Unicode.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace VelaCore {

// A set of enabled file patterns ("php", "blade.php"), compared as canonical texts.
using SourcePatternSet = std::unordered_set<std::string, Unicode::CanonicalHash, Unicode::CanonicalEqual>;

// One selectable kind of source file. Patterns are extensions without the dot or compound names such as
// "blade.php" matched against the end of the file name.
struct SourceFileType {
    std::string id;
    std::string name;
    std::vector<std::string> patterns;

    // The ten built-in types in display order.
    static const std::vector<SourceFileType> &all();
    // Every pattern of every built-in type, in table order.
    static const std::vector<std::string> &recommendedPatterns();

    // ".php, .phtml, .inc"; JSON file names stand without a dot.
    std::string patternList() const;

    // Trims ".", " ", "*" and tab from both ends and lower-cases: "*.PHP" gives "php".
    static std::string normalizedPattern(std::string_view pattern);

    // The enabled pattern that `file` matches: compound patterns first (longest first), then a style
    // variation JSON file beside a theme, then the plain extension. `enabled` holds normalized patterns.
    static std::optional<std::string> matchingPattern(const std::filesystem::path &file,
                                                      const SourcePatternSet &enabled);

    friend bool operator==(const SourceFileType &a, const SourceFileType &b);
};

} // namespace VelaCore
