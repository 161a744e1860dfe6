/*
 * Decodes, validates, segments, normalizes, folds, classifies and trims UTF-8 text. decodeScalar
 * and appendScalar put U+FFFD in place of what is no valid scalar, so malformed input still moves
 * the loops forward. Many functions answer ASCII or already normalized text directly and turn to
 * ICU for the rest. The grapheme functions share one break iterator per thread, which is attached
 * to a text, used, and detached before the text goes away. Equality, hashing and ordering all
 * compare NFC forms, so they agree on which strings are the same.
 */
#include "core/text/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <memory>

namespace VelaCore::Unicode {

namespace {

// ICU owns the instance, so it is not deleted here. The static keeps the pointer after the first
// call, the only one in which `status` is used.
const icu::Normalizer2 &nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2 *n = icu::Normalizer2::getNFCInstance(status);
    return *n;
}

const icu::Normalizer2 &nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2 *n = icu::Normalizer2::getNFDInstance(status);
    return *n;
}

// ICU puts U+FFFD in place of ill-formed bytes, so this conversion does not fail on them.
icu::UnicodeString toUnicodeString(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// toUTF8String appends to `out` and writes an unpaired surrogate as U+FFFD.
std::string toStdString(const icu::UnicodeString &s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace

bool isValidUTF8(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t n = text.size(), i = 0;
    while (i < n) {
        // Skip ASCII eight bytes at a time.
        while (i + 8 <= n) {
            // Copying the bytes allows any alignment of `p + i`.
            std::uint64_t w;
            __builtin_memcpy(&w, p + i, 8);
            // The mask picks the top bit of each of the eight bytes, which is set only outside
            // ASCII. The code below then steps up to the byte in question.
            if (w & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        // The eight-byte steps may land exactly on the end, where p[i] must not be read.
        if (i >= n)
            break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Well-formed sequences by lead byte (Unicode's table of well-formed UTF-8), checked inline:
        // this runs over every byte of every catalog that is read.
        auto cont = [&](std::size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(1))
                return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // After E0 a second byte below A0 would be an overlong form of something under U+0800;
            // after ED one from A0 up would encode a surrogate. The cont() tests come first, so
            // p[i + 1] is known to exist.
            if (!cont(1) || !cont(2) || (c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0))
                return false;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // In the same way F0 needs 90 or more to reach U+10000, and F4 needs less than 90 to
            // stay within U+10FFFF.
            if (!cont(1) || !cont(2) || !cont(3) || (c == 0xF0 && p[i + 1] < 0x90) ||
                (c == 0xF4 && p[i + 1] >= 0x90))
                return false;
            i += 4;
        } else {
            // A continuation byte without a lead, C0, C1, or F5 and above.
            return false;
        }
    }
    return true;
}

// `pos` must lie inside the text. It moves by at least one byte whatever is found there, so loops
// built on this function end.
char32_t decodeScalar(std::string_view text, std::size_t &pos) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t n = text.size();
    unsigned char c = p[pos];
    if (c < 0x80) {
        ++pos;
        return c;
    }
    // Also false past the end, so a sequence cut off by the end of the text counts as malformed.
    auto cont = [&](std::size_t k) { return pos + k < n && (p[pos + k] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF && cont(1)) {
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9, "é".
        char32_t v = (char32_t(c & 0x1F) << 6) | (p[pos + 1] & 0x3F);
        pos += 2;
        return v;
    }
    if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
        unsigned char c1 = p[pos + 1];
        if (!((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) {
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC, "€".
            char32_t v = (char32_t(c & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) | (p[pos + 2] & 0x3F);
            pos += 3;
            return v;
        }
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        unsigned char c1 = p[pos + 1];
        if (!((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))) {
            // F0 9F 98 80 gives 0x1F000 | 0x600 = 0x1F600.
            char32_t v = (char32_t(c & 0x07) << 18) | (char32_t(c1 & 0x3F) << 12) |
                         (char32_t(p[pos + 2] & 0x3F) << 6) | (p[pos + 3] & 0x3F);
            pos += 4;
            return v;
        }
    }
    // Only one byte is skipped, so each byte of a broken sequence is judged anew: a cut-off E2 82
    // gives U+FFFD twice.
    ++pos;
    return 0xFFFD;
}

void appendScalar(std::string &out, char32_t c) {
    // Surrogates and values above U+10FFFF have no UTF-8 form.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 splits into 3 and 0x29 and becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC splits into 2, 2 and 0x2C and becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The limit counts scalars, not bytes or graphemes. "abcdef" with limit 3 gives "abc…", while
// "abc" comes back without the ellipsis.
std::string excerpt(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t kept = 0; kept < limit && pos < text.size(); ++kept)
        decodeScalar(text, pos);
    // decodeScalar leaves `pos` behind a whole scalar, so the cut does not split one.
    std::string out(text.substr(0, pos));
    if (pos < text.size())
        out += "\xE2\x80\xA6";
    return out;
}

std::u32string toScalars(std::string_view text) {
    // Never more scalars than bytes: fill in place, then cut to the count.
    std::u32string out(text.size(), U'\0');
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        // ASCII is handled in the loop to spare a call per byte.
        if (byte < 0x80) {
            out[count++] = byte;
            ++pos;
        } else {
            out[count++] = decodeScalar(text, pos);
        }
    }
    out.resize(count);
    return out;
}

std::string fromScalars(std::u32string_view scalars) {
    // ASCII scalars are copied into place; the first other one switches to encoding.
    std::string out(scalars.size(), '\0');
    char *data = out.data();
    std::size_t ascii = 0;
    for (; ascii < scalars.size() && scalars[ascii] < 0x80; ++ascii)
        data[ascii] = static_cast<char>(scalars[ascii]);
    if (ascii < scalars.size()) {
        // Drops the zero bytes not yet filled, since appendScalar adds at the end.
        out.resize(ascii);
        for (char32_t c : scalars.substr(ascii))
            appendScalar(out, c);
    }
    return out;
}

namespace {
// One iterator per thread: creating one costs far more than iterating a short text.
icu::BreakIterator *characterIterator() {
    // The root locale keeps boundaries independent of the user's language. If creation fails, the
    // null stays for the life of the thread, so callers check for it.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    return iterator.get();
}

// Detaches the per-thread iterator from a text that is about to go away.
void detachCharacterIterator(icu::BreakIterator *iterator) {
    // Static because the iterator goes on pointing at this buffer after the function returns.
    static const char empty[1] = {0};
    UErrorCode status = U_ZERO_ERROR;
    UText *none = utext_openUTF8(nullptr, empty, 0, &status);
    iterator->setText(none, status);
    // setText makes the iterator's own shallow clone, so this UText can be closed at once.
    utext_close(none);
}
} // namespace

void forEachGrapheme(std::string_view text, const std::function<void(std::string_view)> &fn) {
    if (isASCII(text)) {
        for (std::size_t i = 0; i < text.size();) {
            // CR LF is the only ASCII pair that forms one cluster: "a\r\nb" gives three pieces.
            std::size_t len = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            fn(text.substr(i, len));
            i += len;
        }
        return;
    }
    icu::BreakIterator *iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText *ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // Without ICU each scalar counts as its own cluster, so the pieces still cover the whole text.
    if (U_FAILURE(status) || !iterator) {
        utext_close(ut);
        forEachScalar(text, [&](char32_t, std::size_t off, std::size_t len) { fn(text.substr(off, len)); });
        return;
    }
    // `fn` runs while the thread's iterator is attached to this text, so it must not itself call a
    // grapheme function that needs the iterator.
    iterator->setText(ut, status);
    int32_t start = iterator->first();
    // For a UTF-8 UText the boundaries are byte offsets, and two neighbouring ones enclose a
    // cluster.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        fn(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    detachCharacterIterator(iterator);
    utext_close(ut);
}

// Judges the last two scalars by their properties first and asks the break iterator only where a
// joining rule may apply. For "ab" it returns "b" at once; for "e" followed by U+0301 the mark
// sends it to ICU, which keeps both together.
std::string_view lastGrapheme(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0)
        return text;
    // Walks back over continuation bytes to the start of the scalar ending at `end`, which must be
    // above 0.
    auto scalarStartBefore = [&](std::size_t end) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        return start;
    };
    auto breakClass = [](char32_t c) {
        return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    };
    // Fast path: the last scalar starts a cluster unless a rule joins it to what precedes it (CR LF, marks,
    // joiners, Hangul, emoji and flag sequences, conjuncts, or a prepended mark before it).
    const std::size_t lastStart = scalarStartBefore(n);
    std::size_t pos = lastStart;
    const char32_t last = decodeScalar(text, pos);
    // A lone scalar has nothing to join.
    if (lastStart == 0)
        return text;
    std::size_t previousStart = scalarStartBefore(lastStart);
    pos = previousStart;
    const char32_t previous = decodeScalar(text, pos);
    // LF joins nothing except a CR right before it.
    if (last == '\n')
        return text.substr(previous == '\r' ? previousStart : lastStart);
    // ASCII needs no lookup: LF is already dealt with, and the other ASCII characters, controls
    // included, stand alone here.
    const int lastClass = last < 0x80 ? U_GCB_OTHER : breakClass(last);
    // Marks, joiners, Hangul and flag letters have other break classes and so fail this test.
    // Pictographs are ruled out separately because a joiner can tie them to an earlier one.
    const bool standsAlone =
        (lastClass == U_GCB_OTHER || lastClass == U_GCB_CONTROL || lastClass == U_GCB_CR) &&
        (last < 0x80 || !u_hasBinaryProperty(static_cast<UChar32>(last), UCHAR_EXTENDED_PICTOGRAPHIC));
    // After a mark or joiner the previous cluster may reach on (conjuncts such as "क्ष"): let ICU decide.
    const int previousClass = previous < 0x80 ? U_GCB_OTHER : breakClass(previous);
    // A prepended mark attaches to what follows it, so the last scalar would not start a cluster
    // there.
    if (standsAlone && previousClass != U_GCB_PREPEND && previousClass != U_GCB_EXTEND &&
        previousClass != U_GCB_ZWJ)
        return text.substr(lastStart);
    icu::BreakIterator *iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText *ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(n), &status);
    // The value n stands for "no boundary found" and leads to the fallback below.
    std::size_t start = n;
    if (U_SUCCESS(status) && iterator) {
        iterator->setText(ut, status);
        // Backwards iteration from the end looks only at the text near it.
        int32_t end = iterator->last();
        // From the end position, the boundary before it is the start of the last cluster.
        int32_t boundary = iterator->previous();
        if (U_SUCCESS(status) && boundary != icu::BreakIterator::DONE && boundary < end)
            start = static_cast<std::size_t>(boundary);
        detachCharacterIterator(iterator);
    }
    utext_close(ut);
    if (start >= n) {
        // Fall back to the last scalar.
        start = n - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
    }
    return text.substr(start);
}

std::size_t graphemeCount(std::string_view text) {
    std::size_t n = 0;
    forEachGrapheme(text, [&](std::string_view) { ++n; });
    return n;
}

// An ICU error also gives false, so callers then try to normalize instead of taking the text as it
// is.
bool isNFC(std::string_view text) {
    if (isASCII(text))
        return true;
    UErrorCode status = U_ZERO_ERROR;
    bool ok = nfcNormalizer().isNormalizedUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return U_SUCCESS(status) && ok;
}

std::string nfc(std::string_view text) {
    if (isNFC(text))
        return std::string(text);
    std::string out;
    // The size is only a hint for reserving room; the result may be longer or shorter.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    nfcNormalizer().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                                  nullptr, status);
    // Text that ICU cannot normalize comes back unchanged.
    if (U_FAILURE(status))
        return std::string(text);
    return out;
}

// Text already in NFC keeps its buffer and is moved out without a copy.
std::string nfc(std::string &&text) {
    if (isNFC(text))
        return std::move(text);
    // The cast picks the overload that takes a view.
    return nfc(std::string_view(text));
}

bool canonicalEquals(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    bool nfcA = isNFC(a), nfcB = isNFC(b);
    // Canonically equal strings share one NFC form, so two NFC strings with different bytes cannot
    // be equal.
    if (nfcA && nfcB)
        return false;
    // "é" as U+00E9 and as "e" plus U+0301 meet here: only the second is normalized, and it turns
    // into the first.
    return (nfcA ? std::string(a) : nfc(a)) == (nfcB ? std::string(b) : nfc(b));
}

// Strings equal under canonicalEquals must hash alike. The two branches agree because the standard
// gives a string and a view of the same characters the same hash.
std::size_t canonicalHash(std::string_view text) {
    if (isNFC(text))
        return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(nfc(text));
}

namespace {
// ASCII text needs no ICU: only the 26 letters change case.
std::string asciiCaseMapped(std::string_view text, char from, char to) {
    std::string out(text);
    // Shifts the letter by the distance between the alphabets: 'C' - 'A' + 'a' is 'c'. Other bytes
    // stay as they are.
    for (char &c : out)
        if (c >= from && c < from + 26)
            c = static_cast<char>(c - from + to);
    return out;
}
} // namespace

// Decomposing first makes both spellings of an accented letter fold alike, and composing last
// makes equal keys equal byte for byte: "É" becomes "E" plus U+0301, then "e" plus U+0301, then
// "é". Accents stay, unlike in searchFolded.
std::string caseFoldKey(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s = toUnicodeString(text);
    icu::UnicodeString decomposed = nfdNormalizer().normalize(s, status);
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString composed = nfcNormalizer().normalize(decomposed, status);
    return toStdString(composed);
}

// Drops accents as well as case, so "Élan" becomes "elan". Marks can be removed only after
// decomposition has split them from their letters; "ø" has no decomposition and stays.
std::string searchFolded(std::string_view text) {
    if (isASCII(text))
        return asciiCaseMapped(text, 'A', 'a');
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfdNormalizer().normalize(toUnicodeString(text), status);
    icu::UnicodeString unmarked;
    const char16_t *units = decomposed.getBuffer();
    const int32_t length = decomposed.length();
    unmarked.getBuffer(length); // reserve once
    // Closes the buffer opened for writing with length 0; until then append() would not work on
    // the string.
    unmarked.releaseBuffer(0);
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Reads one code point and moves `i` by one or two units, so surrogate pairs stay
        // together.
        U16_NEXT(units, i, length, c);
        // Only nonspacing marks are dropped; spacing and enclosing marks remain.
        if (u_charType(c) != U_NON_SPACING_MARK)
            unmarked.append(c);
    }
    // Puts back together what decomposition split without a mark being involved, such as Hangul
    // syllables.
    icu::UnicodeString composed = nfcNormalizer().normalize(unmarked, status);
    composed.foldCase(U_FOLD_CASE_DEFAULT);
    return toStdString(composed);
}

bool caseInsensitiveEquals(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Two ASCII strings are compared in place, without building keys.
    if (isASCII(a) && isASCII(b)) {
        // ASCII case mapping keeps the length, so different sizes settle it.
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z')
                x = static_cast<char>(x + 32);
            if (y >= 'A' && y <= 'Z')
                y = static_cast<char>(y + 32);
            if (x != y)
                return false;
        }
        return true;
    }
    // Taken even when only one side is ASCII, since folding can cross over: "ß" folds to "ss" and
    // so equals "SS".
    return caseFoldKey(a) == caseFoldKey(b);
}

