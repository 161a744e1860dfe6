/*
 * Checks how source-extraction settings are read from catalog header lines, written back into them
 * and resolved against folders. Header lines become a POHeader, SourceSettings is built from it,
 * and applying() returns a new header that is compared line by line or read again, so most writing
 * checks are also round trips. The header tests turn on an own prefix and a foreign one: own
 * fields take precedence on reading, and shared fields are mirrored to the foreign prefix on
 * writing. Path tests compare purely lexical results with fixed cases and a real link on disk. Two
 * tests take their expected values from a Python script that computes the same answers
 * independently, and they skip when python3 is absent.
 */
#include "core/extraction/SourceSettings.h"
#include "core/extraction/SourceExtractionError.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <random>

using namespace VelaCore;
namespace fs = std::filesystem;

namespace VelaCore {
// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SourceSettings. Without it a failed EXPECT_EQ on two settings could not show which field
// differs.
void PrintTo(const SourceSettings &s, std::ostream *os) {
    // Quoting each item keeps blanks visible, so " c" and "c" look different in a failure message.
    auto list = [&](const std::vector<std::string> &l) {
        *os << "[";
        for (const auto &x : l)
            *os << "\"" << x << "\" ";
        *os << "]";
    };
    *os << "{basePath \"" << s.basePath << "\" paths ";
    list(s.paths);
    *os << " excluded ";
    list(s.excludedPaths);
    *os << " keywords ";
    list(s.keywords);
    *os << " defaults " << s.useDefaultKeywords << " extensions ";
    list(s.extensions);
    *os << " charset \"" << s.charset << "\"}";
}
} // namespace VelaCore

namespace {
using Lines = std::vector<std::string>;

POHeader headerOf(Lines lines) {
    return POHeader::fromLines(std::move(lines));
}

SourceSettings read(Lines lines) {
    return SourceSettings(headerOf(std::move(lines)));
}

const Lines standardLines{"Project-Id-Version: demo", "Language: uk",
                          "Content-Type: text/plain; charset=UTF-8"};

// Extra lines go after the three standard ones, so the tests also show that ordinary fields ahead
// of the source fields do not disturb reading. The shared constant is copied, never changed.
Lines with(Lines extra) {
    Lines lines = standardLines;
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
}
} // namespace

TEST(SourceSettingsTest, HeaderWithoutSourceFieldsReadsAsDefaults) {
    const SourceSettings s = read(standardLines);
    EXPECT_EQ(s, SourceSettings());
    EXPECT_EQ(s.basePath, ".");
    EXPECT_TRUE(s.paths.empty() && s.excludedPaths.empty() && s.keywords.empty());
    EXPECT_TRUE(s.useDefaultKeywords);
    EXPECT_EQ(s.extensions.size(), 29u);
    EXPECT_EQ(s.charset, "UTF-8");
    // A header made from empty text has no fields to read, and it must give the same defaults as a
    // header with only unrelated fields.
    EXPECT_EQ(SourceSettings(POHeader::fromText("")), SourceSettings());
}

