/*
 * Cuts the code out of Twig templates and Blade pages in a forward walk and pairs each piece with
 * the line it starts on. Both scanners first turn the text into scalars, so positions are scalar
 * indices, and move one Walker, whose line number stays right because it passes each line feed
 * once. Twig trans blocks turn into entries of the result on the way. An unclosed Twig tag or
 * trans block throws, while an unclosed Blade construct never does: the regions found before it
 * are kept.
 */
#include "core/extraction/TemplateRegions.h"

#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/SourceLexer.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

namespace VelaCore::SourceExtractor {

namespace {

using detail::noPosition;

// A scan polls the token when its position is a multiple of this. Position 0 qualifies, so a walk
// whose token is already cancelled stops before it reads a tag.
constexpr std::size_t cancellationInterval = 4096;

std::string slice(std::u32string_view chars, std::size_t begin, std::size_t end) {
    return Unicode::fromScalars(chars.substr(begin, end - begin));
}

bool matches(std::u32string_view chars, std::size_t at, std::u32string_view literal) {
    return at <= chars.size() && chars.size() - at >= literal.size() &&
           chars.substr(at, literal.size()) == literal;
}

std::size_t find(std::u32string_view chars, std::size_t from, std::u32string_view literal) {
    if (from > chars.size())
        return noPosition;
    std::size_t at = chars.find(literal, from);
    return at == std::u32string_view::npos ? noPosition : at;
}

// The position after a quoted run that opens at `at`; a backslash escapes the next scalar. A run that never
// closes ends at the end of the text.
std::size_t skipQuoted(std::u32string_view chars, std::size_t at) {
    const char32_t quote = chars[at];
    std::size_t p = at + 1;
    while (p < chars.size()) {
        // Stepping over two scalars keeps an escaped quote from closing the run. A backslash that
        // ends the text moves p one past the end, hence the return of the size and not of p.
        if (chars[p] == '\\')
            p += 2;
        else if (chars[p] == quote)
            return p + 1;
        else
            ++p;
    }
    return chars.size();
}

// The first `literal` at or after `from` that lies outside quoted runs.
std::size_t findOutsideQuotes(std::u32string_view chars, std::size_t from, std::u32string_view literal) {
    std::size_t p = from;
    while (p < chars.size()) {
        if (matches(chars, p, literal))
            return p;
        if (chars[p] == '\'' || chars[p] == '"')
            p = skipQuoted(chars, p);
        else
            ++p;
    }
    return noPosition;
}

// Walks positions, counting line feeds as it passes them.
struct Walker {
    std::u32string_view chars;
    std::size_t pos = 0;
    std::int64_t line = 1;

    // Moves forward only: a target behind `pos` changes nothing, and one past the end is cut to
    // the size. In "a\nb", passTo(2) from the start passes the line feed at index 1 and leaves
    // `line` at 2.
    void passTo(std::size_t target) {
        target = std::min(target, chars.size());
        for (; pos < target; ++pos)
            if (chars[pos] == '\n')
                ++line;
    }
};

// Strips hyphens as well as spaces, so that whitespace control marks do not hide the name: "{%-
// trans -%}" has the content "- trans -" and gives "trans". Blank content gives an empty word.
std::string firstWord(const std::string &content) {
    std::string_view s = Unicode::trimWhitespaceAndNewlines(content);
    while (!s.empty() && (s.front() == '-' || s.front() == ' '))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == '-' || s.back() == ' '))
        s.remove_suffix(1);
    std::string word;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const char32_t c = Unicode::decodeScalar(s, pos);
        if (Unicode::isWhiteSpace(c)) {
            if (!word.empty())
                break;
            continue;
        }
        word.append(s.substr(start, pos - start));
    }
    return word;
}

} // namespace

std::vector<std::size_t> detail::closingParentheses(std::u32string_view chars,
                                                    const CancellationToken &cancellation) {
    const std::size_t n = chars.size();
    // The extra entry lets close[p + 1] at the last scalar, and close[end] after a quote that
    // closes at the very end, read noPosition.
    std::vector<std::size_t> close(n + 1, noPosition);
    // Where a quoted run that is open at p + 1 and p + 2 ends, per quote; filled from the end backwards.
    std::size_t singleNext = noPosition, singleAfter = noPosition;
    std::size_t doubleNext = noPosition, doubleAfter = noPosition;
    // Runs backwards because an entry is built from entries further right. In "(a(b)c)" the
    // entries at 3 and 4 are 4 and those at 5 and 6 are 6. The "(" at 2 goes from its own closer 4
    // to close[5], so close[1] is 6, the partner of the "(" at 0.
    for (std::size_t p = n; p-- > 0;) {
        if (p % cancellationInterval == 0)
            cancellation.check();
        const char32_t c = chars[p];
        if (c == ')') {
            close[p] = p;
        } else if (c == '(') {
            const std::size_t inner = close[p + 1];
            close[p] = inner == noPosition ? noPosition : close[inner + 1];
        } else if (c == '\'' || c == '"') {
            // Seen from outside a run, a quote opens one, so the answer comes from just after its
            // closing quote. An unclosed run hides the parentheses behind it.
            const std::size_t end = c == '\'' ? singleNext : doubleNext;
            close[p] = end == noPosition ? noPosition : close[end];
        } else {
            close[p] = close[p + 1];
        }
        // Tells where a run of `quote` that is already open at p ends. It is worked out for both
        // quotes at every position, since a backward pass cannot know whether p lies inside a run.
        // A backslash takes the answer for p + 2 and so skips the escaped scalar.
        auto runEnd = [&](char32_t quote, std::size_t next, std::size_t after) {
            if (c == '\\')
                return p + 1 < n ? after : noPosition;
            return c == quote ? p + 1 : next;
        };
        const std::size_t single = runEnd('\'', singleNext, singleAfter);
        const std::size_t dbl = runEnd('"', doubleNext, doubleAfter);
        // The older value must move to the p + 2 slot before the p + 1 slot is overwritten.
        singleAfter = singleNext;
        singleNext = single;
        doubleAfter = doubleNext;
        doubleNext = dbl;
    }
    return close;
}

