/*
 * Checks how the bytes of a PO file become UTF-8 text. The encoding is chosen from a byte order
 * mark, then from the charset declared near the start of the file, then from fallbacks, and flags
 * tell how the text was obtained. The first tests call the decoding functions directly with short
 * byte strings, and the later ones go through POParser, which turns the flags into catalog fields
 * and warnings. Python, iconv and msgconv serve as independent references, and their tests are
 * skipped where the tools aren't installed.
 */
#include "core/io/POTextEncoding.h"
#include "core/po/POParseError.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace VelaCore;
using TestSupport::run;
using TestSupport::shellQuote;

namespace {

// Views the characters without copying, so the text must outlive the span. Given a plain literal,
// the view ends at the first NUL; samples that contain NUL are therefore built as std::string with
// an explicit length.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

const std::string kLossy =
    "Файл містить байти, некоректні для оголошеного кодування; їх замінено символом \uFFFD. "
    "Перевірте переклади перед збереженням.";

std::string header(std::string_view charset) {
    return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + std::string(charset) +
           "\\n\"\n\n";
}

// The two kinds of mark are treated differently. A UTF-8 mark is removed and sets hadBOM, while a
// UTF-16 mark stays in the text as U+FEFF and sets `legacy` only. Without a declaration, bytes
// that aren't UTF-8 are read as Windows-1252. With a declaration that is unknown or doesn't fit
// the bytes, they are read as UTF-8 with replacements: E2 82, a character cut short, becomes a
// single U+FFFD under US-ASCII.
TEST(POTextEncodingTest, DecodeFileFollowsMarksDeclarationsAndFallbacks) {
    struct Case {
        const char *name;
        std::string bytes;
        std::string text;
        bool hadBOM, legacy, replaced;
    };
    // Some literals are split because a hex escape takes in all the hex digits that follow it:
    // "\xFE" directly before "a" would be read as one escape.
    for (const Case &k : std::vector<Case>{
             {"empty", "", "", false, false, false},
             {"mark alone", "\xEF\xBB\xBF", "", true, false, false},
             {"UTF-8 with mark", "\xEF\xBB\xBFmsgid \"é\"", "msgid \"é\"", true, false, false},
             {"UTF-16LE mark",
              std::string("\xFF\xFE"
                          "a\0",
                          4),
              "\uFEFFa", false, true, false},
             {"UTF-16BE mark", std::string("\xFE\xFF\0a\0\xE9", 6), "\uFEFFaé", false, true, false},
             {"declared Latin-1", "charset=ISO-8859-1\n\xE9", "charset=ISO-8859-1\né", false, true, false},
             {"declared UTF-8, invalid byte", "charset=UTF-8\n\xE9!", "charset=UTF-8\n\uFFFD!", false, false,
              true},
             {"unknown charset, invalid bytes", "charset=no-such\n\xE9", "charset=no-such\n\uFFFD", false,
              false, true},
             {"declared charset rejects the bytes", "charset=US-ASCII\n\xE2\x82", "charset=US-ASCII\n\uFFFD",
              false, false, true},
             {"undeclared: Windows-1252", "\x80 \xE9", "€ é", false, true, false},
             {"template placeholder, then a real one", "charset=CHARSET charset=windows-1251 \xCF",
              "charset=CHARSET charset=windows-1251 П", false, true, false},
             {"mark and legacy",
              "\xEF\xBB\xBF"
              "charset=ISO-8859-2\n\xB1",
              "charset=ISO-8859-2\ną", true, true, false},
         }) {
        SCOPED_TRACE(k.name);
        auto d = POTextEncoding::decodeFile(bytes(k.bytes));
        EXPECT_EQ(d.text, k.text);
        EXPECT_EQ(d.hadBOM, k.hadBOM);
        EXPECT_EQ(d.legacy, k.legacy);
        EXPECT_EQ(d.replacedInvalidBytes, k.replaced);
    }
    // After a UTF-16 mark there is no fallback. The first two samples end in half a code unit, and
    // in the third D800, a high surrogate, is followed by the letter A instead of a low surrogate;
    // each must throw and not be patched with U+FFFD.
    for (const std::string &odd : std::vector<std::string>{std::string("\xFF\xFE"
                                                                       "a",
                                                                       3),
                                                           std::string("\xFE\xFF\0a\0", 5),
                                                           std::string("\xFF\xFE\x00\xD8\x41\x00", 6)}) {
        try {
            POTextEncoding::decodeFile(bytes(odd));
            ADD_FAILURE() << "decoded " << ::testing::PrintToString(odd);
        } catch (const POParseError &e) {
            EXPECT_EQ(e.kind(), POParseError::Kind::invalidEncoding);
            EXPECT_EQ(e.description(),
                      "Не вдалося визначити кодування файлу. Підтримуються UTF-8 та Latin-1.");
        }
    }
}

TEST(POTextEncodingTest, DeclarationIsSoughtInTheFirst64KiBOnly) {
    std::string padding(70000, '#');
    // The declaration starts at byte 70,003, beyond the 65,536 that are searched. Byte B1 tells
    // the outcomes apart: it is ± in Windows-1252 and ą in ISO-8859-2.
    std::string late = "#\n" + padding + "\ncharset=ISO-8859-2\n\xB1";
    EXPECT_FALSE(POTextEncoding::declaredCharsetName(bytes(late), 65536).has_value());
    EXPECT_EQ(POTextEncoding::declaredCharsetName(bytes(late), 1 << 20), "ISO-8859-2");
    auto d = POTextEncoding::decodeFile(bytes(late));
    EXPECT_TRUE(d.legacy); // Windows-1252, not the late ISO-8859-2
    // ± takes two bytes in UTF-8, hence the last two.
    EXPECT_EQ(d.text.substr(d.text.size() - 2), "±");
}

// The keyword must be in lower case, and blanks and tabs after it are skipped. The name ends at a
// character that can't belong to it, such as the backslash of a literal \n, a semicolon or NUL,
// and a quote right after the equals sign means no name. The template's placeholder is passed over
// in either case, and the search goes on to the next declaration.
TEST(POTextEncodingTest, DeclaredCharsetNameRules) {
    struct Case {
        std::string bytes;
        std::optional<std::string> name;
    };
    for (const Case &k : std::vector<Case>{
             {"Content-Type: text/plain; charset=UTF-8\\n", "UTF-8"},
             {"charset= \t koi8-r;x", "koi8-r"},
             {"charset=\"UTF-8\"", std::nullopt},
             {"Charset=UTF-8", std::nullopt},
             {"charset=charset charset=Latin1", "Latin1"},
             {"charset=", std::nullopt},
             {"charset=abc", "abc"},
             {std::string("charset=ab\0c", 12), "ab"},
         }) {
        SCOPED_TRACE(k.bytes);
        EXPECT_EQ(POTextEncoding::declaredCharsetName(bytes(k.bytes), 65536), k.name);
    }
    // The limit counts bytes of the file and cuts without regard to words. "charset=" is 8 bytes
    // long, so a limit of 8 leaves no name, 9 leaves "U", and a negative limit searches nothing.
    EXPECT_FALSE(POTextEncoding::declaredCharsetName(bytes("charset=UTF-8"), 8).has_value());
    EXPECT_EQ(POTextEncoding::declaredCharsetName(bytes("charset=UTF-8"), 9), "U");
    EXPECT_FALSE(POTextEncoding::declaredCharsetName(bytes("charset=UTF-8"), -1).has_value());
}

// Names are matched without regard to case, surrounding blanks or quotes, and with underscore and
// hyphen alike. Several spellings lead to one canonical name, as CP1250 does to windows-1250.
TEST(POTextEncodingTest, NameTableAndRegistry) {
    struct Case {
        std::string name;
        std::string encoding;
    };
    for (const Case &k : std::vector<Case>{
             {"utf-8", "UTF-8"},
             {"UTF8", "UTF-8"},
             {" 'UTF-8' ", "UTF-8"},
             {"\"Windows_1251\"\n", "windows-1251"},
             {"latin-1", "ISO-8859-1"},
             {"Latin2", "ISO-8859-2"},
             {"CP1250", "windows-1250"},
             {"cp1253", "windows-1253"},
             {"windows-1254", "windows-1254"},
             {"Shift_JIS", "Shift_JIS"},
             {"MS932", "Shift_JIS"},
             {"EUC_JP", "EUC-JP"},
             {"iso2022jp", "ISO-2022-JP"},
             {"ASCII", "US-ASCII"},
             {"mac-roman", "macintosh"},
         }) {
        SCOPED_TRACE(k.name);
        auto e = POTextEncoding::encoding(k.name);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->name, k.encoding);
    }
    // For these names only the lookup is checked, not the canonical name that comes back.
    for (const std::string &registryName :
         std::vector<std::string>{"utf-16", "KOI8-R", "ISO-8859-15", "EUC-KR", "iso_8859-1:1987", "Big5"}) {
        SCOPED_TRACE(registryName);
        EXPECT_TRUE(POTextEncoding::encoding(registryName).has_value());
    }
    EXPECT_TRUE(POTextEncoding::encoding("ANSI_X3.4-1968").value().isASCII());
    // The last name has a NUL after "utf-8". It must be refused whole and not be cut at the NUL,
    // which would turn it into a known one.
    for (const std::string &unknown :
         std::vector<std::string>{"no-such", "", "  ", "ibm-1252", std::string("utf-8\0x", 7)})
        EXPECT_FALSE(POTextEncoding::encoding(unknown).has_value()) << unknown;
}

