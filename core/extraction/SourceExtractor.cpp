/*
 * Turns one source text into translation entries and warnings. `scan` sends WordPress JSON to its
 * own reader; other text goes, whole or in template regions, through a lexer whose tokens
 * `RegionScan` walks for keyword calls and Twig `trans` filters. Parentheses are paired first,
 * because argument splitting and the filter look their partners up by token index. All regions of
 * a text append to one result, and each region has its own comment list, in which a translator
 * comment is marked once a call has taken it. A call whose needed arguments are not constant text
 * becomes a warning instead of an entry.
 */
#include "core/extraction/SourceExtractor.h"

#include "core/checks/FormatInspector.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/WordPressJSON.h"
#include "core/text/Localization.h"

#include <algorithm>
#include <exception>
#include <span>

namespace VelaCore {

// The comparison is exact: no leading dot, lower case. "PHP" or ".php" would therefore fall
// through to the C rules, so callers pass a normalized pattern.
SourceLanguage sourceLanguage(std::string_view pattern) {
    if (pattern == "php" || pattern == "phtml" || pattern == "inc" || pattern == "blade.php")
        return SourceLanguage::php;
    if (pattern == "js" || pattern == "jsx" || pattern == "ts" || pattern == "tsx" || pattern == "mjs" ||
        pattern == "cjs" || pattern == "mts" || pattern == "cts")
        return SourceLanguage::javascript;
    if (pattern == "py")
        return SourceLanguage::python;
    if (pattern == "twig")
        return SourceLanguage::twig;
    if (pattern == "lua")
        return SourceLanguage::lua;
    return SourceLanguage::c;
}

namespace SourceExtractor {

namespace {

// Counted in tokens. The test `i % cancellationInterval == 0` also holds for token 0, so even a
// short region checks once.
constexpr std::size_t cancellationInterval = 2048;

std::string_view concatenationOperator(SourceLanguage language) {
    switch (language) {
    case SourceLanguage::php:
        return ".";
    case SourceLanguage::twig:
        return "~";
    default:
        return "+";
    }
}

// Twig has no flag of its own and yields an empty view; `formatFlags` returns before asking for
// it, so no empty flag reaches an entry.
std::string_view formatFlag(SourceLanguage language) {
    switch (language) {
    case SourceLanguage::php:
        return "php-format";
    case SourceLanguage::javascript:
        return "javascript-format";
    case SourceLanguage::python:
        return "python-format";
    case SourceLanguage::lua:
        return "lua-format";
    case SourceLanguage::c:
        return "c-format";
    case SourceLanguage::twig:
        break;
    }
    return {};
}

// A msgid holding these cannot be compiled: NUL ends a string in a compiled catalog and EOT separates
// the context from the message.
bool hasControlSeparator(const std::optional<std::string> &value) {
    // The explicit length 2 is needed: built from the bare literal, the view would end at the
    // leading NUL and search for nothing. An absent value counts as free of separators.
    return value && value->find_first_of(std::string_view("\0\x04", 2)) != std::string::npos;
}

// Turns "\r\n" and a lone "\r" into one "\n" each, so that line numbers count every break once:
// "a\r\r\nb" becomes "a\n\nb", three lines.
std::string normalizedLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
    }
    return out;
}

// Compares without regard to case and without trimming, so "Translators: x" matches and a line
// with a space in front does not. A short line or one with a non-ASCII head takes the slower
// Unicode path below.
bool startsWithTranslators(const std::string &line) {
    static constexpr std::string_view tag = "translators:";
    // Only ASCII letters lower-case to the tag's letters, so an ASCII head decides alone.
    if (line.size() >= tag.size() && Unicode::isASCII(std::string_view(line).substr(0, tag.size()))) {
        for (std::size_t i = 0; i < tag.size(); ++i) {
            char c = line[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != tag[i])
                return false;
        }
        return true;
    }
    std::string_view head(line);
    // Only the beginning matters; a generous slice covers any case mapping that changes lengths.
    if (head.size() > 64)
        head = head.substr(0, 64);
    const std::string lower = Unicode::lowercased(head);
    return lower.starts_with(tag);
}

// The single empty translation marks an untranslated message without plural; `call` replaces it
// with two for a plural one. The reference is the line number alone, and `extract` puts the file's
// path in front later.
POEntry makeEntry(std::string msgid, std::int64_t line) {
    POEntry entry;
    entry.msgid = std::move(msgid);
    entry.references = {std::to_string(line)};
    entry.translations = {std::string()};
    return entry;
}

// The token ranges [first, second) of the comma-separated arguments between the "(" at `open` and its
// ")"; absent when it has none.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>>
argumentRanges(const std::vector<SourceToken> &tokens, std::size_t open,
               const std::vector<std::size_t> &closing) {
    // `noPosition` covers both a token that is no "(" and a "(" that is never closed.
    if (open >= closing.size() || closing[open] == noPosition)
        return std::nullopt;
    // Starts with one empty range, so `f()` has one empty argument, not none. For `f("a", "b")`,
    // tokens 0 to 5 with `open` 1 and its partner at 5, the ranges become [2, 3) and [4, 5).
    std::vector<std::pair<std::size_t, std::size_t>> out{{open + 1, open + 1}};
    std::int64_t depth = 0;
    for (std::size_t k = open + 1; k < closing[open]; ++k) {
        const SourceToken &t = tokens[k];
        if (t.kind == SourceToken::Kind::symbol) {
            if (t.text == "(" || t.text == "[" || t.text == "{")
                ++depth;
            else if (t.text == ")" || t.text == "]" || t.text == "}")
                --depth;
            else if (t.text == "," && depth == 0) {
                // Commas inside nested brackets have a depth above 0 and do not split: `f([a, b],
                // c)` has two arguments. A trailing comma leaves an empty last range, which reads
                // as no literal.
                out.emplace_back(k + 1, k + 1);
                continue;
            }
        }
        out.back().second = k + 1;
    }
    return out;
}

std::optional<std::string> literalOf(std::span<const SourceToken> argument, SourceLanguage language);

// The constant text of the 1-based argument `position` of a call, as `literal` reads it.
std::optional<std::string> literalAt(const std::vector<SourceToken> &tokens,
                                     const std::vector<std::pair<std::size_t, std::size_t>> &ranges,
                                     std::int64_t position, SourceLanguage language) {
    // A call with fewer arguments than its keyword asks for ends here as absent text, which `call`
    // reports as a warning.
    if (position < 1 || position > static_cast<std::int64_t>(ranges.size()))
        return std::nullopt;
    const auto [first, last] = ranges[static_cast<std::size_t>(position - 1)];
    return literalOf(std::span(tokens).subspan(first, last - first), language);
}

// Walks the tokens of one region. It holds references only, so the token list, the lexer that owns
// the comments, the keyword table and the result must outlive `run`.
struct RegionScan {
    const std::vector<SourceToken> &tokens;
    std::vector<SourceComment> &comments;
    const KeywordTable &keywords;
    SourceLanguage language;
    const CancellationToken &cancellation;
    SourceExtractionResult &result;

