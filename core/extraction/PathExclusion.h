#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// One excluded-path pattern of the source settings, matched against NFC relative paths. "**/" spans whole
// leading folders, "*" any text and "?" one scalar (both crossing "/", neither a line break), every other
// character stands for itself, and a match may go on below the named path. Matching takes time linear in
// the path for every pattern: patterns come from catalog files, and a backtracking engine can be made to
// take years over a crafted one.
class PathExclusion {
public:
    // An absolute pattern is first made relative to `base`.
    PathExclusion(std::string_view pattern, const std::filesystem::path &base);

    // Whether the whole of `relativePath` is matched.
    bool matches(std::string_view relativePath) const;

    // The same pattern as an anchored ICU regular expression.
    const std::string &expression() const { return expression_; }

private:
    // "**/" takes two steps: its entry, which may be passed over, and the loop up to a "/".
    enum class Kind { scalar, any, star, folders, folderLoop };
    struct Step {
        Kind kind;
        char32_t scalar = 0;
    };

    std::vector<Step> steps_;
    std::string expression_;
};

} // namespace VelaCore
