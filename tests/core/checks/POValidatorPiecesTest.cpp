/*
 * Holds POValidator::checkInPieces to the result of parsing and checking a whole catalog at once.
 * The anonymous namespace supplies catalog texts, the whole-catalog path (POParser::parse, then
 * POValidator::check) and a field-by-field comparison, and the main test runs both paths on one
 * text. Three outcomes are covered: equal findings whatever piece size is asked for, an empty
 * result where the text is left to a whole parse, and POParseError for bad syntax. The release
 * callback may run on several threads, so what it records is locked, then sorted before it is
 * judged.
 */
#include "core/checks/POValidator.h"

#include "core/po/POParseError.h"
#include "core/po/POParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace VelaCore;
using POValidator::CheckedCatalog;

namespace {

// Must stay above mixed, which is built from it: strings at namespace scope that are constructed
// at run time are set up in order of definition within a translation unit. The value is PO source,
// so its line feeds appear as escapes inside the quoted lines.
const std::string header =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Language: uk\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
    "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n";

// Entries of every kind the checks tell apart, with keys met again further on.
const std::string mixed =
    header + "\nmsgid \"Open\"\nmsgstr \"Відкрити\"\n"
             "\n#, fuzzy\nmsgid \"Close\"\nmsgstr \"Закрити\"\n"
             "\nmsgid \"Save\"\nmsgstr \"\"\n"
             "\n#, c-format\nmsgid \"%d files\"\nmsgstr \"%s файлів\"\n"
             "\nmsgid \"one file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"файл\"\nmsgstr[1] \"файли\"\n"
             "\nmsgid \" padded\"\nmsgstr \"без пробілу\"\n"
             "\nmsgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Відкрити\"\n"
             "\n#~ msgid \"Open\"\n#~ msgstr \"Старе\"\n"
             "\nmsgid \"caf\xC3\xA9\"\nmsgstr \"кав'ярня\"\n"
             "\nmsgid \"Open\"\nmsgstr \"Відкрий\"\n"
             "\n#, c-format\nmsgid \"%d files\"\nmsgstr \"%d файлів\"\n"
             "\nmsgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Відкрити\"\n"
             "\nmsgid \"cafe\xCC\x81\"\nmsgstr \"кав'ярня\"\n"
             "\nmsgid \"\"\nmsgstr \"Другий заголовок\"\n"
             "\nmsgid \"Quit\"\nmsgstr \"Вийти\"\n";

CheckedCatalog checkedWhole(const std::string &text, bool isTemplate) {
    return POValidator::check(POParser::parse(text), isTemplate);
}

// Returns void because gtest's ASSERT macros need it. A failed size check leaves just this
// function, which keeps the loop from indexing past a shorter vector; the caller goes on with its
// other expectations.
void expectSame(const CheckedCatalog &expected, const CheckedCatalog &actual, const std::string &what) {
    EXPECT_EQ(actual.stats, expected.stats) << what;
    ASSERT_EQ(actual.findings.size(), expected.findings.size()) << what;
    for (std::size_t i = 0; i < expected.findings.size(); ++i) {
        EXPECT_EQ(actual.findings[i].index, expected.findings[i].index) << what << " #" << i;
        EXPECT_EQ(actual.findings[i].msgid, expected.findings[i].msgid) << what << " #" << i;
        EXPECT_EQ(actual.findings[i].issues, expected.findings[i].issues) << what << " #" << i;
    }
    EXPECT_EQ(actual.headerIssues, expected.headerIssues) << what;
    EXPECT_EQ(actual.warnings, expected.warnings) << what;
}

// A large catalog: runs of entries with placeholders, plurals and keys that come back far apart.
std::string generated(int count) {
    std::string text = header;
    // The i % 7 cycle and the i % 500 keys meet again after 3500 entries: i = 1 and i = 3501 both
    // write an active "key 1". With 6000 entries, duplicates therefore lie far beyond one small
    // piece.
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 7) {
        case 0:
            text += "\n#: src/a.c:" + n + "\n#, c-format\nmsgid \"%d item " + n + "\"\nmsgstr \"%s річ " + n +
                    "\"\n";
            break;
        case 1:
            text += "\nmsgid \"key " + std::to_string(i % 500) + "\"\nmsgstr \"ключ\"\n";
            break;
        case 2:
            // i = 2 gets three forms, but i = 9 is divisible by 3 and gets two, one short of the
            // header's nplurals=3.
            text += "\nmsgid \"one " + n + "\"\nmsgid_plural \"many " + n +
                    "\"\nmsgstr[0] \"a\"\nmsgstr[1] \"b\"\n" + (i % 3 ? "msgstr[2] \"c\"\n" : "");
            break;
        case 3:
            text += "\n#, fuzzy\nmsgid \"fuzzy " + n + "\"\nmsgstr \"x\"\n";
            break;
        case 4:
            text += "\n#~ msgid \"key " + std::to_string(i % 500) + "\"\n#~ msgstr \"старий\"\n";
            break;
        case 5:
            // i = 5 is odd and stays untranslated, i = 12 is even and is translated. The 40
            // contexts come round again after 280 entries, so i = 5 and i = 285 share a key.
            text += "\nmsgctxt \"c" + std::to_string(i % 40) + "\"\nmsgid \"same\"\nmsgstr \"" +
                    (i % 2 ? "" : "той самий") + "\"\n";
            break;
        default:
            text += "\nmsgid \"line " + n + "\\n\"\nmsgstr \"рядок " + n + "\"\n";
        }
    }
    return text;
}

} // namespace

