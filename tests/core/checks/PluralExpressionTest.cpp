/*
 * Checks how PluralExpression reads a Plural-Forms value, picks a form index for a count and
 * reports bad values. Two tests compare it with outside evaluators: they hand a Python helper
 * script one formula per input line and get back one row of form numbers per formula. Row i
 * belongs to formula i and column k to the k-th count, so order must be kept from building the
 * input to the comparison. When the tools are missing, these tests skip instead of failing. The
 * other tests run fixed case tables in process and need no outside tool.
 */
#include "core/checks/PluralExpression.h"

#include "core/checks/PluralRules.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

using namespace VelaCore;

namespace {

using Problem = PluralExpression::Problem;

std::string oracleScript() {
    return TestSupport::shellQuote(
        (TestSupport::sourceDir() / "tests/fixtures/checks/plural_oracle.py").string());
}

// A python3() result other than the bare name is taken as usable as it stands; only the bare name
// is looked up as a command.
bool havePython() {
    return TestSupport::python3() != "python3" || TestSupport::hasCommand("python3");
}

// Turns the script's output into one row per line. A blank line still yields an empty row, so
// later rows keep their positions and the callers' size checks notice the gap. A word that doesn't
// start with a number makes stoll throw, which fails the running test.
std::vector<std::vector<std::int64_t>> parseRows(const std::string &out) {
    std::vector<std::vector<std::int64_t>> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::int64_t> row;
        std::string word;
        while (words >> word)
            row.push_back(std::stoll(word));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The plural= part of a rule value, without its final ";".
std::string formulaOf(const std::string &value) {
    // The value needs a ";" ahead of its plural= key, since the search starts there; the 7 below
    // is the length of "plural=".
    auto at = value.find("plural=", value.find(';'));
    std::string formula = value.substr(at + 7);
    if (!formula.empty() && formula.back() == ';')
        formula.pop_back();
    return formula;
}

// Forms glibc's ngettext picks for each (nplurals, formula) at the given counts; empty when glibc is
// unusable.
std::optional<std::vector<std::vector<std::int64_t>>>
glibcForms(const std::vector<std::pair<std::int64_t, std::string>> &formulas,
           const std::vector<std::uint64_t> &values) {
    // Each input line is the form count, a tab and the formula; the counts to look up go on the
    // command line as one comma-separated list, such as 0,1,2.
    std::string input, list;
    for (const auto &[count, formula] : formulas)
        input += std::to_string(count) + "\t" + formula + "\n";
    for (auto v : values)
        list += (list.empty() ? "" : ",") + std::to_string(v);
    auto result = TestSupport::run(TestSupport::python3() + " " + oracleScript() + " glibc " + list, input);
    // Status 77 is the script's way to say that glibc lookups can't be done here, which callers
    // turn into a skip. Other nonzero statuses are real failures.
    if (result.status == 77)
        return std::nullopt;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. Parsing goes on after a failure, so callers check the row count before they
    // index into the result.
    EXPECT_EQ(result.status, 0) << result.err;
    return parseRows(result.out);
}

PluralExpression::Problem outOfRange(std::int64_t n, std::int64_t index, std::int64_t count) {
    return Problem::outOfRange(n, index, count);
}

// Returns the message the constructor fails with, or a marker when it accepts the header, so one
// string comparison covers both outcomes. Other exception types pass through and fail the test.
std::string readError(const std::string &header) {
    try {
        PluralExpression expression(header);
    } catch (const PluralExpressionError &error) {
        return error.errorDescription();
    }
    return "<accepted>";
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(PluralExpressionTest, TableRulesAgreeWithPythonAndGlibcForCountsUpTo1000) {
    if (!havePython())
        GTEST_SKIP() << "python3 is not available";
    std::vector<std::string> formulas; // distinct, in table order
    // Form count for each distinct formula. Rules that share a formula are compared with the
    // outside evaluators once, under the count of the first such rule.
    std::map<std::string, std::int64_t> counts;
    for (const auto &rule : PluralRules::rules()) {
        SCOPED_TRACE(rule.code);
        PluralExpression expression(rule.expression);
        EXPECT_EQ(expression.formCount(), rule.formCount());
        // Proves that each index for 0 to 1000 lies below the rule's own form count and that
        // nothing divides by zero, before the formulas are compared with other evaluators.
        EXPECT_EQ(expression.firstProblem(1000), std::nullopt);
        EXPECT_EQ(expression.outOfRangeSample(1000), std::nullopt);
        std::string formula = formulaOf(rule.expression);
        if (counts.emplace(formula, rule.formCount()).second)
            formulas.push_back(formula);
    }

    std::string input;
    for (const auto &f : formulas)
        input += f + "\n";
    auto python = TestSupport::run(TestSupport::python3() + " " + oracleScript() + " c2py 1000", input);
    // Fatal, as are the size checks below: the loops index into these rows without further bounds
    // checks.
    ASSERT_EQ(python.status, 0) << python.err;
    auto pythonRows = parseRows(python.out);
    ASSERT_EQ(pythonRows.size(), formulas.size());

    std::vector<std::uint64_t> values;
    for (std::uint64_t n = 0; n <= 1000; ++n)
        values.push_back(n);
    std::vector<std::pair<std::int64_t, std::string>> withCounts;
    for (const auto &f : formulas)
        withCounts.emplace_back(counts[f], f);
    auto glibc = TestSupport::hasCommand("msgfmt") ? glibcForms(withCounts, values) : std::nullopt;
    if (glibc) {
        ASSERT_EQ(glibc->size(), formulas.size());
    }

    for (std::size_t i = 0; i < formulas.size(); ++i) {
        SCOPED_TRACE(formulas[i]);
        // Rebuilt from the extracted formula, so all evaluators get the same text and not the full
        // table value.
        PluralExpression expression("nplurals=" + std::to_string(counts[formulas[i]]) +
                                    "; plural=" + formulas[i]);
        // Counts 0 to 1000 inclusive make 1001 columns, so n itself serves as the column number.
        ASSERT_EQ(pythonRows[i].size(), 1001u);
        for (std::int64_t n = 0; n <= 1000; ++n) {
            ASSERT_EQ(expression.index(n), pythonRows[i][static_cast<std::size_t>(n)]) << "python, n=" << n;
            if (glibc) {
                ASSERT_EQ(expression.index(n), (*glibc)[i][static_cast<std::size_t>(n)]) << "glibc, n=" << n;
            }
        }
    }
    // Reached only after the Python comparison has passed, since a mismatch above returns from the
    // test. The skip reports that the glibc half did not run.
    if (!glibc)
        GTEST_SKIP() << "glibc catalog lookups (msgfmt, the C.utf8 locale) are not available; Python checked";
}

// Random formulas over the whole grammar, precedence left to the parsers: our unsigned 64-bit evaluation
// must pick the same form as glibc's, which computes in unsigned long as well.
TEST(PluralExpressionTest, RandomFormulasAgreeWithGlibc) {
    if (!havePython() || !TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "python3 or msgfmt is not available";
    // A fixed seed gives the same number stream on each run, so a failing formula comes up again
    // with the same build.
    std::mt19937_64 random(20240605);
    // Gives 0 to bound - 1; bound must not be zero. The bounds 13 and 4 used below are the sizes
    // of the two arrays and must change with them.
    auto pick = [&](std::uint64_t bound) { return random() % bound; };
    const char *operators[] = {"||", "&&", "==", "!=", "<", ">", "<=", ">=", "+", "-", "*", "/", "%"};
    // Values at and beyond the 32-bit and 64-bit edges; the last one doesn't fit in 64 bits and so
    // tests how literals wrap.
    const char *bigNumbers[] = {"4294967296", "18446744073709551615", "9223372036854775808",
                                "99999999999999999999"};
    // Builds a random formula as text. A std::function lets the lambda call itself, and each call
    // lowers depth, so recursion ends at 0 at the latest. Operands are mostly not parenthesised,
    // so the text may group differently from the way it was generated.
    std::function<std::string(int)> generate = [&](int depth) -> std::string {
        auto space = [&] { return pick(3) == 0 ? std::string(" ") : std::string(); };
        // At depth 0 a leaf is forced; above that, three draws in ten end the branch early, which
        // mixes short and long formulas.
        if (depth == 0 || pick(10) < 3) {
            switch (pick(4)) {
            case 0:
                return std::to_string(pick(21));
            case 1:
                return bigNumbers[pick(4)];
            // Covers two of the four draws, so about half the leaves depend on the count.
            default:
                return "n";
            }
        }
        switch (pick(8)) {
        case 0:
            return "!" + space() + generate(depth - 1);
        case 1:
            return generate(depth - 1) + space() + "?" + space() + generate(depth - 1) + space() + ":" +
                   space() + generate(depth - 1);
        case 2:
            return "(" + generate(depth - 1) + ")";
        default: {
            std::string op = operators[pick(13)];
            std::string right;
            // The divisor is a literal from 1 to 9 or a parenthesised value from 1 to 3. The outer
            // parentheses matter: without them, n/(n)%3+1 would group as ((n/n)%3)+1 and divide by
            // zero at n = 0.
            if (op == "/" || op == "%") // divisors that are never zero: glibc would trap
                right = pick(2) ? std::to_string(1 + pick(9)) : "((" + generate(depth - 1) + ")%3+1)";
            else
                right = generate(depth - 1);
            return generate(depth - 1) + space() + op + space() + right;
        }
        }
    };

    std::vector<std::pair<std::int64_t, std::string>> formulas;
    std::vector<PluralExpression> expressions;
    // Loops until 150 formulas have been accepted, however many are refused on the way.
    while (formulas.size() < 150) {
        std::int64_t count = 1 + static_cast<std::int64_t>(pick(6));
        // The final remainder keeps the result a valid form: with a count of 4 it is 0 to 3. The
        // parentheses make it apply to the whole formula, since % binds tighter than most of the
        // operators.
        std::string formula = "(" + generate(5) + ")%" + std::to_string(count);
        try {
            // The expression is built first because it may throw. A refused formula then enters
            // neither vector, and index i means the same formula in both.
            expressions.emplace_back("nplurals=" + std::to_string(count) + "; plural=" + formula);
            formulas.emplace_back(count, formula);
        } catch (const PluralExpressionError &) {
            // Past a limit; the limits have their own tests.
        }
    }
    // Small counts around common plural boundaries, then the edges of 32 and 64 bits.
    std::vector<std::uint64_t> values = {
        0,  1,  2,  3,  4,   5,   6,    7,          10,         11,         12,        19,
        20, 21, 22, 99, 100, 101, 1000, 4294967295, 4294967296, 1ULL << 63, ~0ULL - 1, ~0ULL};
    auto glibc = glibcForms(formulas, values);
    if (!glibc)
        GTEST_SKIP() << "glibc catalog lookups (the C.utf8 locale) are not available";
    ASSERT_EQ(glibc->size(), formulas.size());
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        SCOPED_TRACE(formulas[i].second);
        ASSERT_EQ((*glibc)[i].size(), values.size());
        // Counts from 2^63 up become negative in the cast: ~0ULL is passed as -1. index() reads
        // the bits as unsigned again, so it still sees the count that glibc got.
        for (std::size_t k = 0; k < values.size(); ++k)
            EXPECT_EQ(expressions[i].index(static_cast<std::int64_t>(values[k])), (*glibc)[i][k])
                << "n=" << values[k];
    }
}

TEST(PluralExpressionTest, ReadsKeysAndValuesOfTheHeaderValue) {
    struct Case {
        std::string header;
        std::int64_t formCount;
        std::int64_t indexOfTwo; // tells which formula won
    };
    const Case cases[] = {
        {"nplurals=2; plural=(n != 1);", 2, 1},
        {"nplurals = 2 ; plural = n!=1", 2, 1},
        {"NPLURALS=2; PLURAL=n!=1", 2, 1},
        {"nplurals=+2; plural=n>1", 2, 1},
        {"nplurals=2; plural=n != 1; plural=n > 5", 2, 0}, // the last plural wins
        {"nplurals=9; plural=n; nplurals=3", 3, 2},        // and the last nplurals
        {"nplurals=x; nplurals=3; plural=n", 3, 2},
        {"nplurals=2; plural=n==1 ? 0 : 1", 2, 1}, // everything after the first "="
        {"=nplurals=1;==plural=0", 1, 0},          // leading "=" signs are dropped
        {"nplurals=1; plural=0; junk; =; x=y", 1, 0},
        {"\tnplurals\t=\t2\t;plural=\u00A0n\u2003-\u30001", 2, 1}, // Unicode spaces around the formula
        {"nplurals=4; plural=\nn\n", 4, 2}, // line breaks inside the formula are white space
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        try {
            PluralExpression expression(c.header);
            EXPECT_EQ(expression.formCount(), c.formCount);
            EXPECT_EQ(expression.index(2), c.indexOfTwo);
        } catch (const PluralExpressionError &error) {
            // Caught per case, so one refused header is reported and the remaining cases still
            // run.
            ADD_FAILURE() << error.description();
        }
    }
}

TEST(PluralExpressionTest, RefusesMalformedValuesWithTheirMessages) {
    const std::string nplurals = "nplurals має бути цілим числом від 1 до 1000.";
    const std::string noPlural = "Немає виразу plural=….";
    const std::string question = "Після «?» очікувалося «:».";
    const std::string cut = "Вираз plural обірвано.";
    const std::string unexpected = "Неочікуваний символ у виразі plural.";
    const std::string paren = "Незакрита дужка у виразі plural.";
    const std::string extra = "Зайві символи у виразі plural.";
    // A ";" ends the formula even inside a conditional, so "n ? 1 ; 0" is parsed as "n ? 1" and
    // lacks its ":". A value of only spaces and tabs counts as missing, while a lone line break
    // counts as a formula that ends too early. A complete expression followed by more text gives
    // the extra-symbols message, as in "n = 1", where n already stands by itself.
    const std::pair<std::string, std::string> cases[] = {
        {"", nplurals},
        {";;;", nplurals},
        {"nplurals=0; plural=0", nplurals},
        {"nplurals=1001; plural=0", nplurals},
        {"nplurals=2.0; plural=0", nplurals},
        {"nplurals=; plural=0", nplurals},
        {"nplurals=99999999999999999999; plural=0", nplurals},
        {"plural=n!=1", nplurals},
        {"nplurals=2; plural=n!=1; nplurals=two", nplurals}, // the last nplurals is unreadable
        {"nplurals=0; plural=(", nplurals},                  // checked before the formula
        {"nplurals=2;\nplural=n!=1", noPlural},              // the key keeps its line break
        {"nplurals=2", noPlural},
        {"nplurals=2; plural= \t ", noPlural},
        {"nplurals=2; plural=(n", paren},
        {"nplurals=2; plural=n ? 1", question},
        {"nplurals=2; plural=n ? 1 ; 0", question},
        {"nplurals=2; plural=n 1", extra},
        {"nplurals=2; plural=n)", extra},
        {"nplurals=2; plural=n = 1", extra},
        {"nplurals=2; plural=n | 1", extra},
        {"nplurals=2; plural=n & 1", extra},
        {"nplurals=2; plural=-1", unexpected},
        {"nplurals=2; plural=N", unexpected},
        {"nplurals=2; plural=n + x", unexpected},
        {"nplurals=2; plural=\u0661", unexpected}, // only ASCII digits are numbers
        {"nplurals=2; plural=n +", cut},
        {"nplurals=2; plural=\n", cut},
        {"nplurals=2; plural=!", cut},
        {"nplurals=2; plural=n ? 1 :", cut},
    };
    for (const auto &[header, message] : cases) {
        SCOPED_TRACE(header);
        EXPECT_EQ(readError(header), message);
    }
}

// Each limit is tested on both sides of its edge. Nesting while parsing and depth of the finished
// tree are bounded separately but share one message: 64 parentheses are refused, while a sum of
// 100 terms passes.
TEST(PluralExpressionTest, EnforcesLengthNestingDepthAndNodeLimits) {
    const std::string deep = "Вираз plural занадто глибокий.";
    const std::string complex = "Вираз plural занадто складний.";
    const std::string tooLong = "Вираз plural задовгий (понад 1024 символів).";
    // A balanced sum of 2^k leaves: 2^(k+1)-1 nodes but shallow.
    std::function<std::string(int)> balanced = [&](int k) {
        return k == 0 ? std::string("n") : "(" + balanced(k - 1) + "+" + balanced(k - 1) + ")";
    };
    // Sums group to the left, so each added term puts one more level on top: 100 terms give depth
    // 100 with only 199 nodes. Expects at least one term.
    auto chain = [](int terms) {
        std::string s = "n";
        for (int i = 1; i < terms; ++i)
            s += "+n";
        return s;
    };
    // Each conditional sits in the else branch of the one before, as in n?1:n?1:0, so the nesting
    // grows with count.
    auto ternaries = [](int count) { return repeat("n?1:", count) + "0"; };
    const std::string nbsp = "\u00A0";
    // In the length cases, n plus 1023 no-break spaces is 1024 characters but 2047 bytes, and
    // passes. One more is refused, so trailing white space counts towards the length.
    const std::pair<std::string, std::string> cases[] = {
        {repeat("(", 63) + "n" + repeat(")", 63), "<accepted>"},
        {repeat("(", 64) + "n" + repeat(")", 64), deep},
        {repeat("!", 63) + "n", "<accepted>"},
        {repeat("!", 64) + "n", deep},
        {repeat("(", 1000), deep}, // refused long before the stack could matter
        {repeat("!", 1000), deep},
        {ternaries(63), "<accepted>"},
        {ternaries(64), deep},
        {chain(100), "<accepted>"},        // depth 100
        {chain(101), deep},                // depth 101
        {balanced(8), "<accepted>"},       // 511 nodes
        {"!" + balanced(8), "<accepted>"}, // 512
        {"!!" + balanced(8), complex},     // 513
        {balanced(8) + "+n", complex},
        {"n" + repeat(" ", 1023), "<accepted>"},
        {"n" + repeat(nbsp, 1023), "<accepted>"}, // scalars, not bytes
        {"n" + repeat(nbsp, 1024), tooLong},
        {repeat("(", 1025), tooLong}, // length is checked before parsing
    };
    for (const auto &[formula, message] : cases) {
        SCOPED_TRACE(formula.substr(0, 40));
        EXPECT_EQ(readError("nplurals=2; plural=" + formula), message);
    }
    // Pins the limits the cases are built around; changing one means reworking the strings above.
    EXPECT_EQ(PluralExpression::maxFormulaLength, 1024);
    EXPECT_EQ(PluralExpression::maxTreeDepth, 100);
    EXPECT_EQ(PluralExpression::maxNodeCount, 512);
}

TEST(PluralExpressionTest, EvaluatesInWrappingUnsigned64BitArithmetic) {
    struct Case {
        std::string formula;
        std::int64_t n;
        std::int64_t index;
    };
    // Results aren't held to nplurals=3: index() hands back 5 or -2 as computed. It gives -1 for a
    // division by zero and also for a result with all 64 bits set, such as 0-1. Several formulas
    // are picked because another grouping would show: 10 - 2 - 3 would be 11 if grouped to the
    // right, and 1 < 2 == 1 would be 0.
    const Case cases[] = {
        {"n-2", 0, -2},
        {"0-1", 5, -1},
        {"n", -1, -1},                      // n's bits read as unsigned
        {"n > 5", -1, 1},                   // a negative n is a huge count
        {"n*n", 4294967296, 0},             // 2^64 wraps to 0
        {"18446744073709551617 % 3", 7, 1}, // the literal wraps to 1
        {"n%0", 3, -1},
        {"n/0", 0, -1},
        {"n==0 || 1/n", 0, 1}, // the right side of a decided || is not evaluated
        {"n!=0 && 1/n", 0, 0},
        {"n > 5 ? 1/0 : 0", 3, 0}, // nor the branch not taken
        {"n > 5 ? 1/0 : 0", 6, -1},
        {"!(1/0) || 1", 0, -1}, // a failing left side fails the whole
        {"1 ? 2 : 0 ? 3 : 4", 0, 2},
        {"0 ? 2 : 0 ? 3 : 4", 0, 4},
        {"10 - 2 - 3", 0, 5}, // left grouping
        {"2 + 3 * 4 % 5", 0, 4},
        {"n<=1", 1, 1},
        {"1 < 2 == 1", 0, 1},
        {"!n + 1", 0, 2},
        {"n || 0", 7, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula + " at " + std::to_string(c.n));
        PluralExpression expression("nplurals=3; plural=" + c.formula);
        EXPECT_EQ(expression.index(c.n), c.index);
    }
    PluralExpression single("nplurals=1; plural=0");
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{-5}, INT64_MAX, INT64_MIN})
        EXPECT_EQ(single.index(n), 0);
}

TEST(PluralExpressionTest, FindsTheFirstProblemInOrder) {
    struct Case {
        std::string header;
        // Highest count tried, inclusive. With n+1 and two forms, limit 0 finds nothing, but limit
        // 1 reaches n = 1, whose index 2 is already too high. A negative limit tries no count.
        std::int64_t limit;
        std::optional<Problem> problem;
        std::string message;
    };
    // The lowest failing count is reported, whatever its kind: the division by zero at 500 comes
    // before the bad index at 600. In the last case n = 0 gives 0, then n = 1 gives 2^63, which
    // reads as the lowest signed value and so gets the message for negative results.
    const Case cases[] = {
        {"nplurals=2; plural=n-2", 1000, outOfRange(0, -2, 2),
         "Plural-Forms для n=0 дає від’ємне значення (-2), а nplurals=2."},
        {"nplurals=2; plural=n%0", 1000, Problem::divisionByZero(0), "Plural-Forms для n=0 ділить на нуль."},
        {"nplurals=2; plural=n==0 || 1/n", 1000, std::nullopt, ""},
        {"nplurals=2; plural=n > 7 ? 5 : n%2", 1000, outOfRange(8, 5, 2),
         "Plural-Forms для n=8 повертає форму 5, хоча nplurals=2."},
        {"nplurals=2; plural=n > 7 ? 5 : n%2", 7, std::nullopt, ""},
        {"nplurals=3; plural=n == 500 ? 1/(n-500) : n == 600 ? 9 : 0", 1000, Problem::divisionByZero(500),
         "Plural-Forms для n=500 ділить на нуль."},
        {"nplurals=2; plural=n-2", -1, std::nullopt, ""},
        {"nplurals=2; plural=n+1", 0, std::nullopt, ""},
        {"nplurals=2; plural=n+1", 1, outOfRange(1, 2, 2),
         "Plural-Forms для n=1 повертає форму 2, хоча nplurals=2."},
        {"nplurals=2; plural=n*9223372036854775808", 1000, outOfRange(1, INT64_MIN, 2),
         "Plural-Forms для n=1 дає від’ємне значення (-9223372036854775808), а nplurals=2."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        PluralExpression expression(c.header);
        auto problem = expression.firstProblem(c.limit);
        EXPECT_EQ(problem, c.problem);
        // The sample is the count of the first problem of either kind, so a division by zero
        // yields one too.
        EXPECT_EQ(expression.outOfRangeSample(c.limit),
                  c.problem ? std::optional(c.problem->n) : std::nullopt);
        // There is no message to compare when no problem was found; the check also keeps an empty
        // optional from being dereferenced.
        if (problem) {
            EXPECT_EQ(problem->message(), c.message);
        }
    }
}
