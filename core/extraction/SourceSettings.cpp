/*
 * Turns the fields of a PO header into extraction settings, writes settings back into a header,
 * and resolves or shortens the paths they hold. Source fields may stand under `headerPrefix` or
 * under another "X-…-" prefix. Reading settles on one prefix through `sourcePrefix`, while
 * `applying` writes under `headerPrefix` and also under the first foreign prefix it finds.
 * Numbered path fields are recognised by `index` in both directions, so a change to its matching
 * affects which lines are read and which are removed.
 */
#include "core/extraction/SourceSettings.h"

#include "core/extraction/FileLocation.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/SourceFileType.h"
#include "core/text/Localization.h"
#include "core/text/Numbers.h"
#include "core/text/Split.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace VelaCore {

namespace {

// The closing dash keeps the two words apart: "SearchPathExcluded-0" has an "E" where
// "SearchPath-" needs its dash, so an excluded path never counts as a search path.
constexpr std::string_view searchPathWord = "SearchPath-";
constexpr std::string_view excludedPathWord = "SearchPathExcluded-";

std::string joined(const std::vector<std::string> &parts, char separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

// Order matters, and lists of different lengths are unequal because both end iterators are passed.
bool equalLists(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const std::string &x, const std::string &y) {
        return Unicode::canonicalEquals(x, y);
    });
}

// The byte length of the first `count` characters of `text`, or absent when it has fewer.
std::optional<std::size_t> lengthOfCharacters(std::string_view text, std::size_t count) {
    if (Unicode::isASCII(text))
        return count <= text.size() ? std::optional<std::size_t>(count) : std::nullopt;
    std::size_t taken = 0, bytes = 0;
    Unicode::forEachGrapheme(text, [&](std::string_view cluster) {
        // The walk goes on to the end of the text, but clusters after the first `count` add
        // nothing. A shorter text leaves `taken` below `count`, which gives the absent result.
        if (taken < count) {
            ++taken;
            bytes += cluster.size();
        }
    });
    return taken == count ? std::optional<std::size_t>(bytes) : std::nullopt;
}

// The field name of a header line: the text before its first colon, trimmed; absent without a colon.
std::optional<std::string_view> fieldName(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return Unicode::trimHorizontalSpace(line.substr(0, colon));
}

