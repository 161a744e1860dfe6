/*
 * Turns catalog entries into PO text, on several threads when a catalog is large. Whole-catalog
 * output, joined or piecewise, goes through formatRanges, which cuts the entries into consecutive
 * ranges, works out the domain in force at the start of each, and lets one EntryFormatter per
 * range write into its own string. The strings reach the consumer in entry order, so the result
 * does not depend on how many workers ran. EntryFormatter adds what depends on neighbouring
 * entries, the blank separator and the domain line, and leaves the rest to appendEntry, which
 * render also calls directly for a single entry.
 */
#include "core/po/POWriter.h"

#include "core/po/POString.h"
#include "core/text/Parallel.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

namespace VelaCore {

namespace {

// Caps `#:` lines even when strings are wrapped wider or not at all; a smaller wrap width still
// wins.
constexpr std::int64_t referenceLineLimit = 79;

// Calls `fn` with each comment line of `text`; most comments are one line and need no split.
template <typename Fn> void forEachCommentLine(const std::string &text, Fn &&fn) {
    if (text.find_first_of("\r\n") == std::string::npos) {
        fn(std::string_view(text));
        return;
    }
    for (const auto &line : POEntry::commentLines(text))
        fn(std::string_view(line));
}

// Scalars are decoded from the front, and `end` moves to just past each one that is not white
// space, so the cut never falls inside a multi-byte character. Text of white space alone gives an
// empty view.
std::string_view trimTrailingWhiteSpace(std::string_view text) {
    std::size_t end = 0, pos = 0;
    while (pos < text.size()) {
        char32_t c = Unicode::decodeScalar(text, pos);
        if (!Unicode::isWhiteSpace(c))
            end = pos;
    }
    return text.substr(0, end);
}

// In ASCII one byte is one grapheme, except that CR LF forms a single cluster; that is why a CR
// sends the text to the full count.
std::int64_t characterCount(std::string_view text) {
    if (Unicode::isASCII(text) && text.find('\r') == std::string_view::npos)
        return static_cast<std::int64_t>(text.size());
    return static_cast<std::int64_t>(Unicode::graphemeCount(text));
}

// The tests run in order and the first match wins. A lowercase copy is made only for flags that
// hold capitals or non-ASCII text, and `lowerStorage` sits outside the branch because `l` may view
// it until the end.
int flagRank(std::string_view flag) {
    std::string lowerStorage;
    std::string_view l = flag;
    if (!Unicode::isASCII(flag) ||
        std::any_of(flag.begin(), flag.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        lowerStorage = Unicode::lowercased(flag);
        l = lowerStorage;
    }
    if (l == "fuzzy")
        return 0;
    if (l.ends_with("-format"))
        return 1;
    if (l.starts_with("range:"))
        return 2;
    if (l == "wrap" || l == "no-wrap")
        return 3;
    return 4;
}

// The flag line: every flag split into comment lines, pieces trimmed of blanks, empty ones dropped, the
// rest in rank order. The same pieces as splitting normalizedFlags(), without copying any flag.
void appendFlags(std::string &out, std::span<const std::string> flags, std::string_view eol) {
    // The views point into `flags` and `split`, so neither may change until the line has been
    // written.
    std::vector<std::pair<int, std::string_view>> pieces;
    auto add = [&](std::string_view piece) {
        piece = Unicode::trimHorizontalSpace(piece);
        if (!piece.empty())
            pieces.emplace_back(flagRank(piece), piece);
    };
    auto isMultiLine = [](const std::string &flag) {
        return flag.find_first_of("\r\n") != std::string::npos;
    };
    std::vector<std::vector<std::string>> split; // the lines of multi-line flags (rare), alive until written
    for (const auto &flag : flags)
        if (isMultiLine(flag))
            split.push_back(POEntry::commentLines(flag));
    // `nextSplit` moves on once per multi-line flag, which matches the order `split` was filled in
    // only because both loops use the same test over the same list.
    std::size_t nextSplit = 0;
    for (const auto &flag : flags) {
        if (!isMultiLine(flag)) {
            add(flag);
            continue;
        }
        for (const auto &line : split[nextSplit])
            add(line);
        ++nextSplit;
    }
    // Flags that were all blank leave no pieces, and then no `#,` line is written.
    if (pieces.empty())
        return;
    // Stability keeps the given order among equal ranks: `c-format`, `fuzzy`, `python-format`
    // becomes `fuzzy, c-format, python-format`.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    out += "#, ";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i)
            out += ", ";
        out += pieces[i].second;
    }
    out += eol;
}

// Each reference is cut at white space, and the pieces of all references flow into shared lines. A
// reference containing a space may therefore end up spread over two lines.
void appendReferences(std::string &out, std::span<const std::string> references, std::int64_t width,
                      std::string_view eol) {
    const std::int64_t limit = std::min(width, referenceLineLimit);
    std::int64_t count = 0; // characters on the open line; 0 when no line is open
    bool holdsPiece = false;
    auto addPiece = [&](std::string_view piece) {
        std::int64_t n = characterCount(piece);
        // The 1 is the space before the piece. With a limit of 20, `#: src/a.c:10` counts 13; a
        // piece of 6 characters makes 20 and stays, while one of 7 opens a new line. `holdsPiece`
        // lets a piece longer than the limit have a line to itself instead of leaving a bare `#:`
        // before it.
        if (holdsPiece && count + 1 + n > limit) {
            out += eol;
            holdsPiece = false;
        }
        if (!holdsPiece) {
            out += "#:";
            count = 2;
        }
        out += ' ';
        out += piece;
        count += 1 + n;
        holdsPiece = true;
    };
    for (const auto &ref : references) {
        std::size_t pos = 0, pieceStart = std::string::npos;
        while (pos < ref.size()) {
            // `start` is taken before decoding moves `pos`, so a piece ends ahead of the white
            // space that closes it. `pieceStart` is npos while no piece is open, which makes runs
            // of white space count as one break.
            std::size_t start = pos;
            char32_t c = Unicode::decodeScalar(ref, pos);
            if (Unicode::isWhitespaceOrLineBreak(c)) {
                if (pieceStart != std::string::npos)
                    addPiece(std::string_view(ref).substr(pieceStart, start - pieceStart));
                pieceStart = std::string::npos;
            } else if (pieceStart == std::string::npos) {
                pieceStart = start;
            }
        }
        if (pieceStart != std::string::npos)
            addPiece(std::string_view(ref).substr(pieceStart));
    }
    // Without any piece no line was opened, so no line ending is owed either.
    if (holdsPiece)
        out += eol;
}

// Writes the entry's lines in a fixed order, whatever order they were read in: comments,
// references, flags, previous strings, then the current ones. `showDomain` comes from the caller
// because it depends on the entries before this one.
void appendEntry(std::string &out, const POEntry &entry, std::int64_t width, bool showDomain,
                 std::string_view eol) {
    const std::string_view dataPrefix = entry.isObsolete ? "#~ " : "";
    const std::string_view previousPrefix = entry.isObsolete ? "#~| " : "#| ";

    for (const auto &comment : entry.translatorComments)
        forEachCommentLine(comment, [&](std::string_view line) {
            // Only the end of a translator comment is trimmed, so indentation after `# ` survives.
            // A blank line becomes a lone `#` with no trailing space.
            if (Unicode::trimHorizontalSpace(line).empty()) {
                out += '#';
            } else {
                out += "# ";
                out += trimTrailingWhiteSpace(line);
            }
            out += eol;
        });
    for (const auto &comment : entry.extractedComments)
        forEachCommentLine(comment, [&](std::string_view line) {
            std::string_view trimmed = Unicode::trimHorizontalSpace(line);
            if (trimmed.empty()) {
                out += "#.";
            } else {
                out += "#. ";
                out += trimmed;
            }
            out += eol;
        });
    appendReferences(out, entry.references, width, eol);

    if (!entry.flags.empty())
        appendFlags(out, entry.flags, eol);

    // These lines go out unchanged straight after `#`, so whatever character follows the `#` has
    // to be part of the stored text.
    for (const auto &comment : entry.otherComments)
        forEachCommentLine(comment, [&](std::string_view line) {
            out += '#';
            out += line;
            out += eol;
        });

    auto keywordLines = [&](std::string_view keyword, std::string_view value, std::string_view prefix) {
        POString::appendRendered(out, keyword, value, prefix, prefix, width, eol);
    };
    if (entry.previousContext)
        keywordLines("msgctxt", *entry.previousContext, previousPrefix);
    if (entry.previousMsgid)
        keywordLines("msgid", *entry.previousMsgid, previousPrefix);
    if (entry.previousMsgidPlural)
        keywordLines("msgid_plural", *entry.previousMsgidPlural, previousPrefix);
    if (showDomain && entry.domain)
        keywordLines("domain", *entry.domain, dataPrefix);
    if (entry.context)
        keywordLines("msgctxt", *entry.context, dataPrefix);
    keywordLines("msgid", entry.msgid, dataPrefix);
    if (entry.msgidPlural) {
        keywordLines("msgid_plural", *entry.msgidPlural, dataPrefix);
        // A plural entry without translations still gets an empty `msgstr[0]`, so that its
        // `msgid_plural` is followed by a `msgstr` form.
        if (entry.translations.empty()) {
            keywordLines("msgstr[0]", "", dataPrefix);
        } else {
            for (std::size_t i = 0; i < entry.translations.size(); ++i)
                keywordLines("msgstr[" + std::to_string(i) + "]", entry.translations[i], dataPrefix);
        }
    } else {
        keywordLines("msgstr", entry.translation(), dataPrefix);
    }
}

// Enough for a range's output in one allocation: every text once, plus keywords, quotes and some escapes.
std::size_t estimatedSize(const std::vector<POEntry> &entries, std::size_t begin, std::size_t end) {
    // The result is only a reservation hint; previous strings, domains and other comments are not
    // counted, and the output string grows if it needs more. An entry with a 16-byte msgid and one
    // 16-byte translation gives 64 + 16 + 24 = 104, and the added eighth makes 117.
    std::size_t size = 0;
    auto texts = [&](std::span<const std::string> list) {
        for (const auto &t : list)
            size += t.size() + 8;
    };
    for (std::size_t i = begin; i < end; ++i) {
        const POEntry &e = entries[i];
        size += 64 + e.msgid.size() + (e.msgidPlural ? e.msgidPlural->size() : 0) +
                (e.context ? e.context->size() : 0);
        texts(e.translations);
        texts(e.references);
        texts(e.flags);
        texts(e.translatorComments);
        texts(e.extractedComments);
    }
    return size + size / 8;
}

// A match makes EntryFormatter::append drop the wrap width for this entry's strings; reference
// lines keep their own cap.
bool hasNoWrapFlag(const POEntry &entry) {
    for (const auto &flag : entry.flags)
        if (Unicode::caseInsensitiveEquals(flag, "no-wrap"))
            return true;
    return false;
}

} // namespace

// Ranks whole flags, without the splitting, trimming and dropping of blanks that appendFlags does,
// so as many flags come out as went in.
std::vector<std::string> POWriter::orderedFlags(std::vector<std::string> flags) {
    std::vector<std::pair<int, std::string>> ranked;
    ranked.reserve(flags.size());
    for (auto &f : flags) {
        int rank = flagRank(f);
        ranked.emplace_back(rank, std::move(f));
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(ranked.size());
    for (auto &r : ranked)
        out.push_back(std::move(r.second));
    return out;
}

// `width` is used as passed: neither the clamping nor the `no-wrap` check of EntryFormatter
// applies here. Removing one character is enough because the line ending is a single LF.
std::string POWriter::render(const POEntry &entry, std::int64_t width, bool showDomain) {
    std::string out;
    appendEntry(out, entry, width, showDomain, "\n");
    if (!out.empty())
        out.pop_back();
    return out;
}

std::vector<std::string> POWriter::serializeParts(const POCatalog &catalog, const Options &options) {
    return detail::serializeParts(catalog, options,
                                  Parallel::workerCount(catalog.entries.size(), detail::entriesPerWorker));
}

std::vector<std::string> POWriter::detail::serializeParts(const POCatalog &catalog, const Options &options,
                                                          std::size_t workers) {
    // With as many ranges as workers there is a single wave, so the texts are all in memory
    // together and can be moved out. An empty catalog still yields one part, an empty string.
    std::vector<std::string> parts;
    formatRanges(catalog, options, workers, workers,
                 [&](std::string &text) { parts.push_back(std::move(text)); });
    return parts;
}

// `consume` gets a view of a buffer that is cleared and reused afterwards, so it must copy
// whatever it wants to keep.
void POWriter::serializeInto(const POCatalog &catalog, const Options &options,
                             const std::function<void(std::string_view)> &consume) {
    const std::size_t count = catalog.entries.size();
    const std::size_t workers = Parallel::workerCount(count, detail::entriesPerWorker);
    // Rounds up: 5000 entries with one worker give (5000 + 2047) / 2048 = 3 ranges. Taking at
    // least `workers` ranges leaves no worker idle.
    const std::size_t ranges =
        std::max(workers, (count + detail::entriesPerRange - 1) / detail::entriesPerRange);
    detail::formatRanges(catalog, options, ranges, workers, [&](std::string &text) { consume(text); });
}

void POWriter::serializeInto(const POCatalog &part, const Options &options, Continuation &state,
                             const std::function<void(std::string_view)> &consume) {
    // A part is usually small: its entries are shared out more finely than a whole catalog's.
    const std::size_t count = part.entries.size();
    const std::size_t workers = Parallel::workerCount(count, detail::entriesPerWorker / 8);
    const std::size_t ranges =
        std::max(workers, (count + detail::entriesPerRange - 1) / detail::entriesPerRange);
    detail::formatRanges(
        part, options, ranges, workers, [&](std::string &text) { consume(text); }, &state);
}

void POWriter::detail::formatRanges(const POCatalog &catalog, const Options &options, std::size_t rangeCount,
                                    std::size_t workers, const std::function<void(std::string &)> &consume,
                                    Continuation *continued) {
    // Only the header entry can change, so only it is copied.
    std::optional<POEntry> normalizedHeader;
    // Once an earlier part held the header, no entry of this part is treated as one, and all are
    // written as they stand.
    const auto headerIndex =
        continued && continued->headerSeen ? std::optional<std::size_t>() : catalog.headerIndex();
    // The normalization works on a catalog, so the header is put into a catalog of its own and
    // taken out again; the caller's catalog stays untouched.
    if (headerIndex) {
        POCatalog headerOnly;
        headerOnly.entries.push_back(catalog.entries[*headerIndex]);
        headerOnly.normalizeCharsetToUTF8();
        normalizedHeader = std::move(headerOnly.entries.front());
    }

    const std::vector<POEntry> &entries = catalog.entries;
    const std::size_t count = entries.size();
    // At least one range keeps rangeBegin from dividing by zero on an empty catalog, and at most
    // one per entry keeps ranges from being empty otherwise.
    rangeCount = std::clamp<std::size_t>(rangeCount, 1, std::max<std::size_t>(count, 1));
    workers = std::clamp<std::size_t>(workers, 1, rangeCount);
    // Ranges differ by at most one entry and meet without gaps: 10 entries in 4 ranges begin at 0,
    // 2, 5 and 7, and rangeBegin(4) is 10, the end of the last.
    auto rangeBegin = [&](std::size_t range) { return count * range / rangeCount; };

    // A domain line is written where the domain changes, so each range starts from the last domain before it.
    // Each range's size is estimated in the same pass, for its text to be reserved before the workers write.
    std::vector<const std::string *> startDomain(rangeCount, nullptr);
    // Null marks a range in which no entry has a domain. The pointers refer to strings inside
    // `entries`, which must stay unchanged until formatting is done.
    std::vector<const std::string *> lastDomainOfRange(rangeCount, nullptr);
    std::vector<std::size_t> estimates(rangeCount);
    if (continued && continued->domain)
        startDomain[0] = &*continued->domain;
    // Worker w takes ranges w, w + workers and so on. Each range's slots are written by one worker
    // only, so no lock is needed.
    Parallel::forEachIndex(workers, [&](std::size_t worker) {
        for (std::size_t range = worker; range < rangeCount; range += workers) {
            estimates[range] = estimatedSize(entries, rangeBegin(range), rangeBegin(range + 1));
            for (std::size_t i = rangeBegin(range + 1); i > rangeBegin(range); --i)
                if (entries[i - 1].domain) {
                    lastDomainOfRange[range] = &*entries[i - 1].domain;
                    break;
                }
        }
    });
    // Runs in sequence because a range without a domain passes on the one it started with. If the
    // ranges end with A, none and B, the second and third both start from A and a fourth would
    // start from B.
    for (std::size_t range = 1; range < rangeCount; ++range)
        startDomain[range] =
            lastDomainOfRange[range - 1] ? lastDomainOfRange[range - 1] : startDomain[range - 1];

    // Ranges are formatted `workers` at a time, and each text is handed on before the next ones. The texts
    // are reserved here and kept from one wave to the next: allocated by each worker, every one took a fresh
    // huge page of that worker's heap.
    std::vector<std::string> texts(workers);
    for (std::size_t first = 0; first < rangeCount; first += workers) {
        const std::size_t wave = std::min(workers, rangeCount - first);
        for (std::size_t slot = 0; slot < wave; ++slot)
            texts[slot].reserve(estimates[first + slot]);
        // The workers share only data they read; each writes to the string of its own slot. The
        // wave has to finish before the texts are consumed below.
        Parallel::forEachIndex(wave, [&](std::size_t slot) {
            const std::size_t range = first + slot;
            const std::size_t begin = rangeBegin(range), end = rangeBegin(range + 1);
            // Every range but the first has entries before it, so its first entry needs the
            // separator; the first range needs it only when an earlier part wrote something.
            EntryFormatter formatter(options, catalog.lineEnding, startDomain[range],
                                     begin > 0 || (continued && continued->started));
            std::string &out = texts[slot];
            // Both arms of the conditional are const lvalues, so choosing between the normalized
            // header and the stored entry copies neither.
            for (std::size_t i = begin; i < end; ++i)
                formatter.append(out, headerIndex && i == *headerIndex ? std::as_const(*normalizedHeader)
                                                                       : entries[i]);
        });
        // Handing over on the calling thread in slot order keeps the pieces in entry order. The
        // clear empties a text whether or not the consumer moved it away, so the next wave appends
        // to nothing old.
        for (std::size_t slot = 0; slot < wave; ++slot) {
            consume(texts[slot]);
            texts[slot].clear();
        }
    }
    // A part without entries leaves the state as it was, and so the next part that has some
    // continues correctly.
    if (continued && count > 0) {
        continued->started = true;
        continued->headerSeen = continued->headerSeen || headerIndex.has_value();
        for (std::size_t i = count; i > 0; --i)
            if (entries[i - 1].domain) {
                // Copied, since the part may be gone by the next call. The assignment has to wait
                // until here because `startDomain[0]` may point at the old value during
                // formatting.
                continued->domain = std::string(*entries[i - 1].domain);
                break;
            }
    }
}

// An explicit line ending takes precedence over the catalog's. `eol_` views a string literal and
// so depends on neither argument, but `lastDomain` is kept as a pointer and its string must
// outlive its use. A wrap width of 10 becomes 20.
POWriter::EntryFormatter::EntryFormatter(const Options &options, const std::string &catalogLineEnding,
                                         const std::string *lastDomain, bool started)
    // A line ending other than CR LF (also a malformed one in the catalog) is written as LF.
    : eol_((options.lineEnding ? *options.lineEnding : catalogLineEnding) == "\r\n" ? "\r\n" : "\n"),
      width_(options.wrapWidth ? std::clamp<std::int64_t>(*options.wrapWidth, 20, 1000)
                               : POString::unlimitedWidth),
      lastDomain_(lastDomain), started_(started) {}

// An entry without a domain gets no domain line and leaves `lastDomain_` alone, so domains A,
// none, A produce a single line. `lastDomain_` then points into `entry`, which must therefore stay
// alive and in place until the next append or lastDomain() call is done with it.
void POWriter::EntryFormatter::append(std::string &out, const POEntry &entry) {
    bool showDomain = false;
    if (entry.domain) {
        showDomain = !lastDomain_ || !Unicode::canonicalEquals(*lastDomain_, *entry.domain);
        lastDomain_ = &*entry.domain;
    }
    // The previous entry already ended its last line, so one more line ending makes the blank line
    // between them. Writing it before an entry rather than after leaves none at the end of the
    // text.
    if (started_)
        out += eol_;
    started_ = true;
    appendEntry(out, entry, hasNoWrapFlag(entry) ? POString::unlimitedWidth : width_, showDomain, eol_);
}

std::string POWriter::serialize(const POCatalog &catalog, const Options &options) {
    std::vector<std::string> parts = serializeParts(catalog, options);
    // A single part is moved out, which spares a second copy of the whole text.
    if (parts.size() == 1)
        return std::move(parts.front());
    std::size_t size = 0;
    for (const auto &part : parts)
        size += part.size();
    std::string out;
    out.reserve(size);
    for (auto &part : parts) {
        out += part;
        // Swapping with a temporary frees the part's memory at once, where clear() could keep it,
        // so the parts shrink away as the joined text fills.
        std::string().swap(part);
    }
    return out;
}

// Gives the same bytes as serialize, copied straight from the parts without building the joined
// string first.
std::vector<std::uint8_t> POWriter::data(const POCatalog &catalog, const Options &options) {
    std::vector<std::string> parts = serializeParts(catalog, options);
    std::size_t size = 0;
    for (const auto &part : parts)
        size += part.size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (auto &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
        std::string().swap(part);
    }
    return out;
}

} // namespace VelaCore
