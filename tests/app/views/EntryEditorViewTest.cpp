#include "app/views/EntryEditorView.h"
#include "app/views/HeaderEditorView.h"

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/SharedComponents.h"
#include "app/views/Shortcuts.h"
#include "app/views/ViewStyle.h"
#include "app/views/WrappingText.h"
#include "core/text/Localization.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

using namespace VelaUI;
using TestSupport::DocumentEnv;
using VelaCore::POEntry;

namespace {

// The header (Ukrainian, three forms) and entries of every kind the pane tells apart.
const std::string catalogText = TestSupport::ukrainianHeaderPO() + "#: src/main.c:10 src/main.c:20\n"
                                                                   "msgid \"File\"\n"
                                                                   "msgstr \"Файл\"\n\n"
                                                                   "msgid \"Close\"\n"
                                                                   "msgstr \"\"\n\n"
                                                                   "msgid \"%d file\"\n"
                                                                   "msgid_plural \"%d files\"\n"
                                                                   "msgstr[0] \"%d файл\"\n"
                                                                   "msgstr[1] \"%d файли\"\n\n"
                                                                   "msgid \"%d folder\"\n"
                                                                   "msgid_plural \"%d folders\"\n"
                                                                   "msgstr[0] \"a\"\n"
                                                                   "msgstr[1] \"b\"\n"
                                                                   "msgstr[2] \"c\"\n"
                                                                   "msgstr[3] \"d\"\n\n"
                                                                   "#. Shown in the toolbar\n"
                                                                   "#: <a href='x'>link</a>:1\n"
                                                                   "#, Fuzzy, c-format\n"
                                                                   "#| msgid \"Old <b>text</b>\"\n"
                                                                   "msgctxt \"menu\"\n"
                                                                   "msgid \"<b>Bold</b> & <i>more</i>\"\n"
                                                                   "msgstr \"%d жирний\"\n\n"
                                                                   "msgctxt \"ctx\"\n"
                                                                   "msgid \"\"\n"
                                                                   "msgstr \"\"\n\n"
                                                                   "#~ msgid \"\"\n"
                                                                   "#~ msgstr \"old\"\n\n"
                                                                   "msgid \"Hello world\"\n"
                                                                   "msgstr \"\"\n\n"
                                                                   "msgid \"Hi\"\n"
                                                                   "msgstr \"\"\n";

class EntryEditorViewTest : public testing::Test {
protected:
    EntryEditorViewTest() {
        workspace = std::make_unique<WorkspaceModel>(env.preferences, env.scheduler, platform.services(),
                                                     notifications);
    }

    std::shared_ptr<PODocument> open(const std::string &name, const std::string &text) {
        std::shared_ptr<PODocument> document = env.open(env.file(name, text));
        document->rebuildNow(false);
        workspace->attachCallbacks(*document);
        workspace->appendDocument(document);
        workspace->setSelectedDocumentID(document->id());
        return document;
    }

    std::unique_ptr<EntryEditorView> makeView(PODocument *document) {
        auto view = std::make_unique<EntryEditorView>(document, workspace.get(), notifications);
        view->resize(640, 900);
        return view;
    }

    // The entry whose msgid (or, with `context`, whose context) is `text`.
    static VelaCore::Uuid idOf(const PODocument &document, const std::string &msgid,
                               std::optional<std::string> context = std::nullopt, bool obsolete = false) {
        for (const POEntry &entry : document.catalog().entries)
            if (entry.msgid == msgid && entry.context == context && entry.isObsolete == obsolete)
                return entry.id;
        ADD_FAILURE() << "no entry " << msgid;
        return {};
    }

    void select(PODocument &document, const std::optional<VelaCore::Uuid> &id) {
        document.setSelectedEntryID(id);
        settle();
    }

    // Posted updates and the groups of the undo manager, as one turn of the event loop does.
    void settle() { env.scheduler.runPosted(); }

