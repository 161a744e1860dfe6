// The two repair passes over damaged PO text, run before lines are read.

#include "core/po/POParser.h"

#include "core/po/POScan.h"

#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <cstring>

namespace VelaCore::POParser {

namespace {

// Lexing state that outlives one call of scan: quotes keeps adding up, and escaped means the text
// so far ended in a backslash whose partner byte has not come yet.
struct ScanState {
    std::int64_t quotes = 0;
    bool escaped = false;
};

// Adds the unescaped quotes of text to the state. An odd total means a string is still open: for
// msgid "a\"b the escaped quote is stepped over, leaving 1.
void scan(std::string_view text, ScanState &state) {
    const char *p = text.data(), *end = p + text.size();
    // A backslash left over from the previous piece claims the first byte here, even a quote. An
    // empty piece leaves the mark pending.
    if (state.escaped && p < end) {
        state.escaped = false;
        ++p;
    }
    while ((p = POScan::findQuoteOrBackslash(p, end)) < end) {
        if (*p == '"') {
            ++state.quotes;
            ++p;
        } else if (++p == end) {
            state.escaped = true;
        } else {
            ++p; // the escaped byte
        }
    }
}

std::string_view withoutCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// ASCII blanks go first; the Unicode trim is tried only if a non-ASCII byte is then in front, so
// ordinary lines skip it.
std::string_view trimmedStart(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    line.remove_prefix(i);
    if (!line.empty() && static_cast<unsigned char>(line.front()) >= 0x80)
        line = Unicode::trimHorizontalSpace(line);
    return line;
}

// These are prefix tests, so msgid also admits msgid_plural and msgstr admits msgstr[0]. Ordinary
// # comments fail, which keeps a stray quote in a comment from starting a repair.
bool startsWithRepairPrefix(std::string_view line) {
    std::string_view t = trimmedStart(line);
    if (t.empty())
        return false;
    if (t.front() == '"')
        return true;
    for (std::string_view p :
         {"msgid", "msgstr", "msgctxt", "#|", "#~|", "#~ msgid", "#~ msgstr", "#~ msgctxt"})
        if (startsWith(t, p))
            return true;
    return false;
}

// Broader than the repair test for comments, since a bare # is enough, yet a leading quote does
// not count: a line that starts with one may be the end of the open string.
bool startsNewEntry(std::string_view line) {
    std::string_view t = trimmedStart(line);
    for (std::string_view p : {"#", "msgid", "msgstr", "msgctxt", "domain"})
        if (startsWith(t, p))
            return true;
    return false;
}

// Walks the lines of a text: `line` is the current one without its line feed.
struct LineCursor {
    std::string_view text;
    std::size_t start = 0;
    std::size_t end = 0; // position of the line feed, or text.size() for the last line
    // Turns false when next() is called on the last line. A text ending in a line feed still
    // yields one more, empty line: "a\n" gives "a" and then "".
    bool valid = true;

    explicit LineCursor(std::string_view t, std::size_t from = 0) : text(t) { seek(from); }
    // Needs from <= text.size(), or the unsigned length given to memchr would wrap. Equality is
    // allowed and gives an empty last line.
    void seek(std::size_t from) {
        start = from;
        const void *nl = std::memchr(text.data() + from, '\n', text.size() - from);
        end = nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - text.data()) : text.size();
    }
    std::string_view line() const { return text.substr(start, end - start); }
    bool hasNext() const { return end < text.size(); }
    void next() {
        if (hasNext())
            seek(end + 1);
        else
            valid = false;
    }
};

} // namespace

std::int64_t quoteCount(std::string_view text) {
    ScanState s;
    scan(text, s);
    return s.quotes;
}

std::string_view trimmedLine(std::string_view line) {
    line = withoutCR(line);
    std::size_t b = 0, e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t'))
        ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t'))
        --e;
    line = line.substr(b, e - b);
    if (!line.empty() &&
        (static_cast<unsigned char>(line.front()) >= 0x80 || static_cast<unsigned char>(line.back()) >= 0x80))
        line = Unicode::trimHorizontalSpace(line);
    return line;
}