// Each case is a header and the settings it must give. The cases cover three separate questions:
// which prefix is chosen, how names are matched once it is chosen, and how a raw value becomes a
// setting.
TEST(SourceSettingsTest, ReadsEachFieldUnderTheChosenPrefix) {
    struct Case {
        const char *what;
        Lines lines;
        SourceSettings expected;
    };
    const SourceSettings d;
    // Starts from a copy of the defaults, so a case names just the fields it expects to differ and
    // the comparison still covers the others.
    auto change = [&](auto fn) {
        SourceSettings s = d;
        fn(s);
        return s;
    };
    const Case cases[] = {
        {"own fields win over earlier foreign ones",
         with({"X-Acme-Basepath: ../foreign", "X-Acme-SearchPath-0: f", "X-Quillmarch-Basepath: ..",
               "X-Quillmarch-SearchPath-0: src"}),
         change([](auto &s) {
             // Order in the header does not matter here: the foreign fields come first, yet
             // nothing of them is mixed in once own fields exist.
             s.basePath = "..";
             s.paths = {"src"};
         })},
        {"foreign fields alone are read under their prefix",
         with({"X-Acme-Basepath: ..", "X-Acme-SearchPath-0: .", "X-Acme-KeywordsList: __;_e",
               "X-Acme-SourceCharset: ISO-8859-1", "X-Other-Basepath: /elsewhere"}),
         change([](auto &s) {
             // The first foreign prefix found is used alone, so the later X-Other-Basepath has no
             // effect even though it is absolute.
             s.basePath = "..";
             s.paths = {"."};
             s.keywords = {"__", "_e"};
             s.charset = "ISO-8859-1";
         })},
        {"numbered fields sort by number, equal numbers in header order",
         with({"X-Quillmarch-SearchPath-2: two", "X-Quillmarch-SearchPath-0: zero",
               "X-Quillmarch-SearchPath-10: ten", "X-Quillmarch-SearchPath-+2: two again",
               "X-Quillmarch-SearchPath--1: minus", "X-Quillmarch-SearchPath-x: ignored",
               "X-Quillmarch-SearchPath-: ignored", "x-quillmarch-searchpathexcluded-0: vendor"}),
         change([](auto &s) {
             // Suffixes are compared as signed integers: -1, 0, 2, +2, 10. As text, 10 would come
             // before 2. Since +2 equals 2, those two keep their header order, which needs a
             // stable sort. The suffixes "x" and "" are not numbers, so their lines are dropped.
             s.paths = {"minus", "zero", "two", "two again", "ten"};
             s.excludedPaths = {"vendor"};
         })},
        {"keyword lists drop empty pieces but keep blanks", with({"X-Quillmarch-KeywordsList: a;;b; c;"}),
         change([](auto &s) {
             // Splitting "a;;b; c;" at semicolons gives "a", "", "b", " c" and "". The two empty
             // pieces go, while the blank before c stays because pieces are not trimmed.
             s.keywords = {"a", "b", " c"};
         })},
        {"present but empty values", with({"X-Quillmarch-Basepath:", "X-Quillmarch-SourceExtensions:  "}),
         change([](auto &s) {
             // A field that is present but empty overrides the default: the base path becomes ""
             // instead of ".", and a value of blanks gives no extensions instead of the 29
             // defaults.
             s.basePath = "";
             s.extensions = {};
         })},
        {"only exact lower-case no turns default keywords off", with({"X-Quillmarch-UseDefaultKeywords: No"}),
         d},
        {"false is not no", with({"X-Quillmarch-UseDefaultKeywords: false"}), d},
        {"no", with({"X-QUILLMARCH-usedefaultkeywords:\tno "}),
         change([](auto &s) { s.useDefaultKeywords = false; })},
        {"own prefix in another case is still own",
         with({"X-Acme-Basepath: foreign", "X-quillmarch-Basepath: own"}),
         change([](auto &s) { s.basePath = "own"; })},
        {"a lower-case x- never chooses a prefix", with({"x-Acme-Basepath: no", "x-acme-searchpath-0: no"}),
         d},
        {"but the own fields are looked up in any case",
         with({"X-Acme-Basepath: foreign", "x-quillmarch-SearchPath-0: lower", "X-Quillmarch-Basepath: own"}),
         change([](auto &s) {
             // The capital X-Quillmarch-Basepath settles the prefix. After that the lower-case
             // search path is found too, because lookup ignores case while the choice of a prefix
             // needs a capital X.
             s.basePath = "own";
             s.paths = {"lower"};
         })},
        {"an empty word is no prefix", with({"X--Basepath: no"}), d},
        {"UseDefaultKeywords and SourceExtensions do not make the own prefix win",
         with({"X-Quillmarch-UseDefaultKeywords: no", "X-Quillmarch-SourceExtensions: php;twig",
               "X-Acme-Basepath: ..", "X-Acme-SourceCharset: latin1"}),
         change([](auto &s) {
             // The Acme lines decide where the shared fields come from, but the default-keyword
             // switch and the extensions are still read from the own prefix. One result therefore
             // combines both prefixes.
             s.basePath = "..";
             s.charset = "latin1";
             s.useDefaultKeywords = false;
             s.extensions = {"php", "twig"};
         })},
        {"a colon-less line is no field", with({"X-Quillmarch-Basepath"}), d},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(c.lines), c.expected) << c.what;
}

