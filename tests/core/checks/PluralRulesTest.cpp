#include "core/checks/PluralRules.h"

#include <gtest/gtest.h>

#include <set>

using namespace VelaCore;

TEST(PluralRulesTest, LooksUpCodesLeniently) {
    struct Case {
        std::string code;
        std::optional<std::string> found;
    };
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
