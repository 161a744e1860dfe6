/*
 * Drives a properties sheet for a PO catalog through its real widgets and checks three places
 * where a change can show: the sheet's draft, the open document and, in one test, the saved file.
 * Most tests write a small catalog, open it, show the sheet over it, then type, click or call the
 * sheet's methods. Input goes to the draft first and reaches the document when the sheet applies
 * it, as an undoable step. Widgets may follow the draft a turn of the event loop later, so the
 * checks on what is shown often wait or let events run, while checks on the draft read it
 * directly.
 */
#include "app/views/properties/TranslationPropertiesSheet.h"

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/properties/TranslationPropertiesDraft.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/properties/SheetParts.h"
#include "core/checks/PluralRules.h"
#include "core/extraction/SourceSettings.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using TestSupport::DocumentEnv;
using VelaUI::PODocument;
using VelaUI::TranslationPropertiesDraft;
using VelaUI::TranslationPropertiesSheet;

namespace {

// Splits the whole text at "\n", so the newline that ends the file adds no empty last element and
// an empty file gives an empty vector. A "\r" would stay at the end of its line and count as a
// difference.
std::vector<std::string> fileLines(const std::filesystem::path &path) {
    std::vector<std::string> lines;
    std::istringstream in(TestSupport::readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of `after` that differ from the line at the same place in `before` (same line count expected).
std::vector<std::string> changedLines(const std::vector<std::string> &before,
                                      const std::vector<std::string> &after) {
    // EXPECT is used because ASSERT needs a void function. The test therefore goes on after a
    // count mismatch, and the std::min below keeps the loop inside the shorter vector.
    EXPECT_EQ(before.size(), after.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i)
        if (before[i] != after[i])
            changed.push_back(after[i]);
    return changed;
}

// Looks through all descendants for one with this object name that is also a T, so a widget of the
// right name but another class counts as not found. The failure is recorded without ending the
// test and null is returned, so a caller that dereferences the result at once crashes after the
// message.
template <typename T> T *child(QWidget &sheet, const char *name) {
    T *found = sheet.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Each test gets its own environment and panels. The sheets are local to the test bodies, so they
// are destroyed before the fixture members they were built with.
class TranslationPropertiesSheetTest : public testing::Test {
protected:
    // Supplies the files, the preferences and the notifications. A test that needs the path of its
    // catalog calls env.file and env.open itself instead of the helper below.
    DocumentEnv env;
    TestSupport::FakeFilePanels panels;

    // The name may hold folders, as in "project/po/uk.po", which matters to the tests of base
    // paths because those are relative to the folder of the catalog.
    std::shared_ptr<PODocument> open(const std::string &name, const std::string &content) {
        return std::shared_ptr<PODocument>(env.open(env.file(name, content)));
    }

    // Returns once the window is exposed, or after ten seconds with a recorded failure. Without
    // that wait the visibility checks and the simulated keys could run before the sheet is on
    // screen.
    std::unique_ptr<TranslationPropertiesSheet> sheet(const std::shared_ptr<PODocument> &document,
                                                      TranslationPropertiesSheet::Options options = {}) {
        auto made = std::make_unique<TranslationPropertiesSheet>(document, panels, env.notifications,
                                                                 std::move(options));
        made->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get(), 10000));
        return made;
    }

    // Lets the sheet show what the draft holds now (its update runs on the next turn of the loop).
    static void settle() {
        // Two passes, because handling the first batch of events can queue further ones, such as a
        // repaint or a new layout.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// The text is plain ASCII although it declares ISO-8859-1, so a change of charset alters the
// declaration and no other line. The language, the plural rule and the two written forms agree
// with each other.
const std::string headerWithTeam = "msgid \"\"\n"
                                   "msgstr \"\"\n"
                                   "\"Project-Id-Version: demo 1.0\\n\"\n"
                                   "\"Language-Team: Old team <old@example.org>\\n\"\n"
                                   "\"Language: de\\n\"\n"
                                   "\"MIME-Version: 1.0\\n\"\n"
                                   "\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n"
                                   "\"Content-Transfer-Encoding: 8bit\\n\"\n"
                                   "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
                                   "\n"
                                   "msgid \"file\"\n"
                                   "msgid_plural \"files\"\n"
                                   "msgstr[0] \"Datei\"\n"
                                   "msgstr[1] \"Dateien\"\n";

} // namespace

TEST_F(TranslationPropertiesSheetTest, ChangingTheTeamRewritesOnlyThatLineAndTheCharsetAndUndoRestoresThem) {
    const auto path = env.file("uk.po", headerWithTeam);
    auto document = std::shared_ptr<PODocument>(env.open(path));
    // Has to be read before the save below overwrites the file. The header copied next is the
    // matching reference for the undo.
    const auto before = fileLines(path);
    const auto originalHeader = document->catalog().header();

    auto properties = sheet(document);
    TestSupport::saveScreenshot(*properties, "properties-general");
    // The other two tabs are visited for their pictures. The first tab is put back afterwards
    // because the team field lies on it.
    for (auto [tab, name] : {std::pair{1, "properties-paths"}, std::pair{2, "properties-keywords"}}) {
        child<QTabBar>(*properties, "tabs")->setCurrentIndex(tab);
        settle();
        TestSupport::saveScreenshot(*properties, name);
    }
    child<QTabBar>(*properties, "tabs")->setCurrentIndex(0);

    QLineEdit *team = child<QLineEdit>(*properties, "team");
    // Typing replaces a selection. Without this the new team would be inserted into the old one.
    team->selectAll();
    QTest::keyClicks(team, QStringLiteral("Ukrainian <uk@example.org>"));
    QTest::mouseClick(child<QPushButton>(*properties, "apply"), Qt::LeftButton);
    EXPECT_TRUE(properties->applied());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !properties->isVisible(); }, 10000));