TEST(SourceSettingsTest, WritingMirrorsSharedFieldsUnderTheForeignPrefixOnly) {
    // Covers each fate a line can have: a foreign field rewritten where it stands, numbered fields
    // replaced, X-Acme-Language left alone although it carries the foreign prefix, and an own
    // exclusion that must vanish.
    const POHeader original = headerOf(with(
        {"X-Acme-Basepath: old", "X-Acme-SearchPath-3: a", "X-Acme-SearchPath-1: b",
         "X-Acme-Language: Ukrainian", "X-Generator: tool 1.0", "X-Quillmarch-SearchPathExcluded-5: gone"}));
    SourceSettings s;
    s.basePath = "..";
    s.paths = {"src", "lib"};
    // An empty exclusion list writes no line and removes the old number 5. An empty keyword list
    // differs: it still writes a KeywordsList line with an empty value.
    s.excludedPaths = {};
    s.keywords = {};
    s.useDefaultKeywords = false;
    s.extensions = {"php"};
    s.charset = "UTF-8";
    const POHeader written = s.applying(original);
    // X-Acme-Basepath keeps its position, while fields that were missing are appended, own prefix
    // first and then foreign. Old search paths 3 and 1 are removed and the new ones start again at
    // 0. UseDefaultKeywords and SourceExtensions appear under the own prefix alone.
    EXPECT_EQ(written.lines,
              with({"X-Acme-Basepath: ..", "X-Acme-Language: Ukrainian", "X-Generator: tool 1.0",
                    "X-Quillmarch-Basepath: ..", "X-Quillmarch-SourceCharset: UTF-8",
                    "X-Quillmarch-KeywordsList: ", "X-Quillmarch-SearchPath-0: src",
                    "X-Quillmarch-SearchPath-1: lib", "X-Acme-SourceCharset: UTF-8",
                    "X-Acme-KeywordsList: ", "X-Acme-SearchPath-0: src", "X-Acme-SearchPath-1: lib",
                    "X-Quillmarch-UseDefaultKeywords: no", "X-Quillmarch-SourceExtensions: php"}));
    EXPECT_TRUE(written.hasTrailingNewline);
    EXPECT_EQ(SourceSettings(written), s);
    // The argument is left as it was.
    EXPECT_EQ(original.lines.size(), standardLines.size() + 6);
}

TEST(SourceSettingsTest, WritingRenumbersFromZeroAndKeepsOtherLinesInPlace) {
    // The numbers 2, 0, 10 are out of order and have gaps: sorted they give a, b, c. No foreign
    // source field is present, so nothing is mirrored on writing.
    const POHeader original =
        headerOf({"X-Quillmarch-SearchPath-2: b", "Language: uk", "X-Quillmarch-SearchPath-0: a",
                  "no colon here", "X-Quillmarch-SearchPath-10: c"});
    const SourceSettings s = SourceSettings(original);
    EXPECT_EQ(s.paths, (Lines{"a", "b", "c"}));
    const POHeader written = s.applying(original);
    // The paths come back as 0, 1, 2 at the end, and the line without a colon survives untouched.
    // Defaults are written out in full, so the header states its settings explicitly, including a
    // "yes" for default keywords.
    EXPECT_EQ(
        written.lines,
        (Lines{"Language: uk", "no colon here", "X-Quillmarch-Basepath: .",
               "X-Quillmarch-SourceCharset: UTF-8",
               "X-Quillmarch-KeywordsList: ", "X-Quillmarch-SearchPath-0: a", "X-Quillmarch-SearchPath-1: b",
               "X-Quillmarch-SearchPath-2: c", "X-Quillmarch-UseDefaultKeywords: yes",
               "X-Quillmarch-SourceExtensions: " + std::string("php;phtml;inc;blade.php;twig;js;jsx;mjs;cjs;"
                                                               "ts;tsx;mts;cts;block.json;theme.json;py;lua;"
                                                               "c;h;cc;cpp;cxx;hh;hpp;m;mm;java;cs;vala")}));
}

