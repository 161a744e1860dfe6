/*
 * Feeds damaged PO texts to the parser's repair steps and pins both the mended text and what is
 * reported about it. Some tests call a step directly; others go through parseText, where the
 * damage ends in a repaired value, a warning or a POParseError. Errors count lines in the text
 * after repair, so a merge shifts the number of what follows. The last tests bound the time for
 * large damaged texts and check the msgid counter against a plain search.
 */
#include "core/po/POParseError.h"
#include "core/po/POParser.h"
#include "core/po/POScan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

using namespace VelaCore;

namespace {

const char *kRepaired = "Відновлено незакритий рядок (об’єднано фізичних рядків: ";

// The number counts the physical lines merged, the opening one included: a string broken once
// gives 2.
std::string repairMessage(int lines) {
    return kRepaired + std::to_string(lines) + ").";
}

std::string errorOf(std::string_view text) {
    try {
        POParser::parseText(text);
    } catch (const POParseError &e) {
        return e.description();
    }
    return {};
}

TEST(POParserRepairsTest, ClosesStringBrokenOverTwoLines) {
    POCatalog c = POParser::parseText("msgid \"Hello\nworld\"\nmsgstr \"\"\n");
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].msgid, "Hello\nworld");
    ASSERT_EQ(c.warnings.size(), 1u);
    // The two flags are isLossy and isRepair: the break lives on as a line feed in the value, so
    // nothing is lost.
    EXPECT_EQ(c.warnings[0], (ParseWarning{1, repairMessage(2), false, true}));
}

TEST(POParserRepairsTest, BrokenStringBeforeNextKeywordStaysAnError) {
    // Gathering stops at a line that starts with a keyword, or the string would swallow the
    // msgstr. The text then stays untouched and the open quote is an error.
    EXPECT_EQ(errorOf("msgid \"Hello\nmsgstr \"\"\n"), "Рядок 1: незакриті лапки");
    auto [text, warnings] = POParser::repairUnterminatedStrings("msgid \"Hello\nmsgstr \"\"\n");
    EXPECT_EQ(text, "msgid \"Hello\nmsgstr \"\"\n");
    EXPECT_TRUE(warnings.empty());
}

TEST(POParserRepairsTest, GathersAtMostOneHundredLines) {
    // Here following counts the lines after the opening one: 99 make 100 in all and are merged,
    // 100 make 101 and are left alone.
    for (int following : {98, 99, 100}) {
        SCOPED_TRACE(following);
        std::string text = "msgid \"start";
        for (int i = 1; i < following; ++i)
            text += "\nx";
        text += "\nend\"\nmsgstr \"\"\n";
        auto [repaired, warnings] = POParser::repairUnterminatedStrings(text);
        if (following <= 99) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].message, repairMessage(following + 1));
            // For 99 this is 5 for start, 98 times 2 for a line feed and x, and 4 for a line feed
            // and end: 205 bytes.
            EXPECT_EQ(POParser::parseText(text).entries.at(0).msgid.size(), 5 + 2 * (following - 1) + 4);
        } else {
            EXPECT_TRUE(warnings.empty());
            EXPECT_EQ(repaired, text);
            EXPECT_EQ(errorOf(text), "Рядок 1: незакриті лапки");
        }
    }
}

TEST(POParserRepairsTest, LoneClosingQuoteDropsTheLastBreakOnlyInCRLFFiles) {
    POCatalog crlf = POParser::parseText("msgid \"a\r\nb\r\n\"\r\nmsgstr \"\"\r\n");
    ASSERT_EQ(crlf.entries.size(), 1u);
    EXPECT_EQ(crlf.entries[0].msgid, "a\nb");
    POCatalog lf = POParser::parseText("msgid \"a\nb\n\"\nmsgstr \"\"\n");
    ASSERT_EQ(lf.entries.size(), 1u);
    EXPECT_EQ(lf.entries[0].msgid, "a\nb\n");
}

