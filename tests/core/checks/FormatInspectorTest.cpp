/*
 * Checks the printf, PHP and Java placeholder finders against a hand-written table, a Python
 * oracle, long repetitive texts and concurrent callers. The table test and the oracle test both go
 * through find(), which turns a Finder value into the matching FormatInspector call, and use
 * show() to render a mismatch. The oracle test writes its texts to a temporary directory, runs the
 * script over them and over the machine's own catalogs, then compares record by record. Results
 * are compared as ordered lists, so the order of the specifiers is part of what is checked.
 * Further tests pin the signature, the space flag and the text that describe() builds from a list.
 */
#include "core/checks/FormatInspector.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <thread>

using namespace VelaCore;
using std::nullopt;

namespace {

enum class Finder { printf, php, java };

// The switch has no default label, so a compiler that warns about unhandled enumerators points
// here when a notation is added. The empty list after it is reached only by a value outside the
// enumeration.
std::vector<FormatSpecifier> find(Finder finder, std::string_view text) {
    switch (finder) {
    case Finder::printf:
        return FormatInspector::specifiers(text);
    case Finder::php:
        return FormatInspector::phpSpecifiers(text);
    case Finder::java:
        return FormatInspector::javaSpecifiers(text);
    }
    return {};
}

// An absent position or name prints as "-", while an empty string prints as nothing, so the two
// stay distinguishable in a failure message. The specifier of "%ld" reads "[d pos=- name=-
// raw='%ld' lm='l'] ".
std::string show(const std::vector<FormatSpecifier> &list) {
    std::ostringstream out;
    for (const auto &s : list) {
        out << "[" << s.conversion << " pos=" << (s.position ? std::to_string(*s.position) : "-")
            << " name=" << (s.name ? *s.name : "-") << " raw='" << s.raw << "' lm='" << s.lengthModifier
            << "'] ";
    }
    return out.str();
}

// The inner braces of expected fill a FormatSpecifier in the order conversion, position, name,
// raw, lengthModifier. An empty list states that the text holds no placeholder.
struct FinderCase {
    Finder finder;
    std::string text;
    std::vector<FormatSpecifier> expected;
};

} // namespace