    void run() {
        const auto closing = matchingParentheses(tokens);
        std::vector<std::size_t> opening; // for the Twig filter: ")" index to its "(" index
        if (language == SourceLanguage::twig) {
            // The inverse of `closing`: the filter stands after its operand and has to get from a
            // ")" back to its "(".
            opening.assign(tokens.size(), noPosition);
            for (std::size_t k = 0; k < closing.size(); ++k)
                if (closing[k] != noPosition)
                    opening[closing[k]] = k;
        }
        // One buffer reused by all calls of the region; `call` overwrites it at its start, so
        // nothing carries over.
        std::string name;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (i % cancellationInterval == 0)
                cancellation.check();
            const SourceToken &token = tokens[i];
            // The loop goes on with the next token after a call instead of jumping past its
            // arguments, so a keyword call nested in another call's arguments is found too.
            if (token.kind == SourceToken::Kind::word && i + 1 < tokens.size() && tokens[i + 1].text == "(")
                call(i, closing, name);
            if (language == SourceLanguage::twig && token.text == "|" && i + 1 < tokens.size() &&
                tokens[i + 1].text == "trans")
                transFilter(i, closing, opening);
        }
    }

    // Handles the word at `i` with "(" after it. `f` moves back to the first word of a dotted
    // name: for `i18n.t(` with `t` at token 2, `f` becomes 0 and `name` "i18n.t". The translator
    // comment is then sought before `f`, ahead of the whole name.
    void call(std::size_t i, const std::vector<std::size_t> &closing, std::string &name) {
        name = tokens[i].text;
        std::size_t f = i;
        while (f >= 2 && tokens[f - 1].text == "." && tokens[f - 2].kind == SourceToken::Kind::word) {
            name.insert(0, tokens[f - 2].text + ".");
            f -= 2;
        }
        auto found = keywords.find(name);
        // The full dotted name has priority, then its last word alone, so `obj.gettext("x")`
        // matches a keyword `gettext`. In PHP, where "." concatenates, this also finds the call
        // when a word and a dot stand before it. Warnings still show the full name.
        if (found == keywords.end() && f != i)
            found = keywords.find(tokens[i].text);
        if (found == keywords.end())
            return;
        const ExtractionKeyword &keyword = found->second;
        const std::int64_t line = tokens[i].line;

        const auto args = argumentRanges(tokens, i + 1, closing);
        std::optional<std::string> singular;
        if (args)
            singular = literalAt(tokens, *args, keyword.singular, language);
        // An empty msgid is the key of the PO header, so an empty literal is refused just like a
        // dynamic argument. An unclosed "(" ends here as well, since `args` is then absent.
        if (!singular || singular->empty()) {
            result.warnings.push_back(
                tr("%lld: пропущено динамічний або непідтримуваний виклик %@.", line, name));
            return;
        }
        std::optional<std::string> plural, context;
        bool missing = false;
        if (keyword.plural) {
            // `args` is known to hold a value here, because `singular` was read from it.
            plural = literalAt(tokens, *args, *keyword.plural, language);
            missing |= !plural;
        }
        if (keyword.context) {
            context = literalAt(tokens, *args, *keyword.context, language);
            missing |= !context;
        }
        // The whole call is dropped, with one warning even if both parts are missing: without its
        // context the entry would be a different message under a different key.
        if (missing) {
            result.warnings.push_back(tr("%lld: контекст або множина %@ не є сталим рядком.", line, name));
            return;
        }
        if (hasControlSeparator(singular) || hasControlSeparator(plural) || hasControlSeparator(context)) {
            result.warnings.push_back(
                tr("%lld: рядок %@ містить керівний символ NUL або EOT і пропущений.", line, name));
            return;
        }
        POEntry entry = makeEntry(std::move(*singular), line);
        // Asked for only after every check has passed, because it marks the comment as used; a
        // skipped call leaves it available to a later one.
        entry.extractedComments = translatorComment(f, line, comments);
        std::vector<std::string> strings{entry.msgid};
        if (plural)
            strings.push_back(*plural);
        // Must come before the move of `plural` below: the flag depends on both texts, and a
        // placeholder in the plural alone is enough.
        entry.flags = formatFlags(language, strings);
        entry.context = std::move(context);
        if (plural) {
            entry.msgidPlural = std::move(plural);
            entry.translations = {std::string(), std::string()};
        }
        result.entries.push_back(std::move(entry));
    }

