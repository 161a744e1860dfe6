/*
 * Writes a keyword and its value as escaped PO lines no wider than a given number of columns where
 * the text allows it. appendRendered first tries a single line and undoes it if the value is too
 * wide or has a line feed before its end. It then escapes the value into one buffer, cuts that
 * into unbreakable chunks by the classes of neighbouring characters, and packs the chunks greedily
 * into continuation lines. render splits the same output into separate strings, so both give the
 * same lines.
 */
#include "core/po/POString.h"

#include "core/text/Unicode.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace VelaCore::POString {

namespace {

// Lies outside the BreakClass values and stands for no character before this one, as at the start
// of the value or after a line feed.
constexpr int noClass = -1;

// Appends the escaped form of one scalar; true when it is an escape sequence.
bool appendEscaped(std::string &out, char32_t c) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        out.push_back(static_cast<char>(c));
        return false;
    }
    if (c >= 0x80) {
        Unicode::appendScalar(out, c);
        return false;
    }
    char letter = 0;
    switch (c) {
    case 0x07:
        letter = 'a';
        break;
    case 0x08:
        letter = 'b';
        break;
    case 0x09:
        letter = 't';
        break;
    case 0x0A:
        letter = 'n';
        break;
    case 0x0B:
        letter = 'v';
        break;
    case 0x0C:
        letter = 'f';
        break;
    case 0x0D:
        letter = 'r';
        break;
    case '"':
        letter = '"';
        break;
    case '\\':
        letter = '\\';
        break;
    default:
        break;
    }
    out.push_back('\\');
    if (letter) {
        out.push_back(letter);
    } else {
        // Three digits are written even for small codes, so a digit that follows in the value
        // cannot be read as part of the escape: 0x1B becomes \033 and 0x7F becomes \177.
        out.push_back(static_cast<char>('0' + ((c >> 6) & 7)));
        out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
        out.push_back(static_cast<char>('0' + (c & 7)));
    }
    return true;
}

// Must accept the same bytes as the first branch of appendEscaped, because appendSingleLine copies
// such bytes without calling it.
bool isPlainASCII(unsigned char b) {
    return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
}

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD) ||
           (c >= 0x1F300 && Unicode::isEmojiPresentation(c));
}

// Indexed directly by code, so callers must check for values below 0x80 first. The fill with AL is
// needed because a zeroed entry would mean SP, the first enumerator.
constexpr std::array<BreakClass, 128> asciiClasses = [] {
    std::array<BreakClass, 128> t{};
    for (auto &c : t)
        c = BreakClass::AL;
    t[' '] = BreakClass::SP;
    t['!'] = t['?'] = BreakClass::EX;
    t['"'] = t['\''] = BreakClass::QU;
    t['('] = t['<'] = t['['] = t['{'] = BreakClass::OP;
    t[')'] = t[']'] = BreakClass::CP;
    t['}'] = BreakClass::CL;
    t[','] = t['.'] = t[':'] = t[';'] = BreakClass::IS;
    t['-'] = BreakClass::HY;
    t['/'] = BreakClass::SY;
    for (char d = '0'; d <= '9'; ++d)
        t[static_cast<unsigned char>(d)] = BreakClass::NU;
    t['$'] = t['+'] = t['\\'] = BreakClass::PR;
    t['%'] = BreakClass::PO;
    t['|'] = BreakClass::BA;
    return t;
}();

// Non-ASCII members of the explicit break classes; everything else is decided by category or width.
struct ClassList {
    BreakClass cls;
    std::initializer_list<char32_t> members;
};

