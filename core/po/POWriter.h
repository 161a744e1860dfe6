#pragma once

#include "core/model/POCatalog.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
    // The same text in consecutive pieces (one per worker; a large catalog is formatted on several threads),
    // for writing out without joining them first.
    static std::vector<std::string> serializeParts(const POCatalog &catalog, const Options &options = {});
    // The same text handed to `consume` piece by piece, in order. Only a few ranges of entries are formatted
    // at a time, so the whole text is never held at once.
    static void serializeInto(const POCatalog &catalog, const Options &options,
                              const std::function<void(std::string_view)> &consume);

    // What the text written so far leaves for the entries after it, for a catalog written in consecutive
    // parts.
    struct Continuation {
        bool started = false;              // some entry was written
        bool headerSeen = false;           // among them the catalog's header
        std::optional<std::string> domain; // the last domain written
    };
    // serializeInto for one part of a catalog written in consecutive parts: with `state` carried from part to
    // part, the texts handed on are those of one catalog of all their entries (each part gives the line
    // ending).
    static void serializeInto(const POCatalog &part, const Options &options, Continuation &state,
                              const std::function<void(std::string_view)> &consume);

    // Formats a catalog's entries one after another, for callers that share out the entries themselves:
    // each entry's text is what the catalog's text holds for it after the entries before it, the last of
    // which had the domain `lastDomain` (null: none had one); `started` says whether there were any.
    class EntryFormatter {
    public:
        EntryFormatter(const Options &options, const std::string &catalogLineEnding,
                       const std::string *lastDomain, bool started);
        // Appends `entry`'s text; the header entry is written as it stands, not normalized.
        void append(std::string &out, const POEntry &entry);
        const std::string *lastDomain() const { return lastDomain_; }

    private:
        std::string_view eol_;
        std::int64_t width_;
        const std::string *lastDomain_;
        bool started_;
    };

    // One entry's lines joined by LF, without a final line ending.
    static std::string render(const POEntry &entry, std::int64_t width, bool showDomain);
    // Stable order: fuzzy, *-format, range:*, wrap/no-wrap, the rest (compared in lower case).
    static std::vector<std::string> orderedFlags(std::vector<std::string> flags);

    struct detail {
        // Below this many entries per worker, threads cost more than they save.
        static constexpr std::size_t entriesPerWorker = 8192;
        // How many entries serializeInto formats in one piece.
        static constexpr std::size_t entriesPerRange = 2048;
        // serializeParts with a given number of consecutive entry ranges, one thread each.
        static std::vector<std::string> serializeParts(const POCatalog &catalog, const Options &options,
                                                       std::size_t workers);
        // The text as `rangeCount` consecutive ranges of entries, formatted `workers` at a time side by side
        // and handed to `consume` in order (which may take the text away).
        static void formatRanges(const POCatalog &catalog, const Options &options, std::size_t rangeCount,
                                 std::size_t workers, const std::function<void(std::string &)> &consume,
                                 Continuation *continued = nullptr);
    };
};

} // namespace VelaCore
