/*
 * Checks the plural-rule table: finding a row by a loosely written code, reading the form count
 * from its expression, and naming and ordering rows in the interface language. The naming tests
 * also compare against a Node script, reached through nodeLines(), as an independent oracle. The
 * interface language is shared state in Localization, so tests change it only through the scoped
 * InterfaceLanguage helper and rely on the default being back afterwards.
 */
#include "core/checks/PluralRules.h"

#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace VelaCore;

TEST(PluralRulesTest, LooksUpCodesLeniently) {
    struct Case {
        std::string code;
        std::optional<std::string> found;
    };
    // Case, surrounding whitespace and the choice of hyphen or underscore do not matter, and a
    // longer code without its own row falls back to the bare language: pt-br finds pt_BR, but
    // pt_PT ends at pt. The fallback cuts at separators only, so ukr does not find uk.
    const Case cases[] = {
        {" pt-br\n", "pt_BR"},
        {"PT_br", "pt_BR"},
        {"pt_PT", "pt"},
        {"pt", "pt"},
        {"UK", "uk"},
        {"uk_UA", "uk"},
        {"uk-UA", "uk"},
        {"zh_TW", "zh"},
        {"sr_Latn", "sr"},
        {"sr-Cyrl-RS", "sr"},
        {"_de", "de"},
        {"__de__x", "de"},
        {"\u00A0fr\u2028", "fr"},
        {"kk", std::nullopt},
        {"sq_AL", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"-", std::nullopt},
        {"_", std::nullopt},
        {"__", std::nullopt},
        {"u", std::nullopt},
        {"ukr", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        auto rule = PluralRules::rule(c.code);
        EXPECT_EQ(rule ? std::optional<std::string>(rule->code) : std::nullopt, c.found);
    }
}

TEST(PluralRulesTest, TableHasDistinctCodesAndWellFormedValues) {
    const auto &rules = PluralRules::rules();
    ASSERT_EQ(rules.size(), 46u);
    EXPECT_EQ(rules.front().code, "uk");
    EXPECT_EQ(rules.back().code, "tr");
    std::set<std::string> codes;
    for (const auto &r : rules) {
        SCOPED_TRACE(r.code);
        EXPECT_TRUE(codes.insert(r.code).second);
        EXPECT_FALSE(r.name.empty());
        // "nplurals=", one digit 1 to 6, "; plural=", the formula and a final ";".
        const std::string &e = r.expression;
        // The fixed text takes 9 + 1 + 9 = 19 characters, and a formula and the final semicolon
        // add at least two. This must be asserted first because the indexing below relies on the
        // length.
        ASSERT_GT(e.size(), 20u);
        EXPECT_EQ(e.substr(0, 9), "nplurals=");
        ASSERT_TRUE(e[9] >= '1' && e[9] <= '6');
        EXPECT_EQ(e.substr(10, 9), "; plural=");
        EXPECT_EQ(e.back(), ';');
        EXPECT_EQ(r.formCount(), e[9] - '0');
        EXPECT_EQ(PluralRules::rule(r.code), r); // every code finds its own row
    }
}

TEST(PluralRulesTest, FormCountReadsTheFirstNumberAfterNplurals) {
    struct Case {
        std::string expression;
        std::int64_t count;
    };
    // The count is 2 when the keyword is missing, no ASCII digit follows it, or the number
    // overflows. The search runs past the semicolon, so an empty count picks up the 5 in n%5.
    const Case cases[] = {
        {"nplurals=6; plural=0;", 6},          {"plural=0;", 2},
        {"NPLURALS=3; plural=0;", 2}, // case-sensitive
        {"nplurals = 12; plural=0;", 12},      {"nplurals: x 7; plural=0;", 7},
        {"nplurals=; plural=n%5;", 5},         {"nplurals=", 2},
        {"nplurals=\u0663; plural=0;", 2},     // Arabic-Indic three is numeric but not an ASCII digit
        {"nplurals=99999999999999999999;", 2}, // beyond 64 bits
        {"nplurals=-4; plural=0;", 4},         // the sign is skipped like any other character
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ((PluralRule{"xx", "x", c.expression}).formCount(), c.count);
    }
}

namespace {
// Feeds the items to the Node script, one per line, and returns its output lines. An item must not
// contain a line break, or the script would receive two.
std::vector<std::string> nodeLines(const std::string &mode, const std::string &language,
                                   const std::vector<std::string> &items) {
    std::string input;
    for (const auto &item : items)
        input += item + "\n";
    auto script = (TestSupport::sourceDir() / "tests/fixtures/checks/locale_names.js").string();
    // Only the script path is quoted, so mode and language must be plain shell words.
    auto result =
        TestSupport::run("node " + TestSupport::shellQuote(script) + " " + mode + " " + language, input);
    // A fatal assertion would need a void function, so a failed run is recorded and the caller
    // continues with whatever was printed.
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty lines are kept because callers pair lines with items by position; a final newline adds
    // no extra entry.
    while (start < result.out.size()) {
        auto end = result.out.find('\n', start);
        lines.push_back(result.out.substr(start, end - start));
        start = end == std::string::npos ? result.out.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> codesOf(const std::vector<PluralRule> &rules) {
    std::vector<std::string> codes;
    for (const auto &r : rules)
        codes.push_back(r.code);
    return codes;
}

// Sets the interface language for one scope and restores the default after it.
struct InterfaceLanguage {
    explicit InterfaceLanguage(std::string language) {
        Localization::setInterfaceLanguage(std::move(language));
    }
    // This resets to the default, not to the previous language, so two of these scopes must not be
    // nested.
    ~InterfaceLanguage() { Localization::setInterfaceLanguage(""); }
};
} // namespace

TEST(PluralRulesTest, UkrainianInterfaceUsesStoredNamesAndTheirOrder) {
    // The calls below that pass no language depend on this default.
    EXPECT_EQ(Localization::interfaceLanguage(), "uk");
    EXPECT_EQ(PluralRules::rule("de")->localizedName(), "Німецька");
    EXPECT_EQ(PluralRules::displayName("pt-BR"), "Португальська (Бразилія)");
    EXPECT_EQ(PluralRules::displayName("kk"), std::nullopt); // not the code itself
    auto sorted = PluralRules::sortedByName();
    ASSERT_EQ(sorted.size(), 46u);
    auto codes = codesOf(sorted);
    // English sorts before Arabic here, which shows that the order follows the Ukrainian names and
    // not the codes.
    EXPECT_EQ(std::vector<std::string>(codes.begin(), codes.begin() + 3),
              (std::vector<std::string>{"en", "ar", "be"}));
    for (const auto &r : PluralRules::rules())
        EXPECT_EQ(r.localizedName("uk_UA"), r.name);

    // The skip comes this late so that the checks above still run on a machine without node.
    if (!TestSupport::hasCommand("node"))
        GTEST_SKIP() << "node is not available for the collation oracle";
    std::vector<std::string> names;
    for (const auto &r : PluralRules::rules())
        names.push_back(r.name);
    std::vector<std::string> ours;
    for (const auto &r : sorted)
        ours.push_back(r.localizedName());
    EXPECT_EQ(ours, nodeLines("sort", "uk", names));
}

TEST(PluralRulesTest, OtherInterfaceLanguagesUseICUDisplayNamesInTheirOrder) {
    if (!TestSupport::hasCommand("node"))
        GTEST_SKIP() << "node is not available as the display-name oracle";
    std::vector<std::string> codes = codesOf(PluralRules::rules());
    // Languages whose names agree between the ICU data versions of the machine and of node.
    for (std::string language : {"en", "de", "fr", "tr", "ja"}) {
        SCOPED_TRACE(language);
        auto expected = nodeLines("names", language, codes);
        // Lines and codes are paired by index below, so a length mismatch has to end the test
        // here.
        ASSERT_EQ(expected.size(), codes.size());
        std::vector<std::string> names;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            names.push_back(PluralRules::rules()[i].localizedName(language));
            // An empty line from the script means it has no name for that code, and the stored
            // name is expected instead.
            EXPECT_EQ(names.back(), expected[i].empty() ? PluralRules::rules()[i].name : expected[i]);
        }
        std::vector<std::string> sortedNames;
        for (const auto &r : PluralRules::sortedByName(language))
            sortedNames.push_back(r.localizedName(language));
        EXPECT_EQ(sortedNames, nodeLines("sort", language, names));
    }
}

TEST(PluralRulesTest, InterfaceLanguageHookDrivesNamesAndOrder) {
    {
        InterfaceLanguage german("de");
        EXPECT_EQ(PluralRules::displayName("de"), "Deutsch");
        EXPECT_EQ(PluralRules::displayName("pt_BR"), "Portugiesisch (Brasilien)");
        EXPECT_EQ(codesOf(PluralRules::sortedByName()), codesOf(PluralRules::sortedByName("de")));
    }
    {
        // A language ICU has no names in falls back to the stored names, whatever the machine's locale.
        InterfaceLanguage unknown("xx");
        EXPECT_EQ(PluralRules::displayName("de"), "Німецька");
    }
    {
        InterfaceLanguage bcp47("en-GB");
        EXPECT_EQ(PluralRules::displayName("nb"), "Norwegian Bokmål");
    }
    // With every scope above closed, the default language must be in force again.
    EXPECT_EQ(PluralRules::displayName("de"), "Німецька");
}
