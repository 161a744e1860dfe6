/*
 * Checks how a PO value is escaped, measured and wrapped into quoted lines. The first tests use
 * fixed tables and go from the parts to the whole: tokens, display widths, break classes, pair
 * rules and then render, which turns a keyword and value into lines. The last two run render over
 * texts from the system's MO files, which a Python script dumps once into a PO file and a JSON
 * list that both tests share. One compares the result with msgcat where the rules agree, the other
 * checks break rules that must hold for every text. Both skip when no texts could be read.
 */
#include "core/po/POString.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/text/Unicode.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

using namespace VelaCore;
using namespace VelaCore::POString;

namespace {

// Rendered lines carry no line end, so one is added to each, the last included, to compare them
// with PO text as a single string.
std::string lines(const std::vector<std::string> &ls) {
    std::string out;
    for (const auto &l : ls)
        out += l + "\n";
    return out;
}

} // namespace

// Octal escapes have three digits even for NUL, so a digit that follows in the value cannot be
// read as part of the escape. U+0085, U+2028 and U+2029 stay raw although Unicode treats them as
// line breaks.
TEST(POStringWrappingTest, EscapesControlsQuotesAndBackslashOnly) {
    struct Case {
        std::string value;
        std::string escaped;
    };
    const Case cases[] = {
        {"\a\b\t\v\f\r", "\\a\\b\\t\\v\\f\\r"},
        {std::string("\0", 1), "\\000"},
        {"\x1b\x01\x1f\x7f", "\\033\\001\\037\\177"},
        {"\"q\" \\", "\\\"q\\\" \\\\"},
        {"Привіт 日本 \u0085\u2028\u2029", "Привіт 日本 \u0085\u2028\u2029"},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (const auto &t : tokens(c.value))
            joined += t.text;
        EXPECT_EQ(joined, c.escaped) << c.value;
    }
    // Only a line feed forces a break, and the break comes after its token: "a\nb" gives a, \n and
    // b, with the flag on the middle one.
    auto t = tokens("a\nb");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1], (Token{"\\n", true}));
    EXPECT_FALSE(t[0].hardBreakAfter);
    EXPECT_TRUE(tokens("").empty());
}

