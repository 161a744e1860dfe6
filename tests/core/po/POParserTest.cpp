/*
 * Runs short PO texts through parseText and pins the three ways a parse can end: in silence, with
 * warnings, or with a syntax error that names the line. The results are flattened so that a table
 * row can hold them: messages() makes one string of a warning, and errorOf() makes one of the
 * exception. In the tables a row gives a text and what must come of it, and SCOPED_TRACE tells
 * which row failed. The last test calls splitKeyword directly, which cuts a line into its keyword
 * and the rest.
 */
#include "core/po/POParser.h"
#include "core/po/POParseError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelaCore;

namespace {

using Strings = std::vector<std::string>;

POCatalog parse(std::string_view text) {
    return POParser::parseText(text);
}

// "Рядок N: message" of the syntax error that parsing `text` raises; empty when it parses.
std::string errorOf(std::string_view text) {
    try {
        POParser::parseText(text);
    } catch (const POParseError &e) {
        // Checking the kind here keeps an error of another kind from passing on its text alone.
        EXPECT_EQ(e.kind(), POParseError::Kind::syntax);
        return e.description();
    }
    return {};
}

// Gives strings such as "2:text [lossy]", so that one comparison covers the number, order, lines
// and marks of the warnings.
Strings messages(const POCatalog &c) {
    Strings out;
    for (const auto &w : c.warnings)
        out.push_back(std::to_string(w.line) + ":" + w.message + (w.isLossy ? " [lossy]" : "") +
                      (w.isRepair ? " [repair]" : ""));
    return out;
}

TEST(POParserTest, ReadsEveryFieldOfAnEntry) {
    POCatalog c = parse("# translator\n"
                        "#  indented\n"
                        "#\n"
                        "#. extracted \n"
                        "#: a.c:1 b.c:2\n"
                        "#, fuzzy, c-format,,  no-wrap ,Fuzzy\n"
                        "#| msgctxt \"old ctx\"\n"
                        "#| msgid \"old\"\n"
                        "#| \"er\"\n"
                        "#| msgid_plural \"olds\"\n"
                        "#| unknown thing\n"
                        "msgctxt \"menu\"\n"
                        "msgid \"File\"\n"
                        "msgid_plural \"Files\"\n"
                        "msgstr[0] \"Файл\"\n"
                        "msgstr[1] \"Фай\"\n"
                        "\"ли\"\n");
    ASSERT_EQ(c.entries.size(), 1u);
    const POEntry &e = c.entries[0];
    // One blank after # belongs to the marker and any further one is content. A bare # still gives
    // an empty comment.
    EXPECT_EQ(e.translatorComments, (Strings{"translator", " indented", ""}));
    EXPECT_EQ(e.extractedComments, Strings{"extracted"});
    EXPECT_EQ(e.references, Strings{"a.c:1 b.c:2"});
    // Flags are cut at commas and trimmed, and the empty one between two commas is dropped. Case
    // is not folded, so Fuzzy stays beside fuzzy.
    EXPECT_EQ(e.flags, (Strings{"fuzzy", "c-format", "no-wrap", "Fuzzy"}));
    EXPECT_EQ(e.previousContext, "old ctx");
    // The second #| string continues the field before it: old and er give older.
    EXPECT_EQ(e.previousMsgid, "older");
    EXPECT_EQ(e.previousMsgidPlural, "olds");
    // An unknown keyword after #| is no error; the line is kept, bar included, so that its text is
    // not lost.
    EXPECT_EQ(e.otherComments, Strings{"| unknown thing"});
    EXPECT_EQ(e.context, "menu");
    EXPECT_EQ(e.msgid, "File");
    EXPECT_EQ(e.msgidPlural, "Files");
    EXPECT_EQ(e.translations, (Strings{"Файл", "Файли"}));
    EXPECT_FALSE(e.isObsolete);
    EXPECT_FALSE(e.domain.has_value());
    EXPECT_TRUE(c.warnings.empty());
    EXPECT_EQ(c.lineEnding, "\n");
    EXPECT_FALSE(c.hadBOM);
    EXPECT_FALSE(c.convertedFromLegacyEncoding);
}

TEST(POParserTest, EmptyTextGivesEmptyCatalog) {
    POCatalog c = parse("");
    EXPECT_TRUE(c.entries.empty());
    EXPECT_TRUE(c.warnings.empty());
    EXPECT_EQ(c.lineEnding, "\n");
}

TEST(POParserTest, LineEndingFollowsTheFirstLineFeed) {
    struct Case {
        std::string text;
        std::string ending;
    };
    // The first line feed decides, so a later CRLF changes nothing. A carriage return with no line
    // feed after it does not count, and a text without any line feed falls back to LF.
    for (const Case &k : std::vector<Case>{
             {"msgid \"a\"\r\nmsgstr \"b\"\r\n", "\r\n"},
             {"msgid \"a\"\nmsgstr \"b\"\r\n", "\n"},
             {"# only a comment\r", "\n"},
             {"#", "\n"},
         }) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(POParser::parseText(k.text).lineEnding, k.ending);
    }
    // Carriage returns must not stick to content: a line holding just CRLF still parts the
    // entries, and the flag and the translation come out without one.
    POCatalog crlf = parse("msgid \"a\"\r\nmsgstr \"b\"\r\n\r\n#, fuzzy\r\nmsgid \"c\"\r\nmsgstr \"d\"\r\n");
    ASSERT_EQ(crlf.entries.size(), 2u);
    EXPECT_EQ(crlf.entries[1].flags, Strings{"fuzzy"});
    EXPECT_EQ(crlf.entries[1].translations, Strings{"d"});
}

