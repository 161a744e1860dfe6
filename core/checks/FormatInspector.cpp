/*
 * Turns the placeholders of a translatable text into FormatSpecifier records that can be printed,
 * sorted and hashed. Three scanners fill the same record: a regex pass for C-style text followed
 * by one for Python names, a regex pass for PHP, and a hand-written walk over brace placeholders
 * with apostrophe quoting. Each returns early when the text lacks its opening character, so plain
 * texts cost one search. The signature built from a record leaves out flags, width and precision,
 * and describe() joins these signatures into one line.
 */
#include "core/checks/FormatInspector.h"

#include "core/text/Localization.h"
#include "core/text/Numbers.h"
#include "core/text/Regex.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace VelaCore {

namespace {

// A number group that took part, is not empty and fits a signed 64-bit integer.
std::optional<std::int64_t> number(std::optional<std::string_view> group) {
    if (!group || group->empty())
        return std::nullopt;
    return parseInt64(*group);
}

// Cuts after the first code point rather than the first byte, so a conversion written with a
// multi-byte character stays valid UTF-8. Callers pass only non-empty text.
std::string firstCharacter(std::string_view text) {
    std::size_t pos = 0;
    Unicode::decodeScalar(text, pos);
    return std::string(text.substr(0, pos));
}

// No real placeholder comes near this many bytes; bounding each attempt keeps hostile texts such as
// "%" followed by thousands of zeros from taking quadratic time.
constexpr std::size_t maxPlaceholderLength = 256;

// Each pattern is compiled on the first call and kept for the life of the process; initialization
// of a function-local static is thread-safe.
const Regex &cRegex() {
    static const Regex regex(FormatInspector::cPattern);
    return regex;
}

const Regex &phpRegex() {
    static const Regex regex(FormatInspector::phpPattern);
    return regex;
}

const Regex &pythonRegex() {
    static const Regex regex(FormatInspector::pythonPattern);
    return regex;
}

} // namespace

std::string FormatSpecifier::signature() const {
    // The conversion "{" marks a brace placeholder: position 0 with type "number" gives
    // "{0,number}", and without a type "{0}". The other forms are "%(name)s", "%s" and "%2$s"; a
    // name takes precedence over a position.
    if (conversion == "{") {
        std::string out = "{" + std::to_string(position.value_or(0));
        if (!lengthModifier.empty())
            out += "," + lengthModifier;
        return out + "}";
    }
    if (name)
        return "%(" + *name + ")" + lengthModifier + conversion;
    if (!position)
        return "%" + lengthModifier + conversion;
    return "%" + std::to_string(*position) + "$" + lengthModifier + conversion;
}

bool FormatSpecifier::hasLeadingSpaceFlag() const {
    if (raw.empty())
        return false;
    // Steps over the opening "%" and then past a position, if there is one: both "% d" and "%1$ d"
    // leave " d", whose first character is the space. A raw text of just "*" leaves nothing and
    // gives false.
    std::size_t pos = 0;
    Unicode::decodeScalar(raw, pos);
    std::string_view rest = std::string_view(raw).substr(pos);
    if (auto dollar = rest.find('$'); dollar != std::string_view::npos)
        rest = rest.substr(dollar + 1);
    if (rest.empty())
        return false;
    std::size_t first = 0;
    return Unicode::isWhiteSpace(Unicode::decodeScalar(rest, first));
}