    // Handles the "|" at `i`, whose operand is the token before it or a parenthesized group. In
    // `"a" ~ "b"|trans` that is "b" alone, as a Twig filter binds tighter than "~".
    void transFilter(std::size_t i, const std::vector<std::size_t> &closing,
                     const std::vector<std::size_t> &opening) {
        const std::int64_t line = tokens[i].line;
        std::optional<std::string> message;
        if (i > 0) {
            const SourceToken &p = tokens[i - 1];
            if (p.kind == SourceToken::Kind::string) {
                message = p.value;
            } else if (p.text == ")" && opening[i - 1] != noPosition) {
                const std::size_t open = opening[i - 1];
                // For `("a" ~ "b")|trans`, `i` is 5 and `open` 0, so the span starts at token 1
                // with length 3 and gives "ab".
                message =
                    literalOf(std::span(tokens).subspan(open + 1, i - 1 - (open + 1)), SourceLanguage::twig);
            }
        }
        if (!message || message->empty()) {
            result.warnings.push_back(tr("%lld: динамічний або складний вираз перед trans пропущено.", line));
            return;
        }
        if (hasControlSeparator(message)) {
            result.warnings.push_back(
                tr("%lld: рядок %@ містить керівний символ NUL або EOT і пропущений.", line, "trans"));
            return;
        }
        result.entries.push_back(makeEntry(std::move(*message), line));
    }
};

} // namespace