// The given encoding is tried first, then UTF-8, then a single-byte reading: with ASCII given, D0
// 9F comes out as П through UTF-8, and E9, which is not valid UTF-8, comes out as é. Unlike
// decodeFile, these functions leave a UTF-8 mark in the text as U+FEFF.
TEST(POTextEncodingTest, DecodeAndBestEffortFallBackInOrder) {
    auto cp1251 = POTextEncoding::encoding("cp1251").value();
    auto ascii = POTextEncoding::encoding("ascii").value();
    EXPECT_EQ(POTextEncoding::decode(bytes("\xCF"), cp1251), "П");
    EXPECT_EQ(POTextEncoding::decode(bytes("\xD0\x9F"), ascii), "П");
    EXPECT_EQ(POTextEncoding::decode(bytes("\xE9"), ascii), "é");
    EXPECT_EQ(POTextEncoding::decode(bytes("\xEF\xBB\xBF"
                                           "a"),
                                     ascii),
              "\uFEFF"
              "a");
    EXPECT_EQ(POTextEncoding::decodeBestEffort(bytes("\xCF"), cp1251), std::pair(std::string("П"), true));
    // The flag doesn't tell whether the bytes were UTF-8. D0 9F gives true when ASCII was named
    // and false in the next check, where no encoding was.
    EXPECT_EQ(POTextEncoding::decodeBestEffort(bytes("\xD0\x9F"), ascii), std::pair(std::string("П"), true));
    EXPECT_EQ(POTextEncoding::decodeBestEffort(bytes("\xD0\x9F"), std::nullopt),
              std::pair(std::string("П"), false));
    EXPECT_EQ(POTextEncoding::decodeBestEffort(bytes("\xE9"), std::nullopt),
              std::pair(std::string("é"), true));
    EXPECT_EQ(POTextEncoding::decodeBestEffort(bytes("\xEF\xBB\xBFx"), TextEncoding::utf8()),
              std::pair(std::string("\uFEFFx"), false));
}

