#pragma once

#include "core/model/POCatalog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VelaCore {

// Canonical PO text of a catalog: fixed line order, normalised comments, ordered flags, wrapped strings,
// UTF-8 without a byte-order mark, one line ending throughout.
struct POWriter {
    struct Options {
        // Absent: the catalog's own; "\r\n": CR LF; anything else: LF.
        std::optional<std::string> lineEnding;
        // Absent: no wrapping; otherwise clamped to 20...1000 display columns.
        std::optional<std::int64_t> wrapWidth;
    };

    static std::string serialize(const POCatalog &catalog, const Options &options = {});
    static std::vector<std::uint8_t> data(const POCatalog &catalog, const Options &options = {});

    // One entry's lines joined by LF, without a final line ending.
    static std::string render(const POEntry &entry, std::int64_t width, bool showDomain);
    // Stable order: fuzzy, *-format, range:*, wrap/no-wrap, the rest (compared in lower case).
    static std::vector<std::string> orderedFlags(std::vector<std::string> flags);
};

} // namespace VelaCore
