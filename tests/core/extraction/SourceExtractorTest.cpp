/*
 * Exercises the scan of one text in memory, without folders or merging. A pattern such as php or
 * blade.php selects the language, a keyword table says which calls carry messages, and the result
 * holds entries with bare line numbers as references, plus warnings. Several tests are tables of
 * ScanCase rows, whose entries are flattened to one string each so that a mismatch is easy to
 * read. Others call single steps directly: matching parentheses, splitting arguments, finding
 * translator comments and choosing format flags. The last test compares the scan with xgettext on
 * fixture files.
 */
#include "core/extraction/SourceExtractor.h"

#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/WordPressJSON.h"
#include "core/po/POParser.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <stop_token>

using namespace VelaCore;
using namespace std::string_literals;

namespace {

using Lines = std::vector<std::string>;

// A keyword that the table builder rejects would end up in the warnings, so a mistyped
// specification fails the test here and not as a puzzling missing entry later.
KeywordTable keywords(Lines extra = {}, bool defaults = true) {
    SourceSettings settings;
    settings.useDefaultKeywords = defaults;
    settings.keywords = std::move(extra);
    std::vector<std::string> warnings;
    auto table = SourceExtractor::keywordMap(settings, warnings);
    EXPECT_TRUE(warnings.empty());
    return table;
}

// "context|msgid/plural@references [flags] {comments}", only the parts that are present.
std::string summary(const POEntry &e) {
    std::string out;
    // Presence is tested, not content: an empty context still prints its bar, as in "|b@1", and an
    // empty plural its slash, as in "a/@1".
    if (e.context)
        out += *e.context + "|";
    out += e.msgid;
    if (e.msgidPlural)
        out += "/" + *e.msgidPlural;
    out += "@";
    for (std::size_t i = 0; i < e.references.size(); ++i)
        out += (i ? "," : "") + e.references[i];
    if (!e.flags.empty()) {
        out += " [";
        for (std::size_t i = 0; i < e.flags.size(); ++i)
            out += (i ? "," : "") + e.flags[i];
        out += "]";
    }
    if (!e.extractedComments.empty()) {
        out += " {";
        for (std::size_t i = 0; i < e.extractedComments.size(); ++i)
            out += (i ? "|" : "") + e.extractedComments[i];
        out += "}";
    }
    return out;
}

Lines summaries(const SourceExtractionResult &result) {
    Lines out;
    for (const auto &e : result.entries)
        out.push_back(summary(e));
    return out;
}

// The scan knows no file name, so its warnings begin with the line number. In the results of a
// whole run the same texts carry the file name in front.
std::string dynamicCall(int line, std::string_view name) {
    return std::to_string(line) + ": пропущено динамічний або непідтримуваний виклик " + std::string(name) +
           ".";
}
std::string notConstant(int line, std::string_view name) {
    return std::to_string(line) + ": контекст або множина " + std::string(name) + " не є сталим рядком.";
}
std::string controlCharacter(int line, std::string_view name) {
    return std::to_string(line) + ": рядок " + std::string(name) +
           " містить керівний символ NUL або EOT і пропущений.";
}
std::string beforeTrans(int line) {
    return std::to_string(line) + ": динамічний або складний вираз перед trans пропущено.";
}

// One row of a scan table. The pattern stands for the file type, and the entries are written in
// the format of summary.
struct ScanCase {
    std::string pattern;
    std::string text;
    Lines entries;
    Lines warnings;
    // Has a default so that rows which need just the built-in keywords can leave it out.
    Lines extraKeywords = {};
};

void expectScan(const ScanCase &c) {
    SCOPED_TRACE(c.pattern + ": " + c.text);
    const auto result = SourceExtractor::scan(c.text, c.pattern, keywords(c.extraKeywords));
    EXPECT_EQ(summaries(result), c.entries);
    EXPECT_EQ(result.warnings, c.warnings);
    // The file list belongs to a run over folders, so scanning a text must leave it empty.
    EXPECT_TRUE(result.files.empty());
}

} // namespace

