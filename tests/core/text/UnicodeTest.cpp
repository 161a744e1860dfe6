/*
 * Checks the Unicode helpers on UTF-8 text: equivalence, case, character classes, validation,
 * splitting into scalars and graphemes, and folding for search. Most tests run a table of inputs
 * with fixed results. Two others use forEachGrapheme as the reference for lastGrapheme, and one
 * compares searchFolded with the same steps done in Python.
 */
#include "core/text/Unicode.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <unordered_map>
#include <vector>

using namespace VelaCore;

namespace {
const std::string precomposed = "caf\xC3\xA9";   // café with U+00E9
const std::string decomposed = "cafe\xCC\x81";   // café with e + U+0301
} // namespace

TEST(UnicodeTest, CanonicallyEquivalentTextsAreEqualAndHashEqual) {
    EXPECT_TRUE(Unicode::canonicalEquals(precomposed, decomposed));
    EXPECT_EQ(Unicode::canonicalHash(precomposed), Unicode::canonicalHash(decomposed));
    EXPECT_FALSE(Unicode::canonicalEquals(precomposed, "cafe"));
    EXPECT_EQ(Unicode::nfc(decomposed), precomposed);
    EXPECT_TRUE(Unicode::isNFC(precomposed));
    EXPECT_FALSE(Unicode::isNFC(decomposed));

    // The map needs both functors: equality alone would not help if the two spellings hashed to
    // different buckets.
    std::unordered_map<std::string, int, Unicode::CanonicalHash, Unicode::CanonicalEqual> map;
    map[precomposed] = 1;
    EXPECT_EQ(map.count(decomposed), 1u);
}

