/*
 * Feeds short source texts in several languages to the lexer and compares what comes back: tokens
 * rendered as one line, start lines, decoded string values, merged comments and error messages.
 * Most tests go through lex, which runs a new lexer to the end and hands over its tokens and
 * comments; render, lexError and stringValue reduce that result to something easy to compare. Some
 * tests take their expected string values from xgettext, node or python3 and skip themselves when
 * that command is not installed. The last ones cover cancellation and the running time on large
 * input.
 */
#include "core/extraction/SourceLexer.h"

#include "core/extraction/SourceExtractionError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <random>
#include <stop_token>

using namespace VelaCore;
using Lang = SourceLanguage;

namespace {

// The result of one run, held by value so that it can still be read after the lexer local to lex
// is gone.
struct Lexed {
    std::vector<SourceToken> tokens;
    std::vector<SourceComment> comments;
};

// With phpActive left at true, a bare PHP literal is read as code without an opening tag. Tests of
// whole PHP texts pass false, and then whatever stands before the first <?php or <?= gives no
// tokens.
Lexed lex(std::string_view text, Lang language, bool allowJSX = false, bool phpActive = true,
          std::int64_t line = 1) {
    SourceLexer lexer(text, language, allowJSX, line, phpActive);
    Lexed out;
    out.tokens = lexer.tokens();
    // Comments are taken after tokens() has returned, because they are gathered while the text is
    // being cut.
    out.comments = lexer.comments;
    return out;
}

// Words and symbols as written, strings as «value» or «?» when dynamic.
std::string render(const std::vector<SourceToken> &tokens) {
    std::string out;
    for (const auto &t : tokens) {
        if (!out.empty())
            out += ' ';
        // A string without a value is one whose content is not constant or cannot be decoded. It
        // must look different from a constant empty string, so the first is shown as «?» and the
        // second as «».
        if (t.kind == SourceToken::Kind::string)
            out += t.value ? "«" + *t.value + "»" : "«?»";
        else
            out += t.text;
    }
    return out;
}

std::string render(std::string_view text, Lang language, bool allowJSX = false, bool phpActive = true) {
    return render(lex(text, language, allowJSX, phpActive).tokens);
}

// The description of the configuration error that lexing raises, or "" when it succeeds.
std::string lexError(std::string_view text, Lang language, bool allowJSX = false, bool phpActive = true) {
    try {
        // The tokens are dropped, as only the exception matters here. Anything other than a
        // SourceExtractionError is not caught and fails the calling test.
        lex(text, language, allowJSX, phpActive);
    } catch (const SourceExtractionError &e) {
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a string.
        EXPECT_EQ(e.kind(), SourceExtractionError::Kind::configuration);
        return e.description();
    }
    return "";
}

std::optional<std::string> stringValue(std::string_view literal, Lang language) {
    auto tokens = lex(literal, language).tokens;
    // The marker text keeps a wrong cut apart from nullopt, which is a valid answer for a dynamic
    // or undecodable string. Returning nullopt here would let cases that expect it pass although
    // the literal was split into several tokens.
    if (tokens.size() != 1 || tokens[0].kind != SourceToken::Kind::string)
        return std::string("<not one string token>");
    return tokens[0].value;
}

struct TokenCase {
    Lang language;
    // Decides whether < may open markup: without it, return <div> is cut into plain symbols. Even
    // with it, <T,> and <T extends X> are still read as type parameters and not as an element.
    bool allowJSX;
    std::string input;
    // Tokens joined by single spaces, so the cut itself is visible. For example, ur'x' gives the
    // two tokens ur and «x», since ur is not taken as a string prefix, while u'x' gives just «x».
    std::string expected;
};

} // namespace

