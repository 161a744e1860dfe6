/*
 * Turns source text in one of several languages into a flat list of word, string and symbol
 * tokens, and collects comments on the side with the number of tokens before them. tokens() looks
 * at the character at the shared index and hands it to a reader, which moves index past its
 * construct and keeps line in step. A stack of JSX elements and a stack of template substitutions
 * let markup, code and template text nest, and the innermost one decides how the next character is
 * read. A string that is computed at run time or cannot be decoded has no value. The token list is
 * moved out and index stays at the end, so a lexer gives its tokens once.
 */
#include "core/extraction/SourceLexer.h"

#include "core/extraction/SourceExtractionError.h"
#include "core/text/Localization.h"
#include "core/text/Numbers.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace VelaCore {

namespace {

constexpr std::size_t cancellationInterval = 4096;

bool isASCIIDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

bool isWhiteSpace(char32_t c) {
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return Unicode::isWhiteSpace(c);
}

// "$" is accepted in every language, so a PHP variable such as $name becomes one word. Digits are
// left out because numbers have their own branch in tokens().
bool isIdentifierStart(char32_t c) {
    if (c < 0x80)
        return c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return Unicode::isAlphabetic(c);
}

bool isSpaceOrTab(char32_t c) {
    return Unicode::isHorizontalSpace(c);
}

bool isQuote(char32_t c) {
    return c == '\'' || c == '"';
}

// Languages whose strings are byte strings: escapes of 0x80-0xFF are bytes of the UTF-8 text.
bool hasByteStrings(SourceLanguage language) {
    return language == SourceLanguage::c || language == SourceLanguage::php ||
           language == SourceLanguage::lua || language == SourceLanguage::twig;
}

// What a one-letter escape (or an escaped quote or backslash) stands for in the language; none for the
// others.
std::optional<char32_t> letterEscape(SourceLanguage language, char32_t k) {
    switch (k) {
    case 'n':
        return U'\n';
    case 'r':
        return U'\r';
    case 't':
        return U'\t';
    case 'b':
        return 0x08;
    case 'f':
        return 0x0C;
    case 'v':
        return 0x0B;
    case '\\':
    case '\'':
    case '"':
        return k;
    default:
        break;
    }
    const bool php = language == SourceLanguage::php;
    const bool javascript = language == SourceLanguage::javascript;
    if (k == 'e' && php)
        return 0x1B;
    if (k == '$' && (php || javascript))
        return U'$';
    if ((k == '`' || k == '/') && javascript)
        return k;
    if (k == 'a' && (language == SourceLanguage::python || language == SourceLanguage::c ||
                     language == SourceLanguage::lua))
        return 0x07;
    // No result sends readEscape() on to number, hex and unknown escapes; "\0" is among them, as
    // it is read as a number.
    return std::nullopt;
}

[[noreturn]] void fail(std::string message) {
    throw SourceExtractionError::configuration(std::move(message));
}

SourceToken makeToken(SourceToken::Kind kind, std::string text, std::int64_t line) {
    return SourceToken{kind, std::move(text), std::nullopt, line};
}

} // namespace

// The value of one string literal being read, with the pending run of byte escapes.
struct SourceLexer::Literal {
    std::string value;
    // Bytes wait here because one escape may be only part of a character: "\xC3\xA9" becomes one
    // letter once both bytes are in.
    std::string bytes;
    // Once set it stays set. Reading still goes on to the closing quote, but finish() then gives
    // no value.
    bool dynamic = false;

    void flushBytes() {
        if (bytes.empty())
            return;
        if (Unicode::isValidUTF8(bytes))
            value += bytes;
        else
            dynamic = true;
        bytes.clear();
    }
    void append(char32_t c) {
        // The short path is right only while no bytes are pending; otherwise the character would
        // land ahead of them.
        if (c < 0x80 && bytes.empty()) {
            value.push_back(static_cast<char>(c));
            return;
        }
        flushBytes();
        Unicode::appendScalar(value, c);
    }
    void appendByte(std::uint32_t byte) { bytes.push_back(static_cast<char>(byte)); }
    // Flushes first, since a literal may end in byte escapes. The value is moved out, so this is
    // called once per literal.
    std::optional<std::string> finish() {
        flushBytes();
        if (dynamic)
            return std::nullopt;
        return std::move(value);
    }
};

