/*
 * Checks how Twig and Blade template text is cut into code regions with line numbers. Both finders
 * are run over tables of small texts, and each case compares the returned regions with what the
 * call left in the SourceExtractionResult passed to it. Twig trans blocks end up there as entries,
 * and an unclosed Twig tag throws, while an unclosed Blade construct gives at most a warning. The
 * parenthesis table behind directive matching is compared with a plain scanner on random texts,
 * and the last tests cover cancellation and running time on 2 MiB inputs.
 */
#include "core/extraction/TemplateRegions.h"

#include "core/extraction/SourceExtractionError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <stop_token>

using namespace VelaCore;
using Pairs = std::vector<std::pair<std::string, std::int64_t>>;

namespace {

// Returns the description of the error twigRegions throws, or an empty string when it throws none,
// so a missing error shows up as a mismatch with the expected message.
std::string twigError(std::string_view text) {
    SourceExtractionResult result;
    try {
        SourceExtractor::twigRegions(text, result);
    } catch (const SourceExtractionError &e) {
        EXPECT_EQ(e.kind(), SourceExtractionError::Kind::configuration);
        return e.description();
    }
    return "";
}

// Builds an expected region. The third and fifth fields are true in each Blade expectation here;
// only the text, the line and `directive` vary. `directive` is set for @lang and @choice, whose
// text comes back rewritten as a call to `__`.
SourceRegion blade(std::string text, std::int64_t line, bool directive = false) {
    return SourceRegion{std::move(text), line, true, directive, true};
}

const std::string complexTrans =
    ": складний блок trans пропущено; використовуйте сталі повідомлення з %параметрами%.";

} // namespace