// Header fields are separated by line breaks, so a break inside a value would start a new header
// line. For example, the base path "..\nLanguage: de" would add a second Language field.
TEST(SourceSettingsTest, ApplyingRefusesValuesWithLineBreaks) {
    struct Case {
        const char *what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(SourceSettings &);
        const char *field;
    } cases[] = {
        {"base path", [](SourceSettings &s) { s.basePath = "..\nLanguage: de"; }, "X-Quillmarch-Basepath"},
        {"charset", [](SourceSettings &s) { s.charset = "UTF-8\r"; }, "X-Quillmarch-SourceCharset"},
        {"keyword",
         [](SourceSettings &s) {
             s.keywords = {"__", "_e\nPlural-Forms: nplurals=9"};
         },
         "X-Quillmarch-KeywordsList"},
        {"path",
         [](SourceSettings &s) {
             // The first path is valid and the second is not, so the reported field must end in 1.
             // This proves that the message names the exact numbered field and not just the list.
             s.paths = {"src", "lib\r\nX: y"};
         },
         "X-Quillmarch-SearchPath-1"},
        {"exclusion", [](SourceSettings &s) { s.excludedPaths = {"a\n"}; },
         "X-Quillmarch-SearchPathExcluded-0"},
        {"extension", [](SourceSettings &s) { s.extensions = {"php\n"}; }, "X-Quillmarch-SourceExtensions"},
    };
    for (const auto &c : cases) {
        SourceSettings s;
        c.change(s);
        try {
            // The returned header is not needed. ADD_FAILURE is reached only when no exception was
            // thrown.
            s.applying(headerOf(standardLines));
            ADD_FAILURE() << c.what << " accepted";
        } catch (const SourceExtractionError &e) {
            EXPECT_EQ(e.kind(), SourceExtractionError::Kind::configuration) << c.what;
            // The full message is compared, so a change to its wording or to how the field name is
            // inserted has to be made here as well.
            EXPECT_EQ(e.errorDescription(),
                      "Значення поля заголовка «" + std::string(c.field) + "» не може містити розриву рядка.")
                << c.what;
        }
    }
    // Other control characters and line separators do not end a header line and are written as given.
    SourceSettings s;
    // The tab sits inside the value, so the trimming of blanks at both ends of a value leaves it
    // in place.
    s.basePath = "a\tb\u2028c";
    EXPECT_EQ(SourceSettings(s.applying(headerOf(standardLines))).basePath, "a\tb\u2028c");
}