std::vector<std::pair<std::string, std::int64_t>>
twigRegions(std::string_view text, SourceExtractionResult &result, const CancellationToken &cancellation) {
    const std::u32string storage = Unicode::toScalars(text);
    const std::u32string_view chars = storage;
    const std::size_t n = chars.size();
    std::vector<std::pair<std::string, std::int64_t>> regions;
    if (n < 2)
        return regions;

    Walker walk{chars};
    bool verbatim = false;
    bool transOpen = false;
    std::size_t transStart = 0;
    std::int64_t transLine = 0;
    while (walk.pos + 1 < n) {
        const std::size_t pos = walk.pos;
        if (pos % cancellationInterval == 0)
            cancellation.check();
        const char32_t kind = chars[pos + 1];
        if (chars[pos] != '{' || (kind != '{' && kind != '%' && kind != '#')) {
            walk.passTo(pos + 1);
            continue;
        }
        const std::int64_t tagLine = walk.line;
        std::size_t closer = noPosition;
        for (std::size_t o = pos + 2; o + 1 < n;) {
            const char32_t c = chars[o];
            // A comment may hold a lone apostrophe, as in {# don't #}, so quotes count only in the
            // other two kinds, where a closer inside a string must not end the tag.
            if (kind != '#' && (c == '\'' || c == '"')) {
                o = skipQuoted(chars, o);
                continue;
            }
            if (chars[o + 1] == '}' && c == (kind == '{' ? U'}' : kind)) {
                closer = o;
                break;
            }
            ++o;
        }
        if (closer == noPosition)
            throw SourceExtractionError::configuration(tr("Незакритий Twig-тег у рядку %lld.", tagLine));
        walk.passTo(closer + 2);
        if (kind == '#')
            continue;

        std::string content = slice(chars, pos + 2, closer);
        const std::string name = kind == '%' ? firstWord(content) : std::string();
        if (kind == '%') {
            if (name == "verbatim" || name == "raw") {
                verbatim = true;
                continue;
            }
            if (name == "endverbatim" || name == "endraw") {
                verbatim = false;
                continue;
            }
        }
        // Tested after the tag names, because endverbatim has to be recognized while `verbatim` is
        // on.
        if (verbatim)
            continue;
        if (kind == '%' && name == "trans") {
            transOpen = true;
            transStart = closer + 2;
            transLine = walk.line;
            continue;
        }
        if (kind == '%' && name == "endtrans" && transOpen) {
            transOpen = false;
            const std::string body(Unicode::trimWhitespaceAndNewlines(slice(chars, transStart, pos)));
            // Only constant text can be a message. An empty block, or one such as "Hi {{ name }}",
            // adds a warning and no entry.
            if (body.empty() || body.find("{{") != std::string::npos ||
                body.find("{%") != std::string::npos) {
                result.warnings.push_back(tr("%lld: складний блок trans пропущено; використовуйте сталі "
                                             "повідомлення з %%параметрами%%.",
                                             transLine));
            } else if (body.find_first_of(std::string_view("\0\x04", 2)) != std::string::npos) {
                // Such a message could not be compiled: NUL ends it and EOT separates a context.
                result.warnings.push_back(tr(
                    "%lld: рядок %@ містить керівний символ NUL або EOT і пропущений.", transLine, "trans"));
            } else {
                POEntry entry;
                entry.msgid = body;
                entry.references = {std::to_string(transLine)};
                entry.translations = {std::string()};
                result.entries.push_back(std::move(entry));
            }
            continue;
        }
        if (transOpen)
            continue;
        regions.emplace_back(std::move(content), tagLine);
    }
    if (transOpen)
        throw SourceExtractionError::configuration(tr("Блок trans не має endtrans."));
    return regions;
}

