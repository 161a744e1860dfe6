// Large texts are parsed in pieces side by side; the result must be exactly that of one pass from the top.

#include "core/po/POParseError.h"
#include "core/po/POParser.h"
#include "fuzz/ChunkedParseCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

using namespace VelaCore;

namespace {

void expectSameAsOnePass(std::string_view text, std::size_t chunks) {
    std::span bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    EXPECT_EQ(QuillmarchFuzz::piecesDifferFromOnePass(bytes, chunks), "") << "chunks " << chunks;
}

// Entries of every shape, with the things a piece cannot know alone: the domain in force, whether a header
// was already seen, line numbers, entries that stay open across blank lines.
std::string mixedCatalog(int count, const std::string &nl = "\n") {
    std::string s = "msgid \"\"" + nl + "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"" + nl + nl;
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        switch (i % 11) {
        case 0:
            s += "domain \"d" + n + "\"" + nl + nl;
            break;
        case 1:
            s +=
                "# note " + n + nl + "#. extracted" + nl + "#: src/a.c:" + n + nl + "#, fuzzy, c-format" + nl;
            break;
        case 2:
            s += "#| msgctxt \"old\"" + nl + "#| msgid \"was " + n + "\"" + nl;
            break;
        case 3:
            s += "#~ msgid \"gone " + n + "\"" + nl + "#~ msgstr \"\"" + nl + "#~ \"weg\"" + nl + nl;
            continue;
        case 4: // open across a blank line: the translation comes after it
            s += "msgid \"late " + n + "\"" + nl + nl + "msgstr \"spät\"" + nl + nl;
            continue;
        case 5: // a string continues after a blank line
            s +=
                "msgid \"\"" + nl + "\"split " + n + "\"" + nl + "msgstr \"a\"" + nl + nl + "\"b\"" + nl + nl;
            continue;
        case 6:
            if (i % 3 == 0) {
                s += "msgid \"\"" + nl + "msgstr \"X-Second: header\\n\"" + nl + nl;
                continue;
            }
            break;
        case 7:
            s += "msgctxt \"ctx\"" + nl;
            break;
        case 8: // comments with no entry, then a stray translation
            s += "# lonely" + nl + nl + "msgstr \"stray\"" + nl + nl;
            continue;
        }
        if (i % 4 == 0) {
            s += "msgid \"one " + n + "\"" + nl + "msgid_plural \"many " + n + "\"" + nl +
                 "msgstr[0] \"ein\"" + nl + "msgstr[1] \"\"" + nl + "\"viele\"" + nl + nl;
        } else {
            s += "msgid \"text " + n + "\"" + nl + "msgstr \"Text " + n + "\"" + nl + (i % 5 ? nl : nl + nl);
        }
    }
    return s + "# trailing comment" + nl;
}

// A file read and parsed piece by piece, each piece ending where pieceEnd allows, as a large template is
// merged.
TEST(POParserChunks, PiecesReadInTurnGiveTheSameCatalogAsOnePass) {
    for (const std::string &nl : {std::string("\n"), std::string("\r\n")}) {
        const std::string text = mixedCatalog(120, nl);
        std::span bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
        for (std::size_t pieceBytes : {1u, 50u, 333u, 4096u}) {
            bool readInPieces = false;
            EXPECT_EQ(QuillmarchFuzz::piecesReadInTurnDifferFromOnePass(bytes, pieceBytes, &readInPieces), "")
                << "pieces of " << pieceBytes;
            EXPECT_TRUE(readInPieces) << "pieces of " << pieceBytes;
        }
    }
    // In clean UTF-8, a syntax error is the one a single pass reports, whichever piece holds it.
    const std::string broken = mixedCatalog(60) + "\nmsgid \"x\"\nmsgstr 12\n" + mixedCatalog(20);
    std::span bytes(reinterpret_cast<const std::uint8_t *>(broken.data()), broken.size());
    for (std::size_t pieceBytes : {1u, 700u})
        EXPECT_EQ(QuillmarchFuzz::piecesReadInTurnDifferFromOnePass(bytes, pieceBytes, nullptr, true), "")
            << pieceBytes;
}

