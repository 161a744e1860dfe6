/*
 * Checks the PO text that POWriter makes from catalogs built in memory. Entries come from the
 * small helpers below and go through serialize or data for a whole catalog, through render for a
 * single entry, or through the detail functions for separately formatted pieces. Most expectations
 * are complete strings, so a change in order, blanks or line breaks fails them. One test instead
 * lets msgfmt compile the output and Python read the values back, and the last one compares split
 * formatting with the text a single worker gives.
 */
#include "core/po/POWriter.h"
#include "core/po/POString.h"

#include "tests/support/LargeCatalog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace VelaCore;

namespace {

// Without the second argument the entry has no translations at all, which is not the same as one
// empty translation; the tests for missing translations rely on it.
POEntry entry(std::string msgid, std::vector<std::string> translations = {}) {
    POEntry e;
    e.msgid = std::move(msgid);
    e.translations = std::move(translations);
    return e;
}

// A header is an entry with an empty msgid and no context, whose single translation holds all the
// fields.
POEntry header(std::string text) {
    return entry("", {std::move(text)});
}

// The line ending here is the catalog's own, which the writer uses when its options name none.
POCatalog catalogOf(std::vector<POEntry> entries, std::string lineEnding = "\n") {
    POCatalog c;
    c.entries = std::move(entries);
    c.lineEnding = std::move(lineEnding);
    return c;
}

// Ends with a line feed so that further header fields can be appended directly.
const std::string utf8Header = "Content-Type: text/plain; charset=UTF-8\n";

} // namespace

// With no entries there is not even a final line ending, in the string form or in the byte form.
TEST(POWriterTest, EmptyCatalogIsZeroBytes) {
    EXPECT_EQ(POWriter::serialize(POCatalog{}), "");
    EXPECT_TRUE(POWriter::data(POCatalog{}).empty());
}

// An option, when given, wins over the catalog's ending. Only "\r\n" is taken as it is; a lone
// "\r" from either source gives "\n". The fourth row shows that such an option does not fall back
// to the catalog's "\r\n".
TEST(POWriterTest, LineEndingComesFromOptionsOrCatalog) {
    struct Case {
        std::string catalogEnding;
        std::optional<std::string> option;
        std::string eol;
    };
    const Case cases[] = {
        {"\r\n", std::nullopt, "\r\n"}, {"\n", std::nullopt, "\n"}, {"\n", "\r\n", "\r\n"},
        {"\r\n", "\r", "\n"},           {"\r\n", "\n", "\n"},       {"\r", std::nullopt, "\n"},
    };
    for (const auto &c : cases) {
        // The line feed in the second msgid forces the form with an empty first string, so the
        // ending is checked after keyword lines, after continuation lines and on the blank line
        // between entries. Inside the value it stays the escape \n whatever the ending is.
        auto cat = catalogOf({entry("a", {"b"}), entry("c\nd", {"e"})}, c.catalogEnding);
        std::string expected = "msgid \"a\"" + c.eol + "msgstr \"b\"" + c.eol + c.eol + "msgid \"\"" + c.eol +
                               "\"c\\n\"" + c.eol + "\"d\"" + c.eol + "msgstr \"e\"" + c.eol;
        EXPECT_EQ(POWriter::serialize(cat, {c.option, std::nullopt}), expected);
    }
}