std::vector<SourceRegion> bladeRegions(std::string_view text, SourceExtractionResult &result,
                                       const CancellationToken &cancellation) {
    const std::u32string storage = Unicode::toScalars(text);
    const std::u32string_view chars = storage;
    const std::size_t n = chars.size();
    std::vector<SourceRegion> regions;
    std::vector<std::size_t> parentheses; // built on first need
    // Translation directives alone pass a prefix, so a prefix also sets `directive`: @lang('Hi')
    // gives the text __('Hi'). Regions start with PHP active because the tags around them are cut
    // away.
    auto region = [&](std::size_t begin, std::size_t end, std::int64_t line, std::string prefix = {}) {
        regions.push_back(SourceRegion{prefix + slice(chars, begin, end), line, true, !prefix.empty(), true});
    };

    Walker walk{chars};
    while (walk.pos < n) {
        const std::size_t pos = walk.pos;
        if (pos % cancellationInterval == 0)
            cancellation.check();
        const std::int64_t line = walk.line;

        // Tested before the echo, whose opener "{{" also matches here. The search starts behind
        // the opener, so its own hyphens cannot close it: "{{--}}" counts as open.
        if (matches(chars, pos, U"{{--")) {
            const std::size_t end = find(chars, pos + 4, U"--}}");
            if (end == noPosition) {
                result.warnings.push_back(tr("%lld: незакритий коментар Blade {{-- … --}}.", line));
                break;
            }
            walk.passTo(end + 4);
            continue;
        }
        // An echo escaped with "@" is page text and gives no region. If it never closes, the rest
        // of the page is skipped.
        if (matches(chars, pos, U"@{{") || matches(chars, pos, U"@{!!")) {
            const std::u32string_view closer = chars[pos + 2] == '{' ? U"}}" : U"!!}";
            const std::size_t end = find(chars, pos + 3, closer);
            walk.passTo(end == noPosition ? n : end + closer.size());
            continue;
        }
        if (matches(chars, pos, U"{{") || matches(chars, pos, U"{!!")) {
            const bool raw = chars[pos + 1] == '!';
            const std::u32string_view closer = raw ? U"!!}" : U"}}";
            const std::size_t begin = pos + (raw ? 3 : 2);
            // Quotes are respected, so the braces inside {{ '}}' }} stay part of the expression.
            const std::size_t end = findOutsideQuotes(chars, begin, closer);
            if (end == noPosition) {
                result.warnings.push_back(tr("%lld: незакритий вираз Blade.", line));
                break;
            }
            region(begin, end, line);
            walk.passTo(end + closer.size());
            continue;
        }
        if (chars[pos] != '@') {
            walk.passTo(pos + 1);
            continue;
        }
        if (matches(chars, pos, U"@@")) {
            walk.passTo(pos + 2);
            continue;
        }
        const bool startsName =
            pos + 1 < n && (chars[pos + 1] == '_' || Unicode::isAlphabetic(chars[pos + 1]));
        // The "@" in the middle of "a@b" starts no directive.
        const bool free = pos == 0 || (!SourceLexer::isIdentifierPart(chars[pos - 1]) &&
                                       chars[pos - 1] != '.' && chars[pos - 1] != '@');
        if (!startsName || !free) {
            walk.passTo(pos + 1);
            continue;
        }
        std::size_t h = pos + 1;
        while (h < n && (chars[h] == ':' || SourceLexer::isIdentifierPart(chars[h])))
            ++h;
        // k passes the space in "@if ($x)" while h stays at the end of the name, which is where
        // the walk resumes when there are no arguments.
        std::size_t k = h;
        while (k < n && Unicode::isHorizontalSpace(chars[k]))
            ++k;
        const bool hasArguments = k < n && chars[k] == '(';
        const std::string name = slice(chars, pos + 1, h);

        if (name == "verbatim") {
            const std::size_t end = find(chars, h, U"@endverbatim");
            if (end == noPosition)
                break;
            walk.passTo(end + 12);
            continue;
        }
        // The form with arguments, @php($x = 1), opens no block and is handled below like other
        // directives.
        if (name == "php" && !hasArguments) {
            const std::size_t end = findOutsideQuotes(chars, h, U"@endphp");
            if (end == noPosition) {
                result.warnings.push_back(tr("%lld: блок @php не має @endphp.", line));
                break;
            }
            region(h, end, line);
            walk.passTo(end + 7);
            continue;
        }
        if (!hasArguments) {
            walk.passTo(h);
            continue;
        }
        // Directives whose parentheses never close would each scan to the end; the table answers every
        // directive of the page from one pass.
        if (parentheses.empty())
            parentheses = detail::closingParentheses(chars, cancellation);
        // The index is valid even when the "(" is the last scalar, as the table has n + 1 entries.
        // For the same reason a built table is never empty and is built once.
        const std::size_t close = parentheses[k + 1];
        const bool translation = name == "lang" || name == "choice";
        // The walk resumes right after the name, so echoes behind an unclosed "(" are still found.
        if (close == noPosition) {
            if (translation)
                result.warnings.push_back(tr("%lld: незакриті дужки в @%@.", line, name));
            walk.passTo(h);
            continue;
        }
        region(k, close + 1, line, translation ? "__" : "");
        walk.passTo(close + 1);
    }
    return regions;
}

} // namespace VelaCore::SourceExtractor