// Real catalogs carry another program's source fields; reading and writing them must keep every other line.
TEST(SourceSettingsTest, RealCatalogHeadersRoundTripWithForeignFieldsMirrored) {
    if (!TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The oracle reads each MO header and the source fields under the first "X-<word>-" prefix on its own.
    const char *script = R"PY(
import glob, json, re, struct, sys
field = re.compile(r'^(X-[^-:]+-)(basepath|keywordslist|sourcecharset|searchpath-[+-]?\d+|searchpathexcluded-[+-]?\d+)$', re.I)
out = []
for path in sorted(glob.glob('/usr/share/locale/**/*.mo', recursive=True)):
    data = open(path, 'rb').read()
    if len(data) < 28: continue
    order = '<' if data[:4] == b'\xde\x12\x04\x95' else '>' if data[:4] == b'\x95\x04\x12\xde' else None
    if not order: continue
    n, oo, to = struct.unpack(order + 'III', data[8:20])
    header = None
    for i in range(n):
        ln, off = struct.unpack(order + 'II', data[oo + 8*i: oo + 8*i + 8])
        if ln == 0:
            tl, toff = struct.unpack(order + 'II', data[to + 8*i: to + 8*i + 8])
            header = data[toff: toff + tl]
            break
    if header is None: continue
    try: text = header.decode('utf-8')
    except UnicodeDecodeError: continue
    lines = text.split('\n')
    if lines and lines[-1] == '': lines.pop()
    fields = []
    for l in lines:
        if ':' not in l: continue
        name, value = l.split(':', 1)
        fields.append((name.strip(' \t'), value.strip(' \t')))
    prefix = next((m.group(1) for m in (field.match(n) for n, v in fields) if m), None)
    if prefix is None or prefix.lower() == 'x-quillmarch-': continue
    def value(key):
        return next((v for n, v in fields if n.lower() == key.lower()), None)
    def numbered(word):
        found = []
        for n, v in fields:
            if n.lower().startswith((prefix + word).lower()) and re.fullmatch(r'[+-]?\d+', n[len(prefix + word):]):
                found.append((int(n[len(prefix + word):]), v))
        return [v for k, v in sorted(found, key=lambda p: p[0])]
    out.append({'path': path, 'text': text, 'prefix': prefix,
                'basePath': value(prefix + 'Basepath') if value(prefix + 'Basepath') is not None else '.',
                'paths': numbered('SearchPath-'), 'excluded': numbered('SearchPathExcluded-'),
                'keywords': [k for k in (value(prefix + 'KeywordsList') or '').split(';') if k],
                'charset': value(prefix + 'SourceCharset') if value(prefix + 'SourceCharset') is not None else 'UTF-8'})
json.dump(out, sys.stdout)
)PY";
    // The folder has to live until the script has run, as the script is started from the file
    // inside it.
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "oracle.py", script);
    auto result = TestSupport::run("python3 " + TestSupport::shellQuote((dir / "oracle.py").string()));
    // Stops here on failure, because the output of a failed script could not be parsed as JSON.
    ASSERT_EQ(result.status, 0) << result.err;
    // One entry per catalog with a UTF-8 header whose first source field has a foreign prefix.
    // Each holds the raw header text, the prefix and the settings the script read from it.
    const auto catalogs = nlohmann::json::parse(result.out);
    if (catalogs.empty())
        GTEST_SKIP() << "no system catalog carries source fields";

    for (const auto &c : catalogs) {
        SCOPED_TRACE(c["path"].get<std::string>());
        const POHeader header = POHeader::fromText(c["text"].get<std::string>());
        const std::string prefix = c["prefix"];
        // An assertion, not an expectation: with a different prefix the comparisons below would
        // all be about other fields.
        ASSERT_EQ(SourceSettings::sourcePrefix(header), prefix);
        // This local object hides the helper function of the same name for the rest of the loop
        // body.
        const SourceSettings read(header);
        EXPECT_EQ(read.basePath, c["basePath"].get<std::string>());
        EXPECT_EQ(read.paths, c["paths"].get<Lines>());
        EXPECT_EQ(read.excludedPaths, c["excluded"].get<Lines>());
        EXPECT_EQ(read.keywords, c["keywords"].get<Lines>());
        EXPECT_EQ(read.charset, c["charset"].get<std::string>());

        POHeader written;
        try {
            written = read.applying(header);
        } catch (const SourceExtractionError &e) {
            // Only a value with a carriage return left in it may be refused.
            EXPECT_NE(c["text"].get<std::string>().find('\r'), std::string::npos) << e.description();
            // A refused header has no written form, so the remaining checks cannot apply to this
            // catalog.
            continue;
        }
        EXPECT_EQ(SourceSettings(written), read);

        // The foreign prefix holds the same shared settings on its own.
        POHeader foreignOnly = written;
        // Removing the own lines forces the next read to fall back to the foreign prefix, which
        // shows that the mirrored copy is complete. The default-keyword switch and the extensions
        // are not compared below, since they have no foreign copy.
        std::erase_if(foreignOnly.lines,
                      [](const std::string &l) { return l.rfind("X-Quillmarch-", 0) == 0; });
        const SourceSettings mirrored(foreignOnly);
        EXPECT_EQ(mirrored.basePath, read.basePath);
        EXPECT_EQ(mirrored.paths, read.paths);
        EXPECT_EQ(mirrored.excludedPaths, read.excludedPaths);
        EXPECT_EQ(mirrored.keywords, read.keywords);
        EXPECT_EQ(mirrored.charset, read.charset);

        // Lines that are not source fields of either prefix stay, in order.
        auto unrelated = [&](const POHeader &h) {
            // Collects the lines that writing must not touch, from the header before and after, so
            // that a lost, changed or reordered line makes the two lists differ.
            Lines kept;
            for (const auto &line : h.lines) {
                const auto colon = line.find(':');
                // A line without a colon gets an empty name and counts as unrelated, so it has to
                // survive as well.
                std::string name = colon == std::string::npos ? "" : line.substr(0, colon);
                // Blanks before the colon are not part of the name: "X-Acme-Basepath : x" must
                // still be recognised as a source field.
                while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
                    name.pop_back();
                const bool source = colon != std::string::npos && SourceSettings::sourceFieldPrefix(name);
                // Writing adds these two names even when the header had neither, so they are left
                // out of the comparison separately.
                const bool ownOnly =
                    name == "X-Quillmarch-UseDefaultKeywords" || name == "X-Quillmarch-SourceExtensions";
                if (!source && !ownOnly)
                    kept.push_back(line);
            }
            return kept;
        };
        EXPECT_EQ(unrelated(written), unrelated(header));
        EXPECT_EQ(written.hasTrailingNewline, header.hasTrailingNewline);
    }
}