    ASSERT_TRUE(document->save());
    // Both vectors are compared whole, so a third changed line fails the test just as a lost one
    // does. The project line, for instance, has to come back byte for byte.
    EXPECT_EQ(changedLines(before, fileLines(path)),
              (std::vector<std::string>{"\"Language-Team: Ukrainian <uk@example.org>\\n\"",
                                        "\"Content-Type: text/plain; charset=UTF-8\\n\""}));
    EXPECT_EQ(document->undoManager().undoActionName(), "Властивості перекладу");

    // Undo acts on the document in memory and the file is not read again. The header must equal
    // the copy taken before the sheet opened, so the old team and ISO-8859-1 both have to return.
    document->undoManager().undo();
    EXPECT_EQ(document->catalog().header(), originalHeader);
}

// The order of the first steps sets up the conflict. The team is edited before the sheet opens, so
// the sheet starts from "Edited team" and there is a step to undo; undoing it brings "Old team"
// back beneath a draft that already holds a new project name.
TEST_F(TranslationPropertiesSheetTest, ApplyAfterTheHeaderChangedElsewhereIsRefusedEveryTime) {
    auto document = open("uk.po", headerWithTeam);
    document->setHeaderValue("Edited team", "Language-Team");
    auto properties = sheet(document);
    properties->draft().setProject("demo 2.0");
    // The editor's undo changes the header under the open sheet.
    document->undoManager().undo();
    // Copied after the undo, since this is the state that a refused apply must leave alone.
    const auto catalog = document->catalog();

    const std::string refusal =
        "Каталог змінився, поки були відкриті властивості. Закрийте їх, перевірте зміни й відкрийте знову.";
    // The second attempt shows that a refusal does not make the sheet accept the changed catalog
    // as its new starting point.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Clears the message so that each click has to set it again. Otherwise a second click that
        // did nothing would pass on the text left by the first.
        properties->draft().setErrorMessage(std::nullopt);
        QTest::mouseClick(child<QPushButton>(*properties, "apply"), Qt::LeftButton);
        EXPECT_EQ(properties->draft().errorMessage(), refusal) << attempt;
        EXPECT_FALSE(properties->applied());
        EXPECT_TRUE(properties->isVisible());
        EXPECT_EQ(document->catalog().entries, catalog.entries);
    }
    auto *error = child<VelaUI::SheetParts::ErrorLine>(*properties, "errorLine");
    // The draft has the message at once, but the label that shows it may appear later, hence the
    // wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
    EXPECT_EQ(error->text().toStdString(), refusal);
    TestSupport::saveScreenshot(*properties, "properties-refused");
}

