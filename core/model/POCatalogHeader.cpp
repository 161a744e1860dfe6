/*
 * Reads and writes the catalog header, which is stored as the first translation of an ordinary
 * entry. Each read parses that text anew into a separate POHeader, so an edit takes effect only
 * once setHeader writes it back.
 */
#include "core/model/POCatalog.h"

#include "core/text/Unicode.h"

#include <algorithm>

namespace VelaCore {

namespace {
// A default entry has no context, an empty msgid and is not obsolete, which is what isHeader
// tests.
POEntry newHeaderEntry(std::string text) {
    POEntry entry;
    entry.translations.push_back(std::move(text));
    return entry;
}
} // namespace

bool POCatalog::hasHeader() const {
    return headerIndex().has_value();
}

POHeader POCatalog::header() const {
    auto index = headerIndex();
    if (!index)
        return POHeader::fromLines({POHeader::defaultLines.begin(), POHeader::defaultLines.end()});
    const auto &translations = entries[*index].translations;
    return POHeader::fromText(translations.empty() ? std::string_view() : std::string_view(translations[0]));
}

void POCatalog::setHeader(const POHeader &header) {
    if (auto index = headerIndex())
        entries[*index].translations = {header.text()};
    else
        entries.insert(entries.begin(), newHeaderEntry(header.text()));
}

std::optional<std::string> POCatalog::language() const {
    return header().language();
}

std::int64_t POCatalog::pluralFormCount() const {
    auto declared = header().declaredPluralFormCount();
    if (declared && *declared >= 1 && *declared <= 1000)
        return *declared;
    // A declared 0 or 5000 is ignored: if the longest active plural entry has 3 forms the result
    // is 3, and with no such entry it is 2.
    std::int64_t most = 2;
    for (const auto &e : entries)
        if (e.msgidPlural && !e.isObsolete && !e.isHeader())
            most = std::max(most, static_cast<std::int64_t>(e.translations.size()));
    return most;
}

void POCatalog::ensureHeader(std::chrono::system_clock::time_point now) {
    if (hasHeader())
        return;
    entries.insert(entries.begin(), newHeaderEntry(POHeader::makeDefault(std::nullopt, "", now).text()));
}

void POCatalog::normalizeCharsetToUTF8() {
    // Without this check header() would supply default lines, and setHeader could then insert an
    // entry the catalog never had.
    if (!hasHeader())
        return;
    POHeader h = header();
    std::string charset = Unicode::uppercased(h.charset().value_or(std::string()));
    if (charset == "UTF-8" || charset == "UTF8")
        return;
    h.setCharsetUTF8();
    setHeader(h);
}

} // namespace VelaCore
