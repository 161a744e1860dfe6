/*
 * Checks that merging a template piece by piece gives the same text, counters and warnings as
 * merging two fully parsed catalogs. mergedWhole() parses, merges and serializes in one go, while
 * mergedInPieces() feeds the same template through a reader callback and gathers the written
 * pieces. streamedCases() supplies the pairs of catalogs, and the main test runs each pair over
 * several piece sizes and chunk counts. An empty result from the streamed form means that the
 * template has to be merged whole; one test lists templates for which that is the required answer.
 * Both paths share one set of writer options, without which a comparison byte for byte would mean
 * nothing.
 */
#include "core/checks/POMerger.h"

#include "core/po/POParser.h"
#include "core/po/POWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace VelaCore;

namespace {

const POWriter::Options options{std::nullopt, 79};

// The bug address is absent from the translation header below and the creation date differs, so
// the merged header shows both a line added and a line replaced.
const std::string templateHeader = "msgid \"\"\n"
                                   "msgstr \"\"\n"
                                   "\"Project-Id-Version: demo\\n\"\n"
                                   "\"Report-Msgid-Bugs-To: bugs@example.org\\n\"\n"
                                   "\"POT-Creation-Date: 2024-05-06 07:08+0000\\n\"\n"
                                   "\"Content-Type: text/plain; charset=CHARSET\\n\"\n";

// Three plural forms are declared here, while the template entries in the cases carry two empty
// ones, so a new plural message only comes out right if the count is taken from this header.
const std::string translationHeader =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Language: uk\\n\"\n"
    "\"POT-Creation-Date: 2023-01-01 00:00+0000\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
    "n%100>=20) ? 1 : 2);\\n\"\n";

// Nothing is escaped, so quotes and backslashes must come in already written as PO escapes. The
// comments go first and need their own final line feed. An empty context writes no msgctxt line,
// which means this helper cannot produce an entry with an empty but present context.
std::string entry(const std::string &context, const std::string &msgid, const std::string &msgstr,
                  const std::string &comments = "") {
    std::string e = comments;
    if (!context.empty())
        e += "msgctxt \"" + context + "\"\n";
    return e + "msgid \"" + msgid + "\"\nmsgstr \"" + msgstr + "\"\n";
}

// Entries "m0".."m<n-1>" with a reference each; translated ones get "t<i>".
std::string numbered(int from, int to, bool translated, const std::string &prefix = "m") {
    // Every entry starts with a blank line, so ranges can be joined directly. numbered(2, 3, true)
    // gives a blank line, "#: src/file2.c:14", msgid "m2" and msgstr "t2". Equal indexes give
    // equal keys, which is how template and translation ranges meet; an empty range gives an empty
    // string.
    std::string out;
    for (int i = from; i < to; ++i)
        out += "\n" + entry("", prefix + std::to_string(i), translated ? "t" + std::to_string(i) : "",
                            "#: src/file" + std::to_string(i) + ".c:" + std::to_string(i * 7) + "\n");
    return out;
}

struct Whole {
    std::string text;
    MergeSummary summary;
    std::vector<ParseWarning> templateWarnings;
};

// What the merge of the whole catalogs gives.
Whole mergedWhole(const std::string &templ, const std::string &translation) {
    POCatalog t = POParser::parse(templ);
    // The warnings are taken from the parsed template because the merged catalog does not carry
    // them over.
    std::vector<ParseWarning> warnings = t.warnings;
    POMerger::Result r = POMerger::merge(t, POParser::parse(translation), std::chrono::system_clock::now());
    return {POWriter::serialize(r.catalog, options), r.summary, warnings};
}

// The streamed merge, reading the template a few bytes at a time.
std::optional<Whole> mergedInPieces(const std::string &templ, const POCatalog &translation,
                                    std::size_t pieceBytes, std::size_t chunkCount) {
    // The position lives outside the callback and is captured by reference, so each call continues
    // where the last one ended.
    std::size_t at = 0;
    auto read = [&](char *buffer, std::size_t capacity) {
        // At most 7 bytes are handed over per call, whatever the capacity, so lines and multi-byte
        // characters get cut between calls. At the end the remainder is 0 and so is the return
        // value, which signals the end of input. Since n is at most the remainder, the subtraction
        // cannot wrap.
        const std::size_t n = std::min({capacity, templ.size() - at, std::size_t{7}});
        std::memcpy(buffer, templ.data() + at, n);
        at += n;
        return n;
    };
    std::string text;
    auto result = POMerger::detail::mergeStreamed(
        read, translation, options, [&](std::string_view piece) { text += piece; }, pieceBytes, chunkCount);
    // Text that was written before the streamed form gave up is dropped along with the local
    // string, so a caller sees either a complete result or none.
    if (!result)
        return std::nullopt;
    return Whole{text, result->summary, result->templateWarnings};
}

// The flag is true when the streamed form has to succeed at every piece size. When it is false,
// giving up is accepted as long as the first piece does not hold the whole template.
struct Case {
    const char *name;
    std::string templ;
    std::string translation;
    bool headerFirst = true; // else the template's header may miss a small first piece
};

// Positions in this list matter: the tests below take index 1 as the source of the CR LF case,
// index 5 as the lossy one and index 6 as the one with a second header, and fill the last entry
// themselves. A new case must not shift these.
std::vector<Case> streamedCases() {
    const std::string longText = "A long message that the writer has to wrap because it runs well past the "
                                 "seventy-nine columns of a line, with more words after that";
    // In the domain case "alpha" returns after "beta", and the same msgids occur in several
    // domains, so the domain in force has to be carried from one piece to the next. In the
    // repeated-key case "twice" and "thrice" come back after 30 other entries, so the memory of
    // used keys has to outlive a piece as well.
    return {
        {"plain catalog with wrapped, fuzzy and flagged entries",
         templateHeader + numbered(0, 30, false) + "\n" + entry("", longText, "", "#, c-format\n") + "\n" +
             entry("menu", "Open", "", "#. Extracted note\n#, no-wrap\n") + numbered(30, 40, false),
         translationHeader + numbered(0, 40, true) + "\n" +
             entry("", longText, "Довгий переклад", "# Translator\n#, fuzzy\n#| msgid \"old\"\n") + "\n" +
             entry("menu", "Open", "Відкрити")},
        {"domains carried over pieces",
         templateHeader + numbered(0, 5, false) + "\ndomain \"alpha\"\n" + numbered(0, 12, false) +
             "\ndomain \"beta\"\n" + numbered(5, 15, false) + "\ndomain \"alpha\"\n" +
             numbered(20, 23, false),
         translationHeader + numbered(0, 8, true) + "\ndomain \"alpha\"\n" + numbered(0, 25, true, "m") +
             "\ndomain \"beta\"\n" + numbered(8, 12, true)},
        {"keys the template repeats across pieces",
         templateHeader + "\n" + entry("", "twice", "") + numbered(0, 20, false) + "\n" +
             entry("", "thrice", "") + numbered(20, 30, false) + "\n" + entry("", "twice", "") + "\n" +
             entry("", "thrice", "") + "\n" + entry("", "thrice", ""),
         translationHeader + "\n" + entry("", "thrice", "тричі", "# kept\n") + numbered(0, 30, true) + "\n" +
             entry("", "twice", "двічі", "#, fuzzy\n#| msgid \"two\"\n")},
        {"unused, obsolete and duplicate translation entries",
         templateHeader + numbered(0, 10, false) + "\n" + entry("", "sleeping", "") + numbered(10, 20, false),
         translationHeader + numbered(0, 25, true) + "\n" + entry("", "m3", "інший") + "\n" +
             entry("", "m3", "t3") + "\n#~ msgid \"sleeping\"\n#~ msgstr \"спить\"\n" +
             "\n#~ msgid \"dead\"\n#~ msgstr \"мертвий\"\n" + "\n" +
             entry("", "gone", "пішов", "#. was here\n#: old.c:1\n")},
        {"plural forms that change",
         templateHeader + numbered(0, 6, false) +
             "\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n" +
             numbered(6, 12, false) + "\n" + entry("", "%d dir", "") +
             "\nmsgid \"new %d\"\nmsgid_plural \"new %d s\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n",
         translationHeader + numbered(0, 12, true) + "\n" + entry("", "%d file", "%d файл") +
             "\nmsgid \"%d dir\"\nmsgid_plural \"%d dirs\"\nmsgstr[0] \"а\"\nmsgstr[1] \"б\"\nmsgstr[2] "
             "\"в\"\n"},
        {"lossy template read",
         templateHeader + numbered(0, 15, false) + "\nmsgid \"single\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n" +
             numbered(15, 18, false) + "\n# a comment that belongs to no entry\n",
         translationHeader + numbered(0, 18, true) + "\n" + entry("", "single", "один")},
        {"second header, comment inside an entry and template obsolete entries",
         templateHeader + numbered(0, 10, false) + "\n" + templateHeader + numbered(10, 14, false) +
             "\nmsgid \"inside\"\n# moved\nmsgstr \"\"\n" + "\n#~ msgid \"m2\"\n#~ msgstr \"\"\n" +
             numbered(14, 16, false),
         translationHeader + numbered(0, 16, true) + "\n" + entry("", "inside", "всередині")},
        {"header after the first entry and blank lines inside entries",
         "msgid \"first\"\nmsgstr \"\"\n\n" + templateHeader + "\nmsgid \"spaced\"\n\nmsgstr \"\"\n\n" +
             "msgid \"continued\"\nmsgstr \"\"\n\n\"more\"\n" + numbered(0, 8, false),
         translationHeader + "\n" + entry("", "first", "перший") + "\n" + entry("", "spaced", "з пробілом") +
             numbered(0, 8, true),
         false},
        {"translation without a header, template without a final line feed",
         templateHeader + numbered(0, 12, false) + "\nmsgid \"end\"\nmsgstr \"\"",
         numbered(0, 6, true) + "\n" + entry("", "end", "кінець")},
        {"CR LF line endings on both sides", "", ""},
    };
}

} // namespace