// The base moves from project/po to project, so each relative path gains the part between them:
// "src" becomes "po/src" and "vendor" becomes "po/vendor". The pattern that starts with "**" is
// kept as written.
TEST_F(TranslationPropertiesSheetTest, ChoosingTheParentAsBaseRewritesPathsSoTheyNameTheSameFiles) {
    const std::string po = "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n"
                           "\"X-Quillmarch-Basepath: .\\n\"\n"
                           "\"X-Quillmarch-SearchPath-0: src\\n\"\n"
                           "\"X-Quillmarch-SearchPathExcluded-0: **/*.min.js\\n\"\n"
                           "\"X-Quillmarch-SearchPathExcluded-1: vendor\\n\"\n";
    auto document = open("project/po/uk.po", po);
    const auto catalogFolder = document->url().parent_path();
    auto properties = sheet(document);
    auto &draft = properties->draft();

    // The fake panel takes its answer from this queue, so the answer has to be there before the
    // call that asks for it.
    panels.openAnswers.push_back({catalogFolder.parent_path()});
    properties->chooseBase();
    ASSERT_EQ(panels.openRequests.size(), 1u);
    EXPECT_TRUE(panels.openRequests[0].chooseDirectories);
    EXPECT_FALSE(panels.openRequests[0].allowsMultipleSelection);
    EXPECT_EQ(panels.openRequests[0].directory, catalogFolder);
    EXPECT_EQ(draft.basePath(), "..");
    EXPECT_EQ(draft.paths(), "po/src");
    EXPECT_EQ(draft.excludedPaths(), "**/*.min.js\npo/vendor");
    // The same files before and after.
    const auto settings = draft.sources();
    // Resolving "po/src" against the new base must give project/po/src, the folder that "src"
    // named under the old base ".".
    EXPECT_EQ(VelaCore::SourceSettings::resolve(settings.paths[0], settings.baseURL(document->url())),
              catalogFolder / "src");

    // Adding a folder already listed, another one and a cancelled panel.
    panels.openAnswers.push_back({catalogFolder / "src", catalogFolder.parent_path() / "lib"});
    // True asks for folders and false for files. The panel now starts in the new base; of the two
    // folders answered, the first is already listed as "po/src" and is not repeated, and the
    // second is added relative to that base as "lib".
    properties->choosePaths(true);
    EXPECT_TRUE(panels.openRequests.back().chooseDirectories);
    EXPECT_TRUE(panels.openRequests.back().allowsMultipleSelection);
    EXPECT_EQ(panels.openRequests.back().directory, catalogFolder.parent_path());
    EXPECT_EQ(draft.paths(), "po/src\nlib");
    // No answer was queued for this call, so it plays the cancelled panel and the list stays as it
    // was.
    properties->choosePaths(false);
    EXPECT_FALSE(panels.openRequests.back().chooseDirectories);
    EXPECT_EQ(draft.paths(), "po/src\nlib");

    // The multi-line field shows the new paths.
    auto *paths = child<VelaUI::TranslationField>(*properties, "paths");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return paths->editor()->toPlainText() == QStringLiteral("po/src\nlib"); }, 10000));
}