// Decides on a break between l and r, with p the class before l; only p may be noClass. The order
// of the tests is the rule: a ban set by r comes first, so no line starts with a space or closing
// punctuation, even after a space.
bool canBreakRaw(int l, int r, int p) {
    using B = BreakClass;
    auto L = static_cast<B>(l), R = static_cast<B>(r);
    switch (R) {
    case B::SP:
    case B::CM:
    case B::CL:
    case B::CP:
    case B::EX:
    case B::IS:
    case B::SY:
    case B::NS:
        return false;
    default:
        break;
    }
    // Tested before the ban on quotes and hyphens below, so a "b may break before its quote.
    if (L == B::SP)
        return true;
    // Without a space in front, a hyphen or quote stays with what precedes it.
    if (R == B::HY || R == B::QU)
        return false;
    bool pIsNU = p == static_cast<int>(B::NU);
    switch (L) {
    // A hyphen may end a line inside a word but not as a sign or option mark: a-b may break after
    // it, while -5, and -b after a space or at the start, hold together.
    case B::HY:
        if (R == B::NU)
            return false;
        if (p == static_cast<int>(B::HL) && R != B::HL)
            return false;
        if (R == B::AL || R == B::HL)
            return p != noClass && p != static_cast<int>(B::SP);
        return true;
    // a/b may break after the slash, 1/2 may not.
    case B::SY:
        if (pIsNU && (R == B::PR || R == B::PO))
            return false;
        return !(R == B::NU || R == B::HL);
    // Keeps 3.5 and a.b whole, while a full stop before an opening bracket still allows a break.
    case B::IS:
        if (pIsNU && (R == B::PR || R == B::PO))
            return false;
        return !(R == B::NU || R == B::AL || R == B::HL);
    case B::CP:
        return !(R == B::AL || R == B::HL || R == B::NU);
    case B::NU:
    case B::AL:
    case B::HL:
        return !(R == B::AL || R == B::NU || R == B::HL || R == B::OP || R == B::PR || R == B::PO);
    case B::PR:
        return !(R == B::AL || R == B::HL || R == B::NU || R == B::OP || R == B::ID);
    case B::PO:
        return !(R == B::AL || R == B::HL || R == B::NU || R == B::OP);
    // Ideographs may be parted from almost anything, each other included, but not from a following
    // percent sign.
    case B::ID:
    case B::NS:
        return R != B::PO;
    case B::EX:
    case B::CL:
    case B::BA:
        return true;
    case B::OP:
    case B::QU:
    case B::CM:
        return false;
    case B::SP:
        break;
    }
    return true;
}

// A piece that stays on one line. begin and end are byte offsets into the escaped text, width is
// in columns, and hardBreak means it ends in an escaped line feed that closes the line.
struct Chunk {
    std::size_t begin;
    std::size_t end;
    std::int64_t width;
    bool hardBreak;
};

void appendLine(std::string &out, std::string_view prefix, std::string_view body, std::string_view lineEnd) {
    out += prefix;
    out += '"';
    out += body;
    out += '"';
    out += lineEnd;
}

// Tries the one-line form straight into `out`; false (with `out` restored) when the value must be wrapped.
bool appendSingleLine(std::string &out, std::string_view keyword, std::string_view value,
                      std::string_view dataPrefix, std::int64_t width, std::string_view lineEnd) {
    // The line is written before its width is known; cutting back to this size undoes a failed
    // try.
    const std::size_t mark = out.size();
    out += dataPrefix;
    out += keyword;
    out += " \"";
    // The 2 covers the space and the opening quote; the closing quote is added in the final test.
    // msgid with the value abc and no prefix takes 5 + 2 + 3 + 1 = 11 columns and fits a width of
    // 11.
    std::int64_t columns = displayWidth(dataPrefix) + displayWidth(keyword) + 2;
    // Plain ASCII and valid non-ASCII text is copied in runs; only escapes interrupt a run.
    const auto *bytes = reinterpret_cast<const unsigned char *>(value.data());
    const std::size_t size = value.size();
    std::size_t pos = 0, runStart = 0;
    while (pos < size) {
        const unsigned char b = bytes[pos];
        if (b < 0x80) {
            if (isPlainASCII(b)) {
                ++pos;
                ++columns;
                continue;
            }
            // A line feed inside the value forces the wrapped form, but one at the very end may
            // stay on the single line.
            if (b == '\n' && pos + 1 < size) {
                out.resize(mark);
                return false;
            }
            out.append(value.data() + runStart, pos - runStart);
            const std::size_t before = out.size();
            appendEscaped(out, b);
            // Escapes are pure ASCII, so their byte count is their width: 2 for \n, 4 for \033.
            columns += static_cast<std::int64_t>(out.size() - before);
            runStart = ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = Unicode::decodeScalar(value, pos);
        if (c == 0xFFFD) { // possibly invalid bytes: written as the replacement character
            out.append(value.data() + runStart, start - runStart);
            Unicode::appendScalar(out, c);
            runStart = pos;
        }
        columns += displayWidth(c);
    }
    out.append(value.data() + runStart, pos - runStart);
    if (columns + 1 > width) {
        out.resize(mark);
        return false;
    }
    out += '"';
    out += lineEnd;
    return true;
}

} // namespace