TEST(POWriterTest, WrapWidthIsClampedAndNoWrapFlagDisablesIt) {
    const std::string words =
        "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp "
        "qqqq rrrr ssss tttt uuuu vvvv wwww xxxx yyyy zzzz";
    auto lineCount = [](const std::string &s) { return std::count(s.begin(), s.end(), '\n'); };
    auto cat = catalogOf({entry(words, {"x"})});
    // At 20 columns the 18-column lines hold three words; at 1000 everything is on one line.
    EXPECT_EQ(POWriter::serialize(cat, {std::nullopt, 5}), POWriter::serialize(cat, {std::nullopt, 20}));
    // The 26 words at three a line fill eight lines and leave two words for a ninth. Around them
    // stand the line with the empty msgid string and the msgstr line, 11 in all.
    EXPECT_EQ(lineCount(POWriter::serialize(cat, {std::nullopt, 5})), 1 + 9 + 1);
    // The words take 26 * 4 + 25 = 129 columns, so any wrapping near the usual 79 would show up
    // here.
    EXPECT_EQ(POWriter::serialize(cat, {std::nullopt, 5000}), "msgid \"" + words + "\"\nmsgstr \"x\"\n");

    POEntry noWrap = entry(words, {"x\ny"});
    // The flag matches without regard to case. It stops wrapping by width only: the line feed in
    // the translation still splits it into two strings, and references are still folded.
    noWrap.flags = {"c-format", "No-Wrap"};
    std::string ref(30, 'r');
    // Each piece has 32 characters, so two of them make 2 + 2 * 33 = 68 columns and a third would
    // make 101. Two on a line show that references fold at 79 and not at the width of 20 given for
    // strings.
    noWrap.references = {ref + ":1 " + ref + ":2 " + ref + ":3"};
    EXPECT_EQ(POWriter::serialize(catalogOf({noWrap}), {std::nullopt, 20}),
              "#: " + ref + ":1 " + ref + ":2\n#: " + ref + ":3\n#, c-format, No-Wrap\nmsgid \"" + words +
                  "\"\nmsgstr \"\"\n\"x\\n\"\n\"y\"\n");
    noWrap.flags = {" no-wrap"}; // surrounding blanks prevent the match
    EXPECT_GT(lineCount(POWriter::serialize(catalogOf({noWrap}), {std::nullopt, 20})), 6);
}

TEST(POWriterTest, WritesCommentsFlagsAndPreviousValuesInCanonicalOrder) {
    POEntry e = entry("Open", {"Відкрити"});
    // These follow the "#" unchanged, trailing blanks included, which is why "~ kept" comes out as
    // "#~ kept".
    e.otherComments = {" raw  ", "~ kept"};
    // Fuzzy goes first in whatever case it is spelled, then the format flags, the range and
    // no-wrap, and after them the unknown flags in their given order. The blank flag is dropped,
    // and "a\nb" becomes two flags, since a raw line feed would break the comment line.
    e.flags = {"x", "range: 0..5", "no-wrap", "c-format", "FUZZY", "python-format", " ", "a\nb"};
    // References are split at blanks and tabs and joined again with single spaces; an empty string
    // adds nothing.
    e.references = {"src/a.c:1\tsrc/b.c:2", "", "src/c.c:3"};
    // Extracted comments are trimmed on both sides. One that is blank still gives a bare "#."
    // line, and "\r\n" counts as one line break.
    e.extractedComments = {"  extracted  ", "  ", "two\r\nlines"};
    // Only trailing blanks go here: two leading blanks plus the one after "#" make the three in
    // the expected text. A lone "\r" also starts a new comment line.
    e.translatorComments = {"   ", "  lead kept \t", "x\ry"};
    e.previousMsgid = "Opn";
    e.previousContext = "old";
    e.context = "menu";
    // The rendered entry ends without a line ending; serialize adds it, together with the blank
    // line between entries.
    EXPECT_EQ(POWriter::render(e, 79, false),
              "#\n"
              "#   lead kept\n"
              "# x\n"
              "# y\n"
              "#. extracted\n"
              "#.\n"
              "#. two\n"
              "#. lines\n"
              "#: src/a.c:1 src/b.c:2 src/c.c:3\n"
              "#, FUZZY, c-format, python-format, range: 0..5, no-wrap, x, a, b\n"
              "# raw  \n"
              "#~ kept\n"
              "#| msgctxt \"old\"\n"
              "#| msgid \"Opn\"\n"
              "msgctxt \"menu\"\n"
              "msgid \"Open\"\n"
              "msgstr \"Відкрити\"");
}

