/*
 * Checks POHeader, which keeps a PO header as a list of raw lines plus a flag for the final
 * newline. Fields are looked up in those lines on demand, so text() can return untouched lines
 * byte for byte. On top of this sit the readers for language, charset and plural forms, the edits
 * that set or remove fields, and makeDefault, which builds a new header. The tests use tables of
 * inputs that mark the limits of each parser, and compare the revision date with date(1).
 */
#include "core/model/POHeader.h"

#include "core/checks/PluralRules.h"
#include "core/text/Unicode.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneOverride.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace VelaCore;

namespace {
using Lines = std::vector<std::string>;

// fromLines sets the trailing newline flag, so the text of such a header ends with a line feed.
POHeader headerOf(Lines lines) {
    return POHeader::fromLines(std::move(lines));
}
} // namespace

TEST(POHeaderTest, ReadsTextIntoLinesAndGivesItBack) {
    struct Case {
        std::string text;
        Lines lines;
        bool trailing;
    };
    // Text is split at line feeds alone, so a carriage return stays at the end of its line. A
    // final line feed sets the flag instead of adding an empty line: "\n" is one empty line with
    // the flag set, while "" has no lines at all.
    const Case cases[] = {
        {"", {}, false},
        {"\n", {""}, true},
        {"A: 1", {"A: 1"}, false},
        {"A: 1\nB: 2\n", {"A: 1", "B: 2"}, true},
        {"A: 1\n\nB: 2\n\n", {"A: 1", "", "B: 2", ""}, true},
        {"A: 1\r\nB: 2", {"A: 1\r", "B: 2"}, false},
        {"A: 1\r\nB: 2\r\n", {"A: 1\r", "B: 2\r"}, true},
        {"no colon\nX: y\n", {"no colon", "X: y"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        POHeader h = POHeader::fromText(c.text);
        EXPECT_EQ(h.lines, c.lines);
        EXPECT_EQ(h.hasTrailingNewline, c.trailing);
        EXPECT_EQ(h.text(), c.text); // both line endings come back byte for byte
    }
    EXPECT_EQ(POHeader{}.text(), "");
    EXPECT_EQ((POHeader{{}, true}).text(), ""); // no lines: empty whatever the flag says
    EXPECT_TRUE(headerOf({"a"}).hasTrailingNewline);
}

TEST(POHeaderTest, LooksUpFieldsByTrimmedCaseInsensitiveName) {
    // The first colon separates name from value, so "X-Note: a: b" reads as "a: b". Spaces and
    // tabs around both are ignored when a field is read, but line() returns the stored line as it
    // is.
    POHeader h = headerOf({"Language: uk", "X-Note: a: b", "  Team\t:  \tvalue  ", "Empty:", "Language: de",
                           "no colon here", "Ünïcode-Field: x", "Cr: v\r"});
    EXPECT_EQ(h.value("language"), "uk");
    EXPECT_EQ(h.value("LANGUAGE"), "uk");          // the first of two
    EXPECT_EQ(h.value(" Language"), std::nullopt); // the key is taken as given
    EXPECT_EQ(h.value("X-Note"), "a: b");
    EXPECT_EQ(h.value("team"), "value");
    EXPECT_EQ(h.line("team"), "  Team\t:  \tvalue  ");
    EXPECT_EQ(h.value("Empty"), "");
    EXPECT_EQ(h.value("no colon here"), std::nullopt);
    EXPECT_EQ(h.value("ÜNÏCODE-FIELD"), "x");
    EXPECT_EQ(h.value("U\u0308ni\u0308code-field"), "x"); // canonically equivalent key
    EXPECT_EQ(h.value("Cr"), "v\r");                      // line breaks are not trimmed
    EXPECT_EQ(h.language(), "uk");
    // A blank Language field is reported as absent, although value() would give an empty string.
    EXPECT_EQ(headerOf({"Language:  "}).language(), std::nullopt);
    EXPECT_EQ(headerOf({}).language(), std::nullopt);
}

TEST(POHeaderTest, SetAndRemoveTouchOnlyMatchingLinesByteForByte) {
    for (std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CRLF");
        std::string text = "Project-Id-Version: demo" + eol + "Language: uk" + eol + "odd line" + eol +
                           "  X-Keep :  spaced  " + eol + "language: ru" + eol;
        POHeader h = POHeader::fromText(text);
        std::string cr = eol == "\r\n" ? "\r" : "";

        POHeader set = h;
        // setValue rewrites the first matching line in place with the key spelled as in the call.
        // The later "language: ru" stays.
        set.setValue("de", "LANGUAGE");
        // The replaced line is taken as given, without the carriage return it had.
        EXPECT_EQ(set.text(), "Project-Id-Version: demo" + eol + "LANGUAGE: de\n" + "odd line" + eol +
                                  "  X-Keep :  spaced  " + eol + "language: ru" + eol);

        POHeader appended = h;
        // The value is not trimmed: its leading space follows the one written after the colon,
        // hence two spaces. The appended line ends in a bare line feed even in a CRLF header.
        appended.setValue(" raw value ", "X-New");
        EXPECT_EQ(appended.text(), text + "X-New:  raw value \n");

        POHeader removed = h;
        // Unlike setValue, removeValue drops all matching lines, here both "Language: uk" and
        // "language: ru".
        removed.removeValue("language");
        EXPECT_EQ(removed.text(),
                  "Project-Id-Version: demo" + eol + "odd line" + eol + "  X-Keep :  spaced  " + eol);

        POHeader none = h;
        none.removeValue("Absent");
        EXPECT_EQ(none.text(), text);
        // In a CRLF header the value ends in a carriage return, which is not trimmed and so
        // shields the two spaces before it.
        EXPECT_EQ(h.value("x-keep"), cr.empty() ? "spaced" : "spaced  \r");
        EXPECT_EQ(h.value("Project-Id-Version"), "demo" + cr);
    }
}

TEST(POHeaderTest, ListsPrimaryExtraAndNonEmptyLines) {
    POHeader h = headerOf({"Language: uk", "", "X-Generator: tool", " \t", "x-generator: again",
                           "language: ru", ": no name", "Content-type: text/plain", "plain line"});
    auto primary = h.primaryFields();
    // There is one pair for each primary key, in the order of primaryKeys. Absent fields appear
    // with an empty value, and a repeated Language gives its first value.
    ASSERT_EQ(primary.size(), 9u);
    for (std::size_t i = 0; i < primary.size(); ++i)
        EXPECT_EQ(primary[i].first, POHeader::primaryKeys[i]);
    EXPECT_EQ(primary[1].second, "uk");
    EXPECT_EQ(primary[5].second, "text/plain");
    EXPECT_EQ(primary[0].second, "");
    // Repeated extra fields are each listed with their own spelling. A second Language line is
    // still primary, and lines without a name or a colon are not fields.
    EXPECT_EQ(h.extraFields(),
              (std::vector<POHeader::Field>{{"X-Generator", "tool"}, {"x-generator", "again"}}));
    // Lines of nothing but spaces and tabs count as empty; malformed ones are kept.
    EXPECT_EQ(h.nonEmptyLines(),
              (Lines{"Language: uk", "X-Generator: tool", "x-generator: again", "language: ru", ": no name",
                     "Content-type: text/plain", "plain line"}));
}

TEST(POHeaderTest, ReadsCharsetParameter) {
    struct Case {
        std::optional<std::string> contentType;
        std::optional<std::string> charset;
    };
    // Parameters are split at semicolons and names must match in full, so "charsets=x" is passed
    // over. Quotes of either kind are removed. An empty parameter gives an empty string, which
    // differs from having no charset.
    const Case cases[] = {
        {"text/plain; charset=\"utf-8\"", "utf-8"},
        {"text/plain; CHARSET=UTF-8", "UTF-8"},
        {"text/plain", std::nullopt},
        {std::nullopt, std::nullopt},
        {"text/plain; charset=", ""},
        {"text/plain;;  charset= 'ISO-8859-2' ; format=flowed", "ISO-8859-2"},
        {"charset=koi8-r", "koi8-r"},
        {"text/plain; charsets=x; charset=cp1251", "cp1251"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contentType.value_or("<absent>"));
        POHeader h = headerOf({"Language: uk"});
        if (c.contentType)
            h.setValue(*c.contentType, "Content-Type");
        EXPECT_EQ(h.charset(), c.charset);
    }
}

TEST(POHeaderTest, ForcesCharsetToUTF8KeepingOtherParameters) {
    struct Case {
        std::optional<std::string> contentType;
        std::string result;
    };
    // The old charset is taken out, the other parameters keep their order and the new charset goes
    // last. An empty media type becomes text/plain.
    const Case cases[] = {
        {"text/html;charset=latin1; format=flowed", "text/html; format=flowed; charset=UTF-8"},
        {"", "text/plain; charset=UTF-8"},
        {"; charset=ISO-8859-1", "text/plain; charset=UTF-8"},
        {std::nullopt, "text/plain; charset=UTF-8"},
        {"text/plain", "text/plain; charset=UTF-8"},
        {"text/plain; CharSet=UTF-16;; a=b", "text/plain; a=b; charset=UTF-8"},
        // A leading charset is no media type: keeping it would leave two conflicting declarations.
        {"charset=ISO-8859-1", "text/plain; charset=UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contentType.value_or("<absent>"));
        // Content-Type is removed and put back in lower case at index 1, so the checks below can
        // show that the line is replaced where it stands and gets its usual spelling. When absent
        // it is appended at the end.
        POHeader h = headerOf({"A: 1", "Content-Type: old", "B: 2"});
        h.removeValue("content-type");
        if (c.contentType)
            h.lines.insert(h.lines.begin() + 1, "content-type: " + *c.contentType);
        h.setCharsetUTF8();
        EXPECT_EQ(h.value("Content-Type"), c.result);
        EXPECT_EQ(h.charset(), "UTF-8");
        EXPECT_EQ(h.lines.front(), "A: 1");
        if (c.contentType)
            EXPECT_EQ(h.lines[1], "Content-Type: " + c.result);
        else
            EXPECT_EQ(h.lines.back(), "Content-Type: " + c.result);
    }
}

TEST(POHeaderTest, ReadsDeclaredPluralFormCount) {
    struct Case {
        std::optional<std::string> pluralForms;
        std::optional<std::int64_t> declared;
    };
    // Parts are split at semicolons, then into name and number at the equals sign. Leading equals
    // signs are skipped, but "nplurals==2" leaves "=2", which is no number. The value must fit a
    // signed 64-bit integer: 9223372036854775807 is accepted, one more gives no result. Negative
    // numbers are returned as they are.
    const Case cases[] = {
        {"nplurals=3; plural=(n%10==1 ? 0 : 1);", 3},
        {" NPlurals = 2 ;plural=n!=1", 2},
        {"plural=n!=1; nplurals=x; nplurals=2", std::nullopt}, // the first nplurals part decides
        {"nplurals=-1;", -1},
        {"nplurals=+4", 4},
        {"==nplurals=5", 5},
        {"nplurals=; nplurals=6", 6}, // an empty rest does not count as a part
        {"nplurals==2", std::nullopt},
        {"nplurals=9223372036854775807", INT64_MAX},
        {"nplurals=9223372036854775808", std::nullopt},
        {"nplurals=-9223372036854775808", INT64_MIN},
        {"nplurals=2 3", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pluralForms.value_or("<absent>"));
        POHeader h = headerOf({"Language: uk"});
        if (c.pluralForms)
            h.lines.push_back("Plural-Forms: " + *c.pluralForms);
        EXPECT_EQ(h.declaredPluralFormCount(), c.declared);
        // The fallback of 2 applies just when nothing could be read. A declared -1 passes through
        // here, whereas POCatalog's own count rejects it.
        EXPECT_EQ(h.pluralFormCount(), c.declared.value_or(2));
        // The formula is the entire field value after trimming, even when its nplurals part cannot
        // be read.
        EXPECT_EQ(h.pluralFormula(),
                  c.pluralForms
                      ? std::optional<std::string>(std::string(Unicode::trimHorizontalSpace(*c.pluralForms)))
                      : std::nullopt);
    }
}

TEST(POHeaderTest, DefaultHeaderCarriesProjectDateLanguageAndPluralRule) {
    auto now = std::chrono::system_clock::now();
    POHeader uk = POHeader::makeDefault(std::string("uk"), "demo 1.0", now);
    // A language with a known plural rule gets Plural-Forms as a ninth line after the eight
    // standard ones.
    ASSERT_EQ(uk.lines.size(), 9u);
    EXPECT_TRUE(uk.hasTrailingNewline);
    EXPECT_EQ(uk.lines[0], "Project-Id-Version: demo 1.0");
    EXPECT_EQ(uk.lines[4], "Language: uk");
    EXPECT_EQ(uk.lines[8], "Plural-Forms: " + PluralRules::rule("uk")->expression);
    // Index 2 is left out because it holds the revision date, which depends on the time passed in.
    for (std::size_t i : {1, 3, 5, 6, 7})
        EXPECT_EQ(uk.lines[i], POHeader::defaultLines[i]);

    // No plural rule is found for this language, so the Plural-Forms line is omitted rather than
    // guessed.
    POHeader unknown = POHeader::makeDefault(std::string("kk"), "", now);
    ASSERT_EQ(unknown.lines.size(), 8u);
    EXPECT_EQ(unknown.lines[4], "Language: kk");
    EXPECT_EQ(unknown.lines[0], "Project-Id-Version: ");

    // An empty language and an absent one must give the same header.
    for (auto language : {std::optional<std::string>(""), std::optional<std::string>()}) {
        POHeader none = POHeader::makeDefault(language, "", now);
        ASSERT_EQ(none.lines.size(), 8u);
        EXPECT_EQ(none.lines[4], "Language: ");
    }
}

TEST(POHeaderTest, RevisionDateMatchesTheSystemClockFormatInTheLocalZone) {
    if (!TestSupport::hasCommand("date"))
        GTEST_SKIP() << "date(1) is not available";
    // A zone with a 45-minute offset and one with summer time; then whatever zone the machine has.
    const std::int64_t seconds[] = {0, 1772719620 /* 2026-03-05 */, 1751400000 /* July 2025 */, 4102444799};
    // An empty name leaves the machine's own zone in force. St. John's adds a negative offset that
    // is not a whole hour, and time 0 tests rules of the past: Kathmandu was at +0530 in 1970 and
    // is at +0545 now.
    for (const char *zone : {"Asia/Kathmandu", "Europe/Berlin", "America/St_Johns", ""}) {
        SCOPED_TRACE(zone);
        // Without the system's zone file date(1) would fall back to UTC while ICU has its own data.
        if (*zone && !std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone))
            continue;
        // Declared inside the loop, so an override is destroyed before the next zone is set.
        std::optional<TestSupport::ZoneOverride> override;
        if (*zone)
            override.emplace(zone);
        for (auto s : seconds) {
            // The field name is part of the date format, so the output can be compared with a
            // complete header line.
            auto expected =
                TestSupport::run("date -d @" + std::to_string(s) + " '+PO-Revision-Date: %Y-%m-%d %H:%M%z'");
            ASSERT_EQ(expected.status, 0) << expected.err;
            // Header lines are stored without their line feed, so the one printed by date(1) has
            // to go.
            while (!expected.out.empty() && expected.out.back() == '\n')
                expected.out.pop_back();
            auto time = std::chrono::system_clock::time_point(std::chrono::seconds(s));
            EXPECT_EQ(POHeader::makeDefault(std::nullopt, "", time).lines[2], expected.out);
        }
    }
}

TEST(POHeaderTest, EqualityAndHashFollowLinesAndTrailingNewline) {
    // The two texts encode é differently but are canonically equivalent, so they must be equal and
    // share a hash. A missing final newline or an extra line makes headers unequal.
    POHeader a = POHeader::fromText("A: é\n");
    POHeader b = POHeader::fromText("A: e\u0301\n");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<POHeader>{}(a), std::hash<POHeader>{}(b));
    EXPECT_NE(a, POHeader::fromText("A: é"));
    EXPECT_NE(a, POHeader::fromText("A: é\nB: 1\n"));
}