// The picker starts with eight names at indexes 0 to 7. A known charset outside them is added at
// index 8 and selected, and the match is by exact spelling: "Windows-1251" is item 4, while
// "windows-1251" gets its own ninth item. An unknown charset adds nothing and leaves the index at
// -1.
TEST_F(TranslationPropertiesSheetTest, CharsetPickerAddsAKnownNinthNameAndKeepsAnUnknownOne) {
    struct Case {
        const char *charset;
        int items;
        int selected;
    };
    const Case cases[] = {
        {"UTF-8", 8, 0},        {"Windows-1251", 8, 4},
        {"windows-1251", 9, 8}, // known, but not spelled like the eighth name
        {"KOI8-R", 9, 8},       {"x-no-such-charset", 8, -1},
    };
    for (const Case &c : cases) {
        // The charset is part of the file name, which gives each case a catalog of its own.
        auto document = open(std::string("c-") + c.charset + ".po",
                             std::string("msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n"
                                         "\"X-Quillmarch-SourceCharset: ") +
                                 c.charset + "\\n\"\n");
        auto properties = sheet(document);
        auto *combo = child<QComboBox>(*properties, "charset");
        EXPECT_EQ(combo->count(), c.items) << c.charset;
        EXPECT_EQ(combo->currentIndex(), c.selected) << c.charset;
        if (c.items == 9)
            EXPECT_EQ(combo->itemText(8).toStdString(), c.charset);
        // Applied with other source settings changed, the charset is written as it was.
        properties->draft().setBasePath("src");
        properties->apply();
        EXPECT_TRUE(properties->applied())
            << c.charset << ": " << properties->draft().errorMessage().value_or("");
        // For "x-no-such-charset" no item is selected, yet its name must still be in the header
        // after applying.
        EXPECT_EQ(document->catalog().header().value("X-Quillmarch-SourceCharset"), c.charset);
    }
    // Choosing an item writes its name.
    auto document = open("pick.po", "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n");
    auto properties = sheet(document);
    auto *combo = child<QComboBox>(*properties, "charset");
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself on the next line.
    combo->setCurrentIndex(6);
    Q_EMIT combo->activated(6);
    EXPECT_EQ(properties->draft().charset(), "Shift_JIS");
}

// Entries "a" and "b" each have one form more than the Ukrainian rule allows, which gives the 2 in
// the check box text. The obsolete "c" has four as well, but it is not counted and keeps them all.
TEST_F(TranslationPropertiesSheetTest, SurplusFormsAreOfferedAndTrimmedInTheOneUndoStep) {
    // Four forms declared and written; the Ukrainian rule has three.
    const std::string po =
        "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n"
        "\"Plural-Forms: nplurals=4; plural=n%4;\\n\"\n\n"
        "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"1\"\nmsgstr[1] \"2\"\nmsgstr[2] \"3\"\n"
        "msgstr[3] \"4\"\n\n"
        "msgid \"b\"\nmsgid_plural \"bs\"\nmsgstr[0] \"1\"\nmsgstr[1] \"2\"\nmsgstr[2] \"3\"\n"
        "msgstr[3] \"4\"\n\n"
        "#~ msgid \"c\"\n#~ msgid_plural \"cs\"\n#~ msgstr[0] \"1\"\n#~ msgstr[1] \"2\"\n"
        "#~ msgstr[2] \"3\"\n#~ msgstr[3] \"4\"\n";
    auto document = open("uk.po", po);
    const auto before = document->catalog();
    auto properties = sheet(document);
    auto &draft = properties->draft();
    // The click below toggles the box, so the test relies on the sheet having opened with the
    // custom rule on. It does because n%4 with four forms is not the rule for "uk".
    ASSERT_TRUE(draft.customPlural());
    auto *trim = child<QCheckBox>(*properties, "trimExtraForms");
    EXPECT_FALSE(trim->isVisible()) << "the custom rule has four forms: nothing to trim";

    child<QCheckBox>(*properties, "customPlural")->click();
    EXPECT_FALSE(draft.customPlural());
    // The offer appears after the switch to three forms, and the later click on it needs it
    // visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trim->isVisible(); }, 10000));
    EXPECT_EQ(trim->text(), QStringLiteral("Видалити зайві форми: 2"));
    EXPECT_EQ(child<QLabel>(*properties, "ruleText")->text().toStdString(),
              VelaCore::PluralRules::rule("uk")->expression);
    TestSupport::saveScreenshot(*properties, "properties-surplus");

    trim->click();
    EXPECT_TRUE(draft.trimExtraForms());
    properties->apply();
    ASSERT_TRUE(properties->applied()) << draft.errorMessage().value_or("");
    for (const auto &entry : document->catalog().entries)
        if (entry.isPlural())
            EXPECT_EQ(entry.translations.size(), entry.isObsolete ? 4u : 3u) << entry.msgid;
    EXPECT_EQ(document->catalog().header().value("Plural-Forms"),
              VelaCore::PluralRules::rule("uk")->expression);

    EXPECT_EQ(document->undoManager().undoActionName(), "Властивості перекладу");
    document->undoManager().undo();
    EXPECT_EQ(document->catalog().entries, before.entries);
    // One undo has emptied the stack, which proves that the new header and the trimmed entries
    // were a single step.
    EXPECT_FALSE(document->undoManager().canUndo());
}