TEST(POParserTest, DropsOneLeadingByteOrderMark) {
    POCatalog c = parse("\xEF\xBB\xBFmsgid \"a\"\nmsgstr \"b\"\n");
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].msgid, "a");
    // The second mark is not skipped, so it becomes part of the first word and makes the keyword
    // unknown.
    EXPECT_EQ(errorOf("\xEF\xBB\xBF\xEF\xBB\xBFmsgid \"a\"\n"),
              "Рядок 1: невідоме ключове слово «\xEF\xBB\xBFmsgid»");
}

TEST(POParserTest, EntryBoundaries) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<Strings> msgidsAndTranslations; // msgid followed by its forms
    };
    // A blank line does not end an entry by itself; what follows decides. A msgstr or a bare
    // string goes on with the open entry, while a comment after a finished one starts the next.
    // With no blank line, a comment or msgctxt after the msgstr splits too, and a second msgid
    // does so even before any msgstr. Forms left out by index are filled in: msgstr[0] x and
    // msgstr[2] z give x, an empty form and z.
    for (const Case &k : std::vector<Case>{
             {"blank line before msgstr keeps the entry", "msgid \"a\"\n\nmsgstr \"b\"\n", {{"a", "b"}}},
             {"blank lines inside a continued string",
              "msgid \"a\"\nmsgstr \"b\"\n\n\n\"c\"\n",
              {{"a", "bc"}}},
             {"blank line then a comment ends the entry",
              "msgid \"a\"\nmsgstr \"b\"\n\n#, fuzzy\nmsgid \"c\"\n",
              {{"a", "b"}, {"c", ""}}},
             {"no blank line: split at the comment",
              "msgid \"a\"\nmsgstr \"b\"\n# t\nmsgid \"c\"\nmsgstr \"d\"\n",
              {{"a", "b"}, {"c", "d"}}},
             {"no blank line: split at msgctxt",
              "msgid \"a\"\nmsgstr \"b\"\nmsgctxt \"x\"\nmsgid \"c\"\n",
              {{"a", "b"}, {"c", ""}}},
             {"no blank line: split at msgid",
              "msgid \"a\"\nmsgid \"c\"\nmsgstr \"d\"\n",
              {{"a", ""}, {"c", "d"}}},
             {"msgid without msgstr", "msgid \"a\"\n", {{"a", ""}}},
             {"plural gaps are empty forms",
              "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\nmsgstr[2] \"z\"\n",
              {{"a", "x", "", "z"}}},
             {"spaced index", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr [ 1 ] \"y\"\n", {{"a", "", "y"}}},
             {"signed index", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[+1] \"y\"\n", {{"a", "", "y"}}},
             {"keyword against its quote", "msgid\"a\"\nmsgstr\"b\"\"c\"\n", {{"a", "bc"}}},
             {"adjacent literals", "msgid \"a\" \"b\"\nmsgstr \"\"\n", {{"ab", ""}}},
             {"indented lines", " \t msgid \"a\"\n\t\"b\"  \n\u3000msgstr \"c\"\u00A0\n", {{"ab", "c"}}},
             {"comment block, blank line, then msgid", "# c\n\nmsgid \"a\"\nmsgstr \"b\"\n", {{"a", "b"}}},
         }) {
        SCOPED_TRACE(k.name);
        POCatalog c = parse(k.text);
        std::vector<Strings> got;
        for (const auto &e : c.entries) {
            // The msgid comes first and its forms follow, so an entry without a msgstr shows one
            // empty form.
            Strings row{e.msgid};
            row.insert(row.end(), e.translations.begin(), e.translations.end());
            got.push_back(row);
        }
        EXPECT_EQ(got, k.msgidsAndTranslations);
        EXPECT_TRUE(c.warnings.empty()) << ::testing::PrintToString(messages(c));
    }
}