// Pieces of any size, cut into chunks or not, give the text, the summary and the template's warnings of the
// merge of the whole catalogs, byte for byte.
TEST(POMergerStreamTest, MergeInPiecesWritesWhatTheWholeMergeWrites) {
    // The list is a mutable copy because the last case is completed here, from the domain case
    // converted to CR LF.
    std::vector<Case> cases = streamedCases();
    cases.back().templ = TestSupport::withCRLF(cases[1].templ);
    cases.back().translation = TestSupport::withCRLF(cases[1].translation);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reference result and the parsed translation are made once per case and then shared
        // by eight streamed runs, four piece sizes times two chunk counts. A run that altered the
        // translation would disturb the ones after it.
        const Whole whole = mergedWhole(c.templ, c.translation);
        const POCatalog translation = POParser::parse(c.translation);
        // One byte cuts inside every line, 90 and 700 fall within and between entries, and
        // 1,048,576 exceeds each of these templates, so the last size handles the template as a
        // single piece.
        for (std::size_t pieceBytes :
             {std::size_t{1}, std::size_t{90}, std::size_t{700}, std::size_t{1} << 20})
            for (std::size_t chunks : {1, 3}) {
                SCOPED_TRACE("piece " + std::to_string(pieceBytes) + ", chunks " + std::to_string(chunks));
                auto streamed = mergedInPieces(c.templ, translation, pieceBytes, chunks);
                // Only a template whose header comes after the first piece is to be merged whole.
                if (!streamed) {
                    EXPECT_FALSE(c.headerFirst);
                    // A piece that could hold the whole template also holds its header, so giving
                    // up is not accepted there.
                    EXPECT_LT(pieceBytes, c.templ.size());
                    continue;
                }
                EXPECT_EQ(streamed->text, whole.text);
                EXPECT_EQ(streamed->summary, whole.summary);
                EXPECT_EQ(streamed->templateWarnings, whole.templateWarnings);
            }
        // The translation is read, never changed.
        const POCatalog again = POParser::parse(c.translation);
        // The sizes are asserted first because the loop indexes both lists by the same position.
        ASSERT_EQ(translation.entries.size(), again.entries.size());
        for (std::size_t i = 0; i < again.entries.size(); ++i) {
            // Each parse hands out its own identities, so the copy takes over the other side's id
            // and the comparison covers the remaining fields.
            POEntry e = translation.entries[i];
            e.id = again.entries[i].id;
            EXPECT_EQ(e, again.entries[i]);
        }
    }
}