TEST(SourceSettingsTest, PathOperationsOnTheDocumentedCases) {
    EXPECT_EQ(SourceSettings::relativePath("/a/b", "/a/b"), ".");
    // The second argument is the starting folder. The shared part is /a, so the result climbs once
    // out of x and then goes down into b/c.
    EXPECT_EQ(SourceSettings::relativePath("/a/b/c", "/a/x"), "../b/c");
    EXPECT_EQ(SourceSettings::relativePath("/x", "/a/b"), "../../x");
    EXPECT_EQ(SourceSettings::relativePath("/", "/a"), "..");
    // Both arguments are normalized first: the start /a/./c/.. becomes /a, and the trailing slash
    // of the target leaves no trace in the result.
    EXPECT_EQ(SourceSettings::relativePath("/a/b/", "/a/./c/.."), "b");
    // Names that differ only in normalization are different folders on this file system.
    EXPECT_EQ(SourceSettings::relativePath("/a/\u00e9/x", "/a/e\u0301"), "../\u00e9/x");

    // The base path is applied to the folder of the catalog, /p/languages, not to the catalog file
    // itself, so ".." gives /p.
    auto base = [](const char *basePath) {
        SourceSettings s;
        s.basePath = basePath;
        return s.baseURL("/p/languages/uk.po");
    };
    EXPECT_EQ(base(".."), fs::path("/p"));
    EXPECT_EQ(base("/src"), fs::path("/src"));
    EXPECT_EQ(base(""), fs::path("/p/languages"));
    EXPECT_EQ(base("."), fs::path("/p/languages"));
    // Five steps up from a folder two levels deep stop at the root instead of failing or leaving
    // ".." behind.
    EXPECT_EQ(base("../../../../.."), fs::path("/"));
    EXPECT_EQ(base("./a//b/../c/"), fs::path("/p/languages/a/c"));
    EXPECT_EQ(SourceSettings::resolve("src/../lib", "/p"), fs::path("/p/lib"));
    // A catalog named relative to the working folder is taken from there.
    SourceSettings s;
    EXPECT_EQ(s.baseURL("uk.po"), fs::current_path().lexically_normal());
    // An absolute path ignores the base folder but is still normalized.
    EXPECT_EQ(SourceSettings::resolve("/abs/./x", "/p"), fs::path("/abs/x"));
}

namespace {
// Builds a path of up to five parts joined by slashes. An empty part yields doubled slashes, and
// as the first of several it makes a path that was asked to be relative start with a slash. With
// no parts a relative path can be empty, which is a valid base path to test.
std::string randomPath(std::mt19937 &rng, bool absolute) {
    static const char *parts[] = {"a",      "b",       "ab",     "src", ".",   "..",
                                  "\u00e9", "e\u0301", "sp ace", "",    "x.po"};
    // The bounds are inclusive, hence the size minus one. The coin gives 0 in one case out of
    // four, which adds a trailing slash.
    std::uniform_int_distribution<int> count(0, 5), pick(0, std::size(parts) - 1), coin(0, 3);
    std::string path = absolute ? "/" : "";
    for (int i = 0, n = count(rng); i < n; ++i) {
        if (i)
            path += '/';
        path += parts[pick(rng)];
    }
    if (coin(rng) == 0)
        path += '/';
    return path;
}
} // namespace