TEST(SourceExtractorTest, LanguageFollowsThePattern) {
    // The comparison is exact, so upper case "PHP" is not known and falls to the C rules, like
    // other patterns without a language of their own, such as "cs".
    const std::pair<std::string, SourceLanguage> cases[] = {
        {"php", SourceLanguage::php},        {"phtml", SourceLanguage::php},
        {"inc", SourceLanguage::php},        {"blade.php", SourceLanguage::php},
        {"js", SourceLanguage::javascript},  {"tsx", SourceLanguage::javascript},
        {"cts", SourceLanguage::javascript}, {"mjs", SourceLanguage::javascript},
        {"py", SourceLanguage::python},      {"twig", SourceLanguage::twig},
        {"lua", SourceLanguage::lua},        {"c", SourceLanguage::c},
        {"vala", SourceLanguage::c},         {"cs", SourceLanguage::c},
        {"PHP", SourceLanguage::c},
    };
    for (const auto &[pattern, language] : cases)
        EXPECT_EQ(sourceLanguage(pattern), language) << pattern;
}

// An empty message is refused as dynamic, while an empty plural or context is accepted. A missing
// or variable second argument gets the other warning, which names the context or plural. In a
// nested call the outer one is refused but the inner one is still found. A name that is passed on
// without a call of its own, as in "f(__)('a')", is ignored.
TEST(SourceExtractorTest, FindsCallsAndTheirConstantArguments) {
    const ScanCase cases[] = {
        {"php", "<?php echo __('Hello'); ?>", {"Hello@1"}, {}},
        {"php", "echo __('Hello');", {}, {}},
        {"php", "<?php\n_n('One file', '%d files', $n);", {"One file/%d files@2 [php-format]"}, {}},
        {"php", "<?php _x('Post', 'noun');", {"noun|Post@1"}, {}},
        {"php", "<?php _nx('a', 'b', $n, 'ctx');", {"ctx|a/b@1"}, {}},
        {"php", "<?php __($text); __();", {}, {dynamicCall(1, "__"), dynamicCall(1, "__")}},
        {"php", "<?php _n('a', $b, $n);", {}, {notConstant(1, "_n")}},
        {"php", "<?php _x('a');", {}, {notConstant(1, "_x")}},
        {"php", "<?php _n('a', '', $n); _x('b', '');", {"a/@1", "|b@1"}, {}},
        {"php", "<?php __('a' . 'b');", {"ab@1"}, {}},
        {"php", "<?php __('a' 'b');", {}, {dynamicCall(1, "__")}},
        {"php", "<?php __(('a'));", {"a@1"}, {}},
        {"php", "<?php __('a' .);", {}, {dynamicCall(1, "__")}},
        {"php", "<?php __(. 'a');", {}, {dynamicCall(1, "__")}},
        {"php", "<?php __('');", {}, {dynamicCall(1, "__")}},
        {"php", "<?php __(\"Hi $name\");", {}, {dynamicCall(1, "__")}},
        {"php", "<?php __(", {}, {dynamicCall(1, "__")}},
        {"php", "<?php $this->__('x');", {"x@1"}, {}},
        {"php", "<?php printf(__('Hello %s'), $name);", {"Hello %s@1 [php-format]"}, {}},
        {"php", "<?php __(__('inner'));", {"inner@1"}, {dynamicCall(1, "__")}},
        {"js", "__('a' + 'b')", {"ab@1"}, {}},
        {"js", "__('Tab\\there')", {"Tab\there@1"}, {}},
        {"js", "__('a\\0b'); __('a\\4b')", {}, {controlCharacter(1, "__"), controlCharacter(1, "__")}},
        {"js", "_x('a', 'c\\x04d')", {}, {controlCharacter(1, "_x")}},
        {"js", "_n('a', 'b\\0', n)", {}, {controlCharacter(1, "_n")}},
        {"js", "__(`plain`)", {"plain@1"}, {}},
        {"js", "__('a' 'b')", {}, {dynamicCall(1, "__")}},
        {"js", "this.i18n.t('x')", {"x@1"}, {}, {"t", "i18n.t"}},
        {"js", "i18n.t('x'); obj.i18n.t('y')", {"x@1"}, {}, {"i18n.t"}},
        {"js", "i18n . t('x')", {"x@1"}, {}, {"i18n.t"}},
        {"js", "__(\n'a',\n)", {"a@1"}, {}},
        {"js", "f(__)('a')", {}, {}},
        {"py", "_('a' 'b')\n_('c' + 'd')", {"ab@1", "cd@2"}, {}},
        {"py", "_(f'x{y}')", {}, {dynamicCall(1, "_")}},
        {"c", "_(\"a\" \"b\");", {"ab@1"}, {}},
        {"c", "pgettext(\"menu\", \"Open\");", {"menu|Open@1"}, {}},
        {"c", "ngettext(\"%d item\", \"%d items\", n);", {"%d item/%d items@1 [c-format]"}, {}},
        {"lua", "_('a' .. 'b'); _('c' + 'd')", {"cd@1"}, {dynamicCall(1, "_")}},
        {"lua", "_('%s x')", {"%s x@1 [lua-format]"}, {}},
        {"c", "gettext(\"a\")\r\n\r\ngettext(\"b\")\rgettext(\"c\")", {"a@1", "b@3", "c@4"}, {}},
        {"vala", "_(\"%s\")", {"%s@1 [c-format]"}, {}},
    };
    for (const auto &c : cases)
        expectScan(c);
}

