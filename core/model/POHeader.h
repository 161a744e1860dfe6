#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VelaCore {

// The catalog header as ordered "Name: value" lines. A field's name is the text before the line's first
// colon and its value the text after it, both trimmed of horizontal space; names match case-insensitively
// with the key as given. Lines without a colon are kept but never match.
struct POHeader {
    std::vector<std::string> lines;
    bool hasTrailingNewline = false;

    static constexpr std::array<std::string_view, 8> defaultLines{"Project-Id-Version: ",
                                                                  "Report-Msgid-Bugs-To: ",
                                                                  "PO-Revision-Date: ",
                                                                  "Last-Translator: ",
                                                                  "Language: ",
                                                                  "MIME-Version: 1.0",
                                                                  "Content-Type: text/plain; charset=UTF-8",
                                                                  "Content-Transfer-Encoding: 8bit"};

    static constexpr std::array<std::string_view, 9> primaryKeys{
        "Project-Id-Version",  "Language",     "Last-Translator", "PO-Revision-Date",
        "Plural-Forms",        "Content-Type", "MIME-Version",    "Content-Transfer-Encoding",
        "Report-Msgid-Bugs-To"};

    using Field = std::pair<std::string, std::string>; // (key, value)

    // Cuts at every line feed (a carriage return before it stays on its line); a final empty piece is
    // dropped.
    static POHeader fromText(std::string_view text);
    // The given lines, with a trailing newline.
    static POHeader fromLines(std::vector<std::string> lines);
    // The eight default lines with Project-Id-Version, PO-Revision-Date ("yyyy-MM-dd HH:mmZ", local zone)
    // and, for a non-empty language, Language plus the language's Plural-Forms line when the rule is known.
    static POHeader makeDefault(const std::optional<std::string> &language, std::string_view projectID,
                                std::chrono::system_clock::time_point now);

    // Lines joined with "\n", plus "\n" when hasTrailingNewline; empty without lines.
    std::string text() const;
    // The first matching line, untrimmed.
    std::optional<std::string> line(std::string_view key) const;
    std::optional<std::string> value(std::string_view key) const;
    // Absent also when the value is empty.
    std::optional<std::string> language() const;
    // The charset parameter of Content-Type, unquoted; may be empty.
    std::optional<std::string> charset() const;
    // The first "nplurals" part of Plural-Forms as an integer, unbounded.
    std::optional<std::int64_t> declaredPluralFormCount() const;
    std::int64_t pluralFormCount() const { return declaredPluralFormCount().value_or(2); }
    std::optional<std::string> pluralFormula() const { return value("Plural-Forms"); }
    std::vector<std::string> nonEmptyLines() const;
    // One pair per primary key in table order; missing fields give the empty value.
    std::vector<Field> primaryFields() const;
    // Every other named field in line order, repeats included.
    std::vector<Field> extraFields() const;

    // Replaces the first matching line with "key: value" (both as given) or appends it.
    void setValue(std::string_view value, std::string_view key);
    // Removes every matching line.
    void removeValue(std::string_view key);
    // Content-Type keeps its media type and other parameters and ends in "; charset=UTF-8".
    void setCharsetUTF8();

    // Lines compare under canonical equivalence, like every text of the catalog.
    friend bool operator==(const POHeader &a, const POHeader &b);
};

} // namespace VelaCore

template <> struct std::hash<VelaCore::POHeader> {
    std::size_t operator()(const VelaCore::POHeader &h) const noexcept;
};
