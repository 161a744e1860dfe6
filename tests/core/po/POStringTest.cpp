/*
 * Checks how quoted PO strings are read: escape decoding, white space before a literal, joining of
 * adjacent literals and errors for malformed ones. parseQuoted takes one literal and hands back
 * the unread remainder, while parseQuotedSequence goes on to the end of the text and rejects
 * leftovers. Blank input gives an empty result, but a broken literal throws POParseError with the
 * line number the caller passed in.
 */
#include "core/po/POString.h"
#include "core/po/POParseError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelaCore;

namespace {

TEST(POStringTest, DecodesEscapes) {
    struct Case {
        std::string literal;
        std::string value;
        bool replaced = false;
    };
    // Hex escapes take every digit and keep the low byte, so \x1234 gives 0x34, '4'; octal stops
    // after three digits, so \1012 gives 'A' and then '2'. Escaped bytes that are not UTF-8 read
    // as Latin-1, but next to a raw é the bad byte becomes U+FFFD and sets the flag.
    for (const Case &k : std::vector<Case>{
             {R"("plain")", "plain"},
             {R"("a\x41")", "aA"},
             {R"("\xq")", "xq"},
             {R"("\x1234")", "4"},
             {R"("\q\é")", "qé"},
             {R"("\a\b\f\n\r\t\v\"\'\?\\")", "\a\b\f\n\r\t\v\"'?\\"},
             {R"("\303\251")", "é"},
             {R"("\xc3\xa9")", "é"},
             {R"("\xe9t\xe9")", "été"},
             {R"("\777")", "ÿ"},
             {R"("\1012")", "A2"},
             {R"("é\xff")", "é\uFFFD", true},
             {"\"tab\there\"", "tab\there"},
             {"\"\xD0\x9F\xD1\x80\xD0\xB8\"", "\xD0\x9F\xD1\x80\xD0\xB8"},
         }) {
        SCOPED_TRACE(k.literal);
        auto r = POString::parseQuoted(k.literal, 1);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->value, k.value);
        EXPECT_EQ(r->replacedInvalidBytes, k.replaced);
        EXPECT_TRUE(r->rest.empty());
    }
    // Kept out of the table because the expected value needs an explicit length: a plain literal
    // would end at its first NUL.
    auto nul = POString::parseQuoted(R"("a\0b\000c")", 1);
    ASSERT_TRUE(nul.has_value());
    EXPECT_EQ(nul->value, std::string("a\0b\0c", 5));
}

TEST(POStringTest, FindsTheLiteralAfterWhiteSpace) {
    auto r = POString::parseQuoted(" \t\u3000\"a\" rest", 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->value, "a");
    EXPECT_EQ(r->rest, " rest");
    EXPECT_FALSE(POString::parseQuoted("", 1).has_value());
    EXPECT_FALSE(POString::parseQuoted("  x\"a\"", 1).has_value());
}

TEST(POStringTest, ConcatenatesAdjacentLiterals) {
    auto r = POString::parseQuotedSequence(R"("a" "b""c"  )", 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->value, "abc");
    EXPECT_FALSE(POString::parseQuotedSequence("   ", 1).has_value());
}

TEST(POStringTest, MalformedLiteralsNameTheLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    for (const Case &k : std::vector<Case>{
             {R"(")", "Рядок 7: незакриті лапки"},
             {R"("abc)", "Рядок 7: незакриті лапки"},
             {R"("abc\)", "Рядок 7: незавершена escape-послідовність"},
             {R"("\u00e9")", "Рядок 7: escape-послідовності \\u та \\U у PO-файлах не підтримуються"},
             {"\"a\\\nb\"", "Рядок 7: рядок обірвано всередині лапок"},
             {R"("a" b)", "Рядок 7: зайвий текст після закритих лапок"},
             {R"("a" "b)", "Рядок 7: незакриті лапки"},
         }) {
        SCOPED_TRACE(k.text);
        try {
            POString::parseQuotedSequence(k.text, 7);
            ADD_FAILURE() << "no error";
        } catch (const POParseError &e) {
            EXPECT_EQ(e.description(), k.error);
            EXPECT_EQ(e.line(), 7);
        }
    }
}

} // namespace