bool hasLineBreak(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

const std::vector<std::string> &SourceSettings::defaultExtensions() {
    return SourceFileType::recommendedPatterns();
}

SourceSettings::SourceSettings(std::string basePath, std::vector<std::string> paths,
                               std::vector<std::string> excludedPaths, std::vector<std::string> keywords,
                               bool useDefaultKeywords, std::vector<std::string> extensions,
                               std::string charset)
    : basePath(std::move(basePath)), paths(std::move(paths)), excludedPaths(std::move(excludedPaths)),
      keywords(std::move(keywords)), useDefaultKeywords(useDefaultKeywords),
      extensions(std::move(extensions)), charset(std::move(charset)) {}

// Returns the number that follows `prefix` in a field name, ignoring case. The cut is measured in
// characters of `name`, not in bytes of `prefix`, because texts equal apart from case can differ
// in byte length. For "X-Foo-SearchPath-12" and "X-Foo-SearchPath-", 17 characters are cut off and
// "12" is parsed. A name with nothing after the prefix has no index.
std::optional<std::int64_t> SourceSettings::index(std::string_view name, std::string_view prefix) {
    const auto length = lengthOfCharacters(name, Unicode::graphemeCount(prefix));
    if (!length || *length >= name.size())
        return std::nullopt;
    if (!Unicode::caseInsensitiveEquals(name.substr(0, *length), prefix))
        return std::nullopt;
    return parseInt64(name.substr(*length));
}

// Returns the part of a source field's name up to and including its second dash, or nothing for
// other fields. "X-Foo-Basepath" splits at offset 5 into "X-Foo-" and "Basepath". The leading "X-"
// must match exactly; the rest of a known name may differ in case.
std::optional<std::string> SourceSettings::sourceFieldPrefix(std::string_view name) {
    if (name.size() < 2 || name.substr(0, 2) != "X-")
        return std::nullopt;
    const auto dash = name.find('-', 2);
    // A dash at offset 2, as in "X--Basepath", would leave an empty name between the dashes.
    if (dash == std::string_view::npos || dash == 2)
        return std::nullopt;
    const std::string_view prefix = name.substr(0, dash + 1);
    const std::string_view rest = name.substr(dash + 1);
    bool isSource = Unicode::caseInsensitiveEquals(rest, "Basepath") ||
                    Unicode::caseInsensitiveEquals(rest, "KeywordsList") ||
                    Unicode::caseInsensitiveEquals(rest, "SourceCharset");
    for (auto word : {searchPathWord, excludedPathWord})
        isSource = isSource || index(name, std::string(prefix) + std::string(word)).has_value();
    if (!isSource)
        return std::nullopt;
    // Any casing of the own prefix is returned in its one fixed spelling, so callers can compare
    // with plain `==`.
    if (Unicode::caseInsensitiveEquals(prefix, headerPrefix))
        return std::string(headerPrefix);
    return std::string(prefix);
}

std::optional<std::string> SourceSettings::sharedPrefix(const POHeader &header) {
    for (const auto &[name, value] : header.extraFields())
        if (auto prefix = sourceFieldPrefix(name); prefix && *prefix != headerPrefix)
            return prefix;
    return std::nullopt;
}

// The own prefix wins wherever it stands in the header, so the loop only remembers the first
// foreign one and keeps looking. With neither present the own prefix is returned, and the
// constructor then falls back to its defaults.
std::string SourceSettings::sourcePrefix(const POHeader &header) {
    std::optional<std::string> foreign;
    for (const auto &[name, value] : header.extraFields()) {
        auto prefix = sourceFieldPrefix(name);
        if (!prefix)
            continue;
        if (*prefix == headerPrefix)
            return *prefix;
        if (!foreign)
            foreign = std::move(prefix);
    }
    return foreign.value_or(std::string(headerPrefix));
}

std::vector<std::string> SourceSettings::indexedValues(const POHeader &header, std::string_view prefix) {
    std::vector<std::pair<std::int64_t, std::string>> found;
    for (auto &[name, value] : header.extraFields())
        if (auto n = index(name, prefix))
            found.emplace_back(*n, std::move(value));
    // Sorting is by number, so 10 follows 2, and fields with the same number keep their header
    // order. Gaps vanish: indexes 5, 0 and 2 yield three values in the order 0, 2, 5.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> values;
    values.reserve(found.size());
    for (auto &[n, value] : found)
        values.push_back(std::move(value));
    return values;
}

SourceSettings::SourceSettings(const POHeader &header) {
    const std::string p = sourcePrefix(header);
    basePath = header.value(p + "Basepath").value_or(".");
    paths = indexedValues(header, p + std::string(searchPathWord));
    excludedPaths = indexedValues(header, p + std::string(excludedPathWord));
    keywords = splitDroppingEmpty(header.value(p + "KeywordsList").value_or(""), ';');
    // This field and the extensions are looked up under `headerPrefix` even when `p` is foreign.
    // Only the exact value "no" turns the default keywords off; a missing field leaves them on.
    useDefaultKeywords = header.value(std::string(headerPrefix) + "UseDefaultKeywords") != "no";
    // Without this field `extensions` keeps the value it was initialised with.
    if (auto list = header.value(std::string(headerPrefix) + "SourceExtensions"))
        extensions = splitDroppingEmpty(*list, ';');
    charset = header.value(p + "SourceCharset").value_or("UTF-8");
}

// Returns a changed copy and leaves `header` as it was. All values are checked before the copy is
// made, so a refused value throws before anything is written.
POHeader SourceSettings::applying(const POHeader &header) const {
    const std::string own(headerPrefix);
    // A line break in a value would end the header line early and start a line of its own.
    auto refuseLineBreak = [](std::string_view value, const std::string &field) {
        if (hasLineBreak(value))
            throw SourceExtractionError::configuration(
                tr("Значення поля заголовка «%@» не може містити розриву рядка.", field));
    };
    refuseLineBreak(basePath, own + "Basepath");
    refuseLineBreak(charset, own + "SourceCharset");
    for (const auto &k : keywords)
        refuseLineBreak(k, own + "KeywordsList");
    for (std::size_t i = 0; i < paths.size(); ++i)
        refuseLineBreak(paths[i], own + std::string(searchPathWord) + std::to_string(i));
    for (std::size_t i = 0; i < excludedPaths.size(); ++i)
        refuseLineBreak(excludedPaths[i], own + std::string(excludedPathWord) + std::to_string(i));
    for (const auto &e : extensions)
        refuseLineBreak(e, own + "SourceExtensions");

    POHeader result = header;
    std::vector<std::string> prefixes{own};
    // A foreign prefix already in use is updated too, so that its fields don't keep older values
    // than the own ones.
    if (auto foreign = sharedPrefix(header))
        prefixes.push_back(std::move(*foreign));

    for (const auto &p : prefixes) {
        result.setValue(basePath, p + "Basepath");
        result.setValue(charset, p + "SourceCharset");
        result.setValue(joined(keywords, ';'), p + "KeywordsList");
        for (auto [word, values] :
             {std::pair{searchPathWord, &paths}, std::pair{excludedPathWord, &excludedPaths}}) {
            const std::string full = p + std::string(word);
            std::erase_if(result.lines, [&](const std::string &line) {
                auto name = fieldName(line);
                return name && index(*name, full).has_value();
            });
            // Numbering restarts at 0 in list order, which is the order `indexedValues` restores.
            for (std::size_t i = 0; i < values->size(); ++i)
                result.setValue((*values)[i], full + std::to_string(i));
        }
    }
    result.setValue(useDefaultKeywords ? "yes" : "no", own + "UseDefaultKeywords");
    result.setValue(joined(extensions, ';'), own + "SourceExtensions");
    return result;
}

std::filesystem::path SourceSettings::baseURL(const std::filesystem::path &catalogURL) const {
    return FileLocation::resolve(basePath, FileLocation::folder(catalogURL));
}

std::filesystem::path SourceSettings::resolve(std::string_view path, const std::filesystem::path &base) {
    return FileLocation::resolve(path, base);
}

// Builds the path from `base` to `url` by comparing their standardized components. From "/a/d/e"
// to "/a/b/c.php" the root and "a" are common, so two ".." steps are followed by "b/c.php", giving
// "../../b/c.php". Equal paths give ".".
std::string SourceSettings::relativePath(const std::filesystem::path &url,
                                         const std::filesystem::path &base) {
    const auto target = FileLocation::standardized(url);
    const auto from = FileLocation::standardized(base);
    std::vector<std::string> a, b;
    for (const auto &part : target)
        a.push_back(part.string());
    for (const auto &part : from)
        b.push_back(part.string());
    // Components compare byte for byte, as the file system names them.
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common])
        ++common;
    std::string out;
    auto append = [&](const std::string &part) {
        if (!out.empty())
            out += '/';
        out += part;
    };
    for (std::size_t i = common; i < b.size(); ++i)
        append("..");
    for (std::size_t i = common; i < a.size(); ++i)
        append(a[i]);
    return out.empty() ? "." : out;
}

// Texts compare by canonical equivalence, so a composed and a decomposed "é" count as the same
// setting, unlike the byte comparison in `relativePath`. Reordering a list makes the settings
// differ.
bool operator==(const SourceSettings &a, const SourceSettings &b) {
    return Unicode::canonicalEquals(a.basePath, b.basePath) && equalLists(a.paths, b.paths) &&
           equalLists(a.excludedPaths, b.excludedPaths) && equalLists(a.keywords, b.keywords) &&
           a.useDefaultKeywords == b.useDefaultKeywords && equalLists(a.extensions, b.extensions) &&
           Unicode::canonicalEquals(a.charset, b.charset);
}

} // namespace VelaCore
