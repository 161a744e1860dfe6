/*
 * Checks how an editable draft of a PO header is filled from a catalog, validated and turned back
 * into header lines. Most tests pass a few header lines through the real parser, build a draft
 * from the resulting catalog, change it with setters and then call header(), which returns the new
 * header or throws SourceExtractionError. The recurring rule is that text the user did not change
 * keeps its exact form, even where the draft would write it differently. Expected plural rules and
 * file patterns come from the library's own tables, so the tests compare against the same data the
 * draft uses.
 */
#include "app/state/properties/TranslationPropertiesDraft.h"

#include "core/checks/PluralExpression.h"
#include "core/checks/PluralRules.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/SourceFileType.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using VelaCore::POCatalog;
using VelaCore::POHeader;
using VelaCore::SourceExtractionError;
using VelaUI::TranslationPropertiesDraft;

namespace {

// A catalog whose header holds the given lines (each becomes one "Name: value\n" line of the msgstr).
POCatalog catalogWithHeader(const std::vector<std::string> &lines, const std::string &more = {}) {
    // The entry with the empty msgid is what PO treats as the header, so the given lines have to
    // become its msgstr.
    std::string text = "msgid \"\"\nmsgstr \"\"\n";
    for (const std::string &line : lines) {
        text += '"';
        for (char c : line) {
            // Quotes and backslashes are escaped for the PO string, so the parser gives back
            // exactly the characters passed in.
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += "\\n\"\n";
    }
    // The blank line ends the header entry; without it the first entry in more would run straight
    // on from the header's msgstr.
    return VelaCore::POParser::parse(text + "\n" + more);
}

// The result is dereferenced unchecked, so the tests that use it depend on a built-in rule for
// "uk" being there.
std::string ukRule() {
    return VelaCore::PluralRules::rule("uk")->expression;
}

// Runs header() only for its validation and discards the result. A successful call gives the
// marker "(applied)", which lets one EXPECT_EQ cover both outcomes; an exception of another type
// is not caught and fails the test.
std::string errorOf(const TranslationPropertiesDraft &draft) {
    try {
        draft.header();
    } catch (const SourceExtractionError &error) {
        return error.description();
    }
    return "(applied)";
}

// Yields the whole line including its name, or nullopt when the header has no such line, so an
// absent field and an empty one can be told apart.
std::optional<std::string> extensionField(const POHeader &header) {
    return header.line("X-Quillmarch-SourceExtensions");
}

// Collects patterns in the order of SourceFileType::all(), not in the order of ids, because the
// outer loop runs over the types. An id that matches no type adds nothing.
std::vector<std::string> patternsOf(std::initializer_list<std::string> ids) {
    std::vector<std::string> out;
    for (const auto &type : VelaCore::SourceFileType::all())
        for (const std::string &id : ids)
            if (type.id == id)
                out.insert(out.end(), type.patterns.begin(), type.patterns.end());
    return out;
}

} // namespace

TEST(TranslationPropertiesDraftTest, SameFormulaIgnoresBlanksFinalSemicolonAndRedundantParentheses) {
    struct Case {
        const char *a;
        const char *b;
        bool same;
    };
    // The comparison works on text and does not evaluate the formulas. Only one final semicolon is
    // dropped, so ";;" still differs from ";", and letter case counts, so "Plural" is not
    // "plural". The rules n > 1 and n != 1 are truly different: at n = 0 the first gives 0 and the
    // second gives 1.
    const Case cases[] = {
        {"nplurals=2; plural=(n != 1);", "nplurals=2;plural=(n!=1)", true},
        {"nplurals=2; plural=(n != 1);", "nplurals=2; plural=n != 1;", true},
        {"nplurals=2; plural=((n != 1));", "nplurals=2; plural=n!=1", true},
        {"nplurals=2;\tplural=(n\n!= 1);", "nplurals=2; plural=(n != 1);", true},
        // Taking the outer pair off would leave an unbalanced text: the parentheses stay.
        {"nplurals=2; plural=(n%10==1)&&(n%100!=11);", "nplurals=2; plural=n%10==1)&&(n%100!=11;", false},
        {"nplurals=2; plural=(n%10==1)&&(n%100!=11);", "nplurals=2; plural=(n%10==1) && (n%100!=11)", true},
        {"nplurals=2; Plural=(n != 1);", "nplurals=2; plural=(n != 1);", false},
        {"nplurals=2; plural=(n > 1);", "nplurals=2; plural=(n != 1);", false},
        {"nplurals=1", "nplurals = 1;", true},
        {"nplurals=2; plural=(n != 1);;", "nplurals=2; plural=(n != 1);", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TranslationPropertiesDraft::sameFormula(c.a, c.b), c.same) << c.a << " | " << c.b;
        // The swapped call checks that the result does not depend on which argument holds the
        // redundant blanks or parentheses.
        EXPECT_EQ(TranslationPropertiesDraft::sameFormula(c.b, c.a), c.same) << c.b << " | " << c.a;
    }
}

TEST(TranslationPropertiesDraftTest, LinesSplitAtEveryLineBreakTrimAndDropBlanksAndRepeats) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\rc\n\n  a \t\nd\u2028e\u0085f", {"a", "b", "c", "d", "e", "f"}},
        {" \t\n\r\n", {}},
        {"src\nlib\nsrc\n lib", {"src", "lib"}},
        {"two words\n", {"two words"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranslationPropertiesDraft::lines(c.text), c.lines) << c.text;
}

TEST(TranslationPropertiesDraftTest, CustomPluralAndTheWrittenRuleFollowTheHeader) {
    std::string spaced = ukRule();
    // The same rule without blanks, without its final ";" and with one more pair of outer parentheses.
    std::string compact;
    for (char c : spaced)
        if (c != ' ')
            compact += c;
    // Removes the final ";", which relies on the built-in rule ending with one once its blanks are
    // gone.
    compact.pop_back();
    // The 7 is the length of "plural=", so at is the index of the formula's first character. The
    // search cannot stop inside "nplurals=", because an "s" stands there before the equals sign.
    const auto at = compact.find("plural=") + 7;
    compact = compact.substr(0, at) + "(" + compact.substr(at) + ")";

    struct Case {
        std::vector<std::string> lines;
        bool customPlural;
        std::string expression;             // the draft's pluralExpression
        std::optional<std::string> written; // the Plural-Forms line after applying unchanged
    };
    const Case cases[] = {
        // Equivalent to the built-in rule: not custom, and the header's own text stays.
        {{"Language: uk", "Plural-Forms: " + compact}, false, compact, "Plural-Forms: " + compact},
        // No built-in rule for the language: the header's value is a custom one.
        {{"Language: tlh", "Plural-Forms: nplurals=1; plural=0;"},
         true,
         "nplurals=1; plural=0;",
         "Plural-Forms: nplurals=1; plural=0;"},
        // A different rule than the language's: custom.
        {{"Language: uk", "Plural-Forms: nplurals=2; plural=(n != 1);"},
         true,
         "nplurals=2; plural=(n != 1);",
         "Plural-Forms: nplurals=2; plural=(n != 1);"},
        // No Plural-Forms: the built-in rule is written when there is one, nothing when there is none.
        {{"Language: uk"}, false, "", "Plural-Forms: " + spaced},
        {{"Language: tlh"}, false, "", std::nullopt},
        {{}, false, "", std::nullopt},
    };
    for (const Case &c : cases) {
        TranslationPropertiesDraft draft(catalogWithHeader(c.lines));
        // The guard is needed because the last case has no lines, and back() on an empty vector is
        // undefined.
        SCOPED_TRACE(c.lines.empty() ? "(empty)" : c.lines.back());
        EXPECT_EQ(draft.customPlural(), c.customPlural);
        EXPECT_EQ(draft.pluralExpression(), c.expression);
        // For a header with only "Language: uk", pluralExpression() is empty and yet a
        // Plural-Forms line is written, so the built-in rule is filled in by header() and not
        // shown as the header's own text.
        EXPECT_EQ(draft.header().line("Plural-Forms"), c.written);
    }
}

TEST(TranslationPropertiesDraftTest, TheFirstFailingCheckInFixedOrderIsReported) {
    const std::string oneLine = "Значення поля має займати один рядок.";
    const std::string badPlural = "nplurals=2; plural=(n";
    const std::string badKeyword = "Некоректне ключове слово «_n:0». Приклади: __, _n:1,2, _x:1,2c.";
    const std::string noTypes = "Вкажіть хоча б один тип вихідних файлів.";
    using Edit = std::function<void(TranslationPropertiesDraft &)>;
    // The starting catalog carries the built-in rule, so the draft begins as not custom and has to
    // be switched before its own expression is set. The text fails because its parenthesis is
    // never closed.
    const Edit invalidPlural = [&](TranslationPropertiesDraft &d) {
        d.setCustomPlural(true);
        d.setPluralExpression(badPlural);
    };
    const Edit invalidKeyword = [](TranslationPropertiesDraft &d) { d.setKeywords("_n:0"); };
    // Both inputs are cleared because the written extension list combines the patterns of the
    // chosen types with the other extensions.
    const Edit noFileTypes = [](TranslationPropertiesDraft &d) {
        d.setFileTypes({});
        d.setOtherExtensions("");
    };
    struct Case {
        const char *name;
        std::vector<Edit> edits;
        std::string message; // empty: the message starts with the plural-rule prefix
    };
    // Two rows apply their edits in the opposite order to the one in which the problems are
    // reported: the file types are emptied before the keyword is broken, yet the keyword message
    // is expected. This shows that the order of checks decides, not the order of edits. The order
    // is line breaks, plural rule, keywords, file types.
    const std::vector<Case> cases = {
        {"line feed in the project wins over the plural rule",
         {[](auto &d) { d.setProject("demo\n1.0"); }, invalidPlural},
         oneLine},
        {"carriage return in the team", {[](auto &d) { d.setTeam("a\rb"); }}, oneLine},
        {"line break in the base folder", {[](auto &d) { d.setBasePath("..\n/etc"); }}, oneLine},
        {"line break in a custom plural expression",
         {[](auto &d) {
             d.setCustomPlural(true);
             d.setPluralExpression("nplurals=1;\nplural=0;");
         }},
         oneLine},
        {"empty custom rule",
         {[](auto &d) {
             d.setCustomPlural(true);
             d.setPluralExpression("");
         }},
         "Введіть власне правило множини або виберіть стандартне для мови."},
        {"form index out of range at n = 2",
         {[](auto &d) {
             d.setCustomPlural(true);
             // With two forms the valid indexes are 0 and 1. The formula gives 0 for n = 0 and 1
             // for n = 1, and first leaves the range at n = 2 with index 2, which is what
             // outOfRange(2, 2, 2) describes.
             d.setPluralExpression("nplurals=2; plural=n");
         }},
         VelaCore::PluralExpression::Problem::outOfRange(2, 2, 2).message()},
        {"plural rule before keyword and file types", {invalidKeyword, noFileTypes, invalidPlural}, ""},
        {"keyword before file types", {noFileTypes, invalidKeyword}, badKeyword},
        {"no file type", {noFileTypes}, noTypes},
    };
    for (const Case &c : cases) {
        // Every case starts from a new draft with a valid rule, so an error can only come from
        // that case's edits.
        TranslationPropertiesDraft draft(catalogWithHeader({"Language: uk", "Plural-Forms: " + ukRule()}));
        for (const Edit &edit : c.edits)
            edit(draft);
        const std::string message = errorOf(draft);
        if (c.message.empty()) {
            EXPECT_TRUE(message.starts_with("Некоректне правило множини: ")) << c.name << ": " << message;
            EXPECT_TRUE(message.ends_with(" Приклад: nplurals=2; plural=(n != 1);")) << c.name;
            // The two spaces after the colon are the end of the prefix and the start of the
            // suffix. A message made of just those two parts would have exactly this size, so only
            // a longer one proves that a description stands between them.
            EXPECT_GT(message.size(),
                      std::string("Некоректне правило множини:  Приклад: nplurals=2; plural=(n "
                                  "!= 1);")
                          .size())
                << c.name << ": the parser's description is missing";
        } else {
            EXPECT_EQ(message, c.message) << c.name;
        }
    }
}

TEST(TranslationPropertiesDraftTest, UnchangedSourceSettingsAreNeverValidated) {
    // An invalid keyword and an empty extension list, both already in the header.
    TranslationPropertiesDraft draft(catalogWithHeader(
        {"Language: uk", "X-Quillmarch-KeywordsList: _n:0", "X-Quillmarch-SourceExtensions: "}));
    // An extension line that is present but empty is read as no file types at all; the recommended
    // ones are not put in its place.
    EXPECT_TRUE(draft.fileTypes().empty());
    EXPECT_EQ(errorOf(draft), "(applied)");
    // The team is not a source setting, so changing it does not bring the keyword and file type
    // checks into play.
    draft.setTeam("Команда");
    EXPECT_EQ(errorOf(draft), "(applied)");
    // Once the settings change, both are checked.
    draft.setBasePath("src");
    // Only the base folder changed, but the old keyword is now refused: a change to one source
    // setting has all of them checked.
    EXPECT_EQ(errorOf(draft), "Некоректне ключове слово «_n:0». Приклади: __, _n:1,2, _x:1,2c.");
    // With the keyword corrected, the empty type list comes to light; until now the earlier check
    // had hidden it.
    draft.setKeywords("_n:1,2");
    EXPECT_EQ(errorOf(draft), "Вкажіть хоча б один тип вихідних файлів.");
}

TEST(TranslationPropertiesDraftTest, OnlyChangedFieldsAreRewrittenOtherLinesStayByteForByte) {
    // The uneven blanks, the lower-case name and the missing blank after a colon are deliberate.
    // Any tidying of untouched lines would show up as a difference.
    const std::vector<std::string> lines = {
        "Project-Id-Version:   demo 1.0  ",
        "language-team: Old <old@example.org>",
        "Last-Translator:Someone",
        "X-Custom:   keep  this  ",
        "Language: uk",
        "Plural-Forms: " + ukRule(),
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=ISO-8859-1",
        "Content-Transfer-Encoding: 8bit",
    };
    std::vector<std::string> utf8 = lines;
    // Index 7 is the Content-Type line and has to follow any reordering of the list above. The
    // charset becomes UTF-8 even when no field was edited.
    utf8[7] = "Content-Type: text/plain; charset=UTF-8";

    {
        TranslationPropertiesDraft draft(catalogWithHeader(lines));
        // The getters return trimmed values, while the stored line keeps its three blanks after
        // the colon and the two at its end.
        EXPECT_EQ(draft.project(), "demo 1.0");
        EXPECT_EQ(draft.translator(), "Someone");
        EXPECT_EQ(draft.header().lines, utf8) << "nothing changed: only the charset";
    }
    {
        TranslationPropertiesDraft draft(catalogWithHeader(lines));
        draft.setTeam("  Ukrainian <uk@example.org>\t");
        std::vector<std::string> expected = utf8;
        // The existing line is found despite its lower-case name and replaced in place, so its
        // position stays. It is written with the standard spelling of the name and a trimmed
        // value.
        expected[1] = "Language-Team: Ukrainian <uk@example.org>";
        EXPECT_EQ(draft.header().lines, expected);
    }
    {
        // A field that was absent and stays empty is not added; a cleared one stays, empty.
        TranslationPropertiesDraft draft(catalogWithHeader({"Language: uk", "Last-Translator: Someone"}));
        draft.setTranslator("");
        const POHeader header = draft.header();
        EXPECT_FALSE(header.line("Project-Id-Version"));
        EXPECT_EQ(header.line("Last-Translator"), "Last-Translator: ");
    }
}

TEST(TranslationPropertiesDraftTest, ExtensionListKeptExactlyUntilTheChoiceChanges) {
    const std::vector<std::string> lines = {"Language: uk", "X-Quillmarch-SourceExtensions: PHP;*.vue"};
    // Neither item is in the form the draft itself would write, so an equal result means the
    // original text was carried over and not rebuilt.
    const auto keptList = std::optional<std::string>("X-Quillmarch-SourceExtensions: PHP;*.vue");
    auto join = [](std::vector<std::string> items) {
        std::string out;
        for (const auto &item : items)
            out += (out.empty() ? "" : ";") + item;
        return "X-Quillmarch-SourceExtensions: " + out;
    };
    auto withVue = [](std::vector<std::string> items, std::vector<std::string> more) {
        items.insert(items.end(), more.begin(), more.end());
        return items;
    };

    TranslationPropertiesDraft draft(catalogWithHeader(lines));
    // "PHP" is matched to a known type without regard to case, while "*.vue" matches none and goes
    // to the other extensions.
    EXPECT_EQ(draft.fileTypes(), (std::set<std::string>{"php"}));
    EXPECT_EQ(draft.otherExtensions(), "*.vue");
    EXPECT_EQ(extensionField(draft.header()), keptList);

    // Switching a type off and on again restores the original line, so the draft compares the
    // current choice with the initial one and does not merely remember that a setter ran.
    draft.setFileType("php", false);
    draft.setFileType("php", true);
    EXPECT_EQ(extensionField(draft.header()), keptList) << "the same set again";

    draft.setFileType("twig", true);
    // A real change rebuilds the whole list: first the patterns of the chosen types in table
    // order, then the other extensions, with "*.vue" reduced to "vue".
    EXPECT_EQ(extensionField(draft.header()), join(withVue(patternsOf({"php", "twig"}), {"vue"})));
    draft.setFileType("twig", false);
    EXPECT_EQ(extensionField(draft.header()), keptList);

    // Commas and semicolons both separate items. ".Svelte" loses its dot and its capital, which
    // makes the following "svelte" a repeat, so two extensions remain.
    draft.setOtherExtensions("vue, .Svelte;svelte");
    EXPECT_EQ(extensionField(draft.header()), join(withVue(patternsOf({"php"}), {"vue", "svelte"})));
    EXPECT_FALSE(draft.usesRecommendedFileTypes());
    draft.useRecommendedFileTypes();
    EXPECT_TRUE(draft.usesRecommendedFileTypes());
    // Going back to the recommended types leaves the typed text alone, including its spelling and
    // the repeated item.
    EXPECT_EQ(draft.otherExtensions(), "vue, .Svelte;svelte");
}

TEST(TranslationPropertiesDraftTest, KeywordsSplitAtLineBreaksAndSemicolons) {
    TranslationPropertiesDraft draft(catalogWithHeader({"Language: uk"}));
    // The comma does not separate keywords, since "_n:1,2" has to stay whole. The second "__" and
    // the empty pieces around ";;" are dropped, and header() joins what is left with semicolons.
    draft.setKeywords("__;_e\n__\n ;; \n_n:1,2");
    EXPECT_EQ(draft.sources().keywords, (std::vector<std::string>{"__", "_e", "_n:1,2"}));
    EXPECT_EQ(draft.header().line("X-Quillmarch-KeywordsList"), "X-Quillmarch-KeywordsList: __;_e;_n:1,2");
}

TEST(TranslationPropertiesDraftTest, TargetPluralCountAndSurplusForms) {
    struct Case {
        const char *language;
        bool custom;
        const char *expression;
        std::optional<std::int64_t> target;
    };
    // A custom count is accepted from 1 to 1000; 0, 1001 and a missing nplurals give no target.
    // Only the count matters here: with nplurals=1000 the formula plural=n passes the last index
    // at n = 1000, yet the target is still 1000.
    const Case cases[] = {
        {"uk", false, "", 3},
        {"ja", false, "", 1},
        {"tlh", false, "", std::nullopt},
        {"", false, "", std::nullopt},
        {"uk", true, "nplurals=0; plural=0;", std::nullopt},
        {"uk", true, "nplurals=1001; plural=n;", std::nullopt},
        {"uk", true, "nplurals=1000; plural=n;", 1000},
        {"uk", true, "nplurals=4; plural=n%4;", 4},
        {"uk", true, "plural=n;", std::nullopt},
    };
    // Active plural entries with 4 and 2 forms, an obsolete one with 6 (not counted), a singular one.
    const POCatalog catalog = catalogWithHeader(
        {"Language: uk"}, "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"1\"\nmsgstr[1] \"2\"\n"
                          "msgstr[2] \"3\"\nmsgstr[3] \"4\"\n\n"
                          "msgid \"b\"\nmsgid_plural \"bs\"\nmsgstr[0] \"1\"\nmsgstr[1] \"2\"\n\n"
                          "#~ msgid \"c\"\n#~ msgid_plural \"cs\"\n#~ msgstr[0] \"1\"\n#~ msgstr[1] \"2\"\n"
                          "#~ msgstr[2] \"3\"\n#~ msgstr[3] \"4\"\n#~ msgstr[4] \"5\"\n#~ msgstr[5] \"6\"\n\n"
                          "msgid \"d\"\nmsgstr \"x\"\n");
    for (const Case &c : cases) {
        TranslationPropertiesDraft draft(catalog);
        draft.setLanguage(c.language);
        draft.setCustomPlural(c.custom);
        draft.setPluralExpression(c.expression);
        EXPECT_EQ(draft.targetPluralCount(), c.target) << c.language << " " << c.expression;
        // Surplus: the 4-form entry beyond the target; the 2-form one only below a target of 2.
        std::int64_t expected = 0;
        // For "uk" the target is 3, giving max(0, 1) + max(0, -1) = 1; for "ja" it is 1, giving 3
        // + 1 = 4. Each entry is clamped separately, otherwise the missing form of the second
        // would cancel the surplus of the first. Without a target nothing counts as surplus.
        if (c.target)
            expected = std::max<std::int64_t>(0, 4 - *c.target) + std::max<std::int64_t>(0, 2 - *c.target);
        EXPECT_EQ(draft.surplusFormCount(catalog), expected) << c.language << " " << c.expression;
    }
}

TEST(TranslationPropertiesDraftTest, SuggestedSourcesFillPathsAndOpenThePathsTab) {
    TestSupport::TempDir dir;
    const auto catalogURL = dir / "project/languages/uk.po";
    TranslationPropertiesDraft draft(catalogWithHeader({"Language: uk", "X-Quillmarch-KeywordsList: t"}));
    draft.suggestSources(catalogURL);
    EXPECT_EQ(draft.tab(), TranslationPropertiesDraft::Tab::paths);
    EXPECT_EQ(draft.suggestedFolder(), dir / "project");
    // The base path is relative to the catalog's own folder, so ".." leads from languages up to
    // project, and the single path "." then means that folder itself.
    EXPECT_EQ(draft.basePath(), "..");
    EXPECT_EQ(draft.paths(), ".");
    EXPECT_EQ(TranslationPropertiesDraft::lines(draft.excludedPaths()),
              (std::vector<std::string>{"node_modules", "vendor", "test", "tests", "**/*.min.js",
                                        "Gruntfile.js", "webpack.config.js"}));
    EXPECT_EQ(draft.keywords(), "t") << "keywords stay";
    // Each tab has to survive the way to its raw value and back. The lookup by text returns an
    // empty optional for an unknown value, as "General" shows.
    for (auto tab : TranslationPropertiesDraft::allTabs)
        EXPECT_EQ(TranslationPropertiesDraft::tab(TranslationPropertiesDraft::rawValue(tab)), tab);
    EXPECT_FALSE(TranslationPropertiesDraft::tab("General"));
}