// Each path has 11 characters but 16 bytes. Counting bytes would close the first line after four
// references, at 2 + 4 * 17 = 70, instead of six.
TEST(POWriterTest, ReferencesArePackedByCharactersUpToSeventyNine) {
    POEntry e = entry("x");
    std::vector<std::string> refs;
    for (int i = 0; i < 12; ++i)
        refs.push_back("файл/ü" + std::to_string(i) + ".c:1"); // 11 characters each, more bytes
    e.references = refs;
    // The limit of 79 for reference lines holds even when strings are not wrapped at all.
    std::string lines = POWriter::render(e, POString::unlimitedWidth, false);
    // "#:" then six pieces of 1 + 11 characters make 74; a seventh would make 86.
    auto first = lines.substr(0, lines.find('\n'));
    EXPECT_EQ(first, "#: файл/ü0.c:1 файл/ü1.c:1 файл/ü2.c:1 файл/ü3.c:1 файл/ü4.c:1 файл/ü5.c:1");
    std::string longPiece(100, 'p');
    // One string may hold several references. A piece longer than the limit is never cut: it gets
    // a line of its own, and the next piece starts another.
    e.references = {"a.c:1 " + longPiece + " b.c:2"};
    EXPECT_EQ(POWriter::render(e, 40, false),
              "#: a.c:1\n#: " + longPiece + "\n#: b.c:2\nmsgid \"x\"\nmsgstr \"\"");
}

// Continuation strings need the "#~ " prefix as much as the keywords do, or they would be read as
// live text. Previous values change from "#| " to "#~| ", while translator comments and flags keep
// their usual prefixes.
TEST(POWriterTest, ObsoleteEntriesPrefixEveryKeywordLine) {
    POEntry e = entry("one\ntwo", {"один\nдва", "x"});
    e.msgidPlural = "many";
    e.previousMsgid = "old\nvalue";
    e.translatorComments = {"note"};
    e.flags = {"fuzzy"};
    e.isObsolete = true;
    EXPECT_EQ(POWriter::render(e, 79, false), "# note\n"
                                              "#, fuzzy\n"
                                              "#~| msgid \"\"\n"
                                              "#~| \"old\\n\"\n"
                                              "#~| \"value\"\n"
                                              "#~ msgid \"\"\n"
                                              "#~ \"one\\n\"\n"
                                              "#~ \"two\"\n"
                                              "#~ msgid_plural \"many\"\n"
                                              "#~ msgstr[0] \"\"\n"
                                              "#~ \"один\\n\"\n"
                                              "#~ \"два\"\n"
                                              "#~ msgstr[1] \"x\"");
}

TEST(POWriterTest, MissingTranslationsGiveOneEmptyMsgstr) {
    POEntry plural = entry("file");
    // An empty plural is still a plural: being set, not being non-empty, selects the msgid_plural
    // line and the indexed msgstr[0].
    plural.msgidPlural = "";
    EXPECT_EQ(POWriter::render(plural, 79, false), "msgid \"file\"\nmsgid_plural \"\"\nmsgstr[0] \"\"");
    EXPECT_EQ(POWriter::render(entry("file"), 79, false), "msgid \"file\"\nmsgstr \"\"");
}

TEST(POWriterTest, DomainLineOnlyWhenTheDomainChanges) {
    auto withDomain = [](std::string id, std::optional<std::string> domain) {
        POEntry e = entry(std::move(id), {"t"});
        e.domain = std::move(domain);
        return e;
    };
    // Entry 3 has no domain, so it writes no line and also leaves the current domain as it was.
    // Entry 4 is therefore still compared with "A" and needs no new line.
    auto cat = catalogOf({withDomain("1", "A"), withDomain("2", "A"), withDomain("3", std::nullopt),
                          withDomain("4", "A"), withDomain("5", "B")});
    EXPECT_EQ(POWriter::serialize(cat), "domain \"A\"\nmsgid \"1\"\nmsgstr \"t\"\n\n"
                                        "msgid \"2\"\nmsgstr \"t\"\n\n"
                                        "msgid \"3\"\nmsgstr \"t\"\n\n"
                                        "msgid \"4\"\nmsgstr \"t\"\n\n"
                                        "domain \"B\"\nmsgid \"5\"\nmsgstr \"t\"\n");
}