// A slash is division or the start of a regular expression depending on the token before it. After
// a name, number, string, closing parenthesis or closing bracket it divides; after =, an opening
// parenthesis or return it starts an expression, which becomes the single token regex with its
// flags included. A slash inside a class, as in /a[/]b/g, does not end it, but a line break does.
TEST(SourceLexerTest, CutsRegionsIntoTokens) {
    // A template is cut at its substitutions. `a${b}c` gives a string without a value for the part
    // before ${, then the tokens of the expression, then the tail «c» with its value. Nested
    // templates repeat this inside the expression. In JSX, only what stands in braces gives
    // tokens: the opening brace of a container is dropped and its closing one kept, which is why
    // {x} appears as x }.
    const TokenCase cases[] = {
        {Lang::javascript, false, "", ""},
        {Lang::javascript, false, "a / b / c", "a / b / c"},
        {Lang::javascript, false, "x = /a[/]b/g;", "x = regex ;"},
        {Lang::javascript, false, "return /x/.test(s)", "return regex . test ( s )"},
        {Lang::javascript, false, "f(/x/)", "f ( regex )"},
        {Lang::javascript, false, "(a) / 2 / x", "( a ) / 2 / x"},
        {Lang::javascript, false, "a[0] / 2", "a [ 0 ] / 2"},
        {Lang::javascript, false, "1 / 2", "1 / 2"},
        {Lang::javascript, false, "'s' / 2", "«s» / 2"},
        {Lang::javascript, false, "x = /abc\ny", "x = regex y"},
        {Lang::javascript, false, "x = /a\\/b/gimu.source", "x = regex . source"},
        {Lang::javascript, false, "1.5e3 0x1F 1..2 $a _b été", "1.5e3 0x1F 1..2 $a _b été"},
        {Lang::javascript, false, "`a${b}c`", "«?» b «c»"},
        {Lang::javascript, false, "`x${ {a:1}.a }y`", "«?» { a : 1 } . a «y»"},
        {Lang::javascript, false, "`a${`b${c}`}d`", "«?» «?» c «» «d»"},
        {Lang::javascript, false, "`plain`", "«plain»"},
        {Lang::javascript, false, "}", "}"},
        {Lang::javascript, false, "x < y", "x < y"},
        // JSX: markup and attribute values are not tokens; a closing container brace is.
        {Lang::javascript, true, "return <p title='x'>{__('Hi')}</p>;", "return __ ( «Hi» ) } ;"},
        {Lang::javascript, true, "const f = <T,>(x) => x;", "const f = < T , > ( x ) = > x ;"},
        {Lang::javascript, true, "const f = <T extends X>(x) => x;",
         "const f = < T extends X > ( x ) = > x ;"},
        {Lang::javascript, true, "a = <><b/>{x}</>;", "a = x } ;"},
        {Lang::javascript, true, "a = <A b={{c: 'd'}}>text 'quote</A>;", "a = { c : «d» } } ;"},
        {Lang::javascript, true, "`${ ok && <b>{x}</b> }`", "«?» ok & & x } «»"},
        {Lang::javascript, true, "return <div className={`btn ${a}`}>x</div>;", "return «?» a «» } ;"},
        {Lang::javascript, true, "r = <ul>{items.map(i => `${i}`)}</ul>;",
         "r = items . map ( i = > «?» i «» ) } ;"},
        {Lang::javascript, true, "r = <ul>{items.map(i => <li>{`${i.a} ${ x && <b>{i}</b> }`}</li>)}</ul>;",
         "r = items . map ( i = > «?» i . a «?» x & & i } «» } ) } ;"},
        {Lang::javascript, false, "return <div>", "return < div >"},
        // PHP islands, comments ending before "?>", heredocs.
        {Lang::php, false, "<?php echo __('x'); ?>", "php echo __ ( «x» ) ;"},
        {Lang::php, false, "__('out') <?= __('in') ?> __('out')", "= __ ( «in» )"},
        {Lang::php, false, "<?php // note ?> __('x') <?php y", "php php y"},
        {Lang::php, false, "<?php $a = <<<EOT\nHello\n  EOT;\n", "php $a = «?» ;"},
        {Lang::php, false, "<?php $a = <<< 'EOT'\nHello\nEOTX\nEOT, 1", "php $a = «?» , 1"},
        {Lang::php, false, "<?php f(<<<\"EOT\"\nHello $x\nEOT);", "php f ( «?» ) ;"},
        {Lang::php, false, "<?php $a->__('x') # c\n", "php $a - > __ ( «x» )"},
        // Python prefixes and triple quotes.
        {Lang::python, false, "u'x' r'\\n' b'x' f'x' Rb'x' rf'{a}' br'x' '''a''' \"\"\"b\"\"\"",
         "«x» «\\n» «?» «?» «?» «?» «?» «a» «b»"},
        {Lang::python, false, "ur'x' bar'y'", "ur «x» bar «y»"},
        {Lang::python, false, "'''a''''b'", "«a» «b»"},
        {Lang::python, false, "r'\\''", "«\\'»"},
        {Lang::python, false, "x # comment\ny", "x y"},
        // C family: text blocks are dynamic; unknown escapes drop the backslash.
        {Lang::c, false, "\"\"\"\n  text\n  \"\"\" \"\\q\" '\\''", "«?» «q» «'»"},
        {Lang::c, false, "\"\" \"a\"", "«» «a»"},
        // Lua long brackets and comments.
        {Lang::lua, false, "[==[ a]]b ]==]", "« a]]b »"},
        {Lang::lua, false, "[[\nx]]", "«x»"},
        {Lang::lua, false, "--[[ note ]] a --[==[\n]] ]==] b -- c\nd", "a b d"},
        {Lang::lua, false, "t[ [[x]] ] a[b[1]]", "t [ «x» ] a [ b [ 1 ] ]"},
        // Twig strings.
        {Lang::twig, false, "\"a #{b}\" 'a #{b}' \"#\"", "«?» «a #{b}» «#»"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        // PHP rows start outside an island and so need their own opening tag. For the other
        // languages the flag is passed as true.
        EXPECT_EQ(render(c.input, c.language, c.allowJSX, c.language != Lang::php), c.expected);
    }
}

TEST(SourceLexerTest, TokensCarryTheirStartLine) {
    auto tokens = lex("a\n'b\nc' `d\n${e}\nf`\n/* x\n*/ g", Lang::javascript, false, true, 10).tokens;
    std::vector<std::int64_t> lines;
    for (const auto &t : tokens)
        lines.push_back(t.line);
    // a, 'b\nc', `d\n${, e, }\nf`, g
    EXPECT_EQ(lines, (std::vector<std::int64_t>{10, 11, 12, 13, 13, 16}));
    EXPECT_EQ(tokens[4].value, "\nf");

    auto php = lex("<?php\n$a = <<<EOT\n1\n2\nEOT;\nx", Lang::php, false, false).tokens;
    // The rendering is asserted first because the indexes below are valid only for exactly this
    // cut.
    ASSERT_EQ(render(php), "php $a = «?» ; x");
    EXPECT_EQ(php[3].line, 2);
    EXPECT_EQ(php[4].line, 5);
    EXPECT_EQ(php[5].line, 6);
}

struct EscapeCase {
    Lang language;
    // The literal as it stands in source code, quotes included.
    std::string literal;
    // When empty, the lexer must still give one string token, only without a value; the literal is
    // no lexing error.
    std::optional<std::string> value;
};

// Surrogate escapes in JavaScript are joined when they form a pair: D83D and DE00 give 0x10000 +
// 0x3D * 0x400 + 0x200 = 0x1F600. A single half, a swapped pair or a number above 10FFFF has no
// UTF-8 form, so the string has no value.
TEST(SourceLexerTest, DecodesEscapesByLanguage) {
    // The same escape can mean different things. \101 in C is octal and \65 in Lua is decimal, and
    // both are the letter A, while Twig keeps \65 as written. For an unknown \q, JavaScript and C
    // drop the backslash, PHP and Python keep it, and Lua gives no value. A backslash before a
    // line break disappears together with the break in JavaScript but stays in PHP.
    const EscapeCase cases[] = {
        {Lang::javascript, R"('\u{1F600}')", "\U0001F600"},
        {Lang::javascript, R"('\uD83D\uDE00')", "\U0001F600"},
        {Lang::javascript, R"('\uD83D')", std::nullopt},
        {Lang::javascript, R"('\uDE00\uD83D')", std::nullopt},
        {Lang::javascript, R"('\u{110000}')", std::nullopt},
        {Lang::javascript, R"('\u{41')", std::nullopt},
        {Lang::javascript, R"('\x4')", std::nullopt},
        {Lang::javascript, R"('Tab\there')", "Tab\there"},
        {Lang::javascript, R"('\$\`\/\q')", "$`/q"},
        {Lang::c, R"("\x4")", std::nullopt},
        {Lang::c, R"("\q\a\?")", "q\a?"},
        {Lang::c, R"("\101\x41\u00e9\U0001F600")", "AA\u00e9\U0001F600"},
        {Lang::c, R"("\0")", std::string(1, '\0')},
        {Lang::php, R"('a\nb')", "a\\nb"},
        {Lang::php, R"('it\'s \\ \x')", "it's \\ \\x"},
        {Lang::php, R"("\x4")", "\x04"},
        {Lang::php, R"("\x4g")", "\x04g"},
        {Lang::php, R"("\u00e9\u{e9}\e\v\f\$\'\q")", "\\u00e9\u00e9\x1b\v\f$\\'\\q"},
        {Lang::php, R"("Hello $name")", std::nullopt},
        {Lang::php, R"("Hello {$a}")", std::nullopt},
        {Lang::php, R"("Hello ${a}")", std::nullopt},
        {Lang::php, R"("Price: 5$")", "Price: 5$"},
        {Lang::php, R"("\$name")", "$name"},
        {Lang::php, R"("$$")", "$$"},
        {Lang::php, R"("$1")", "$1"},
        {Lang::lua, R"("\65\a\x41")", "A\aA"},
        {Lang::lua, R"("\300")", std::nullopt},
        {Lang::lua, R"("\q")", std::nullopt},
        {Lang::lua, R"("\u{48}i")", "Hi"},
        {Lang::twig, R"("\65\n")", "\\65\n"},
        {Lang::twig, R"('\x41\u00e9')", "A\u00e9"},
        {Lang::python, R"('\8\q')", "\\8\\q"},
        {Lang::python, R"('\N{EM DASH}')", std::nullopt},
        {Lang::javascript, "'a\\\nb'", "ab"},
        {Lang::php, "\"a\\\nb\"", "a\\\nb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(stringValue(c.literal, c.language), c.value);
    }
}

// Byte escapes that follow each other are collected and decoded together. Octal 303 251,
// hexadecimal C3 A9 and the Lua decimals 195 169 are the same two bytes, the UTF-8 form of U+00E9.
// Decoding them one at a time would find no valid character in either.
TEST(SourceLexerTest, ByteEscapeRunsDecodeAsUTF8InByteStringLanguages) {
    // In JavaScript and Python each escape is a character of its own, so the same two escapes give
    // U+00C3 and U+00A9. Octal 400 and 777 are 256 and 511, more than a byte can hold, so the C
    // and PHP strings with them have no value.
    const EscapeCase cases[] = {
        {Lang::c, R"("caf\303\251")", "caf\u00e9"},
        {Lang::c, R"("caf\xC3\xA9")", "caf\u00e9"},
        {Lang::c, R"("\xE2\x80\x94 dash")", "\u2014 dash"},
        {Lang::php, R"("caf\303\251")", "caf\u00e9"},
        {Lang::php, R"("caf\xc3\xa9")", "caf\u00e9"},
        {Lang::lua, R"("caf\195\169")", "caf\u00e9"},
        {Lang::twig, R"('caf\xC3\xA9')", "caf\u00e9"},
        // A run that is not UTF-8 by itself cannot be decoded.
        {Lang::c, R"("\303")", std::nullopt},
        {Lang::c, R"("\303A\251")", std::nullopt},
        {Lang::php, R"("\xff")", std::nullopt},
        {Lang::lua, R"("\233")", std::nullopt},
        // A literal scalar between byte escapes ends the run.
        {Lang::c, "\"\\303\u00e9\\251\"", std::nullopt},
        // Values beyond a byte are not decodable.
        {Lang::c, R"("\777")", std::nullopt},
        {Lang::php, R"("\400")", std::nullopt},
        // Languages with text strings read the same escapes as scalars.
        {Lang::javascript, R"('caf\303\251')", "caf\u00c3\u00a9"},
        {Lang::python, R"('caf\xc3\xa9')", "caf\u00c3\u00a9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(stringValue(c.literal, c.language), c.value);
    }
}

TEST(SourceLexerTest, ByteEscapesAgreeWithXgettext) {
    if (!TestSupport::hasCommand("xgettext"))
        GTEST_SKIP() << "xgettext is not installed";
    // The literals must be distinct, since xgettext merges equal messages and the count would no
    // longer match. They are also short and decode to text without quotes or backslashes, because
    // the output below is compared without unescaping or joining of wrapped lines.
    const std::vector<std::string> literals = {R"("caf\303\251")", R"("\xC3\xA9t\xC3\xA9")",
                                               R"("\342\200\224 \101")", R"("na\303\257ve")"};
    for (Lang language : {Lang::c, Lang::php}) {
        TestSupport::TempDir dir;
        std::string source = language == Lang::php ? "<?php\n" : "";
        for (const auto &l : literals)
            source += "_(" + l + ");\n";
        // xgettext chooses the language by the file extension.
        auto file = dir / (language == Lang::php ? "t.php" : "t.c");
        TestSupport::writeFile(file, source);
        // -k_ makes _() a keyword whose argument is extracted, and -o - sends the catalogue to
        // standard output.
        auto result =
            TestSupport::run("xgettext --from-code=UTF-8 -k_ -o - " + TestSupport::shellQuote(file.string()));
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> msgids;
        std::size_t pos = 0;
        while ((pos = result.out.find("\nmsgid \"", pos)) != std::string::npos) {
            // Skips the 8 characters of the search text: the line break, msgid, the space and the
            // opening quote. The message then runs up to the next quote that ends a line.
            pos += 8;
            auto msgid = result.out.substr(pos, result.out.find("\"\n", pos) - pos);
            if (!msgid.empty()) // the header
                msgids.push_back(msgid);
        }
        ASSERT_EQ(msgids.size(), literals.size());
        // Messages come out in the order of their calls in the source, so index i refers to the
        // same literal on both sides.
        for (std::size_t i = 0; i < literals.size(); ++i)
            EXPECT_EQ(stringValue(literals[i], language), msgids[i]) << literals[i];
    }
}

namespace {

// Evaluates each source text with the oracle program reading a JSON list on standard input; each answer is
// the value, or null when the language's reader refuses it.
std::vector<std::optional<std::string>> evaluate(const std::string &command,
                                                 const std::vector<std::string> &sources) {
    // One process answers for the whole list, and the literals travel as JSON on standard input,
    // so they need no shell quoting. They must be valid UTF-8, as dump() throws otherwise.
    auto result = TestSupport::run(command, nlohmann::json(sources).dump());
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::optional<std::string>> out;
    for (const auto &v : nlohmann::json::parse(result.out)) {
        // A null is kept as an empty optional instead of being left out, so that answers and
        // sources stay aligned by index.
        if (v.is_null())
            out.emplace_back();
        else
            out.emplace_back(v.get<std::string>());
    }
    return out;
}

// Each entry is evaluated inside its own try, so one syntax error yields null for that entry
// alone. Strings with a lone surrogate also become null, because they cannot be written as UTF-8.
// The code runs in sloppy mode, where quoted strings may contain octal escapes such as \101.
const char *nodeScript =
    "let "
    "s='';process.stdin.on('data',d=>s+=d).on('end',()=>{console.log(JSON.stringify(JSON.parse(s).map(x=>{"
    "try{const v=eval(x);return typeof v==='string'&&v.isWellFormed()?v:null}catch(e){return null}})))})";

// Encoding to UTF-8 raises an error for lone surrogates, and bytes objects have no encode method,
// so both end up as None through the except branch. Warnings are silenced because Python gives one
// for unknown escapes such as \q.
const char *pythonScript = "import ast,json,sys,warnings\n"
                           "warnings.simplefilter('ignore')\n"
                           "def ev(x):\n"
                           "    try:\n"
                           "        v=ast.literal_eval(x)\n"
                           "        v.encode('utf-8')\n"
                           "        return v if isinstance(v,str) else None\n"
                           "    except Exception:\n"
                           "        return None\n"
                           "print(json.dumps([ev(x) for x in json.load(sys.stdin)]))\n";

// Random literals made of escapes and plain pieces, with a fixed seed.
std::vector<std::string> randomLiterals(const std::vector<std::string> &pieces, const std::string &open,
                                        const std::string &close, std::size_t count, unsigned seed) {
    // The generator gives the same numbers everywhere for a seed, but the distributions may map
    // them differently in another standard library, so the literals are repeatable only within
    // one.
    std::mt19937 random(seed);
    // Both bounds are included, so a literal has 0 to 6 pieces. The list of pieces must not be
    // empty, or size() - 1 would wrap around to a huge bound.
    std::uniform_int_distribution<std::size_t> length(0, 6), pick(0, pieces.size() - 1);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string literal = open;
        for (std::size_t k = length(random); k > 0; --k)
            literal += pieces[pick(random)];
        out.push_back(literal + close);
    }
    return out;
}

void expectAgreement(const std::vector<std::string> &sources,
                     const std::vector<std::optional<std::string>> &oracle, Lang language) {
    ASSERT_EQ(sources.size(), oracle.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i]);
        auto value = stringValue(sources[i], language);
        // A literal the language refuses must still be cut as one string, but without a value. If
        // it were split, stringValue would return its marker text, and that fails in either
        // branch.
        if (oracle[i])
            EXPECT_EQ(value, oracle[i]);
        else
            EXPECT_FALSE(value.has_value()) << "the language refuses this literal";
    }
}

} // namespace

TEST(SourceLexerTest, JavaScriptValuesAgreeWithNode) {
    if (!TestSupport::hasCommand("node"))
        GTEST_SKIP() << "node is not installed";
    std::vector<std::string> sources = {
        R"('\n\r\t\b\f\v\0')",
        R"("\'\"\\")",
        R"('\x41\x7e\xe9')",
        R"('\u0041\u00e9\u20AC')",
        R"('\u{1F600}\u{41}')",
        R"('\uD83D\uDE00')",
        R"('\101\7\08\400')",
        R"('\8\9\q\a\e\U0041')",
        "'a\\\nb'",
        R"(`a\`b\${c}`)",
        R"(`\u{10FFFF}\x00`)",
        "`line\nbreak`",
        R"('\u{110000}')",
        R"('\xG1')",
        R"('\u12')",
        R"('\uD800x')",
    };
    // Neighbouring pieces can combine into new escapes: \x followed by 7 and a makes \x7a, the
    // letter z, whereas \x followed by $ is an error in JavaScript. No piece holds a bare quote,
    // so a literal cannot end early.
    const std::vector<std::string> pieces = {
        "a",       "\u00e9", "\\n", "\\t",   "\\0",  "\\x41", "\\xe9", "\\u00e9", "\\u{1F600}", "\\uD83D",
        "\\uDE00", "\\101",  "\\7", "\\400", "\\3",  "\\q",   "\\\\",  "\\'",     "\\\"",       "\\\n",
        "\\$",     "$",      "{",   "7",     "\\u{", "\\x",   "\\v",   "\\b"};
    for (auto &s : randomLiterals(pieces, "'", "'", 300, 11))
        sources.push_back(s);
    std::vector<std::string> templatePieces = pieces;
    // JavaScript refuses octal escapes in templates, and also \0 when a digit follows. A bare { is
    // removed because it would open a substitution after a $.
    std::erase_if(templatePieces, [](const std::string &p) {
        return p == "\\0" || p == "\\101" || p == "\\7" || p == "\\400" || p == "\\3" || p == "{";
    });
    templatePieces.push_back("\\`");
    for (auto &s : randomLiterals(templatePieces, "`", "`", 200, 12))
        sources.push_back(s);
    // This compares 516 literals in one run: 16 written out, 300 quoted and 200 templates.
    expectAgreement(sources, evaluate("node -e " + TestSupport::shellQuote(nodeScript), sources),
                    Lang::javascript);
}

TEST(SourceLexerTest, PythonValuesAgreeWithLiteralEval) {
    if (!TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    std::vector<std::string> sources = {
        R"('\n\r\t\b\f\v\a\0')", R"("\'\"\\")",       R"('\x41\xe9')",    R"('\u0041\u20ac')",
        R"('\U0001F600')",       R"('\101\777\8\q')", R"(r'\n\'\\')",     R"(R"a\"b")",
        R"(u'\u00e9')",          R"('''a'b''c''')",   "\"\"\"x\ny\"\"\"", "'a\\\nb'",
        R"(r'''\x''')",          R"('\x4')",          R"('\u12')",        R"('\U00110000')",
    };
    const std::vector<std::string> pieces = {"a",     "\u00e9",  "\\n",         "\\t",    "\\0",   "\\x41",
                                             "\\xe9", "\\u00e9", "\\U0001F600", "\\101",  "\\777", "\\7",
                                             "\\8",   "\\q",     "\\\\",        "\\'",    "\\\"",  "\\\n",
                                             "\\a",   "\\x",     "{",           "\\u{41}"};
    for (auto &s : randomLiterals(pieces, "'", "'", 300, 21))
        sources.push_back(s);
    // In a raw string the backslash stays in the value but still protects the next character. Each
    // backslash here comes with the character it protects, so the closing quote is never
    // swallowed.
    std::vector<std::string> rawPieces = {"a", "\\n", "\\\\", "\\'", "\\x", "\u00e9", "\"", "\\\n"};
    for (auto &s : randomLiterals(rawPieces, "r'", "'", 100, 22))
        sources.push_back(s);
    // The pieces contain quotes only in escaped form, so three of them in a row cannot close the
    // literal too soon.
    for (auto &s : randomLiterals(pieces, "'''", "'''", 100, 23))
        sources.push_back(s);
    // Python reads braced \u as an error; the lexer decodes it, so such literals are compared only when
    // valid.
    auto oracle = evaluate("python3 -c " + TestSupport::shellQuote(pythonScript), sources);
    // Source and answer are both replaced, the source by a quoted literal and the answer by its
    // value. The pair then agrees, and the two lists keep equal length and order.
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!oracle[i] && sources[i].find("\\u{") != std::string::npos)
            sources[i] = "'skipped'", oracle[i] = "skipped";
    expectAgreement(sources, oracle, Lang::python);

    // Bytes and formatted strings are never constant.
    for (std::string literal : {"b'x'", "f'x'", "Rb'x'", "rf'x'", "BR'x'", "F'''x'''"})
        EXPECT_EQ(stringValue(literal, Lang::python), std::nullopt) << literal;
}