namespace FormatInspector {

std::vector<FormatSpecifier> specifiers(std::string_view text) {
    std::vector<FormatSpecifier> out;
    // Every placeholder starts with "%": most texts have none.
    if (text.find('%') == std::string_view::npos)
        return out;
    std::vector<std::string_view> literalPercents; // "%%" and the like
    cRegex().forEachBoundedMatch(text, '%', maxPlaceholderLength, [&](const RegexMatch &m) {
        std::string_view conversion = m.group(7).value_or("");
        if (!conversion.empty() && conversion[0] == '%')
            literalPercents.push_back(*m.group(0));
        if (conversion.empty() || conversion[0] == '%')
            return;
        // A "*" for width or precision consumes an integer argument of its own, so it is recorded
        // as a separate "d" entry. It goes ahead of the conversion's entry because C takes width,
        // then precision, then the value.
        auto star = [&](std::size_t group, std::size_t positionGroup) {
            auto g = m.group(group);
            if (g && !g->empty() && (*g)[0] == '*')
                out.push_back({"d", number(m.group(positionGroup)), std::nullopt, "*", ""});
        };
        star(2, 3);
        star(4, 5);
        out.push_back({firstCharacter(conversion), number(m.group(1)), std::nullopt, std::string(*m.group(0)),
                       std::string(m.group(6).value_or(""))});
    });
    if (text.find("%(") == std::string_view::npos)
        return out;
    // Python reads "%%(x)s" as a percent sign and "(x)s": the named placeholders are looked for with the
    // "%" of every literal percent sign blanked out, and taken from the text itself.
    std::string blanked;
    std::string_view scanned = text;
    if (!literalPercents.empty()) {
        blanked.assign(text);
        for (std::string_view literal : literalPercents) {
            // The offset comes from pointer subtraction, which holds only because the match groups
            // are views into `text` itself. Bytes are replaced one for one, so offsets in
            // `blanked` and `text` stay equal. In "%%(x)s" bytes 0 and 1 become NUL, leaving no
            // "%" for the named pattern to start at.
            const auto at = static_cast<std::size_t>(literal.data() - text.data());
            for (std::size_t i = at; i < at + literal.size(); ++i)
                if (blanked[i] == '%')
                    blanked[i] = '\0';
        }
        scanned = blanked;
    }
    // Maps a group found in `scanned` to the same bytes of the original, so no blanked byte
    // reaches a stored name or raw text.
    auto inText = [&](std::string_view group) {
        return text.substr(static_cast<std::size_t>(group.data() - scanned.data()), group.size());
    };
    pythonRegex().forEachBoundedMatch(scanned, '%', maxPlaceholderLength, [&](const RegexMatch &m) {
        auto name = m.group(1);
        auto conversion = m.group(2);
        if (!name || !conversion || conversion->empty())
            return;
        // Named entries are appended after all those of the first pass, so the result is not in
        // text order when both kinds occur.
        out.push_back({firstCharacter(inText(*conversion)), std::nullopt, std::string(inText(*name)),
                       std::string(inText(*m.group(0))), ""});
    });
    return out;
}

std::vector<FormatSpecifier> phpSpecifiers(std::string_view text) {
    std::vector<FormatSpecifier> out;
    if (text.find('%') == std::string_view::npos)
        return out;
    phpRegex().forEachBoundedMatch(text, '%', maxPlaceholderLength, [&](const RegexMatch &m) {
        std::string_view conversion = m.group(4).value_or("");
        if (conversion.empty() || conversion[0] == '%')
            return;
        out.push_back(
            {firstCharacter(conversion), number(m.group(1)), std::nullopt, std::string(*m.group(0)), ""});
    });
    return out;
}

std::vector<FormatSpecifier> javaSpecifiers(std::string_view text) {
    std::vector<FormatSpecifier> out;
    if (text.find('{') == std::string_view::npos)
        return out;
    std::vector<std::string_view> chars;
    Unicode::forEachGrapheme(text, [&](std::string_view c) { chars.push_back(c); });
    auto isNumericCharacter = [](std::string_view c) {
        std::size_t pos = 0;
        return Unicode::isNumeric(Unicode::decodeScalar(c, pos));
    };
    bool quoted = false;
    std::size_t i = 0;
    while (i < chars.size()) {
        std::string_view c = chars[i];
        if (c == "'") {
            // A doubled apostrophe is a literal one and leaves the quoting state as it was, inside
            // quotes too. A single one toggles it, so in "'{0}' {1}" only {1} is recorded.
            if (i + 1 < chars.size() && chars[i + 1] == "'") {
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        if (c != "{" || quoted) {
            ++i;
            continue;
        }
        // Only the "{" is stepped over, so a placeholder nested in a choice format is found too.
        std::size_t runEnd = i + 1;
        while (runEnd < chars.size() && isNumericCharacter(chars[runEnd]))
            ++runEnd;
        ++i;
        // After the step, `i` is the first digit. An empty run, as in "{}" or "{name}", or a run
        // reaching the end of the text is no placeholder.
        if (runEnd == i || runEnd >= chars.size())
            continue;
        std::string_view after = chars[runEnd];
        if (after != "}" && after != ",")
            continue;
        std::string digits;
        bool ascii = true;
        for (std::size_t k = i; k < runEnd; ++k) {
            if (chars[k].size() != 1 || chars[k][0] < '0' || chars[k][0] > '9')
                ascii = false;
            digits += chars[k];
        }
        // The run was collected with the wider Unicode notion of numeric, so it may hold digits of
        // other scripts; those make the whole placeholder be skipped instead of parsed.
        std::optional<std::int64_t> position = ascii ? number(std::string_view(digits)) : std::nullopt;
        if (!position)
            continue;
        std::string type;
        if (after == ",") {
            std::size_t typeEnd = runEnd + 1;
            while (typeEnd < chars.size() && chars[typeEnd] != "," && chars[typeEnd] != "}")
                ++typeEnd;
            std::string joined;
            for (std::size_t k = runEnd + 1; k < typeEnd; ++k)
                joined += chars[k];
            type = std::string(Unicode::trimHorizontalSpace(joined));
            // Types that format the same kind of argument are folded together, so their signatures
            // agree. "{0,choice,0#none|1#{1} files}" gives "{0,number}", and the walk, going on
            // inside it, then gives "{1}".
            if (type == "choice")
                type = "number";
            else if (type == "time")
                type = "date";
        }
        out.push_back({"{", position, std::nullopt, "", type});
    }
    return out;
}

std::string describe(const std::vector<FormatSpecifier> &specifiers) {
    if (specifiers.empty())
        return tr("немає");
    std::vector<std::string> signatures;
    signatures.reserve(specifiers.size());
    for (const auto &s : specifiers)
        signatures.push_back(s.signature());
    // Sorting makes the line independent of placeholder order, while duplicates stay. The order is
    // that of text, not numbers: "%10$s" comes before "%2$s".
    std::sort(signatures.begin(), signatures.end());
    std::string out;
    for (std::size_t k = 0; k < signatures.size(); ++k) {
        if (k > 0)
            out += ", ";
        out += signatures[k];
    }
    return out;
}

} // namespace FormatInspector

} // namespace VelaCore

std::size_t
std::hash<VelaCore::FormatSpecifier>::operator()(const VelaCore::FormatSpecifier &s) const noexcept {
    std::hash<std::string> h;
    std::size_t seed = h(s.conversion);
    // Every step depends on the seed so far, so equal values in different fields do not simply
    // cancel out. The + 1 below sets a present position or name apart from an absent one, which
    // mixes 0. Specifiers that compare equal must hash equal, so a field that equality ignores
    // must not be mixed in here.
    auto mix = [&](std::size_t v) { seed ^= v + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); };
    mix(s.position ? std::hash<std::int64_t>{}(*s.position) + 1 : 0);
    mix(s.name ? h(*s.name) + 1 : 0);
    mix(h(s.raw));
    mix(h(s.lengthModifier));
    return seed;
}