// Pairs round parentheses with a stack in one pass. A stray ")" is ignored, and an unclosed "("
// keeps `noPosition`: for `( ( )` token 1 gets 2 and token 0 gets nothing. Only symbol tokens
// count, so parentheses inside string literals do not disturb the pairs.
std::vector<std::size_t> matchingParentheses(const std::vector<SourceToken> &tokens) {
    std::vector<std::size_t> closing(tokens.size(), noPosition);
    std::vector<std::size_t> stack;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const SourceToken &t = tokens[k];
        if (t.kind != SourceToken::Kind::symbol)
            continue;
        if (t.text == "(") {
            stack.push_back(k);
        } else if (t.text == ")" && !stack.empty()) {
            closing[stack.back()] = k;
            stack.pop_back();
        }
    }
    return closing;
}

std::optional<std::vector<std::vector<SourceToken>>>
arguments(const std::vector<SourceToken> &tokens, std::size_t open, const std::vector<std::size_t> &closing) {
    auto ranges = argumentRanges(tokens, open, closing);
    if (!ranges)
        return std::nullopt;
    std::vector<std::vector<SourceToken>> out;
    out.reserve(ranges->size());
    for (const auto &[first, last] : *ranges)
        out.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(first),
                         tokens.begin() + static_cast<std::ptrdiff_t>(last));
    return out;
}