// After these words an expression is expected, so a "/" opens a regular expression; after other
// words it divides.
bool SourceLexer::isRegexKeyword(std::string_view word) {
    static const std::array<std::string_view, 14> keywords = {
        "return",     "typeof", "case",   "do",   "else",  "in",    "of",
        "instanceof", "new",    "delete", "void", "throw", "yield", "await"};
    return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
}

bool SourceLexer::isIdentifierPart(char32_t c) {
    if (c < 0x80)
        return c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isASCIIDigit(c);
    // Zero-width non-joiner and joiner, which JavaScript allows inside an identifier but not at
    // its start.
    if (c == 0x200C || c == 0x200D)
        return true;
    return Unicode::isAlphabetic(c) || Unicode::isNumeric(c) || Unicode::isMark(c) ||
           Unicode::isConnectorPunctuation(c);
}

// line is the number given to the first character, so a fragment can report positions in the text
// it was cut from. phpActive tells whether PHP input begins inside the tags.
SourceLexer::SourceLexer(std::u32string chars, SourceLanguage language, bool allowJSX, std::int64_t line,
                         bool phpActive, CancellationToken cancellation)
    : chars(std::move(chars)), language(language), allowJSX(allowJSX), line(line), phpActive(phpActive),
      cancellation_(std::move(cancellation)) {}

SourceLexer::SourceLexer(std::string_view text, SourceLanguage language, bool allowJSX, std::int64_t line,
                         bool phpActive, CancellationToken cancellation)
    : SourceLexer(Unicode::toScalars(text), language, allowJSX, line, phpActive, std::move(cancellation)) {}

bool SourceLexer::matches(std::size_t at, std::u32string_view literal) const {
    // The first test keeps the subtraction from wrapping, so a position past the end simply gives
    // false.
    return at <= chars.size() && chars.size() - at >= literal.size() &&
           std::u32string_view(chars).substr(at, literal.size()) == literal;
}

std::string SourceLexer::text(std::size_t begin, std::size_t end) const {
    return Unicode::fromScalars(std::u32string_view(chars).substr(begin, end - begin));
}

// Needs index below the size. Code that may cross a line feed has to step with this or count the
// line itself; a bare ++index is for characters known not to be line feeds.
void SourceLexer::pass() {
    if (chars[index] == '\n')
        ++line;
    ++index;
}

