/*
 * Parses a keyword specification by cutting the trimmed text at its first colon into a name and a
 * comma-separated list of argument items. Each item is sorted by its form, and the collected
 * numbers are checked together before they reach the fields. Every rejection here throws the same
 * error with the untrimmed specification. Equality then compares the parsed fields, so two
 * specifications written differently can be equal.
 */
#include "core/extraction/ExtractionKeyword.h"

#include "core/extraction/SourceExtractionError.h"
#include "core/text/Numbers.h"
#include "core/text/Unicode.h"

namespace VelaCore {

namespace {

// Text that is no number and a number outside 1 to 32 both come back empty, so callers need a
// single test.
std::optional<std::int64_t> argumentNumber(std::string_view text) {
    auto n = parseInt64(text);
    if (!n || *n < 1 || *n > 32)
        return std::nullopt;
    return n;
}

bool isNameScalar(char32_t c) {
    return c == '_' || c == '.' || c == '$' || Unicode::isLetterMarkOrNumber(c);
}

} // namespace

ExtractionKeyword::ExtractionKeyword(std::string_view specification) {
    auto invalid = [&] { return SourceExtractionError::invalidKeyword(std::string(specification)); };

    const std::string_view spec = Unicode::trimWhitespaceAndNewlines(specification);
    const auto colon = spec.find(':');
    // Without a colon the count is npos, which takes the whole text as the name.
    const std::string_view nameText = spec.substr(0, colon);
    if (nameText.empty())
        throw invalid();
    bool validName = true;
    Unicode::forEachScalar(nameText,
                           [&](char32_t c, std::size_t, std::size_t) { validName &= isNameScalar(c); });
    if (!validName)
        throw invalid();
    name = std::string(nameText);
    // A bare name keeps the field defaults: argument 1 is the singular, with no plural and no
    // context.
    if (colon == std::string_view::npos)
        return;

    std::vector<std::int64_t> arguments;
    std::optional<std::int64_t> contextNumber;
    std::string_view rest = spec.substr(colon + 1);
    // The loop ends after the item that has no comma behind it, so a trailing comma still yields
    // one last, empty item.
    for (std::size_t start = 0;;) {
        const auto comma = rest.find(',', start);
        const std::string_view item =
            rest.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!item.empty() && item.front() == '"') {
            // A comment item: ignored.
        } else if (item.size() > 1 && item.back() == 't' && parseInt64(item.substr(0, item.size() - 1))) {
            // A total-argument-count item such as "3t": its value is not used.
        } else if (!item.empty() && item.back() == 'c') {
            auto n = argumentNumber(item.substr(0, item.size() - 1));
            // A second context item is refused, even when it repeats the first number.
            if (!n || contextNumber)
                throw invalid();
            contextNumber = n;
        } else {
            auto n = argumentNumber(item);
            if (!n)
                throw invalid();
            arguments.push_back(*n);
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }

    // Total-count and context items do not count here, so "f:3t" and "f:2c" both fail for want of
    // a singular.
    if (arguments.empty() || arguments.size() > 2)
        throw invalid();
    if (arguments.size() == 2 && arguments[0] == arguments[1])
        throw invalid();
    if (contextNumber)
        for (auto n : arguments)
            if (n == *contextNumber)
                throw invalid();
    // Only the order among the plain numbers matters, not where the context item stood:
    // "npgettext:1c,2,3" gives singular 2, plural 3 and context 1.
    singular = arguments[0];
    if (arguments.size() == 2)
        plural = arguments[1];
    context = contextNumber;
}

const std::vector<std::string> &ExtractionKeyword::defaults() {
    static const std::vector<std::string> specs{
        "_",
        "gettext",
        "gettext_noop",
        "N_",
        "ngettext:1,2",
        "pgettext:1c,2",
        "npgettext:1c,2,3",
        "dgettext:2",
        "dngettext:2,3",
        "dcgettext:2",
        "dcngettext:2,3",
        "__",
        "_e",
        "esc_html__",
        "esc_html_e",
        "esc_attr__",
        "esc_attr_e",
        "esc_xml__",
        "esc_xml_e",
        "_x:1,2c",
        "_ex:1,2c",
        "esc_html_x:1,2c",
        "esc_attr_x:1,2c",
        "esc_xml_x:1,2c",
        "_n:1,2",
        "_nx:1,2,4c",
        "_n_noop:1,2",
        "_nx_noop:1,2,3c",
    };
    return specs;
}

bool operator==(const ExtractionKeyword &a, const ExtractionKeyword &b) {
    // Names are compared by canonical equivalence, so composed and decomposed spellings of one
    // name are equal.
    return Unicode::canonicalEquals(a.name, b.name) && a.singular == b.singular && a.plural == b.plural &&
           a.context == b.context;
}

} // namespace VelaCore