TEST(POParserRepairsTest, TextAfterTheClosingQuoteIsDroppedAndReportedLossy) {
    auto [text, warnings] = POParser::repairUnterminatedStrings("msgid \"a\nb\" trailing\nmsgstr \"\"");
    EXPECT_EQ(text, "msgid \"a\\nb\"\nmsgstr \"\"");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].isLossy);
    EXPECT_TRUE(warnings[0].isRepair);
    // Blanks after the closing quote carry no text, so dropping them is not lossy.
    auto [clean, cleanWarnings] = POParser::repairUnterminatedStrings("msgid \"a\nb\"  \nmsgstr \"\"");
    ASSERT_EQ(cleanWarnings.size(), 1u);
    EXPECT_FALSE(cleanWarnings[0].isLossy);
}

TEST(POParserRepairsTest, RepairedTextIsWhatTheParserCountsLinesIn) {
    std::string text = "msgid \"a\nb\nc\"\nmsgstr \"\"\n\nmsgid \"x\"\nmsgstr \"y\" z\n";
    // The error sits on file line 7; three lines were merged into the first.
    EXPECT_EQ(errorOf(text), "Рядок 5: зайвий текст після закритих лапок");
}

TEST(POParserRepairsTest, JoinsEscapedLineBreaksInsideStrings) {
    struct Case {
        std::string text;
        std::string joined;
    };
    // The backslash and the break vanish inside a quoted string, also behind #~ and #|. They stay
    // in a #. comment, outside quotes, and after two backslashes, where the second is itself
    // escaped. Blanks that open the next line belong to the string and are kept.
    for (const Case &k : std::vector<Case>{
             {"msgid \"ab\\\ncd\"\n", "msgid \"abcd\"\n"},
             {"msgid \"ab\\\r\ncd\"\r\n", "msgid \"abcd\"\r\n"},
             {"msgid \"a\\\nb\\\n  c\"\n", "msgid \"ab  c\"\n"},
             {"#~ msgid \"a\\\nb\"\n", "#~ msgid \"ab\"\n"},
             {"#| msgid \"a\\\nb\"\n", "#| msgid \"ab\"\n"},
             {"#. \"a\\\nb\"\n", "#. \"a\\\nb\"\n"},
             {"msgid \"a\\\\\nb\"\n", "msgid \"a\\\\\nb\"\n"},
             {"msgid \"a\" \\\nb\n", "msgid \"a\" \\\nb\n"},
             {"msgid \"a\\\n", "msgid \"a"},
             {"a\r\nb\rc\r\n", "a\r\nb\rc\r\n"},
         }) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(POParser::joinEscapedLineBreaks(k.text), k.joined);
    }
    EXPECT_FALSE(POParser::hasEscapedLineBreak("a\\b\nc\\\rd"));
    EXPECT_TRUE(POParser::hasEscapedLineBreak("a\\\r\n"));

    POCatalog c = POParser::parseText("msgid \"ab\\\ncd\"\nmsgstr \"\"\n");
    EXPECT_EQ(c.entries.at(0).msgid, "abcd");
    EXPECT_TRUE(c.warnings.empty());
    EXPECT_EQ(errorOf("msgid \"ab\\\ncd\"\nmsgstr \"\" x\n"), "Рядок 2: зайвий текст після закритих лапок");
}

// An escaped quote does not count, but two backslashes escape each other, so a quote right after
// them does.
TEST(POParserRepairsTest, QuoteCountAndEscapeOfRawContent) {
    EXPECT_EQ(POParser::quoteCount(""), 0);
    EXPECT_EQ(POParser::quoteCount("msgid \"a\\\"b\""), 2);
    EXPECT_EQ(POParser::quoteCount("\\\\\"x"), 1);
    EXPECT_EQ(POParser::quoteCount("\\"), 0);
    struct Case {
        std::string raw;
        std::string escaped;
    };
    // Escape pairs already present pass unchanged, so nothing is escaped twice; CRLF becomes one
    // escaped line feed, and a final lone backslash stays single.
    for (const Case &k : std::vector<Case>{
             {"a\nb", "a\\nb"},
             {"a\r\nb", "a\\nb"},
             {"say \"hi\"", "say \\\"hi\\\""},
             {"keep \\t and \\\"", "keep \\t and \\\""},
             {"end\\", "end\\"},
             {"\\é", "\\é"},
         }) {
        SCOPED_TRACE(k.raw);
        EXPECT_EQ(POParser::escapeRawContent(k.raw), k.escaped);
    }
}

