/*
 * Pins down what a merge of a template into a translation produces: header, plural forms, flags,
 * duplicates, obsolete entries, identities and counters. Most tests build small catalogs in memory
 * and go through the local merge() helper, which runs the copying and the consuming form and
 * requires the same outcome from both. Results are read by position or through find(), with the
 * header at index 0, then active messages in template order, then unused translations, then
 * set-aside duplicates. A larger test compares one big merge with thousands of small ones. The
 * last group runs GNU msgmerge on the same files and adjusts its output for the stated differences
 * before comparing.
 */
#include "core/checks/POMerger.h"

#include "core/model/POHeader.h"
#include "core/po/POParser.h"
#include "core/text/Unicode.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// Cases name only the entry fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace VelaCore;

namespace {

using Strings = std::vector<std::string>;

// A fixed moment, passed to both forms of the merge, so the outcome does not depend on when the
// tests run.
const auto someTime = std::chrono::system_clock::time_point{};

// An entry with an empty msgid and no context is what the PO format treats as the header; its
// fields are lines of the single translation.
POEntry headerEntry(std::string text) {
    return POEntry{.msgid = "", .translations = {std::move(text)}};
}

// Leaves line ending, domain hint, warnings and the other catalog fields at their defaults, so a
// test that needs them sets them afterwards.
POCatalog catalog(std::vector<POEntry> entries) {
    POCatalog c;
    c.entries = std::move(entries);
    return c;
}

// Every case runs both forms of the merge: the one that consumes its inputs must give what the copying
// one gives, identities included, except those both make fresh (added messages, repeated keys).
POMerger::Result merge(const POCatalog &templ, const POCatalog &translation) {
    POMerger::Result kept = POMerger::merge(templ, translation, someTime);
    // The consuming form empties what it is given, so it gets copies. Copying an entry keeps its
    // id, which is what lets the identities of both results be traced back to the original inputs.
    POCatalog templCopy = templ, translationCopy = translation;
    POMerger::Result consumed = POMerger::merge(std::move(templCopy), std::move(translationCopy), someTime);
    // An emptied entry list is part of the consuming form's contract here, so these checks read
    // the moved-from catalogs on purpose.
    EXPECT_TRUE(templCopy.entries.empty());
    EXPECT_TRUE(translationCopy.entries.empty());
    EXPECT_EQ(consumed.summary, kept.summary);
    EXPECT_EQ(consumed.catalog.lineEnding, kept.catalog.lineEnding);
    EXPECT_EQ(consumed.catalog.domainHint, kept.catalog.domainHint);
    // Gathers the ids that came in from either side. An id found here was carried over from an
    // input; one that is missing was made during the merge.
    std::unordered_set<Uuid> given;
    for (const auto *c : {&templ, &translation})
        for (const auto &e : c->entries)
            given.insert(e.id);
    EXPECT_EQ(consumed.catalog.entries.size(), kept.catalog.entries.size());
    // Bounded by both sizes because the size check above does not stop the test; a shorter result
    // is reported there and must not be read past its end.
    for (std::size_t i = 0; i < consumed.catalog.entries.size() && i < kept.catalog.entries.size(); ++i) {
        POEntry e = consumed.catalog.entries[i];
        const POEntry &k = kept.catalog.entries[i];
        if (given.contains(k.id))
            EXPECT_EQ(e.id, k.id) << "entry " << i;
        else
            EXPECT_FALSE(given.contains(e.id)) << "entry " << i;
        // Fresh ids differ between the two runs by nature. After the identity checks the ids are
        // made equal, so the comparison covers the other fields alone.
        e.id = k.id;
        EXPECT_EQ(e, k) << "entry " << i;
    }
    return kept;
}

// Arguments run added, updated, revived, obsoleted, unchanged. counts(1, 0, 0, 1, 2) reads as one
// new message, one that left the template and two that stayed.
MergeSummary counts(std::int64_t added, std::int64_t updated, std::int64_t revived, std::int64_t obsoleted,
                    std::int64_t unchanged) {
    MergeSummary s;
    s.added = added;
    s.updated = updated;
    s.revived = revived;
    s.obsoleted = obsoleted;
    s.unchanged = unchanged;
    return s;
}

// Obsolete entries get a "~" prefix, so one comparison checks order and state together. A header
// followed by active "a" and obsolete "b" gives "", "a", "~b".
Strings msgids(const POCatalog &c) {
    Strings out;
    for (const auto &e : c.entries)
        out.push_back((e.isObsolete ? "~" : "") + e.msgid);
    return out;
}

// Returns a reference into the given catalog, so the catalog must outlive it. When nothing
// matches, the test is marked as failed and a static empty entry is returned, which lets the
// caller's remaining checks run without a dangling reference. The header is skipped even when an
// empty msgid is asked for.
const POEntry &find(const POCatalog &c, std::string_view msgid, bool obsolete = false) {
    for (const auto &e : c.entries)
        if (e.msgid == msgid && e.isObsolete == obsolete && !e.isHeader())
            return e;
    ADD_FAILURE() << "no entry " << msgid;
    static const POEntry none;
    return none;
}

void expectUniqueIdentities(const POCatalog &c) {
    std::unordered_set<Uuid> seen;
    for (const auto &e : c.entries)
        EXPECT_TRUE(seen.insert(e.id).second) << "identity repeated at msgid '" << e.msgid << "'";
}

// Ends with a line feed, so it works as a whole header and also after other header lines.
const std::string pluralThree = "Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
                                "n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n";

} // namespace

TEST(MergeSummaryTest, ComparesAndHashesAllCounters) {
    EXPECT_EQ(MergeSummary{}, counts(0, 0, 0, 0, 0));
    EXPECT_NE(counts(1, 0, 0, 0, 0), counts(0, 1, 0, 0, 0));
    EXPECT_NE(counts(0, 0, 0, 0, 1), counts(0, 0, 0, 1, 0));
    EXPECT_EQ(std::hash<MergeSummary>{}(counts(1, 2, 3, 4, 5)),
              std::hash<MergeSummary>{}(counts(1, 2, 3, 4, 5)));
    // The reversed counters have the same sum, 15, so a hash that merely added the fields would
    // fail here.
    EXPECT_NE(std::hash<MergeSummary>{}(counts(1, 2, 3, 4, 5)),
              std::hash<MergeSummary>{}(counts(5, 4, 3, 2, 1)));
}

TEST(POMergerTest, HeaderTakesBugAddressAndCreationDateFromTemplateInPlace) {
    POCatalog translation = catalog({headerEntry("Project-Id-Version: app 1\n"
                                                 "POT-Creation-Date: 2020-01-01 10:00+0000\n"
                                                 "PO-Revision-Date: 2021-02-02 11:00+0200\n"
                                                 "Report-Msgid-Bugs-To: old@example.org\n"
                                                 "Language: uk\n"),
                                     POEntry{.msgid = "a", .translations = {"а"}}});
    translation.entries[0].translatorComments = {"kept"};
    // The template spells the date field in lower case and surrounds the value with blanks. The
    // merge has to match the name without regard to case, trim the value and keep the
    // translation's spelling of the name. The bug address is empty, and the revision date is still
    // a placeholder that must not replace the real one.
    POCatalog templ = catalog({headerEntry("Project-Id-Version: PACKAGE VERSION\n"
                                           "Report-Msgid-Bugs-To: \n"
                                           "pot-creation-date:  2024-05-06 07:08+0000 \n"
                                           "PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\n"),
                               POEntry{.msgid = "a"}});
    auto r = merge(templ, translation);
    const POEntry &h = r.catalog.entries.front();
    EXPECT_EQ(h.id, translation.entries[0].id);
    EXPECT_EQ(h.translatorComments, Strings{"kept"});
    // The empty template bug address leaves the translation's; the date line keeps its place.
    EXPECT_EQ(h.translations, Strings{"Project-Id-Version: app 1\n"
                                      "POT-Creation-Date: 2024-05-06 07:08+0000\n"
                                      "PO-Revision-Date: 2021-02-02 11:00+0200\n"
                                      "Report-Msgid-Bugs-To: old@example.org\n"
                                      "Language: uk\n"});

    // A template value that the translation lacks is appended.
    templ.entries[0].translations = {"Report-Msgid-Bugs-To: bugs@example.org\n"};
    // The header text has no final line feed now. The appended field is joined with one, and the
    // result again ends without.
    translation.entries[0].translations = {"Language: uk"};
    EXPECT_EQ(merge(templ, translation).catalog.entries.front().translations,
              Strings{"Language: uk\nReport-Msgid-Bugs-To: bugs@example.org"});
}

