/*
 * Reduces a text to a sorted list of strings for its tags and URLs, so that two texts can be
 * compared by markup alone. The patterns find the matches, tagItem and urlItem turn each into a
 * normalized string, and signature sorts them. preservesMarkup then compares whole lists, so the
 * wording between tags plays no part.
 */
#include "app/state/ai/MarkupInspector.h"

#include "core/text/Regex.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <array>

namespace VelaUI::MarkupInspector {

namespace {

const VelaCore::Regex &tagPattern() {
    // Quoted values are consumed whole, so a '>' inside quotes does not end the tag.
    static const VelaCore::Regex pattern(
        R"re(<\s*(/?)\s*([A-Za-z][A-Za-z0-9:_-]*)((?:[^<>"']|"[^"]*"|'[^']*')*)>)re");
    return pattern;
}

const VelaCore::Regex &attributePattern() {
    static const VelaCore::Regex pattern(
        R"re(([A-Za-z_:@][-A-Za-z0-9_:.@]*)\s*(?:=\s*("[^"]*"|'[^']*'|[^\s"'=<>`]+))?)re");
    return pattern;
}

const VelaCore::Regex &urlPattern() {
    static const VelaCore::Regex pattern(
        R"re((?i)\b(?:https?|ftp)://[^\s<>"'`]+|\bmailto:[^\s<>"'`]+|\b(?:javascript|vbscript):)re");
    return pattern;
}

// Attributes whose values are part of the signature: links, embedded resources, styling, targets.
bool isSensitive(std::string_view name) {
    static constexpr std::array<std::string_view, 13> names = {
        "href", "src",        "srcset",     "action", "formaction", "data", "poster",
        "cite", "background", "xlink:href", "style",  "target",     "rel"};
    // The comparison is exact, so the name must already be lowercase; the prefix test covers
    // handlers such as onclick.
    return name.starts_with("on") || std::find(names.begin(), names.end(), name) != names.end();
}

std::string attributeItem(const VelaCore::RegexMatch &match) {
    std::string name = VelaCore::Unicode::lowercased(match.group(1).value_or(""));
    // Only the name counts here, so a title or alt text can be translated.
    if (!isSensitive(name))
        return name;
    std::string_view value = match.group(2).value_or("");
    // Quoting style must not matter: href="u", href='u' and href=u all give href=u.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return name + "=" + std::string(value);
}

std::string tagItem(const VelaCore::RegexMatch &match) {
    const bool closing = match.group(1).value_or("") == "/";
    std::vector<std::string> attributes;
    attributePattern().forEachMatch(match.group(3).value_or(""), [&](const VelaCore::RegexMatch &attribute) {
        attributes.push_back(attributeItem(attribute));
    });
    // Sorted so that writing the same attributes in another order gives the same item.
    std::sort(attributes.begin(), attributes.end());
    std::string item = closing ? "</" : "<";
    item += VelaCore::Unicode::lowercased(match.group(2).value_or(""));
    item += ' ';
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (i > 0)
            item += ' ';
        item += attributes[i];
    }
    item += '>';
    return item;
}

std::string urlItem(std::string_view url) {
    static constexpr std::string_view trailing = ".,;:!?)]}";
    // Drops sentence punctuation after a link: a match ending in "x)." is cut to "x". The colon
    // test keeps "javascript:" whole.
    while (url.size() >= 2 && url.back() != ':' && trailing.find(url.back()) != std::string_view::npos)
        url.remove_suffix(1);
    return "url:" + VelaCore::Unicode::lowercased(url);
}

} // namespace

std::vector<std::string> signature(std::string_view text) {
    std::vector<std::string> items;
    tagPattern().forEachMatch(text,
                              [&](const VelaCore::RegexMatch &match) { items.push_back(tagItem(match)); });
    // This scans inside tags too, so a URL in an href counts in the tag's item and again as its
    // own.
    urlPattern().forEachMatch(text, [&](const VelaCore::RegexMatch &match) {
        items.push_back(urlItem(match.group(0).value_or("")));
    });
    std::sort(items.begin(), items.end());
    return items;
}

bool preservesMarkup(const std::vector<std::string> &sources, const std::vector<std::string> &forms) {
    std::vector<std::vector<std::string>> allowed;
    for (const std::string &source : sources)
        allowed.push_back(signature(source));
    return std::all_of(forms.begin(), forms.end(), [&](const std::string &form) {
        // A form must match one source completely; items from two sources can't be combined. With
        // no sources, any form fails.
        return std::find(allowed.begin(), allowed.end(), signature(form)) != allowed.end();
    });
}

} // namespace VelaUI::MarkupInspector
