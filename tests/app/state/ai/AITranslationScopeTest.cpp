// Which entries each scope selects, what note goes with an entry, and how candidates group into requests.

#include "app/state/ai/AITranslationScope.h"
#include "core/po/POParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace VelaUI;
using VelaCore::POEntry;

namespace {

// Checks how a catalog becomes AI requests, in the order the code does it: candidates() picks
// entries for a scope, note() builds the hint that goes with an entry, and batches() cuts the
// candidates into groups. Small hand-written catalogs and tables fix the rules and their limits. A
// randomized test then holds batchCounts() to the result of really building the batches. Catalogs
// that need three plural forms start with the header below, from which pluralForms() takes the
// number.
const std::string threeFormHeader = R"(msgid ""
msgstr ""
"Language: uk\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"

)";

// Keeps the order of the candidates, so the expected lists check catalog order as well as
// membership.
std::vector<std::string> selected(const VelaCore::POCatalog &catalog, AITranslationScope scope) {
    std::vector<std::string> msgids;
    for (const auto &candidate :
         AITranslationBatching::candidates(catalog, scope, AITranslationBatching::pluralForms(catalog)))
        msgids.push_back(candidate.original.msgid);
    return msgids;
}

TEST(AITranslationScopeTest, ScopesSelectByEmptinessAndFuzziness) {
    const auto catalog = VelaCore::POParser::parseText(threeFormHeader + R"(
msgid "done"
msgstr "готово"

msgid "untranslated"
msgstr ""

#, Fuzzy
msgid "capital fuzzy"
msgstr "нечітко"

#, fuzzy
msgid "fuzzy and empty"
msgstr ""

msgid "blank"
msgstr " "

msgid "one file"
msgid_plural "many files"
msgstr[0] "файл"
msgstr[1] "файли"

msgid "one dir"
msgid_plural "many dirs"
msgstr[0] "тека"
msgstr[1] ""
msgstr[2] "тек"

msgid "one tab"
msgid_plural "many tabs"
msgstr[0] "вкладка"
msgstr[1] "вкладки"
msgstr[2] "вкладок"

msgctxt "menu"
msgid ""
msgstr ""

#~ msgid "obsolete"
#~ msgstr ""

#, fuzzy
#~ msgid "obsolete fuzzy"
#~ msgstr "x"
)");
    // A context with an empty msgid is no header, yet has no text to translate either.
    using Names = std::vector<std::string>;
    // A plural entry counts as empty when any form is missing or blank: "one file" lacks its third
    // form and "one dir" has an empty second one. A single space is text, so "blank" is left out.
    EXPECT_EQ(selected(catalog, AITranslationScope::empty),
              (Names{"untranslated", "fuzzy and empty", "one file", "one dir"}));
    EXPECT_EQ(selected(catalog, AITranslationScope::fuzzy), (Names{"capital fuzzy", "fuzzy and empty"}));
    // "fuzzy and empty" meets both conditions but is listed once: 4 + 2 - 1 = 5.
    EXPECT_EQ(selected(catalog, AITranslationScope::emptyAndFuzzy),
              (Names{"untranslated", "capital fuzzy", "fuzzy and empty", "one file", "one dir"}));
    EXPECT_EQ(selected(catalog, AITranslationScope::all),
              (Names{"done", "untranslated", "capital fuzzy", "fuzzy and empty", "blank", "one file",
                     "one dir", "one tab"}));

    // The counts must equal the list lengths, here 4 empty, 2 fuzzy, 5 for both and 8 for all.
    // Obsolete entries are in none of them.
    const AITranslationCounts counts = AITranslationBatching::counts(catalog);
    for (AITranslationScope scope : allAITranslationScopes())
        EXPECT_EQ(counts.at(scope), static_cast<std::int64_t>(selected(catalog, scope).size()))
            << rawValue(scope);
}