TEST_F(TranslationPropertiesSheetTest, LanguageMenuMyProfileAndTheNoRuleText) {
    auto document = open("xx.po", "msgid \"\"\nmsgstr \"\"\n\"Language: tlh\\n\"\n");
    auto properties = sheet(document);
    auto *rule = child<QLabel>(*properties, "ruleText");
    EXPECT_EQ(rule->text(),
              QStringLiteral("Для цієї мови немає готового правила. Наявне правило збережеться; за "
                             "потреби введіть власне."));
    // No translator name or address has been set in the preferences yet. They are filled in
    // further down while the sheet stays open, and the button has to follow.
    EXPECT_FALSE(child<QPushButton>(*properties, "myProfile")->isEnabled());

    // The menu item of a language fills only the code; the rule line follows at once.
    auto *menuButton = child<QPushButton>(*properties, "chooseLanguage");
    QAction *polish = nullptr;
    // The actions are read without opening the menu, so it must be filled beforehand. Matching the
    // ending " — pl" finds the language by its code, whatever name stands before it.
    for (QAction *action : menuButton->menu()->actions())
        if (action->text().endsWith(QStringLiteral(" — pl")))
            polish = action;
    ASSERT_NE(polish, nullptr);
    const std::string teamBefore = properties->draft().team();
    polish->trigger();
    EXPECT_EQ(properties->draft().language(), "pl");
    EXPECT_EQ(properties->draft().team(), teamBefore);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return rule->text().toStdString() == VelaCore::PluralRules::rule("pl")->expression; }, 10000));

    env.preferences->setTranslatorName(QStringLiteral("Олена"));
    env.preferences->setTranslatorEmail(QStringLiteral("olena@example.org"));
    auto *profile = child<QPushButton>(*properties, "myProfile");
    // A simulated click on a disabled button does nothing, so the test stops here if the button
    // does not follow the preferences.
    ASSERT_TRUE(QTest::qWaitFor([&] { return profile->isEnabled(); }, 10000));
    QTest::mouseClick(profile, Qt::LeftButton);
    EXPECT_EQ(properties->draft().translator(), "Олена <olena@example.org>");
}

TEST_F(TranslationPropertiesSheetTest, TheLanguageMenuDrawsItsArrowClearOfItsTitle) {
    auto document = open("uk.po", headerWithTeam);
    auto properties = sheet(document);
    settle();
    auto *button = child<QPushButton>(*properties, "chooseLanguage");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    TestSupport::saveScreenshot(*button, "properties-choose-language");

    // Drawn with and without its title and its menu at the size the sheet gave it: what the title adds is
    // the text, what the menu adds is the arrow.
    const QString title = button->text();
    QMenu *menu = button->menu();
    // The three pictures differ by one thing at a time: title and arrow, arrow alone, then
    // neither. Comparing neighbours in that order isolates the title first and the arrow second.
    const QImage both = button->grab().toImage();
    button->setText(QString());
    const QImage arrowOnly = button->grab().toImage();
    // Removing the menu does not delete it, because a push button does not own its menu. The
    // pointer kept above is therefore still valid when the menu is put back.
    button->setMenu(nullptr);
    const QImage bare = button->grab().toImage();
    button->setMenu(menu);
    button->setText(title);
    ASSERT_EQ(both.size(), bare.size());

    // Both rectangles start null, and uniting a null rectangle with a pixel gives just that pixel,
    // so each grows into the bounding box of what changed. The arrow's pixels are also kept one by
    // one, since its box could overlap the text where the arrow itself does not.
    QRect text, arrow;
    std::vector<QPoint> arrowPixels;
    for (int y = 0; y < both.height(); ++y)
        for (int x = 0; x < both.width(); ++x) {
            if (both.pixel(x, y) != arrowOnly.pixel(x, y))
                text |= QRect(x, y, 1, 1);
            if (arrowOnly.pixel(x, y) != bare.pixel(x, y)) {
                arrow |= QRect(x, y, 1, 1);
                arrowPixels.emplace_back(x, y);
            }
        }
    // If the pictures did not differ there would be no arrow pixels to test, and the last loop
    // would pass without checking anything.
    ASSERT_FALSE(text.isEmpty());
    ASSERT_FALSE(arrow.isEmpty());
    // The whole title shows, and no part of the arrow lies on it or touches it.
    EXPECT_GE(text.width(), button->fontMetrics().boundingRect(title).width() - 3);
    // The margin of one pixel turns "touches" into "lies inside", diagonals included. For a title
    // covering columns 10 to 50 the box covers 9 to 51, so on the title's rows an arrow pixel in
    // column 51 fails and one in column 52 passes.
    const QRect aroundText = text.adjusted(-1, -1, 1, 1);
    for (const QPoint &point : arrowPixels)
        EXPECT_FALSE(aroundText.contains(point)) << "arrow at " << point.x() << "," << point.y();
}