    // Each character a key press of its own (any script), in a turn of its own, as the user types.
    void type(QWidget &widget, const QString &text) {
        for (QChar c : text) {
            if (c == QLatin1Char('\n')) {
                QTest::keyClick(&widget, Qt::Key_Return);
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(&widget, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(&widget, &release);
            }
            settle();
        }
    }

    static std::string translation(const PODocument &document, const VelaCore::Uuid &id,
                                   std::size_t form = 0) {
        const POEntry *entry = document.entry(id);
        return entry && form < entry->translations.size() ? entry->translations[form] : std::string("(none)");
    }

    // On screen, with every layout request of the changes before handled.
    static void showLaidOut(QWidget &view) {
        view.resize(620, 980);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    DocumentEnv env;
    TestSupport::FakePlatform platform;
    Notifications notifications;
    std::unique_ptr<WorkspaceModel> workspace;
};

QString tr(const char *key) {
    return qs(VelaCore::tr(key));
}

TEST_F(EntryEditorViewTest, ThePageFollowsTheSelection) {
    auto document = open("uk.po", catalogText);
    auto view = makeView(document.get());
    using Page = EntryEditorView::Page;
    select(*document, std::nullopt);
    EXPECT_EQ(view->page(), Page::placeholder);

    select(*document, *document->headerEntryID());
    EXPECT_EQ(view->page(), Page::header);
    ASSERT_NE(view->headerEditor(), nullptr);
    EXPECT_EQ(view->headerEditor()->document(), document.get());
    // Another document's header gets an editor of its own.
    auto other = open("de/uk.po", catalogText);
    select(*other, *other->headerEntryID());
    view->setDocument(other.get());
    ASSERT_NE(view->headerEditor(), nullptr);
    EXPECT_EQ(view->headerEditor()->document(), other.get());
    view->setDocument(document.get());

    select(*document, idOf(*document, "File"));
    EXPECT_EQ(view->page(), Page::entry);
    EXPECT_EQ(view->sourceLabel()->text(), QStringLiteral("File"));

    // Header-like entries that are not the header get the cards, with a dash for the empty source.
    for (auto id : {idOf(*document, "", std::string("ctx")), idOf(*document, "", std::nullopt, true)}) {
        select(*document, id);
        EXPECT_EQ(view->page(), Page::entry);
        EXPECT_EQ(view->sourceLabel()->text(), QStringLiteral("\u2014"));
    }

    // A selection that names no entry (gone with a merge or a reload).
    select(*document, VelaCore::Uuid::random());
    EXPECT_EQ(view->page(), Page::placeholder);
    view->setDocument(nullptr);
    EXPECT_EQ(view->page(), Page::placeholder);
}

TEST_F(EntryEditorViewTest, FormsFollowThePluralFormCount) {
    auto document = open("uk.po", catalogText);
    auto view = makeView(document.get());
    struct Case {
        std::string msgid;
        std::vector<QString> labels;
        int height;
        QString placeholder, accessible; // of the first form
    };
    const Case cases[] = {
        // Three forms in the catalog, two stored: the third reads as empty until typed into.
        {"%d file",
         {qs(VelaCore::tr("Форма %lld з %lld", 1, 3)), qs(VelaCore::tr("Форма %lld з %lld", 2, 3)),
          qs(VelaCore::tr("Форма %lld з %lld", 3, 3))},
         92,
         qs(VelaCore::tr("Форма %lld…", 1)),
         qs(VelaCore::tr("Переклад, форма %lld з %lld", 1, 3))},
        {"%d folder",
         {qs(VelaCore::tr("Форма %lld з %lld", 1, 4)), qs(VelaCore::tr("Форма %lld з %lld", 2, 4)),
          qs(VelaCore::tr("Форма %lld з %lld", 3, 4)), qs(VelaCore::tr("Форма %lld з %lld", 4, 4))},
         92,
         qs(VelaCore::tr("Форма %lld…", 1)),
         qs(VelaCore::tr("Переклад, форма %lld з %lld", 1, 4))},
        {"File", {tr("Текст перекладу")}, 150, tr("Введіть переклад…"), tr("Переклад")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msgid);
        const auto id = idOf(*document, c.msgid);
        select(*document, id);
        const auto &forms = view->forms();
        ASSERT_EQ(forms.size(), c.labels.size());
        for (std::size_t i = 0; i < forms.size(); ++i) {
            EXPECT_EQ(forms[i].label->text(), c.labels[i]);
            EXPECT_EQ(forms[i].field->height(), c.height);
            const auto &parameters = forms[i].field->editor()->parameters();
            // Identities of one entry's forms differ only in the index.
            EXPECT_EQ(parameters.contentID, id.text() + "-" + std::to_string(i));
            EXPECT_EQ(forms[i].field->editor()->viewText(), i < document->entry(id)->translations.size()
                                                                ? qs(translation(*document, id, i))
                                                                : QString());
        }
        EXPECT_EQ(forms[0].field->editor()->placeholderText(), c.placeholder);
        EXPECT_EQ(forms[0].field->editor()->accessibleName(), c.accessible);
        // Examples of numbers only for the forms of a plural entry.
        EXPECT_EQ(!forms[0].examples->isHidden(), c.labels.size() > 1);
        ASSERT_NE(view->commentField(), nullptr);
        EXPECT_EQ(view->commentField()->editor()->parameters().contentID, id.text());
    }
    // The third form of "%d file" is written with the two before it kept.
    select(*document, idOf(*document, "%d file"));
    type(*view->forms()[2].field->editor(), QStringLiteral("файлів"));
    EXPECT_EQ(document->entry(idOf(*document, "%d file"))->translations,
              (std::vector<std::string>{"%d файл", "%d файли", "файлів"}));
}

TEST_F(EntryEditorViewTest, TypingWritesThroughAndUndoGoesThroughTheDocumentsManager) {
    auto document = open("uk.po", catalogText);
    auto view = makeView(document.get());
    const auto id = idOf(*document, "Close");
    select(*document, id);
    MultilineTextEditor *editor = view->forms()[0].field->editor();

    // Every keystroke reaches the document at once.
    QString typed;
    for (QChar c : QStringLiteral("Закрити")) {
        type(*editor, QString(c));
        typed += c;
        ASSERT_EQ(translation(*document, id), typed.toStdString());
    }
    EXPECT_TRUE(document->isDirty());

    // A named step after the typing is undone first, through the field's own Ctrl+Z.
    document->toggleFuzzy(id);
    settle();
    ASSERT_TRUE(document->entry(id)->isFuzzy());
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(document->entry(id)->isFuzzy());
    EXPECT_EQ(translation(*document, id), "Закрити");

    // Then the typing, through the context menu's undo, which is the document manager's too.
    std::unique_ptr<QMenu> menu(editor->createContextMenu(QPoint(5, 5)));
    QAction *undo = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == tr("Відмінити"))
            undo = action;
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    while (document->undoManager().canUndo()) {
        undo->trigger();
        settle();
    }
    EXPECT_EQ(translation(*document, id), "");
    EXPECT_EQ(editor->viewText(), QString());
    // Redo brings the text back through the same manager.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_FALSE(translation(*document, id).empty());
    EXPECT_EQ(editor->viewText(), qs(translation(*document, id)));
}

TEST_F(EntryEditorViewTest, ACommandRewriteKeepsTheCaretAndOtherContentStartsAtTheEnd) {
    auto document = open("uk.po", catalogText);
    auto view = makeView(document.get());
    struct Case {
        const char *msgid; // its source is what "Copy source" writes
        const char *typed;
        int caret;  // put there before the command
        bool clear; // clear the translation instead of copying the source
        int expectedCaret;
    };
    const Case cases[] = {
        {"Hello world", "Привіт світ", 3, false, 3}, // within the new text: kept
        {"Hi", "Привіт світ", 11, false, 2},         // beyond it: at the end
        {"Hello world", "Привіт", 2, true, 0},       // cleared
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msgid);
        const auto id = idOf(*document, c.msgid);
        document->setTranslation(id, 0, "");
        select(*document, id);
        MultilineTextEditor *editor = view->forms()[0].field->editor();
        type(*editor, QString::fromUtf8(c.typed));
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(c.caret);
        editor->setTextCursor(cursor);
        if (c.clear)
            view->clearButton()->click();
        else
            view->copySourceButton()->click();
        settle();
        EXPECT_EQ(editor->viewText(), c.clear ? QString() : QString::fromUtf8(c.msgid));
        EXPECT_EQ(editor->textCursor().position(), c.expectedCaret);
        // The typing steps went with the rewrite: one undo takes the command back, and then nothing is left
        // of the typing.
        document->undoManager().undo();
        settle();
        EXPECT_EQ(translation(*document, id), c.typed);
        EXPECT_FALSE(document->undoManager().canUndo());
    }