// One bad byte rejects the whole input, with no partial text. An unknown name gives no value even
// for plain ASCII.
TEST(POTextEncodingTest, StrictDecodingRejectsInvalidBytes) {
    EXPECT_EQ(POTextEncoding::decodeStrict(bytes("\xA4\xA2"), "EUC-JP"), "あ");
    EXPECT_FALSE(POTextEncoding::decodeStrict(bytes("\xA4\xA2\xFF"), "EUC-JP").has_value());
    EXPECT_FALSE(POTextEncoding::decodeStrict(bytes("a"), "no-such").has_value());
    EXPECT_FALSE(POTextEncoding::decodeStrict(bytes("\xC3"), TextEncoding::utf8()).has_value());
    EXPECT_EQ(POTextEncoding::decodeStrict(bytes("\xFF"), TextEncoding::latin1()), "ÿ");
    // One decoder is used again after a failure. A4 alone is the first half of a character; were
    // it kept as pending state, the next round would pair it with the wrong byte and あ would not
    // come out.
    POTextEncoding::Decoder decoder(POTextEncoding::encoding("euc-jp").value());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(decoder.decode(std::string_view("\xA4\xA2")), "あ");
        EXPECT_FALSE(decoder.decode(std::string_view("\xA4")).has_value());
    }
}