// Both creation date lines of the template are dropped, including the repeated one, while its
// fuzzy flag, comments and identity are taken over as they are.
TEST(POMergerTest, TranslationWithoutHeaderTakesTemplateHeaderWithoutCreationDate) {
    POEntry templHeader = headerEntry("Project-Id-Version: PACKAGE\n"
                                      "POT-Creation-Date: 2024-05-06 07:08+0000\n"
                                      "Content-Type: text/plain; charset=UTF-8\n"
                                      "POT-Creation-Date: again\n");
    templHeader.flags = {"fuzzy"};
    templHeader.translatorComments = {"SOME DESCRIPTIVE TITLE."};
    POCatalog templ = catalog({templHeader, POEntry{.msgid = "a"}});
    POCatalog translation = catalog({POEntry{.msgid = "a", .translations = {"x"}}});
    auto r = merge(templ, translation);
    const POEntry &h = r.catalog.entries.front();
    EXPECT_EQ(h.id, templHeader.id);
    EXPECT_EQ(h.flags, Strings{"fuzzy"});
    EXPECT_EQ(h.translatorComments, templHeader.translatorComments);
    EXPECT_EQ(h.translations,
              Strings{"Project-Id-Version: PACKAGE\nContent-Type: text/plain; charset=UTF-8\n"});
    EXPECT_EQ(msgids(r.catalog), (Strings{"", "a"}));
}

// The header made from scratch has an identity found on neither side and is not fuzzy. It takes
// index 0, so the message "a" follows at 1 and the unused "b" comes last as obsolete.
TEST(POMergerTest, NoHeaderOnEitherSideGivesNewDefaultHeader) {
    POCatalog templ = catalog({POEntry{.msgid = "a"}});
    POCatalog translation = catalog({POEntry{.msgid = "b", .translations = {"y"}}});
    auto r = merge(templ, translation);
    const POEntry &h = r.catalog.entries.front();
    EXPECT_TRUE(h.isHeader());
    EXPECT_NE(h.id, templ.entries[0].id);
    EXPECT_NE(h.id, translation.entries[0].id);
    EXPECT_TRUE(h.flags.empty());
    EXPECT_EQ(h.translations, Strings{"Project-Id-Version: \nReport-Msgid-Bugs-To: \nPO-Revision-Date: \n"
                                      "Last-Translator: \nLanguage: \nMIME-Version: 1.0\n"
                                      "Content-Type: text/plain; charset=UTF-8\n"
                                      "Content-Transfer-Encoding: 8bit\n"});
    EXPECT_EQ(msgids(r.catalog), (Strings{"", "a", "~b"}));
}

// The count is observed through a new plural message, which receives one empty string per form.
// Declared values are held within 1 and 1000: 0 and -7 become 1, and 5000 becomes 1000. With no
// declaration the fallback is 2, unless a plural entry of the translation has more forms, such as
// 4 in the last row.
TEST(POMergerTest, PluralFormCountComesFromMergedHeaderClampedOrFromTranslationEntries) {
    struct Case {
        std::string header;
        std::vector<POEntry> translationEntries;
        std::size_t forms;
    };
    const std::vector<Case> cases = {
        {"Plural-Forms: nplurals=0; plural=0;\n", {}, 1},
        {"Plural-Forms: nplurals=5000; plural=n;\n", {}, 1000},
        {"Plural-Forms: nplurals=-7; plural=0;\n", {}, 1},
        {pluralThree, {}, 3},
        {"Language: uk\n", {}, 2},
        // Without a declared count the translation's widest plural entry decides.
        {"Language: uk\n",
         {POEntry{.msgid = "p", .msgidPlural = "ps", .translations = {"1", "2", "3", "4"}}},
         4},
    };
    for (const auto &c : cases) {
        std::vector<POEntry> entries = {headerEntry(c.header)};
        entries.insert(entries.end(), c.translationEntries.begin(), c.translationEntries.end());
        // This template has no header, so a declared count can only come from the translation's.
        POCatalog templ = catalog({POEntry{.msgid = "new", .msgidPlural = "news"}});
        auto r = merge(templ, catalog(entries));
        EXPECT_EQ(find(r.catalog, "new").translations, Strings(c.forms, "")) << c.header;
    }
}

TEST(POMergerTest, PreviousFieldsStayOnlyOnFuzzyEntriesWithUnchangedPlural) {
    // The plural of the previous message is set although the entry itself is singular. That way it
    // is the fuzzy flag, and not the shape of the entry, that decides whether the three fields
    // survive.
    auto withPrevious = [](Strings flags) {
        return POEntry{.flags = std::move(flags),
                       .previousContext = "oldctx",
                       .previousMsgid = "old",
                       .previousMsgidPlural = "olds",
                       .msgid = "a",
                       .translations = {"x"}};
    };
    POCatalog templ = catalog({POEntry{.msgid = "a"}});

    // The flag is recognized without regard to case and keeps its spelling in the result.
    auto fuzzy = merge(templ, catalog({withPrevious({"Fuzzy"})}));
    const POEntry &f = find(fuzzy.catalog, "a");
    EXPECT_EQ(f.previousContext, "oldctx");
    EXPECT_EQ(f.previousMsgid, "old");
    EXPECT_EQ(f.previousMsgidPlural, "olds");
    EXPECT_EQ(f.flags, Strings{"Fuzzy"});
    EXPECT_EQ(fuzzy.summary, counts(0, 0, 0, 0, 1));

    // Without the flag the previous texts are removed, yet the entry still counts as unchanged:
    // losing them is not an update.
    auto plain = merge(templ, catalog({withPrevious({})}));
    const POEntry &p = find(plain.catalog, "a");
    EXPECT_FALSE(p.previousContext || p.previousMsgid || p.previousMsgidPlural);
    EXPECT_EQ(plain.summary, counts(0, 0, 0, 0, 1));
}