namespace {

std::optional<std::string> literalOf(std::span<const SourceToken> argument, SourceLanguage language) {
    std::size_t begin = 0, end = argument.size();
    // Peels outer parentheses by looking at both ends, without checking that they are partners.
    // `("a") + ("b")` thus loses its outer two, then meets the inner ")" and yields nothing.
    while (begin < end && argument[begin].text == "(" && argument[end - 1].text == ")") {
        ++begin;
        --end;
    }
    if (begin >= end)
        return std::nullopt;
    const std::string_view op = concatenationOperator(language);
    const bool adjacentJoins = language == SourceLanguage::c || language == SourceLanguage::python;
    std::string text;
    // Two states drive the loop: `expectString` holds at the start and after an operator,
    // `afterString` right after a literal. `"a" "b"` gives "ab" in C and Python but is absent in
    // JavaScript, where `"a" + "b"` is needed.
    bool expectString = true;
    bool afterString = false;
    for (std::size_t k = begin; k < end; ++k) {
        const SourceToken &t = argument[k];
        if (t.kind == SourceToken::Kind::string && t.value &&
            (expectString || (adjacentJoins && afterString))) {
            text += *t.value;
            expectString = false;
            afterString = true;
        } else if (t.kind == SourceToken::Kind::symbol && t.text == op && afterString) {
            expectString = true;
            afterString = false;
        } else {
            return std::nullopt;
        }
    }
    // Still expecting a string means that the argument ended in an operator. An empty literal
    // passes and returns an empty text, which differs from absent.
    if (expectString)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> literal(const std::vector<std::vector<SourceToken>> &arguments,
                                   std::int64_t position, SourceLanguage language) {
    if (position < 1 || position > static_cast<std::int64_t>(arguments.size()))
        return std::nullopt;
    return literalOf(arguments[static_cast<std::size_t>(position - 1)], language);
}

std::vector<std::string> translatorComment(std::size_t index, std::int64_t line,
                                           std::vector<SourceComment> &comments) {
    // Comments are recorded in text order, so their token indexes never decrease.
    auto after = std::upper_bound(comments.begin(), comments.end(), static_cast<std::int64_t>(index),
                                  [](std::int64_t i, const SourceComment &c) { return i < c.tokenIndex; });
    if (after == comments.begin())
        return {};
    SourceComment &nearest = *(after - 1);
    if (nearest.consumed || nearest.endLine < line - 1 || nearest.lines.empty() ||
        !startsWithTranslators(nearest.lines.front()))
        return {};
    // Keeps a second call on the same line from taking the same comment.
    nearest.consumed = true;
    return nearest.lines;
}

std::vector<std::string> formatFlags(SourceLanguage language, const std::vector<std::string> &strings) {
    if (language == SourceLanguage::twig)
        return {};
    // A specifier with a space flag does not count, since ordinary prose produces it: printf would
    // read "% d" in "100% done". The first specifier that counts decides, so the result has at
    // most one flag.
    for (const auto &text : strings)
        for (const auto &specifier : FormatInspector::specifiers(text))
            if (!specifier.hasLeadingSpaceFlag() && specifier.raw != "*")
                return {std::string(formatFlag(language))};
    return {};
}

SourceExtractionResult scan(std::string_view text, std::string_view extension, const KeywordTable &keywords,
                            const CancellationToken &cancellation) {
    // JSON files are read by schema: keywords, the lexer and line break normalization play no
    // part.
    if (extension == "block.json")
        return {WordPressJSON::entries(text, WordPressJSON::block()), {}, {}};
    if (extension == "theme.json")
        return {WordPressJSON::entries(text, WordPressJSON::theme()), {}, {}};

    const SourceLanguage language = sourceLanguage(extension);
    // Line breaks are normalized only when there is a carriage return; otherwise the text is read as given.
    std::string normalizedText;
    // `normalized` may point into `normalizedText`, which is therefore declared at function level
    // and must not change while regions are scanned.
    std::string_view normalized = text;
    if (text.find('\r') != std::string_view::npos) {
        normalizedText = normalizedLineBreaks(text);
        normalized = normalizedText;
    }
    SourceExtractionResult result;

    // Plain "ts" is left out because `<T>value` is a type assertion there, which JSX rules would
    // read as a tag.
    const bool allowJSX = extension == "js" || extension == "jsx" || extension == "tsx";
    // `regionLine` is the region's first line in the file, so that references and warnings carry
    // file lines. Without `phpActive`, PHP starts outside its code tags and every other language
    // starts in code.
    auto scanRegion = [&](std::string_view regionText, std::int64_t regionLine, std::optional<bool> phpActive,
                          bool directive, bool lenient) {
        const KeywordTable *table = &keywords;
        KeywordTable withDirective;
        // Directive regions need "__" even if the settings leave it out. A table that already has
        // it is used unchanged, so the user's argument positions stand; otherwise a copy is
        // extended, leaving the shared table as it was.
        if (directive && !keywords.contains(std::string_view("__"))) {
            withDirective = keywords;
            try {
                withDirective.emplace("__", ExtractionKeyword("__"));
            } catch (const std::exception &) {
            }
            table = &withDirective;
        }
        SourceLexer lexer(regionText, language, allowJSX, regionLine,
                          phpActive.value_or(language != SourceLanguage::php), cancellation);
        std::vector<SourceToken> tokens;
        try {
            tokens = lexer.tokens();
        } catch (const CancellationError &) {
            // Handled ahead of the general case, so that a lenient region cannot turn a
            // cancellation into a warning.
            throw CancellationError();
        } catch (const std::exception &e) {
            // A strict region's error leaves `scan` and fails the whole file. A lenient one costs
            // a warning and that region alone; no entry of it exists yet, because tokens are
            // complete before the walk begins.
            if (!lenient)
                throw;
            result.warnings.push_back(tr("%lld: %@ Фрагмент пропущено.", regionLine, descriptionOf(e)));
            return;
        }
        RegionScan{tokens, lexer.comments, *table, language, cancellation, result}.run();
    };

    if (extension == "twig") {
        for (auto &[regionText, line] : twigRegions(normalized, result, cancellation))
            scanRegion(regionText, line, std::nullopt, false, false);
    } else if (extension == "blade.php") {
        // The finder adds its warnings before the regions are scanned.
        auto regions = bladeRegions(normalized, result, cancellation);
        // The whole text is read as PHP first and the regions after it, so entries from regions
        // follow all those of the first pass, even where they stand earlier in the file.
        scanRegion(normalized, 1, std::nullopt, false, true);
        for (const auto &region : regions)
            scanRegion(region.text, region.line, region.phpActive, region.directive, region.lenient);
    } else {
        scanRegion(normalized, 1, std::nullopt, false, false);
    }
    return result;
}

} // namespace SourceExtractor

} // namespace VelaCore