TEST(TemplateRegionsTest, TwigCutsTagsAndTurnsTransBlocksIntoEntries) {
    const struct {
        std::string text;
        Pairs regions;
        std::vector<std::string> msgids; // with their reference lines after a "@"
        std::vector<std::string> warnings;
    } cases[] = {
        {"{{ 'Hi'|trans }}", {{" 'Hi'|trans ", 1}}, {}, {}},
        {"{% set t = 'Hi'|trans %}", {{" set t = 'Hi'|trans ", 1}}, {}, {}},
        {"{% trans %}Hello{% endtrans %}", {}, {"Hello@1"}, {}},
        {"{%- trans -%}\n Hello %name%\n{%- endtrans -%}", {}, {"Hello %name%@1"}, {}},
        {"{% trans %}Hi {{ name }}{% endtrans %}", {}, {}, {"1" + complexTrans}},
        {"{% trans %} \n {% endtrans %}", {}, {}, {"1" + complexTrans}},
        {"{% trans %}x{% if a %}{% endtrans %}{{ b }}", {{" b ", 1}}, {}, {"1" + complexTrans}},
        {"{% trans %}A{% trans\n%}B{% endtrans %}", {}, {"B@2"}, {}},
        {"{% endtrans %}", {{" endtrans ", 1}}, {}, {}},
        {"{{ '}}' }}", {{" '}}' ", 1}}, {}, {}},
        {"{{ \"a\\\"}}\" }}{% 'x%}' %}", {{" \"a\\\"}}\" ", 1}, {" 'x%}' ", 1}}, {}, {}},
        {"{# {{ x }} #}", {}, {}, {}},
        {"{# ' #}{{ a }}", {{" a ", 1}}, {}, {}},
        {"{% verbatim %}{{ 'x'|trans }}{% trans %}{% endverbatim %}", {}, {}, {}},
        {"{% raw %}{{ a }}{% endverbatim %}{{ b }}", {{" b ", 1}}, {}, {}},
        {"x", {}, {}, {}},
        {"", {}, {}, {}},
        {"}}{", {}, {}, {}},
        {"a\n\n{{ x\n\n}} {%\ntrans\n\n%}M{% endtrans %}", {{" x\n\n", 3}}, {"M@8"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A new result for each case, so that the entries and warnings compared below come from
        // this text alone.
        SourceExtractionResult result;
        EXPECT_EQ(SourceExtractor::twigRegions(c.text, result), c.regions);
        std::vector<std::string> msgids;
        for (const auto &e : result.entries) {
            // An entry without references becomes "msgid@", which no case expects, so a lost line
            // number fails the comparison instead of indexing an empty list.
            msgids.push_back(e.msgid + "@" + (e.references.empty() ? "" : e.references[0]));
            // One empty string, not an empty list: the single form exists and is still
            // untranslated.
            EXPECT_EQ(e.translations, std::vector<std::string>{""});
            EXPECT_TRUE(e.extractedComments.empty() && e.flags.empty() && !e.context && !e.msgidPlural);
        }
        EXPECT_EQ(msgids, c.msgids);
        EXPECT_EQ(result.warnings, c.warnings);
    }
}

// The line in the message is the one where the tag opens: two newlines precede the tag in "a\n\n{{
// x", which gives 3. In "\n{% x '%}" the quote opens a string that swallows the closing mark, so
// the tag counts as unclosed.
TEST(TemplateRegionsTest, TwigFailsOnOpenTagsAndBlocks) {
    EXPECT_EQ(twigError("{% trans %}"), "Блок trans не має endtrans.");
    EXPECT_EQ(twigError("{% trans %}Hello"), "Блок trans не має endtrans.");
    EXPECT_EQ(twigError("a\n\n{{ x"), "Незакритий Twig-тег у рядку 3.");
    EXPECT_EQ(twigError("\n{% x '%}"), "Незакритий Twig-тег у рядку 2.");
    EXPECT_EQ(twigError("{# x }"), "Незакритий Twig-тег у рядку 1.");
    EXPECT_EQ(twigError("{{}"), "Незакритий Twig-тег у рядку 1.");
}

TEST(TemplateRegionsTest, BladeCutsEchoesBlocksAndDirectives) {
    const struct {
        std::string text;
        std::vector<SourceRegion> regions;
        std::vector<std::string> warnings;
    } cases[] = {
        {"{{ $a ?? '}}' }}", {blade(" $a ?? '}}' ", 1)}, {}},
        {"x\n{!! __('y') !!}", {blade(" __('y') ", 2)}, {}},
        {"@{{ __('x') }} @{!! y !!} {{ z }}", {blade(" z ", 1)}, {}},
        {"@{{ never closed {{ z }}", {}, {}},
        {"@lang('messages.hi')", {blade("__('messages.hi')", 1, true)}, {}},
        {"@choice('a|b', $n)", {blade("__('a|b', $n)", 1, true)}, {}},
        {"@if(__('Yes'))", {blade("(__('Yes'))", 1)}, {}},
        {"@if ($x)\n@endif", {blade("($x)", 1)}, {}},
        {"@foreach($items as $i)\n  {{ $i }}\n@endforeach",
         {blade("($items as $i)", 1), blade(" $i ", 2)},
         {}},
        {"mail@example.com a.@if(x) @@if(y) x@@lang('z') @endif @ (", {}, {}},
        {"@section:title('T')", {blade("('T')", 1)}, {}},
        {"@lang('a')')", {blade("__('a')", 1, true)}, {}},
        {"@if(')') ", {blade("(')')", 1)}, {}},
        {"@if(\"\\\")\") ", {blade("(\"\\\")\")", 1)}, {}},
        {"{{-- {{ a }} --}}{{ b }}", {blade(" b ", 1)}, {}},
        {"{{ a }}\n{{-- open {{ b }}", {blade(" a ", 1)}, {"2: незакритий коментар Blade {{-- … --}}."}},
        {"{{ a }}\n{{ __('x')\n@lang('y')", {blade(" a ", 1)}, {"2: незакритий вираз Blade."}},
        {"@lang('a'\n{{ b }}", {blade(" b ", 2)}, {"1: незакриті дужки в @lang."}},
        {"@choice(\n@if(c", {}, {"1: незакриті дужки в @choice."}},
        {"@php $a = __('x'); @endphp {{ b }}", {blade(" $a = __('x'); ", 1), blade(" b ", 1)}, {}},
        {"@php echo '@endphp'; @endphp", {blade(" echo '@endphp'; ", 1)}, {}},
        {"@php(__('x'))", {blade("(__('x'))", 1)}, {}},
        {"\n@php\n$a;", {}, {"2: блок @php не має @endphp."}},
        {"@verbatim {{ a }} @endverbatim {{ b }}", {blade(" b ", 1)}, {}},
        {"@verbatim {{ a }}", {}, {}},
        {"@if(')\n@if(x)", {blade("(x)", 2)}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SourceExtractionResult result;
        EXPECT_EQ(SourceExtractor::bladeRegions(c.text, result), c.regions);
        EXPECT_EQ(result.warnings, c.warnings);
        EXPECT_TRUE(result.entries.empty());
    }
}

// Entry p of the table is the index of the parenthesis closing a group already open at p, with
// quotes read afresh from p. For "(a)b)" entry 0 is 4, as the inner pair is skipped, and entry 1
// is 2.
TEST(TemplateRegionsTest, ParenthesisTableAgreesWithADirectScan) {
    // The closing parenthesis of a group open at `from`, scanned directly.
    auto direct = [](std::u32string_view s, std::size_t from) {
        // The group is open before the first character is read, so the answer is the `)` met at
        // depth 1.
        std::int64_t depth = 1;
        for (std::size_t p = from; p < s.size(); ++p) {
            if (s[p] == '\'' || s[p] == '"') {
                const char32_t quote = s[p];
                // A backslash matters only between quotes, where it hides the next character. As
                // the last character it carries p one past the end, which is why the check below
                // is >= and not ==.
                for (++p; p < s.size() && s[p] != quote; ++p)
                    if (s[p] == '\\')
                        ++p;
                if (p >= s.size())
                    break;
            } else if (s[p] == '(') {
                ++depth;
            } else if (s[p] == ')') {
                if (depth == 1)
                    return p;
                --depth;
            }
        }
        return SourceExtractor::detail::noPosition;
    };
    std::mt19937 random(7);
    // Nine of the eleven characters are parentheses, quotes or the backslash, so even short texts
    // nest and escape often. Length 0 can be drawn too.
    const std::u32string alphabet = U"(()))''\"\\ax";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 40);
    for (int round = 0; round < 2000; ++round) {
        std::u32string s;
        for (std::size_t i = length(random); i > 0; --i)
            s.push_back(alphabet[pick(random)]);
        auto table = SourceExtractor::detail::closingParentheses(s);
        // The table has one entry more than the text has characters: the last is for a group
        // opened at the very end, which nothing can close.
        ASSERT_EQ(table.size(), s.size() + 1);
        for (std::size_t p = 0; p <= s.size(); ++p)
            ASSERT_EQ(table[p], direct(s, p)) << "at " << p << " in a random text of round " << round;
    }
}

// The stop is requested before the calls, so even a text this short must reach a check of the
// token.
TEST(TemplateRegionsTest, FindersStopWhenCancelled) {
    std::stop_source source;
    source.request_stop();
    CancellationToken token(source.get_token());
    SourceExtractionResult result;
    EXPECT_THROW(SourceExtractor::twigRegions("{{ a }}", result, token), CancellationError);
    EXPECT_THROW(SourceExtractor::bladeRegions("{{ a }}", result, token), CancellationError);
}

TEST(TemplateRegionsTest, FindersRunInLinearTime) {
    const std::size_t size = 2 * 1024 * 1024;
    // Repeats the unit until the text reaches `size`, so the last copy may run past it.
    auto repeat = [&](std::string_view unit, std::string_view head = {}) {
        std::string s(head);
        while (s.size() < size)
            s += unit;
        return s;
    };
    auto timed = [](const std::function<void()> &fn) {
        auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Seconds, chosen wide enough for slow machines: at 2^21 characters a quadratic scan would
    // need about 2^42 steps.
    const double limit = 60;
    SourceExtractionResult result;
    // The unit is 23 characters long, which makes about 91,000 regions, well above the bound of
    // size / 30, about 69,900. The count shows that the text was really scanned.
    EXPECT_LT(timed([&] {
                  EXPECT_GT(SourceExtractor::twigRegions(repeat("<p>{{ 'a'|trans }}</p>\n"), result).size(),
                            size / 30);
              }),
              limit);
    // Each quote after the first is escaped, so the string opened in the head runs to the end of
    // the text and hides all the `}}` on the way.
    EXPECT_LT(timed([&] {
                  EXPECT_THROW(SourceExtractor::twigRegions(repeat("\\'}} ", "{{ '"), result),
                               SourceExtractionError);
              }),
              limit);
    // Directives whose parentheses never close, in every quoting phase.
    for (std::string_view unit : {"@if(", "@if('", "@if(\\'\"", "@lang("}) {
        SourceExtractionResult warnings;
        EXPECT_LT(timed([&] { EXPECT_TRUE(SourceExtractor::bladeRegions(repeat(unit), warnings).empty()); }),
                  limit);
    }
    EXPECT_LT(timed([&] { SourceExtractor::bladeRegions(repeat("{{ a }} @php b @endphp @x(c)\n"), result); }),
              limit);
    EXPECT_LT(timed([&] { SourceExtractor::bladeRegions(repeat("'", "{{ "), result); }), limit);
}