// Repeated messages are left apart at this level; joining them by key is the work of a run over
// files.
TEST(SourceExtractorTest, SameMessageTwiceGivesTwoEntries) {
    expectScan({"php", "<?php __('a');\n__('a');", {"a@1", "a@2"}, {}});
}

TEST(SourceExtractorTest, AttachesTheNearestTranslatorComment) {
    // The comment has to end on the line of the call or on the line just before it, and an
    // unmarked comment in between hides an older one. Lines of adjoining comments are joined,
    // starting at the marked one. A comment inside the arguments of one call comes after that
    // call's start, so it goes to the next call. In the second dotted row the keyword does not
    // match at all, hence no entry.
    const ScanCase cases[] = {
        {"js", "// translators: greeting\n__('a'); __('b');", {"a@2 {translators: greeting}", "b@2"}, {}},
        {"js", "// translators: far\n\n__('a');", {"a@3"}, {}},
        {"js", "/* translators: x */ echo(__('a'));", {"a@1 {translators: x}"}, {}},
        {"js", "// TRANSLATORS: loud\n__('a');", {"a@2 {TRANSLATORS: loud}"}, {}},
        {"js", "// note\n__('a');", {"a@2"}, {}},
        {"js", "// translators: old\nx = 1;\n// other\n__('a');", {"a@4"}, {}},
        {"js", "// translators: one\n// two\n__('a');", {"a@3 {translators: one|two}"}, {}},
        {"js", "/* translators: a\n   b */\n__('a');", {"a@3 {translators: a|b}"}, {}},
        {"js", "__('a', /* translators: inside */ 'x'); __('b');", {"a@1", "b@1 {translators: inside}"}, {}},
        {"js", "// translators: dotted\nthis.i18n.t('a');", {"a@2 {translators: dotted}"}, {}, {"t"}},
        {"js", "// translators: dotted\nthis.i18n.t('a');", {}, {}, {"i18n.t"}},
        {"php",
         "<?php // translators: %s is a name\nprintf(__('Hi %s'), $n);",
         {"Hi %s@2 [php-format] {translators: %s is a name}"},
         {}},
    };
    for (const auto &c : cases)
        expectScan(c);
}

TEST(SourceExtractorTest, TranslatorCommentServesOnlyTheFirstCallAfterIt) {
    // The lookup changes the list it is given: it marks the comment as consumed, and that mark
    // makes the second query come back empty.
    std::vector<SourceComment> comments{{{"translators: x"}, 1, 1, 0, false}};
    EXPECT_EQ(SourceExtractor::translatorComment(3, 2, comments), Lines{"translators: x"});
    EXPECT_TRUE(comments[0].consumed);
    EXPECT_TRUE(SourceExtractor::translatorComment(5, 2, comments).empty());
    // A comment without any text lines must be handled too and gives nothing.
    std::vector<SourceComment> empty{{{}, 1, 1, 0, false}};
    EXPECT_TRUE(SourceExtractor::translatorComment(0, 1, empty).empty());
}