TEST(AITranslationScopeTest, CandidatesCarryTheRequestItemAndTheExpectedForms) {
    auto catalog = VelaCore::POParser::parseText(threeFormHeader + R"(
#. Shown in the toolbar
#, c-format
msgctxt "toolbar"
msgid "%d file"
msgid_plural "%d files"
msgstr[0] ""
)");
    catalog.entries.push_back(POEntry{});
    catalog.entries.back().msgid = "a";
    catalog.entries.back().translations = {"a", ""};
    const auto candidates = AITranslationBatching::candidates(catalog, AITranslationScope::all, 3);
    ASSERT_EQ(candidates.size(), 2u);
    // Index 0 is the header. The reference is taken only after the push_back above, which may move
    // the entries and would leave an earlier reference dangling.
    const POEntry &plural = catalog.entries[1];
    EXPECT_EQ(candidates[0].entryID, plural.id);
    EXPECT_EQ(candidates[0].original, plural);
    EXPECT_EQ(candidates[0].item,
              (AITranslationRequestItem{plural.id.text(), "%d file", std::string("%d files"),
                                        std::string("toolbar"), std::string("Shown in the toolbar")}));
    EXPECT_EQ(candidates[0].item.id.size(), 36u);
    // The expected number comes from the argument 3, not from the single msgstr the entry holds.
    // The singular entry expects 1 although it holds two translations.
    EXPECT_EQ(candidates[0].expectedForms, 3);
    EXPECT_EQ(candidates[1].expectedForms, 1);
    // A stray second form of a singular entry is not looked at.
    EXPECT_EQ(AITranslationBatching::candidates(catalog, AITranslationScope::empty, 3).front().entryID,
              plural.id);
    EXPECT_EQ(AITranslationBatching::candidates(catalog, AITranslationScope::empty, 3).size(), 1u);
}

TEST(AITranslationScopeTest, OneDeclaredPluralFormGivesOneForm) {
    // A header with no entries after it is enough, since the number is read from its Plural-Forms
    // line.
    EXPECT_EQ(AITranslationBatching::pluralForms(VelaCore::POParser::parseText(
                  "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=1; plural=0;\\n\"\n")),
              1);
}

TEST(AITranslationScopeTest, NotesJoinExtractedCommentsAndTheDomain) {
    struct NoteCase {
        const char *what;
        std::vector<std::string> comments;
        std::optional<std::string> domain;
        std::optional<std::string> note;
    };
    const std::string long500(500, 'x');
    // Comments are joined with a space and the domain follows with its prefix. When nothing but
    // blanks is left, the note is absent and not an empty string.
    const NoteCase cases[] = {
        {"nothing", {}, std::nullopt, std::nullopt},
        {"an empty domain", {}, std::string(), std::nullopt},
        {"blank comments", {" ", "\n"}, std::nullopt, std::nullopt},
        {"comments and a domain",
         {"first", "second"},
         std::string("admin"),
         std::string("first second domain: admin")},
        {"the domain alone", {}, std::string("admin"), std::string("domain: admin")},
        {"trimmed at both ends", {"  padded  "}, std::nullopt, std::string("padded")},
        {"cut at 400 characters", {long500}, std::nullopt, std::string(400, 'x')},
        // Letters with combining accents: 400 user-perceived characters, 800 scalars.
        {"cut by user-perceived characters",
         {[] {
             // Each letter is two scalars in three bytes, so 450 of them are 900 scalars or 1350
             // bytes. A cut at 400 scalars would leave 200 letters and one at 400 bytes would
             // split a letter; the expected note has 400 whole letters.
             std::string s;
             for (int i = 0; i < 450; ++i)
                 s += "e\xCC\x81";
             return s;
         }()},
         std::nullopt,
         [] {
             std::string s;
             for (int i = 0; i < 400; ++i)
                 s += "e\xCC\x81";
             return s;
         }()},
    };
    for (const NoteCase &c : cases) {
        POEntry entry;
        entry.msgid = "x";
        entry.extractedComments = c.comments;
        entry.domain = c.domain;
        EXPECT_EQ(AITranslationBatching::note(entry), c.note) << c.what;
    }
}