    // Another entry in the same field: the caret at the end, scrolled to the top, the typing steps gone.
    const auto first = idOf(*document, "Close"), second = idOf(*document, "Hi");
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "рядок " + std::to_string(i) + "\n";
    document->setTranslation(second, 0, lines);
    select(*document, first);
    MultilineTextEditor *editor = view->forms()[0].field->editor();
    view->show();
    type(*editor, QStringLiteral("Закрити\n\n\n\n\n\n\n\n\n\n\n\nкінець"));
    ASSERT_GT(editor->verticalScrollBar()->value(), 0);
    select(*document, second);
    ASSERT_EQ(view->forms()[0].field->editor(), editor) << "the field is updated in place";
    EXPECT_EQ(editor->viewText(), qs(lines));
    EXPECT_EQ(editor->textCursor().position(), qs(lines).size());
    EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
    while (document->undoManager().canUndo())
        document->undoManager().undo();
    EXPECT_EQ(translation(*document, first), "Закрити\n\n\n\n\n\n\n\n\n\n\n\nкінець");
}

TEST_F(EntryEditorViewTest, AnotherDocumentNeverReceivesTheFirstDocumentsTypingUndo) {
    auto first = open("uk.po", catalogText);
    auto second = open("de/uk.po", catalogText);
    auto view = makeView(first.get());
    const auto firstID = idOf(*first, "Close"), secondID = idOf(*second, "Close");
    select(*first, firstID);
    type(*view->forms()[0].field->editor(), QStringLiteral("перший"));
    ASSERT_TRUE(first->undoManager().canUndo());

    select(*second, secondID);
    view->setDocument(second.get());
    settle();
    EXPECT_FALSE(first->undoManager().canUndo()) << "typing steps stay with the text they were typed into";
    type(*view->forms()[0].field->editor(), QStringLiteral("другий"));
    first->undoManager().undo();
    settle();
    EXPECT_EQ(translation(*second, secondID), "другий");
    EXPECT_EQ(translation(*first, firstID), "перший");
    second->undoManager().undo();
    settle();
    EXPECT_EQ(translation(*second, secondID), "");
    EXPECT_EQ(translation(*first, firstID), "перший");
}

TEST_F(EntryEditorViewTest, FuzzyControlsChangeTogetherAndCompiledMOHidesWhatItCannotKeep) {
    auto document = open("uk.po", catalogText);
    auto view = makeView(document.get());
    const auto id = idOf(*document, "File");
    select(*document, id);
    auto expectFuzzy = [&](bool fuzzy) {
        EXPECT_EQ(!view->fuzzyChip()->isHidden(), fuzzy);
        EXPECT_EQ(!view->fuzzyNote()->parentWidget()->isHidden(), fuzzy);
        EXPECT_EQ(view->fuzzyButton()->text(), fuzzy ? tr("Зняти нечіткість") : tr("Позначити нечітким"));
        EXPECT_EQ(view->fuzzyButton()->toolTip(),
                  Shortcuts::withDesktopKeys(fuzzy ? tr("Зняти позначку нечіткого (⌥⌘F)")
                                                   : tr("Позначити як нечіткий (⌥⌘F)")));
    };
    expectFuzzy(false);
    view->fuzzyButton()->click();
    settle();
    EXPECT_TRUE(document->entry(id)->isFuzzy());
    expectFuzzy(true);
    view->fuzzyButton()->click();
    settle();
    expectFuzzy(false);
    EXPECT_FALSE(view->fuzzyButton()->toolTip().contains(QStringLiteral("⌥")));
    EXPECT_FALSE(view->commentsCard()->isHidden());
    EXPECT_TRUE(view->moCard()->isHidden());

    // The same catalog opened from compiled MO content.
    VelaCore::POCatalog catalog = document->catalog();
    auto mo =
        std::make_shared<PODocument>(env.dir.path() / "uk.mo", catalog, env.preferences, env.scheduler, true);
    mo->rebuildNow(false);
    view->setDocument(mo.get());
    select(*mo, idOf(*mo, "File"));
    EXPECT_TRUE(view->fuzzyButton()->isHidden());
    EXPECT_TRUE(view->clearButton()->isHidden());
    EXPECT_FALSE(view->copySourceButton()->isHidden());
    EXPECT_TRUE(view->commentsCard()->isHidden());
    EXPECT_FALSE(view->moCard()->isHidden());
    EXPECT_EQ(view->moCard()->shownTitle(), tr("Метадані MO").toUpper());
    EXPECT_EQ(view->commentField(), nullptr);
    view->resize(1400, 900);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(view->shownHint(), Shortcuts::withDesktopKeys(tr("⌘↩ — наступний · ⌘S — зберегти MO")));
}

TEST_F(EntryEditorViewTest, TheFuzzyActionTakesTheFuzzyColourAndClearingLooksDestructive) {
    // How many pixels of the button's title, right of its icon, are drawn in about that colour.
    auto titlePixels = [](QToolButton *button, const QColor &colour) {
        const QImage shot = button->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = int((button->iconSize().width() + 4) * ratio); x < shot.width(); ++x) {
                const QColor seen = shot.pixelColor(x, y);
                if (std::abs(seen.red() - colour.red()) <= 40 &&
                    std::abs(seen.green() - colour.green()) <= 40 &&
                    std::abs(seen.blue() - colour.blue()) <= 40)
                    ++count;
            }
        return count;
    };
    for (auto [name, palette] :
         {std::pair{"light", TestSupport::lightPalette()}, std::pair{"dark", TestSupport::darkPalette()}}) {
        SCOPED_TRACE(name);
        TestSupport::ApplicationPalette applied(palette);
        auto document = open(std::string(name) + ".po", catalogText);
        auto view = makeView(document.get());
        showLaidOut(*view);
        select(*document, idOf(*document, "File"));
        const QColor fuzzy = Color::fuzzy(palette), problem = Color::problem(palette);
        ASSERT_FALSE(document->entry(idOf(*document, "File"))->isFuzzy());
        EXPECT_EQ(titlePixels(view->fuzzyButton(), fuzzy), 0) << "not fuzzy: the secondary colour";
        EXPECT_GT(titlePixels(view->clearButton(), problem), 10);
        view->fuzzyButton()->click();
        settle();
        QApplication::processEvents();
        EXPECT_GT(titlePixels(view->fuzzyButton(), fuzzy), 10) << "\"Зняти нечіткість\" in the fuzzy colour";
        EXPECT_EQ(titlePixels(view->copySourceButton(), problem), 0);
    }
}