// Each line feed ends a string, which puts every field on its own line. The charset in the output
// becomes UTF-8 whatever the header says, and this is done on the written text, not in the
// catalog.
TEST(POWriterTest, HeaderIsWrittenFieldPerLineAndDeclaresUTF8) {
    POCatalog cat = catalogOf({header("Project-Id-Version: x\nContent-Type: text/plain; charset=ISO-8859-1\n"
                                      "Plural-Forms: nplurals=2; plural=(n != 1);\n"),
                               entry("a", {"b"})});
    // The flag must have no effect on the output: the first byte is checked below against 0xEF,
    // with which a UTF-8 byte order mark begins.
    cat.hadBOM = true;
    auto text = POWriter::serialize(cat, {std::nullopt, 79});
    EXPECT_EQ(text, "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: x\\n\"\n"
                    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\nmsgid \"a\"\nmsgstr \"b\"\n");
    EXPECT_EQ(cat.entries[0].translations[0].find("UTF-8"), std::string::npos)
        << "the catalog is not changed";
    auto bytes = POWriter::data(cat);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), POWriter::serialize(cat));
    EXPECT_NE(bytes[0], 0xEF);
    // Without a header entry none is added.
    EXPECT_EQ(POWriter::serialize(catalogOf({entry("a", {"b"})})), "msgid \"a\"\nmsgstr \"b\"\n");
}

namespace {

// Reads a MO file with Python's gettext and prints {"ctx\u0004id" or "id": [forms...]} as JSON.
const char *readMOScript = R"PY(
import gettext, json, sys
with open(sys.argv[1], 'rb') as f:
    t = gettext.GNUTranslations(f)
out = {}
for k, v in t._catalog.items():
    if isinstance(k, tuple):
        out.setdefault(k[0], []).append([k[1], v])
    else:
        out[k] = [[0, v]]
json.dump({k: [s for _, s in sorted(v)] for k, v in out.items()}, sys.stdout)
)PY";

} // namespace