TEST(SourceExtractorTest, FormatFlagNeedsARealPlaceholder) {
    // A blank after the percent sign does not count as part of a placeholder, otherwise "100%
    // sure" would read as "% s". One string with a placeholder is enough for the flag, as in the
    // row with "none" and "%d items". Twig has no format flag of its own.
    const struct {
        SourceLanguage language;
        Lines strings;
        Lines flags;
    } cases[] = {
        {SourceLanguage::php, {"100% sure"}, {}},
        {SourceLanguage::php, {"%s sure"}, {"php-format"}},
        {SourceLanguage::c, {"%*d"}, {"c-format"}},
        {SourceLanguage::c, {"% d"}, {}},
        {SourceLanguage::c, {"100%%"}, {}},
        {SourceLanguage::python, {"%(name)s"}, {"python-format"}},
        {SourceLanguage::javascript, {"none", "%d items"}, {"javascript-format"}},
        {SourceLanguage::lua, {"%.2f"}, {"lua-format"}},
        {SourceLanguage::twig, {"%s"}, {}},
        {SourceLanguage::c, {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SourceExtractor::formatFlags(c.language, c.strings), c.flags) << c.strings.size();
}

TEST(SourceExtractorTest, ArgumentsSplitAtTopLevelCommas) {
    // Token 0 is the name and token 1 the opening parenthesis, whose index is passed on. Without a
    // matching closing parenthesis there is no argument list, which is different from an empty
    // one.
    auto argumentCount = [](std::string_view code) -> std::optional<std::size_t> {
        SourceLexer lexer(code, SourceLanguage::javascript, false, 1, true);
        const auto tokens = lexer.tokens();
        const auto closing = SourceExtractor::matchingParentheses(tokens);
        auto args = SourceExtractor::arguments(tokens, 1, closing);
        if (!args)
            return std::nullopt;
        return args->size();
    };
    // Empty parentheses count as one empty argument, and a trailing comma adds an empty one at the
    // end, so code that uses the list must expect arguments without tokens.
    EXPECT_EQ(argumentCount("f()"), 1u);
    EXPECT_EQ(argumentCount("f(a,)"), 2u);
    EXPECT_EQ(argumentCount("f(g(a, b), [c, d], {e: 1, f: 2}, h)"), 4u);
    EXPECT_EQ(argumentCount("f(a, b"), std::nullopt);
    EXPECT_EQ(argumentCount("f"), std::nullopt);
    // An unmatched ")" is passed over.
    SourceLexer lexer(") f(a)", SourceLanguage::javascript, false, 1, true);
    const auto tokens = lexer.tokens();
    const auto closing = SourceExtractor::matchingParentheses(tokens);
    // The tokens are ")", "f", "(", "a", ")", so the parenthesis at 2 closes at 4. The stray one
    // at 0 keeps the no-position value and does not disturb the pair behind it.
    EXPECT_EQ(closing[2], 4u);
    EXPECT_EQ(closing[0], SourceExtractor::noPosition);
}

TEST(SourceExtractorTest, TwigTransFilterAndBlocks) {
    // The filter takes the constant right before it, also from within parentheses, so
    // "f('a')|trans" yields "a" while "f(x)|trans" is refused. Ordinary keyword calls work in Twig
    // as well. In the last row the literal is split after \x04 because the escape would otherwise
    // take the "b" as another hexadecimal digit.
    const ScanCase cases[] = {
        {"twig", "{{ 'Hello'|trans }}", {"Hello@1"}, {}},
        {"twig", "{{ ('a' ~ 'b')|trans }}", {"ab@1"}, {}},
        {"twig", "{{ name|trans }}", {}, {beforeTrans(1)}},
        {"twig", "{{ ''|trans }}", {}, {beforeTrans(1)}},
        {"twig", "{{ |trans }}", {}, {beforeTrans(1)}},
        {"twig", "{{ f('a')|trans }}", {"a@1"}, {}},
        {"twig", "{{ f(x)|trans }}", {}, {beforeTrans(1)}},
        {"twig", "{{ '%s'|trans }}", {"%s@1"}, {}},
        {"twig", "\n{% trans %}Block{% endtrans %}\n{{ __('Call %s') }}", {"Block@2", "Call %s@3"}, {}},
        {"twig", "{{ \"a\0b\"|trans }}"s, {}, {controlCharacter(1, "trans")}},
        {"twig",
         "{% trans %}a\x04"
         "b{% endtrans %}",
         {},
         {controlCharacter(1, "trans")}},
    };
    for (const auto &c : cases)
        expectScan(c);
}

TEST(SourceExtractorTest, BladeSkipsABrokenFragmentWhereAPhpFileFails) {
    const std::string page = "<p>{{ __('Top') }}</p>\n@php /* open @endphp\n{{ __('Bottom') }}\n";
    const auto blade = SourceExtractor::scan(page, "blade.php", keywords());
    EXPECT_EQ(summaries(blade), (Lines{"Top@1", "Bottom@3"}));
    ASSERT_EQ(blade.warnings.size(), 1u);
    EXPECT_TRUE(blade.warnings[0].starts_with("2: ")) << blade.warnings[0];
    EXPECT_TRUE(blade.warnings[0].ends_with(" Фрагмент пропущено.")) << blade.warnings[0];

    // In these languages an unclosed string makes the whole scan throw, so no partial entries come
    // back.
    EXPECT_THROW(SourceExtractor::scan("<?php $x = 'open;", "php", keywords()), SourceExtractionError);
    EXPECT_THROW(SourceExtractor::scan("{{ 'open }}", "twig", keywords()), SourceExtractionError);
}

TEST(SourceExtractorTest, BladeDirectivesKnowTheDoubleUnderscoreKeyword) {
    // Without default keywords only the directive regions know "__".
    const auto result =
        SourceExtractor::scan("@lang('Hi')\n<?php __('No'); ?>", "blade.php", keywords({"x"}, false));
    EXPECT_EQ(summaries(result), Lines{"Hi@1"});
    // The call in the PHP block is simply unknown to the given keywords, and unknown calls are
    // passed over without a warning.
    EXPECT_TRUE(result.warnings.empty());
}

TEST(SourceExtractorTest, WordPressJSONFilesPassWhole) {
    const std::string block = R"({"title": "Card", "keywords": ["one", "two"]})";
    const auto result = SourceExtractor::scan(block, "block.json", keywords());
    // The expected entries come from the JSON reader itself, so the test checks that the scan
    // hands them on unchanged, whatever rules that reader has.
    const auto expected = WordPressJSON::entries(block, WordPressJSON::block());
    ASSERT_EQ(result.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(summary(result.entries[i]), summary(expected[i]));
        EXPECT_EQ(result.entries[i].context, expected[i].context);
    }
    // Without this, two empty lists would pass the comparison above.
    EXPECT_FALSE(result.entries.empty());
    EXPECT_TRUE(result.warnings.empty());
    const std::string theme = R"({"title": "Dark"})";
    EXPECT_EQ(SourceExtractor::scan(theme, "theme.json", keywords()).entries.size(),
              WordPressJSON::entries(theme, WordPressJSON::theme()).size());
    EXPECT_THROW(SourceExtractor::scan("{", "block.json", keywords()), SourceExtractionError);
}

TEST(SourceExtractorTest, EntriesAreTemplateEntries) {
    const auto result = SourceExtractor::scan("<?php _n('a', 'b', $n); __('c');", "php", keywords());
    ASSERT_EQ(result.entries.size(), 2u);
    // An untranslated plural entry has two empty forms and a singular one has one.
    EXPECT_EQ(result.entries[0].translations, (Lines{"", ""}));
    EXPECT_EQ(result.entries[1].translations, Lines{""});
    // Identifiers differ even within one scan, so entries can be told apart without comparing
    // their texts.
    EXPECT_NE(result.entries[0].id, result.entries[1].id);
    // Everything that belongs to a translator or to an earlier catalog state must stay unset in a
    // fresh entry.
    for (const auto &e : result.entries)
        EXPECT_TRUE(e.translatorComments.empty() && e.otherComments.empty() && !e.domain && !e.isObsolete &&
                    !e.previousMsgid && !e.previousContext && !e.previousMsgidPlural);
}

TEST(SourceExtractorTest, StoppedTokenEndsTheScanWithCancellation) {
    std::stop_source source;
    source.request_stop();
    const CancellationToken stopped(source.get_token());
    // One text serves the four patterns, although it is not proper source in each of them: the
    // cancellation has to win over whatever else the scan would report.
    for (const char *pattern : {"php", "twig", "blade.php", "js"})
        EXPECT_THROW(SourceExtractor::scan("<?php __('a'); {{ 'b'|trans }}", pattern, keywords(), stopped),
                     CancellationError)
            << pattern;
}

namespace {

// (context, msgid, plural) with the translator comments, one line per message.
using MessageSet = std::set<std::string>;

// References and flags are left out, so the comparison rests on message, context, plural and
// comments. Being kept in a set, repeated calls collapse to one line.
std::string messageLine(const POEntry &e) {
    std::string line = (e.context ? "ctx=" + *e.context + " " : "") + "id=" + e.msgid +
                       (e.msgidPlural ? " plural=" + *e.msgidPlural : "");
    for (const auto &comment : e.extractedComments)
        line += " #" + comment;
    return line;
}

MessageSet xgettextMessages(const std::filesystem::path &file, std::string_view language) {
    // A bare -k switches off the keywords built into xgettext. The defaults of the extractor are
    // then passed one by one, so both tools look for the same calls.
    std::string command = "xgettext -k --add-comments=translators: --from-code=UTF-8 --omit-header -o - -L " +
                          std::string(language);
    for (const auto &spec : ExtractionKeyword::defaults())
        command += " " + TestSupport::shellQuote("-k" + spec);
    command += " " + TestSupport::shellQuote(file.string());
    const auto run = TestSupport::run(command);
    // A failing command shows its error output; the parsing below still runs on whatever was
    // printed.
    EXPECT_EQ(run.status, 0) << run.err;
    MessageSet out;
    for (const auto &e : POParser::parseText(run.out).entries)
        if (!e.isHeader())
            out.insert(messageLine(e));
    return out;
}

} // namespace

TEST(SourceExtractorTest, FindsTheMessagesThatXgettextFinds) {
    if (!TestSupport::hasCommand("xgettext"))
        GTEST_SKIP() << "xgettext is not installed";
    const auto folder = TestSupport::sourceDir() / "tests/fixtures/extraction/oracle";
    const struct {
        std::string file;
        std::string pattern;
        std::string language;
        MessageSet onlyXgettext; // differences we intend
        MessageSet onlyOurs;
    } cases[] = {
        {"sample.c", "c", "C", {}, {}},
        {"sample.cc", "cc", "C++", {}, {}},
        {"sample.php", "php", "PHP", {}, {}},
        {"sample.js", "js", "JavaScript", {}, {}},
        // An f-string is built at run time, and so is a string with "%" applied inside the call: neither
        // is a constant message.
        {"sample.py", "py", "Python", {"id=Formatted {name}", "id=%s and %s"}, {}},
        // JSX markup is text, not code; an apostrophe in it opens no string.
        {"sample.jsx", "jsx", "JavaScript", {"id=markup text"}, {"id=After an apostrophe"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        MessageSet ours;
        const auto result =
            SourceExtractor::scan(TestSupport::readFile(folder / c.file), c.pattern, keywords());
        for (const auto &e : result.entries)
            ours.insert(messageLine(e));
        MessageSet theirs = xgettextMessages(folder / c.file, c.language);
        // Keeps a command or fixture that yields next to nothing from passing as agreement.
        ASSERT_GT(theirs.size(), 3u);
        // Erasing must remove exactly one line, so a listed difference that no longer occurs fails
        // the test and the lists cannot go stale. After both loops the remaining sets have to be
        // equal.
        for (const auto &line : c.onlyXgettext)
            EXPECT_EQ(theirs.erase(line), 1u) << line;
        for (const auto &line : c.onlyOurs)
            EXPECT_EQ(ours.erase(line), 1u) << line;
        EXPECT_EQ(ours, theirs);
    }
}
