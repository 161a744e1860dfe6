// Markup comparison of a translation with its sources: tags, link-like attribute values and URLs.

#include "app/state/ai/MarkupInspector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelaUI;

namespace {

// One call of preservesMarkup: the sources and the translated forms go in, and the flag is the
// answer it must give.
struct MarkupCase {
    const char *what;
    // One text, or the singular followed by the plural.
    std::vector<std::string> sources;
    // Each form needs to match only one of the sources, but all the forms have to pass. An empty
    // list passes because nothing in it can fail.
    std::vector<std::string> forms;
    bool preserved;
};

TEST(MarkupInspectorTest, DecidesWhetherTranslationsKeepTheMarkup) {
    // The rows with a tilde in the raw string delimiter need it: their text contains a closing
    // parenthesis followed by a quote, which would end an ordinary raw string.
    const MarkupCase cases[] = {
        {"no markup on either side", {"Open the file"}, {"Відкрити файл"}, true},
        {"tag names ignore case", {"<B>Bold</B>"}, {"<b>Жирний</b>"}, true},
        {"attribute order, spacing and quoting do not matter",
         {R"(<a href="x" class=c title='t'>go</a>)"},
         {R"(< a  title="інше"  href='x' class="d" >йти</ a >)"},
         true},
        {"an ordinary attribute's value may change",
         {R"(<span class="a">x</span>)"},
         {R"(<span class="b">х</span>)"},
         true},
        {"an ordinary attribute may not go", {R"(<span class="a">x</span>)"}, {R"(<span>х</span>)"}, false},
        {"a link's value must stay",
         {R"(<a href="https://a.example/">x</a>)"},
         {R"(<a href="https://b.example/">х</a>)"},
         false},
        {"a link's value keeps its case", {R"(<a href="/Page">x</a>)"}, {R"(<a href="/page">х</a>)"}, false},
        {"style is a sensitive attribute",
         {R"(<p style="color:red">x</p>)"},
         {R"(<p style="color:blue">х</p>)"},
         false},
        {"event handlers are sensitive",
         {R"~(<b onclick="f()">x</b>)~"},
         {R"~(<b onclick="g()">х</b>)~"},
         false},
        {"an attribute of a handler's name with an empty value",
         {R"(<b onmouseover>x</b>)"},
         {R"(<b onmouseover="">х</b>)"},
         true},
        {"a self-closing break equals a plain one", {"one<br/>two"}, {"один<br>два"}, true},
        {"dropping one of two equal tags fails", {"<b>a</b> and <b>b</b>"}, {"<b>а</b> і б"}, false},
        {"a closing tag differs from an opening one", {"<i>x</i>"}, {"<i>х<i>"}, false},
        {"quoted values may hold angle brackets",
         {R"(<a title="a>b" href="x">y</a>)"},
         {R"(<a href="x" title="в>г">у</a>)"},
         true},
        {"a URL's trailing punctuation is not part of it",
         {"See https://example.org/docs."},
         {"Див. https://example.org/docs"},
         true},
        {"a URL in parentheses", {"(https://example.org/a)"}, {"Тут: https://example.org/a!"}, true},
        {"URLs compare without case", {"HTTPS://EXAMPLE.ORG/A"}, {"https://example.org/a"}, true},
        {"a changed URL fails", {"Visit https://example.org/a"}, {"Відвідайте https://example.org/b"}, false},
        {"a lost mailto fails", {"Write to mailto:me@example.org"}, {"Напишіть мені"}, false},
        {"javascript: keeps its colon", {"javascript:"}, {"javascript"}, false},
        {"a script scheme kept", {"Run vbscript:x"}, {"Запустіть VBScript:y"}, true},
        {"a scheme glued to a word is no URL", {"xhttp://a.example"}, {"ні"}, true},
        {"a form may match the plural source",
         {"<b>%d</b> file", "<b>%d</b> files <i>all</i>"},
         {"<b>%d</b> файл", "<i>усі</i> <b>%d</b> файли"},
         true},
        {"one form matching neither source fails",
         {"<b>%d</b> file", "<i>%d</i> files"},
         {"<b>%d</b> файл", "%d файли"},
         false},
        {"no forms pass", {"<b>x</b>"}, {}, true},
        {"an added tag fails", {"plain"}, {"<b>жирний</b>"}, false},
    };
    // The description is printed on a mismatch, and the loop goes on, so one run shows every row
    // that fails.
    for (const MarkupCase &c : cases)
        EXPECT_EQ(MarkupInspector::preservesMarkup(c.sources, c.forms), c.preserved) << c.what;
}

TEST(MarkupInspectorTest, SignatureItemsAreTheTagAndURLTexts) {
    EXPECT_TRUE(MarkupInspector::signature("plain text").empty());
    // Names come out in lower case and attributes in order of name. The link keeps its value
    // without quotes, while the class keeps only its name. The list is sorted too: the closing tag
    // comes before the opening one, so markup that moves within a sentence still compares equal.
    // The URL loses the parenthesis and full stop after it.
    EXPECT_EQ(MarkupInspector::signature(R"(<A HREF='x' Class="q">go</A> http://e.org/p).)"),
              (std::vector<std::string>{"</a >", "<a class href=x>", "url:http://e.org/p"}));
    // The slash of a self-closing tag is dropped, and the blank before the closing bracket stays
    // even without attributes.
    EXPECT_EQ(MarkupInspector::signature("<br/>"), std::vector<std::string>{"<br >"});
    // A script scheme is recorded without what follows it, which is why the table accepts a
    // different text after the same scheme.
    EXPECT_EQ(MarkupInspector::signature("javascript:"), std::vector<std::string>{"url:javascript:"});
}

} // namespace