// A line feed that ends the value is marked too, unlike in appendRendered, where it makes no hard
// break.
std::vector<Token> tokens(std::string_view value) {
    std::vector<Token> out;
    Unicode::forEachScalar(value, [&](char32_t c, std::size_t, std::size_t) {
        Token t;
        appendEscaped(t.text, c);
        t.hardBreakAfter = c == '\n';
        out.push_back(std::move(t));
    });
    return out;
}

int displayWidth(char32_t c) {
    // The gap from 0x483 to 0x489 holds combining marks and is left to the test further down.
    if ((c >= 0x370 && c < 0x483) || (c >= 0x48A && c < 0x591)) // Greek, Cyrillic, Armenian: no marks
        return 1;
    if (c < 0x300)
        return c >= 0xA0 && Unicode::isNonspacingEnclosingOrFormat(c) ? 0 : 1; // U+00AD is Cf
    if (Unicode::isNonspacingEnclosingOrFormat(c))
        return 0;
    return isWide(c) ? 2 : 1;
}

// Measures the text as it stands, without escaping: a tab counts 1 here but 2 once written as \t.
std::int64_t displayWidth(std::string_view text) {
    std::int64_t sum = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++sum;
            ++pos;
            continue;
        }
        sum += displayWidth(Unicode::decodeScalar(text, pos));
    }
    return sum;
}

BreakClass breakClass(char32_t c) {
    if (c < 0x80)
        return asciiClasses[c];
    // Spares most characters the list search. It must cover every member listed below; one outside
    // these ranges would not be found.
    if (c == 0x00AB || c == 0x00BB || (c >= 0x3001 && c <= 0x30FE) || c >= 0xFF01) {
        static const ClassList nonASCIIClasses[] = {
            {BreakClass::EX, {0xFF01, 0xFF1F}},
            {BreakClass::QU, {0x00AB, 0x00BB}},
            {BreakClass::OP, {0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0xFF08, 0xFF3B, 0xFF5B}},
            {BreakClass::CL,
             {0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0xFF09, 0xFF0C, 0xFF0E, 0xFF3D,
              0xFF5D}},
            {BreakClass::NS,
             {0x3005, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E,
              0x309D, 0x309E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7,
              0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE, 0xFF1A, 0xFF1B}},
        };
        for (const auto &list : nonASCIIClasses)
            if (std::find(list.members.begin(), list.members.end(), c) != list.members.end())
                return list.cls;
    }
    // Comes before the mark test, so the points in this range count as HL and not as CM.
    if (c >= 0x0590 && c <= 0x05FF)
        return BreakClass::HL;
    if (Unicode::isMarkOrFormat(c))
        return BreakClass::CM;
    // Any wide character not listed above lands here, so lines may break between such characters
    // without spaces.
    if (displayWidth(c) == 2)
        return BreakClass::ID;
    return BreakClass::AL;
}

bool canBreak(BreakClass before, BreakClass after, std::optional<BreakClass> beforePrevious) {
    return canBreakRaw(static_cast<int>(before), static_cast<int>(after),
                       beforePrevious ? static_cast<int>(*beforePrevious) : noClass);
}