TEST(UnicodeTest, CaseInsensitiveEqualityUsesFullFoldingAndEquivalence) {
    // Some literals below are split before an "e" because a hex escape takes in every hex digit
    // that follows, and "\x9Fe" would be a single escape.
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"FUZZY", "fuzzy", true},
        {"Stra\xC3\x9F" "e", "STRASSE", true},          // ß folds to ss
        {"CAFE\xCC\x81", "caf\xC3\xA9", true},          // decomposed upper vs precomposed lower
        {" fuzzy", "fuzzy", false},                     // no trimming
        {"\xC4\xB0", "i\xCC\x87", true},                // İ folds to i + combining dot
        {"abc", "abd", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Unicode::caseInsensitiveEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(UnicodeTest, FullCaseMappingsWithRootLocale) {
    EXPECT_EQ(Unicode::uppercased("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(Unicode::lowercased("FUZZY"), "fuzzy");
    EXPECT_EQ(Unicode::lowercased("\xC4\xB0"), "i\xCC\x87"); // root locale, not Turkish
    EXPECT_EQ(Unicode::uppercased("i"), "I");
}

TEST(UnicodeTest, CharacterClasses) {
    EXPECT_TRUE(Unicode::isHorizontalSpace(U'\t'));
    EXPECT_TRUE(Unicode::isHorizontalSpace(U'\u00A0'));
    EXPECT_TRUE(Unicode::isHorizontalSpace(U'\u3000'));
    // Line breaks are not horizontal space, and that includes the line separator U+2028 as well as
    // the line feed.
    EXPECT_FALSE(Unicode::isHorizontalSpace(U'\n'));
    EXPECT_FALSE(Unicode::isHorizontalSpace(U'\u2028'));
    for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029', U' '})
        EXPECT_TRUE(Unicode::isWhitespaceOrLineBreak(c)) << std::hex << static_cast<unsigned>(c);
    // The zero width space is not white space in Unicode, despite its name.
    EXPECT_FALSE(Unicode::isWhitespaceOrLineBreak(U'\u200B'));
    EXPECT_TRUE(Unicode::isWhiteSpace(U'\u0085'));
    EXPECT_FALSE(Unicode::isWhiteSpace(U'x'));
}

TEST(UnicodeTest, TrimsByScalarClass) {
    EXPECT_EQ(Unicode::trimHorizontalSpace("\t\xC2\xA0 fuzzy \xE3\x80\x80"), "fuzzy");
    // The line feeds are not horizontal space, so they stay, and trimming stops at them.
    EXPECT_EQ(Unicode::trimHorizontalSpace("\nfuzzy\n"), "\nfuzzy\n");
    EXPECT_EQ(Unicode::trimWhitespaceAndNewlines("\r\n x \xE2\x80\xA8"), "x");
    EXPECT_EQ(Unicode::trimHorizontalSpace("   "), "");
}

TEST(UnicodeTest, StrictUTF8Validation) {
    // Strings with a NUL are built with an explicit length, since the literal alone would end at
    // the NUL. The real U+FFFD must pass, so validity cannot be judged by finding that character
    // after decoding. In "abcdefgh\xFF" the bad byte comes right after eight ASCII bytes, where a
    // check that skips such blocks must still look.
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain ascii text that is longer than eight bytes", true},
        {precomposed, true},
        {"\xF0\x9F\x98\x80", true},
        {std::string("a\0b", 3), true},
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // truncated
        {"abcdefgh\xFF", false},
        {"\xEF\xBF\xBD", true}, // a real U+FFFD
    };
    for (const auto &c : cases)
        EXPECT_EQ(Unicode::isValidUTF8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(UnicodeTest, ScalarsAndGraphemes) {
    std::vector<char32_t> scalars;
    Unicode::forEachScalar("a\xC3\xA9\xF0\x9F\x98\x80", [&](char32_t c, std::size_t, std::size_t) { scalars.push_back(c); });
    EXPECT_EQ(scalars, (std::vector<char32_t>{U'a', U'\u00E9', U'\U0001F600'}));

    std::vector<std::string> clusters;
    Unicode::forEachGrapheme("a\r\nb" + decomposed + "\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6",
                             [&](std::string_view g) { clusters.emplace_back(g); });
    // CR LF is one grapheme, the combining accent stays with its "e", and the two regional
    // indicators form one flag.
    EXPECT_EQ(clusters, (std::vector<std::string>{"a", "\r\n", "b", "c", "a", "f", "e\xCC\x81",
                                                  "\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6"}));
    EXPECT_EQ(Unicode::graphemeCount("x\r\ny"), 3u);
}

TEST(UnicodeTest, ExcerptKeepsWholeScalarsAndMarksWhatIsLeftOut) {
    const std::string euro = "\xE2\x82\xAC";
    // The limit counts scalars, not bytes: three euro signs are nine bytes and still fit a limit
    // of 3. The mark is added only when something was cut, so "abc" at 3 has none.
    struct Case {
        std::string text;
        std::size_t limit;
        std::string excerpt;
    };
    for (const Case &k : std::vector<Case>{
             {"", 3, ""},
             {"abc", 3, "abc"},
             {"abcd", 3, "abc…"},
             {euro + euro + euro + euro, 3, euro + euro + euro + "…"},
             {"a\xFF\xFE!", 2, "a\xFF…"}, // an invalid byte counts as one
             {std::string(1 << 20, '\0'), 2, std::string(2, '\0') + "…"},
         }) {
        // The message shows only the first ten bytes, because one of the texts is a megabyte long.
        EXPECT_EQ(Unicode::excerpt(k.text, k.limit), k.excerpt) << k.text.substr(0, 10);
    }
    // Without a limit argument 80 scalars are kept.
    EXPECT_EQ(Unicode::excerpt(std::string(81, 'x')), std::string(80, 'x') + "…");
}

TEST(UnicodeTest, CodePointOrderComparesNFCForms) {
    EXPECT_EQ(Unicode::compareCodePoints(precomposed, decomposed), 0);
    EXPECT_LT(Unicode::compareCodePoints("Z", "a"), 0);
    // Comparing UTF-16 units would give the opposite order, since U+1F600 begins with the unit
    // D83D, which is below FFFD.
    EXPECT_LT(Unicode::compareCodePoints("\xEF\xBF\xBD", "\xF0\x9F\x98\x80"), 0); // U+FFFD < U+1F600
}

TEST(UnicodeTest, LastGraphemeMatchesForwardSegmentation) {
    // The result often depends on more than the last two scalars. With four regional indicators
    // the last flag is the second pair, which can be known only by counting back through the whole
    // run.
    const std::vector<std::string> texts = {
        "",
        "a",
        "ab",
        "a\r\n",
        "\r\n",
        "\n\r",
        "я.",
        "я",
        "e\u0301",
        "x \u0301",
        "\u0915\u094D\u0937",
        "\U0001F1FA\U0001F1E6\U0001F1FA\U0001F1E6",
        "\U0001F469\u200D\U0001F4BB",
        "\u0600a",
        "a\u0600",
        "text\u00A0",
        "\u3000",
        "\n\u0301",
        std::string("a\0", 2),
        "\xFF",
        "\u1100\u1161\u11A8",
        "x\u1100\u1161",
        "\U0001F44D\U0001F3FD",
        "x\u200D",
        "\u0915\u093F",
        "a\r",
        "я\r\n",
        "\u0600\n",
        "ab\U0001F600",
        "\u200D\U0001F600",
        "\u00E9\u3000",
        "e\u0301x",
        "\u0915\u094D\u200D\u0937",
    };
    for (const auto &text : texts) {
        std::string_view last;
        Unicode::forEachGrapheme(text, [&](std::string_view c) { last = c; });
        std::string_view got = Unicode::lastGrapheme(text);
        EXPECT_EQ(got, last) << "text of " << text.size() << " bytes";
        // The result is a suffix of the text itself.
        EXPECT_EQ(got.data() + got.size(), text.data() + text.size());
    }
}

TEST(UnicodeTest, LastGraphemeMatchesForwardSegmentationOnRandomMixes) {
    // Scalars that take part in most cluster rules: marks, joiners, conjuncts, Hangul, flags, emoji, CR LF.
    const char32_t pool[] = {U'a',          U'.',          U' ',      U'\r',     U'\n',
                             U'\u00A0',     U'\u0436',     U'\u0301', U'\u0915', U'\u094D',
                             U'\u0937',     U'\u093F',     U'\u0600', U'\u1100', U'\u1161',
                             U'\u11A8',     U'\uAC00',     U'\u200D', U'\u200C', U'\U0001F1FA',
                             U'\U0001F600', U'\U0001F3FD', U'\u3000', U'\u0E33', U'\uFE0F'};
    // The fixed start value makes every run test the same texts, so a failure can be repeated.
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // The unsigned state wraps at 32 bits. The upper bits are used because the low bits of
        // such a generator repeat after short periods.
        return (state >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // The length, 1 to 6 scalars, is drawn once, before the first round of the loop.
        for (std::uint32_t len = next() % 6 + 1; len > 0; --len)
            Unicode::appendScalar(text, pool[next() % std::size(pool)]);
        std::string_view last;
        Unicode::forEachGrapheme(text, [&](std::string_view c) { last = c; });
        ASSERT_EQ(Unicode::lastGrapheme(text), last) << testing::PrintToString(text);
    }
}

TEST(UnicodeTest, ConvertsTextToScalarsAndBack) {
    const std::string text = "a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(Unicode::toScalars(text), U"a\u00e9\u20ac\U0001F600");
    EXPECT_EQ(Unicode::fromScalars(Unicode::toScalars(text)), text);
    // An invalid byte becomes U+FFFD, so only valid text survives the way there and back
    // unchanged.
    EXPECT_EQ(Unicode::toScalars("x\xff"), U"x\uFFFD");
}

namespace {
// Texts that exercise every step of the search folding: marks on Latin, Greek, Cyrillic, Hebrew and
// Devanagari letters (nonspacing ones go, spacing and enclosing ones stay), compatibility characters that
// only case folding touches, multi-scalar foldings, Hangul that decomposes into letters, and ASCII.
const std::vector<std::string> &foldingSamples() {
    static const std::vector<std::string> samples = {
        "  ÉCOLE ",
        "e\u0301cole",
        "Straße ẞ",
        "ﬁle ﬀ",
        "İstanbul ı",
        "ΣΊΣΥΦΟΣ ς ΐ",
        "Ǆ ǅ ŉ ǰ",
        "\u212B \u2126 Ⅻ", // angstrom and ohm signs
        "ПРИВІТ, їжак Й Ґанок Ё",
        "한국어",
        "Việt Nam ḝ",
        "a\u0300\u0301\u0323 b\u20DD", // stacked marks; an enclosing circle (Me)
        "कि क् क़",
        "שָׁלוֹם",
        "Ꭰꭰ", // Cherokee folds lower case to upper
        "Plain ASCII, MIXED case: 42!",
        "",
    };
    return samples;
}
} // namespace

TEST(UnicodeTest, SearchFoldingMatchesPythonsUnicodeDatabase) {
    // Only the plain name is looked up as a command; any other interpreter that python3() names is
    // used without this check.
    if (TestSupport::python3() == "python3" && !TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "python3 is not available";
    // NFD, drop category Mn, NFC, casefold: each step as Python's own unicodedata and str.casefold do it.
    const char *script = "import json, sys, unicodedata as u\n"
                         "for line in sys.stdin:\n"
                         "    s = json.loads(line)\n"
                         "    s = ''.join(c for c in u.normalize('NFD', s) if u.category(c) != 'Mn')\n"
                         "    print(json.dumps(u.normalize('NFC', s).casefold()))\n";
    std::string input;
    for (const auto &sample : foldingSamples())
        input += nlohmann::json(sample).dump() + "\n";
    auto result = TestSupport::run(TestSupport::python3() + " -c " + TestSupport::shellQuote(script), input);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    // Answers carry no key and are matched to the samples by order alone, so a missing line stops
    // the test.
    for (const auto &sample : foldingSamples()) {
        ASSERT_TRUE(std::getline(lines, line));
        SCOPED_TRACE(sample);
        EXPECT_EQ(Unicode::searchFolded(sample), nlohmann::json::parse(line).get<std::string>());
    }
}

TEST(UnicodeTest, SearchFoldingFindsTextsThatDifferOnlyInCaseAndAccents) {
    struct Case {
        std::string query, text;
        bool found;
    } cases[] = {
        {"ÉCOLE", "une ecole", true},
        {"ecole", "École", true},
        {"strasse", "Straße", true},
        {"ЙОГО", "иого", true},
        {"cafe", "cafès", true},
        {"cafes", "caf", false},
        {"ab", std::string("x\0AB", 4), true}, // NUL is kept as text
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query + " in " + c.text);
        // Both sides are folded and then searched byte by byte: "Straße" becomes "strasse", and
        // "ЙОГО" becomes "иого" once the breve is dropped. Folding only one side would miss these.
        EXPECT_EQ(Unicode::searchFolded(c.text).find(Unicode::searchFolded(c.query)) != std::string::npos,
                  c.found);
    }
    EXPECT_EQ(Unicode::searchFolded(std::string("A\0B", 3)), std::string("a\0b", 3));
}