TEST(SourceSettingsTest, PathOperationsAgreeWithPythonOnRandomPaths) {
    if (!TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // A fixed seed makes a failing pair come up again on the next run with the same standard
    // library.
    std::mt19937 rng(20240611);
    nlohmann::json relative = nlohmann::json::array(), bases = nlohmann::json::array();
    // Each entry is a two-element array, target first and starting folder second, the order in
    // which relativePath and the script both take them.
    for (int i = 0; i < 1500; ++i)
        relative.push_back({randomPath(rng, true), randomPath(rng, true)});
    std::uniform_int_distribution<int> kind(0, 3);
    for (int i = 0; i < 1500; ++i) {
        std::string catalog = randomPath(rng, true);
        // Trailing slashes are removed so that the file name is joined by exactly one. A bare "/"
        // shrinks to nothing and becomes "/uk.po".
        while (!catalog.empty() && catalog.back() == '/')
            catalog.pop_back();
        catalog += "/uk.po";
        const int k = kind(rng);
        // Four equally likely kinds: the home folder, a path below it, an absolute path and a
        // relative one. The fixed cases above have no "~", so its expansion is covered here.
        std::string basePath = k == 0   ? "~"
                               : k == 1 ? "~/" + randomPath(rng, false)
                                        : randomPath(rng, k == 2);
        bases.push_back({catalog, basePath});
    }
    const char *script = R"PY(
import json, os.path, sys
data = json.load(sys.stdin)
def posix(p):  # a leading "//" is one root here, as everywhere else
    return '/' + p.lstrip('/') if p.startswith('//') else p
rel = [os.path.relpath(a, b) for a, b in data['relative']]
base = [posix(os.path.normpath(os.path.join(os.path.dirname(os.path.normpath(c)), os.path.expanduser(p))))
        for c, p in data['bases']]
json.dump({'relative': rel, 'bases': base}, sys.stdout)
)PY";
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "oracle.py", script);
    // The pairs go to the script through standard input, which avoids quoting thousands of odd
    // paths for the shell.
    auto result = TestSupport::run("python3 " + TestSupport::shellQuote((dir / "oracle.py").string()),
                                   nlohmann::json({{"relative", relative}, {"bases", bases}}).dump());
    ASSERT_EQ(result.status, 0) << result.err;
    const auto expected = nlohmann::json::parse(result.out);
    // The script keeps the order of its input, so the same index picks the matching answer.
    for (std::size_t i = 0; i < relative.size(); ++i) {
        const std::string a = relative[i][0], b = relative[i][1];
        EXPECT_EQ(SourceSettings::relativePath(a, b), expected["relative"][i].get<std::string>())
            << "relativePath(" << a << ", " << b << ")";
    }
    for (std::size_t i = 0; i < bases.size(); ++i) {
        SourceSettings s;
        s.basePath = bases[i][1];
        const std::string catalog = bases[i][0];
        // Comparing text is stricter than comparing paths: as paths "/a//b" equals "/a/b", but as
        // strings a leftover double slash fails.
        EXPECT_EQ(s.baseURL(catalog).string(), expected["bases"][i].get<std::string>())
            << "baseURL(" << catalog << ") with " << s.basePath;
    }
}

TEST(SourceSettingsTest, PathsAreComputedLexicallyNeverThroughLinks) {
    TestSupport::TempDir dir;
    // Resolves links in the temporary folder's own path first, so the only link involved is the
    // one created below.
    const fs::path root = fs::weakly_canonical(dir.path());
    fs::create_directories(root / "real/deep/languages");
    fs::create_directory_symlink(root / "real/deep", root / "link");
    SourceSettings s;
    s.basePath = "..";
    // Through the link the project is <root>/link, not the folder the link points to.
    EXPECT_EQ(s.baseURL(root / "link/languages/uk.po"), root / "link");
    s.basePath = "../..";
    // Two steps up from link/languages give the root by text alone. Following the link would start
    // in real/deep/languages and end in real.
    EXPECT_EQ(s.baseURL(root / "link/languages/uk.po"), root);
    // The link name must stay in the result. Resolving it first would give "deep/languages"
    // instead.
    EXPECT_EQ(SourceSettings::relativePath(root / "link/languages", root / "real"), "../link/languages");
    // By text "link/.." cancels out and leaves real. On disk the parent of the link's target is
    // real itself, so the same path would lead to real/real, which does not exist.
    EXPECT_EQ(SourceSettings::resolve("link/../real", root), root / "real");
}