TEST(POParserChunks, PiecesGiveTheSameCatalogAsOnePass) {
    for (const std::string &nl : {std::string("\n"), std::string("\r\n")}) {
        std::string text = mixedCatalog(400, nl);
        EXPECT_GE(POParser::detail::chunkStarts(text, 8).size(), 7u) << "the text must really be split";
        for (std::size_t chunks : {2u, 3u, 5u, 8u, 17u, 64u})
            expectSameAsOnePass(text, chunks);
    }
    // No final line feed, a BOM, an escaped line break, an unterminated string (repaired first), bytes that
    // are not UTF-8 (decoded as declared, or replaced).
    std::string damaged = mixedCatalog(60) + "msgid \"x\\\ny\"\nmsgstr \"open\n\nmsgid \"z\"\nmsgstr \"\"";
    std::string latin1 = mixedCatalog(60);
    latin1.replace(latin1.find("UTF-8"), 5, "ISO-8859-1");
    latin1 += "msgid \"caf\xE9\"\nmsgstr \"\xE9\"\n";
    for (const std::string &text : {"\xEF\xBB\xBF" + mixedCatalog(60), damaged, latin1,
                                    mixedCatalog(60) + "msgid \"\xFF\"\nmsgstr \"\"\n"})
        for (std::size_t chunks : {2u, 4u, 9u})
            expectSameAsOnePass(text, chunks);
}

TEST(POParserChunks, SplitsOnlyWhereAnEntryIsComplete) {
    // Every blank line here is inside an entry (no translation yet, or a string follows): no safe split.
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "msgid \"a" + std::to_string(i) + "\"\n\nmsgstr \"b\"\n\n\"c\"\n";
    EXPECT_TRUE(POParser::detail::chunkStarts(text, 4).empty());
    expectSameAsOnePass(text, 4);
}

TEST(POParserChunks, TheFirstErrorOfTheFileIsReported) {
    std::string text = mixedCatalog(300);
    std::size_t late = text.find("msgid \"text 251\"");
    std::size_t early = text.find("msgid \"text 42\"");
    ASSERT_NE(late, std::string::npos);
    ASSERT_NE(early, std::string::npos);
    std::string oneError = text;
    oneError.insert(late, "msgstr[x] \"bad\"\n");
    std::string twoErrors = oneError;
    twoErrors.insert(early, "bogus \"keyword\"\n");
    for (std::size_t chunks : {2u, 3u, 7u}) {
        expectSameAsOnePass(oneError, chunks);
        expectSameAsOnePass(twoErrors, chunks);
    }
}

TEST(POParserChunks, GivenBackInputIsNeverReadAgain) {
    std::string text = mixedCatalog(45000);
    ASSERT_GT(text.size(), std::size_t{2} << 20);
    POCatalog expected = POParser::parseText(text);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    std::mutex m;
    std::size_t released = 0;
    // Overwriting what was given back must not change the catalog.
    POCatalog catalog = POParser::parse(bytes, std::nullopt, [&](std::size_t begin, std::size_t end) {
        std::lock_guard lock(m);
        ASSERT_LE(begin, end);
        ASSERT_LE(end, bytes.size());
        std::memset(bytes.data() + begin, '"', end - begin);
        released += end - begin;
    });
    ASSERT_EQ(catalog.entries.size(), expected.entries.size());
    for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
        catalog.entries[i].id = expected.entries[i].id;
        ASSERT_EQ(catalog.entries[i], expected.entries[i]) << i;
    }
    EXPECT_EQ(catalog.warnings, expected.warnings);
    EXPECT_LE(released, text.size());
}

TEST(POParserChunks, DroppingNotesLeavesEverythingElseAsItWas) {
    std::string latin1 = mixedCatalog(60);
    latin1.replace(latin1.find("UTF-8"), 5, "ISO-8859-1");
    latin1 += "#: caf\xE9.c:1\nmsgid \"caf\xE9\"\nmsgstr \"\xE9\"\n";
    // Notes alone at the end belong to no entry: the warning about them stays.
    for (const std::string &text :
         {mixedCatalog(400), mixedCatalog(60) + "msgid \"last\"\nmsgstr \"\"\n\n#: only.c:1\n#. only\n",
          mixedCatalog(60) + "#: open.c:1\nmsgid \"x\\\ny\"\nmsgstr \"open\nline\"\n", latin1}) {
        std::span bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
        POCatalog full = POParser::detail::parseInChunks(bytes, 1);
        ASSERT_TRUE(std::any_of(full.entries.begin(), full.entries.end(),
                                [](const POEntry &e) { return !e.references.empty(); }));
        for (POEntry &e : full.entries) {
            e.references.clear();
            e.extractedComments.clear();
        }
        for (std::size_t chunks : {1u, 4u}) {
            POCatalog lean = POParser::detail::parseInChunks(bytes, chunks, POParser::Notes::drop);
            ASSERT_EQ(lean.entries.size(), full.entries.size());
            for (std::size_t i = 0; i < lean.entries.size(); ++i) {
                lean.entries[i].id = full.entries[i].id;
                ASSERT_EQ(lean.entries[i], full.entries[i]) << i;
            }
            EXPECT_EQ(lean.warnings, full.warnings) << chunks;
        }
    }
}

} // namespace