std::string lowercased(std::string_view text) {
    if (isASCII(text))
        return asciiCaseMapped(text, 'A', 'a');
    icu::UnicodeString s = toUnicodeString(text);
    // The root locale leaves out language rules such as the Turkish dotless "ı".
    s.toLower(icu::Locale::getRoot());
    return toStdString(s);
}

std::string uppercased(std::string_view text) {
    if (isASCII(text))
        return asciiCaseMapped(text, 'a', 'A');
    icu::UnicodeString s = toUnicodeString(text);
    // The result can be longer than the input: "ß" becomes "SS".
    s.toUpper(icu::Locale::getRoot());
    return toStdString(s);
}

int compareCodePoints(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code-point order.
    std::string na = nfc(a), nb = nfc(b);
    // std::string compares its bytes as unsigned values, so non-ASCII sorts after ASCII whatever
    // the sign of char.
    int r = na.compare(nb);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool isHorizontalSpace(char32_t c) {
    if (c == '\t' || c == ' ')
        return true;
    if (c < 0x80)
        return false;
    // This category takes in the no-break space U+00A0 and the ideographic space U+3000.
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrLineBreak(char32_t c) {
    // Line feed, vertical tab, form feed and carriage return.
    if (c >= 0x0A && c <= 0x0D)
        return true;
    // NEL is tested by value because its category is control, which the category tests below do
    // not accept.
    if (c == 0x85)
        return true;
    if (isHorizontalSpace(c))
        return true;
    if (c < 0x80)
        return false;
    auto t = u_charType(static_cast<UChar32>(c));
    return t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

bool isWhiteSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isAlphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isLetterMarkOrNumber(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Turning the category into a bit tests all letter, mark and number categories at once.
    return (U_MASK(u_charType(static_cast<UChar32>(c))) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Wider than digits: "½" and the Han numeral "五" count too.
bool isNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isMark(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool isConnectorPunctuation(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_CONNECTOR_PUNCTUATION;
}

// True only for characters shown as emoji by default; "☺" (U+263A) is not one of them.
bool isEmojiPresentation(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

bool isNonspacingEnclosingOrFormat(char32_t c) {
    // The first character of these categories is the soft hyphen U+00AD, so lower values need no
    // lookup.
    if (c < 0xA0)
        return false;
    auto t = u_charType(static_cast<UChar32>(c));
    return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_FORMAT_CHAR;
}

// Accepts the spacing combining marks in addition to what isNonspacingEnclosingOrFormat does.
bool isMarkOrFormat(char32_t c) {
    if (c < 0xA0)
        return false;
    auto t = u_charType(static_cast<UChar32>(c));
    return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK ||
           t == U_FORMAT_CHAR;
}

// Trims whole scalars from both ends and returns a view into the caller's text, empty when `pred`
// accepts everything.
std::string_view trim(std::string_view text, bool (*pred)(char32_t)) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        char32_t c = decodeScalar(text, pos);
        if (!pred(c))
            break;
        begin = pos;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last scalar.
        std::size_t start = end - 1;
        // Goes back at most to `end - 4`, the longest a UTF-8 scalar can be, and not past what the
        // front pass removed.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        std::size_t pos = start;
        char32_t c = decodeScalar(text, pos);
        // For "a" followed by a stray 0x80, stepping back lands on "a", whose decoding ends at 1
        // instead of 2.
        if (pos != end) { // invalid tail byte: treat the last byte alone
            start = end - 1;
            c = 0xFFFD;
        }
        if (!pred(c))
            break;
        // Moves only after `pred` has accepted the scalar, so the first refused one stays in the
        // result.
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::u16string toUTF16(std::string_view text) {
    icu::UnicodeString s = toUnicodeString(text);
    return std::u16string(reinterpret_cast<const char16_t *>(s.getBuffer()),
                          static_cast<std::size_t>(s.length()));
}

std::string fromUTF16(std::u16string_view text) {
    // This constructor refers to the caller's units without copying them, which works because `s`
    // is only read and is gone on return. The false says that no terminating zero follows.
    icu::UnicodeString s(false, reinterpret_cast<const UChar *>(text.data()),
                         static_cast<int32_t>(text.size()));
    return toStdString(s);
}

} // namespace VelaCore::Unicode