TEST(POParserTest, ObsoleteEntriesAndPreviousFields) {
    POCatalog c = parse("msgid \"live\"\nmsgstr \"x\"\n\n"
                        "#~| msgid \"was\"\n"
                        "#~ msgctxt \"c\"\n"
                        "#~ msgid \"gone\"\n"
                        "#~ \"!\"\n"
                        "#~ msgstr \"пішов\"\n"
                        "#~\n"
                        "#~ msgid \"also\"\n"
                        "#~ msgstr \"\"\n");
    // The #~| line stands before the entry it describes, so its text goes to the obsolete entry
    // and not to the live one above. The bare #~ adds neither text nor a warning, and the next
    // msgid opens a third entry.
    ASSERT_EQ(c.entries.size(), 3u);
    EXPECT_FALSE(c.entries[0].isObsolete);
    const POEntry &e = c.entries[1];
    EXPECT_TRUE(e.isObsolete);
    EXPECT_EQ(e.previousMsgid, "was");
    EXPECT_EQ(e.context, "c");
    EXPECT_EQ(e.msgid, "gone!");
    EXPECT_EQ(e.translations, Strings{"пішов"});
    EXPECT_TRUE(c.entries[2].isObsolete);
    EXPECT_EQ(c.entries[2].msgid, "also");
    EXPECT_TRUE(c.warnings.empty());
}

TEST(POParserTest, DomainAppliesToItsEntryAndLaterOnes) {
    POCatalog c = parse("msgid \"a\"\nmsgstr \"\"\n\n"
                        "domain \"d1\"\nmsgid \"b\"\nmsgstr \"\"\n\n"
                        "msgid \"c\"\nmsgstr \"\"\n\n"
                        "domain \"d2\"\n");
    // A domain holds until another replaces it: c names none and takes d1, while a, which stands
    // before it, has none. The closing d2 has no entry to apply to, which neither adds one nor
    // warns.
    ASSERT_EQ(c.entries.size(), 3u);
    EXPECT_FALSE(c.entries[0].domain.has_value());
    EXPECT_EQ(c.entries[1].domain, "d1");
    EXPECT_EQ(c.entries[2].domain, "d1");
    EXPECT_TRUE(c.warnings.empty());
}

TEST(POParserTest, KeepsDomainHint) {
    EXPECT_EQ(POParser::parseText("", std::string("app")).domainHint, "app");
    EXPECT_FALSE(POParser::parseText("").domainHint.has_value());
}

TEST(POParserTest, ValuesMayHoldNul) {
    // The length must be given, since the text holds a real NUL at which a plain C string would
    // end: two lines of 13 bytes make 26. The msgid covers the octal escape, the msgstr the raw
    // byte.
    POCatalog c = parse(std::string("msgid \"a\\0b\"\nmsgstr \"x\0y\"\n", 26));
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].msgid, std::string("a\0b", 3));
    EXPECT_EQ(c.entries[0].translations[0], std::string("x\0y", 3));
}

TEST(POParserTest, RecoverableProblemsBecomeWarnings) {
    struct Case {
        const char *name;
        std::string text;
        Strings warnings;
        std::size_t entries;
    };
    const std::string moved = "Коментар між msgid і msgstr перенесено до коментарів запису";
    const std::string header = "У файлі більше одного заголовка (msgid \"\")";
    const std::string plural = "msgstr[n] без msgid_plural: під час збереження залишиться лише перша форма";
    const std::string orphan = "msgstr або msgctxt без msgid пропущено";
    const std::string second = "Повторний msgstr замінив попередній переклад запису";
    const std::string trailing = "Коментарі в кінці файлу не належать жодному запису й не будуть збережені";
    for (const Case &k : std::vector<Case>{
             {"comment between msgid and msgstr", "msgid \"a\"\n#. note\nmsgstr \"b\"\n", {"2:" + moved}, 1},
             {"second header", "msgid \"\"\nmsgstr \"h\"\n\nmsgid \"\"\nmsgstr \"h2\"\n", {"4:" + header}, 2},
             {"obsolete header does not count",
              "msgid \"\"\nmsgstr \"h\"\n\n#~ msgid \"\"\n#~ msgstr \"h2\"\n",
              {},
              2},
             {"header after a normal entry", "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"\"\nmsgstr \"h\"\n", {}, 2},
             {"forms without msgid_plural",
              "# c\nmsgid \"a\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\n",
              {"1:" + plural + " [lossy]"},
              1},
             {"msgstr without msgid",
              "msgstr \"x\"\n\nmsgid \"a\"\nmsgstr \"b\"\n",
              {"1:" + orphan + " [lossy]"},
              1},
             {"msgctxt without msgid", "\nmsgctxt \"x\"\n", {"2:" + orphan + " [lossy]"}, 0},
             {"second msgstr replaces text",
              "msgid \"a\"\nmsgstr \"x\"\nmsgstr \"y\"\n",
              {"3:" + second + " [lossy]"},
              1},
             {"second msgstr over an empty one", "msgid \"a\"\nmsgstr \"\"\nmsgstr \"y\"\n", {}, 1},
             {"repeated plural form",
              "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[1] \"x\"\nmsgstr[1] \"y\"\n",
              {"4:" + second + " [lossy]"},
              1},
             {"comments after the last entry",
              "msgid \"a\"\nmsgstr \"b\"\n\n# left over\n#: x.c:1\n",
              {"4:" + trailing + " [lossy]"},
              1},
             {"final domain line alone", "msgid \"a\"\nmsgstr \"b\"\n\ndomain \"x\"\n", {}, 1},
         }) {
        SCOPED_TRACE(k.name);
        POCatalog c = parse(k.text);
        EXPECT_EQ(messages(c), k.warnings);
        EXPECT_EQ(c.entries.size(), k.entries);
    }
}

