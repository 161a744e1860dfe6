/*
 * Checks the .mo compiler against outside judges: the bytes must equal those of msgfmt, glibc must
 * find the messages by lookup, and MOReader reads images back. Other tests fix the counts, the
 * header rewriting, the hash table size, the 32-bit limit and the error path without other
 * programs. Small builders make the catalogs, MOCompiler::compile() turns them into bytes, and the
 * parallel and streamed ways must give those same bytes. Where a needed program is not installed,
 * the test is skipped from that point on.
 */
#include "core/mo/MOCompiler.h"
#include "core/io/SafeFileWriteError.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "tests/core/mo/MOTestSupport.h"
#include "tests/support/LargeCatalog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <tuple>

using namespace VelaCore;
using namespace MOTestSupport;
using TestSupport::run;
using TestSupport::shellQuote;

namespace {

// The bytes are widened before the shift, since a byte from 0x80 up shifted by 24 would not fit a
// signed int; the last byte of the magic number, 0x95, is one. There is no range check: at + 3
// must lie inside `d`.
std::uint32_t wordAt(const std::vector<std::uint8_t> &d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}

// The bytes GNU msgfmt makes of the catalog's PO text.
std::string msgfmtImage(const POCatalog &catalog, const TestSupport::TempDir &dir) {
    TestSupport::writeFile(dir / "in.po", poText(catalog));
    auto r = run("msgfmt -o - " + shellQuote((dir / "in.po").string()));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

POEntry withFlags(POEntry e, std::vector<std::string> flags) {
    e.flags = std::move(flags);
    return e;
}

POEntry obsolete(POEntry e) {
    e.isObsolete = true;
    return e;
}

} // namespace

TEST(MOCompilerTest, ImageEqualsMsgfmtOutput) {
    if (!TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    struct Case {
        const char *name;
        POCatalog catalog;
    };
    std::vector<Case> cases;
    // Sorting goes by the bytes of the key: "B" before "a", "a" before "ab". "Open" stands for
    // three keys, with the context "menu", with an empty context and with none, and "é" as one
    // character differs from "e" with a combining accent. "day" has empty later forms but is
    // translated, since its first is not empty.
    cases.push_back({"sorting, contexts and plurals",
                     catalogOf({header(utf8Header()), entry("b", {"бе"}), entry("B", {"Бе"}),
                                entry("ab", {"аб"}), entry("a", {"а"}), entry("Open", {"Відкрити"}, "menu"),
                                entry("Open", {"Відкрити файл"}, ""), entry("Open", {"Відкрийте"}),
                                entry("file", {"файл", "файли", "файлів"}, std::nullopt, "files"),
                                entry("day", {"день", "", ""}, "time", "days"), entry("é", {"е"}),
                                entry("e\xcc\x81", {"е з наголосом"}), entry("😀 %s\n", {"усмішка %s\n"})})});
    // An entry is untranslated if it has no forms or its first form is empty, even with later ones
    // filled, as in "plural untranslated".
    cases.push_back(
        {"left-out entries", catalogOf({header(utf8Header()), entry("kept", {"є"}),
                                        withFlags(entry("fuzzy one", {"нечітко"}), {"c-format", "fuzzy"}),
                                        entry("untranslated", {""}), entry("no forms", {}),
                                        entry("plural untranslated", {"", "b", "c"}, std::nullopt, "p"),
                                        obsolete(entry("old", {"старе"})), entry("also kept", {"теж"})})});
    // The fuzzy flag keeps a message out, but not the header, without which readers would not know
    // the charset and the plural rule.
    cases.push_back({"fuzzy header", catalogOf({withFlags(header(utf8Header()), {"fuzzy"}), entry("x", {"y"}),
                                                entry("y", {"z"})})});
    cases.push_back({"random 3000", randomCatalog(7, 3000)});
    cases.push_back({"random 40", randomCatalog(11, 40)});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        auto result = MOCompiler::compile(c.catalog);
        EXPECT_EQ(text(result.data), msgfmtImage(c.catalog, dir));
    }
}

TEST(MOCompilerTest, ImageEqualsMsgfmtOutputForSmallCatalogs) {
    if (!TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    // Every message count from 2 to 40 besides the header walks the hash table sizes and their collisions.
    for (std::size_t n = 2; n <= 40; ++n) {
        SCOPED_TRACE(n);
        // With the header the tables hold 3 to 41 messages, which gives hash sizes from 5 to 59.
        POCatalog c = catalogOf({header(utf8Header())});
        // 7919 and 1000 have no common factor, so the numbers differ for these i and come
        // unsorted: m0, m919, m838, m757.
        for (std::size_t i = 0; i < n; ++i)
            c.entries.push_back(entry("m" + std::to_string(i * 7919 % 1000), {"t" + std::to_string(i)}));
        TestSupport::TempDir dir;
        EXPECT_EQ(text(MOCompiler::compile(c).data), msgfmtImage(c, dir));
    }
}

namespace {

// Formats that msgfmt stores with system-dependent parts, and formats it keeps static because they are not
// valid C formats as a whole (then the macro stays literal text).
const std::vector<std::string> &formatCases() {
    // Built once and returned by reference, so the list lives to the end of the program. Both
    // groups go through the same comparison with msgfmt, which decides what is valid; no flag
    // records it here. In the second group "%1$<PRIuMAX> %1$<PRId64>" gives one argument two
    // types, and "%2$s %<PRIuMAX>" mixes numbered and unnumbered arguments.
    static const std::vector<std::string> cases = {
        "%<PRIuMAX>", "%s:%<PRIuMAX>: %.*s", "%-5.3<PRIuMAX>", "%*<PRId64>", "%1$*2$<PRIx32>",
        "%<PRIdLEAST8> %<PRIoFAST16> %<PRIXPTR> %<PRIiMAX> %<PRIu8>", "%2$s %1$<PRIuMAX>",
        "%1$<PRIuMAX> %1$<PRIuMAX>", "%hhhd %lf %hs %Lc %hlld %m %@ %5% %<PRIuMAX>",
        "%Lf %qd %jd %zd %Zd %td %C %S %n %p %<PRIuMAX>", "%4294967297$<PRIuMAX>", "%<PRIuMAX>x",
        // not valid formats: kept static
        "%b %<PRIuMAX>", "%2$s %<PRIuMAX>", "%1$s %1$d %2$<PRIuMAX>", "%1$<PRIuMAX> %1$<PRId64>",
        "100% %<PRIuMAX>", "%<PRIuMAX> 50%", "%<PRIuMAX", "%<PRIUMAX>", "%<PRIu128>", "%0$<PRIuMAX>",
        "%d %1$<PRIuMAX>", "%hh<PRIuMAX>", "%y %<PRIuMAX>"};
    return cases;
}

// A catalog with system-dependent messages of every shape: in the msgid, the translation or both, with
// contexts and plurals, flags that make an entry a C format or not, and the "I" flag when `digitsFlag`.
POCatalog systemDependentCatalog(bool digitsFlag) {
    POCatalog c = catalogOf({header(utf8Header()), entry("plain", {"звичайне"})});
    const auto &formats = formatCases();
    // The format stands once in the msgid with a plain translation and once in the translation
    // with a plain msgid, so each side is tested alone. The number in front keeps the keys apart.
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const std::string n = std::to_string(i);
        c.entries.push_back(withFlags(entry("id" + n + " " + formats[i], {"з" + n}), {"c-format"}));
        c.entries.push_back(withFlags(entry("str" + n, {"з" + n + " " + formats[i]}), {"c-format"}));
    }
    // The name starts the msgid and so keeps the keys apart. The order of the flags is the point
    // of the "last wins" rows, so they must not be sorted, and the blank separated rows put two
    // words into one flag string on purpose.
    const std::vector<std::pair<std::string, std::vector<std::string>>> flagged = {
        {"none", {}},
        {"possible", {"possible-c-format"}},
        {"objc", {"objc-format"}},
        {"possible objc", {"possible-objc-format"}},
        {"no", {"no-c-format"}},
        {"impossible", {"impossible-c-format"}},
        {"letter case", {"C-Format"}},
        {"last wins yes", {"no-c-format", "c-format"}},
        {"last wins no", {"c-format", "no-c-format"}},
        {"blank separated", {"c-format no-wrap"}},
        {"blank separated no", {"c-format no-c-format"}},
        {"other languages", {"python-format", "c-format"}},
    };
    for (const auto &[name, flags] : flagged)
        c.entries.push_back(withFlags(entry(name + " %<PRIuMAX>", {name + " т %<PRIuMAX>"}), flags));
    // The same msgid in two contexts, "ctx" and the empty one: the keys differ in what stands
    // before U+0004, and both must be written.
    c.entries.push_back(
        withFlags(entry("In ctx %<PRIuMAX>", {"У контексті %<PRIuMAX>"}, "ctx"), {"c-format"}));
    c.entries.push_back(withFlags(entry("In ctx %<PRIuMAX>", {"У порожньому %<PRIuMAX>"}, ""), {"c-format"}));
    // Plural forms are joined by NUL in the image, so with the empty second form the static text
    // between two macros holds two NULs in a row.
    c.entries.push_back(withFlags(entry("%<PRIuMAX> file", {"%<PRIuMAX> файл", "", "%<PRIuMAX> файлів"},
                                        std::nullopt, "%<PRIuMAX> files"),
                                  {"c-format"}));
    c.entries.push_back(withFlags(
        entry("%<PRIu64> day", {"%<PRIu64> день", "дні", "днів"}, "time", "%<PRIu64> days %<PRIx8>"),
        {"c-format"}));
    // A static message among them, and one left out as fuzzy.
    c.entries.push_back(withFlags(entry("static %d", {"статичне %d"}), {"c-format"}));
    c.entries.push_back(withFlags(entry("fuzzy %<PRIuMAX>", {"нечітке %<PRIuMAX>"}), {"c-format", "fuzzy"}));
    // Kept apart because a single such flag raises the major revision of the whole file; without
    // it the major revision stays 0.
    if (digitsFlag) {
        c.entries.push_back(withFlags(entry("digits %d", {"цифри %Id"}), {"c-format"}));
        c.entries.push_back(withFlags(entry("both %<PRIuMAX>", {"обидва %'I5<PRIuMAX>"}), {"c-format"}));
        c.entries.push_back(withFlags(entry("%I<PRIuMAX>", {"%I<PRIuMAX>"}), {"c-format"}));
    }
    return c;
}

} // namespace

TEST(MOCompilerTest, SystemDependentMessagesEqualMsgfmtOutput) {
    if (!TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    for (bool digitsFlag : {false, true}) {
        SCOPED_TRACE(digitsFlag ? "with the I flag" : "without the I flag");
        const POCatalog c = systemDependentCatalog(digitsFlag);
        TestSupport::TempDir dir;
        const std::string expected = msgfmtImage(c, dir);
        // 48 bytes is the file header with the fields for system-dependent strings, against 28
        // without them. The check stands before wordAt(), which reads unchecked.
        ASSERT_GE(expected.size(), 48u);
        // Minor revision 1; major revision 1 only for the I flag.
        EXPECT_EQ(wordAt(bytes(expected), 4), digitsFlag ? 0x10001u : 1u);
        const auto compiled = MOCompiler::compile(c);
        EXPECT_EQ(text(compiled.data), expected);
        EXPECT_EQ(text(MOCompiler::detail::compile(c, 7).data), expected);
        MOCompiler::detail::writeStreamed(c, dir / "streamed.mo", 300, 3);
        EXPECT_EQ(TestSupport::readFile(dir / "streamed.mo"), expected);
        // Every message is counted as written, wherever its table.
        EXPECT_EQ(compiled.included, static_cast<std::int64_t>(c.entries.size()) - 1);
    }
}

// Real catalogs whose C programs print <inttypes.h> types: recovered with msgunfmt (which marks them
// c-format), made UTF-8 (msgfmt keeps a legacy charset, we write UTF-8), then compiled by both.
TEST(MOCompilerTest, SystemCatalogsWithSystemDependentStringsEqualMsgfmtOutput) {
    for (const char *tool : {"msgfmt", "msgunfmt", "msgconv"})
        if (!TestSupport::hasCommand(tool))
            GTEST_SKIP() << tool << " is not installed";
    std::vector<std::filesystem::path> files;
    // Files that are not installed are passed over, so what is tested depends on the machine; with
    // none at all the test is skipped, not failed.
    for (const char *domain : {"coreutils", "tar"})
        for (const char *language : {"pl", "uk", "fr", "de", "ja", "da"}) {
            std::filesystem::path mo = std::filesystem::path("/usr/share/locale") / language / "LC_MESSAGES" /
                                       (domain + std::string(".mo"));
            if (std::filesystem::exists(mo))
                files.push_back(mo);
        }
    if (files.empty())
        GTEST_SKIP() << "no coreutils or tar catalogs under /usr/share/locale";
    int systemDependent = 0;
    for (const auto &mo : files) {
        SCOPED_TRACE(mo.string());
        TestSupport::TempDir dir;
        auto made = run("msgunfmt " + shellQuote(mo.string()) + " | msgconv -t UTF-8 -o " +
                        shellQuote((dir / "in.po").string()));
        ASSERT_EQ(made.status, 0) << made.err;
        auto expected = run("msgfmt -o - " + shellQuote((dir / "in.po").string()));
        ASSERT_EQ(expected.status, 0) << expected.err;
        systemDependent += wordAt(bytes(expected.out), 4) != 0;
        const std::string po = TestSupport::readFile(dir / "in.po");
        EXPECT_EQ(text(MOCompiler::compile(POParser::parse(po)).data), expected.out);
        auto pieces = MOCompiler::detail::compilePieces(po, {}, 64 << 10);
        ASSERT_TRUE(pieces);
        pieces->write(dir / "pieces.mo");
        EXPECT_EQ(TestSupport::readFile(dir / "pieces.mo"), expected.out);
    }
    // The installed catalogs could all be plain, and the test would then pass without touching
    // what it is for.
    EXPECT_GT(systemDependent, 0) << "no catalog held system-dependent strings";
}

TEST(MOCompilerTest, CountsWhatItLeavesOut) {
    // Of the 22 entries, 19 appear in one of the five counts. The two obsolete ones and the second
    // header are in none. Strings with NUL are built with their length, since a literal alone
    // would end at the NUL: "nul\0inside" is 10 bytes.
    POCatalog c = catalogOf({
        header(utf8Header()),
        entry("a", {"1"}),
        withFlags(entry("b", {"2"}), {"FUZZY"}),
        withFlags(entry("c", {""}), {"fuzzy"}), // fuzzy wins over untranslated
        entry("d", {""}),
        entry("e", {}),
        entry("f", {"", "x"}, std::nullopt, "fs"),
        obsolete(entry("g", {"7"})),
        obsolete(withFlags(entry("h", {"8"}), {"fuzzy"})),
        entry("", {"second header"}),
        entry("a", {"again"}),
        [] {
            auto e = entry("a", {"other domain"});
            e.domain = "other";
            return e;
        }(),
        entry("", {"empty msgid with a context"}, ""),
        entry(std::string("nul\0inside", 10), {"x"}),
        entry("nul in translation", {std::string("a\0b", 3)}),
        entry("nul in plural form", {"a", std::string("b\0c", 3)}, std::nullopt, "p"),
        entry("nul in plural msgid", {"a", "b"}, std::nullopt, std::string("p\0q", 3)),
        entry("eot\x04inside", {"x"}),
        entry("eot in context", {"x"}, "c\x04"),
        entry("eot in plural msgid", {"a", "b"}, std::nullopt, "p\x04"),
        entry("eot in translation is fine", {"a\x04"}),
        entry("z", {"", "", ""}, std::nullopt, "zs"),
    });
    auto r = MOCompiler::compile(c);
    EXPECT_EQ(r.skippedFuzzy, 2);
    // "d", "e", "f" and "z" have no form or an empty first one; that "f" has "x" as its second
    // form does not help.
    EXPECT_EQ(r.skippedUntranslated, 4);
    EXPECT_EQ(r.duplicates, 2);
    // Four with NUL, and three with U+0004 in the msgid, the context or the plural msgid. U+0004
    // parts the context from the msgid in a key, so inside one it would make a false context; in a
    // translation it is plain text.
    EXPECT_EQ(r.skippedInvalid, 7);
    EXPECT_EQ(r.included, 4); // header, "a", "\x04" and the translation holding U+0004
    EXPECT_FALSE(r.isEmpty());

    auto back = MOReader::parse(r.data, std::nullopt);
    // Messages are sorted by key, which fixes the indexes below: the empty key of the header, then
    // U+0004 alone for the empty context and msgid, then "a", then "eot in translation is fine".
    ASSERT_EQ(back.entries.size(), 4u);
    EXPECT_EQ(back.entries[0].translations, std::vector<std::string>{utf8Header()});
    EXPECT_EQ(back.entries[1].context, "");
    EXPECT_EQ(back.entries[1].msgid, "");
    EXPECT_EQ(back.entries[2].msgid, "a");
    EXPECT_EQ(back.entries[2].translations, std::vector<std::string>{"1"}); // the first of equal keys
    EXPECT_EQ(back.entries[3].translations, std::vector<std::string>{"a\x04"});
}

TEST(MOCompilerTest, HeaderHoldingNulIsReplacedByDefaultHeader) {
    auto r = MOCompiler::compile(catalogOf(
        {header(std::string("Language: uk\nX: a\0b\n", 20)), entry("a", {"1"}), entry("b", {"2"})}));
    EXPECT_EQ(r.skippedInvalid, 1);
    // The default header takes the place of the bad one, so three messages are written although
    // one is counted as invalid.
    EXPECT_EQ(r.included, 3);
    auto back = MOReader::parse(r.data, std::nullopt);
    const std::string &h = back.entries[0].translations.at(0);
    EXPECT_EQ(h.find('\0'), std::string::npos);
    EXPECT_NE(h.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos);
}

TEST(MOCompilerTest, EmptyCatalogHoldsOnlyTheDefaultHeader) {
    auto r = MOCompiler::compile(POCatalog{});
    EXPECT_EQ(r.included, 1);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.skippedFuzzy + r.skippedUntranslated + r.duplicates + r.skippedInvalid, 0);
    const auto &d = r.data;
    // The layout behind the numbers below: 28 bytes of file header, an 8-byte record for the
    // original at 28 and one for the translation at 36, then three hash slots of 4 bytes from 44.
    // The strings begin at 56, where the empty original is just its NUL, and the header text
    // follows at 57.
    ASSERT_GE(d.size(), 57u);
    EXPECT_EQ(wordAt(d, 0), 0x950412deu);
    EXPECT_EQ(wordAt(d, 4), 0u);
    EXPECT_EQ(wordAt(d, 8), 1u);
    EXPECT_EQ(wordAt(d, 12), 28u);
    EXPECT_EQ(wordAt(d, 16), 36u);
    EXPECT_EQ(wordAt(d, 20), 3u);
    EXPECT_EQ(wordAt(d, 24), 44u);
    EXPECT_EQ(wordAt(d, 28), 0u);  // empty original
    EXPECT_EQ(wordAt(d, 32), 56u); // ... pointing at a NUL
    EXPECT_EQ(d[56], 0);
    std::string headerText(d.begin() + 57, d.end() - 1);
    EXPECT_EQ(wordAt(d, 36), headerText.size());
    EXPECT_EQ(wordAt(d, 40), 57u);
    EXPECT_EQ(d.back(), 0);
    EXPECT_EQ(headerText.find("POT-Creation-Date"), std::string::npos);
    EXPECT_NE(headerText.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos);
    EXPECT_TRUE(headerText.ends_with("\n"));
}

TEST(MOCompilerTest, SanitizesTheHeader) {
    struct Case {
        std::string in, out;
    };
    // A "charset=" value ends at a blank or ";", so "UTF-7&a" goes as a whole, and the keyword is
    // written in small letters. The placeholder CHARSET and an empty value stay as they are. Of
    // two charsets in Content-Type just the first is changed. Dropping a lone date line keeps its
    // line feed: with one the result is "\n", without one "".
    const Case cases[] = {
        {"POT-Creation-Date: 2020\nA: 1\n", "A: 1\n"},
        {"A: 1\npot-creation-date: 2020\n", "A: 1\npot-creation-date: 2020\n"}, // exact letter case only
        {"A: 1\nPOT-Creation-Date: 2020\n", "A: 1\n"},
        {"POT-Creation-Date: 2020\n", "\n"},
        {"POT-Creation-Date: 2020", ""},
        {"", ""},
        {"Content-Type: text/plain; CHARSET=ISO-8859-2\n", "Content-Type: text/plain; charset=UTF-8\n"},
        {"content-TYPE: text/plain; Charset=latin1; format=flowed\nB: 2",
         "content-TYPE: text/plain; charset=UTF-8; format=flowed\nB: 2"},
        {"Content-Type: text/plain\n", "Content-Type: text/plain\n"},
        // Readers take the first "charset=" anywhere in the header as the declaration, so one in another
        // field would make them decode the UTF-8 image otherwise (read back below).
        {"X-Note: charset=latin1\n", "X-Note: charset=UTF-8\n"},
        {"Last-Translator: \u041E\u043B\u0435\u043D\u0430\nReport-Msgid-Bugs-To: x?charset=UTF-7&a b\n",
         "Last-Translator: \u041E\u043B\u0435\u043D\u0430\nReport-Msgid-Bugs-To: x?charset=UTF-8 b\n"},
        {"X-A: charset=CHARSET charset=\tkoi8-r; charset=\n",
         "X-A: charset=CHARSET charset=\tUTF-8; charset=\n"},
        {"Content-Type: charset=a; charset=b\n", "Content-Type: charset=UTF-8; charset=b\n"},
        {"A: 1\n\n\nB: 2\n\n", "A: 1\n\n\nB: 2\n\n"},
        // Lines cut before "\r\n" keep the carriage return, and a charset at the end of such a line is
        // replaced without swallowing it or the lines after it.
        {"POT-Creation-Date: 2020\r\nContent-Type: text/plain; charset=ISO-8859-1\r\nPlural-Forms: x\r\n",
         "Content-Type: text/plain; charset=UTF-8\r\nPlural-Forms: x\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(MOCompiler::detail::sanitizedHeader(c.in), c.out);
        // The compiler writes exactly the sanitized text as the header message.
        auto back = MOReader::parse(MOCompiler::compile(catalogOf({header(c.in)})).data, std::nullopt);
        EXPECT_EQ(back.entries.at(0).translations, std::vector<std::string>{c.out});
    }
}

TEST(MOCompilerTest, HashTableSizeIsFirstPrimeAboveFourThirds) {
    // Nothing to hash needs no table, and 1 and 2 are raised to 3. From 3 on the search starts at
    // 4 * n / 3 rounded down: 7 gives 9, and the next prime is 11; 4 gives 5, which is prime
    // itself.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{-5, 0}, {0, 0},   {1, 3},   {2, 3},
                                                           {3, 5},  {4, 5},   {6, 11},  {100, 137},
                                                           {7, 11}, {18, 29}, {19, 29}, {1000, 1361}};
    for (auto [n, size] : cases)
        EXPECT_EQ(MOCompiler::hashTableSize(n), size) << n;
    // Cross-check with plain trial division over a range.
    auto prime = [](std::int64_t v) {
        if (v < 2)
            return false;
        for (std::int64_t d = 2; d * d <= v; ++d)
            if (v % d == 0)
                return false;
        return true;
    };
    // Starts at 3 because 2 would fail the check: 4 * 2 / 3 is 2, a prime, but the size is 3.
    for (std::int64_t n = 3; n < 3000; ++n) {
        std::int64_t s = MOCompiler::hashTableSize(n);
        ASSERT_TRUE(prime(s)) << n;
        ASSERT_GE(s, 4 * n / 3) << n;
        for (std::int64_t v = 4 * n / 3; v < s; ++v)
            ASSERT_FALSE(prime(v)) << n;
    }
}

TEST(MOCompilerTest, RefusesImagesBeyondThirtyTwoBitOffsets) {
    const std::uint64_t max32 = 0xFFFFFFFFu;
    // One message: 28 + 16 + 4 * 3 bytes of tables and two terminators.
    EXPECT_EQ(MOCompiler::detail::imageSize(1, 10), std::optional<std::uint32_t>(68));
    // 58 bytes are fixed for one message, so this fills the 32 bits exactly, and one byte more is
    // refused.
    EXPECT_EQ(MOCompiler::detail::imageSize(1, max32 - 58), std::optional<std::uint32_t>(max32));
    EXPECT_EQ(MOCompiler::detail::imageSize(1, max32 - 57), std::nullopt);
    EXPECT_EQ(MOCompiler::detail::imageSize(1, max32 + 1), std::nullopt);
    // Added to 58 in 64 bits this would wrap to 57 and look small, yet it must be refused.
    EXPECT_EQ(MOCompiler::detail::imageSize(1, ~std::uint64_t(0)), std::nullopt);
    EXPECT_EQ(MOCompiler::detail::imageSize(max32 + 1, 0), std::nullopt);
    // 16 bytes of records, more than 5 of hash table and 2 of terminators for each message make
    // over 4.6 billion bytes, without any text.
    EXPECT_EQ(MOCompiler::detail::imageSize(200'000'000, 0), std::nullopt);
    MOCompileError e(MOCompileError::Kind::tooLarge);
    EXPECT_FALSE(e.description().empty());
    EXPECT_EQ(std::string(e.what()), e.description());
}

TEST(MOCompilerTest, SameCatalogGivesSameBytes) {
    auto c = randomCatalog(3, 200);
    EXPECT_EQ(MOCompiler::compile(c).data, MOCompiler::compile(c).data);
}

TEST(MOCompilerTest, RangesCompiledInParallelGiveTheOneThreadImage) {
    struct Case {
        const char *name;
        POCatalog catalog;
    };
    // The varied catalog adds duplicate keys (the first one kept) and entries left out for each reason.
    Case cases[] = {{"random 3000", randomCatalog(7, 3000)},
                    {"varied 5000", TestSupport::largeVariedCatalog(5000)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto serial = MOCompiler::detail::compile(c.catalog, 1);
        EXPECT_GT(serial.included, 2000);
        for (std::size_t workers : {2u, 7u, 16u}) {
            const auto parallel = MOCompiler::detail::compile(c.catalog, workers);
            EXPECT_EQ(parallel.data, serial.data) << workers << " workers";
            // The counts must not depend on the number of workers either: a key whose copies fall
            // to different workers still has one copy included and the others counted as
            // duplicates.
            EXPECT_EQ(std::tie(parallel.included, parallel.skippedFuzzy, parallel.skippedUntranslated,
                               parallel.duplicates, parallel.skippedInvalid),
                      std::tie(serial.included, serial.skippedFuzzy, serial.skippedUntranslated,
                               serial.duplicates, serial.skippedInvalid));
        }
    }
    EXPECT_GT(MOCompiler::detail::compile(cases[1].catalog, 1).duplicates, 300);

    // Streamed to a file, the same bytes and counts.
    TestSupport::TempDir out;
    for (const auto &c : cases) {
        const auto compiled = MOCompiler::compile(c.catalog);
        const auto streamed = MOCompiler::writeStreamed(c.catalog, out / "s.mo");
        EXPECT_EQ(TestSupport::readFile(out / "s.mo"), text(compiled.data)) << c.name;
        // The streamed result holds counts and no image, unlike those of compile() and write(),
        // which return the bytes.
        EXPECT_TRUE(streamed.data.empty());
        // Cut into many parts made side by side, still the same bytes.
        MOCompiler::detail::writeStreamed(c.catalog, out / "p.mo", 2000, 5);
        EXPECT_EQ(TestSupport::readFile(out / "p.mo"), text(compiled.data)) << c.name;
        EXPECT_EQ(std::tie(streamed.included, streamed.skippedFuzzy, streamed.skippedUntranslated,
                           streamed.duplicates, streamed.skippedInvalid),
                  std::tie(compiled.included, compiled.skippedFuzzy, compiled.skippedUntranslated,
                           compiled.duplicates, compiled.skippedInvalid));
    }
    // Stands at the end because GTEST_SKIP leaves the test: the comparisons above also run where
    // msgfmt is not installed.
    if (!TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TestSupport::TempDir dir;
    EXPECT_EQ(text(MOCompiler::detail::compile(cases[0].catalog, 7).data),
              msgfmtImage(cases[0].catalog, dir));
}

TEST(MOCompilerTest, GlibcGettextFindsCompiledMessages) {
    if (!TestSupport::hasCommand("gettext") || !TestSupport::hasCommand("ngettext"))
        GTEST_SKIP() << "gettext and ngettext are not installed";
    POCatalog c = catalogOf({
        header(utf8Header()),
        entry("hello", {"привіт"}),
        entry("Open", {"Відкрити (меню)"}, "menu"),
        entry("Open", {"Відкрити"}),
        entry("Open", {"Відкрити (порожній контекст)"}, ""),
        entry("file", {"файл", "файли", "файлів"}, std::nullopt, "files"),
        entry("day", {"день", "дні", "днів"}, "time", "days"),
        withFlags(entry("fuzzy", {"нечітко"}), {"fuzzy"}),
        entry("bad\x04key", {"x"}),
    });
    TestSupport::TempDir dir;
    // gettext looks for TEXTDOMAINDIR/<language>/LC_MESSAGES/<domain>.mo, so the folder names and
    // "qmtest" must match the variables and -d below.
    std::filesystem::create_directories(dir / "xx/LC_MESSAGES");
    TestSupport::writeFile(dir / "xx/LC_MESSAGES/qmtest.mo", text(MOCompiler::compile(c).data));
    struct Lookup {
        std::string args, expected;
    };
    // A lookup that finds nothing gives back what was asked: "fuzzy" was left out, and "-c bad
    // key" would find "bad\x04key" had that been written. "day" has a context, so without one the
    // plural "days" comes back. 11 takes the third form, though 21 takes the first.
    const Lookup lookups[] = {
        {"gettext -d qmtest hello", "привіт"},
        {"gettext -d qmtest Open", "Відкрити"},
        {"gettext -d qmtest -c menu Open", "Відкрити (меню)"},
        {"gettext -d qmtest -c '' Open", "Відкрити (порожній контекст)"},
        {"gettext -d qmtest fuzzy", "fuzzy"},
        {"gettext -d qmtest -c bad key", "key"},
        {"ngettext -d qmtest file files 1", "файл"},
        {"ngettext -d qmtest file files 3", "файли"},
        {"ngettext -d qmtest file files 11", "файлів"},
        {"ngettext -d qmtest -c time day days 21", "день"},
        {"ngettext -d qmtest -c time day days 5", "днів"},
        {"ngettext -d qmtest day days 2", "days"},
    };
    for (const auto &l : lookups) {
        // In the plain C locale gettext ignores LANGUAGE, hence C.UTF-8, and OUTPUT_CHARSET could
        // convert the answer to another charset.
        auto r = run("env -u OUTPUT_CHARSET LC_ALL=C.UTF-8 LANGUAGE=xx TEXTDOMAINDIR=" +
                     shellQuote(dir.path().string()) + " " + l.args);
        EXPECT_EQ(r.out, l.expected) << l.args << "\n" << r.err;
    }
}

namespace {

// What glibc's dgettext and dngettext answer for each query [key, msgid_plural, n] (n < 0: dgettext) in the
// domain compiled to `image`, or nothing when the lookups could not run.
std::optional<nlohmann::json> glibcAnswers(const std::vector<std::uint8_t> &image,
                                           const nlohmann::json &queries) {
    TestSupport::TempDir dir;
    std::filesystem::create_directories(dir / "xx/LC_MESSAGES");
    TestSupport::writeFile(dir / "xx/LC_MESSAGES/qmtest.mo", text(image));
    // The queries go through a file, as thousands of them could exceed the length allowed for a
    // command line, and JSON keeps U+0004 in the keys intact.
    TestSupport::writeFile(dir / "queries.json", queries.dump());
    // The result types are set because ctypes takes results as int by default, which would cut a
    // 64-bit pointer. Answers are written in the order of the queries, so callers can pair them by
    // index. A locale that cannot be set ends the script with status 3.
    const char *script = R"(
import ctypes, json, sys
libc = ctypes.CDLL('libc.so.6')
libc.setlocale.restype = ctypes.c_char_p
if not libc.setlocale(6, b'C.UTF-8'):
    sys.exit(3)
libc.bindtextdomain(b'qmtest', sys.argv[1].encode())
libc.dgettext.restype = ctypes.c_char_p
libc.dngettext.restype = ctypes.c_char_p
out = []
for key, plural, n in json.load(open(sys.argv[2], encoding='utf-8')):
    k = key.encode()
    if n < 0:
        r = libc.dgettext(b'qmtest', k)
    else:
        r = libc.dngettext(b'qmtest', k, plural.encode(), ctypes.c_ulong(n))
    out.append(r.decode())
json.dump(out, sys.stdout)
)";
    auto r = run("env -u OUTPUT_CHARSET LC_ALL=C.UTF-8 LANGUAGE=xx python3 -c " + shellQuote(script) + " " +
                 shellQuote(dir.path().string()) + " " + shellQuote((dir / "queries.json").string()));
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0)
        return std::nullopt;
    return nlohmann::json::parse(r.out);
}

} // namespace

TEST(MOCompilerTest, GlibcFindsEveryMessageThroughTheHashTable) {
    if (!TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // glibc looks messages up through the hash table alone, so every written key must be reachable in it.
    POCatalog c = randomCatalog(5, 4000);
    nlohmann::json queries = nlohmann::json::array(), expected = nlohmann::json::array();
    for (const auto &e : c.entries) {
        if (e.isHeader())
            continue;
        // A fuzzy or untranslated entry is asked for as well: it must not be found.
        bool written = !e.isObsolete && !e.isFuzzy() && !e.translation().empty();
        if (e.isObsolete)
            continue;
        // 1, 3 and 5 reach the first, second and third form. An entry without plural is asked for
        // once, with -1 as n, which selects dgettext.
        for (int n : {1, 3, 5}) {
            if (!e.isPlural() && n != 1)
                break;
            queries.push_back({e.key(), e.msgidPlural.value_or(""), e.isPlural() ? n : -1});
            int form = n == 1 ? 0 : n == 3 ? 1 : 2;
            // On a miss, dngettext returns the msgid for 1 and the plural msgid otherwise, and
            // dgettext the msgid it was given, here with the context in front.
            if (!written)
                expected.push_back(e.isPlural() && n != 1 ? *e.msgidPlural : e.key());
            else
                expected.push_back(e.translations[e.isPlural() ? form : 0]);
        }
    }
    auto found = glibcAnswers(MOCompiler::compile(c).data, queries);
    ASSERT_TRUE(found);
    const nlohmann::json &answers = *found;
    ASSERT_EQ(answers.size(), expected.size());
    // Mismatches are all counted but just the first five are reported in full, since a broken hash
    // table could miss thousands. The increment stands behind the comparison, so matches do not
    // raise it.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < answers.size(); ++i)
        if (answers[i] != expected[i] && ++wrong <= 5)
            ADD_FAILURE() << queries[i].dump() << " gave " << answers[i].dump() << ", expected "
                          << expected[i].dump();
    EXPECT_EQ(wrong, 0u);
}

// glibc expands the system-dependent parts as it loads the file, so a program asking for the message as its
// own compiler expanded it finds the translation.
TEST(MOCompilerTest, GlibcFindsSystemDependentMessagesExpanded) {
    if (!TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // There PRIuMAX is "lu" and PRId64 "ld"; where long has 4 bytes they are "llu" and "lld", and
    // the keys asked for below would not match.
    if constexpr (sizeof(long) != 8)
        GTEST_SKIP() << "the expected expansions are those of a 64-bit glibc";
    POCatalog c = catalogOf({
        header(utf8Header()),
        withFlags(entry("Page %<PRIuMAX>", {"Сторінка %<PRIuMAX>"}), {"c-format"}),
        withFlags(entry("%s:%<PRIuMAX>: %<PRId64> and %<PRIx8>", {"%s:%<PRIuMAX>: %<PRId64> і %<PRIx8>"}),
                  {"c-format"}),
        withFlags(entry("In menu %<PRIu32>", {"У меню %<PRIu32>"}, "menu"), {"c-format"}),
        withFlags(entry("%<PRIuMAX> file", {"%<PRIuMAX> файл", "%<PRIuMAX> файли", "%<PRIuMAX> файлів"},
                        std::nullopt, "%<PRIuMAX> files"),
                  {"c-format"}),
        withFlags(entry("only the translation %lu", {"лише переклад %<PRIuMAX>"}), {"c-format"}),
        withFlags(entry("digits %d", {"цифри %Id"}), {"c-format"}),
        entry("static", {"статичне"}),
    });
    const auto image = MOCompiler::compile(c).data;
    ASSERT_EQ(wordAt(image, 4), 0x10001u);
    // key, plural, n (negative: no plural), then the answer
    const std::vector<std::tuple<std::string, std::string, int, std::string>> lookups = {
        {"Page %lu", "", -1, "Сторінка %lu"},
        {"Page %<PRIuMAX>", "", -1, "Page %<PRIuMAX>"},
        {"%s:%lu: %ld and %x", "", -1, "%s:%lu: %ld і %x"},
        {"menu\x04In menu %u", "", -1, "У меню %u"},
        {"%lu file", "%lu files", 1, "%lu файл"},
        {"%lu file", "%lu files", 3, "%lu файли"},
        {"%lu file", "%lu files", 5, "%lu файлів"},
        {"only the translation %lu", "", -1, "лише переклад %lu"},
        {"digits %d", "", -1, "цифри %Id"},
        {"static", "", -1, "статичне"},
    };
    nlohmann::json queries = nlohmann::json::array();
    for (const auto &[key, plural, n, answer] : lookups)
        queries.push_back({key, plural, n});
    auto answers = glibcAnswers(image, queries);
    ASSERT_TRUE(answers);
    ASSERT_EQ(answers->size(), lookups.size());
    // The second lookup expects a miss: the macro as spelled in the PO text is no key once
    // expanded, so "Page %<PRIuMAX>" comes back unchanged while "Page %lu" is found.
    for (std::size_t i = 0; i < lookups.size(); ++i)
        EXPECT_EQ((*answers)[i], std::get<3>(lookups[i])) << std::get<0>(lookups[i]);
}

TEST(MOCompilerTest, WriteStoresTheImageAndPassesWriterErrorsOn) {
    TestSupport::TempDir dir;
    POCatalog c =
        catalogOf({header(utf8Header()), entry("a", {"1"}), withFlags(entry("b", {"2"}), {"fuzzy"})});
    // The old content shows that write() replaces a file instead of adding to it or refusing.
    TestSupport::writeFile(dir / "out.mo", "old");
    auto r = MOCompiler::write(c, dir / "out.mo");
    EXPECT_EQ(r.skippedFuzzy, 1);
    EXPECT_EQ(TestSupport::readFile(dir / "out.mo"), text(MOCompiler::compile(c).data));
    EXPECT_EQ(text(r.data), TestSupport::readFile(dir / "out.mo"));
    std::filesystem::create_directory(dir / "folder.mo");
    // A directory in the place of the file and a missing parent both fail with the writer's own
    // error type, passed on as it is.
    EXPECT_THROW(MOCompiler::write(c, dir / "folder.mo"), SafeFileWriteError);
    EXPECT_THROW(MOCompiler::write(c, dir / "missing" / "out.mo"), SafeFileWriteError);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}
