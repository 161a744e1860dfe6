#pragma once

// Cuts one region of a source file into words, strings and symbols, deciding for every string literal
// whether it is a constant and what its value is, and collecting the comments passed on the way.

#include "core/extraction/Cancellation.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// The lexical rules to apply; `c` covers the whole C-syntax family (C, C++, Objective-C, Java, C#, Vala).
enum class SourceLanguage { php, javascript, python, twig, c, lua };

struct SourceToken {
    enum class Kind { word, string, symbol };

    Kind kind = Kind::symbol;
    // A word as written, a symbol's one scalar, "string" for strings, "regex" for a regular expression.
    std::string text;
    // The constant value of a string; absent for dynamic strings and for every other kind.
    std::optional<std::string> value;
    std::int64_t line = 1;

    friend bool operator==(const SourceToken &, const SourceToken &) = default;
};

struct SourceComment {
    std::vector<std::string> lines;
    std::int64_t startLine = 1;
    std::int64_t endLine = 1;
    // The number of tokens before the comment: the index of the first token after it.
    std::int64_t tokenIndex = 0;
    // Set by the call scanner once the comment served as a translator comment.
    bool consumed = false;

    friend bool operator==(const SourceComment &, const SourceComment &) = default;
};

class SourceLexer {
public:
    struct JSXFrame {
        bool inTag = true;
        bool closing = false;
        // Brace depth of an open expression container; 0 while in markup.
        std::int64_t expressionDepth = 0;
    };

    // One open template-literal substitution. It remembers how many JSX elements were open when it
    // began, so that braces count only for whichever of the two constructs is innermost.
    struct TemplateFrame {
        std::int64_t braceDepth = 0;
        std::size_t jsxDepth = 0;
    };

    // Words after which "/" starts a regular expression.
    static bool isRegexKeyword(std::string_view word);
    // "$", "_", Alphabetic, any numeric type, ZWNJ, ZWJ, marks and connector punctuation.
    static bool isIdentifierPart(char32_t c);

    SourceLexer(std::u32string chars, SourceLanguage language, bool allowJSX, std::int64_t line,
                bool phpActive, CancellationToken cancellation = {});
    // Decodes UTF-8 `text` into its scalars.
    SourceLexer(std::string_view text, SourceLanguage language, bool allowJSX, std::int64_t line,
                bool phpActive, CancellationToken cancellation = {});

    // Reads the whole region once. Throws SourceExtractionError (configuration) for text it cannot cut
    // and CancellationError when the token is stopped; afterwards `comments` holds what was passed.
    std::vector<SourceToken> tokens();

    std::u32string chars;
    SourceLanguage language;
    bool allowJSX;
    std::size_t index = 0;
    std::int64_t line;
    bool phpActive;
    std::vector<SourceComment> comments;
    std::vector<JSXFrame> jsx;
    std::vector<TemplateFrame> templates;
    std::int64_t tokenCount = 0;

private:
    struct Literal;

    SourceToken string(bool raw);
    void readEscape(char32_t quote, bool raw, Literal &literal);
    // After a backslash and a digit: an octal (Lua: decimal) escape.
    void readNumberEscape(char32_t k, Literal &literal);
    // After a backslash and x, u or U: the hexadecimal digits, braced or counted, and a surrogate pair's
    // second half.
    void readHexEscape(char32_t k, Literal &literal);
    // A number that a byte-string language writes as one byte; above 0xFF it cannot be decoded.
    void appendEscapedNumber(std::uint32_t value, Literal &literal) const;
    SourceToken templatePart();
    void skipLineComment();
    void skipBlockComment();
    void record(std::u32string_view comment, std::int64_t startLine, bool lineComment);
    // Length of the "=" run of a long bracket opening at `at`, or absent.
    std::optional<std::size_t> luaLevel(std::size_t at) const;
    SourceToken luaString();
    SourceToken heredoc();
    SourceToken regex();
    bool regexMayStart() const;
    bool startsTypeParameters(std::size_t at) const;
    std::string text(std::size_t begin, std::size_t end) const;

    bool matches(std::u32string_view literal) const { return matches(index, literal); }
    bool matches(std::size_t at, std::u32string_view literal) const;
    bool jsxInnermost() const;
    bool templateInnermost() const;
    bool jsxMayStart() const;
    void jsxMarkupStep();
    void braceMoved(char32_t brace);
    // Passes one scalar, counting a line feed.
    void pass();

    CancellationToken cancellation_;
    std::vector<SourceToken> produced_;
};

} // namespace VelaCore