// The expected order is not plain text order. A "*" comes out as its own "d" argument ahead of the
// conversion that uses it, and in "%(name)s and %d" the unnamed "%d" precedes the named one,
// although it stands later in the text.
TEST(FormatInspectorTest, FindsPlaceholdersOfEveryNotation) {
    // Reading a row: in "%2$*1$d" the width is argument 1 and the value argument 2, giving a "d"
    // at position 1 with raw "*", then a "d" at position 2 with the full raw text. The Java rows
    // carry the kind of argument in the last field instead of a length modifier, with "choice"
    // reported as "number" and "time" as "date", and leave raw empty.
    const std::vector<FinderCase> cases = {
        {Finder::printf, "100%% done", {}},
        {Finder::printf, "%5%", {}},
        {Finder::printf, "%*5%", {}},
        {Finder::printf, "%*d", {{"d", nullopt, nullopt, "*", ""}, {"d", nullopt, nullopt, "%*d", ""}}},
        {Finder::printf, "%2$*1$d", {{"d", 1, nullopt, "*", ""}, {"d", 2, nullopt, "%2$*1$d", ""}}},
        {Finder::printf, "%.*f", {{"d", nullopt, nullopt, "*", ""}, {"f", nullopt, nullopt, "%.*f", ""}}},
        {Finder::printf,
         "%*.*s",
         {{"d", nullopt, nullopt, "*", ""},
          {"d", nullopt, nullopt, "*", ""},
          {"s", nullopt, nullopt, "%*.*s", ""}}},
        {Finder::printf,
         "%(name)s and %d",
         {{"d", nullopt, nullopt, "%d", ""}, {"s", nullopt, "name", "%(name)s", ""}}},
        {Finder::printf, "%ld", {{"d", nullopt, nullopt, "%ld", "l"}}},
        {Finder::printf, "%lld", {{"d", nullopt, nullopt, "%lld", "ll"}}},
        {Finder::printf, "%Lf", {{"f", nullopt, nullopt, "%Lf", "L"}}},
        {Finder::printf, "%@", {{"@", nullopt, nullopt, "%@", ""}}},
        {Finder::printf, "%'-10.3hhx", {{"x", nullopt, nullopt, "%'-10.3hhx", "hh"}}},
        {Finder::printf,
         "%Id %I5.2f %2$'Ild",
         {{"d", nullopt, nullopt, "%Id", ""},
          {"f", nullopt, nullopt, "%I5.2f", ""},
          {"d", 2, nullopt, "%2$'Ild", "l"}}},
        {Finder::printf, "%I*d", {{"d", nullopt, nullopt, "*", ""}, {"d", nullopt, nullopt, "%I*d", ""}}},
        {Finder::printf, "%I%", {}},
        // A "." without digits is a precision of zero; the placeholder still takes its argument.
        {Finder::printf,
         "%.s %5.d %.*f",
         {{"s", nullopt, nullopt, "%.s", ""},
          {"d", nullopt, nullopt, "%5.d", ""},
          {"d", nullopt, nullopt, "*", ""},
          {"f", nullopt, nullopt, "%.*f", ""}}},
        // A literal percent sign starts no named placeholder; the "%" after it may.
        {Finder::printf, "%%(body) does %5%(x)d", {}},
        {Finder::printf,
         "%%%(a)s %%(b)d %(c%%d)i",
         {{"s", nullopt, "a", "%(a)s", ""}, {"i", nullopt, "c%%d", "%(c%%d)i", ""}}},
        {Finder::printf, "%%(a%(b)s", {{"s", nullopt, "b", "%(b)s", ""}}},
        // A position beyond the 64-bit range is read as absent.
        {Finder::printf, "%99999999999999999999$s", {{"s", nullopt, nullopt, "%99999999999999999999$s", ""}}},
        {Finder::printf, "%(a b)5.2f", {{"f", nullopt, "a b", "%(a b)5.2f", ""}}},
        {Finder::printf, "%()s", {}},
        {Finder::php, "%'*10s", {{"s", nullopt, nullopt, "%'*10s", ""}}},
        {Finder::php, "%1$s", {{"s", 1, nullopt, "%1$s", ""}}},
        {Finder::php, "%%", {}},
        // "." takes no line terminator, so a padding character of "\r" (like "\n") is no padding; the
        // finder then sees no placeholder there.
        {Finder::php, "%'\r5s %'\n5s", {}},
        {Finder::php,
         "%-+05.2lF %b",
         {{"F", nullopt, nullopt, "%-+05.2lF", ""}, {"b", nullopt, nullopt, "%b", ""}}},
        {Finder::java, "{0}", {{"{", 0, nullopt, "", ""}}},
        {Finder::java, "{1, number ,integer}", {{"{", 1, nullopt, "", "number"}}},
        {Finder::java,
         "{0,choice,0#none|1#{1}}",
         {{"{", 0, nullopt, "", "number"}, {"{", 1, nullopt, "", ""}}},
        {Finder::java, "{3,time,short}", {{"{", 3, nullopt, "", "date"}}},
        {Finder::java, "'{0}'", {}},
        {Finder::java, "''{0}''", {{"{", 0, nullopt, "", ""}}},
        {Finder::java, "it''s '{0}' {1}", {{"{", 1, nullopt, "", ""}}},
        {Finder::java, "{name}", {}},
        {Finder::java, "{0", {}},
        {Finder::java, "{ 0}", {}},
        {Finder::java, "{0,", {{"{", 0, nullopt, "", ""}}},
        // Numeric but not ASCII digits: no placeholder.
        {Finder::java, "{\u0661}", {}},
        {Finder::java, "{99999999999999999999}", {}},
    };
    for (const auto &c : cases) {
        auto found = find(c.finder, c.text);
        EXPECT_EQ(found, c.expected) << "text: " << c.text << "\nfound:    " << show(found)
                                     << "\nexpected: " << show(c.expected);
    }
}

// Two texts that differ only in width or in the space flag must share a signature, so "%-5d" and
// "% d" both reduce to "%d". The length modifier and the position stay, because they change which
// argument is read and how: "%2$lu" comes back whole.
TEST(FormatInspectorTest, SignatureAndLeadingSpaceFlag) {
    struct Case {
        FormatSpecifier specifier;
        std::string signature;
        bool leadingSpace;
    };
    // The first two rows have an empty raw text, so their signature is built from position and
    // kind; a missing position counts as 0. The last row shows that a "*" argument signs as the
    // integer it consumes.
    const std::vector<Case> cases = {
        {{"{", 2, nullopt, "", "date"}, "{2,date}", false},
        {{"{", nullopt, nullopt, "", ""}, "{0}", false},
        {{"s", nullopt, "user", "%(user)s", ""}, "%(user)s", false},
        {{"d", nullopt, nullopt, "%ld", "l"}, "%ld", false},
        {{"u", 2, nullopt, "%2$lu", "l"}, "%2$lu", false},
        {{"d", nullopt, nullopt, "% d", ""}, "%d", true},
        {{"d", 1, nullopt, "%1$ d", ""}, "%1$d", true},
        {{"d", nullopt, nullopt, "%-5d", ""}, "%d", false},
        {{"d", nullopt, nullopt, "*", ""}, "%d", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.specifier.signature(), c.signature) << c.specifier.raw;
        EXPECT_EQ(c.specifier.hasLeadingSpaceFlag(), c.leadingSpace) << c.specifier.raw;
    }
    // The flag as the finder reports it.
    EXPECT_TRUE(FormatInspector::specifiers("% d").at(0).hasLeadingSpaceFlag());
    // at(0) throws when the finder returns nothing, so an empty result fails the test instead of
    // reading past the end of the vector.
    EXPECT_FALSE(FormatInspector::specifiers("%d").at(0).hasLeadingSpaceFlag());
}