TEST_F(TranslationPropertiesSheetTest, ATextWiderThanItsFieldShowsItsStart) {
    std::string header = headerWithTeam;
    const std::string team = "Old team <old@example.org>";
    // The name searched for has to match the shared header exactly. If it were not found, replace
    // would throw std::out_of_range.
    header.replace(header.find(team), team.size(),
                   "Ukrainian translation team of the demo project <translation-team-uk@lists.example.org>");
    auto properties = sheet(open("uk.po", header));
    settle();
    QLineEdit *field = child<QLineEdit>(*properties, "team");
    // A text that fits would show its start anyway, so the test first proves that this one is
    // wider than the field.
    ASSERT_GT(QFontMetrics(field->font()).horizontalAdvance(field->text()), field->width());
    EXPECT_TRUE(TestSupport::showsStartOfText(*field, 9));
}

TEST_F(TranslationPropertiesSheetTest, EveryTabIsReadableInTheDarkPalette) {
    const QPalette dark = TestSupport::darkPalette();
    // Set before the sheet is made, so that its widgets are built under the dark palette.
    TestSupport::ApplicationPalette applied(dark);
    auto properties = sheet(open("uk.po", headerWithTeam));
    child<QCheckBox>(*properties, "customPlural")->click();
    QLineEdit *expression = child<QLineEdit>(*properties, "pluralExpression");
    // Emptying the field brings up its placeholder, whose contrast is measured below.
    QTest::keyClick(expression, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(expression, Qt::Key_Backspace);
    settle();
    QLineEdit *extensions = child<QLineEdit>(*properties, "otherExtensions");
    // The null pointer is cast because all the tuples in a braced list must have the same type for
    // the loop to compile. The keywords tab has no field to measure, so null skips the placeholder
    // check there.
    for (auto [tab, name, field] :
         {std::tuple{0, "properties-general-dark", expression},
          std::tuple{1, "properties-paths-dark", extensions},
          std::tuple{2, "properties-keywords-dark", static_cast<QLineEdit *>(nullptr)}}) {
        SCOPED_TRACE(name);
        child<QTabBar>(*properties, "tabs")->setCurrentIndex(tab);
        settle();
        TestSupport::saveScreenshot(*properties, name);
        EXPECT_EQ(TestSupport::unreadable(*properties, dark.color(QPalette::Window)), QStringList());
        EXPECT_EQ(TestSupport::faintPlaceholders(*properties), QStringList());
        if (field) {
            // Qt draws a placeholder only in an empty field, and the field has to be on the tab
            // now shown for the measurement to mean anything.
            ASSERT_TRUE(field->isVisible() && field->text().isEmpty());
            EXPECT_GE(TestSupport::placeholderContrast(*field), 3.0);
        }
    }
}

// The catalog lies in project/languages, so the suggested folder is its parent: base path ".."
// with the single path ".". The three blocks share one document and follow in order: cancelling,
// applying, then opening without the option.
TEST_F(TranslationPropertiesSheetTest, SuggestingSourcesOpensThePathsTabAndCancelStartsNothing) {
    auto document = open("project/languages/uk.po", "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n");
    const auto catalog = document->catalog();
    // The callbacks hold this by reference, so it is declared outside the blocks and outlives both
    // sheets. It is still 0 when the second sheet opens, which makes the 1 expected there the
    // result of that one click.
    int scans = 0;
    {
        auto properties = sheet(document, {.suggestSources = true, .onApplyAndScan = [&] { ++scans; }});
        EXPECT_EQ(properties->draft().tab(), TranslationPropertiesDraft::Tab::paths);
        EXPECT_EQ(child<QTabBar>(*properties, "tabs")->currentIndex(), 1);
        EXPECT_TRUE(child<QWidget>(*properties, "suggestion")->isVisible());
        EXPECT_EQ(child<QLabel>(*properties, "suggestedFolder")->text(),
                  QString::fromStdString((env.dir.path() / "project").string()));
        EXPECT_EQ(child<QLineEdit>(*properties, "basePath")->text(), QStringLiteral(".."));
        EXPECT_EQ(child<QPushButton>(*properties, "apply")->text(),
                  QStringLiteral("Застосувати й сканувати"));
        TestSupport::saveScreenshot(*properties, "properties-suggested");
        QTest::keyClick(properties.get(), Qt::Key_Escape);
        EXPECT_FALSE(properties->isVisible());
        EXPECT_EQ(scans, 0);
        EXPECT_EQ(document->catalog().entries, catalog.entries);
    }
    {
        auto properties = sheet(document, {.suggestSources = true, .onApplyAndScan = [&] { ++scans; }});
        QTest::mouseClick(child<QPushButton>(*properties, "apply"), Qt::LeftButton);
        EXPECT_EQ(scans, 1);
        EXPECT_FALSE(properties->isVisible());
        // Read back from the document's header rather than from the draft, which shows that
        // applying wrote the suggestion.
        const VelaCore::SourceSettings settings(document->catalog().header());
        EXPECT_EQ(settings.paths, std::vector<std::string>{"."});
        EXPECT_EQ(settings.basePath, "..");
    }
    {
        // The header holds source settings by now, yet without the option the sheet opens on the
        // general tab with the plain button text and no suggestion.
        auto properties = sheet(document);
        EXPECT_EQ(child<QPushButton>(*properties, "apply")->text(), QStringLiteral("Застосувати"));
        EXPECT_FALSE(properties->draft().suggestedFolder());
        EXPECT_EQ(properties->draft().tab(), TranslationPropertiesDraft::Tab::general);
    }
}

// Like any dialog the sheet opens with the first field of the tab it shows taking the keys: a text typed at
// once replaces that field's value, and Tab goes on to the next field rather than the tab bar.
TEST_F(TranslationPropertiesSheetTest, WhatIsTypedAtOnceGoesIntoTheFirstFieldOfTheShownTab) {
    // Each case pairs the option that decides the opening tab with the field expected to have the
    // focus and the draft getter that must return the typed text. A null next leaves out the Tab
    // key check.
    const struct {
        bool suggestSources;
        const char *field, *next;
        const std::string &(TranslationPropertiesDraft::*value)() const;
    } cases[] = {
        {false, "project", "team", &TranslationPropertiesDraft::project},
        {true, "basePath", nullptr, &TranslationPropertiesDraft::basePath},
    };
    // One document serves both cases because neither applies its draft, so the second sheet starts
    // from the same header.
    auto document = open("project/languages/uk.po", headerWithTeam);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        TranslationPropertiesSheet::Options options;
        options.suggestSources = c.suggestSources;
        auto properties = sheet(document, options);
        settle();
        QLineEdit *field = child<QLineEdit>(*properties, c.field);
        // focusWidget names the child that would take the keys even if the window system has not
        // made the sheet the active window, so the check does not depend on activation.
        ASSERT_EQ(properties->focusWidget(), field);
        QTest::keyClicks(properties->focusWidget(), QStringLiteral("Demo 2"));
        // The equality also proves that the old value was selected on opening: without a selection
        // "Demo 2" would be added to "demo 1.0" instead of replacing it.
        EXPECT_EQ(field->text(), QStringLiteral("Demo 2"));
        EXPECT_EQ((properties->draft().*c.value)(), "Demo 2");
        if (c.next) {
            QTest::keyClick(properties->focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(properties->focusWidget(), child<QLineEdit>(*properties, c.next));
        }
    }
}