// A message whose plural text appears, disappears or changes is marked fuzzy and remembers its old
// texts, even when it was never translated. In each of these cases it counts as updated.
TEST(POMergerTest, PluralChangesMarkFuzzyKeepPreviousTextsAndAdjustForms) {
    struct Case {
        const char *name;
        POEntry translated;
        std::optional<std::string> templatePlural;
        Strings translations;
        std::optional<std::string> previousMsgidPlural;
    };
    // With three forms declared, a singular "файл" is repeated into all three slots, and an empty
    // one becomes three empty strings. On the way back to singular the first form is kept and the
    // rest dropped. When only the plural text changes, existing forms stay in place: four remain
    // four, and a single one is padded to three.
    const std::vector<Case> cases = {
        {"singular became plural",
         POEntry{.msgid = "file", .translations = {"файл"}},
         "files",
         {"файл", "файл", "файл"},
         std::nullopt},
        {"untranslated singular became plural",
         POEntry{.msgid = "file", .translations = {""}},
         "files",
         {"", "", ""},
         std::nullopt},
        {"plural became singular",
         POEntry{.msgid = "file", .msgidPlural = "files", .translations = {"файл", "файли", "файлів"}},
         std::nullopt,
         {"файл"},
         "files"},
        {"plural text changed, surplus forms stay",
         POEntry{.msgid = "file", .msgidPlural = "files", .translations = {"a", "b", "c", "d"}},
         "many files",
         {"a", "b", "c", "d"},
         "files"},
        {"plural text changed, missing forms padded",
         POEntry{.msgid = "file", .msgidPlural = "files", .translations = {"a"}},
         "many files",
         {"a", "", ""},
         "files"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        POEntry translated = c.translated;
        // An existing flag shows that fuzzy is added after it and does not replace the list.
        translated.flags = {"no-wrap"};
        POCatalog translation = catalog({headerEntry(pluralThree), translated});
        POCatalog templ = catalog({POEntry{.msgid = "file", .msgidPlural = c.templatePlural}});
        auto r = merge(templ, translation);
        const POEntry &m = find(r.catalog, "file");
        EXPECT_EQ(m.id, translated.id);
        EXPECT_EQ(m.translations, c.translations);
        EXPECT_EQ(m.msgidPlural, c.templatePlural);
        EXPECT_EQ(m.flags, (Strings{"no-wrap", "fuzzy"}));
        // The old msgid is recorded even though it equals the current one. The old plural is
        // recorded only where the entry had one, hence the empty value in the first two rows.
        EXPECT_EQ(m.previousMsgid, "file");
        EXPECT_EQ(m.previousMsgidPlural, c.previousMsgidPlural);
        EXPECT_EQ(r.summary, counts(0, 1, 0, 0, 0));
    }
}

TEST(POMergerTest, MatchedEntryTakesTemplateTextsAndKeepsTranslatorParts) {
    // The old entry differs from the template entry in every part that a template owns: notes,
    // references and spelling of the msgid. The parts owned by a translator exist on this side
    // alone. The second translation has no place in a message without plural.
    POEntry old{.translatorComments = {"mine"},
                .extractedComments = {"old note"},
                .references = {"old.c:1"},
                .otherComments = {"~| odd"},
                .context = "menu",
                .msgid = "Caf\xC3\xA9",
                .translations = {"Кав'ярня", "surplus"}};
    POEntry tmpl{.extractedComments = {"new note"},
                 .references = {"new.c:2", "new.c:9"},
                 .context = "menu",
                 .msgid = "Cafe\xCC\x81"}; // canonically equal, decomposed spelling
    auto r = merge(catalog({tmpl}), catalog({old}));
    // Neither catalog has a header, so the merge adds one at index 0 and the message sits at 1.
    const POEntry &m = r.catalog.entries.at(1);
    EXPECT_EQ(m.id, old.id);
    // The comparison works on bytes. The result has to hold "e" followed by a combining accent, as
    // the template spells it, although the two spellings count as the same key.
    EXPECT_EQ(m.msgid, tmpl.msgid);
    EXPECT_EQ(m.references, tmpl.references);
    EXPECT_EQ(m.extractedComments, tmpl.extractedComments);
    EXPECT_EQ(m.translatorComments, old.translatorComments);
    EXPECT_EQ(m.otherComments, old.otherComments);
    // Cutting the surplus form leaves the entry unmarked, and the summary below still reports it
    // as unchanged.
    EXPECT_EQ(m.translations, Strings{"Кав'ярня"});
    EXPECT_EQ(r.summary, counts(0, 0, 0, 0, 1));
    EXPECT_EQ(r.catalog.entries.size(), 2u);
}

TEST(POMergerTest, KeysMatchOnlyWithSameDomainAndContextPresence) {
    // Three entries share the msgid and differ in domain or in whether a context is present. The
    // template asks for "d" and for the empty context, which match, and for "e", which has no
    // partner and is added.
    POCatalog translation = catalog({POEntry{.msgid = "Open", .translations = {"plain"}},
                                     POEntry{.context = "", .msgid = "Open", .translations = {"empty ctx"}},
                                     POEntry{.domain = "d", .msgid = "Open", .translations = {"domain d"}}});
    POCatalog templ =
        catalog({POEntry{.domain = "d", .msgid = "Open"}, POEntry{.context = "", .msgid = "Open"},
                 POEntry{.domain = "e", .msgid = "Open"}});
    auto r = merge(templ, translation);
    // Header, three template messages and the one translation left over, "plain", which has
    // neither domain nor context and so met no template entry.
    ASSERT_EQ(r.catalog.entries.size(), 5u);
    EXPECT_EQ(r.catalog.entries[1].translations, Strings{"domain d"});
    EXPECT_EQ(r.catalog.entries[2].translations, Strings{"empty ctx"});
    EXPECT_EQ(r.catalog.entries[3].translations, Strings{""});
    EXPECT_EQ(r.catalog.entries[3].domain, "e");
    EXPECT_TRUE(r.catalog.entries[4].isObsolete);
    EXPECT_EQ(r.catalog.entries[4].translations, Strings{"plain"});
    EXPECT_EQ(r.summary, counts(1, 0, 0, 1, 2));
}

// Keys are whole key texts (context, U+0004, msgid) under canonical equivalence, however the pieces
// are split between context and msgid.
TEST(POMergerTest, KeysMatchAsCanonicallyEquivalentKeyTexts) {
    struct Case {
        const char *name;
        POEntry templ, translation;
        bool matches;
    };
    // Traced as key texts: context "a", U+0004, "b" with msgid "m" and context "a" with msgid "b",
    // U+0004, "m" both spell a, U+0004, b, U+0004, m, so they match. An empty context still
    // contributes the separator, so its key is U+0004, m and not plain m. In the second row the
    // separator stands between "e" and the accent, which keeps them from composing.
    const std::vector<Case> cases = {
        {"decomposed context and msgid", POEntry{.context = "Caf\xC3\xA9", .msgid = "\xC3\x85ngstr\xC3\xB6m"},
         POEntry{.context = "Cafe\xCC\x81", .msgid = "A\xCC\x8Angstro\xCC\x88m", .translations = {"t"}},
         true},
        {"a mark never joins across the separator", POEntry{.context = "e", .msgid = "\xCC\x81x"},
         POEntry{.context = "\xC3\xA9", .msgid = "x", .translations = {"t"}}, false},
        {"different context", POEntry{.context = "menu", .msgid = "Open"},
         POEntry{.context = "file", .msgid = "Open", .translations = {"t"}}, false},
        {"separator inside the context", POEntry{.context = "a\004b", .msgid = "m"},
         POEntry{.context = "a", .msgid = "b\x04m", .translations = {"t"}}, true},
        {"separator inside a msgid without context", POEntry{.context = "c", .msgid = "m"},
         POEntry{.msgid = "c\x04m", .translations = {"t"}}, true},
        {"empty context is not an absent one", POEntry{.context = "", .msgid = "m"},
         POEntry{.msgid = "m", .translations = {"t"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = merge(catalog({c.templ}), catalog({c.translation}));
        ASSERT_GE(r.catalog.entries.size(), 2u);
        EXPECT_EQ(r.catalog.entries[1].translations, Strings{c.matches ? "t" : ""});
        // A failed match shows up twice: the template message counts as added, and the translation
        // left without a partner as obsoleted.
        EXPECT_EQ(r.summary, c.matches ? counts(0, 0, 0, 0, 1) : counts(1, 0, 0, 1, 0));
    }
}

// Obsolete and header-like entries anywhere in the template are left out and the rest keep their order.
TEST(POMergerTest, TemplateEntriesKeepTheirOrderAroundDroppedOnes) {
    // The header stands third and obsolete entries stand between the active ones, so positions in
    // the template and in the result drift apart. A merge that reused the template's index would
    // misplace "b" and "c".
    POCatalog templ =
        catalog({POEntry{.msgid = "a"}, POEntry{.msgid = "dead", .isObsolete = true},
                 headerEntry("POT-Creation-Date: 2024-01-01 00:00+0000\n"), POEntry{.msgid = "b"},
                 POEntry{.msgid = "gone", .isObsolete = true}, POEntry{.msgid = "c"}});
    // The messages are in another order than in the template, which shows that the template alone
    // sets the order of active entries.
    POCatalog translation =
        catalog({headerEntry("Language: uk\n"), POEntry{.msgid = "c", .translations = {"3"}},
                 POEntry{.msgid = "x", .translations = {"9"}}, POEntry{.msgid = "a", .translations = {"1"}}});
    auto r = merge(templ, translation);
    EXPECT_EQ(msgids(r.catalog), (Strings{"", "a", "b", "c", "~x"}));
    // The date was taken from the header although it is not the template's first entry.
    EXPECT_EQ(r.catalog.header().value("POT-Creation-Date"), "2024-01-01 00:00+0000");
    EXPECT_EQ(r.catalog.entries[3].translations, Strings{"3"});
    EXPECT_EQ(r.summary, counts(1, 0, 0, 1, 2));
}

// Format flags belong to the template, so the translation's are thrown away and replaced. The rest
// of the translation's flags stay and come first, and a template's fuzzy mark is ignored.
TEST(POMergerTest, FlagsTakeTemplateFormatsAndKeepOtherTranslationFlags) {
    struct Case {
        Strings translationFlags;
        Strings templateFlags;
        Strings expected;
    };
    // Row one drops "php-format", keeps "fuzzy" and appends "c-format". When a template holds both
    // "c-format" and "no-c-format", the negative one wins in either order. Spellings that differ
    // only in case collapse to the first, so "c-format" and "C-FORMAT" give one flag.
    const std::vector<Case> cases = {
        {{"php-format", "fuzzy"}, {"fuzzy", "c-format"}, {"fuzzy", "c-format"}},
        {{"c-format"}, {}, {}},
        {{"No-Python-Format", "no-wrap"}, {"python-format", "NO-WRAP"}, {"no-wrap", "python-format"}},
        {{}, {"c-format", "no-c-format"}, {"no-c-format"}},
        {{}, {"no-c-format", "c-format"}, {"no-c-format"}},
        {{"wrap"}, {"c-format", "C-FORMAT", "FUZZY"}, {"wrap", "c-format"}},
        {{"fuzzy", "no-wrap"}, {"Fuzzy"}, {"fuzzy", "no-wrap"}},
        // Lower-casing decides beyond ASCII too: "Ƒ-FORMAT" is "ƒ-format".
        {{"\xC6\x91-FORMAT", "\xC3\x89T\xC3\x89"}, {}, {"\xC3\x89T\xC3\x89"}},
    };
    for (const auto &c : cases) {
        POCatalog translation =
            catalog({POEntry{.flags = c.translationFlags, .msgid = "m", .translations = {"t"}}});
        POCatalog templ = catalog({POEntry{.flags = c.templateFlags, .msgid = "m"}});
        auto r = merge(templ, translation);
        EXPECT_EQ(find(r.catalog, "m").flags, c.expected)
            << ::testing::PrintToString(c.translationFlags) << " + "
            << ::testing::PrintToString(c.templateFlags);
    }
}

TEST(POMergerTest, AddedEntriesAreFreshUntranslatedCopiesOfTemplate) {
    // Carries what a new message must not inherit: a previous msgid, two translations and the
    // fuzzy flag in two spellings.
    POEntry tmpl{.extractedComments = {"note"},
                 .references = {"a.c:1"},
                 .flags = {"FUZZY", "c-format", "fuzzy"},
                 .previousMsgid = "stale",
                 .context = "ctx",
                 .msgid = "%d file",
                 .msgidPlural = "%d files",
                 .translations = {"should", "go"}};
    POCatalog templ =
        catalog({headerEntry(pluralThree), tmpl, POEntry{.msgid = "single", .translations = {"x"}}});
    auto r = merge(templ, catalog({headerEntry(pluralThree)}));
    const POEntry &a = r.catalog.entries.at(1);
    // A fresh id keeps the new entry distinct from the template's, so the two catalogs can be
    // handled side by side without confusion.
    EXPECT_NE(a.id, tmpl.id);
    EXPECT_EQ(a.flags, Strings{"c-format"});
    EXPECT_FALSE(a.previousMsgid.has_value());
    // Three empty forms come from the header's plural count and replace the template's two
    // strings. The singular message below gets exactly one empty string and not an empty list.
    EXPECT_EQ(a.translations, Strings(3, ""));
    EXPECT_EQ(a.context, "ctx");
    EXPECT_EQ(a.references, tmpl.references);
    EXPECT_EQ(a.extractedComments, tmpl.extractedComments);
    EXPECT_EQ(find(r.catalog, "single").translations, Strings{""});
    EXPECT_EQ(r.summary, counts(2, 0, 0, 0, 0));
}

// Entries with the same key compete one after another. An active entry beats an obsolete one even
// when it has no translation, and a full translation beats a fuzzy one. A loser is set aside as
// obsolete only if it holds a translation that differs from the winner's.
TEST(POMergerTest, DuplicateTranslationKeysKeepBestScoredAndSetAsideDifferentTranslations) {
    struct Case {
        const char *name;
        std::vector<POEntry> duplicates; // all with msgid "k"
        Strings activeTranslations;      // of the merged "k"
        std::vector<Strings> setAside;   // in order, after the unused obsolete entries
    };
    // The last row in steps: the empty entry loses to "f" and vanishes, having nothing to save.
    // "f" then loses to "t" and is set aside. "u" scores the same as "t", so the earlier one stays
    // and "u" is set aside. That leaves "t" active, with "f" and "u" behind it in that order.
    const std::vector<Case> cases = {
        {"untranslated loses to translated and is dropped",
         {POEntry{.msgid = "k", .translations = {""}}, POEntry{.msgid = "k", .translations = {"two"}}},
         {"two"},
         {}},
        {"equal scores keep the first",
         {POEntry{.msgid = "k", .translations = {"one"}}, POEntry{.msgid = "k", .translations = {"two"}}},
         {"one"},
         {{"two"}}},
        {"loser with the winner's translation is dropped",
         {POEntry{.msgid = "k", .translations = {"same"}}, POEntry{.msgid = "k", .translations = {"same"}}},
         {"same"},
         {}},
        {"fuzzy loses to translated",
         {POEntry{.flags = {"fuzzy"}, .msgid = "k", .translations = {"guess"}},
          POEntry{.msgid = "k", .translations = {"sure"}}},
         {"sure"},
         {{"guess"}}},
        {"obsolete loses to active untranslated",
         {POEntry{.msgid = "k", .translations = {"old"}, .isObsolete = true},
          POEntry{.msgid = "k", .translations = {""}}},
         {""},
         {{"old"}}},
        {"three entries compete in order against the current winner",
         {POEntry{.msgid = "k", .translations = {""}},
          POEntry{.flags = {"fuzzy"}, .msgid = "k", .translations = {"f"}},
          POEntry{.msgid = "k", .translations = {"t"}}, POEntry{.msgid = "k", .translations = {"u"}}},
         {"t"},
         {{"f"}, {"u"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<POEntry> entries = c.duplicates;
        // A message that is missing from the template. It lets the test tell unused entries from
        // set-aside duplicates, which must come after it.
        entries.push_back(POEntry{.references = {"gone.c:1"}, .msgid = "gone", .translations = {"g"}});
        POCatalog translation = catalog(entries);
        auto r = merge(catalog({POEntry{.msgid = "k"}}), translation);
        // Header, "k" and "gone" make three, followed by the set-aside entries.
        ASSERT_EQ(r.catalog.entries.size(), 3 + c.setAside.size());
        EXPECT_EQ(r.catalog.entries[1].translations, c.activeTranslations);
        EXPECT_FALSE(r.catalog.entries[1].isObsolete);
        EXPECT_EQ(r.catalog.entries[2].msgid, "gone");
        for (std::size_t i = 0; i < c.setAside.size(); ++i) {
            const POEntry &kept = r.catalog.entries[3 + i];
            EXPECT_TRUE(kept.isObsolete);
            EXPECT_EQ(kept.translations, c.setAside[i]);
        }
        // Both counters stay at 1 in each row, so set-aside duplicates enter none of the totals.
        EXPECT_EQ(r.summary.unchanged, 1);
        EXPECT_EQ(r.summary.obsoleted, 1);
        expectUniqueIdentities(r.catalog);
    }
}

TEST(POMergerTest, SetAsideDuplicateKeepsItsReferencesAndComments) {
    POEntry first{.msgid = "k", .translations = {"one"}};
    POEntry second{
        .translatorComments = {"why"}, .references = {"x.c:3"}, .msgid = "k", .translations = {"two"}};
    // The template is empty here, so the winner "one" becomes obsolete as an unused message, while
    // "two" is set aside for having lost. The summary reports just the first of the two.
    auto r = merge(catalog({}), catalog({first, second}));
    ASSERT_EQ(r.catalog.entries.size(), 3u);
    // A set-aside duplicate keeps its references and identity; only the obsolete mark is added.
    // That differs from an unused active message, which loses its references.
    POEntry expected = second;
    expected.isObsolete = true;
    EXPECT_EQ(r.catalog.entries[2], expected);
    EXPECT_EQ(r.summary, counts(0, 0, 0, 1, 0));
}

TEST(POMergerTest, ObsoleteEntriesReviveStayOrAreDropped) {
    // The obsolete entry still has references of its own, so the test can tell whether the
    // template's replace them on revival.
    POEntry revived{.references = {"old.c:1"},
                    .msgid = "back",
                    .msgidPlural = "backs",
                    .translations = {"b1", "b2"},
                    .isObsolete = true};
    POEntry stays{.references = {"kept.c:4"}, .msgid = "asleep", .translations = {"z"}, .isObsolete = true};
    POEntry goes{.translatorComments = {"mine"},
                 .extractedComments = {"note"},
                 .references = {"gone.c:5"},
                 .msgid = "gone",
                 .translations = {"g"}};
    // A second entry with an empty msgid is header-like and must vanish without appearing in the
    // result or the counters.
    POCatalog translation = catalog({headerEntry("Language: uk\n"), stays, goes, revived,
                                     POEntry{.msgid = "", .translations = {"second header"}}});
    POCatalog templ = catalog({POEntry{.references = {"new.c:2"}, .msgid = "back", .msgidPlural = "backs"},
                               POEntry{.msgid = "dead", .isObsolete = true}});
    auto r = merge(templ, translation);
    // Unused entries follow in the translation's order, so "asleep", which was obsolete already,
    // stays ahead of the newly obsolete "gone".
    EXPECT_EQ(msgids(r.catalog), (Strings{"", "back", "~asleep", "~gone"}));

    const POEntry &b = find(r.catalog, "back");
    EXPECT_EQ(b.id, revived.id);
    EXPECT_EQ(b.references, Strings{"new.c:2"});
    EXPECT_EQ(b.translations, (Strings{"b1", "b2"}));
    EXPECT_EQ(r.catalog.entries[2], stays); // unchanged, identity and references included

    const POEntry &g = find(r.catalog, "gone", true);
    // Source references and extracted notes describe a place in the program that no longer exists,
    // so they go. What the translator wrote stays.
    EXPECT_TRUE(g.references.empty());
    EXPECT_TRUE(g.extractedComments.empty());
    EXPECT_EQ(g.translatorComments, Strings{"mine"});
    EXPECT_EQ(g.translations, Strings{"g"});
    // "asleep" adds to no counter: it was obsolete before and still is.
    EXPECT_EQ(r.summary, counts(0, 0, 1, 1, 0));
}

// Reviving takes precedence in the counters. The entry is marked fuzzy and records its old msgid
// as an update would, but the updated count remains 0.
TEST(POMergerTest, RevivedEntryWithChangedPluralCountsAsRevived) {
    POEntry old{.msgid = "n", .translations = {"x"}, .isObsolete = true};
    auto r = merge(catalog({POEntry{.msgid = "n", .msgidPlural = "ns"}}), catalog({old}));
    const POEntry &m = find(r.catalog, "n");
    EXPECT_TRUE(m.isFuzzy());
    EXPECT_EQ(m.previousMsgid, "n");
    EXPECT_EQ(r.summary, counts(0, 0, 1, 0, 0));
}

TEST(POMergerTest, EmptyTemplateObsoletesEveryMessage) {
    POEntry active{.extractedComments = {"x"}, .references = {"a.c:1"}, .msgid = "a", .translations = {"1"}};
    POEntry untranslated{.msgid = "b"};
    // Already obsolete, so it keeps its references and is left out of the obsoleted count, which
    // covers "a" and the untranslated "b".
    POEntry obsolete{.references = {"c.c:1"}, .msgid = "c", .translations = {"3"}, .isObsolete = true};
    POCatalog translation = catalog({headerEntry("Language: uk\n"), active, untranslated, obsolete,
                                     POEntry{.msgid = "", .translations = {"stray header"}}});
    // The line ending belongs to the translation and survives. The byte-order mark, the conversion
    // flag and the warnings describe how the input was read, so the merged catalog starts without
    // them.
    translation.lineEnding = "\r\n";
    translation.hadBOM = true;
    translation.convertedFromLegacyEncoding = true;
    translation.warnings = {ParseWarning{.line = 3, .message = "w", .isLossy = true}};
    POCatalog templ;
    // With no hint in the translation, the template's is used as a fallback; once the translation
    // has its own, that one wins.
    templ.domainHint = "templ";
    auto r = merge(templ, translation);
    EXPECT_EQ(msgids(r.catalog), (Strings{"", "~a", "~b", "~c"}));
    EXPECT_TRUE(r.catalog.entries[1].references.empty());
    EXPECT_TRUE(r.catalog.entries[1].extractedComments.empty());
    EXPECT_EQ(r.catalog.entries[3].references, Strings{"c.c:1"});
    EXPECT_EQ(r.summary, counts(0, 0, 0, 2, 0));
    EXPECT_EQ(r.catalog.lineEnding, "\r\n");
    EXPECT_FALSE(r.catalog.hadBOM);
    EXPECT_FALSE(r.catalog.convertedFromLegacyEncoding);
    EXPECT_TRUE(r.catalog.warnings.empty());
    EXPECT_EQ(r.catalog.domainHint, "templ");

    translation.domainHint = "mine";
    EXPECT_EQ(merge(templ, translation).catalog.domainHint, "mine");
}

// Even two empty inputs give a header, so other code can count on one at index 0. It enters no
// counter.
TEST(POMergerTest, EmptyCatalogsGiveHeaderOnly) {
    auto r = merge(POCatalog{}, POCatalog{});
    ASSERT_EQ(r.catalog.entries.size(), 1u);
    EXPECT_TRUE(r.catalog.entries[0].isHeader());
    EXPECT_EQ(r.summary, MergeSummary{});
}

// A template that repeats a key yields one merged copy per occurrence; only the first may keep the
// translation entry's identity, or two entries of the result would share one.
TEST(POMergerTest, RepeatedTemplateKeyGetsFreshIdentityAfterFirstOccurrence) {
    // Two keys, one active and one obsolete, each asked for twice, so the rule on identities is
    // checked for plain matches and for revivals.
    POEntry translated{.msgid = "twice", .translations = {"двічі"}};
    POEntry asleep{.msgid = "again", .translations = {"знову"}, .isObsolete = true};
    POCatalog templ =
        catalog({POEntry{.references = {"a.c:1"}, .msgid = "twice"}, POEntry{.msgid = "again"},
                 POEntry{.references = {"b.c:2"}, .msgid = "twice"}, POEntry{.msgid = "again"}});
    auto r = merge(templ, catalog({translated, asleep}));
    ASSERT_EQ(r.catalog.entries.size(), 5u);
    EXPECT_EQ(r.catalog.entries[1].id, translated.id);
    EXPECT_EQ(r.catalog.entries[2].id, asleep.id);
    EXPECT_NE(r.catalog.entries[3].id, translated.id);
    EXPECT_EQ(r.catalog.entries[3].translations, Strings{"двічі"});
    // The later copy shares the translation but has the references of its own occurrence in the
    // template.
    EXPECT_EQ(r.catalog.entries[3].references, Strings{"b.c:2"});
    EXPECT_NE(r.catalog.entries[4].id, asleep.id);
    // Counting goes by occurrence and not by key: "twice" adds two to unchanged and "again" adds
    // two to revived.
    EXPECT_EQ(r.summary, counts(0, 0, 2, 0, 2));
    expectUniqueIdentities(r.catalog);
}

// A large merge runs over entry ranges on several threads. Groups of messages with distinct keys merge
// independently, so the whole must equal the groups merged one by one: their active entries in template
// order, then every unused translation entry, then every set-aside duplicate.
TEST(POMergerTest, LargeMergeOverSeveralThreadsEqualsItsGroupsMergedAlone) {
    constexpr int groups = 3000; // 24,000 template entries: two workers or more on any machine with 2+ cores
    const POEntry header = headerEntry("Language: uk\n" + pluralThree);
    POCatalog templ = catalog({headerEntry("POT-Creation-Date: 2024-01-01 00:00+0000\n")});
    POCatalog translation = catalog({header});
    std::vector<POMerger::Result> alone;
    for (int g = 0; g < groups; ++g) {
        // The number is part of each msgid and keeps the keys of different groups apart. Without
        // that, groups would match or compete with one another, and merging them alone would give
        // something else.
        const std::string n = " " + std::to_string(g);
        // Each of the eight entries plays one role: unchanged, dropped as obsolete, updated,
        // revived, added, the same key twice, and a key that the translation holds twice.
        std::vector<POEntry> t = {
            POEntry{.references = {"a.c:" + n}, .msgid = "same" + n},
            POEntry{.msgid = "dead" + n, .isObsolete = true},
            POEntry{.msgid = "plural" + n, .msgidPlural = "plurals" + n},
            POEntry{.msgid = "asleep" + n},
            POEntry{.msgid = "new" + n},
            POEntry{.extractedComments = {"first"}, .msgid = "twice" + n},
            POEntry{.extractedComments = {"second"}, .msgid = "twice" + n},
            POEntry{.msgid = "dup" + n},
        };
        std::vector<POEntry> c = {
            POEntry{.translatorComments = {"mine"}, .msgid = "same" + n, .translations = {"s" + n}},
            POEntry{.flags = {"fuzzy"}, .msgid = "plural" + n, .translations = {"p" + n}},
            POEntry{.msgid = "asleep" + n, .translations = {"z" + n}, .isObsolete = true},
            POEntry{.references = {"g.c:1"}, .msgid = "gone" + n, .translations = {"g" + n}},
            POEntry{.msgid = "twice" + n, .translations = {"w" + n}},
            POEntry{.msgid = "dup" + n, .translations = {"d1" + n}},
            POEntry{.msgid = "dup" + n, .translations = {"d2" + n}},
        };
        // The small catalogs reuse the headers of the large ones, so the single header of the
        // whole result can be compared with the one from the first group.
        std::vector<POEntry> smallTempl = {templ.entries.front()}, smallTranslation = {header};
        for (auto &e : t) {
            // The copy goes to the small catalog before the original is moved into the large one,
            // so the two entries share an id. Comparing identities across the two results depends
            // on this.
            smallTempl.push_back(e);
            templ.entries.push_back(std::move(e));
        }
        for (auto &e : c) {
            smallTranslation.push_back(e);
            translation.entries.push_back(std::move(e));
        }
        alone.push_back(
            POMerger::merge(catalog(std::move(smallTempl)), catalog(std::move(smallTranslation)), someTime));
    }

    // Each group alone: header, 7 active entries, "gone" and the set-aside "dup".
    std::vector<const POEntry *> expected = {&alone.front().catalog.entries.front()};
    MergeSummary total;
    // Three passes over the groups rebuild the layout of one large merge: first all active
    // entries, then all unused ones, then all duplicates. The collected pointers refer to entries
    // inside alone, which must not change afterwards.
    for (int part = 0; part < 3; ++part)
        for (const auto &r : alone) {
            ASSERT_EQ(r.catalog.entries.size(), 10u);
            // A group's result has the header at 0, seven active entries at 1 to 7, "gone" at 8
            // and the set-aside "dup" at 9. The passes therefore take the ranges [1, 8), [8, 9)
            // and [9, 10).
            const std::size_t begin = part == 0 ? 1 : part == 1 ? 8 : 9, end = part == 0 ? 8 : begin + 1;
            for (std::size_t i = begin; i < end; ++i)
                expected.push_back(&r.catalog.entries[i]);
            // The counters are added in the first pass alone; otherwise each group would count
            // three times.
            if (part == 0)
                for (auto [sum, one] : {std::pair{&total.added, r.summary.added},
                                        {&total.updated, r.summary.updated},
                                        {&total.revived, r.summary.revived},
                                        {&total.obsoleted, r.summary.obsoleted},
                                        {&total.unchanged, r.summary.unchanged}})
                    *sum += one;
        }

    auto whole = merge(templ, translation);
    EXPECT_EQ(whole.summary, total);
    // Per group: "new" is added, "plural" updated, "asleep" revived and "gone" obsoleted, while
    // "same", both "twice" and "dup" are unchanged. That is 3,000 of each of the first four and
    // 12,000 unchanged.
    EXPECT_EQ(total, counts(groups, groups, groups, groups, 4 * groups));
    ASSERT_EQ(whole.catalog.entries.size(), expected.size());
    // Only ids from the translation can reappear in both results. Added messages and the second
    // "twice" get new ids in each merge, so those are equalized before the comparison.
    std::unordered_set<Uuid> given;
    for (const auto &e : translation.entries)
        given.insert(e.id);
    std::size_t mismatches = 0;
    // Stops after five mismatches, since one shifted entry would make nearly everything after it
    // differ as well.
    for (std::size_t i = 0; i < expected.size() && mismatches < 5; ++i) {
        POEntry e = whole.catalog.entries[i];
        if (!given.contains(expected[i]->id))
            e.id = expected[i]->id; // fresh on both sides
        if (!(e == *expected[i])) {
            ++mismatches;
            ADD_FAILURE() << "entry " << i << " msgid '" << e.msgid << "' expected '" << expected[i]->msgid
                          << "'";
        }
    }
    expectUniqueIdentities(whole.catalog);
}

TEST(POMergerTest, LeavesInputsUnchangedAndSecondMergeChangesNothing) {
    // Holds one form where the header asks for three, so the first merge pads it. The padding does
    // not count as an update, and the second merge finds nothing left to pad.
    POEntry fuzzyPlural{.flags = {"fuzzy", "c-format"},
                        .previousMsgid = "was",
                        .msgid = "%d item",
                        .msgidPlural = "%d items",
                        .translations = {"%d елемент"}};
    POCatalog translation = catalog({headerEntry("Language: uk\n" + pluralThree), fuzzyPlural,
                                     POEntry{.msgid = "dup", .translations = {"1"}},
                                     POEntry{.msgid = "dup", .translations = {"2"}},
                                     POEntry{.msgid = "old", .translations = {"o"}},
                                     POEntry{.msgid = "older", .translations = {"oo"}, .isObsolete = true},
                                     POEntry{.msgid = "single", .translations = {"s"}}});
    POCatalog templ = catalog({headerEntry("POT-Creation-Date: 2024-01-01 00:00+0000\n"),
                               POEntry{.flags = {"c-format"}, .msgid = "%d item", .msgidPlural = "%d items"},
                               POEntry{.msgid = "dup"}, POEntry{.msgid = "single", .msgidPlural = "singles"},
                               POEntry{.msgid = "new"}});
    // The copies keep the ids, so the comparison after the merge also notices a changed identity
    // in either input.
    const POCatalog translationCopy = translation, templCopy = templ;
    auto first = merge(templ, translation);
    for (std::size_t i = 0; i < translation.entries.size(); ++i)
        EXPECT_EQ(translation.entries[i], translationCopy.entries[i]);
    for (std::size_t i = 0; i < templ.entries.size(); ++i)
        EXPECT_EQ(templ.entries[i], templCopy.entries[i]);
    // "new" is added, "single" gains a plural and is updated, "old" becomes obsolete, and "%d
    // item" and "dup" are unchanged.
    EXPECT_EQ(first.summary, counts(1, 1, 0, 1, 2));

    auto second = merge(templ, first.catalog);
    // The four template messages now match as they are. The set-aside "dup" competes again as an
    // obsolete entry, loses again and returns to the same place, so the two results are equal down
    // to the ids.
    EXPECT_EQ(second.summary, counts(0, 0, 0, 0, 4));
    ASSERT_EQ(second.catalog.entries.size(), first.catalog.entries.size());
    for (std::size_t i = 0; i < first.catalog.entries.size(); ++i)
        EXPECT_EQ(second.catalog.entries[i], first.catalog.entries[i]) << "entry " << i;
    expectUniqueIdentities(second.catalog);
}

// --- Agreement with GNU msgmerge (exact matching, previous texts kept) -----------------------

namespace {

std::filesystem::path fixture(std::string_view name) {
    return TestSupport::sourceDir() / "tests/fixtures/checks/merge" / name;
}

POCatalog readCatalog(const std::filesystem::path &path) {
    return POParser::parse(TestSupport::readFile(path));
}

// msgmerge's result for the translation `po` and the template `pot`, read back with our parser.
std::optional<POCatalog> gnuMerge(const std::filesystem::path &po, const std::filesystem::path &pot) {
    // The options bring msgmerge in line with the merge under test: exact matches only, previous
    // texts kept, no line wrapping, and output even when no message remains. "-o -" sends the
    // result to standard output, from where it is parsed.
    auto r =
        TestSupport::run("msgmerge --quiet --no-fuzzy-matching --previous --no-wrap --force-po -o - " +
                         TestSupport::shellQuote(po.string()) + " " + TestSupport::shellQuote(pot.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0)
        return std::nullopt;
    return POParser::parse(r.out);
}

// Lowercasing and sorting make the comparison blind to case and order of flags, while a missing or
// repeated flag still shows.
Strings sortedLowerFlags(const POEntry &e) {
    Strings flags;
    for (const auto &f : e.flags)
        flags.push_back(Unicode::lowercased(f));
    std::sort(flags.begin(), flags.end());
    return flags;
}

// Everything msgmerge writes; identities are ours alone and flag order is its writer's.
void expectSameMessage(const POEntry &ours, const POEntry &gnu) {
    SCOPED_TRACE("msgid '" + gnu.msgid + "'");
    EXPECT_EQ(ours.isObsolete, gnu.isObsolete);
    EXPECT_EQ(ours.context, gnu.context);
    EXPECT_EQ(ours.msgid, gnu.msgid);
    EXPECT_EQ(ours.msgidPlural, gnu.msgidPlural);
    EXPECT_EQ(ours.translations, gnu.translations);
    EXPECT_EQ(sortedLowerFlags(ours), sortedLowerFlags(gnu));
    EXPECT_EQ(ours.previousContext, gnu.previousContext);
    EXPECT_EQ(ours.previousMsgid, gnu.previousMsgid);
    EXPECT_EQ(ours.previousMsgidPlural, gnu.previousMsgidPlural);
    EXPECT_EQ(ours.references, gnu.references);
    EXPECT_EQ(ours.translatorComments, gnu.translatorComments);
    EXPECT_EQ(ours.extractedComments, gnu.extractedComments);
}

void expectSameMessages(const std::vector<POEntry> &ours, const std::vector<POEntry> &gnu) {
    // Comparing the msgid lists first gives a readable message when an entry is missing or moved.
    // It also stops this function before the loop could index past the shorter list.
    ASSERT_EQ(msgids(catalog(ours)), msgids(catalog(gnu)));
    for (std::size_t i = 0; i < ours.size(); ++i)
        expectSameMessage(ours[i], gnu[i]);
}

// Expecting exactly one removal keeps the exception honest: if the fixture loses the message or
// repeats it, the test fails here.
void removeMessage(std::vector<POEntry> &entries, std::string_view msgid) {
    auto n = std::erase_if(entries, [&](const POEntry &e) { return e.msgid == msgid; });
    EXPECT_EQ(n, 1u) << msgid;
}

// msgmerge rebuilds the translation's header: the fields it knows come first, in its order and spelled its
// way, then every other line in the order given. Of repeated fields the last is kept, but for
// "Report-Msgid-Bugs-To" and "POT-Creation-Date", which it takes from the template: from the first place
// where the field's name stands in its header, even inside another line, to the end of that line.
Strings inMsgmergeHeaderOrder(const POHeader &header, const POHeader &templ) {
    // The colon is part of each name and keeps "Language:" from matching a "Language-Team:" line.
    // The positions serve as indexes into the field slots below.
    static constexpr std::string_view known[] = {"Project-Id-Version:", "Report-Msgid-Bugs-To:",
                                                 "POT-Creation-Date:",  "PO-Revision-Date:",
                                                 "Last-Translator:",    "Language-Team:",
                                                 "Language:",           "MIME-Version:",
                                                 "Content-Type:",       "Content-Transfer-Encoding:"};
    auto fieldOf = [](const std::string &line) {
        return std::find_if(std::begin(known), std::end(known), [&](std::string_view name) {
            // The length is checked first because std::equal reads as many characters of the line
            // as the name has. The casts matter because tolower is undefined for negative char
            // values, which bytes beyond ASCII can be.
            return line.size() >= name.size() &&
                   std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                   });
        });
    };
    std::optional<std::string> fields[std::size(known)];
    Strings others;
    for (const auto &line : header.lines) {
        auto field = fieldOf(line);
        // A known field is stored under its standard spelling, so "language: uk" becomes
        // "Language: uk". A later line with the same name overwrites the slot, which leaves the
        // last one.
        if (field == std::end(known))
            others.push_back(line);
        else
            fields[field - std::begin(known)] = std::string(*field) + line.substr(field->size());
    }
    const std::string templText = templ.text();
    // Indexes 1 and 2 are the bug address and the creation date in the list above. The search runs
    // over the whole header text, so a hit inside another line counts too. If no line feed
    // follows, the length becomes huge and substr cuts it to the end of the text.
    for (std::size_t taken : {1, 2})
        if (auto at = templText.find(known[taken]); at != std::string::npos)
            fields[taken] = templText.substr(at, templText.find('\n', at) - at);
    Strings out;
    // Slots that neither header filled are skipped, and the unknown lines follow in their original
    // order.
    for (const auto &f : fields)
        if (f)
            out.push_back(*f);
    out.insert(out.end(), others.begin(), others.end());
    return out;
}

bool haveMsgmerge() {
    return TestSupport::hasCommand("msgmerge");
}

} // namespace

TEST(POMergerTest, AgreesWithMsgmergeOnUpdatedTranslation) {
    if (!haveMsgmerge())
        GTEST_SKIP() << "msgmerge (GNU gettext) is not installed";
    auto po = fixture("update.po"), pot = fixture("update.pot");
    auto r = merge(readCatalog(pot), readCatalog(po));
    auto gnu = gnuMerge(po, pot);
    ASSERT_TRUE(gnu);

    // The header is the translation's with the template's bug address and creation date in place.
    ASSERT_TRUE(gnu->entries.front().isHeader());
    // Compared as raw text, so the order and spelling of the header lines must agree with msgmerge
    // for this fixture.
    EXPECT_EQ(r.catalog.entries.front().translations, gnu->entries.front().translations);
    EXPECT_EQ(r.catalog.entries.front().translatorComments, gnu->entries.front().translatorComments);

    // Both lists start after the header, which has been compared already.
    std::vector<POEntry> ours(r.catalog.entries.begin() + 1, r.catalog.entries.end());
    std::vector<POEntry> expected(gnu->entries.begin() + 1, gnu->entries.end());
    // Intended differences: an obsolete template message stays out of the result (msgmerge makes it
    // active), and plural forms are padded up to the header's count (msgmerge leaves two of three).
    removeMessage(expected, "Dead template");
    // Forms missing from msgmerge's plural entries are filled with empty strings up to three;
    // singular entries are left alone.
    for (auto &e : expected)
        if (e.msgidPlural && e.translations.size() < 3)
            e.translations.resize(3);
    expectSameMessages(ours, expected);
    EXPECT_EQ(r.summary, counts(1, 3, 1, 1, 6));
    expectUniqueIdentities(r.catalog);
}

TEST(POMergerTest, AgreesWithMsgmergeOnTranslationWithoutHeader) {
    if (!haveMsgmerge())
        GTEST_SKIP() << "msgmerge (GNU gettext) is not installed";
    auto po = fixture("headerless.po"), pot = fixture("headerless.pot");
    POCatalog templ = readCatalog(pot);
    auto r = merge(templ, readCatalog(po));
    auto gnu = gnuMerge(po, pot);
    ASSERT_TRUE(gnu);
    // Confirms that msgmerge wrote no header, so its entries can be compared from the first one
    // on, without an offset.
    ASSERT_FALSE(gnu->headerIndex().has_value());

    // Intended differences: the result gets the template's header entry without its creation date
    // (msgmerge writes none), and an untranslated message that left the template stays as obsolete
    // (msgmerge drops it).
    const POEntry &h = r.catalog.entries.front();
    EXPECT_EQ(h.id, templ.entries.front().id);
    EXPECT_TRUE(h.isFuzzy());
    EXPECT_EQ(h.translations,
              Strings{"Project-Id-Version: PACKAGE VERSION\nContent-Type: text/plain; charset=UTF-8\n"});
    std::vector<POEntry> ours(r.catalog.entries.begin() + 1, r.catalog.entries.end());
    ASSERT_FALSE(ours.empty());
    // The one extra entry of our result must be the last, so it can be checked by itself and
    // removed before the remaining lists are compared.
    EXPECT_EQ(ours.back().msgid, "Bye");
    EXPECT_TRUE(ours.back().isObsolete);
    EXPECT_TRUE(ours.back().references.empty());
    ours.pop_back();
    expectSameMessages(ours, gnu->entries);
    EXPECT_EQ(r.summary, counts(1, 0, 0, 1, 3));
}

// A real catalog merged with a template made from it (same messages, no translations) is all
// unchanged, a second merge changes nothing, and msgmerge agrees message by message.
TEST(POMergerTest, RealCatalogsMergedWithTheirOwnTemplatesStayAsTheyAre) {
    for (auto tool : {"msgmerge", "msgunfmt", "msgconv", "awk"})
        if (!TestSupport::hasCommand(tool))
            GTEST_SKIP() << tool << " is not installed";
    auto files = TestSupport::systemMOSample(0.003);
    if (files.empty())
        GTEST_SKIP() << "no MO files under /usr/share/locale in the sample";
    TestSupport::TempDir dir;
    // The same two files are rewritten for each catalog of the sample.
    const auto po = dir / "catalog.po", pot = dir / "catalog.pot";
    using TestSupport::shellQuote;
    // The template keeps the header and empties every other msgstr (continuation lines included).
    const std::string blankTranslations =
        R"(awk '/^msgstr/ { if (++n > 1) { sub(/".*/, "\"\""); print; blank = 1; next } } )"
        R"(/^"/ && blank { next } { blank = 0; print }')";
    for (const auto &file : files) {
        SCOPED_TRACE(file.string());
        auto made = TestSupport::decompile(file, po, true);
        ASSERT_EQ(made.status, 0) << made.err;
        // The awk program leaves the first msgstr as it is and empties the later ones, the plural
        // forms among them. After an emptied line it drops the quoted continuation lines until
        // another kind of line comes.
        made = TestSupport::run(blankTranslations + " < " + shellQuote(po.string()) + " > " +
                                shellQuote(pot.string()));
        ASSERT_EQ(made.status, 0) << made.err;
        POCatalog translation = readCatalog(po), templ = readCatalog(pot);
        // Every active message of the catalog has a partner in the template made from it, so this
        // is the expected unchanged count and the other counters are 0.
        const auto active = static_cast<std::int64_t>(translation.activeEntries().size());

        auto first = merge(templ, translation);
        EXPECT_EQ(first.summary, counts(0, 0, 0, 0, active));
        expectUniqueIdentities(first.catalog);
        // Feeding the first result back in must change nothing, ids included.
        auto second = merge(templ, first.catalog);
        EXPECT_EQ(second.summary, first.summary);
        ASSERT_EQ(second.catalog.entries.size(), first.catalog.entries.size());
        for (std::size_t i = 0; i < first.catalog.entries.size(); ++i)
            EXPECT_EQ(second.catalog.entries[i], first.catalog.entries[i]) << "entry " << i;

        auto gnu = gnuMerge(po, pot);
        ASSERT_TRUE(gnu);
        // Intended differences: the header keeps the translation's lines in their order, where msgmerge
        // rebuilds it in its own; and msgmerge adds "Language" where it can tell one.
        auto headerWithoutLanguage = [](const POCatalog &c) {
            // Works on a copy of the header, so the catalogs keep their "Language" line for the
            // checks that follow.
            POHeader h = c.header();
            h.removeValue("Language");
            return h;
        };
        EXPECT_EQ(inMsgmergeHeaderOrder(headerWithoutLanguage(first.catalog), templ.header()),
                  headerWithoutLanguage(*gnu).lines);
        // The template was made from this very catalog, so taking over its creation date and bug
        // address replaces the values with themselves.
        EXPECT_EQ(first.catalog.header(), translation.header());
        // Intended difference: a translation without a header entry gets the template's, where msgmerge
        // writes none.
        ASSERT_EQ(first.catalog.headerIndex(), std::optional<std::size_t>(0));
        // Gives the offset of msgmerge's first message: 1 past a header, or 0 where it wrote none.
        // It wrote one exactly when the translation had one.
        const std::size_t gnuHeaders = gnu->headerIndex() ? 1 : 0;
        EXPECT_EQ(gnuHeaders, translation.headerIndex() ? 1u : 0u);
        // Intended difference: plural forms are padded up to the header's count, which msgmerge
        // leaves short in catalogs that hold fewer.
        const auto forms = static_cast<std::size_t>(first.catalog.pluralFormCount());
        std::vector<POEntry> expected(gnu->entries.begin() + static_cast<std::ptrdiff_t>(gnuHeaders),
                                      gnu->entries.end());
        // Forms are added but not removed, so a catalog with more forms than its header declares
        // must still agree as it is.
        for (auto &e : expected)
            if (e.msgidPlural && e.translations.size() < forms)
                e.translations.resize(forms);
        expectSameMessages({first.catalog.entries.begin() + 1, first.catalog.entries.end()}, expected);
    }
}