// The carriage return must go before the blanks, since it hides the U+3000 in front of it.
TEST(POParserRepairsTest, TrimmedLineDropsOneCarriageReturnAndHorizontalSpace) {
    EXPECT_EQ(POParser::trimmedLine(" \t\u00A0msgid \"a\"\u3000\r"), "msgid \"a\"");
    EXPECT_EQ(POParser::trimmedLine("x\r\r"), "x\r");
    EXPECT_EQ(POParser::trimmedLine("\v x"), "\v x");
}

// Hostile shapes must cost time in proportion to their size.
TEST(POParserRepairsTest, HostileInputStaysLinear) {
    auto timed = [](const std::string &text) {
        auto start = std::chrono::steady_clock::now();
        try {
            POParser::parseText(text);
        } catch (const POParseError &) {
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::string unterminated, runOn = "msgid \"", gatherings, continued = "msgid \"\"\n";
    // Each shape invites rescanning: strings that meet a new keyword before they close, one string
    // over 20000 escaped breaks, openings followed by lines with balanced quotes, and one msgid
    // continued across blank lines.
    for (int i = 0; i < 20000; ++i) {
        unterminated += "msgid \"never closed " + std::to_string(i) + "\n";
        runOn += "more text on line " + std::to_string(i) + " \\\n";
        gatherings += "\"opens\n";
        for (int k = 0; k < 5; ++k)
            gatherings += "  \"balanced\" text\n";
        continued += "\"piece " + std::to_string(i) + "\"\n\n";
    }
    runOn += "\"\nmsgstr \"\"\n";
    gatherings += "msgid \"x\"\n";
    continued += "msgstr \"\"\n";
    // Generous bounds for sanitizer builds on a busy machine; a quadratic pass takes minutes here.
    EXPECT_LT(timed(unterminated), 5.0);
    EXPECT_LT(timed(runOn), 5.0);
    EXPECT_LT(timed(gatherings), 5.0);
    EXPECT_LT(timed(continued), 5.0);
    // Speed must not come from giving up: the long string is really joined, and all the pieces
    // form one entry.
    POCatalog joined = POParser::parseText(runOn);
    EXPECT_EQ(joined.entries.at(0).msgid.substr(0, 24), "more text on line 0 more");
    POCatalog pieces = POParser::parseText(continued);
    EXPECT_EQ(pieces.entries.size(), 1u);
}

} // namespace

TEST(POScanTest, CountsMsgidWhereverItStands) {
    // Near misses, overlaps with the eight-byte steps, and text shorter than one step.
    std::mt19937 random(7);
    // Neighbours can join into a match, as msgi and d do, so the expected count comes from the
    // finished text and not from the pieces drawn.
    const std::string pieces[] = {"msgid",        "msgi", "sgid",     "m", "d",     "msgidmsgid", "mmsgid",
                                  "msgid_plural", "\n",   "\xD0\xBC", "x", "msg d", "msgstr"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = 0, n = static_cast<int>(random() % 40); i < n; ++i)
            text += pieces[random() % std::size(pieces)];
        std::size_t expected = 0;
        for (std::size_t at = text.find("msgid"); at != std::string::npos; at = text.find("msgid", at + 1))
            ++expected;
        // Starting 0 to 8 bytes in shifts the steps against the text and may cut a leading msgid,
        // which must then not be counted.
        for (std::size_t from = 0; from < std::min<std::size_t>(text.size(), 9); ++from) {
            std::size_t inTail = 0;
            for (std::size_t at = text.find("msgid"); at != std::string::npos;
                 at = text.find("msgid", at + 1))
                inTail += at >= from;
            ASSERT_EQ(VelaCore::POScan::countMsgid(text.data() + from, text.data() + text.size()), inTail)
                << text;
        }
        // The loop above does not run for empty text, so this also covers an empty range.
        ASSERT_EQ(VelaCore::POScan::countMsgid(text.data(), text.data() + text.size()), expected);
    }
}