TEST(POParserTest, SecondMsgstrKeepsTheLastValue) {
    POCatalog c = parse("msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\nmsgstr \"z\"\n");
    ASSERT_EQ(c.entries.size(), 1u);
    // A plain msgstr replaces the whole list and not just form 0, so no y is left behind it.
    EXPECT_EQ(c.entries[0].translations, Strings{"z"});
    EXPECT_TRUE(c.hasLossyParse());
}

TEST(POParserTest, InvalidBytesInsideLiteralAreALossyWarning) {
    // The escape gives a byte that is not valid UTF-8 and turns into U+FFFD, while the raw bytes
    // of é before it stay as they are.
    POCatalog c = parse("msgid \"a\"\nmsgstr \"\xC3\xA9\\xff\"\n");
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].translations[0], "\xC3\xA9\xEF\xBF\xBD");
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].line, 2);
    EXPECT_TRUE(c.warnings[0].isLossy);
}

TEST(POParserTest, SyntaxErrorsNameTheLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    for (const Case &k : std::vector<Case>{
             {"msgid \"a\"\nmsgstr \"b", "Рядок 2: незакриті лапки"},
             {"msgid \"a\\", "Рядок 1: незавершена escape-послідовність"},
             {"msgid \"\\u0041\"", "Рядок 1: escape-послідовності \\u та \\U у PO-файлах не підтримуються"},
             {"msgid \"\\U0041\"", "Рядок 1: escape-послідовності \\u та \\U у PO-файлах не підтримуються"},
             {"msgid \"a\" # note\n", "Рядок 1: зайвий текст після закритих лапок"},
             {"\n\nmsgid\n", "Рядок 3: після «msgid» очікувався рядок у лапках"},
             {"msgid \"a\"\nmsgstr[1000] \"x\"\n", "Рядок 2: некоректний індекс msgstr: msgstr[1000]"},
             {"msgid \"a\"\nmsgstr[-1] \"x\"\n", "Рядок 2: некоректний індекс msgstr: msgstr[-1]"},
             {"msgid \"a\"\nmsgstr[] \"x\"\n", "Рядок 2: некоректний індекс msgstr: msgstr[]"},
             {"msgid \"a\"\nmsgstr[x] \"x\"\n", "Рядок 2: некоректний індекс msgstr: msgstr[x]"},
             {"msgid \"a\"\nmsgstr[1 \"x\"\n", "Рядок 2: некоректний індекс msgstr: msgstr[1"},
             {"msgid2 \"a\"\n", "Рядок 1: невідоме ключове слово «msgid2»"},
             {"msgid \"a\"\nmsgstr \"\"\n#~ #, fuzzy\n", "Рядок 3: невідоме ключове слово «#,»"},
             {"Msgid \"a\"\n", "Рядок 1: невідоме ключове слово «Msgid»"},
             {"\"a\"\n", "Рядок 1: рядок продовження без ключового слова"},
             {"#~ \"a\"\n", "Рядок 1: рядок продовження #~ без ключового слова"},
             {"msgid \"a\"\n#| \"b\"\n", "Рядок 2: рядок продовження #| без попереднього поля"},
             {"#| msgid\n", "Рядок 1: після «msgid» очікувався рядок у лапках"},
             {"msgid \"a\"\nmsgstr \"b\" c\n", "Рядок 2: зайвий текст після закритих лапок"},
         }) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(errorOf(k.text), k.error);
    }
}

