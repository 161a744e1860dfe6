/*
 * Compiles PO text piece by piece and requires the .mo bytes, counts and parser warnings that
 * parsing and compiling it whole gives. Small helpers build PO text, cases() joins it into texts
 * where a cut could change the result, and wholeCompiled() and compiledInPieces() turn one text
 * into two Compiled values to compare. They write different file names and read them back at once,
 * so both can share a temporary directory. No value from the piecewise side means that the text
 * has to be parsed whole.
 */
#include "core/mo/MOCompiler.h"

#include "core/po/POParser.h"
#include "core/po/POWriter.h"
#include "tests/support/LargeCatalog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace VelaCore;

namespace {

// Ends in a single line feed; entry() and plural() begin with one, which makes the blank line
// between entries. The creation date is there to be dropped from the image, and nplurals=3 matches
// the three forms that the plural() calls pass.
const std::string header =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: demo 1.0\\n\"\n"
    "\"POT-Creation-Date: 2024-05-06 07:08+0000\\n\"\n"
    "\"Language: uk\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
    "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n";

// The strings go in unescaped, so callers write PO escapes themselves: "nul\\0inside" in C++
// reaches the parser as a backslash and a zero. An empty context writes no msgctxt line at all,
// which is a different key from msgctxt "".
std::string entry(const std::string &context, const std::string &msgid, const std::string &msgstr,
                  const std::string &comments = "") {
    std::string e = "\n" + comments;
    if (!context.empty())
        e += "msgctxt \"" + context + "\"\n";
    return e + "msgid \"" + msgid + "\"\nmsgstr \"" + msgstr + "\"\n";
}

std::string plural(const std::string &msgid, const std::vector<std::string> &forms,
                   const std::string &comments = "") {
    std::string e = "\n" + comments + "msgid \"" + msgid + "\"\nmsgid_plural \"" + msgid + "s\"\n";
    for (std::size_t i = 0; i < forms.size(); ++i)
        e += "msgstr[" + std::to_string(i) + "] \"" + forms[i] + "\"\n";
    return e;
}

// Entries "m<from>".."m<to - 1>", each with a reference, translated "t<i>".
std::string numbered(int from, int to, const std::string &prefix = "m") {
    // numbered(3, 4) gives "m3" translated "t3" with the reference src/file3.c:21. The end is left
    // out, so numbered(0, 12) and numbered(12, 20) join without a shared key.
    std::string out;
    for (int i = from; i < to; ++i)
        out += entry("", prefix + std::to_string(i), "t" + std::to_string(i),
                     "#: src/file" + std::to_string(i) + ".c:" + std::to_string(i * 7) + "\n");
    return out;
}

struct Compiled {
    std::string image;
    // In the order of countsOf(): included, fuzzy, untranslated, duplicates, invalid. The tests
    // pick single counts by position with std::get.
    std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t> counts;
    std::vector<ParseWarning> warnings;
};

auto countsOf(const MOCompiler::Result &r) {
    return std::tuple(r.included, r.skippedFuzzy, r.skippedUntranslated, r.duplicates, r.skippedInvalid);
}

// What the whole parsed catalog compiles to.
Compiled wholeCompiled(const std::string &text, const TestSupport::TempDir &dir) {
    const POCatalog catalog = POParser::parse(text);
    const auto result = MOCompiler::writeStreamed(catalog, dir / "whole.mo");
    return {TestSupport::readFile(dir / "whole.mo"), countsOf(result), catalog.warnings};
}

std::optional<Compiled> compiledInPieces(const std::string &text, std::size_t chunkBytes,
                                         const TestSupport::TempDir &dir) {
    // The empty braces pass no callback for parts given back. A refusal is handed on as no value,
    // for the caller to judge, and is not a failure here.
    auto pieces = MOCompiler::detail::compilePieces(text, {}, chunkBytes);
    if (!pieces)
        return std::nullopt;
    const auto result = pieces->write(dir / "pieces.mo");
    EXPECT_TRUE(result.data.empty());
    return Compiled{TestSupport::readFile(dir / "pieces.mo"), countsOf(result), pieces->warnings()};
}

struct Case {
    const char *name;
    std::string text;
    bool headerFirst = true; // else a small first piece may miss the header
};

const std::string cFormat = "#, c-format\n";

// CasesHoldWhatTheyClaim reads these by index, so a new case belongs at the end, or the indexes
// there must follow.
std::vector<Case> cases() {
    // Kept by name because the CR LF case uses the same text. The copies of a key lie far apart so
    // that small chunks part them: "m3" returns after "m11", and "late" is first fuzzy, then
    // translated after "m29".
    const std::string duplicates =
        header + numbered(0, 12) + entry("", "m3", "again") + entry("menu", "Open", "Відкрити") +
        numbered(12, 20) + entry("menu", "Open", "Відкрийте") + entry("", "Open", "без контексту") +
        // The first of a key left out, the second written.
        entry("", "late", "нечітко", "#, fuzzy\n") + entry("", "late2", "") + numbered(20, 30) +
        entry("", "late", "пізно") + entry("", "late2", "пізно 2") + entry("", "m5", "");
    // The insert(1, ...) calls put a msgctxt line behind the leading line feed, since entry()
    // leaves out an empty context and plural() takes none.
    return {
        {"duplicates across pieces", duplicates},
        {"plurals and contexts", header + plural("%d file", {"%d файл", "%d файли", "%d файлів"}) +
                                     numbered(0, 8) + plural("%d day", {"", "дні", "днів"}) +
                                     plural("%d hour", {"година", "", ""}) +
                                     entry("", "Open", "порожній контекст").insert(1, "msgctxt \"\"\n") +
                                     plural("%d menu", {"а", "б", "в"}).insert(1, "msgctxt \"menu\"\n") +
                                     entry("context only", "", "лише контекст") + numbered(8, 16)},
        {"left out entries", header + entry("", "fuzzy", "нечітко", "#, c-format, fuzzy\n") +
                                 entry("", "FUZZY", "нечітко", "#, FUZZY\n") + entry("", "untranslated", "") +
                                 numbered(0, 10) + "\n#~ msgid \"old\"\n#~ msgstr \"старе\"\n" +
                                 "\n#, fuzzy\n#~ msgid \"old fuzzy\"\n#~ msgstr \"старе\"\n" +
                                 "\n#~ msgid \"\"\n#~ msgstr \"X-Old: header\\n\"\n" +
                                 entry("", "", "X-Second: header\\n") + numbered(10, 14)},
        {"NUL and U+0004", header + entry("", "nul\\0inside", "x") + entry("", "eot\\004inside", "x") +
                               entry("c\\004", "eot in context", "x") +
                               entry("", "nul in translation", "a\\0b") +
                               entry("", "eot in translation is fine", "a\\004b") + numbered(0, 10) +
                               plural("nul in form", {"a", "b\\0c", "d"}) +
                               "\nmsgid \"p\"\nmsgid_plural \"p\\0q\"\nmsgstr[0] "
                               "\"a\"\nmsgstr[1] \"b\"\n" +
                               entry("", "eot\\x04hex", "x") + numbered(10, 14)},
        {"domains", header + numbered(0, 6) + "\ndomain \"alpha\"\n" + numbered(3, 12) +
                        entry("", "only alpha", "а") + "\ndomain \"beta\"\n" + numbered(10, 14, "n") +
                        entry("", "only alpha", "бета")},
        {"legacy charset and fuzzy header",
         "#, fuzzy\n" + header.substr(0, header.find("\"Content-Type")) +
             "\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\"X-Note: charset=koi8-r\\n\"\n" +
             numbered(0, 20)},
        {"CR LF line endings", TestSupport::withCRLF(duplicates)},
        {"no final line feed, blank lines inside entries",
         header + numbered(0, 6) + "\nmsgid \"spaced\"\n\nmsgstr \"з пробілом\"\n" + numbered(6, 10) +
             "\nmsgid \"end\"\nmsgstr \"кінець\""},
        {"system-dependent strings",
         header + numbered(0, 6) + entry("", "Page %<PRIuMAX>", "Strona %<PRIuMAX>", cFormat) +
             numbered(6, 12) + entry("ctx", "%<PRIu64> of %s", "%<PRIu64> z %s", cFormat) +
             plural("%<PRIuMAX> file", {"%<PRIuMAX> plik", "%<PRIuMAX> pliki", "%<PRIuMAX> plików"},
                    cFormat) +
             entry("", "digits %d", "cyfry %Id", cFormat) + numbered(12, 18) +
             // Of equal keys the first is kept, whichever its table.
             entry("", "Page %<PRIuMAX>", "again", cFormat) + entry("", "m2", "t %<PRIuMAX>", cFormat) +
             entry("", "first %<PRIuMAX>", "a %<PRIuMAX>", cFormat) + numbered(18, 24) +
             entry("", "first %<PRIuMAX>", "static later")},
        {"header after the first entry",
         entry("", "first", "перший").substr(1) + "\n" + header + numbered(0, 10), false},
    };
}

} // namespace