std::vector<SourceToken> SourceLexer::tokens() {
    const bool php = language == SourceLanguage::php;
    const bool python = language == SourceLanguage::python;
    const bool lua = language == SourceLanguage::lua;
    const bool javascript = language == SourceLanguage::javascript;
    const std::size_t n = chars.size();
    produced_.clear();
    produced_.reserve(n / 8); // a rough guess that saves most regrowth

    while (index < n) {
        // Tested only when a step begins exactly on a multiple of the interval, and so also at
        // index 0; a long token may jump over one.
        if (index % cancellationInterval == 0)
            cancellation_.check();
        // record() stores this number with a comment, so it is brought up to date before any
        // reader runs.
        tokenCount = static_cast<std::int64_t>(produced_.size());
        const char32_t c = chars[index];

        // This brace ends the substitution and the text after it belongs to the template again, so
        // it must be caught before braceMoved() could count it. `a${b}c` gives a string without a
        // value, the word b and a string for the rest.
        if (c == '}' && templateInnermost() && templates.back().braceDepth == 0) {
            templates.pop_back();
            ++index;
            produced_.push_back(templatePart());
            continue;
        }

        if (allowJSX) {
            // Markup text makes no tokens, so the apostrophe in <p>don't</p> opens no string.
            // Inside {...} the depth is above 0 and the code is read as usual.
            if (jsxInnermost() && jsx.back().expressionDepth == 0) {
                jsxMarkupStep();
                continue;
            }
            if (c == '<' && jsxMayStart()) {
                jsx.push_back(JSXFrame{});
                ++index;
                continue;
            }
        }

        if (php) {
            // Text outside the tags is walked only to count lines. Just "<?" is skipped, so the
            // "php" of "<?php" becomes a word token.
            if (!phpActive) {
                if (matches(U"<?")) {
                    phpActive = true;
                    index += 2;
                } else {
                    pass();
                }
                continue;
            }
            // A "?>" inside a string or block comment is consumed by its reader, while
            // skipLineComment() stops in front of one so that it is seen here.
            if (matches(U"?>")) {
                phpActive = false;
                index += 2;
                continue;
            }
        }

        if (isWhiteSpace(c)) {
            pass();
            continue;
        }

        if (lua) {
            // Has to come before the line comment test below, or "--[[" would end at its first
            // line feed.
            if (matches(U"--") && index + 2 < n && luaLevel(index + 2)) {
                index += 2;
                luaString(); // a long comment, never recorded
                continue;
            }
            if (luaLevel(index)) {
                produced_.push_back(luaString());
                continue;
            }
        }

        if (php && matches(U"<<<")) {
            produced_.push_back(heredoc());
            continue;
        }

        // Tested before the regular expression branch, so "//" in JavaScript code is a comment and
        // not an empty pattern.
        if (!python && !lua && matches(U"//")) {
            skipLineComment();
            continue;
        }
        if ((php || python) && c == '#') {
            skipLineComment();
            continue;
        }
        if (lua && matches(U"--")) {
            skipLineComment();
            continue;
        }
        if (!python && !lua && matches(U"/*")) {
            skipBlockComment();
            continue;
        }

        if (isQuote(c)) {
            produced_.push_back(string(false));
            continue;
        }
        if (javascript && c == '/') {
            if (regexMayStart()) {
                produced_.push_back(regex());
            } else {
                produced_.push_back(makeToken(SourceToken::Kind::symbol, "/", line));
                ++index;
            }
            continue;
        }
        if (javascript && c == '`') {
            ++index;
            produced_.push_back(templatePart());
            continue;
        }

        if (isIdentifierStart(c)) {
            std::size_t end = index + 1;
            while (end < n && isIdentifierPart(chars[end]))
                ++end;
            // A short word directly before a quote may be a Python string prefix. OR with 0x20
            // lower-cases ASCII letters, so "Rb" is looked up as "rb"; a non-ASCII character
            // becomes a zero byte, which matches no prefix.
            if (python && end - index <= 2 && end < n && isQuote(chars[end])) {
                std::string prefix;
                for (std::size_t i = index; i < end; ++i)
                    prefix.push_back(chars[i] < 0x80 ? static_cast<char>(chars[i] | 0x20) : '\0');
                static const std::array<std::string_view, 8> prefixes = {"r",  "u",  "b",  "f",
                                                                         "fr", "rf", "br", "rb"};
                if (std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end()) {
                    // string() expects index on the opening quote.
                    index = end;
                    SourceToken token = string(prefix.find('r') != std::string::npos);
                    // An f-string is computed at run time and a bytes literal is not text, so both
                    // keep their token but lose the value.
                    if (prefix.find('f') != std::string::npos || prefix.find('b') != std::string::npos)
                        token.value.reset();
                    produced_.push_back(std::move(token));
                    continue;
                }
            }
            produced_.push_back(makeToken(SourceToken::Kind::word, text(index, end), line));
            index = end;
            continue;
        }
        if (isASCIIDigit(c)) {
            // A C++ digit separator (1'000) stays inside the number instead of opening a character.
            auto separator = [&](std::size_t at) {
                return language == SourceLanguage::c && chars[at] == '\'' && at + 1 < n &&
                       isIdentifierPart(chars[at + 1]);
            };
            // Numbers become word tokens, which also makes a following "/" a division. "1.5e3" is
            // one token, while "1e+5" gives "1e", "+" and "5".
            std::size_t end = index + 1;
            while (end < n && (chars[end] == '.' || isIdentifierPart(chars[end]) || separator(end)))
                ++end;
            produced_.push_back(makeToken(SourceToken::Kind::word, text(index, end), line));
            index = end;
            continue;
        }
        // The brace that closes a JSX expression comes through here too: it takes the depth back
        // to 0, which returns control to jsxMarkupStep().
        if (c == '{' || c == '}')
            braceMoved(c);
        produced_.push_back(makeToken(SourceToken::Kind::symbol, text(index, index + 1), line));
        ++index;
    }

    // The line given is the last one reached, not the one where the element began.
    if (!jsx.empty())
        fail(tr("Незакритий або непідтримуваний JSX-фрагмент біля рядка %lld.", line));
    if (!templates.empty())
        fail(tr("Незакритий шаблонний рядок біля рядка %lld.", line));
    // The loop sets the count at the start of a step, so the tokens of the last step are added
    // here.
    tokenCount = static_cast<std::int64_t>(produced_.size());
    return std::move(produced_);
}