TEST(POParserTest, SyntaxErrorsQuoteAtMostEightyCharactersOfTheLine) {
    const std::string ya = "\xD1\x8F"; // a two-byte character
    auto times = [](const std::string &text, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += text;
        return out;
    };
    struct Case {
        std::string text;
        std::string error;
    };
    // The limit counts characters, not bytes, and includes the start of the word: Msgid takes 5 of
    // the 80 and leaves 75, msgstr[ takes 7 and leaves 73. Eighty two-byte letters pass whole, and
    // an eighty-first gives way to the ellipsis. Blanks around the index are removed before the
    // cut, so both spellings of the long index give the same message.
    for (const Case &k : std::vector<Case>{
             {"Msgid" + std::string(1 << 20, 'A') + " \"a\"\n",
              "Рядок 1: невідоме ключове слово «Msgid" + std::string(75, 'A') + "…»"},
             {times(ya, 81) + "\n", "Рядок 1: невідоме ключове слово «" + times(ya, 80) + "…»"},
             {times(ya, 80) + "\n", "Рядок 1: невідоме ключове слово «" + times(ya, 80) + "»"},
             {"msgid \"a\"\nmsgstr[" + std::string(1000, '1') + "] \"x\"\n",
              "Рядок 2: некоректний індекс msgstr: msgstr[" + std::string(73, '1') + "…"},
             {"msgid \"a\"\nmsgstr [ " + std::string(1000, '1') + " ] \"x\"\n",
              "Рядок 2: некоректний індекс msgstr: msgstr[" + std::string(73, '1') + "…"},
             {"msgid \"a\"\nmsgstr [ 1x ] \"x\"\n", "Рядок 2: некоректний індекс msgstr: msgstr[1x]"},
         }) {
        SCOPED_TRACE(k.text.substr(0, 100));
        EXPECT_EQ(errorOf(k.text), k.error);
    }
    // Only the message is cut: a long index that is a number in range still reads.
    POCatalog c = parse("msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[" + std::string(1000, '0') + "1] \"x\"\n");
    ASSERT_EQ(c.entries.size(), 1u);
    // A thousand zeros and a 1 read as index 1, so form 0 is filled with an empty string.
    EXPECT_EQ(c.entries[0].translations, (std::vector<std::string>{"", "x"}));
}

TEST(POParserTest, PreviousContextContinuesOverPipeLines) {
    // The continuation joins whichever #| field came last, here the context, not just a previous
    // msgid.
    POCatalog c = parse("#| msgctxt \"a\"\n#| \"b\"\nmsgid \"x\"\nmsgstr \"\"\n");
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].previousContext, "ab");
}

TEST(POParserTest, SplitKeywordTakesWordsByCharacter) {
    struct Case {
        std::string line;
        std::string token;
        std::string rest;
    };
    // Blanks around an index are dropped from the token, so msgstr [ 2 ] and msgstr[2] give the
    // same one, while the rest keeps its leading blanks. A quote or a blank ends the word, U+3000
    // included, but letters beyond ASCII and combining marks belong to it: cutting before U+0301
    // would let a misspelt msgid pass as the keyword.
    for (const Case &k : std::vector<Case>{
             {"msgid \"a\"", "msgid", " \"a\""},
             {"  msgid\"a\"", "msgid", "\"a\""},
             {"msgstr [ 2 ] \"a\"", "msgstr[2]", " \"a\""},
             {"msgstr\t[0]\"a\"", "msgstr[0]", "\"a\""},
             {"msgstr[1 \"a\"", "msgstr[1", " \"a\""},
             {"msgid2 \"a\"", "msgid2", " \"a\""},
             {"#. x", "#.", " x"},
             {"mśgid \"a\"", "mśgid", " \"a\""},
             {"msgid\u0301 \"a\"", "msgid\u0301", " \"a\""},
             {"msgid\u3000\"a\"", "msgid", "\u3000\"a\""},
             {"msgid", "msgid", ""},
         }) {
        SCOPED_TRACE(k.line);
        auto split = POParser::splitKeyword(k.line);
        ASSERT_TRUE(split.has_value());
        EXPECT_EQ(split->first, k.token);
        EXPECT_EQ(split->second, k.rest);
    }
    // A line of blanks alone, U+2028 among them, has no word, so the result must be tested before
    // the pair is used.
    EXPECT_FALSE(POParser::splitKeyword(" \t\u2028").has_value());
}

} // namespace