// Pieces of any size, parsed in chunks or not, give the file, the counts and the warnings that compiling the
// whole parsed catalog gives.
TEST(MOCompilerPiecesTest, PiecesCompileToTheImageOfTheWholeCatalog) {
    TestSupport::TempDir dir;
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const Compiled whole = wholeCompiled(c.text, dir);
        // A chunk of 1 byte is smaller than an entry, 60 and 400 are smaller than the texts, and 1
        // MiB takes a whole text as one piece.
        for (std::size_t chunkBytes :
             {std::size_t{1}, std::size_t{60}, std::size_t{400}, std::size_t{1} << 20}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunkBytes));
            auto pieces = compiledInPieces(c.text, chunkBytes, dir);
            // Refusing is allowed just for the case whose header comes late, and there only while
            // the chunk is smaller than the text: in one piece the header is seen. Going on with
            // `continue` lets the other sizes run.
            if (!pieces) {
                EXPECT_FALSE(c.headerFirst);
                EXPECT_LT(chunkBytes, c.text.size());
                continue;
            }
            EXPECT_EQ(pieces->image, whole.image);
            EXPECT_EQ(pieces->counts, whole.counts);
            EXPECT_EQ(pieces->warnings, whole.warnings);
        }
    }
}

// Two compiles that both miss the point of a case would still agree, so the counts and a few bytes
// are fixed here.
TEST(MOCompilerPiecesTest, CasesHoldWhatTheyClaim) {
    TestSupport::TempDir dir;
    std::vector<Case> all = cases();
    auto counts = [&](std::size_t i) { return wholeCompiled(all[i].text, dir).counts; };
    // included, fuzzy, untranslated, duplicates, invalid
    EXPECT_EQ(counts(0), std::tuple(35, 1, 2, 2, 0));
    // "%d hour" has an empty second and third form and still counts as translated: the first form
    // decides.
    EXPECT_EQ(std::get<2>(counts(1)), 1);             // the plural whose first form is empty
    // The header and "m0" to "m13" make 15. The second header raises a parser warning and is in
    // none of the counts.
    EXPECT_EQ(counts(2), std::tuple(15, 2, 1, 0, 0)); // obsolete entries are not counted
    // NUL stands in a msgid, a translation, a plural form and a plural msgid, U+0004 in two msgids
    // and a context: 4 + 3. The translation holding U+0004 is kept.
    EXPECT_EQ(std::get<4>(counts(3)), 7);
    // "m3", "m4" and "m5" come again in alpha, and "only alpha" again in beta: the domain is not
    // part of the key.
    EXPECT_EQ(std::get<3>(counts(4)), 4); // the same keys in other domains
    const std::string legacy = wholeCompiled(all[5].text, dir).image;
    EXPECT_NE(legacy.find("charset=UTF-8\nX-Note: charset=UTF-8\n"), std::string::npos);
    EXPECT_EQ(legacy.find("POT-Creation-Date"), std::string::npos);
    EXPECT_FALSE(POParser::parse(all[2].text).warnings.empty()); // the second header
    // One header, 24 numbered entries and five system-dependent ones. The later "Page", "m2" and
    // "first" lose to the earlier ones, even where one copy is static and the other is not.
    EXPECT_EQ(counts(8), std::tuple(30, 0, 0, 3, 0));
    const std::string systemDependent = wholeCompiled(all[8].text, dir).image;
    // Reads a little-endian word: the bytes 01 00 01 00 give 0x10001. The cast comes first because
    // char may be signed, and a byte from 0x80 up would turn negative.
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v |= std::uint32_t{static_cast<unsigned char>(systemDependent[at + i])} << (8 * i);
        return v;
    };
    EXPECT_EQ(word(4), 0x10001u); // the I flag asks for major revision 1
    EXPECT_EQ(word(8), 25u);      // the header and the numbered entries
    EXPECT_EQ(word(36), 5u);      // page, context, plural, digits, first
}