TEST(POValidatorPiecesTest, PiecesOfAnySizeGiveWhatTheWholeCatalogsChecksGive) {
    const std::string large = generated(6000);
    const std::string templ =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=CHARSET\\n\"\n"
        "\nmsgid \"a\"\nmsgstr \"\"\n\nmsgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"\"\n"
        "msgstr[1] \"\"\n\nmsgid \"a\"\nmsgstr \"\"\n";
    const struct {
        const char *name;
        const std::string &text;
        bool isTemplate;
    } cases[] = {
        {"mixed", mixed, false},
        {"mixed as a template", mixed, true},
        {"large", large, false},
        {"template without nplurals", templ, true},
    };
    for (const auto &c : cases) {
        const CheckedCatalog expected = checkedWhole(c.text, c.isTemplate);
        // From one byte, less than any entry takes, up to 1 MiB, more than each of these texts
        // holds.
        for (std::size_t pieceBytes :
             {std::size_t{1}, std::size_t{100}, std::size_t{4096}, std::size_t{1} << 20}) {
            const std::string what = std::string(c.name) + ", pieces of " + std::to_string(pieceBytes);
            std::vector<std::pair<std::size_t, std::size_t>> released;
            std::mutex releasing; // told from the parsing threads
            auto checked = POValidator::checkInPieces(
                c.text, c.isTemplate,
                [&](std::size_t from, std::size_t to) {
                    // push order depends on the threads, so the ranges arrive in no fixed order
                    // and must be sorted before they are walked.
                    std::lock_guard lock(releasing);
                    released.emplace_back(from, to);
                },
                pieceBytes);
            ASSERT_TRUE(checked) << what;
            expectSame(expected, *checked, what);
            // Every byte is let go once, after it was read.
            std::sort(released.begin(), released.end());
            // Holds the end of the previous range. Demanding that the next one starts there rules
            // out gaps and overlaps alike: (0,100) and (100,180) cover a text of 180 bytes, while
            // (0,100) and (90,180) fail at the second range.
            std::size_t at = 0;
            for (const auto &[from, to] : released) {
                EXPECT_EQ(from, at) << what;
                at = to;
            }
            EXPECT_EQ(at, c.text.size()) << what;
        }
    }
    // The fixtures do show what they are for.
    const CheckedCatalog m = checkedWhole(mixed, false);
    EXPECT_GE(m.stats.errors, 3);
    EXPECT_GE(m.warnings.size(), 1u);
    EXPECT_GE(checkedWhole(large, false).findings.size(), 1000u);
}

// Here a false result is the right answer, unlike an exception: it tells the caller to take the
// whole-catalog path. The row without nplurals is no template; the template in the test above
// lacks nplurals too and is still checked in pieces.
TEST(POValidatorPiecesTest, WhatOnlyAWholeParseCanTellIsLeftToIt) {
    const std::string body =
        "\nmsgid \"a\"\nmsgstr \"б\"\n\nmsgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"x\"\n";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"no header", body.substr(1)},
        {"header after the first piece", generated(50).substr(header.size() + 1) + "\n" + header},
        {"no nplurals", "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n" + body},
        {"nplurals out of range",
         "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=0; plural=0;\\n\"\n" + body},
        {"domain directive", header + body + "\ndomain \"other\"\n" + body},
        {"invalid UTF-8", header + "\nmsgid \"a\"\nmsgstr \"\xFF\"\n"},
        {"byte-order mark", "\xEF\xBB\xBF" + header + body},
        {"raw line break in a string", header + "\nmsgid \"a\nb\"\nmsgstr \"c\"\n"},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(POValidator::checkInPieces(c.text, false, {}, 64)) << c.name;
}

// The bare 12 after msgstr is no quoted string. Asking for 16-byte pieces puts it well behind the
// first one, so the error has to travel out of later work as the same exception type, not end as
// an empty result.
TEST(POValidatorPiecesTest, ASyntaxErrorIsThrownAsByTheParse) {
    const std::string text = header + "\nmsgid \"a\"\nmsgstr \"b\"\n\nmsgid \"c\"\nmsgstr 12\n";
    EXPECT_THROW(POParser::parse(text), POParseError);
    EXPECT_THROW(POValidator::checkInPieces(text, false, {}, 16), POParseError);
}