// Cheap pretest that looks just at the bytes before a line feed. It also answers true for a line
// ending in two backslashes, which escape nothing; joinEscapedLineBreaks settles that by scanning.
bool hasEscapedLineBreak(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void *nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
        if (!nl)
            return false;
        std::size_t at = static_cast<std::size_t>(static_cast<const char *>(nl) - text.data());
        if (at >= 1 && text[at - 1] == '\\')
            return true;
        if (at >= 2 && text[at - 1] == '\r' && text[at - 2] == '\\')
            return true;
        pos = at + 1;
    }
    return false;
}

std::string joinEscapedLineBreaks(std::string_view text) {
    if (!hasEscapedLineBreak(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    LineCursor cur(text);
    while (true) {
        std::string_view line = cur.line();
        if (!cur.hasNext()) {
            out += line;
            break;
        }
        std::string_view bare = withoutCR(line);
        std::string_view t = trimmedStart(bare);
        // Plain comments are left alone, while #~ and #| lines can hold strings and so take part.
        bool eligible = !startsWith(t, "#") || startsWith(t, "#~") || startsWith(t, "#|");
        ScanState state;
        scan(bare, state);
        // Both marks are needed: escaped tells a lone final backslash from a paired one, and the
        // odd quote count shows that the string is open there.
        if (!(eligible && state.escaped && state.quotes % 2 == 1)) {
            out += line;
            out += '\n';
            cur.next();
            continue;
        }
        // Join with the following lines for as long as each one again ends the open string in a backslash.
        out.append(bare.data(), bare.size() - 1);
        cur.next();
        while (true) {
            std::string_view nextLine = cur.line();
            std::string_view nextBare = withoutCR(nextLine);
            // The backslash has already used up the line break, so the next line starts unescaped.
            // The quote count is kept, because the parity must cover all the joined lines.
            state.escaped = false;
            scan(nextBare, state);
            if (cur.hasNext() && state.escaped && state.quotes % 2 == 1) {
                out.append(nextBare.data(), nextBare.size() - 1);
                cur.next();
                continue;
            }
            // The last piece goes out with its carriage return if it has one, so the joined line
            // ends as that physical line did.
            out += nextLine;
            break;
        }
        if (!cur.hasNext())
            break;
        out += '\n';
        cur.next();
    }
    return out;
}

// Makes raw text fit between two quotes: bare quotes and line feeds gain a backslash, carriage
// returns vanish, and existing escapes stay as they are. So a"b becomes a\"b, while a\"b is
// unchanged.
std::string escapeRawContent(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += '\\';
            // Copying the whole scalar keeps an escaped quote from being escaped again. i stops on
            // its last byte because the loop adds one.
            if (i + 1 < text.size()) {
                // The next scalar exactly as it is.
                std::size_t pos = i + 1;
                Unicode::decodeScalar(text, pos);
                out.append(text.data() + i + 1, pos - i - 1);
                i = pos - 1;
            }
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

struct RepairOutcome {
    std::optional<std::string> text; // absent when nothing was repaired
    std::vector<ParseWarning> warnings;
};

// Finds a line with an odd quote count, gathers lines until the total is even and writes them as
// one string: msgid "a followed by b" counts 1 + 1 = 2 and becomes msgid "a\nb" with an escaped
// line feed. Text outside the repairs is copied in blocks.
RepairOutcome repair(std::string_view text) {
    RepairOutcome result;
    std::size_t copiedUpTo = 0;
    // Copies the untouched source since the last repair, creating the output on first use. It does
    // not move copiedUpTo; the caller does so after writing the replacement.
    auto flushTo = [&](std::size_t pos) {
        if (!result.text) {
            result.text.emplace();
            result.text->reserve(text.size());
        }
        result.text->append(text.data() + copiedUpTo, pos - copiedUpTo);
    };
    std::int64_t lineIndex = 0;
    for (LineCursor cur(text); cur.valid; cur.next(), ++lineIndex) {
        std::string_view L = withoutCR(cur.line());
        if (!startsWithRepairPrefix(L))
            continue;
        ScanState state;
        scan(L, state);
        if (state.quotes % 2 == 0)
            continue;
        // Gather following lines until the quotes balance. Each candidate is scanned from a clear escape
        // mark: the line feed joining it either is ordinary or is itself consumed by a pending escape.
        LineCursor look = cur;
        int taken = 0;
        bool closed = false;
        // At most 99 further lines are taken, so one repair spans no more than 100 physical lines.
        while (taken < 99 && look.hasNext()) {
            look.next();
            std::string_view candidate = withoutCR(look.line());
            // Stopping here keeps an unclosed string from swallowing the next entry; closed stays
            // false and nothing is changed.
            if (startsNewEntry(candidate))
                break;
            ++taken;
            ScanState s;
            scan(candidate, s);
            state.quotes += s.quotes;
            if (state.quotes % 2 == 0) {
                closed = true;
                break;
            }
        }
        // Only the copy look has moved, so the lines it passed are still examined as possible
        // openers themselves.
        if (!closed)
            continue;
        std::string combined(L);
        {
            LineCursor g = cur;
            for (int k = 0; k < taken; ++k) {
                g.next();
                combined += '\n';
                combined += withoutCR(g.line());
            }
        }
        // The content runs from the first quote to the last unescaped one; quotes between them are
        // taken as text and escaped later.
        std::size_t first = combined.find('"');
        std::size_t last = std::string::npos;
        {
            bool escaped = false;
            for (std::size_t i = 0; i < combined.size(); ++i) {
                char c = combined[i];
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    last = i;
            }
        }
        if (last == std::string::npos || first == std::string::npos || first >= last)
            continue;
        std::string_view content = std::string_view(combined).substr(first + 1, last - first - 1);
        bool hadCR = cur.line().size() != L.size();
        // In CRLF text, a closing quote alone on its line does not add a line feed to the value:
        // msgid "a followed by a lone quote gives msgid "a".
        if (hadCR && trimmedLine(withoutCR(look.line())) == "\"" && !content.empty() &&
            content.back() == '\n')
            content.remove_suffix(1);
        std::string_view dropped = std::string_view(combined).substr(last + 1);
        // Whatever follows the last quote is not written back, so the warning is marked lossy if
        // that holds more than white space.
        bool lossy = !Unicode::trimWhitespaceAndNewlines(dropped).empty();

        flushTo(cur.start);
        result.text->append(combined, 0, first + 1);
        *result.text += escapeRawContent(content);
        *result.text += '"';
        // look.end is the position of the line feed, so the next flush supplies the break after
        // the rewritten line.
        copiedUpTo = look.end;
        result.warnings.push_back(
            {lineIndex + 1, tr("Відновлено незакритий рядок (об’єднано фізичних рядків: %lld).", taken + 1),
             lossy, true});
        // Resume on the last line taken; the loop header then steps past it. With the opener at
        // index 4 and two lines taken, lineIndex becomes 6 and then 7.
        cur = look;
        lineIndex += taken;
    }
    if (result.text)
        flushTo(text.size());
    return result;
}

} // namespace

// Applies the same test with which repair picks an opening line. True does not promise a repair,
// as the quotes may not balance further on.
bool detail::lineMayNeedRepair(std::string_view line) {
    std::string_view L = withoutCR(line);
    if (!startsWithRepairPrefix(L))
        return false;
    ScanState state;
    scan(L, state);
    return state.quotes % 2 == 1;
}

// Adds its warnings after those already in the list. An absent result means the text needs no
// change, which spares a copy.
std::optional<std::string> detail::repairUnterminatedStrings(std::string_view text,
                                                             std::vector<ParseWarning> &warnings) {
    RepairOutcome r = repair(text);
    warnings.insert(warnings.end(), r.warnings.begin(), r.warnings.end());
    return std::move(r.text);
}

std::pair<std::string, std::vector<ParseWarning>> repairUnterminatedStrings(std::string_view text) {
    RepairOutcome r = repair(text);
    return {r.text ? std::move(*r.text) : std::string(text), std::move(r.warnings)};
}

} // namespace VelaCore::POParser