// A header holding NUL is replaced by a default one dated now: the two compiles agree within the same minute.
TEST(MOCompilerPiecesTest, HeaderHoldingNulIsReplacedAsInTheWholeCatalog) {
    TestSupport::TempDir dir;
    const std::string text = "msgid \"\"\nmsgstr \"Language: uk\\nX: a\\0b\\n\"\n" + numbered(0, 20);
    // If the clock passes a minute between the two compiles, the dates differ and the second
    // attempt compares again. On that attempt the checks run whatever came out, so a true
    // difference fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Compiled whole = wholeCompiled(text, dir);
        auto pieces = compiledInPieces(text, 100, dir);
        ASSERT_TRUE(pieces);
        EXPECT_EQ(std::get<4>(pieces->counts), 1);
        if (pieces->image == whole.image || attempt == 1) {
            EXPECT_EQ(pieces->image, whole.image);
            EXPECT_EQ(pieces->counts, whole.counts);
            break;
        }
    }
}

// Text the pieces cannot give as a whole parse would is left to the whole parse.
TEST(MOCompilerPiecesTest, TextToBeParsedWholeIsNotCompiledInPieces) {
    const std::string body = numbered(0, 30);
    const struct {
        const char *name;
        std::string text;
    } wholeOnly[] = {
        {"not UTF-8", header + body + entry("", "caf\xE9", "x") + numbered(30, 40)},
        {"byte-order mark", "\xEF\xBB\xBF" + header + body},
        {"escaped line break", header + body + "\nmsgid \"split \\\n line\"\nmsgstr \"x\"\n"},
        {"string left open", header + body + "\nmsgid \"open\nmsgstr \"x\"\n"},
        {"no header", body},
        {"empty", ""},
    };
    for (const auto &c : wholeOnly) {
        SCOPED_TRACE(c.name);
        // One piece of 1 MiB is refused as well, so it is the text that decides and not where it
        // is cut.
        for (std::size_t chunkBytes : {std::size_t{50}, std::size_t{1} << 20})
            EXPECT_FALSE(MOCompiler::detail::compilePieces(c.text, {}, chunkBytes)) << chunkBytes;
    }
}