// A template substitution opened after every JSX element still open is the innermost construct.
bool SourceLexer::templateInnermost() const {
    // Equal sizes mean that no element opened inside the substitution is still open. In
    // `${<b>{x}</b>}` the stack holds 1 against a stored 0 while <b> is open, so the brace after x
    // belongs to the JSX expression.
    return !templates.empty() && templates.back().jsxDepth == jsx.size();
}

// The strict comparison makes this and templateInnermost() exclude each other.
bool SourceLexer::jsxInnermost() const {
    return !jsx.empty() && (templates.empty() || jsx.size() > templates.back().jsxDepth);
}

// Only the innermost counter moves. In `${{a: 1}}` the depth goes from 0 to 1 and back, so the
// first "}" closes the object and the second ends the substitution.
void SourceLexer::braceMoved(char32_t brace) {
    const std::int64_t delta = brace == '{' ? 1 : -1;
    if (jsxInnermost())
        jsx.back().expressionDepth += delta;
    else if (!templates.empty())
        templates.back().braceDepth += delta;
}

// Called with index on "<". An element can stand only where an expression may begin, so "a < b"
// fails on the word before it. "<>" opens a fragment.
bool SourceLexer::jsxMayStart() const {
    if (index + 1 >= chars.size())
        return false;
    const char32_t next = chars[index + 1];
    if (next != '>' && !isIdentifierStart(next))
        return false;
    if (!produced_.empty()) {
        // Symbols are one character each, so ">" also covers the end of an arrow "=>".
        static const std::array<std::string_view, 13> predecessors = {"return", "=", ">", "(", "[", ",", ":",
                                                                      "?",      "&", "|", "{", "}", ";"};
        if (std::find(predecessors.begin(), predecessors.end(), produced_.back().text) == predecessors.end())
            return false;
    }
    return !startsTypeParameters(index + 1);
}

// "<T," and "<T extends" open the type parameters of a generic function, not an element. For "<div
// id" the name and the space are skipped and neither sign follows, so it stays markup.
bool SourceLexer::startsTypeParameters(std::size_t at) const {
    const std::size_t n = chars.size();
    std::size_t p = at;
    while (p < n && isIdentifierPart(chars[p]))
        ++p;
    const bool named = p > at;
    while (p < n && (chars[p] == ' ' || chars[p] == '\t'))
        ++p;
    if (p >= n)
        return false;
    if (chars[p] == ',')
        return true;
    return named && matches(p, U"extends");
}

// Takes one step through markup and makes no tokens. "<" pushes a frame, ">" moves it from the tag
// to its children, "</" brings it back into a tag marked as closing, and the next ">" pops it;
// "/>" pops at once.
void SourceLexer::jsxMarkupStep() {
    // The reference may dangle once jsx grows or shrinks, so no branch touches it after a push or
    // pop.
    JSXFrame &frame = jsx.back();
    const char32_t c = chars[index];
    // Applies to attributes and children alike: depth 1 makes tokens() read code until the
    // matching brace.
    if (c == '{') {
        frame.expressionDepth = 1;
        ++index;
        return;
    }
    if (frame.inTag) {
        if (matches(U"/>")) {
            jsx.pop_back();
            index += 2;
        } else if (matches(U"//")) {
            skipLineComment();
        } else if (matches(U"/*")) {
            skipBlockComment();
        } else if (isQuote(c)) {
            string(false); // attribute values are not tokens
        } else if (c == '>') {
            if (frame.closing)
                jsx.pop_back();
            else
                frame.inTag = false;
            ++index;
        } else {
            pass();
        }
        return;
    }
    if (matches(U"</")) {
        frame.inTag = true;
        frame.closing = true;
        index += 2;
    } else if (c == '<') {
        jsx.push_back(JSXFrame{});
        ++index;
    } else {
        pass();
    }
}

