#pragma once

// Regular expressions over UTF-8 text, backed by ICU. A `Regex` is immutable once built and may be shared
// by any number of threads: every search makes its own matcher.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace VelaCore {

// One match: group 0 is the whole match; a group that took no part is absent. Views point into the text
// that was searched.
struct RegexMatch {
    std::vector<std::optional<std::string_view>> groups;

    std::optional<std::string_view> group(std::size_t index) const {
        return index < groups.size() ? groups[index] : std::nullopt;
    }
};

class Regex {
public:
    // Compiles `pattern` with no options (ICU syntax). Throws std::invalid_argument when it does not compile;
    // callers hold constant patterns in function-local statics.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex &) = delete;
    Regex &operator=(const Regex &) = delete;

    // Calls `fn` for every match, leftmost first, each search starting where the previous match ended.
    void forEachMatch(std::string_view text, const std::function<void(const RegexMatch &)> &fn) const;
    // Whether the pattern matches the whole of `text`, from its first to its last character.
    bool matches(std::string_view text) const;

    // For patterns whose every match begins with the ASCII byte `first`: tries only the positions holding it,
    // each within at most `maxLength` bytes of text, and goes on after each match. Bounding every attempt
    // keeps the work linear in the text even where backtracking would otherwise be quadratic.
    void forEachBoundedMatch(std::string_view text, char first, std::size_t maxLength,
                             const std::function<void(const RegexMatch &)> &fn) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace VelaCore