// Python's decoder replaces each maximal ill-formed subsequence by one U+FFFD, as Unicode recommends.
TEST(POTextEncodingTest, ReplacementMatchesPythonsDecoder) {
    if (!TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "needs python3";
    // The generator's raw output is fixed by the C++ standard, so seed 42 gives the same samples
    // on each platform.
    std::mt19937 rng(42);
    // Bytes at the edges of what UTF-8 allows. After E0 the next byte must be A0 or more, so E0 9F
    // is two errors and becomes two U+FFFD, while F0 90 is a good start cut short and becomes one.
    const unsigned char interesting[] = {0x41, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xA0, 0xED, 0x9F, 0xEF,
                                         0xF0, 0x90, 0xF4, 0x8F, 0xF5, 0xFF, 0xC3, 0xA9, 0xE2, 0x82, 0xAC};
    std::vector<std::string> samples;
    std::string input;
    for (int i = 0; i < 400; ++i) {
        std::string s;
        // From 0 to 11 bytes; an empty sample becomes an empty line, which Python reads back as an
        // empty string.
        int len = static_cast<int>(rng() % 12);
        for (int k = 0; k < len; ++k)
            s += static_cast<char>(interesting[rng() % sizeof interesting]);
        samples.push_back(s);
        // Hex digits keep the samples one per line whatever bytes they hold, and let them pass
        // through the pipe unchanged.
        for (unsigned char c : s) {
            static const char *hex = "0123456789abcdef";
            input += hex[c >> 4];
            input += hex[c & 15];
        }
        input += "\n";
    }
    // json.dumps escapes non-ASCII characters by default, so the output doesn't depend on the
    // locale Python runs in.
    auto r =
        run("python3 -c " + shellQuote("import sys,json\n"
                                       "print(json.dumps([bytes.fromhex(l.strip()).decode('utf-8','replace') "
                                       "for l in sys.stdin]))"),
            input);
    ASSERT_EQ(r.status, 0) << r.err;
    auto expected = nlohmann::json::parse(r.out);
    ASSERT_EQ(expected.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        bool replaced = false;
        EXPECT_EQ(POTextEncoding::decodeUTF8Replacing(samples[i], &replaced), expected[i].get<std::string>())
            << ::testing::PrintToString(samples[i]);
        // U+FFFD itself is encoded EF BF BD, and BD isn't among the sample bytes. Finding it in
        // the result therefore means that something was replaced.
        EXPECT_EQ(replaced, expected[i].get<std::string>().find("\uFFFD") != std::string::npos);
    }
}

TEST(POTextEncodingTest, ParseReportsReplacedBytesFirstWithTheLineOfTheFirst) {
    std::string file = header("UTF-8") + "msgid \"a\"\nmsgstr \"\xE9\"\n\nmsgid \"\"\nmsgstr \"\"\n" +
                       "msgid \"b\"\nmsgstr \"\xFF\"\n";
    const auto firstBad =
        static_cast<std::int64_t>(std::count(file.begin(), file.begin() + file.find('\xE9'), '\n')) + 1;
    POCatalog c = POParser::parse(file);
    ASSERT_EQ(c.warnings.size(), 2u);
    EXPECT_EQ(c.warnings[0], (ParseWarning{firstBad, kLossy, true, false}));
    EXPECT_EQ(c.warnings[1].line, 8);
    EXPECT_TRUE(c.hasLossyParse());
    EXPECT_FALSE(c.convertedFromLegacyEncoding);
    // Entry 0 is the header, so the first real message is at index 1.
    EXPECT_EQ(c.entries.at(1).translations[0], "\uFFFD");

    // The same byte under a fitting declaration is converted, not replaced, and so brings no
    // warning.
    POCatalog latin1 = POParser::parse(header("ISO-8859-1") + "msgid \"a\"\nmsgstr \"\xE9\"\n");
    EXPECT_TRUE(latin1.warnings.empty());
    EXPECT_TRUE(latin1.convertedFromLegacyEncoding);
    EXPECT_EQ(latin1.entries.at(1).translations[0], "é");

    POCatalog bom = POParser::parse("\xEF\xBB\xBF" + header("UTF-8"));
    EXPECT_TRUE(bom.hadBOM);
    EXPECT_FALSE(bom.convertedFromLegacyEncoding);
    EXPECT_EQ(bom.entries.size(), 1u);

    // Twenty bytes: the mark and the nine characters of msgid "a" at two bytes each. There is no
    // header here, so the message is entry 0. A UTF-16 mark counts as a legacy encoding and
    // doesn't set hadBOM.
    POCatalog utf16 = POParser::parse(std::string("\xFF\xFEm\0s\0g\0i\0d\0 \0\"\0a\0\"\0", 20));
    EXPECT_FALSE(utf16.hadBOM);
    EXPECT_TRUE(utf16.convertedFromLegacyEncoding);
    EXPECT_EQ(utf16.entries.at(0).msgid, "a");
}

// Files converted by iconv read like msgconv's UTF-8 rendering of them.
TEST(POTextEncodingTest, LegacyFilesMatchMsgconv) {
    if (!TestSupport::hasCommand("iconv") || !TestSupport::hasCommand("msgconv"))
        GTEST_SKIP() << "needs iconv and msgconv";
    struct Case {
        const char *iconvName;
        const char *declared;
        std::string sample;
    };
    TestSupport::TempDir dir;
    for (const Case &k : std::vector<Case>{
             {"CP1251", "CP1251", "Відкрити файл «%s»? Ґанок, їжак, є"},
             {"ISO-8859-2", "ISO-8859-2", "Zażółć gęślą jaźń; Příliš žluťoučký kůň"},
             {"CP932", "CP932", "ファイルを開く「%s」。日本語テキスト"},
             {"EUC-JP", "EUC-JP", "保存しますか？"},
             {"KOI8-R", "KOI8-R", "Сохранить изменения?"},
         }) {
        SCOPED_TRACE(k.iconvName);
        // At this point the header names a charset the text isn't in yet; the conversion by iconv
        // makes the declaration true.
        std::string utf8 = header(k.declared) + "# " + k.sample +
                           "\n#, c-format\nmsgctxt \"menu\"\nmsgid \"Open %s\"\nmsgstr \"" + k.sample +
                           "\"\n\nmsgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"" + k.sample +
                           "\"\nmsgstr[1] \"" + k.sample + "!\"\n";
        TestSupport::writeFile(dir / "utf8.po", utf8);
        auto converted = run("iconv -f UTF-8 -t " + std::string(k.iconvName) + " " +
                             shellQuote((dir / "utf8.po").string()));
        ASSERT_EQ(converted.status, 0) << converted.err;
        TestSupport::writeFile(dir / "legacy.po", converted.out);
        // msgconv reads the declared charset on its own, which makes its output an independent
        // reference for the conversion.
        auto oracle = run("msgconv -t UTF-8 " + shellQuote((dir / "legacy.po").string()));
        ASSERT_EQ(oracle.status, 0) << oracle.err;

        POCatalog ours = POParser::parse(converted.out);
        POCatalog theirs = POParser::parse(oracle.out);
        EXPECT_TRUE(ours.convertedFromLegacyEncoding);
        EXPECT_FALSE(ours.hadBOM);
        EXPECT_TRUE(ours.warnings.empty());
        // Stops the test if the counts differ, since the loop below indexes both lists by the
        // length of one.
        ASSERT_EQ(ours.entries.size(), theirs.entries.size());
        // Starts after the header, which differs by design: msgconv rewrites its charset to UTF-8.
        for (std::size_t i = 1; i < ours.entries.size(); ++i) {
            EXPECT_EQ(ours.entries[i].msgid, theirs.entries[i].msgid);
            EXPECT_EQ(ours.entries[i].translations, theirs.entries[i].translations);
            EXPECT_EQ(ours.entries[i].translatorComments, theirs.entries[i].translatorComments);
        }
        // Both catalogs were read by the same parser, so one of them is also compared with the
        // text the file was made from.
        EXPECT_EQ(ours.entries.at(1).translations.at(0), k.sample);
    }
}

TEST(POTextEncodingTest, UTF16FilesMatchIconv) {
    if (!TestSupport::hasCommand("iconv"))
        GTEST_SKIP() << "needs iconv";
    TestSupport::TempDir dir;
    // The second head declares nothing, so there the mark alone must identify the encoding.
    for (const std::string &head :
         std::vector<std::string>{header("UTF-16"), std::string("# no declaration\n")}) {
        for (const char *target : {"UTF-16", "UTF-16BE"}) {
            SCOPED_TRACE(head + target);
            // 💾 is U+1F4BE, outside the 16-bit range, and is stored as the surrogate pair D83D
            // DCBE. Decoding unit by unit would break it.
            std::string utf8 = head + "msgid \"Save\"\nmsgstr \"Зберегти 💾\"\n";
            TestSupport::writeFile(dir / "utf8.po", utf8);
            // glibc's UTF-16 writes a mark; give the big-endian file one by hand.
            auto converted = run("iconv -f UTF-8 -t " + std::string(target) + " " +
                                 shellQuote((dir / "utf8.po").string()));
            ASSERT_EQ(converted.status, 0);
            std::string data = std::string(target) == "UTF-16BE" ? "\xFE\xFF" + converted.out : converted.out;
            // Converts the bytes back first, so that a mistake in preparing the sample isn't
            // blamed on the parser. iconv uses the mark to find the byte order and drops it.
            auto back = run("iconv -f UTF-16 -t UTF-8", data);
            ASSERT_EQ(back.status, 0);
            EXPECT_EQ(back.out, utf8);
            POCatalog c = POParser::parse(data);
            EXPECT_TRUE(c.convertedFromLegacyEncoding);
            EXPECT_FALSE(c.hadBOM);
            EXPECT_TRUE(c.warnings.empty());
            ASSERT_FALSE(c.entries.empty());
            // The message is the last entry under both heads: with the header it is the second,
            // without it the only one.
            EXPECT_EQ(c.entries.back().translations.at(0), "Зберегти 💾");
        }
    }
}

} // namespace
