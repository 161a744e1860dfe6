/*
 * Holds a PO header as a list of lines plus a flag for the closing newline, and reads or edits the
 * "Name: value" fields in it. fromText splits and text joins, so an unedited header comes back
 * byte for byte. Fields are found by splitting lines at the colon and comparing names without
 * regard to case, and the first match wins. The charset and the plural count go one level deeper,
 * splitting a field's value at semicolons. Lines that are not fields stay in place through edits.
 */
#include "core/model/POHeader.h"

#include "core/checks/PluralRules.h"
#include "core/text/LocaleText.h"
#include "core/text/Numbers.h"
#include "core/text/Unicode.h"

namespace VelaCore {

namespace {

// Both members are views into the line that was split, so they must not outlive it or be used
// after it changes.
struct SplitLine {
    std::string_view name;
    std::string_view value;
};

// Name and value of a line with a colon, both trimmed of horizontal space.
std::optional<SplitLine> splitLine(std::string_view line) {
    // Only the first colon divides the line, so "Time: 10:30" keeps "10:30" whole as its value.
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return SplitLine{Unicode::trimHorizontalSpace(line.substr(0, colon)),
                     Unicode::trimHorizontalSpace(line.substr(colon + 1))};
}

bool lineMatches(std::string_view line, std::string_view key) {
    auto split = splitLine(line);
    return split && Unicode::caseInsensitiveEquals(split->name, key);
}

// Parts of `text` between `separator`s, empty ones dropped or kept.
std::vector<std::string_view> splitAt(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // For "a;;b" this yields "a" and "b", or "a", an empty part and "b" when empty parts are
        // kept. Keeping them also guarantees at least one part, even for empty text.
        if (keepEmpty || !part.empty())
            parts.push_back(part);
        if (end == std::string_view::npos)
            break;
        // After a final separator this equals the text's length, which find and substr both
        // accept; the last part is then empty.
        start = end + 1;
    }
    return parts;
}

// True when the first eight user-perceived characters of `part`, lower-cased, are "charset=".
bool beginsWithCharsetParameter(std::string_view part) {
    std::string head;
    std::size_t taken = 0;
    Unicode::forEachGrapheme(part, [&](std::string_view cluster) {
        if (taken < 8) {
            head.append(cluster);
            ++taken;
        }
    });
    // A match means the head is exactly eight ASCII bytes, so a caller may cut the name off by
    // byte count. A part with fewer than eight characters never matches.
    return taken == 8 && Unicode::lowercased(head) == "charset=";
}

bool isCharsetQuoteOrSpace(char32_t c) {
    return c == '"' || c == '\'' || c == ' ';
}

} // namespace

POHeader POHeader::fromText(std::string_view text) {
    POHeader header;
    header.lines.reserve(16);
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // Text after the last newline is a line of its own, but a text that ends in a newline
            // gets no extra empty line.
            if (start < text.size())
                header.lines.emplace_back(text.substr(start));
            break;
        }
        header.lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Tells "a\nb\n" from "a\nb", which both split into the same two lines.
    header.hasTrailingNewline = !text.empty() && text.back() == '\n';
    return header;
}

// Lines are taken as given. One that contains a newline would come back as two after a pass
// through text and fromText.
POHeader POHeader::fromLines(std::vector<std::string> lines) {
    POHeader header;
    header.lines = std::move(lines);
    header.hasTrailingNewline = true;
    return header;
}

POHeader POHeader::makeDefault(const std::optional<std::string> &language, std::string_view projectID,
                               std::chrono::system_clock::time_point now) {
    POHeader header;
    for (auto line : defaultLines)
        header.lines.emplace_back(line);
    // The indexes 0, 2 and 4 rely on the order of defaultLines, so reordering that list means
    // changing them here too.
    header.lines[0] = "Project-Id-Version: " + std::string(projectID);
    header.lines[2] = "PO-Revision-Date: " + LocaleText::formatDate(now, "yyyy-MM-dd HH:mmZ");
    if (language && !language->empty()) {
        header.lines[4] = "Language: " + *language;
        // A language without a known rule gets no plural line here, and neither does a header made
        // without a language.
        if (auto rule = PluralRules::rule(*language))
            header.lines.push_back("Plural-Forms: " + rule->expression);
    }
    header.hasTrailingNewline = true;
    return header;
}

std::string POHeader::text() const {
    // Without lines the result is empty even if the trailing newline flag is set.
    if (lines.empty())
        return {};
    // Every line needs at most one newline, so this is enough for a single allocation: "a" and
    // "bc" reserve 3 + 3 = 6 bytes and use 5 with the closing newline.
    std::size_t size = lines.size() + 1;
    for (const auto &l : lines)
        size += l.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.push_back('\n');
        out += lines[i];
    }
    if (hasTrailingNewline)
        out.push_back('\n');
    return out;
}

std::optional<std::string> POHeader::line(std::string_view key) const {
    for (const auto &l : lines)
        if (lineMatches(l, key))
            return l;
    return std::nullopt;
}

// A field that is present but blank gives an empty string; only a missing field gives nullopt.
std::optional<std::string> POHeader::value(std::string_view key) const {
    for (const auto &l : lines) {
        auto split = splitLine(l);
        if (split && Unicode::caseInsensitiveEquals(split->name, key))
            return std::string(split->value);
    }
    return std::nullopt;
}

std::optional<std::string> POHeader::language() const {
    auto v = value("Language");
    // A blank language counts as none, so callers do not have to tell the two apart.
    if (!v || v->empty())
        return std::nullopt;
    return v;
}