// Builds candidates by hand, without a catalog, so that a batch's size depends only on the texts a
// test sets.
std::vector<AITranslationCandidate> candidatesOfSizes(const std::vector<std::string> &msgids) {
    std::vector<AITranslationCandidate> result;
    for (const std::string &msgid : msgids) {
        AITranslationCandidate candidate;
        candidate.item.id = candidate.entryID.text();
        candidate.item.msgid = msgid;
        result.push_back(candidate);
    }
    return result;
}

// Besides the sizes, this flattens the batches and compares the entry IDs with the input, so a
// lost, repeated or reordered candidate fails every test that uses it.
std::vector<std::size_t> batchSizes(const std::vector<AITranslationCandidate> &candidates) {
    std::vector<std::size_t> sizes;
    std::vector<VelaCore::Uuid> order;
    for (const auto &batch : AITranslationBatching::batches(candidates)) {
        sizes.push_back(batch.size());
        for (const auto &candidate : batch)
            order.push_back(candidate.entryID);
    }
    std::vector<VelaCore::Uuid> expected;
    for (const auto &candidate : candidates)
        expected.push_back(candidate.entryID);
    EXPECT_EQ(order, expected) << "batches keep the candidates' order";
    return sizes;
}

TEST(AITranslationScopeTest, BatchesHoldAtMostFifteenEntriesAndFiveThousandCharacters) {
    using Sizes = std::vector<std::size_t>;
    // 2500 characters in 7500 bytes. Two such texts make exactly 5000 characters and share a
    // batch, which a count of bytes or scalars would not allow.
    const std::string accented = [] {
        std::string s;
        for (int i = 0; i < 2500; ++i)
            s += "e\xCC\x81";
        return s;
    }();
    struct BatchCase {
        const char *what;
        std::vector<std::string> msgids;
        Sizes sizes;
    };
    // Sixteen short texts come to 64 characters, so only the limit of fifteen entries can split
    // them. A total of exactly 5000 still fits and 5001 does not. A text of 6000 is neither
    // dropped nor cut: it gets a batch to itself, and its short neighbours do not join it.
    const BatchCase cases[] = {
        {"none", {}, {}},
        {"16 short", std::vector<std::string>(16, "Open"), {15, 1}},
        {"15 short", std::vector<std::string>(15, "Open"), {15}},
        {"three of 3000", std::vector<std::string>(3, std::string(3000, 'a')), {1, 1, 1}},
        {"one of 6000", {std::string(6000, 'a')}, {1}},
        {"one of 6000 between short ones", {"a", std::string(6000, 'a'), "b"}, {1, 1, 1}},
        {"exactly 5000 together", {std::string(2500, 'a'), std::string(2500, 'b')}, {2}},
        {"one character over", {std::string(2500, 'a'), std::string(2501, 'b')}, {1, 1}},
        {"user-perceived characters, not bytes", {accented, accented}, {2}},
    };
    for (const BatchCase &c : cases)
        EXPECT_EQ(batchSizes(candidatesOfSizes(c.msgids)), c.sizes) << c.what;
}

TEST(AITranslationScopeTest, BatchSizeCountsPluralContextAndNoteButNotTheID) {
    // The texts end up as 3000 characters for the first candidate and 2000 for the second, exactly
    // 5000. The IDs would push that over the limit if they were counted.
    auto candidates = candidatesOfSizes({std::string(1000, 'a'), std::string(1000, 'b')});
    candidates[0].item.msgidPlural = std::string(1000, 'c');
    candidates[0].item.context = std::string(1000, 'd');
    candidates[1].item.note = std::string(1000, 'e');
    EXPECT_EQ(batchSizes(candidates), (std::vector<std::size_t>{2}));
    // One more character in the note makes 5001 and splits the pair, so the note does count.
    candidates[1].item.note = std::string(1001, 'e');
    EXPECT_EQ(batchSizes(candidates), (std::vector<std::size_t>{1, 1}));
}