void appendRendered(std::string &out, std::string_view keyword, std::string_view value,
                    std::string_view dataPrefix, std::string_view continuationPrefix, std::int64_t width,
                    std::string_view lineEnd) {
    if (value.empty()) {
        out += dataPrefix;
        out += keyword;
        out += " \"\"";
        out += lineEnd;
        return;
    }
    if (appendSingleLine(out, keyword, value, dataPrefix, width, lineEnd))
        return;

    // Cut the escaped value into chunks that are never split across lines.
    std::string text;
    text.reserve(value.size() + value.size() / 8 + 8);
    std::vector<Chunk> chunks;
    Chunk current{0, 0, 0, false};
    // Classes of the last two characters that matter for breaking, not necessarily the last two
    // read, since combining marks are left out.
    int last = noClass, beforeLast = noClass;
    bool anyHardBreak = false;
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t from = pos;
        const unsigned char b = static_cast<unsigned char>(value[pos]);
        const char32_t c = b < 0x80 ? (++pos, b) : Unicode::decodeScalar(value, pos);
        const std::size_t start = text.size();
        bool escape = false;
        if (c >= 0x80 && c != 0xFFFD)
            text.append(value.data() + from, pos - from);
        else
            escape = appendEscaped(text, c);
        // An escape acts as PR towards what precedes it and is then recorded as AL, so it clings
        // to letters on both sides but may start a line after a space.
        const int own = escape ? static_cast<int>(BreakClass::PR) : static_cast<int>(breakClass(c));
        // The test on start prevents empty chunks, and a line feed is kept with the text it ends.
        if (last != noClass && start > current.begin && c != '\n' && canBreakRaw(last, own, beforeLast)) {
            current.end = start;
            chunks.push_back(current);
            current = {start, start, 0, false};
        }
        current.width += escape ? static_cast<std::int64_t>(text.size() - start) : displayWidth(c);
        if (escape) {
            beforeLast = last;
            last = static_cast<int>(BreakClass::AL);
        } else if (own != static_cast<int>(BreakClass::CM)) {
            // A CM character reaches neither variable, so a letter with an accent breaks just like
            // the letter alone.
            beforeLast = last;
            last = own;
        }
        // A line feed that ends the value stays an ordinary part of the last chunk; a hard break
        // there would have nothing to put on the next line.
        if (c == '\n' && pos < value.size()) {
            current.end = text.size();
            current.hardBreak = true;
            anyHardBreak = true;
            chunks.push_back(current);
            current = {text.size(), text.size(), 0, false};
            last = beforeLast = noClass;
        }
    }
    if (text.size() > current.begin) {
        current.end = text.size();
        chunks.push_back(current);
    }

    // A single chunk cannot be split, so it stays beside the keyword even when it is too wide;
    // moving it down would only add an empty first line.
    if (!anyHardBreak && chunks.size() < 2) {
        out += dataPrefix;
        out += keyword;
        out += ' ';
        appendLine(out, {}, text, lineEnd);
        return;
    }

    // Room for the body once the prefix and two quotes are taken off: 78 for a width of 80 without
    // a prefix. The floor of 1 keeps the limit positive for tiny widths.
    const std::int64_t limit = std::max<std::int64_t>(1, width - displayWidth(continuationPrefix) - 2);
    out += dataPrefix;
    out += keyword;
    out += " \"\"";
    out += lineEnd;
    std::size_t bufBegin = 0, bufEnd = 0;
    std::int64_t bufWidth = 0;
    // Equal bufBegin and bufEnd mean an empty buffer, the state emit leaves behind.
    auto emit = [&] {
        appendLine(out, continuationPrefix, std::string_view(text).substr(bufBegin, bufEnd - bufBegin),
                   lineEnd);
        bufBegin = bufEnd;
        bufWidth = 0;
    };
    for (const Chunk &chunk : chunks) {
        // Needing a non-empty buffer lets an overlong chunk have its own line without an empty one
        // before it. With a limit of 78 and chunks of 40, 30 and 10, the first two make 70, and
        // the third would make 80 and so starts a new line.
        if (bufEnd > bufBegin && bufWidth + chunk.width > limit)
            emit();
        if (bufEnd == bufBegin)
            bufBegin = chunk.begin;
        bufEnd = chunk.end;
        bufWidth += chunk.width;
        // Ends the line whatever room is left, so foo, a line feed and bar give "foo\n" and "bar"
        // on separate lines.
        if (chunk.hardBreak)
            emit();
    }
    if (bufEnd > bufBegin)
        emit();
}

std::vector<std::string> render(std::string_view keyword, std::string_view value, std::string_view dataPrefix,
                                std::string_view continuationPrefix, std::int64_t width) {
    std::string joined;
    // Line feeds of the value are escaped by now, so a raw one can mark the end of a line,
    // provided the keyword and prefixes contain none. As the last line is terminated too, the find
    // below succeeds each time.
    appendRendered(joined, keyword, value, dataPrefix, continuationPrefix, width, "\n");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < joined.size()) {
        std::size_t end = joined.find('\n', start);
        lines.emplace_back(joined, start, end - start);
        start = end + 1;
    }
    return lines;
}

} // namespace VelaCore::POString