// An empty list gives a fixed word, not an empty string. In the longer list the second characters
// decide the order: "(" is 0x28, "2" is 0x32, "@" is 0x40 and "s" is 0x73.
TEST(FormatInspectorTest, DescribeSortsSignaturesByCodeUnit) {
    EXPECT_EQ(FormatInspector::describe({}), "немає");
    EXPECT_EQ(FormatInspector::describe(FormatInspector::specifiers("%s %d")), "%d, %s");
    // "%" sorts before "{", digits before letters; duplicates stay.
    EXPECT_EQ(FormatInspector::describe(FormatInspector::specifiers("%s %2$d %s %(x)s %@")),
              "%(x)s, %2$d, %@, %s, %s");
    // Sorting works on the finished signatures, so "{0,number}" moves ahead of "{1}" although it
    // comes second in the text.
    EXPECT_EQ(FormatInspector::describe(FormatInspector::javaSpecifiers("{1} {0,number}")),
              "{0,number}, {1}");
}

// An independent reimplementation (Python's re with the same three patterns) agrees field by field on the
// texts of real catalogs and on hand-picked tricky texts.
TEST(FormatInspectorTest, AgreesWithIndependentFinderOnRealCatalogs) {
    // The skip macro returns from the test, so a machine without the interpreter or without
    // catalogs reports a skip and not a failure.
    if (!TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    auto files = TestSupport::systemMOSample(0.05);
    if (files.empty())
        GTEST_SKIP() << "no MO files under /usr/share/locale";
    TestSupport::TempDir dir;
    // These texts are compared whichever catalogs the machine holds. The pair around
    // 9223372036854775807 sits on either side of the signed 64-bit limit. The "%s\0%d" text is
    // built with an explicit length of 5, because a plain conversion from the literal would stop
    // at the NUL and leave "%s".
    const std::vector<std::string> extra = {
        "100%% done",
        "%5%",
        "%*d",
        "%2$*1$d",
        "%.*f",
        "%(name)s and %d",
        "%ld %lld %Lf %@",
        "%'*10s %1$s %%",
        "{0} {1, number ,integer}",
        "{0,choice,0#none|1#{1}}",
        "'{0}' ''{0}'' {name} {0",
        "{ 0}",
        "%(x)%(y)d",
        "%1$-'x10.4lS",
        "%-+ #0'12.5hhn",
        "%'\n5s",
        "%r%@%p",
        "{\u0661}",
        "{0\u0301}",
        "e\u0301{1}",
        "'{0}''{1}'",
        "%\u00e9 %(\u0456\u043c'\u044f)s",
        "%0$s %00012$d",
        "{12345678901234567890}",
        "{9223372036854775807} {9223372036854775808}",
        "%9223372036854775808$d",
        std::string("%s\0%d", 5),
        "%(a)s%(b)",
        "%.f %.d %5.s %.x",
        "%%(body) does %5%(x)d %%%(a)s %(c%%d)i %%(a%(b)s",
        "%*1$d %.*2$f",
        "%Id %I5.2f %1$-I'x %I*d %II%",
    };
    // JSON carries the NUL, the line breaks and the quotes of these texts to the script unharmed,
    // which a file with one text per line could not do.
    nlohmann::json extraJson = extra;
    TestSupport::writeFile(dir / "texts.json", extraJson.dump());
    // The redirection is done by the shell, so the three paths built here go through shellQuote.
    // The oracle's records land in a file that is read back after the run.
    std::string command =
        "python3 " +
        TestSupport::shellQuote(
            (TestSupport::sourceDir() / "tests/fixtures/checks/placeholder_oracle.py").string()) +
        " --texts " + TestSupport::shellQuote((dir / "texts.json").string()) + " - > " +
        TestSupport::shellQuote((dir / "oracle.jsonl").string());
    // The paths go on standard input: the whole corpus is too long for one command line.
    std::string paths;
    for (const auto &f : files)
        paths += f.string() + "\n";
    auto result = TestSupport::run(command, paths);
    // A failed run may leave the output missing or cut short, so the test stops here and shows the
    // script's error output.
    ASSERT_EQ(result.status, 0) << result.err;

    // The oracle gives a specifier as an array of five: conversion, position, name, raw and length
    // modifier. A null position or name leaves the optional unset, which is distinct from 0 or an
    // empty name in the comparison.
    auto toSpecifiers = [](const nlohmann::json &list) {
        std::vector<FormatSpecifier> out;
        for (const auto &s : list) {
            FormatSpecifier f;
            f.conversion = s[0].get<std::string>();
            if (!s[1].is_null())
                f.position = s[1].get<std::int64_t>();
            if (!s[2].is_null())
                f.name = s[2].get<std::string>();
            f.raw = s[3].get<std::string>();
            f.lengthModifier = s[4].get<std::string>();
            out.push_back(std::move(f));
        }
        return out;
    };
    std::istringstream lines(TestSupport::readFile(dir / "oracle.jsonl"));
    std::string line;
    // withPlaceholders counts pairs of text and finder, not texts: a text in which two notations
    // both match adds two.
    std::size_t texts = 0, withPlaceholders = 0, failures = 0;
    while (std::getline(lines, line)) {
        auto record = nlohmann::json::parse(line);
        std::string text = record["text"].get<std::string>();
        ++texts;
        // The string is both the key of the finder's list in the oracle record and the label in a
        // failure message, so it has to match what the script writes.
        const std::pair<Finder, const char *> finders[] = {
            {Finder::printf, "printf"}, {Finder::php, "php"}, {Finder::java, "java"}};
        for (auto [finder, name] : finders) {
            auto expected = toSpecifiers(record[name]);
            auto found = find(finder, text);
            withPlaceholders += !expected.empty();
            // The counter goes up only on a mismatch, since && evaluates its right side last. The
            // first 20 differences are printed in full, and the check after the loop reports the
            // total.
            if (found != expected && ++failures <= 20)
                ADD_FAILURE() << name << " finder differs on " << nlohmann::json(text).dump()
                              << "\nfound:    " << show(found) << "\nexpected: " << show(expected);
        }
    }
    EXPECT_EQ(failures, 0u);
    // Guards against an empty success: some text must have come from a catalog and not from the
    // list above, and at least one must hold a placeholder.
    EXPECT_GT(texts, extra.size());
    EXPECT_GT(withPlaceholders, 0u);
}

// Backtracking over long runs of flags, padding or names used to take quadratic time (a "%" followed by
// 20,000 zeros took tens of seconds); every attempt is now bounded.
TEST(FormatInspectorTest, HostileTextsTakeLinearTime) {
    // Each text is about 20,000 characters long and completes no placeholder: one run of zeros
    // with no conversion after it, then 10,000 names without a closing parenthesis, then 10,000
    // padding markers.
    const std::vector<std::string> texts = {
        "%" + std::string(20000, '0'),
        [] {
            std::string t;
            for (int i = 0; i < 10000; ++i)
                t += "%(";
            return t;
        }(),
        [] {
            std::string t;
            for (int i = 0; i < 10000; ++i)
                t += "%'";
            return t;
        }(),
    };
    // The steady clock cannot jump when the system time is adjusted, so the measured span is real
    // elapsed time.
    auto start = std::chrono::steady_clock::now();
    for (const auto &text : texts) {
        EXPECT_TRUE(FormatInspector::specifiers(text).empty());
        EXPECT_TRUE(FormatInspector::phpSpecifiers(text).empty());
    }
    // A generous bound for a sanitizer build on a busy machine; the quadratic search took minutes here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // The bound is far above any real placeholder, but a longer one is not taken for one.
    const std::string longName(300, 'n');
    // Together the two checks place the length limit on a name somewhere from 200 up to less than
    // 300 characters, without fixing the exact value.
    EXPECT_EQ(FormatInspector::specifiers("%(" + std::string(200, 'n') + ")s").size(), 1u);
    EXPECT_TRUE(FormatInspector::specifiers("%(" + longName + ")s").empty());
}

TEST(FormatInspectorTest, FindersAgreeAcrossThreads) {
    // One text mixes the three notations. The results are computed here on a single thread and
    // serve as the reference for the 4 times 300 rounds below.
    const std::string text = "%1$s of %2$d %(n)s {0,number} %'x5s";
    const auto printf = FormatInspector::specifiers(text);
    const auto php = FormatInspector::phpSpecifiers(text);
    const auto java = FormatInspector::javaSpecifiers(text);
    std::vector<std::thread> threads;
    // Each thread writes to its own int, so no lock is needed. A vector<bool> would pack the
    // elements into shared words and make the same writes a data race.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes t while earlier threads are
        // still running; the rest is shared by reference and only read, apart from the thread's
        // own counter.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (FormatInspector::specifiers(text) != printf ||
                    FormatInspector::phpSpecifiers(text) != php ||
                    FormatInspector::javaSpecifiers(text) != java)
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    // Joining comes before the counters are read, which makes the threads' writes visible here.
    // Destroying a thread that is still joinable would end the program.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