TEST_F(EntryEditorViewTest, DataTextsShowLiterallyAndMetadataBlocksInOrder) {
    auto document = open("uk.po", catalogText);
    auto view = makeView(document.get());
    select(*document, idOf(*document, "<b>Bold</b> & <i>more</i>", std::string("menu")));
    EXPECT_EQ(view->sourceLabel()->text(), QStringLiteral("<b>Bold</b> & <i>more</i>"));
    EXPECT_FALSE(view->contextChip()->isHidden());
    EXPECT_EQ(view->contextChip()->text(), QStringLiteral("menu"));
    // Fuzzy spelt with a capital letter is still the fuzzy flag.
    EXPECT_FALSE(view->fuzzyChip()->isHidden());
    view->resize(1400, 900);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(view->shownReferences(), QStringLiteral("<a href='x'>link</a>:1"));

    using Block = std::pair<QString, std::vector<QString>>;
    const std::vector<Block> expected = {
        {tr("Коментарі з коду"), {QStringLiteral("Shown in the toolbar")}},
        {tr("Посилання"), {QStringLiteral("<a href='x'>link</a>:1")}},
        {tr("Прапорці"), {QStringLiteral("Fuzzy"), QStringLiteral("c-format")}},
        {tr("Попередній оригінал"), {QStringLiteral("Old <b>text</b>")}},
    };
    EXPECT_EQ(view->metadataTexts(), expected);
    const QList<Chip *> chips = view->commentsCard()->findChildren<Chip *>();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->tint(), Color::fuzzy(chips[0]->palette()));
    EXPECT_EQ(chips[1]->tint(), Color::secondary(chips[1]->palette()));

    // Every label of the pane reads its text literally.
    for (QLabel *label : view->findChildren<QLabel *>()) {
        if (label->isVisibleTo(view.get()) && !label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
}

TEST_F(EntryEditorViewTest, ValidationShowsFindingsOrOneLineWhenAllIsWell) {
    auto document = open("uk.po", catalogText);
    auto view = makeView(document.get());
    const auto id = idOf(*document, "Close");
    select(*document, id);
    // Neither a card nor the line while nothing is translated.
    EXPECT_TRUE(view->validationCard()->isHidden());
    EXPECT_TRUE(view->allGoodLine()->parentWidget()->isHidden());
    EXPECT_TRUE(view->nextUntranslatedButton()->isHidden());

    type(*view->forms()[0].field->editor(), QStringLiteral("Закрити"));
    env.scheduler.advance(120);
    settle();
    EXPECT_TRUE(view->validationCard()->isHidden());
    EXPECT_FALSE(view->allGoodLine()->parentWidget()->isHidden());
    EXPECT_FALSE(view->nextUntranslatedButton()->isHidden());

    // A trailing line break the source lacks is a finding; the card lists the checks' messages.
    type(*view->forms()[0].field->editor(), QStringLiteral("\n"));
    env.scheduler.advance(120);
    settle();
    ASSERT_FALSE(document->issues(id).empty());
    EXPECT_FALSE(view->validationCard()->isHidden());
    EXPECT_TRUE(view->allGoodLine()->parentWidget()->isHidden());
    std::vector<QString> messages;
    for (const auto &issue : document->issues(id))
        messages.push_back(qs(issue.message));
    EXPECT_EQ(view->issueTexts(), messages);
}

TEST_F(EntryEditorViewTest, SourceAndCommentFontsFollowTheEditorFontSize) {
    auto document = open("uk.po", catalogText);
    auto view = makeView(document.get());
    select(*document, idOf(*document, "File"));
    struct Case {
        double stored, source, comment;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case &c : {Case{40, 32, 32}, Case{5, 9, 11}, Case{nan, 14, 14}, Case{14, 14, 13}}) {
        SCOPED_TRACE(c.stored);
        env.preferences->setEditorFontSize(c.stored);
        settle();
        EXPECT_DOUBLE_EQ(view->sourceLabel()->font().pointSizeF(), ViewStyle::qtPointSize(c.source));
        EXPECT_DOUBLE_EQ(view->forms()[0].field->editor()->font().pointSizeF(),
                         ViewStyle::qtPointSize(c.source));
        EXPECT_DOUBLE_EQ(view->commentField()->editor()->font().pointSizeF(),
                         ViewStyle::qtPointSize(c.comment));
    }
}

TEST_F(EntryEditorViewTest, AFocusRequestUnderTwoSecondsOldFocusesTheFirstFormOnce) {
    struct Case {
        int ageMs;
        bool focuses;
    };
    for (const Case &c : {Case{1900, true}, Case{2000, false}, Case{0, true}}) {
        SCOPED_TRACE(c.ageMs);
        auto document = open("uk.po", catalogText);
        select(*document, idOf(*document, "%d file"));
        document->requestFocus();
        env.scheduler.advance(c.ageMs);
        QWidget window;
        // The window's first control, as the list is in the main window: it takes the focus otherwise.
        auto *before = new QLineEdit(&window);
        auto *view = new EntryEditorView(document.get(), workspace.get(), notifications, &window);
        view->move(0, 40);
        window.resize(640, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(window.focusWidget() == view->forms()[0].field->editor(), c.focuses);
        if (!c.focuses)
            EXPECT_EQ(window.focusWidget(), before);
        EXPECT_EQ(document->handledFocusToken() == document->focusToken(), c.focuses);
        for (std::size_t i = 1; i < view->forms().size(); ++i)
            EXPECT_NE(window.focusWidget(), view->forms()[i].field->editor());
        if (!c.focuses)
            continue;
        // Met once: a later drawing with equal tokens leaves the focus where the user put it.
        view->nextButton()->setFocus();
        document->setSearchText("x");
        document->setSearchText("");
        settle();
        QApplication::processEvents();
        EXPECT_EQ(window.focusWidget(), view->nextButton());
    }
}

TEST_F(EntryEditorViewTest, NavigationMovesThroughTheCurrentDocument) {
    auto document = open("uk.po", catalogText);
    auto view = makeView(document.get());
    const auto file = idOf(*document, "File"), close = idOf(*document, "Close");
    select(*document, file);
    // Ctrl+Return in a form field is the next entry; a plain Return is a line break.
    QTest::keyClick(view->forms()[0].field->editor(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(document->selectedEntryID(), close);
    EXPECT_EQ(translation(*document, file), "Файл");
    view->previousButton()->click();
    settle();
    EXPECT_EQ(document->selectedEntryID(), file);
    view->nextButton()->click();
    settle();
    EXPECT_EQ(document->selectedEntryID(), close);
    // The next entry without a translation after "File" is "Close".
    select(*document, file);
    view->nextUntranslatedButton()->click();
    settle();
    EXPECT_EQ(document->selectedEntryID(), close);
    // The comment field has no submit action.
    QTest::keyClick(view->commentField()->editor(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(document->selectedEntryID(), close);

    // While the properties sheet is open nothing moves, whichever way it is asked.
    workspace->setPropertiesDocument(document);
    ASSERT_TRUE(workspace->isDocumentSheetOpen());
    QTest::keyClick(view->forms()[0].field->editor(), Qt::Key_Return, Qt::ControlModifier);
    view->nextButton()->click();
    view->previousButton()->click();
    settle();
    EXPECT_EQ(document->selectedEntryID(), close);
    workspace->setPropertiesDocument(nullptr);
    view->previousButton()->click();
    settle();
    EXPECT_EQ(document->selectedEntryID(), file);
}

// Sources of one line up to many, every third entry fuzzy: at any height of the pane some entry is about as
// tall as what the pane shows.
std::string entriesOfManyHeights(int count) {
    std::string text = TestSupport::ukrainianHeaderPO();
    for (int lines = 1; lines <= count; ++lines) {
        std::string msgid, msgstr;
        for (int line = 1; line <= lines; ++line) {
            msgid += "\"Step " + std::to_string(line) + ": the package lists are read again\\n\"\n";
            msgstr += "\"Крок " + std::to_string(line) + ": списки пакунків читаються знову\\n\"\n";
        }
        text += std::string(lines % 3 == 0 ? "#, fuzzy\n" : "") + "msgid \"\"\n" + msgid + "msgstr \"\"\n" +
                msgstr + "\n";
    }
    return text;
}

TEST_F(EntryEditorViewTest, ThePaneSettlesAtEveryHeightAroundWhatAnEntryNeeds) {
    auto document = open("uk.po", entriesOfManyHeights(6));
    std::vector<VelaCore::Uuid> ids;
    for (const auto &row : document->rows())
        ids.push_back(row->id);
    auto view = makeView(document.get());
    select(*document, ids.front());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QScrollArea &scroll = *view->scrollArea();
    QWidget &content = *scroll.widget();
    QWidget &actions = *view->copySourceButton()->parentWidget();
    // A width at which the entry's buttons fit in a row beside the content's margins, but not once the
    // scroll bar takes its part: where a scroll bar that comes and goes changes the pane's height.
    auto rowWidth = [&] {
        int width = -12;
        for (QToolButton *button : {view->copySourceButton(), view->fuzzyButton(), view->clearButton()})
            width += button->sizeHint().width() + 12;
        return width;
    };
    const int bar = scroll.verticalScrollBar()->sizeHint().width();
    const int margins = content.width() - actions.width();
    const int paneWidth = rowWidth() + margins + bar / 2;

    // Every layout request handled, however deep the change was made.
    auto laidOut = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    auto settled = [&](int height) {
        laidOut();
        const QSize viewport = scroll.viewport()->size();
        const int needed = content.heightForWidth(viewport.width());
        EXPECT_EQ(content.width(), viewport.width()) << "at " << height;
        EXPECT_EQ(content.height(), std::max(viewport.height(), needed)) << "at " << height;
        EXPECT_EQ(scroll.verticalScrollBar()->isVisible(), needed > viewport.height()) << "at " << height;
        const bool row = view->copySourceButton()->y() == view->clearButton()->y();
        EXPECT_EQ(row, rowWidth() <= actions.width()) << "at " << height;
        const QRect field(view->forms()[0].field->mapTo(&content, QPoint(0, 0)),
                          view->forms()[0].field->size());
        EXPECT_TRUE(content.rect().contains(field)) << "at " << height;
    };
    // Each entry shown with room to spare, then the pane made short enough for it to need a scroll bar,
    // or nearly: from the height at which its buttons fit in one row beside no bar to the one at which it
    // needs the bar and a column.
    for (const auto &id : ids) {
        view->resize(paneWidth, 2000);
        select(*document, id);
        laidOut();
        const int natural = content.heightForWidth(scroll.maximumViewportSize().width());
        for (int height = natural + 60; height >= natural - 60 && !HasFailure(); height -= 8) {
            view->resize(paneWidth, 2000);
            laidOut();
            // Shorter, then this height, with one turn of the event loop between, as a window dragged
            // smaller and back gets.
            view->resize(paneWidth, natural - 30);
            QApplication::processEvents();
            view->resize(paneWidth, height);
            settled(height);
        }
    }
}

// A word wider than the pane (a link, a path) in any text of the entry wraps inside the pane, at the pane's
// width in the window and narrower: nothing is pushed past its right edge, the source's text stays whole.
TEST_F(EntryEditorViewTest, AWordWiderThanThePaneWrapsInsideIt) {
    const std::string word = "https://example.com/" + std::string(200, 'a');
    auto document = open("uk.po", TestSupport::ukrainianHeaderPO() + "#. See " + word + " first\n#: " + word +
                                      ":1\n#, fuzzy, " + std::string(90, 'f') + "\n#| msgid \"Old " + word +
                                      "\"\nmsgctxt \"" + word + "\"\nmsgid \"See " + word +
                                      " for details\"\nmsgid_plural \"See " + word +
                                      " for all\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\n");
    const QString source = qs("See " + word + " for details");
    auto view = makeView(document.get());
    select(*document, idOf(*document, "See " + word + " for details", word));
    for (int width : {500, 380}) {
        SCOPED_TRACE(width);
        view->resize(width, 900);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        QWidget &content = *view->scrollArea()->widget();
        EXPECT_EQ(content.width(), view->scrollArea()->viewport()->width());
        for (QWidget *shown : content.findChildren<QWidget *>()) {
            if (!shown->isVisibleTo(&content))
                continue;
            const QRect place(shown->mapTo(&content, QPoint()), shown->size());
            EXPECT_LE(place.right(), content.width() - 1)
                << shown->metaObject()->className() << " " << shown->objectName().toStdString();
        }
        EXPECT_EQ(view->sourceLabel()->text(), source);
        EXPECT_GT(view->sourceLabel()->lineCount(), 2);
        EXPECT_GT(view->pluralSourceLabel()->lineCount(), 1);
        EXPECT_EQ(view->forms().size(), 3u);
    }
    // The whole text, as it stands, is what a selection of all of it copies.
    view->sourceLabel()->setFocus();
    QTest::keyClick(view->sourceLabel(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->sourceLabel()->selectedText(), source);
}

// The pictures people look at, each checked for what it is there to show: every text and symbol readable in
// the light and the dark palette, one whole field per plural form, the prompt when nothing is selected.
TEST_F(EntryEditorViewTest, ScreenshotsShowReadableTextsEveryFormAndThePrompt) {
    auto document = open("uk.po", catalogText);
    for (const auto &[name, palette] : {std::pair{"entry-editor-light", TestSupport::lightPalette()},
                                        {"entry-editor-dark", TestSupport::darkPalette()}}) {
        SCOPED_TRACE(name);
        TestSupport::ApplicationPalette applied(palette);
        auto view = makeView(document.get());
        select(*document, idOf(*document, "<b>Bold</b> & <i>more</i>", std::string("menu")));
        showLaidOut(*view);
        EXPECT_EQ(TestSupport::unreadable(*view, palette.color(QPalette::Base)), QStringList());
        EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*view, name)));
    }
    auto view = makeView(document.get());
    select(*document, idOf(*document, "%d file"));
    showLaidOut(*view);
    ASSERT_EQ(view->forms().size(), 3u) << "the header's Plural-Forms has three";
    QWidget *viewport = view->scrollArea()->viewport();
    for (const EntryEditorView::Form &form : view->forms()) {
        const QRect shown(form.field->mapTo(viewport, QPoint()), form.field->size());
        EXPECT_TRUE(form.field->isVisible() && viewport->rect().contains(shown))
            << form.label->text().toStdString() << " at " << shown.y() << ", " << shown.height() << " high";
    }
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*view, "entry-editor-plural")));
    select(*document, VelaCore::Uuid::random());
    showLaidOut(*view);
    EXPECT_EQ(view->page(), EntryEditorView::Page::placeholder);
    const QString prompt = qs(VelaCore::tr("Виберіть запис у списку"));
    const auto labels = view->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](QLabel *label) { return label->isVisible() && label->text() == prompt; }));
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*view, "entry-editor-placeholder")));
}

} // namespace