TEST(POWriterTest, GNUToolsReadBackEveryValueAtEveryWidth) {
    if (!TestSupport::hasCommand("msgfmt") || !TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "msgfmt or python3 is missing";
    // Values never begin with a line feed, so msgfmt -c finds msgid and msgstr consistent.
    std::vector<POEntry> entries = {
        header(utf8Header + "Plural-Forms: nplurals=3; plural=(n%10==1 ? 0 : 2);\n")};
    const std::vector<std::string> values = {
        "plain",
        "tab\there, bell\a, backspace\b, vt\v, ff\f, cr\r, esc\x1b, del\x7f, nul-free",
        "quotes \"inside\" and back\\slashes \\n not a newline",
        "line one\nline two\n\nline four\n",
        "日本語のテキストはとても長いので、改行されるべきです。日本語のテキストはとても長いので、改行されます"
        "。",
        "Довгий український текст, який має бути перенесений на кілька рядків, бо він дуже довгий.",
        "mixed e\u0301\u0301 marks, emoji \U0001F600\U0001F600 and wide Ｗｉｄｅ forms (ok) [yes] {no} <a>",
        "a-very-long-hyphenated-word-that-goes-on-and-on-and-on-and-on-and-on-and-on-and-on-until-the-end",
        "https://example.org/a/very/long/path/that/keeps/going/and/going/index.html?x=1&y=2#frag",
        "100% $5 +3 -4 50/50 3.14 1,000 ¡olé! ¿qué? «цитата» „Zitat“ “quote” 'single'",
        " leading and trailing spaces ",
        "ends with a line feed\n",
        std::string(200, 'x'),
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Both msgid and translation end with the same value, so a final line feed is in both or
        // in neither, as msgfmt -c demands. The number keeps the keys distinct.
        POEntry e = entry("id " + std::to_string(i) + " " + values[i], {values[i]});
        // Every third entry gets a context and every fourth a plural; index 10 gets both.
        if (i % 3 == 1)
            e.context = "ctx " + values[(i + 1) % values.size()];
        if (i % 4 == 2) {
            e.msgidPlural = "plural " + values[i];
            // Three forms are needed because msgfmt -c compares their count with nplurals=3 in the
            // header.
            e.translations = {values[i], "1 " + values[i], "2 " + values[i]};
        }
        entries.push_back(e);
    }
    POEntry obsolete = entry("gone", {"пішло"});
    obsolete.isObsolete = true;
    entries.push_back(obsolete);
    auto cat = catalogOf(entries);

    TestSupport::TempDir dir;
    // The narrow width breaks nearly every value, and the last round leaves the width to the
    // writer's default. The values read back must be the same each time.
    for (std::optional<std::int64_t> width :
         {std::optional<std::int64_t>(20), std::optional<std::int64_t>(79), std::optional<std::int64_t>()}) {
        TestSupport::writeFile(dir / "out.po", POWriter::serialize(cat, {std::nullopt, width}));
        auto fmt = TestSupport::run("msgfmt -c -o " + TestSupport::shellQuote((dir / "out.mo").string()) +
                                    " " + TestSupport::shellQuote((dir / "out.po").string()));
        ASSERT_EQ(fmt.status, 0) << fmt.err;
        auto read = TestSupport::run("python3 -c " + TestSupport::shellQuote(readMOScript) + " " +
                                     TestSupport::shellQuote((dir / "out.mo").string()));
        ASSERT_EQ(read.status, 0) << read.err;
        auto got = nlohmann::json::parse(read.out);
        for (const auto &e : cat.entries) {
            if (e.isObsolete || e.isHeader())
                continue;
            // A MO file stores the context, the byte 4 and the msgid as one key. The plural text
            // is not part of it.
            std::string key = e.context ? *e.context + "\x04" + e.msgid : e.msgid;
            ASSERT_TRUE(got.contains(key)) << key;
            // The script sorts plural forms by index and wraps a single translation in a list, so
            // both kinds compare directly with translations.
            EXPECT_EQ(got[key].get<std::vector<std::string>>(), e.translations) << key;
        }
        EXPECT_FALSE(got.contains("gone"));
    }
}

// Splitting must not show in the text. A domain line depends on the entries before it, so a range
// that begins inside a run of one domain has to take account of what precedes the range.
TEST(POWriterTest, RangesFormattedInParallelJoinToTheOneThreadText) {
    const POCatalog catalog = TestSupport::largeVariedCatalog(6000);
    POWriter::Options options;
    options.wrapWidth = 79;
    options.lineEnding = "\r\n";
    auto joined = [](const std::vector<std::string> &parts) {
        std::string out;
        for (const auto &part : parts)
            out += part;
        return out;
    };
    const auto serial = POWriter::detail::serializeParts(catalog, options, 1);
    // Stops here on a wrong count, since front() is used below as the reference text.
    ASSERT_EQ(serial.size(), 1u);
    // Many small ranges put range boundaries inside domain runs and next to the header.
    for (std::size_t workers : {2u, 7u, 16u}) {
        const auto parts = POWriter::detail::serializeParts(catalog, options, workers);
        EXPECT_EQ(parts.size(), workers);
        EXPECT_EQ(joined(parts), serial.front()) << workers << " workers";
    }
    EXPECT_EQ(POWriter::serialize(catalog, options), serial.front());
    const auto data = POWriter::data(catalog, options);
    EXPECT_EQ(std::string(data.begin(), data.end()), serial.front());

    // Many ranges formatted a few at a time, as the file is streamed.
    std::string streamed;
    // The callback appends each piece as it arrives and takes no lock, so the pieces have to come
    // in catalog order and one at a time.
    POWriter::detail::formatRanges(catalog, options, 37, 4, [&](std::string &text) { streamed += text; });
    EXPECT_EQ(streamed, serial.front());
    streamed.clear();
    // The view is copied at once, so nothing here relies on it after the callback returns.
    POWriter::serializeInto(catalog, options, [&](std::string_view text) { streamed += text; });
    EXPECT_EQ(streamed, serial.front());

    // More workers than entries: empty ranges are empty pieces.
    const POCatalog small = TestSupport::largeVariedCatalog(3);
    EXPECT_EQ(joined(POWriter::detail::serializeParts(small, options, 16)),
              POWriter::serialize(small, options));
}