// Starts on the opening quote and leaves index after the closing one. The token carries the line
// where the string began, even when it spans several.
SourceToken SourceLexer::string(bool raw) {
    const char32_t quote = chars[index];
    const std::int64_t startLine = line;
    const bool tripleAllowed =
        language == SourceLanguage::python || (language == SourceLanguage::c && quote == '"');
    const std::u32string triple(3, quote);
    // Tested first, because three quotes would otherwise read as an empty string followed by the
    // start of another.
    const bool tripled = tripleAllowed && matches(triple);
    const std::size_t delimiterLength = tripled ? 3 : 1;
    const bool phpDouble = language == SourceLanguage::php && quote == '"';
    const bool twigDouble = language == SourceLanguage::twig && quote == '"';
    const std::size_t n = chars.size();
    index += delimiterLength;

    Literal literal;
    literal.dynamic = tripled && language == SourceLanguage::c; // text blocks and raw strings are not decoded
    while (true) {
        if (tripled ? matches(triple) : (index < n && chars[index] == quote)) {
            index += delimiterLength;
            return SourceToken{SourceToken::Kind::string, "string", literal.finish(), startLine};
        }
        if (index >= n)
            fail(tr("Незакритий рядок у рядку %lld.", startLine));
        const char32_t s = chars[index];
        const char32_t next = index + 1 < n ? chars[index + 1] : 0;
        if (phpDouble) {
            // "$name", "${name}" and "{$name}" are filled in at run time. "$5" is plain text, and
            // the first "$" of "$$" does not count because isIdentifierStart() accepts "$" as
            // well.
            if ((s == '{' && next == '$') ||
                (s == '$' && (next == '{' || (next != 0 && isIdentifierStart(next) && next != '$'))))
                literal.dynamic = true;
        } else if (twigDouble && s == '#' && next == '{') {
            literal.dynamic = true;
        }
        // An escaped quote is consumed here and so never reaches the delimiter test. A backslash
        // as the very last character has nothing to escape and ends in the unclosed string error.
        if (s == '\\' && index + 1 < n) {
            readEscape(quote, raw, literal);
            continue;
        }
        literal.append(s);
        pass();
    }
}

// Called with index on the backslash and at least one character after it. The tests go from raw
// strings and PHP rules to letters, numbers and hex forms, and what is left falls to the switch at
// the end.
void SourceLexer::readEscape(char32_t quote, bool raw, Literal &literal) {
    const char32_t k = chars[index + 1];
    index += 2;
    // The jump by 2 bypasses pass(), so an escaped line feed is counted here.
    if (k == '\n')
        ++line;

    auto keep = [&] {
        literal.append('\\');
        literal.append(k);
    };
    // In r"\"" the backslash stays in the value, yet the quote after it does not end the string.
    if (raw) {
        keep();
        return;
    }

    const bool php = language == SourceLanguage::php;
    const bool javascript = language == SourceLanguage::javascript;
    const bool lua = language == SourceLanguage::lua;
    if (php) {
        // Single-quoted PHP decodes just the quote and the backslash, so '\n' stays two
        // characters.
        if (quote == '\'') {
            if (k == '\'' || k == '\\')
                literal.append(k);
            else
                keep();
            return;
        }
        static constexpr std::u32string_view phpEscapes = U"nrtvef\\\"$01234567xu";
        // letterEscape() would turn "\b" into a control character for any language; PHP leaves it
        // as written, so it must not get that far.
        if (phpEscapes.find(k) == std::u32string_view::npos) {
            keep();
            return;
        }
    }

    if (const std::optional<char32_t> character = letterEscape(language, k)) {
        literal.append(*character);
        return;
    }
    if (k == '\n')
        return;
    // Lua numbers are decimal and the others octal, so "\9" is a number in Lua alone.
    if (language != SourceLanguage::twig && (lua ? isASCIIDigit(k) : (k >= '0' && k <= '7'))) {
        readNumberEscape(k, literal);
        return;
    }
    if (language == SourceLanguage::python && k == 'N') {
        // Named characters are not decoded.
        literal.dynamic = true;
        return;
    }
    const bool hexEscape = k == 'x' || k == 'u' || (k == 'U' && !javascript);
    const bool braced = index < chars.size() && chars[index] == '{';
    if (hexEscape && !(php && k == 'u' && !braced)) {
        readHexEscape(k, literal);
        return;
    }

    // Escapes without a meaning: JavaScript and C drop the backslash, so "\q" gives "q", while the
    // others keep it. Lua also loses the value, because escapes such as "\z" are not decoded.
    switch (language) {
    case SourceLanguage::javascript:
    case SourceLanguage::c:
        literal.append(k);
        return;
    case SourceLanguage::lua:
        literal.dynamic = true;
        keep();
        return;
    default:
        keep();
        return;
    }
}