// A generated large catalog, in default and small pieces; the parts given back are read once, in order.
TEST(MOCompilerPiecesTest, LargeCatalogInPiecesEqualsTheWholeCatalog) {
    TestSupport::TempDir dir;
    const std::string text = POWriter::serialize(TestSupport::largeVariedCatalog(20000), {std::nullopt, 79});
    ASSERT_GT(text.size(), std::size_t{2} << 20);
    const Compiled whole = wholeCompiled(text, dir);
    EXPECT_GT(std::get<3>(whole.counts), 100);
    EXPECT_GT(std::get<1>(whole.counts), 100);
    // 0 is not passed on; it selects the public call, which chooses its own chunk size.
    for (std::size_t chunkBytes : {std::size_t{0}, std::size_t{64} << 10}) {
        SCOPED_TRACE(chunkBytes);
        std::vector<std::pair<std::size_t, std::size_t>> released;
        std::mutex releasing; // told from the parsing threads
        auto release = [&](std::size_t b, std::size_t e) {
            std::lock_guard lock(releasing);
            released.emplace_back(b, e);
        };
        auto pieces = chunkBytes ? MOCompiler::detail::compilePieces(text, release, chunkBytes)
                                 : MOCompiler::compilePieces(text, release);
        ASSERT_TRUE(pieces);
        const auto result = pieces->write(dir / "pieces.mo");
        EXPECT_TRUE(TestSupport::readFile(dir / "pieces.mo") ==
                    whole.image); // a failure's diff would be huge
        EXPECT_EQ(countsOf(result), whole.counts);
        EXPECT_EQ(pieces->warnings(), whole.warnings);
        // Every part is given back once.
        ASSERT_GT(released.size(), 5u);
        // Threads report in no fixed order. Sorted by start, the parts must begin at 0, follow
        // each other without a gap and end at the text's size: then nothing was left out or given
        // back twice.
        std::sort(released.begin(), released.end());
        for (std::size_t i = 0; i < released.size(); ++i)
            EXPECT_EQ(released[i].first, i == 0 ? 0 : released[i - 1].second) << i;
        EXPECT_EQ(released.back().second, text.size());
    }
}

// Many messages share a few keys, so the keys that cut the sorted order into ranges fall among equal ones:
// each key must still keep its first translation in the file, wherever its copies were parsed.
TEST(MOCompilerPiecesTest, FewKeysRepeatedAcrossTheFileKeepTheirFirstTranslation) {
    TestSupport::TempDir dir;
    std::string text = header;
    // One message in four has a key of its own. The other 30000 share seven msgids, with or
    // without "menu", which makes 14 keys: "k1" in "menu" comes first at i = 1 and again at i =
    // 22, and "v1" must be kept.
    for (int i = 0; i < 40000; ++i)
        text += i % 4 == 0 ? entry("", "m" + std::to_string(i), "t" + std::to_string(i))
                           : entry(i % 3 ? "menu" : "", "k" + std::to_string(i % 7), "v" + std::to_string(i));
    const Compiled whole = wholeCompiled(text, dir);
    ASSERT_EQ(std::get<3>(whole.counts), 30000 - 14);
    for (std::size_t chunkBytes : {std::size_t{4} << 10, std::size_t{64} << 10}) {
        SCOPED_TRACE(chunkBytes);
        const auto pieces = compiledInPieces(text, chunkBytes, dir);
        ASSERT_TRUE(pieces);
        EXPECT_TRUE(pieces->image == whole.image);
        EXPECT_EQ(pieces->counts, whole.counts);
    }
}
