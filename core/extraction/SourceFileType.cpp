/*
 * Holds the table of selectable source file kinds and decides which enabled pattern, if any, a
 * path matches. The table and the flat pattern list drawn from it are each built once, on first
 * use, and handed out by reference. Patterns have to be normalized before they reach the matching,
 * which lower-cases the file name but not the enabled patterns. Matching needs only the path text,
 * except for style variations, where it also looks on disk.
 */
#include "core/extraction/SourceFileType.h"

#include <algorithm>
#include <system_error>

namespace VelaCore {

namespace {

bool equalLists(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const std::string &x, const std::string &y) {
        return Unicode::canonicalEquals(x, y);
    });
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The text after the last "." of a lower-cased file name; empty when there is no dot.
std::string_view extensionOf(std::string_view name) {
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

} // namespace

const std::vector<SourceFileType> &SourceFileType::all() {
    static const std::vector<SourceFileType> types{
        {"php", "PHP", {"php", "phtml", "inc"}},
        {"blade", "Blade (Laravel)", {"blade.php"}},
        {"twig", "Twig", {"twig"}},
        {"javascript", "JavaScript", {"js", "jsx", "mjs", "cjs"}},
        {"typescript", "TypeScript", {"ts", "tsx", "mts", "cts"}},
        {"wordpress-json", "WordPress JSON", {"block.json", "theme.json"}},
        {"python", "Python", {"py"}},
        {"lua", "Lua", {"lua"}},
        {"c", "C, C++, Objective-C", {"c", "h", "cc", "cpp", "cxx", "hh", "hpp", "m", "mm"}},
        {"java", "Java, C#, Vala", {"java", "cs", "vala"}},
    };
    return types;
}

const std::vector<std::string> &SourceFileType::recommendedPatterns() {
    static const std::vector<std::string> patterns = [] {
        std::vector<std::string> list;
        for (const auto &type : all())
            list.insert(list.end(), type.patterns.begin(), type.patterns.end());
        return list;
    }();
    return patterns;
}

std::string SourceFileType::patternList() const {
    std::string out;
    for (const auto &pattern : patterns) {
        if (!out.empty())
            out += ", ";
        // Only names ending in ".json" go without a dot: the WordPress row reads "block.json,
        // theme.json", while the Blade row reads ".blade.php".
        if (!endsWith(pattern, ".json"))
            out += '.';
        out += pattern;
    }
    return out;
}

std::string SourceFileType::normalizedPattern(std::string_view pattern) {
    // Only the ends are trimmed, so inner dots survive: "*.Blade.PHP" gives "blade.php". A text
    // made up of trimmed characters alone gives an empty string.
    auto trimmed =
        Unicode::trim(pattern, [](char32_t c) { return c == '.' || c == ' ' || c == '*' || c == '\t'; });
    return Unicode::lowercased(trimmed);
}

std::optional<std::string> SourceFileType::matchingPattern(const std::filesystem::path &file,
                                                           const SourcePatternSet &enabled) {
    // The suffix test below compares bytes, so the name and each compound pattern are brought to
    // the same normal form first.
    const std::string name = Unicode::nfc(Unicode::lowercased(file.filename().string()));

    // Compound patterns, longest first so that "blade.php" wins over a shorter compound ending.
    std::vector<std::pair<std::size_t, const std::string *>> compound;
    for (const auto &pattern : enabled)
        if (pattern.find('.') != std::string::npos)
            compound.emplace_back(Unicode::graphemeCount(pattern), &pattern);
    // Equal lengths are ordered by code points, so the result does not depend on the iteration
    // order of the hash set.
    std::sort(compound.begin(), compound.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return Unicode::compareCodePoints(*a.second, *b.second) < 0;
    });
    for (const auto &[length, pattern] : compound) {
        const std::string p = Unicode::nfc(*pattern);
        // The added dot ties the match to a name boundary: "home.blade.php" matches "blade.php",
        // but "myblade.php" does not.
        if (name == p || endsWith(name, "." + p))
            return *pattern;
    }

    // A view into name, not a copy. "home.blade.php" gets here with "php" when "blade.php" is not
    // enabled.
    const std::string_view extension = extensionOf(name);

    // Style variations: styles/<name>.json next to the theme's theme.json.
    if (auto theme = enabled.find(std::string_view("theme.json"));
        theme != enabled.end() && extension == "json") {
        const auto folder = file.parent_path();
        if (Unicode::lowercased(folder.filename().string()) == "styles") {
            // With an error code a file system failure counts as "no theme.json" instead of
            // throwing.
            std::error_code ec;
            if (std::filesystem::exists(folder.parent_path() / "theme.json", ec))
                return *theme;
        }
    }

    // A name without a dot, or one that ends in a dot, has an empty extension and matches nothing
    // here.
    if (!extension.empty())
        if (auto found = enabled.find(extension); found != enabled.end())
            return *found;
    return std::nullopt;
}

// Patterns are compared in order, so the same patterns listed differently make unequal types.
bool operator==(const SourceFileType &a, const SourceFileType &b) {
    return Unicode::canonicalEquals(a.id, b.id) && Unicode::canonicalEquals(a.name, b.name) &&
           equalLists(a.patterns, b.patterns);
}

} // namespace VelaCore