void SourceLexer::appendEscapedNumber(std::uint32_t value, Literal &literal) const {
    // Without byte strings the number is a code point, so "\xE9" in Python is the character
    // U+00E9. In the byte languages it is one byte of UTF-8, and a number too big for a byte, such
    // as octal "\777" (511), leaves the literal without a value.
    if (!hasByteStrings(language) || value < 0x80)
        literal.append(static_cast<char32_t>(value));
    else if (value <= 0xFF)
        literal.appendByte(value);
    else
        literal.dynamic = true;
}

void SourceLexer::readNumberEscape(char32_t k, Literal &literal) {
    const std::size_t n = chars.size();
    const bool lua = language == SourceLanguage::lua;
    const std::uint32_t base = lua ? 10 : 8;
    // Legacy octal in JavaScript stops before a value would pass 0xFF ("\400" is " 0").
    const std::size_t maxDigits = language == SourceLanguage::javascript && k >= '4' ? 2 : 3;
    // The first digit is already consumed. Octal "\101" gives 1, 8, then 65, the letter "A"; Lua
    // writes the same letter as "\65".
    std::uint32_t value = k - '0';
    std::size_t digits = 1;
    while (digits < maxDigits && index < n &&
           (lua ? isASCIIDigit(chars[index]) : (chars[index] >= '0' && chars[index] <= '7'))) {
        value = value * base + (chars[index] - '0');
        ++index;
        ++digits;
    }
    // Three decimal digits can reach 999, but a Lua escape names one byte.
    if (lua && value > 255)
        literal.dynamic = true;
    else
        appendEscapedNumber(value, literal);
}