TEST(SourceLexerTest, RecordsAndMergesComments) {
    struct CommentCase {
        Lang language;
        std::string input;
        // One inner list for each recorded comment, with one entry for each of its lines after the
        // comment marks are removed.
        std::vector<std::vector<std::string>> lines;
    };
    // Line comments on consecutive lines are merged, and so is a line comment right below a block.
    // An empty line or a token between them, or a block that follows a line comment, starts a new
    // entry. Comments without text are dropped, but an empty line between two lines of text is
    // kept. Long bracket comments in Lua are not recorded.
    const CommentCase cases[] = {
        {Lang::javascript, "// Translators: %s is a name", {{"Translators: %s is a name"}}},
        {Lang::javascript, "/**\n * translators: x\n */", {{"translators: x"}}},
        {Lang::python, "# -*- coding -*-", {{"-*- coding -*-"}}},
        {Lang::javascript, "// a\n// b", {{"a", "b"}}},
        {Lang::javascript, "// a\n\n// b", {{"a"}, {"b"}}},
        {Lang::javascript, "// a\nx // b", {{"a"}, {"b"}}},
        {Lang::javascript, "/* a */\n// b", {{"a", "b"}}},
        {Lang::javascript, "// a\n/* b */", {{"a"}, {"b"}}},
        {Lang::javascript, "/* */ /**/ //", {}},
        {Lang::javascript, "/* a\n\n b */", {{"a", "", "b"}}},
        {Lang::lua, "-- note\n--[[ long ]]", {{"note"}}},
        {Lang::php, "<?php # one\n// two\n?>", {{"one", "two"}}},
        {Lang::javascript, "x = <a // c\n/>;", {{"c"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        auto comments = lex(c.input, c.language, true, c.language != Lang::php).comments;
        std::vector<std::vector<std::string>> lines;
        for (const auto &comment : comments)
            lines.push_back(comment.lines);
        EXPECT_EQ(lines, c.lines);
    }

    auto lexed = lex("x\n/* a\n*/\n// b\n// c\ny", Lang::javascript);
    ASSERT_EQ(lexed.comments.size(), 1u);
    EXPECT_EQ(lexed.comments[0], (SourceComment{{"a", "b", "c"}, 2, 5, 1, false}));
}

TEST(SourceLexerTest, ReportsWhatItCannotCut) {
    const struct {
        Lang language;
        bool allowJSX;
        std::string input;
        std::string message;
    } cases[] = {
        {Lang::javascript, false, "x\n/* open", "Незакритий коментар у рядку 2."},
        {Lang::javascript, false, "x\n'open", "Незакритий рядок у рядку 2."},
        {Lang::javascript, false, "'open\\", "Незакритий рядок у рядку 1."},
        {Lang::python, false, "'''a''", "Незакритий рядок у рядку 1."},
        {Lang::javascript, false, "\n`a\nb", "Незакритий шаблонний рядок у рядку 2."},
        {Lang::javascript, false, "`a${b}\nc", "Незакритий шаблонний рядок у рядку 1."},
        {Lang::javascript, false, "`a${b\n", "Незакритий шаблонний рядок біля рядка 2."},
        {Lang::php, false, "<?php\n<<<A-B\nA-B\n", "Непідтримуваний heredoc у рядку 2."},
        {Lang::php, false, "<?php <<<\nx", "Непідтримуваний heredoc у рядку 1."},
        {Lang::php, false, "<?php <<<$A\nx", "Непідтримуваний heredoc у рядку 1."},
        {Lang::php, false, "<?php <<<EOT\nEOTX\n", "Незакритий heredoc у рядку 1."},
        {Lang::php, false, "<?php <<<EOT", "Незакритий heredoc у рядку 1."},
        {Lang::lua, false, "\n[==[ x ]=]", "Незакритий Lua-рядок у рядку 2."},
        {Lang::lua, false, "--[[ x", "Незакритий Lua-рядок у рядку 1."},
        {Lang::javascript, true, "return <div>\n",
         "Незакритий або непідтримуваний JSX-фрагмент біля рядка 2."},
        {Lang::javascript, true, "`${ x && <b>`",
         "Незакритий або непідтримуваний JSX-фрагмент біля рядка 1."},
        // Not errors: a cut regular expression, an open PHP island, stray braces and brackets.
        {Lang::javascript, false, "x = /a\n)]} ((", ""},
        {Lang::php, false, "<?php echo 1;", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        // lexError returns an empty text when nothing is thrown, so rows with an empty message
        // check that the input is accepted.
        EXPECT_EQ(lexError(c.input, c.language, c.allowJSX, c.language != Lang::php), c.message);
    }
}

TEST(SourceLexerTest, ClassifiesIdentifierScalars) {
    // Letters, digits and number signs of other scripts, combining marks, joiners and connecting
    // punctuation all count. Digits are accepted because this is about any position in a name, not
    // its first character.
    for (char32_t c : {U'$', U'_', U'a', U'Z', U'7', U'\u00e9', U'\u0416', U'\u0663', U'\u2167', U'\u00bd',
                       U'\u200c', U'\u200d', U'\u0301', U'\u0903', U'\u20dd', U'\u203f'})
        EXPECT_TRUE(SourceLexer::isIdentifierPart(c)) << std::hex << static_cast<std::uint32_t>(c);
    // The cast is needed for the failure output, since a char32_t cannot be written to a narrow
    // stream.
    for (char32_t c : {U' ', U'-', U'.', U'@', U'\u00a0', U'\u2014', U'\U0001F600', U'\u00ab'})
        EXPECT_FALSE(SourceLexer::isIdentifierPart(c)) << std::hex << static_cast<std::uint32_t>(c);
    // These are words after which a slash starts a regular expression and is not division. The
    // comparison is case sensitive, so Return is an ordinary name.
    EXPECT_TRUE(SourceLexer::isRegexKeyword("await"));
    EXPECT_FALSE(SourceLexer::isRegexKeyword("Return"));
}

TEST(SourceLexerTest, StopsWhenCancelled) {
    std::stop_source source;
    // The stop is requested before the lexer even exists, so tokens() must throw without cutting
    // the whole text.
    source.request_stop();
    SourceLexer lexer(std::string(10000, ' '), Lang::javascript, false, 1, true,
                      CancellationToken(source.get_token()));
    EXPECT_THROW(lexer.tokens(), CancellationError);

    // A stop requested while the lexer runs is seen at the next check, a few thousand scalars later.
    std::stop_source late;
    std::string text(20000, ' ');
    SourceLexer running(text, Lang::javascript, false, 1, true, CancellationToken(late.get_token()));
    late.request_stop();
    // Moving the position off 0 means the exception has to come from a later check within the
    // 20000 blanks.
    running.index = 1; // past the first check
    EXPECT_THROW(running.tokens(), CancellationError);
}

TEST(SourceLexerTest, RunsInLinearTimeOnLargeAndHostileInput) {
    // A realistic file of 5 MB, and hostile ones of 1 MB: a quadratic pass would take hours on either.
    const std::size_t fileSize = 5 * 1024 * 1024;
    // repeat captures this variable by reference, so lowering it further down makes the texts
    // built after that point shorter.
    std::size_t size = fileSize;
    // Adds whole units until the size is reached, so a text may be longer than size by part of a
    // unit and by the tail. The head counts towards the size.
    auto repeat = [&](std::string_view unit, std::string_view head = {}, std::string_view tail = {}) {
        std::string s(head);
        while (s.size() < size)
            s += unit;
        return s + std::string(tail);
    };
    auto timed = [](const std::function<void()> &fn) {
        auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Far above what a single pass needs under sanitizers, far below what a quadratic one would take.
    const double limit = 60;

    EXPECT_LT(timed([&] {
                  auto tokens =
                      lex(repeat("x = __('Hello %s', a) / 2; // note\nconst y = `a${b}c` + /r[/]/g;\n"),
                          Lang::javascript, true)
                          .tokens;
                  // Guards against a lexer that is fast because it gives up early. One unit has 65
                  // bytes and gives 20 tokens, about 0.3 for each byte, well above the 0.1 asked
                  // for here.
                  EXPECT_GT(tokens.size(), size / 10);
              }),
              limit);
    size = fileSize / 5;
    std::string nested = "x = ";
    // 100000 nested elements with a container in each, about 900 KB in all. A lexer that called
    // itself for each level could run out of stack here.
    for (int i = 0; i < 100000; ++i)
        nested += "<a>{";
    for (int i = 0; i < 100000; ++i)
        nested += "}</a>";
    const struct {
        Lang language;
        bool allowJSX;
        std::string text;
        // True for texts that leave something open at their end, where the error must also arrive
        // within the time limit.
        bool fails;
    } hostile[] = {
        {Lang::javascript, false, repeat("a\n", "/*"), true},
        {Lang::javascript, false, repeat("a\\\n", "'"), true},
        {Lang::javascript, false, repeat("a${", "`"), true},
        {Lang::javascript, true, repeat("<a>", "x = ", ""), true},
        {Lang::javascript, true, nested, false},
        {Lang::javascript, true, repeat("=<T,>"), false},
        {Lang::php, false, repeat("E\n", "<?php <<<EOT\n"), true},
        {Lang::lua, false, repeat("]=]=]]", "[==["), true},
        {Lang::javascript, false, repeat("/[/"), false},
    };
    for (const auto &h : hostile) {
        // Only the first 12 bytes name the case, as the whole text is about a megabyte long.
        SCOPED_TRACE(h.text.substr(0, 12));
        EXPECT_LT(timed([&] {
                      if (h.fails)
                          EXPECT_THROW(lex(h.text, h.language, h.allowJSX, true), SourceExtractionError);
                      else
                          EXPECT_NO_THROW(lex(h.text, h.language, h.allowJSX, true));
                  }),
                  limit);
    }
}