// The batch counts must be what batching the candidates gives. Texts of every length around the limits, in
// scripts where a character takes one to three bytes, so that the byte sums the counter starts from pass the
// limits where the characters do not.
TEST(AITranslationScopeTest, BatchCountsAreTheBatchesOfTheCandidates) {
    // The fixed seed gives the same catalogs on every run, so a failing round can be repeated.
    std::mt19937 random(47);
    const std::vector<std::string> characters = {"a", "\xD0\xB6", "e\xCC\x81", "\xF0\x9F\x91\x8D"};
    // The lengths sit on and beside the limits: 399 to 401 for the note, 4999 to 5001 for a whole
    // batch, 2499 to 2501 for two texts sharing one. Three texts of 1666 make 4998 and just fit.
    const std::vector<std::int64_t> lengths = {0,    1,    12,   330,  399,  400,  401,  1200,
                                               1666, 2499, 2500, 2501, 4999, 5000, 5001, 6000};
    auto pick = [&](const auto &choices) { return choices[random() % choices.size()]; };
    // Repeats one character throughout a text, so its length in characters is exactly the number
    // drawn. Zero can be drawn, which gives an empty text.
    auto text = [&] {
        const std::string character = pick(characters);
        std::string result;
        for (std::int64_t i = pick(lengths); i > 0; --i)
            result += character;
        return result;
    };
    // The remainder runs from 0 to 99, so 20 is true for 20 of the 100 values.
    auto sometimes = [&](int percent) { return static_cast<int>(random() % 100) < percent; };

    for (int round = 0; round < 8; ++round) {
        VelaCore::POCatalog catalog = VelaCore::POParser::parseText(threeFormHeader);
        const int entries = 1 + static_cast<int>(random() % 120);
        for (int i = 0; i < entries; ++i) {
            POEntry entry;
            // Mostly short texts, as catalogs hold, so that batches fill up to fifteen entries too.
            entry.msgid = sometimes(60) ? "Open file " + std::to_string(i) : text();
            if (sometimes(20))
                entry.msgidPlural = text();
            if (sometimes(20))
                entry.context = text();
            // Blank comments are mixed in because they add nothing to a note, and the counter has
            // to treat them the same way.
            for (int c = static_cast<int>(random() % 3); c > 0; --c)
                entry.extractedComments.push_back(sometimes(50) ? text() : " ");
            if (sometimes(15))
                entry.domain = sometimes(80) ? text() : std::string();
            const std::size_t forms = entry.msgidPlural ? 3 : 1;
            // The condition is drawn again on each pass, but only the last form can be left out:
            // with three forms, 0 and 1 are below both 3 and 2, while 2 is below 3 only. A
            // singular entry can end up with no translation at all.
            for (std::size_t f = 0; f < forms - (sometimes(10) ? 1 : 0); ++f)
                entry.translations.push_back(sometimes(40) ? "" : "переклад");
            if (sometimes(30))
                entry.flags.push_back(sometimes(50) ? "fuzzy" : "Fuzzy");
            entry.isObsolete = sometimes(5);
            catalog.entries.push_back(std::move(entry));
        }
        // Both sides get the same number of forms. It decides which plural entries count as
        // incomplete, and so which candidates there are to group.
        const std::int64_t forms = AITranslationBatching::pluralForms(catalog);
        const AITranslationCounts counts = AITranslationBatching::batchCounts(catalog, forms);
        for (AITranslationScope scope : allAITranslationScopes()) {
            const auto batches =
                AITranslationBatching::batches(AITranslationBatching::candidates(catalog, scope, forms));
            EXPECT_EQ(counts.at(scope), static_cast<std::int64_t>(batches.size()))
                << "round " << round << ", " << rawValue(scope);
        }
    }
}

TEST(AITranslationScopeTest, ScopeRawValuesAndTexts) {
    // Raw values must match exactly, including case, unlike the fuzzy flag in a catalog. An
    // unknown value gives nothing and not a default scope.
    EXPECT_EQ(aiTranslationScopeFromRaw("emptyAndFuzzy"), AITranslationScope::emptyAndFuzzy);
    EXPECT_EQ(aiTranslationScopeFromRaw("Fuzzy"), std::nullopt);
    EXPECT_EQ(title(AITranslationScope::all), "Усі активні записи");
    EXPECT_EQ(detail(AITranslationScope::fuzzy), "Позначені як нечіткі (жовті). Вони не потрапляють у MO.");
}

} // namespace
