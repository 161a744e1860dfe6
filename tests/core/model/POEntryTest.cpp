/*
 * Checks the rules of a single POEntry: when it is a header, how its lookup key is built, how
 * flags and comments are normalized, and what equality means. The later tests cover
 * CatalogEntryKey and the raw texts of EntryStatus. Two ideas recur: an absent optional differs
 * from an empty one, and texts compare by Unicode canonical equivalence rather than by bytes.
 */
#include "core/model/CatalogEntryKey.h"
#include "core/model/EntryStatus.h"
#include "core/model/POEntry.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace VelaCore;

namespace {
POEntry entryWith(std::string msgid, std::vector<std::string> translations = {}) {
    POEntry e;
    e.msgid = std::move(msgid);
    e.translations = std::move(translations);
    return e;
}
} // namespace

TEST(POEntryTest, HeaderTestIgnoresDomainButNotContextOrObsolete) {
    POEntry e = entryWith("");
    e.domain = "messages";
    EXPECT_TRUE(e.isHeader());
    // An empty context still counts as a context, so the entry stops being a header.
    e.context = "";
    EXPECT_FALSE(e.isHeader());
    e.context.reset();
    e.isObsolete = true;
    EXPECT_FALSE(e.isHeader());
}

TEST(POEntryTest, KeyJoinsContextWithEOT) {
    POEntry e = entryWith("Open");
    EXPECT_EQ(e.key(), "Open");
    e.context = "menu";
    EXPECT_EQ(e.key(), std::string("menu\x04Open"));
    // The separator is written even for an empty context, which keeps this key distinct from that
    // of an entry without one.
    e.context = "";
    EXPECT_EQ(e.key(), std::string("\x04Open"));
}

TEST(POEntryTest, SetFlagMovesToEndInLowerCaseAndRemovesEverySpelling) {
    POEntry e;
    e.flags = {"c-format", "Fuzzy"};
    // Setting a flag first drops the spellings that match without regard to case, then appends the
    // lower-case form, so no duplicate remains.
    e.setFlag("FUZZY", true);
    EXPECT_EQ(e.flags, (std::vector<std::string>{"c-format", "fuzzy"}));
    e.flags = {"fuzzy", "x", "FUZZY"};
    e.setFlag("fuzzy", false);
    EXPECT_EQ(e.flags, (std::vector<std::string>{"x"}));
}

TEST(POEntryTest, FuzzyFlagIsCaseInsensitiveButNotTrimmed) {
    POEntry e;
    e.flags = {"FuZzY"};
    EXPECT_TRUE(e.isFuzzy());
    // Stored flags are tested as they are; trimming happens in normalizedFlags.
    e.flags = {" fuzzy"};
    EXPECT_FALSE(e.isFuzzy());
}

TEST(POEntryTest, NormalizedFlagsTrimHorizontalSpaceOnly) {
    POEntry e;
    // Spaces around a flag go and blank flags are dropped, but a line feed is not horizontal space
    // and stays.
    e.flags = {" fuzzy ", "", "  ", "c-format", "\nx"};
    EXPECT_EQ(e.normalizedFlags(), (std::vector<std::string>{"fuzzy", "c-format", "\nx"}));
}

TEST(POEntryTest, EnsureTranslationCountPadsButNeverShortens) {
    struct Case {
        std::vector<std::string> translations;
        std::int64_t count;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, 3, {"", "", ""}},
        {{"a", "b", "c", "d"}, 2, {"a", "b", "c", "d"}},
        {{}, 0, {""}},
        {{}, -5, {""}},
        {{"a"}, 2, {"a", ""}},
    };
    for (const auto &c : cases) {
        POEntry e = entryWith("x", c.translations);
        EXPECT_EQ(e.ensureTranslationCount(c.count), c.expected);
        EXPECT_EQ(e.translations, c.translations); // the entry itself is unchanged
    }
}

TEST(POEntryTest, CommentLinesSplitOnEveryLineBreakForm) {
    EXPECT_EQ(POEntry::commentLines("a\r\nb\rc\n"), (std::vector<std::string>{"a", "b", "c", ""}));
    EXPECT_EQ(POEntry::commentLines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(POEntry::commentLines("\n\n"), (std::vector<std::string>{"", "", ""}));
    // The lone CR is one break and the CRLF pair another, so two breaks give three lines.
    EXPECT_EQ(POEntry::commentLines("\r\r\n"), (std::vector<std::string>{"", "", ""}));
}

TEST(POEntryTest, SearchableTextKeepsOrderAndEmptyItems) {
    POEntry e = entryWith("one", {"", "b"});
    e.msgidPlural = "many";
    e.context = "ctx";
    e.translatorComments = {"tc"};
    e.extractedComments = {"ec"};
    e.references = {"a.c:1"};
    e.flags = {"c-format"};
    e.previousMsgid = "old";
    e.otherComments = {"other"};
    // Items are joined by line feeds in a fixed order, and the empty first translation leaves the
    // blank line after "ctx". The previous msgid and other comments are not part of the text.
    EXPECT_EQ(e.searchableText(), "one\nmany\nctx\n\nb\ntc\nec\na.c:1\nc-format");
}

TEST(POEntryTest, TranslationHelpers) {
    POEntry e = entryWith("x");
    EXPECT_EQ(e.translation(), "");
    EXPECT_TRUE(e.isEmptyTranslation());
    // One non-empty form is enough for hasTranslation, while translation() returns the first form
    // even when it is empty.
    e.translations = {"", "y"};
    EXPECT_TRUE(e.hasTranslation());
    EXPECT_EQ(e.translation(), "");
}

TEST(POEntryTest, EqualityIncludesIdentityAndTreatsEquivalentTextsAsEqual) {
    POEntry a = entryWith("caf\xC3\xA9");
    // The copy keeps the id, so a and b differ just in how é is encoded. As they are equal, their
    // hashes must match too.
    POEntry b = a;
    b.msgid = "cafe\xCC\x81";
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<POEntry>{}(a), std::hash<POEntry>{}(b));
    POEntry c = entryWith("caf\xC3\xA9"); // same text, fresh identity
    EXPECT_NE(a, c);
    b.context = "";
    EXPECT_NE(a, b); // present-but-empty context differs from absent
}

TEST(POEntryTest, CatalogEntryKeyMatchesCanonicallyAndSeparatesDomains) {
    CatalogEntryKey a{std::nullopt, "caf\xC3\xA9"}, b{std::nullopt, "cafe\xCC\x81"};
    CatalogEntryKey c{std::string(""), "caf\xC3\xA9"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Finding b through a hash set requires equal hashes as well as equality. c has an empty
    // domain instead of an absent one and must not be found.
    std::unordered_set<CatalogEntryKey> set{a};
    EXPECT_EQ(set.count(b), 1u);
    EXPECT_EQ(set.count(c), 0u);
}

TEST(POEntryTest, EntryStatusTextsAreExact) {
    EXPECT_EQ(entryStatusFromRaw("fuzzy"), EntryStatus::fuzzy);
    EXPECT_FALSE(entryStatusFromRaw("Fuzzy").has_value());
    // Each status must survive the trip to its raw text and back.
    for (auto s : {EntryStatus::translated, EntryStatus::fuzzy, EntryStatus::untranslated, EntryStatus::obsolete,
                   EntryStatus::error})
        EXPECT_EQ(entryStatusFromRaw(rawValue(s)), s);
}