TEST(POMergerStreamTest, CasesCoverWhatTheyClaim) {
    // The lossy case is lossy, and the second-header case warns about its second header at its line.
    std::vector<Case> cases = streamedCases();
    EXPECT_TRUE(POParser::parse(cases[5].templ).hasLossyParse());
    const auto warnings = POParser::parse(cases[6].templ).warnings;
    ASSERT_FALSE(warnings.empty());
    EXPECT_GT(warnings.front().line, 40);
}

// A template that is not clean UTF-8, would need a repair or has no header is left to the whole merge.
TEST(POMergerStreamTest, TemplatesThatNeedTheWholeReadAreNotStreamed) {
    // For the templates that carry their defect after these 20 entries, small pieces can be well
    // under way before it comes into view. The streamed form still has to answer with no result.
    const std::string body = numbered(0, 20, false);
    const POCatalog translation = POParser::parse(translationHeader + numbered(0, 20, true));
    // The template without a header loses the leading line feed of the body, so its text begins
    // directly with an entry. The empty template is refused for the same want of a header.
    const std::vector<std::pair<const char *, std::string>> templates = {
        {"byte-order mark", "\xEF\xBB\xBF" + templateHeader + body},
        {"invalid UTF-8 near the end", templateHeader + body + "\nmsgid \"bad \xFF byte\"\nmsgstr \"\"\n"},
        {"Latin-1 declared", templateHeader + body + "\nmsgid \"caf\xE9\"\nmsgstr \"\"\n"},
        {"escaped line break", templateHeader + body + "\nmsgid \"split \\\n line\"\nmsgstr \"\"\n"},
        {"string without its closing quote", templateHeader + body + "\nmsgid \"open\nmsgstr \"\"\n"},
        {"no header", body.substr(1)},
        {"empty", ""},
    };
    for (const auto &[name, templ] : templates)
        for (std::size_t pieceBytes : {std::size_t{1}, std::size_t{300}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(name) + ", piece " + std::to_string(pieceBytes));
            // The largest size puts the template into one piece, so the refusal has to come from
            // the content and not from where the pieces are cut.
            EXPECT_FALSE(mergedInPieces(templ, translation, pieceBytes, 2));
        }
}