void SourceLexer::readHexEscape(char32_t k, Literal &literal) {
    const std::size_t n = chars.size();
    const bool php = language == SourceLanguage::php;
    // Reads ahead without moving index; count tells the caller how far to go. With at most 8
    // digits the value cannot overflow 32 bits.
    auto readHex = [&](std::size_t at, std::size_t maxDigits, std::size_t &count) {
        std::uint32_t value = 0;
        count = 0;
        while (count < maxDigits && at + count < n && hexDigitValue(chars[at + count]) >= 0) {
            value = value * 16 + static_cast<std::uint32_t>(hexDigitValue(chars[at + count]));
            ++count;
        }
        return value;
    };
    std::size_t count = 0;
    std::uint32_t value = 0;
    bool valid;
    if (index < n && chars[index] == '{') {
        ++index;
        value = readHex(index, 8, count);
        index += count;
        valid = count > 0 && index < n && chars[index] == '}';
        if (valid)
            ++index;
    } else {
        const std::size_t wanted = k == 'x' ? 2 : k == 'u' ? 4 : 8;
        value = readHex(index, wanted, count);
        index += count;
        // The digit count is fixed by the letter, except that PHP accepts a single digit after
        // "\x".
        valid = count == wanted || (php && k == 'x' && count == 1);
        if (valid && k == 'u' && value >= 0xD800 && value <= 0xDBFF && matches(U"\\u")) {
            std::size_t lowCount = 0;
            const std::uint32_t low = readHex(index + 2, 4, lowCount);
            if (lowCount == 4 && low >= 0xDC00 && low <= 0xDFFF) {
                value = (value - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
                index += 6;
            }
        }
    }
    // A lone surrogate or a number past 0x10FFFF is no character and has no UTF-8 form.
    if (!valid || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        literal.dynamic = true;
        return;
    }
    if (k == 'x')
        appendEscapedNumber(value, literal);
    else
        literal.append(static_cast<char32_t>(value));
}

// Reads template text from just after a backtick, or after the "}" of a substitution, up to the
// closing backtick or the next "${".
SourceToken SourceLexer::templatePart() {
    const std::int64_t startLine = line;
    const std::size_t n = chars.size();
    Literal literal;
    while (true) {
        if (index >= n)
            fail(tr("Незакритий шаблонний рядок у рядку %lld.", startLine));
        const char32_t c = chars[index];
        if (c == '`') {
            ++index;
            return SourceToken{SourceToken::Kind::string, "string", literal.finish(), startLine};
        }
        if (c == '$' && index + 1 < n && chars[index + 1] == '{') {
            index += 2;
            // Storing the number of open elements lets templateInnermost() tell braces of this
            // substitution from those of JSX opened inside it.
            templates.push_back(TemplateFrame{0, jsx.size()});
            return SourceToken{SourceToken::Kind::string, "string", std::nullopt, startLine};
        }
        if (c == '\\' && index + 1 < n) {
            readEscape('`', false, literal);
            continue;
        }
        literal.append(c);
        pass();
    }
}

// After a value a "/" divides: that is a word that is not a keyword, a string, a closing ")" or
// "]", or an earlier pattern, which regex() leaves as the symbol "regex". So "a / b" divides and
// "= /b/" is a pattern.
bool SourceLexer::regexMayStart() const {
    if (produced_.empty())
        return true;
    const SourceToken &last = produced_.back();
    switch (last.kind) {
    case SourceToken::Kind::word:
        return isRegexKeyword(last.text);
    case SourceToken::Kind::string:
        return false;
    case SourceToken::Kind::symbol:
        return last.text != ")" && last.text != "]" && last.text != "regex";
    }
    return false;
}

SourceToken SourceLexer::regex() {
    const std::int64_t startLine = line;
    const std::size_t n = chars.size();
    ++index;
    bool inClass = false;
    while (index < n) {
        const char32_t c = chars[index];
        // A pattern cannot span lines. The line feed stays for tokens() to count, and no error is
        // raised.
        if (c == '\n')
            break;
        // The escaped character is stepped over, so "\/" does not end the pattern.
        if (c == '\\') {
            ++index;
            if (index < n)
                pass();
            continue;
        }
        // Within brackets a "/" is an ordinary character, so /[/]/ is one pattern.
        if (c == '[') {
            inClass = true;
        } else if (c == ']') {
            inClass = false;
        } else if (c == '/' && !inClass) {
            ++index;
            break;
        }
        ++index;
    }
    // The flags, such as "gi", belong to the literal and must not become a word token.
    while (index < n && chars[index] != '$' && isIdentifierPart(chars[index]))
        ++index;
    return makeToken(SourceToken::Kind::symbol, "regex", startLine);
}

SourceToken SourceLexer::heredoc() {
    const std::int64_t startLine = line;
    const std::size_t n = chars.size();
    index += 3;
    std::size_t begin = index;
    while (index < n && chars[index] != '\n')
        ++index;
    std::size_t end = index;
    auto trimmed = [](char32_t c) { return c == ' ' || c == '\t' || c == '\'' || c == '"'; };
    // Quotes around the label go too, so <<<"EOT" and <<<'EOT' both look for EOT.
    while (begin < end && trimmed(chars[begin]))
        ++begin;
    while (end > begin && trimmed(chars[end - 1]))
        --end;
    const std::u32string label = chars.substr(begin, end - begin);
    if (label.empty() ||
        std::any_of(label.begin(), label.end(), [](char32_t c) { return c == '$' || !isIdentifierPart(c); }))
        fail(tr("Непідтримуваний heredoc у рядку %lld.", startLine));

    while (index < n) {
        // Each round begins on a line feed, because the scans before and at the end of the loop
        // stop in front of one.
        pass(); // the line feed that ends the previous line
        std::size_t p = index;
        while (p < n && isSpaceOrTab(chars[p]))
            ++p;
        if (matches(p, label)) {
            const std::size_t after = p + label.size();
            // A longer name such as EOTX does not close EOT. "$" is tested apart because
            // isIdentifierPart() accepts it. What follows the label, such as ";", is left for
            // tokens().
            if (after >= n || chars[after] == '$' || !isIdentifierPart(chars[after])) {
                index = after;
                return SourceToken{SourceToken::Kind::string, "string", std::nullopt, startLine};
            }
        }
        index = p;
        while (index < n && chars[index] != '\n')
            ++index;
    }
    fail(tr("Незакритий heredoc у рядку %lld.", startLine));
}

// The level is the number of "=" between the brackets: "[[" gives 0 and "[==[" gives 2, while the
// bracket in "t[1]" gives none.
std::optional<std::size_t> SourceLexer::luaLevel(std::size_t at) const {
    const std::size_t n = chars.size();
    if (at >= n || chars[at] != '[')
        return std::nullopt;
    std::size_t p = at + 1;
    while (p < n && chars[p] == '=')
        ++p;
    if (p < n && chars[p] == '[')
        return p - at - 1;
    return std::nullopt;
}

SourceToken SourceLexer::luaString() {
    const std::optional<std::size_t> level = luaLevel(index);
    if (!level)
        fail(tr("Некоректний Lua-рядок."));
    const std::int64_t startLine = line;
    const std::size_t n = chars.size();
    // Skips both brackets and the "=" signs between them, 4 characters for "[==[".
    index += *level + 2;
    // Lua leaves out a line feed that directly follows the opening bracket.
    if (index < n && chars[index] == '\n')
        pass();
    const std::size_t begin = index;
    while (index < n) {
        if (chars[index] == ']') {
            std::size_t p = index + 1;
            while (p < n && p - index - 1 < *level && chars[p] == '=')
                ++p;
            // Only a bracket of the same level closes, so "]]" is plain text inside "[=[". After a
            // failed try just one character is passed, since the next "]" may begin the real end.
            if (p - index - 1 == *level && p < n && chars[p] == ']') {
                SourceToken token{SourceToken::Kind::string, "string", text(begin, index), startLine};
                index = p + 1;
                return token;
            }
        }
        pass();
    }
    fail(tr("Незакритий Lua-рядок у рядку %lld.", startLine));
}

void SourceLexer::skipLineComment() {
    const std::int64_t startLine = line;
    const std::size_t begin = index;
    const std::size_t n = chars.size();
    const bool php = language == SourceLanguage::php;
    // Stops in front of the line feed or the PHP "?>" and leaves both to tokens(). The comment
    // marker stays in the piece, as record() strips it.
    while (index < n && chars[index] != '\n' &&
           !(php && chars[index] == '?' && index + 1 < n && chars[index + 1] == '>'))
        ++index;
    record(std::u32string_view(chars).substr(begin, index - begin), startLine, true);
}

void SourceLexer::skipBlockComment() {
    const std::int64_t startLine = line;
    const std::size_t begin = index + 2;
    const std::size_t n = chars.size();
    index = begin;
    while (index + 1 < n) {
        if (chars[index] == '*' && chars[index + 1] == '/') {
            const std::size_t end = index;
            index += 2;
            record(std::u32string_view(chars).substr(begin, end - begin), startLine, false);
            return;
        }
        pass();
    }
    index = n;
    fail(tr("Незакритий коментар у рядку %lld.", startLine));
}

// Cleans the comment line by line, then joins it to the comment before it or stores it as a new
// one.
void SourceLexer::record(std::u32string_view comment, std::int64_t startLine, bool lineComment) {
    // The cleaned lines from the first to the last non-empty one.
    std::vector<std::string> kept;
    std::size_t emptyRun = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = comment.find(U'\n', pos);
        std::u32string_view piece = comment.substr(pos, end == std::u32string_view::npos ? end : end - pos);
        auto trimSpace = [](std::u32string_view &s) {
            while (!s.empty() && isSpaceOrTab(s.front()))
                s.remove_prefix(1);
            while (!s.empty() && isSpaceOrTab(s.back()))
                s.remove_suffix(1);
        };
        trimSpace(piece);
        // Repeated markers go as well: "/// text" gives "text", and a rule such as "*****" becomes
        // an empty line.
        while (!piece.empty() &&
               (lineComment ? (piece.front() == '/' || piece.front() == '#' || piece.front() == '-')
                            : piece.front() == '*'))
            piece.remove_prefix(1);
        trimSpace(piece);
        if (piece.empty()) {
            ++emptyRun;
        } else {
            // Empty lines are added only once a later line has text, so those at the end are
            // dropped, and so are those at the start. "a", "", "b", "" gives "a", "", "b".
            if (!kept.empty())
                kept.resize(kept.size() + emptyRun);
            emptyRun = 0;
            kept.push_back(Unicode::fromScalars(piece));
        }
        if (end == std::u32string_view::npos)
            break;
        pos = end + 1;
    }
    if (kept.empty())
        return;

    if (lineComment && !comments.empty()) {
        SourceComment &previous = comments.back();
        // Line comments on consecutive lines with no token between them form one comment, and
        // moving endLine on lets a third line join. A bare "//" is not stored, so it breaks the
        // run. The earlier comment may be a block comment too.
        if (previous.tokenIndex == tokenCount && startLine == previous.endLine + 1) {
            previous.lines.insert(previous.lines.end(), std::make_move_iterator(kept.begin()),
                                  std::make_move_iterator(kept.end()));
            previous.endLine = line;
            return;
        }
    }
    comments.push_back(SourceComment{std::move(kept), startLine, line, tokenCount, false});
}

} // namespace VelaCore