std::optional<std::string> POHeader::charset() const {
    auto contentType = value("Content-Type");
    if (!contentType)
        return std::nullopt;
    // In "text/plain; charset=UTF-8" the second part is trimmed, matches, and loses its first 8
    // bytes, leaving "UTF-8". A parameter with nothing after the equals sign gives an empty
    // string, not nullopt.
    for (auto part : splitAt(*contentType, ';', false)) {
        auto trimmed = Unicode::trimHorizontalSpace(part);
        if (beginsWithCharsetParameter(trimmed))
            return std::string(Unicode::trim(trimmed.substr(8), isCharsetQuoteOrSpace));
    }
    return std::nullopt;
}

std::optional<std::int64_t> POHeader::declaredPluralFormCount() const {
    auto forms = value("Plural-Forms");
    if (!forms)
        return std::nullopt;
    for (auto part : splitAt(*forms, ';', false)) {
        // Leading equals signs are skipped, so the name starts at the first other character.
        auto nameStart = part.find_first_not_of('=');
        if (nameStart == std::string_view::npos)
            continue;
        // The first equals sign after the name divides the part: "nplurals=2; plural=(n != 1);"
        // yields "nplurals" and "2" from its first part, and the rest is never examined.
        auto equals = part.find('=', nameStart);
        if (equals == std::string_view::npos)
            continue;
        auto name = part.substr(nameStart, equals - nameStart);
        auto rest = part.substr(equals + 1);
        if (name.empty() || rest.empty())
            continue;
        if (Unicode::lowercased(Unicode::trimHorizontalSpace(name)) != "nplurals")
            continue;
        // The first nplurals decides, whether or not it parses. Its range is not limited here;
        // POCatalog::pluralFormCount does that.
        return parseInt64(Unicode::trimHorizontalSpace(rest));
    }
    return std::nullopt;
}

std::vector<std::string> POHeader::nonEmptyLines() const {
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (!Unicode::trimHorizontalSpace(l).empty())
            out.push_back(l);
    return out;
}

// Gives one field per primary key in the order of primaryKeys, with an empty value for a missing
// one.
std::vector<POHeader::Field> POHeader::primaryFields() const {
    std::vector<Field> out;
    out.reserve(primaryKeys.size());
    for (auto key : primaryKeys)
        out.emplace_back(std::string(key), value(key).value_or(std::string()));
    return out;
}

std::vector<POHeader::Field> POHeader::extraFields() const {
    std::vector<Field> out;
    for (const auto &l : lines) {
        auto split = splitLine(l);
        // Lines without a colon or with nothing before it are not fields. Repeated extra names are
        // all kept, in line order.
        if (!split || split->name.empty())
            continue;
        bool primary = false;
        for (auto key : primaryKeys)
            primary = primary || Unicode::caseInsensitiveEquals(split->name, key);
        if (!primary)
            out.emplace_back(std::string(split->name), std::string(split->value));
    }
    return out;
}

void POHeader::setValue(std::string_view value, std::string_view key) {
    std::string newLine;
    newLine.reserve(key.size() + 2 + value.size());
    // Built before any line changes, so value may be a view into the line being replaced.
    newLine.append(key).append(": ").append(value);
    for (auto &l : lines)
        if (lineMatches(l, key)) {
            // The line keeps its position but takes the spelling of key. Later lines with the same
            // name stay, and lookups go on finding this one first.
            l = std::move(newLine);
            return;
        }
    lines.push_back(std::move(newLine));
}

void POHeader::removeValue(std::string_view key) {
    // Removes every matching line, whereas setValue replaces only the first.
    std::erase_if(lines, [&](const std::string &l) { return lineMatches(l, key); });
}

void POHeader::setCharsetUTF8() {
    auto contentType = value("Content-Type");
    if (!contentType) {
        setValue("text/plain; charset=UTF-8", "Content-Type");
        return;
    }
    // Empty parts are kept so that parts[0] exists and is always the text before the first
    // semicolon.
    auto parts = splitAt(*contentType, ';', true);
    std::string result(Unicode::trimHorizontalSpace(parts[0]));
    // A value that starts with its charset has no media type; keeping that old charset in front would
    // leave a second, conflicting declaration that readers take first.
    if (result.empty() || beginsWithCharsetParameter(result))
        result = "text/plain";
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto trimmed = Unicode::trimHorizontalSpace(parts[i]);
        // Drops old charset parameters and keeps the others in order: "text/plain;
        // charset=ISO-8859-1; format=flowed" becomes "text/plain; format=flowed; charset=UTF-8".
        if (trimmed.empty() || beginsWithCharsetParameter(trimmed))
            continue;
        result.append("; ").append(trimmed);
    }
    result += "; charset=UTF-8";
    setValue(result, "Content-Type");
}

bool operator==(const POHeader &a, const POHeader &b) {
    // The closing newline counts, so headers with the same lines can still be unequal.
    if (a.hasTrailingNewline != b.hasTrailingNewline || a.lines.size() != b.lines.size())
        return false;
    for (std::size_t i = 0; i < a.lines.size(); ++i)
        if (!Unicode::canonicalEquals(a.lines[i], b.lines[i]))
            return false;
    return true;
}

} // namespace VelaCore

std::size_t std::hash<VelaCore::POHeader>::operator()(const VelaCore::POHeader &h) const noexcept {
    std::size_t result = std::hash<std::size_t>{}(h.lines.size());
    for (const auto &l : h.lines)
        result = result * 1000003ULL ^ VelaCore::Unicode::canonicalHash(l);
    return result * 1000003ULL ^ (h.hasTrailingNewline ? 1 : 0);
}
