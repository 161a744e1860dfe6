/*
 * Drives the header editor pane with synthetic keys and clicks and checks two sides after each
 * step: the header lines held by the document, and what the widgets show. Most tests build a PO
 * text from strings, open it through the fixture's environment and put a view over the document
 * without a workspace. Edits reach the document at once, while the view gathers its updates into
 * posted work, so a test ends the event loop's turn before it reads widgets that follow a change.
 * The workspace and layout tests stand outside the fixture because they need a workspace, or a
 * whole main window, around the pane.
 */
#include "app/views/HeaderEditorView.h"

#include "app/views/ElidedLabel.h"

#include "app/facts/InterfaceLanguage.h"
#include "app/state/CompileState.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/platform/UndoManager.h"
#include "app/views/EntryEditorView.h"
#include "app/views/MainView.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/SharedComponents.h"
#include "app/views/ViewStyle.h"
#include "core/checks/PluralRules.h"
#include "core/mo/MOCompiler.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/AccessibleTree.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"
#include "tests/support/app/WorkspaceEnv.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace VelaUI;
using TestSupport::DocumentEnv;

namespace {

// Builds the header entry as PO text: an optional "# " comment line, the empty msgid, then one
// quoted string per header line, closed by a written-out \n. "Language: uk" thus becomes the line
// "Language: uk\n" with its quotes. Nothing is escaped, so a line must hold no quote or backslash
// of its own. The blank line at the end closes the entry, which lets entriesPO be appended
// directly.
std::string headerPO(const std::vector<std::string> &lines, const std::string &comment = {}) {
    std::string text = comment.empty() ? "" : "# " + comment + "\n";
    text += "msgid \"\"\nmsgstr \"\"\n";
    for (const std::string &line : lines)
        text += "\"" + line + "\\n\"\n";
    return text + "\n";
}

// One plain entry and one plural entry with two forms, matching the nplurals=2 of standardLines.
// The plural test counts on starting from two forms and ending with three.
const std::string entriesPO = "msgid \"File\"\nmsgstr \"Файл\"\n\n"
                              "msgid \"%d file\"\nmsgid_plural \"%d files\"\n"
                              "msgstr[0] \"%d файл\"\nmsgstr[1] \"%d файли\"\n\n";

// A header without findings, which the findings test asserts before relying on it. Tests copy it
// and replace lines by index (0 the project, 1 the translator, 6 the plural forms), so the order
// matters. PO-Revision-Date and the X- fields are left out because tests add them.
const std::vector<std::string> standardLines = {
    "Project-Id-Version: Demo 1.0",
    "Last-Translator: Olena <olena@example.org>",
    "Language: uk",
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=UTF-8",
    "Content-Transfer-Encoding: 8bit",
    "Plural-Forms: nplurals=2; plural=(n != 1);",
};

// Key presses that carry the text, any script (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget *widget, const QString &text) {
    // Goes by UTF-16 unit, so a character outside the Basic Multilingual Plane would arrive as two
    // separate halves. The texts used here, Latin and Cyrillic, are one unit per letter.
    for (QChar c : text) {
        // The key code is 0, so the widget has just the text to go by. sendEvent delivers
        // synchronously and takes no ownership, which is why the events can live on the stack.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The environment is a fixture member while documents and views are locals of the test body, so
// these are destroyed before the environment and the scheduler they work with.
class HeaderEditorViewTest : public testing::Test {
protected:
    // Writes the text to a file and opens that, so the document has a real path and kind from its
    // extension. The rebuild runs here and now, and the header entry is selected before a view is
    // built over the document.
    std::unique_ptr<PODocument> open(const std::string &name, const std::string &text) {
        auto document = env.open(env.file(name, text));
        document->rebuildNow(false);
        document->selectHeader();
        return document;
    }
    std::unique_ptr<PODocument> openHeader(std::vector<std::string> lines, const std::string &comment = {}) {
        return open("uk.po", headerPO(lines, comment) + entriesPO);
    }
    // Keeps a missing line apart from an empty one: a header with "Language: " gives "", and a
    // header without that line gives "(absent)".
    static std::string value(const PODocument &document, std::string_view key) {
        return document.catalog().header().value(key).value_or("(absent)");
    }
    // Ends the turn of the event loop: the view's gathered updates, and the undo manager's group.
    void settle() {
        // The scheduler's work runs first, so whatever it posts through Qt is delivered in the
        // same turn. In the other order those events would wait for the next call.
        env.scheduler.runPosted();
        QCoreApplication::sendPostedEvents();
    }
    // Types one key at a time, letting the view update in between as it would while a person types.
    void typeSlowly(QWidget *field, const QString &text) {
        // Each key gets its own turn, so a view that wrote a trimmed value back into the field
        // would swallow the blank after "My" before "App" arrives. It also ends the undo group
        // after each key, unlike a plain keyClicks call.
        for (QChar c : text) {
            QTest::keyClicks(field, QString(c));
            settle();
        }
    }

    DocumentEnv env;
};

// Opens the same catalog as PO, as template and as compiled MO, and checks which cards and footer
// lines each kind gets.
TEST_F(HeaderEditorViewTest, CardsAndFooterFollowTheKindOfDocument) {
    const std::string po = headerPO(standardLines, "Copyright") + entriesPO;
    // The MO case needs real compiled bytes, so the PO text is parsed and compiled in memory. All
    // three cases then share one header, and the project field can be compared with the same value
    // in each.
    const auto mo = VelaCore::MOCompiler::compile(VelaCore::POParser::parse(TestSupport::bytesOf(po), "uk"));
    // For the two paths, no value means that the footer line must be hidden; a value is the file
    // name expected under the environment's folder.
    struct Case {
        std::string name;
        std::string content;
        bool comments, compile;
        std::optional<std::string> moPath, filePath;
        std::string note;
    } cases[] = {
        {"uk.po", po, true, true, "uk.mo", std::nullopt,
         "Зміни в заголовку застосовуються одразу. Увімкнене автозбереження запише PO та скомпілює MO."},
        {"demo.pot", po, true, false, std::nullopt, std::nullopt,
         "Зміни в заголовку застосовуються одразу. Увімкнене автозбереження запише PO та скомпілює MO."},
        {"uk.mo", std::string(mo.data.begin(), mo.data.end()), false, false, std::nullopt, "uk.mo",
         "Це скомпільований MO. Кожне збереження перезаписує файл із поточних перекладів; коментарі та "
         "прапорці "
         "не зберігаються."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = open(c.name, c.content);
        HeaderEditorView view(document.get(), nullptr, env.notifications);
        view.resize(900, 900);
        // The comments card is not created at all for an MO, so this compares a pointer, while the
        // footer's parts exist in each case and are merely hidden.
        EXPECT_EQ(view.commentsCard() != nullptr, c.comments);
        // The view is not shown in this test, so isVisible() would be false for any child.
        // isHidden() tells whether the widget itself was hidden explicitly.
        EXPECT_EQ(!view.compileButton()->isHidden(), c.compile);
        EXPECT_EQ(!view.moLine()->isHidden(), c.moPath.has_value());
        if (c.moPath) {
            EXPECT_EQ(view.moPathLabel()->fullText(), qs((env.dir.path() / *c.moPath).string()));
        }
        EXPECT_EQ(!view.fileLine()->isHidden(), c.filePath.has_value());
        if (c.filePath) {
            EXPECT_EQ(view.filePathLabel()->fullText(), qs((env.dir.path() / *c.filePath).string()));
        }
        EXPECT_EQ(view.footerNote()->text(), qs(VelaCore::tr(c.note)));
        EXPECT_EQ(view.field("Project-Id-Version")->text(), QStringLiteral("Demo 1.0"));
        EXPECT_EQ(view.summaryLabel()->text(), qs(document->headerSummary()));
        // Typing over the selection replaces the old comment with the first letter. The document
        // is read straight after the last key, without ending the turn: the edit must not wait for
        // the posted updates.
        if (c.comments) {
            EXPECT_EQ(view.commentField()->editor()->viewText(), QStringLiteral("Copyright"));
            view.commentField()->editor()->selectAll();
            typeText(view.commentField()->editor(), QStringLiteral("Авторські права"));
            EXPECT_EQ(document->entry(document->headerEntryID())->translatorComments,
                      (VelaCore::TextList{"Авторські права"}));
        }
    }
}

// Follows one field through typing, undo and redo, checking the document and the field after each
// step, then covers a field that is missing and one that is cleared.
TEST_F(HeaderEditorViewTest, TypingWritesTheHeaderAndTheDocumentsUndoRestoresIt) {
    auto document = openHeader(standardLines);
    HeaderEditorView view(document.get(), nullptr, env.notifications);
    view.show();
    HeaderLineEdit *field = view.field("Project-Id-Version");
    field->setFocus();
    // With everything selected, the first key replaces "Demo 1.0" instead of adding to it.
    field->selectAll();
    // Blanks between words survive although the header reads values trimmed.
    typeSlowly(field, QStringLiteral("My App 2"));
    EXPECT_EQ(field->text(), QStringLiteral("My App 2"));
    EXPECT_EQ(value(*document, "Project-Id-Version"), "My App 2");
    EXPECT_TRUE(document->isDirty());
    // The marker shows the edited state by the alpha of its text colour, 255 for visible and 0 for
    // clean, not by being shown or hidden.
    EXPECT_EQ(view.dirtyMarker()->palette().color(QPalette::WindowText).alpha(), 255);

    // A menu key mistyped there types nothing: Alt types no character on this desktop.
    QKeyEvent altZ(QEvent::KeyPress, Qt::Key_Z, Qt::AltModifier, QStringLiteral("z"));
    // The event carries the text "z" and goes straight to the field, so a field that looked at the
    // text without the modifier would insert it.
    QApplication::sendEvent(field, &altZ);
    settle();
    EXPECT_EQ(value(*document, "Project-Id-Version"), "My App 2");

    // One burst of typing, one Ctrl+Z in the field: the document's step goes, and the field follows.
    settle();
    // No turn ends between these five keys, so they fall into one undo group, and the settle()
    // before them closed the earlier one. A single undo therefore removes " beta" whole and stops
    // at "My App 2".
    QTest::keyClicks(field, QStringLiteral(" beta"));
    EXPECT_EQ(value(*document, "Project-Id-Version"), "My App 2 beta");
    // The key goes to the field, yet the check is on the document first: a line edit undoing its
    // own text alone would leave the document's history out of step.
    QTest::keySequence(field, QKeySequence::Undo);
    settle();
    EXPECT_EQ(value(*document, "Project-Id-Version"), "My App 2");
    EXPECT_EQ(field->text(), QStringLiteral("My App 2"));
    QTest::keySequence(field, QKeySequence::Redo);
    settle();
    EXPECT_EQ(value(*document, "Project-Id-Version"), "My App 2 beta");
    EXPECT_EQ(field->text(), QStringLiteral("My App 2 beta"));

    // A field the header lacks is added by typing; clearing one keeps the line with an empty value.
    auto lacking = openHeader({"Language: uk", "Content-Type: text/plain; charset=UTF-8"});
    HeaderEditorView second(lacking.get(), nullptr, env.notifications);
    QTest::keyClicks(second.field("Report-Msgid-Bugs-To"), QStringLiteral("bugs@example.org"));
    EXPECT_EQ(value(*lacking, "Report-Msgid-Bugs-To"), "bugs@example.org");
    // Delete on a full selection leaves an empty field. The value expected below is "" and not
    // "(absent)", so the line itself has to stay in the header.
    second.field("Language")->selectAll();
    QTest::keyClick(second.field("Language"), Qt::Key_Delete);
    EXPECT_EQ(value(*lacking, "Language"), "");
}

// While a number is being edited the header passes through values nobody wants, here 23 forms. The
// plural entries must end with the count of the final value, whatever the steps between asked for.
TEST_F(HeaderEditorViewTest, PluralFormsTypedKeyByKeyLeaveTheFormsTheFinalValueDeclares) {
    auto document = openHeader(standardLines);
    HeaderEditorView view(document.get(), nullptr, env.notifications);
    view.show();
    HeaderLineEdit *field = view.field("Plural-Forms");
    field->setFocus();
    // "nplurals=2" becomes "nplurals=23", then "nplurals=3".
    field->setCursorPosition(static_cast<int>(QStringLiteral("nplurals=2").size()));
    typeSlowly(field, QStringLiteral("3"));
    // Typing moved the caret to 11, behind the 3. Back at 10, between the two digits, Backspace
    // removes the 2 and leaves "nplurals=3". The turn ended by typeSlowly made the document live
    // with 23 forms first.
    field->setCursorPosition(static_cast<int>(QStringLiteral("nplurals=2").size()));
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(value(*document, "Plural-Forms"), "nplurals=3; plural=(n != 1);");
    for (const auto &entry : document->catalog().entries)
        if (entry.msgidPlural) {
            // The entry started with two forms, so three proves both that the missing one was
            // added and that none of the 23 stayed behind.
            EXPECT_EQ(entry.translations.size(), 3u);
        }

    // GNU msgfmt agrees that the saved file's plural entries match the header.
    ASSERT_TRUE(document->save());
    // The checks above have already run and count even when the tool is missing; skipping leaves
    // out just the comparison with msgfmt.
    if (!TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    // The -c option makes msgfmt check the header and the number of plural forms, and the compiled
    // output is thrown away. Its error output is printed if the status is not 0.
    auto checked =
        TestSupport::run("msgfmt -c -o /dev/null " + TestSupport::shellQuote(document->url().string()));
    EXPECT_EQ(checked.status, 0) << checked.err;
}

// Runs the formula action and then the language menu for a header whose language is absent, empty,
// unknown, known, or known with a territory.
TEST_F(HeaderEditorViewTest, LanguageMenuSetsLanguageAndFormulaAndTheFormulaButtonNeedsAKnownLanguage) {
    struct Case {
        std::optional<std::string> language;
        bool formulaEnabled;
    } cases[] = {{std::nullopt, false}, {"", false}, {"xx-Unknown", false}, {"uk", true}, {"pt_BR", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language.value_or("(absent)"));
        // Starts from a one-form formula that differs from the ones expected for the known
        // languages, so a refused action shows as this value left unchanged and a performed one as
        // a new value.
        std::vector<std::string> lines = {"Content-Type: text/plain; charset=UTF-8",
                                          "Plural-Forms: nplurals=1; plural=0;"};
        // An absent language adds no line, whereas "" adds "Language: " with an empty value. Both
        // must leave the formula button disabled.
        if (c.language)
            lines.push_back("Language: " + *c.language);
        auto document = openHeader(lines);
        HeaderEditorView view(document.get(), nullptr, env.notifications);
        EXPECT_EQ(view.formulaButton()->isEnabled(), c.formulaEnabled);
        view.formulaButton()->click(); // a disabled button does nothing; the action itself checks too
        // Calls the action directly because a click on a disabled button proves nothing about the
        // action. For a known language it runs a second time and must leave the same formula.
        view.applyPluralFormulaForLanguage();
        // The expectation comes from the same rule table, with an absent language looked up as "".
        // Without a rule the formula from the fixture has to survive.
        const auto rule = VelaCore::PluralRules::rule(c.language.value_or(""));
        EXPECT_EQ(value(*document, "Plural-Forms"), rule ? rule->expression : "nplurals=1; plural=0;");
        EXPECT_EQ(value(*document, "Language"), c.language.value_or("(absent)"));

        // The menu works whatever the language was.
        QAction *polish = nullptr;
        // The item is found by the language code stored in its data, since the visible title also
        // holds other text. Its ending is checked separately below.
        for (QAction *item : view.languageMenu()->actions())
            if (item->data().toString() == QStringLiteral("pl"))
                polish = item;
        ASSERT_NE(polish, nullptr);
        EXPECT_TRUE(polish->text().endsWith(QStringLiteral(" — pl")));
        // trigger() runs the action without opening the menu, which would otherwise start a popup
        // in the test.
        polish->trigger();
        settle();
        EXPECT_EQ(value(*document, "Language"), "pl");
        EXPECT_EQ(value(*document, "Plural-Forms"), VelaCore::PluralRules::rule("pl")->expression);
        EXPECT_EQ(view.field("Language")->text(), QStringLiteral("pl"));
        EXPECT_TRUE(view.formulaButton()->isEnabled());
    }
}

// Compares the rows one by one with the document's list of findings, so their order, text, symbol
// and colour must all follow it.
TEST_F(HeaderEditorViewTest, FindingsShowOnlyWhenThereAreAnyWithTheirSeverity) {
    auto clean = openHeader(standardLines);
    HeaderEditorView cleanView(clean.get(), nullptr, env.notifications);
    // If the fixture's header had a finding, the hidden card below would say nothing about the
    // view, so the test stops here.
    ASSERT_TRUE(clean->headerIssues().empty());
    EXPECT_TRUE(cleanView.issuesCard()->isHidden());

    // No Language (warning), a legacy charset (info), a broken Plural-Forms (error).
    auto document = openHeader({"Content-Type: text/plain; charset=ISO-8859-1", "Plural-Forms: nplurals=x;"});
    HeaderEditorView view(document.get(), nullptr, env.notifications);
    EXPECT_FALSE(view.issuesCard()->isHidden());
    const auto &issues = document->headerIssues();
    // Equal sizes are asserted, not just expected, because the loop indexes both lists with the
    // same number.
    ASSERT_EQ(view.issueRows().size(), issues.size());
    std::set<VelaCore::ValidationIssue::Severity> seen;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        SCOPED_TRACE(issues[i].message);
        seen.insert(issues[i].severity);
        EXPECT_EQ(view.issueRows()[i].message->text(), qs(issues[i].message));
        using S = VelaCore::ValidationIssue::Severity;
        // Three severities have three symbols but two colours: an error takes the problem colour,
        // and warning and info share the fuzzy one. The symbol alone tells those two apart.
        const std::string symbol = issues[i].severity == S::error     ? "xmark.circle.fill"
                                   : issues[i].severity == S::warning ? "exclamationmark.triangle.fill"
                                                                      : "info.circle.fill";
        EXPECT_EQ(view.issueRows()[i].symbol, symbol);
        EXPECT_EQ(view.issueRows()[i].colour, issues[i].severity == S::error ? Color::problem(view.palette())
                                                                             : Color::fuzzy(view.palette()));
    }
    EXPECT_EQ(seen.size(), 3u) << "the fixture gives one finding of each severity";

    // Fixing the header takes the card away.
    document->applyLanguagePreset("uk");
    // The value comes first and the field name second. Two strings swapped here would still
    // compile.
    document->setHeaderValue("text/plain; charset=UTF-8", "Content-Type");
    document->rebuildNow(true);
    settle();
    EXPECT_TRUE(view.issuesCard()->isHidden());
}

// A line edit normally scrolls to its caret, which after setting a long text is its end. Checks
// that fields the user is not in show the beginning, and that the field with the focus keeps its
// caret.
TEST_F(HeaderEditorViewTest, ValuesWiderThanTheirFieldShowTheirStartUnlessTheUserIsInTheField) {
    const std::string ukrainian = "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
                                  "(n%100<10 || n%100>=20) ? 1 : 2);";
    auto lines = standardLines;
    lines[6] = "Plural-Forms: " + ukrainian;
    auto document = openHeader(lines);
    HeaderEditorView view(document.get(), nullptr, env.notifications);
    view.resize(560, 900);
    view.show();
    // A widget has the keyboard focus only inside the active window, and the test depends on which
    // field the view takes to be in use.
    QApplication::setActiveWindow(&view);
    settle();
    HeaderLineEdit *plural = view.field("Plural-Forms");
    // Guards the test itself: if the formula fitted the field, its start would show whatever the
    // view did.
    ASSERT_GT(QFontMetrics(plural->font()).horizontalAdvance(plural->text()), plural->width());
    EXPECT_TRUE(TestSupport::showsStartOfText(*plural, 11)) << "opened";

    // A value that changes from elsewhere, here by the document's undo.
    HeaderLineEdit *project = view.field("Project-Id-Version");
    project->setFocus();
    project->selectAll();
    // The whole text is typed within one turn, so it is one undo step. That is why a single undo
    // below returns to "Demo 1.0" and a single redo brings the long value back.
    typeText(project, QStringLiteral("Демо — довга назва проєкту, ширша за поле, у якому її видно"));
    settle();
    EXPECT_FALSE(TestSupport::showsStartOfText(*project, 4)) << "the caret at the end while typing";
    // Moves the user out of the project field before its value changes, so that field now has to
    // show its start after the redo.
    plural->setFocus();
    ASSERT_TRUE(plural->hasFocus());
    document->undoManager().undo();
    settle();
    EXPECT_EQ(value(*document, "Project-Id-Version"), "Demo 1.0");
    document->undoManager().redo();
    settle();
    EXPECT_TRUE(TestSupport::showsStartOfText(*project, 4)) << "redone";

    // In the field, the caret stays where it was.
    plural->setCursorPosition(40);
    std::string spaced = ukrainian;
    // The first "plural=" stands at index 12, after "nplurals=3; ", because in "nplurals=" an s
    // follows "plural". The blank thus goes in well before the caret at 40, and the caret must
    // keep its number and not shift to 41.
    spaced.insert(spaced.find("plural="), " ");
    document->setHeaderValue(spaced, "Plural-Forms");
    settle();
    // The new text has to have arrived first; an unchanged field would keep its caret without any
    // effort by the view.
    ASSERT_EQ(plural->text(), qs(spaced));
    EXPECT_EQ(plural->cursorPosition(), 40);
}

// Header lines outside the fixed fields get a row each. Lookup by name ignores letter case, so
// "X-Dup" and "x-dup" have two rows that stand for one value.
TEST_F(HeaderEditorViewTest, ExtraFieldRowsEditTheFirstLineOfTheirNameAndRemoveEveryLine) {
    auto plain = openHeader(standardLines);
    HeaderEditorView plainView(plain.get(), nullptr, env.notifications);
    EXPECT_FALSE(plainView.noExtraFieldsHint()->isHidden());
    EXPECT_TRUE(plainView.extraRows().empty());

    auto lines = standardLines;
    // The two spellings are kept apart by another line, and one name and value hold markup, so the
    // test covers both doubled names and text that a label could take for rich text.
    lines.insert(lines.end(),
                 {"X-Generator: Quillmarch", "X-Dup: first", "<b>X-Html</b>: <i>v</i>", "x-dup: second"});
    auto document = openHeader(lines);
    HeaderEditorView view(document.get(), nullptr, env.notifications);
    EXPECT_TRUE(view.noExtraFieldsHint()->isHidden());
    std::vector<std::string> keys;
    for (const auto &row : view.extraRows())
        keys.push_back(row.key);
    // Rows keep the order and the spelling of the file. The count is asserted here because the
    // indices below depend on it: 1 and 3 are the doubled name, 2 the markup.
    ASSERT_EQ(keys, (std::vector<std::string>{"X-Generator", "X-Dup", "<b>X-Html</b>", "x-dup"}));
    // Names and values from the file read literally.
    EXPECT_EQ(view.extraRows()[2].label->text(), QStringLiteral("<b>X-Html</b>"));
    EXPECT_EQ(view.extraRows()[2].label->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.extraRows()[2].field->text(), QStringLiteral("<i>v</i>"));
    EXPECT_EQ(view.extraRows()[2].removeButton->accessibleName(),
              qs(VelaCore::tr("Видалити поле %@", std::string("<b>X-Html</b>"))));
    // Both rows of a doubled name show and edit the first line.
    EXPECT_EQ(view.extraRows()[3].field->text(), QStringLiteral("first"));
    // Edits through the second row on purpose. The change has to land in the first line, "X-Dup",
    // and the other row has to follow it after the turn ends.
    view.extraRows()[3].field->setFocus();
    view.extraRows()[3].field->selectAll();
    QTest::keyClicks(view.extraRows()[3].field, QStringLiteral("edited"));
    settle();
    EXPECT_EQ(value(*document, "X-Dup"), "edited");
    EXPECT_EQ(view.extraRows()[1].field->text(), QStringLiteral("edited"));

    // The rows are asked for again through the view after each change, since the list is different
    // once a field is removed. One click takes away both spellings, leaving two rows of four.
    view.extraRows()[1].removeButton->click();
    settle();
    const auto &headerLines = document->catalog().header().lines;
    EXPECT_TRUE(std::none_of(headerLines.begin(), headerLines.end(), [](const std::string &line) {
        return line.starts_with("X-Dup") || line.starts_with("x-dup");
    }));
    keys.clear();
    for (const auto &row : view.extraRows())
        keys.push_back(row.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"X-Generator", "<b>X-Html</b>"}));
}

// Fills in the sheet, presses Return and checks either the resulting header line or that nothing
// changed, then does the same for Escape.
TEST_F(HeaderEditorViewTest, AddFieldSheetAddsTrimmedNamesUpdatesExistingOnesAndRefusesWhatNoLineCanHold) {
    // A disabled button and a refusal are separate: a name of blanks merely disables adding, while
    // a colon or a control character also shows the note that explains why.
    struct Case {
        std::string label;
        QString key, value;
        bool addEnabled, refusal;
        // The header line expected afterwards; none: the header is unchanged and the sheet stays open.
        std::optional<std::string> line;
    } cases[] = {
        {"blanks only", QStringLiteral(" \t "), QStringLiteral("v"), false, false, std::nullopt},
        {"trimmed name, untrimmed value", QStringLiteral("  X-New\t"), QStringLiteral(" spaced "), true,
         false, "X-New:  spaced "},
        {"existing name in other letter case", QStringLiteral("language"), QStringLiteral("pl"), true, false,
         "language: pl"},
        {"colon in the name", QStringLiteral("X-Foo:bar"), QStringLiteral("v"), false, true, std::nullopt},
        {"control character in the name", QStringLiteral("X-\x01Foo"), QStringLiteral("v"), false, true,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto document = openHeader(standardLines);
        // A copy of the lines, not a reference, so it still holds the old header after the sheet
        // has changed the document.
        const auto before = document->catalog().header().lines;
        HeaderEditorView view(document.get(), nullptr, env.notifications);
        view.show();
        view.addFieldButton()->click();
        ASSERT_TRUE(view.ui().showAddField());
        AddHeaderFieldSheet *sheet = view.addFieldSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->keyField()->text().isEmpty());
        EXPECT_FALSE(sheet->addButton()->isEnabled());
        // insert() puts the text in as it is. Sent as key presses, the Tab in these names would
        // move the focus instead.
        sheet->keyField()->insert(c.key);
        sheet->valueField()->insert(c.value);
        EXPECT_EQ(sheet->addButton()->isEnabled(), c.addEnabled);
        EXPECT_EQ(!sheet->refusalNote()->isHidden(), c.refusal);
        // Return is pressed in the refused cases too, so the keyboard cannot get past a disabled
        // Add button.
        QTest::keyClick(sheet->valueField(), Qt::Key_Return);
        settle();
        if (!c.line) {
            EXPECT_EQ(document->catalog().header().lines, before);
            EXPECT_TRUE(view.ui().showAddField());
            EXPECT_NE(view.addFieldSheet(), nullptr);
            continue;
        }
        EXPECT_FALSE(view.ui().showAddField());
        EXPECT_EQ(view.addFieldSheet(), nullptr);
        const auto &lines = document->catalog().header().lines;
        // The value is stored untrimmed: "X-New: " followed by " spaced " gives two blanks after
        // the colon and one at the end. The name loses its surrounding blanks and Tab.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), *c.line), 1);
        // The header starts with seven lines. "language" replaces the existing Language line,
        // spelling included, and leaves seven; "X-New" makes eight.
        EXPECT_EQ(lines.size(), before.size() + (c.line->starts_with("language") ? 0 : 1));
        EXPECT_EQ(view.field("Language")->text(), qs(value(*document, "Language")));
    }

    // Escape cancels: nothing is added, and the next sheet starts empty.
    auto document = openHeader(standardLines);
    const auto before = document->catalog().header().lines;
    HeaderEditorView view(document.get(), nullptr, env.notifications);
    view.show();
    view.addFieldButton()->click();
    QTest::keyClicks(view.addFieldSheet()->keyField(), QStringLiteral("X-Cancelled"));
    QTest::keyClick(view.addFieldSheet()->keyField(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view.ui().showAddField());
    EXPECT_EQ(document->catalog().header().lines, before);
    // A second sheet after the cancelled one must not bring back the typed name, so both fields
    // are checked for being empty.
    view.addFieldButton()->click();
    ASSERT_NE(view.addFieldSheet(), nullptr);
    EXPECT_TRUE(view.addFieldSheet()->keyField()->text().isEmpty());
    EXPECT_TRUE(view.addFieldSheet()->valueField()->text().isEmpty());
}

// Compares the buttons' positions before and after an edit: the marker has to keep its room while
// it is transparent, or the buttons beside it would jump.
TEST_F(HeaderEditorViewTest, TitleBarKeepsItsButtonsInPlaceWhileTheMarkerComesAndGoes) {
    auto document = openHeader(standardLines);
    HeaderEditorView view(document.get(), nullptr, env.notifications);
    view.resize(800, 700);
    view.show();
    settle();
    EXPECT_EQ(view.dirtyMarker()->palette().color(QPalette::WindowText).alpha(), 0);
    // Transparent while clean, and absent from what a screen reader reads.
    const QString marker = qs(VelaCore::tr("змінено"));
    EXPECT_FALSE(TestSupport::inAccessibleTree(view, marker));
    const QPoint compileAt = view.compileButton()->pos();
    const QPoint propertiesAt = view.propertiesButton()->pos();
    // Setting the revision date is an edit made outside the view, so it shows that the marker and
    // the date field follow the document and not just typing.
    document->setHeaderRevisionDateNow();
    settle();
    ASSERT_TRUE(document->isDirty());
    EXPECT_EQ(view.dirtyMarker()->palette().color(QPalette::WindowText).alpha(), 255);
    EXPECT_TRUE(TestSupport::inAccessibleTree(view, marker));
    EXPECT_EQ(view.compileButton()->pos(), compileAt);
    EXPECT_EQ(view.propertiesButton()->pos(), propertiesAt);
    // The date depends on the moment the test runs, so the field is compared with the document and
    // not with a fixed text.
    EXPECT_EQ(view.field("PO-Revision-Date")->text(), qs(value(*document, "PO-Revision-Date")));
    // Colours are chosen again when the palette changes.
    view.setPalette(TestSupport::darkPalette());
    // The marker carries its colour in WindowText and the summary in Text, so each is read from
    // its own role. Colours computed once at construction would still match the old palette here.
    EXPECT_EQ(view.dirtyMarker()->palette().color(QPalette::WindowText),
              Color::fuzzy(TestSupport::darkPalette()));
    EXPECT_EQ(view.summaryLabel()->palette().color(QPalette::Text),
              Color::secondary(TestSupport::darkPalette()));

    // The disclosure shows the technical fields; its state belongs to this pane only.
    EXPECT_TRUE(view.technicalFields()->isHidden());
    view.technicalDisclosure()->click();
    EXPECT_TRUE(view.ui().showTechnical());
    EXPECT_FALSE(view.technicalFields()->isHidden());
    EXPECT_EQ(view.field("Content-Type")->text(), QStringLiteral("text/plain; charset=UTF-8"));
    // A second view over the same document starts with the technical fields closed, which shows
    // that the open state is not kept in the document.
    HeaderEditorView again(document.get(), nullptr, env.notifications);
    EXPECT_FALSE(again.ui().showTechnical());
}

// Unlike the fixture's tests, this one passes a workspace to the view, because the compile and
// properties buttons hand their work to it.
TEST(HeaderEditorViewWorkspaceTest, PropertiesAndCompileGoThroughTheWorkspace) {
    TestSupport::WorkspaceEnv env;
    env.open({env.file("uk.po", headerPO(standardLines) + entriesPO)});
    PODocument &document = env.document("uk.po");
    HeaderEditorView view(&document, env.workspace.get(), env.notifications);
    view.compileButton()->click();
    // The click leaves work with the scheduler, and the compile state is read after that work has
    // run.
    env.scheduler.runPosted();
    EXPECT_EQ(document.compileState().kind(), CompileState::Kind::success);
    ASSERT_TRUE(std::filesystem::exists(env.dir.path() / "uk.mo"));
    if (TestSupport::hasCommand("msgunfmt")) {
        // Reads the MO back with an outside tool, so the check does not rest on the project's own
        // parser agreeing with its own compiler.
        auto read =
            TestSupport::run("msgunfmt " + TestSupport::shellQuote((env.dir.path() / "uk.mo").string()));
        EXPECT_NE(read.out.find("msgstr \"Файл\""), std::string::npos) << read.out;
    }
    view.propertiesButton()->click();
    EXPECT_EQ(env.workspace->propertiesDocument().get(), &document);
}

// What of the pane a person would not see whole: controls that stick out of the visible pane on either side,
// one-line texts narrower than they are, wrapped texts shorter than their lines.
QStringList cutOff(HeaderEditorView &view) {
    // Takes the first scroll area found under the pane and measures its content against the
    // viewport, the part a person sees at once.
    auto *scroll = view.findChild<QScrollArea *>();
    QWidget *viewport = scroll->viewport();
    QStringList cut;
    for (QWidget *widget : scroll->widget()->findChildren<QWidget *>()) {
        // Visibility is asked relative to the pane's content, so closed sections are skipped
        // whether or not the window is on screen. Menus and other windows lie outside the pane and
        // do not count.
        if (!widget->isVisibleTo(scroll->widget()) || widget->isWindow())
            continue;
        QString what = QString::fromLatin1(widget->metaObject()->className());
        const auto *label = qobject_cast<QLabel *>(widget);
        if (label)
            what += QStringLiteral(" \"") + label->text() + QStringLiteral("\"");
        else if (const auto *button = qobject_cast<QAbstractButton *>(widget))
            what += QStringLiteral(" \"") + button->text() + QStringLiteral("\"");
        else if (!widget->accessibleName().isEmpty())
            what += QStringLiteral(" ") + widget->accessibleName();
        // Only the horizontal span is compared, as the pane can be scrolled down. QRect::right()
        // is left + width - 1, so a widget 500 wide at 0 ends at 499, just like a viewport 500
        // wide, and passes.
        const QRect rect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        if (rect.left() < 0 || rect.right() > viewport->rect().right())
            cut << what + QStringLiteral(" spans %1..%2 of %3")
                              .arg(rect.left())
                              .arg(rect.right())
                              .arg(viewport->width());
        // An elided label shortens its text on purpose; a plain one would cut it.
        if (label && !qobject_cast<const ElidedLabel *>(label) && !label->text().isEmpty()) {
            if (!label->wordWrap() && label->width() < label->minimumSizeHint().width())
                cut << what + QStringLiteral(" is %1 wide of %2")
                                  .arg(label->width())
                                  .arg(label->minimumSizeHint().width());
            // A wrapped label can be wide enough and still lose its last lines, so its height is
            // compared with what the text needs at the current width.
            if (label->wordWrap() && label->height() < label->heightForWidth(label->width()))
                cut << what + QStringLiteral(" is %1 high of %2")
                                  .arg(label->height())
                                  .arg(label->heightForWidth(label->width()));
        }
        // A button shows its whole title, or its whole symbol when it has no title.
        if (const auto *button = qobject_cast<QAbstractButton *>(widget)) {
            const int needed =
                button->text().isEmpty() ? button->iconSize().width() : button->minimumSizeHint().width();
            if (button->width() < needed)
                cut << what + QStringLiteral(" is %1 wide of %2").arg(button->width()).arg(needed);
        }
    }
    // An empty list means that everything fits; otherwise each entry names the widget and its
    // numbers, which the failing comparison prints.
    return cut;
}

// The pane is as wide as the window's editor column allows at the smallest window and above, and the header
// holds what makes it widest: long values, names and paths, a finding, every optional line.
TEST(HeaderEditorViewLayoutTest, EveryControlFitsThePaneFromTheSmallestWindowUpInBothLanguages) {
    // The English table is read from the files beside the built program. The test stops without
    // it, as the English cases would otherwise run in Ukrainian.
    const auto englishTable = InterfaceLanguage::loadTable(TestSupport::quillmarchBinary().parent_path() /
                                                           "share/quillmarch/locale/en.mo");
    ASSERT_NE(englishTable, nullptr);
    // The installed table is global to the process. The destructor puts the built-in Ukrainian
    // texts back even when an ASSERT leaves the test early, so later tests see the language they
    // expect.
    struct Ukrainian {
        ~Ukrainian() { VelaCore::Localization::install(nullptr); }
    } afterwards;
    auto lines = standardLines;
    lines[0] =
        "Project-Id-Version: A project whose name and version run far past the width of any field 10.2";
    lines[1] =
        "Last-Translator: Олена Ковальчук-Шевченко <olena.kovalchuk-shevchenko@translators.example.org>";
    lines[6] = "Plural-Forms: nplurals=2;"; // a finding in the header's card
    lines.push_back("X-Translation-Memory-Reference-Identifier-Of-This-Catalog: tm://team/uk/2026/very/long");
    lines.push_back("X-Generator: A generator that writes its name and a long version string 1.2.3-rc4");
    const std::string po = headerPO(lines, "Авторські права належать команді перекладачів.") + entriesPO;
    struct Case {
        const char *language;
        const char *file;
        int width;
    };
    // The smallest width is where things get cut, so both languages and both file kinds run there.
    // The wide window covers the PO, the kind with more cards and footer lines.
    const Case cases[] = {
        {"uk", "uk.po", MainView::minimumWidth},
        {"en", "uk.po", MainView::minimumWidth},
        {"uk", "uk.mo", MainView::minimumWidth},
        {"en", "uk.mo", MainView::minimumWidth},
        {"uk", "uk.po", 1600},
        {"en", "uk.po", 1600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.file + " " + std::to_string(c.width));
        // Installed before the window is built, so its widgets take their texts from this
        // language. No table means Ukrainian, the language of the source texts.
        VelaCore::Localization::install(std::string_view(c.language) == "en" ? englishTable : nullptr);
        {
            // The inner block destroys the window and its environment at the end of each case,
            // before the next language is installed.
            TestSupport::WorkspaceEnv env;
            const std::string folder = "a folder with a long name for the catalogs of the project/";
            const std::string content =
                std::string_view(c.file).ends_with(".mo") ? TestSupport::compiledMO(po) : po;
            // The long folder name goes into the path shown in the footer, which makes that line a
            // demanding one to fit.
            env.open({env.file(folder + c.file, content)});
            PODocument &document = env.document(c.file);
            MainView view(*env.controller);
            view.resize(c.width, MainView::minimumHeight);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            document.selectHeader();
            document.setHeaderRevisionDateNow(); // the edited mark shows
            // One turn can post work for the next, such as a layout after an update, so several
            // are run before anything is measured.
            for (int turn = 0; turn < 3; ++turn) {
                env.scheduler.runPosted();
                QCoreApplication::sendPostedEvents();
            }
            HeaderEditorView *header = view.entryEditor()->headerEditor();
            ASSERT_NE(header, nullptr);
            // Opens the technical fields so they are measured too; closed, they would be skipped
            // as not visible.
            header->technicalDisclosure()->click();
            // Without a finding the card would be hidden and its rows left unmeasured, so the test
            // insists on one for the MO as well as the PO.
            ASSERT_FALSE(document.headerIssues().empty());
            for (int turn = 0; turn < 3; ++turn) {
                env.scheduler.runPosted();
                QCoreApplication::sendPostedEvents();
            }
            EXPECT_EQ(cutOff(*header), QStringList());
            // substr(3) drops "uk." from the file name, so a case is saved under a name such as
            // header-editor-fits-en-po-1600.
            TestSupport::saveScreenshot(view, std::string("header-editor-fits-") + c.language + "-" +
                                                  std::string(c.file).substr(3) + "-" +
                                                  std::to_string(c.width));
        }
    }
}

// Renders the pane and the sheet for adding a field in a light and a dark palette, and checks that
// the placeholders stay readable in both.
TEST_F(HeaderEditorViewTest, Screenshots) {
    for (bool dark : {false, true}) {
        const QPalette palette = dark ? TestSupport::darkPalette() : TestSupport::lightPalette();
        // Held in a named local so that the application palette lasts for the whole pass. The
        // sheet is a window of its own, and the palette set on the view alone need not decide how
        // it looks.
        TestSupport::ApplicationPalette applied(palette);
        auto lines = standardLines;
        lines.push_back("X-Generator: Quillmarch");
        // Index 6 is still the Plural-Forms line, as the generator was appended behind it. The
        // missing formula gives the picture a finding to show.
        lines[6] = "Plural-Forms: nplurals=2;";
        auto document = openHeader(lines, "Переклад Demo українською.");
        HeaderEditorView view(document.get(), nullptr, env.notifications);
        view.setPalette(palette);
        view.resize(760, 1000);
        view.show();
        view.technicalDisclosure()->click();
        document->setHeaderRevisionDateNow();
        settle();
        EXPECT_TRUE(std::filesystem::exists(
            TestSupport::saveScreenshot(view, dark ? "header-editor-dark" : "header-editor")));
        EXPECT_EQ(TestSupport::faintPlaceholders(view), QStringList());

        view.addFieldButton()->click();
        AddHeaderFieldSheet *sheet = view.addFieldSheet();
        ASSERT_NE(sheet, nullptr);
        // The sheet has to be on screen before it is saved as a picture, so the test waits up to
        // five seconds and stops if it does not appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 5000));
        TestSupport::saveScreenshot(*sheet, dark ? "header-add-field-dark" : "header-add-field");
        for (QLineEdit *field : {sheet->keyField(), sheet->valueField()})
            EXPECT_GE(TestSupport::placeholderContrast(*field), 3.0)
                << field->placeholderText().toStdString();
    }
}

} // namespace