TEST(POStringWrappingTest, DisplayWidthCountsWideAsTwoAndMarksAsZero) {
    struct Case {
        char32_t scalar;
        int width;
    };
    // Neighbouring code points can differ, so the table pins the edges: U+1100 and U+115F take two
    // columns but U+1160 one, and U+0903 takes one although U+0301 takes none. Some emoji count as
    // one column.
    const Case cases[] = {
        {U'a', 1},          {U'\x1b', 1},       {U'\u0301', 0},     {U'\u20DD', 0}, {U'\u00AD', 0},
        {U'\u200B', 0},     {U'\u0903', 1},     {U'\u1100', 2},     {U'\u115F', 2}, {U'\u1160', 1},
        {U'日', 2},         {U'\uAC00', 2},     {U'\uFF01', 2},     {U'\uFF61', 1}, {U'\uFFE6', 2},
        {U'\U00020000', 2}, {U'\U0001F600', 2}, {U'\U0001F321', 1}, {U'\u231A', 1}, {U'\u302A', 0},
        {U'\u3000', 2},     {U'Я', 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(displayWidth(c.scalar), c.width) << std::hex << static_cast<unsigned>(c.scalar);
    // Adds up to 1 + 0 + 2 + 2 + 1: the accent adds nothing to its e, and each ideograph takes two
    // columns.
    EXPECT_EQ(displayWidth(std::string_view("e\u0301日本x")), 6);
}

TEST(POStringWrappingTest, BreakClassesFollowTheirTable) {
    using B = BreakClass;
    struct Case {
        char32_t scalar;
        B cls;
    };
    // Look-alikes may fall into different classes: '<' is OP but '>' is AL, ')' is CP but '}' is
    // CL, ':' is IS but its full-width form is NS, and the no-break space is AL rather than SP.
    const Case cases[] = {
        {U' ', B::SP},      {U'!', B::EX},      {U'?', B::EX},      {U'\uFF01', B::EX}, {U'"', B::QU},
        {U'\'', B::QU},     {U'«', B::QU},      {U'»', B::QU},      {U'(', B::OP},      {U'<', B::OP},
        {U'\u300C', B::OP}, {U')', B::CP},      {U']', B::CP},      {U'}', B::CL},      {U'\u3002', B::CL},
        {U'\uFF0C', B::CL}, {U',', B::IS},      {U':', B::IS},      {U'-', B::HY},      {U'/', B::SY},
        {U'7', B::NU},      {U'$', B::PR},      {U'+', B::PR},      {U'\\', B::PR},     {U'%', B::PO},
        {U'|', B::BA},      {U'\u3041', B::NS}, {U'\u30FC', B::NS}, {U'\uFF1A', B::NS}, {U'\u05D0', B::HL},
        {U'\u05B0', B::HL}, {U'\u0301', B::CM}, {U'\u0903', B::CM}, {U'\u200D', B::CM}, {U'日', B::ID},
        {U'\u3042', B::ID}, {U'>', B::AL},      {U'#', B::AL},      {U'_', B::AL},      {U'\u00A0', B::AL},
        {U'\x01', B::AL},   {U'Ж', B::AL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(breakClass(c.scalar), c.cls) << std::hex << static_cast<unsigned>(c.scalar);
}

TEST(POStringWrappingTest, PairRulesDecideBreakOpportunities) {
    using B = BreakClass;
    struct Case {
        B l, r;
        std::optional<B> p;
        bool allowed;
    };
    // The order of a pair matters: SP then AL allows a break, AL then SP does not. The optional
    // third class can turn the answer round: HY then AL may break when it is AL, but not when it
    // is HL, SP or absent.
    const Case cases[] = {
        {B::AL, B::SP, {}, false},    {B::SP, B::AL, {}, true},     {B::SP, B::CL, {}, false},
        {B::SP, B::HY, {}, true},     {B::AL, B::HY, {}, false},    {B::AL, B::QU, {}, false},
        {B::HY, B::NU, B::AL, false}, {B::HY, B::AL, B::HL, false}, {B::HY, B::HL, B::HL, true},
        {B::HY, B::AL, B::AL, true},  {B::HY, B::AL, B::SP, false}, {B::HY, B::AL, {}, false},
        {B::HY, B::ID, {}, true},     {B::SY, B::PR, B::NU, false}, {B::SY, B::PR, B::AL, true},
        {B::SY, B::NU, {}, false},    {B::SY, B::AL, {}, true},     {B::IS, B::AL, {}, false},
        {B::IS, B::PO, B::NU, false}, {B::IS, B::ID, {}, true},     {B::CP, B::NU, {}, false},
        {B::CP, B::ID, {}, true},     {B::AL, B::OP, {}, false},    {B::NU, B::PO, {}, false},
        {B::AL, B::ID, {}, true},     {B::PR, B::ID, {}, false},    {B::PR, B::PR, {}, true},
        {B::PO, B::OP, {}, false},    {B::PO, B::PR, {}, true},     {B::ID, B::ID, {}, true},
        {B::ID, B::PO, {}, false},    {B::ID, B::NS, {}, false},    {B::BA, B::AL, {}, true},
        {B::EX, B::AL, {}, true},     {B::OP, B::AL, {}, false},    {B::QU, B::AL, {}, false},
        {B::CM, B::ID, {}, false},    {B::HL, B::AL, {}, false},
    };
    // A failure prints the classes as their enum numbers, with -1 for an absent third class.
    for (const auto &c : cases)
        EXPECT_EQ(canBreak(c.l, c.r, c.p), c.allowed) << static_cast<int>(c.l) << " " << static_cast<int>(c.r)
                                                      << " " << (c.p ? static_cast<int>(*c.p) : -1);
}

TEST(POStringWrappingTest, RendersOneLineOrEmptyFirstLineWithContinuations) {
    struct Case {
        const char *name;
        std::string keyword, value, dataPrefix, continuationPrefix;
        std::int64_t width;
        std::string expected;
    };
    const std::string words = "the quick brown fox jumps over";
    const std::string longWord(120, 'x');
    // The width covers prefix, keyword and both quotes: msgid, a space, two quotes and 73
    // characters make 81 columns, so 81 keeps one line and 80 moves the value below an empty first
    // string. A space at the end of a line counts too: behind "#~ ", "brown fox jumps" would fill
    // 20 columns exactly, but its space makes 21, so jumps moves down. A prefix that uses up the
    // whole width still leaves one word per line. A line feed forces the long form only when text
    // follows it.
    const Case cases[] = {
        {"empty value", "msgstr", "", "#~ ", "#~ ", 20, "#~ msgstr \"\"\n"},
        {"empty value unwrapped", "msgid", "", "", "", unlimitedWidth, "msgid \"\"\n"},
        {"final line feed fits", "msgid", "abc\n", "", "", 79, "msgid \"abc\\n\"\n"},
        {"interior line feed at unlimited width", "msgid", "a\nb", "", "", unlimitedWidth,
         "msgid \"\"\n\"a\\n\"\n\"b\"\n"},
        {"one long chunk stays", "msgid", longWord, "", "", 20, "msgid \"" + longWord + "\"\n"},
        {"six words at 20", "msgid", words, "", "", 20,
         "msgid \"\"\n\"the quick brown \"\n\"fox jumps over\"\n"},
        {"fits exactly", "msgid", std::string(71, 'a') + " b", "", "", 81,
         "msgid \"" + std::string(71, 'a') + " b\"\n"},
        {"one column over", "msgid", std::string(71, 'a') + " b", "", "", 80,
         "msgid \"\"\n\"" + std::string(71, 'a') + " b\"\n"},
        {"obsolete prefixes", "msgstr", words, "#~ ", "#~ ", 20,
         "#~ msgstr \"\"\n#~ \"the quick \"\n#~ \"brown fox \"\n#~ \"jumps over\"\n"},
        {"limit floors at one", "msgid", "aaaa bbbb cccc dddd", "", "#| wide prefix here ", 20,
         "msgid \"\"\n#| wide prefix here \"aaaa \"\n#| wide prefix here \"bbbb \"\n"
         "#| wide prefix here \"cccc \"\n#| wide prefix here \"dddd\"\n"},
        {"final line feed after wrap", "msgid", "aaaa bbbb cccc\n", "", "", 20,
         "msgid \"\"\n\"aaaa bbbb cccc\\n\"\n"},
        {"wide ideographs break anywhere", "msgid", "日本語日本語日本語日本語。", "", "", 20,
         "msgid \"\"\n\"日本語日本語日本語\"\n\"日本語。\"\n"},
        {"hyphen after letters breaks after it", "msgid", "aaaaaa-bbbbbbbb-cccccc", "", "", 20,
         "msgid \"\"\n\"aaaaaa-bbbbbbbb-\"\n\"cccccc\"\n"},
        {"escaped quote breaks like PR before, AL after", "msgid", "aaaa bbbbbbbbbbb \"ccc\"", "", "", 20,
         "msgid \"\"\n\"aaaa bbbbbbbbbbb \"\n\"\\\"ccc\\\"\"\n"},
        {"combining mark never starts a line", "msgid", "xxxxxxxxxxxxxxxxx e\u0301e\u0301", "", "", 20,
         "msgid \"\"\n\"xxxxxxxxxxxxxxxxx \"\n\"e\u0301e\u0301\"\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lines(render(c.keyword, c.value, c.dataPrefix, c.continuationPrefix, c.width)), c.expected)
            << c.name;
}

TEST(POStringWrappingTest, AppendRenderedUsesTheGivenLineEnd) {
    // Starts from a non-empty string to show that the lines are appended. The given line end
    // closes every output line, the last one too, while the line feed inside the value stays the
    // two characters \n.
    std::string out = "x";
    appendRendered(out, "msgid", "a\nb", "", "", 79, "\r\n");
    EXPECT_EQ(out, "xmsgid \"\"\r\n\"a\\n\"\r\n\"b\"\r\n");
}

namespace {

// Reads every text of the MO files listed on standard input with Python's gettext, writes them into a
// UTF-8 PO file (its own escaping, one entry "kN" per value) and prints [value, comparable] pairs as JSON.
// A value is comparable with msgcat when it holds only letters, digits, spaces, line feeds and punctuation
// whose break rules GNU shares, and no line of it begins with a space (GNU never breaks after spaces that
// begin a line): both sides then must wrap it identically.
const char *moValuesScript = R"PY(
import gettext, json, sys, unicodedata
out_path = sys.argv[1]
esc = {7: '\\a', 8: '\\b', 9: '\\t', 10: '\\n', 11: '\\v', 12: '\\f', 13: '\\r', 34: '\\"', 92: '\\\\'}
def quote(s):
    return ''.join(esc.get(ord(ch)) or ('\\%03o' % ord(ch) if ord(ch) < 32 or ord(ch) == 127 else ch) for ch in s)
def comparable(s):
    if any(line.startswith(' ') for line in s.split('\n')):
        return False
    for i, ch in enumerate(s):
        cat = unicodedata.category(ch)
        after = s[i + 1:i + 2]
        if (cat[0] == 'L' and cat != 'Lm') or cat == 'Nd' or ch in ' \n!?%_=*#&@+~':
            continue
        if ch in '.:,;' and after in ('', ' ', '\n'):
            continue
        return False
    return True
values, seen = [], set()
for path in sys.stdin.read().split('\n'):
    if not path:
        continue
    try:
        with open(path, 'rb') as f:
            t = gettext.GNUTranslations(f)
    except Exception:
        continue
    for k, v in t._catalog.items():
        for s in (k[0] if isinstance(k, tuple) else k, v):
            if isinstance(s, str) and s and s not in seen and '\x04' not in s:
                seen.add(s)
                values.append(s)
with open(out_path, 'w', encoding='utf-8') as f:
    f.write('msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n')
    for i, v in enumerate(values):
        f.write('\nmsgid "k%d"\nmsgstr "%s"\n' % (i, quote(v)))
json.dump([[v, comparable(v)] for v in values], sys.stdout)
)PY";

// The msgstr lines of each entry after the header, in file order.
std::vector<std::string> msgstrBlocks(const std::string &po) {
    // Blocks are split at blank lines. A quoted line belongs to the block only once msgstr has
    // been seen, which keeps the lines of msgid out.
    std::vector<std::string> blocks;
    std::istringstream in(po);
    std::string line, current;
    bool inMsgstr = false;
    // Also runs for entries without a msgstr, where it stores nothing but still resets the state
    // for the next entry.
    auto flush = [&] {
        if (inMsgstr)
            blocks.push_back(current);
        current.clear();
        inMsgstr = false;
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
        } else if (line.rfind("msgstr", 0) == 0) {
            inMsgstr = true;
            current += line + "\n";
        } else if (inMsgstr) {
            current += line + "\n";
        }
    }
    // The last entry need not be followed by a blank line, so it is stored here.
    flush();
    // Needs at least one block; the script writes a header entry first, even when it found no
    // values. Without this step, each block would sit one place after its value.
    blocks.erase(blocks.begin()); // the header
    return blocks;
}

// The directory is kept beside the values because the msgcat test reads in.po from it later. It is
// null when python3 is missing, so check that values is not empty before using it.
struct CorpusValues {
    std::unique_ptr<TestSupport::TempDir> dir;
    std::vector<std::pair<std::string, bool>> values; // value, comparable with msgcat
};

// Texts of a sample of the system catalogs, read once for the whole suite.
const CorpusValues &corpusValues() {
    // The lambda runs on the first call only, so both corpus tests see the same values in the same
    // order and the script is not run twice.
    static const CorpusValues corpus = [] {
        CorpusValues c;
        if (!TestSupport::hasCommand("python3"))
            return c;
        auto files = TestSupport::systemMOSample(0.025);
        std::string list;
        // One path per line, as the script splits its input at line feeds and skips the empty
        // piece after the last one.
        for (const auto &f : files)
            list += f.string() + "\n";
        c.dir = std::make_unique<TestSupport::TempDir>();
        auto dumped = TestSupport::run("python3 -c " + TestSupport::shellQuote(moValuesScript) + " " +
                                           TestSupport::shellQuote((*c.dir / "in.po").string()),
                                       list);
        // A failed script leaves the list empty, which makes the tests skip rather than fail.
        // Otherwise value i is also the entry "k<i>" of in.po, since the script writes both from
        // one list.
        if (dumped.status == 0)
            c.values = nlohmann::json::parse(dumped.out).get<std::vector<std::pair<std::string, bool>>>();
        return c;
    }();
    return corpus;
}

// Holds only for lines rendered without a prefix, as in the corpus tests; "#~ " or "#| " would
// hide the quote.
bool isContinuation(const std::string &line) {
    return !line.empty() && line.front() == '"';
}

} // namespace

TEST(POStringWrappingTest, WrappingMatchesMsgcatWhereBreakRulesAgree) {
    if (!TestSupport::hasCommand("msgcat"))
        GTEST_SKIP() << "msgcat is missing";
    const auto &corpus = corpusValues();
    if (corpus.values.empty())
        GTEST_SKIP() << "no system catalogs readable with python3's gettext";
    for (int width : {79, 40}) {
        auto cat = TestSupport::run("msgcat -w " + std::to_string(width) + " " +
                                    TestSupport::shellQuote((*corpus.dir / "in.po").string()));
        ASSERT_EQ(cat.status, 0) << cat.err;
        auto blocks = msgstrBlocks(cat.out);
        // Values and blocks are paired by index alone, so a lost or extra entry would shift every
        // later comparison. Stop here instead of reporting false differences.
        ASSERT_EQ(blocks.size(), corpus.values.size());
        std::size_t compared = 0, wrapped = 0, differences = 0;
        for (std::size_t i = 0; i < corpus.values.size(); ++i) {
            const auto &[value, comparable] = corpus.values[i];
            if (!comparable)
                continue;
            auto rendered = render("msgstr", value, "", "", width);
            // GNU lets text share the line of an unbreakable piece wider than the line; we give it its own.
            if (std::any_of(rendered.begin(), rendered.end(),
                            [&](const std::string &l) { return displayWidth(l) > width; }))
                continue;
            ++compared;
            wrapped += rendered.size() > 1;
            std::string ours = lines(rendered);
            // The counter rises only for real differences, since && skips the right side when the
            // texts are equal. The first ten are shown in full and later ones are just counted for
            // the check below.
            if (ours != blocks[i] && ++differences <= 10)
                ADD_FAILURE() << "width " << width << ", value " << nlohmann::json(value).dump()
                              << "\nmsgcat:\n"
                              << blocks[i] << "ours:\n"
                              << ours;
        }
        std::cout << "[ info ] width " << width << ": " << compared << " values compared, " << wrapped
                  << " wrapped\n";
        // Fails on the total, including differences not shown. The check after it is strict, so
        // 1000 compared values need at least 21 wrapped ones, and a run that compared nothing
        // fails as well.
        EXPECT_EQ(differences, 0u) << "of " << compared << " values at width " << width;
        // About one value in thirty needs two lines at 79 columns, a quarter at 40.
        EXPECT_GT(wrapped, compared / 50) << "the sample should exercise wrapping";
    }
}

TEST(POStringWrappingTest, WrappedLinesKeepBreakInvariantsOnSystemCatalogTexts) {
    const auto &corpus = corpusValues();
    if (corpus.values.empty())
        GTEST_SKIP() << "no system catalogs readable with python3's gettext";
    // Unlike the comparison with msgcat, this test takes every value, comparable or not, and
    // narrow widths to force many breaks.
    const std::string neverFirst = " )]}!?,.:;/";
    for (int width : {40, 20}) {
        for (const auto &[value, comparable] : corpus.values) {
            auto rendered = render("msgstr", value, "", "", width);
            std::string escaped, joined;
            // The token texts joined without any wrapping are the reference for both the one-line
            // form and the rejoined pieces.
            for (const auto &t : tokens(value))
                escaped += t.text;
            if (rendered.size() == 1) {
                ASSERT_EQ(rendered[0], "msgstr \"" + escaped + "\"");
                continue;
            }
            ASSERT_EQ(rendered[0], "msgstr \"\"");
            for (std::size_t i = 1; i < rendered.size(); ++i) {
                const std::string &l = rendered[i];
                // At least three characters means something stands between the quotes: wrapping
                // must not produce empty continuation lines.
                ASSERT_TRUE(isContinuation(l) && l.size() >= 3 && l.back() == '"') << l;
                std::string body = l.substr(1, l.size() - 2);
                joined += body;
                const std::string &prev = rendered[i - 1];
                // Looks for a backslash, an n and the closing quote at the end of the line before.
                // Such a break was forced by the value, and the first piece follows no break
                // within the text, so in both cases any character may come first. The body is
                // joined before this exit, because the final comparison needs every piece.
                bool afterHardBreak = prev.size() >= 3 && prev.compare(prev.size() - 3, 3, "\\n\"") == 0;
                if (i == 1 || afterHardBreak)
                    continue;
                std::size_t pos = 0;
                char32_t first = Unicode::decodeScalar(body, pos);
                // A non-ASCII scalar is searched for as NUL, which the list does not contain;
                // cutting it down to a char could match by accident.
                EXPECT_EQ(neverFirst.find(static_cast<char>(first < 0x80 ? first : 0)), std::string::npos)
                    << "line starts with a forbidden character: " << l;
                EXPECT_NE(breakClass(first), BreakClass::CM) << l;
                EXPECT_NE(breakClass(first), BreakClass::NS) << l;
                std::string prevBody = prev.substr(1, prev.size() - 2);
                // A mark takes the class of what it follows, so a space with marks after it (such as the
                // embedding control U+202A before a quoted text) still counts as the space.
                char32_t lastUnmarked = 0;
                // decodeScalar moves p forward, so the loop has no step of its own.
                for (std::size_t p = 0; p < prevBody.size();)
                    if (char32_t c = Unicode::decodeScalar(prevBody, p); breakClass(c) != BreakClass::CM)
                        lastUnmarked = c;
                // These characters may begin a wrapped line only after a space, so a-b can break
                // behind the hyphen but not before it.
                if (first == '-' || first == '\'' || first == U'«' || first == U'»')
                    EXPECT_EQ(lastUnmarked, U' ') << prev << "\n" << l;
                // An opening bracket or one of these quotes must stay with the text after it.
                // Spaces are kept at line ends, so a bracket followed by a space passes.
                EXPECT_FALSE(prevBody.ends_with("(") || prevBody.ends_with("[") || prevBody.ends_with("{") ||
                             prevBody.ends_with("<") || prevBody.ends_with("'") || prevBody.ends_with("«") ||
                             prevBody.ends_with("»"))
                    << prev;
            }
            // Wrapping may only cut the text: no character is lost, doubled or moved, and spaces
            // at the breaks survive.
            ASSERT_EQ(joined, escaped);
        }
    }
}
