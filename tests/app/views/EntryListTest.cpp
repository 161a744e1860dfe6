/*
 * Checks the entry list against a real document, by driving both ends: the tests change the
 * document and read the view, or press keys and click in the view and read the document. Entries
 * come from one small in-memory catalog, and time stands still until a test moves the manual
 * scheduler. Advancing it by 200 runs the delayed refresh that follows a search or an edit, and
 * running its posted work lets the view catch up with a changed selection. The scroll animation,
 * focus and window exposure depend on the Qt event loop instead, so tests wait for those with a
 * timeout. The last tests cover line wrapping and font sizes without a document, and a saved
 * screenshot.
 */
#include "app/views/EntryList.h"

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/platform/Notifications.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/AccessibleTree.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

using namespace VelaUI;
using VelaCore::POCatalog;
using VelaCore::POEntry;

namespace {

// Takes one translation per plural form, so a singular entry passes a single string. An empty
// string there stands for an untranslated entry, while the flags, context, references and obsolete
// mark keep their defaults until the caller sets them.
POEntry makeEntry(std::string msgid, std::vector<std::string> translations,
                  std::optional<std::string> plural = std::nullopt) {
    POEntry e;
    e.msgid = std::move(msgid);
    e.msgidPlural = std::move(plural);
    e.translations = std::move(translations);
    return e;
}

// A header, then entries of every kind; `extra` more translated entries to make the list scroll.
POCatalog catalog(int extra = 0) {
    // Tests rely on this order. Counting from 0 with the header, "File" is entry 1; the document's
    // rows leave the header out, so "Close" is entry 4 here but row 3 there. Put new kinds at the
    // end, or adjust those indexes.
    POCatalog c;
    // In a PO file the entry with the empty msgid is the header. Its two declared plural forms
    // match the two translations of "%d file" below.
    c.entries.push_back(makeEntry("", {"Language: uk\nContent-Type: text/plain; charset=UTF-8\n"
                                       "Plural-Forms: nplurals=2; plural=(n != 1);\n"}));
    c.entries.push_back(makeEntry("File", {"Файл"}));
    POEntry context = makeEntry("Open", {"Відкрити"});
    context.context = "menu";
    context.references = {"src/menu.c:12"};
    c.entries.push_back(context);
    // Both plural forms are filled; leaving one empty would stop this entry from counting as
    // translated.
    c.entries.push_back(makeEntry("%d file", {"%d файл", "%d файли"}, "%d files"));
    c.entries.push_back(makeEntry("Close", {""}));
    POEntry fuzzy = makeEntry("Save", {"Зберегти"});
    fuzzy.flags = {"fuzzy"};
    c.entries.push_back(fuzzy);
    // Markup in both the source and the reference lets the tests tell literal text from rendered
    // rich text, in the row and in its tool tip.
    POEntry html = makeEntry("<b>Bold</b> & <i>more</i>", {""});
    html.references = {"<a href='x'>link</a>:1"};
    c.entries.push_back(html);
    // The c-format flag has the placeholders compared: the source has %d and the translation has
    // none, which gives this entry exactly one error. It has a text, so the untranslated filter
    // leaves it out.
    POEntry broken = makeEntry("%d apples", {"яблука"});
    broken.flags = {"c-format"};
    c.entries.push_back(broken);
    POEntry old = makeEntry("Old", {"Старе"});
    old.isObsolete = true;
    c.entries.push_back(old);
    // The extra entries follow the obsolete one and are numbered from 0, so catalog(600) ends with
    // "Entry 599".
    for (int i = 0; i < extra; ++i)
        c.entries.push_back(makeEntry("Entry " + std::to_string(i), {"Запис " + std::to_string(i)}));
    return c;
}

// The scheduler, preferences and notifications are fixture members because documents and views are
// locals of the test bodies and use them until they are destroyed. Settings are kept in memory, so
// one test cannot affect the next.
class EntryListTest : public testing::Test {
protected:
    EntryListTest() : preferences(std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>())) {
        // Set before a document is opened, since open() hands these same preferences to each one.
        preferences->setSelectFirstUntranslated(false);
    }

    std::unique_ptr<PODocument> open(POCatalog c) {
        auto document = std::make_unique<PODocument>(dir / "uk.po", std::move(c), preferences, scheduler);
        // Builds the rows right away, so a test can read rows() straight after open() without
        // advancing the scheduler.
        document->rebuildNow(false);
        return document;
    }

    // Reads the view's model, not the document, so a comparison covers what the list really holds
    // and in which order. The header has an empty source, so it gets a visible name that cannot be
    // confused with an entry lacking text.
    static std::vector<std::string> shownSources(const EntryListView &view) {
        std::vector<std::string> sources;
        for (int i = 0; i < view.model()->rowCount(); ++i)
            sources.emplace_back(view.model()->row(i)->isHeader ? "(header)"
                                                                : view.model()->row(i)->source());
        return sources;
    }

    TestSupport::TempDir dir;
    TestSupport::ManualScheduler scheduler;
    std::shared_ptr<Preferences> preferences;
    Notifications notifications;
};

// Walks one view through filters, searches and a change of document. A filter takes effect at
// once, whereas a search waits for the scheduler, which is why only the searches are followed by
// an advance before the rows are read.
TEST_F(EntryListTest, RowsMirrorTheDocumentWithTheHeaderFirstAndTheOverlaySaysWhy) {
    auto document = open(catalog());
    EntryListView view(document.get(), nullptr, notifications);
    // The model has one row more than the document because it puts the header in front. The count
    // label leaves the header out, so the two numbers differ by one.
    ASSERT_EQ(view.model()->rowCount(), static_cast<int>(document->rows().size()) + 1);
    EXPECT_TRUE(view.model()->row(0)->isHeader);
    EXPECT_EQ(view.countLabel()->text(), QString::number(document->rows().size()));
    EXPECT_TRUE(view.overlayText().isEmpty());

    // The filter menu writes the document's filter; the list follows its rows.
    view.filterMenu()->activated(static_cast<int>(EntryFilter::untranslated));
    EXPECT_EQ(document->filter(), EntryFilter::untranslated);
    EXPECT_EQ(shownSources(view),
              (std::vector<std::string>{"(header)", "Close", "<b>Bold</b> & <i>more</i>"}));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("2"));

    // A search that finds nothing: the header stays listed above the overlay.
    document->setSearchText("nothing like this");
    scheduler.advance(200);
    EXPECT_EQ(view.model()->rowCount(), 1);
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0"));
    // The text was set on the document, so the field and its clear button have to follow it
    // without anything being typed.
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("nothing like this"));
    EXPECT_FALSE(view.clearButton()->isHidden());
    EXPECT_EQ(view.overlayText(), qs(VelaCore::tr("Нічого не знайдено")));

    // Clearing the search asks for a refresh; with the obsolete filter and no search: the other text.
    view.clearButton()->click();
    EXPECT_TRUE(document->searchText().empty());
    EXPECT_TRUE(view.clearButton()->isHidden());
    EXPECT_TRUE(document->hasPendingRefresh());
    scheduler.advance(200);
    document->setFilter(EntryFilter::fuzzy);
    document->setSearchText("Close");
    scheduler.advance(200);
    EXPECT_EQ(view.filterMenu()->currentIndex(), static_cast<int>(EntryFilter::fuzzy));
    document->setSearchText("");
    scheduler.advance(200);
    EXPECT_EQ(shownSources(view), (std::vector<std::string>{"(header)", "Save"}));
    document->setFilter(EntryFilter::obsolete);
    document->setSearchText("Save");
    scheduler.advance(200);
    // With both a filter and a search active and no rows left, the overlay speaks of the search.
    // The text about the filter is kept for an empty search, as at the end of this test.
    EXPECT_EQ(view.overlayText(), qs(VelaCore::tr("Нічого не знайдено")));
    document->setSearchText("");
    scheduler.advance(200);
    EXPECT_EQ(shownSources(view), (std::vector<std::string>{"(header)", "Old"}));

    // Another document replaces everything the list shows.
    POCatalog only;
    // This catalog has no header entry, so the model gets no header row and can become truly
    // empty, unlike the searches above, which leave one row.
    only.entries = {makeEntry("Only", {""})};
    auto other = open(std::move(only));
    view.setDocument(other.get());
    EXPECT_EQ(shownSources(view), (std::vector<std::string>{"Only"}));
    other->setFilter(EntryFilter::translated);
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_EQ(view.overlayText(), qs(VelaCore::tr("Немає записів у цьому фільтрі")));
}

// Escape does one thing per press: with text in the field it clears the search and keeps the
// focus, and with an empty field it gives the focus up.
TEST_F(EntryListTest, EscapeClearsTheSearchThenGivesTheFocusAway) {
    auto document = open(catalog());
    EntryListView view(document.get(), nullptr, notifications);
    view.resize(360, 400);
    view.show();
    // Keyboard focus needs an active window, and activation may arrive later through the event
    // loop, hence the wait below rather than a direct check.
    QApplication::setActiveWindow(&view);
    notifications.postFocusPOSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.searchField()->hasFocus(); }, 10000));
    QTest::keyClicks(view.searchField(), QStringLiteral("Fi"));
    // The document's search text changes with the keys themselves; only the filtering of the rows
    // waits for the scheduler.
    EXPECT_EQ(document->searchText(), "Fi");
    QTest::keyClick(view.searchField(), Qt::Key_Escape);
    EXPECT_TRUE(document->searchText().empty());
    EXPECT_TRUE(view.searchField()->text().isEmpty());
    EXPECT_TRUE(document->hasPendingRefresh());
    EXPECT_TRUE(view.searchField()->hasFocus());
    QTest::keyClick(view.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(view.searchField()->hasFocus());
}

// Selection runs both ways between the list and the document. The test also pins the timing: the
// current row changes at once, the scrolling starts one scheduler turn later and then runs as an
// animation on the event loop.
TEST_F(EntryListTest, SelectionFollowsTheDocumentAndTheListWritesItBack) {
    auto document = open(catalog(200));
    EntryListView view(document.get(), nullptr, notifications);
    // About two hundred rows in 400 pixels give the scroll bar a range; were all rows visible, the
    // scroll checks would have nothing to measure.
    view.resize(360, 400);
    view.show();
    scheduler.runPosted(); // the list shows its document's first selection
    QListView &list = *view.entryList();

    // A click on a row selects its entry.
    const int fileRow = *view.model()->indexOf(document->rows().front()->id);
    // Sets the current row and the selection together, as a plain click does. The header takes
    // model row 0, so the document's first row is at model row 1.
    list.selectionModel()->setCurrentIndex(view.model()->index(fileRow), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(document->selectedEntryID(), document->rows().front()->id);

    // The document's own navigation selects the row and, on the next turn, scrolls it just into view.
    const auto last = document->rows().back()->id;
    document->setSelectedEntryID(last);
    const int lastRow = *view.model()->indexOf(last);
    EXPECT_EQ(list.currentIndex().row(), lastRow);
    // The selection has already moved, but the bar must not until the posted work runs.
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    scheduler.runPosted();
    // In a short ease-out, not at once.
    QPropertyAnimation &animation = *view.scrollAnimation();
    EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation.duration(), 120);
    EXPECT_EQ(animation.easingCurve().type(), QEasingCurve::OutCubic);
    // No events have been processed since the animation started, so the bar cannot have reached
    // its end value yet.
    EXPECT_LT(list.verticalScrollBar()->value(), animation.endValue().toInt());
    ASSERT_TRUE(QTest::qWaitFor([&] { return animation.state() == QAbstractAnimation::Stopped; }, 5000));
    const QRect shown = list.visualRect(view.model()->index(lastRow));
    EXPECT_GE(shown.top(), 0);
    EXPECT_EQ(shown.bottom(), list.viewport()->rect().bottom()); // just into view, not centred

    // No selection clears the list's and scrolls nowhere.
    const int scrolled = list.verticalScrollBar()->value();
    document->setSelectedEntryID(std::nullopt);
    scheduler.runPosted();
    EXPECT_FALSE(list.selectionModel()->hasSelection());
    EXPECT_EQ(list.verticalScrollBar()->value(), scrolled);
    // Clearing the list's selection must not be written back as a new choice of entry.
    EXPECT_FALSE(document->selectedEntryID());
}

// The document's selection may have no row: the filter hides the entry, as after a reload took away the row
// it kept. Tabbing from the search field into the list picks no entry; the arrows then start from the top.
TEST_F(EntryListTest, TabbingIntoTheListKeepsASelectionTheFilterHides) {
    auto document = open(catalog());
    document->setFilter(EntryFilter::untranslated);
    scheduler.advance(200);
    const VelaCore::Uuid hidden = document->catalog().entries.at(1).id; // "File", translated
    document->setSelectedEntryID(hidden);
    ASSERT_FALSE(std::any_of(document->rows().begin(), document->rows().end(),
                             [&](const auto &row) { return row->id == hidden; }));

    EntryListView view(document.get(), nullptr, notifications);
    view.resize(360, 400);
    view.show();
    view.activateWindow();
    // Without an active window there is no focus widget, and the Tab presses below would have no
    // target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    scheduler.runPosted();
    QListView &list = *view.entryList();
    view.searchField()->setFocus(Qt::ShortcutFocusReason);
    // Another control may take the focus between the search field and the list, so up to two
    // presses are allowed; the loop stops as soon as the list has it.
    for (int tab = 0; tab < 2 && QApplication::focusWidget() != &list; ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &list);
    EXPECT_EQ(document->selectedEntryID(), hidden);
    EXPECT_FALSE(list.selectionModel()->hasSelection());

    QTest::keyClick(&list, Qt::Key_Down);
    // Under this filter the first row is "Close". The header at model row 0 is passed over.
    EXPECT_EQ(document->selectedEntryID(), document->rows().front()->id);
}

// Typed into the search field of a shown list: the rows that go take the list's current row with them,
// onto the header row above, and that must not become the document's selection.
TEST_F(EntryListTest, ASearchSelectsTheFirstMatchAndTheHeaderOnlyWhenItWasSelected) {
    const std::string header = "(header)", none = "(none)";
    // Each case selects one entry, types a search and names the entry that must be selected
    // afterwards. A selected entry that still matches stays selected, otherwise the first match in
    // document order takes over, and with no match nothing is selected. For example, "Entry 59"
    // among 600 entries matches itself and 590 to 599, and the first of these is 59.
    struct Case {
        std::string selected, typed, expected;
        int extra = 0; // more rows, enough for the list to be reset instead of shrunk row by row
    };
    const Case cases[] = {
        {"Close", "apples", "%d apples"},
        {"File", "apples", "%d apples"},
        {"Save", "fi", "File"}, // "File" and "%d file" match
        {"Save", "sav", "Save"},
        {header, "apples", header},
        {"Close", "no such text", none},
        {"Entry 300", "Entry 599", "Entry 599", 600},
        {"Entry 300", "Entry 59", "Entry 59", 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected + " / " + c.typed);
        auto document = open(catalog(c.extra));
        EntryListView view(document.get(), nullptr, notifications);
        view.resize(360, 400);
        view.show();
        // The header needs its own branch because its msgid is empty. The name "(none)" equals no
        // msgid, so it falls through to an empty result, which is just what a document without a
        // selection returns.
        auto idOf = [&](const std::string &source) -> std::optional<VelaCore::Uuid> {
            if (source == header)
                return document->headerEntryID();
            for (const POEntry &entry : document->catalog().entries)
                if (entry.msgid == source)
                    return entry.id;
            return std::nullopt;
        };
        document->setSelectedEntryID(idOf(c.selected));
        scheduler.runPosted();
        // Makes sure there is a current row to lose; without one the search could pass for the
        // wrong reason.
        ASSERT_TRUE(view.entryList()->currentIndex().isValid());

        // The scheduler does not move between the keys, so the one advance below filters by the
        // whole typed text.
        QTest::keyClicks(view.searchField(), qs(c.typed));
        scheduler.advance(200);
        EXPECT_EQ(document->selectedEntryID(), idOf(c.expected));
        // The list shows the document's selection and nothing else.
        const auto row =
            document->selectedEntryID() ? view.model()->indexOf(*document->selectedEntryID()) : std::nullopt;
        // An invalid index reports row -1, so the same comparison also covers the case where
        // nothing is selected.
        EXPECT_EQ(view.entryList()->currentIndex().row(), row.value_or(-1));
        EXPECT_EQ(view.entryList()->selectionModel()->selectedIndexes().size(), row ? 1 : 0);
    }
}

// A model reset would lose the current row and the scroll position while the user types, so an
// edit must reach the view as a change of its one row, or as a removed row when the filter no
// longer fits.
TEST_F(EntryListTest, AnEditChangesOneRowWithoutAReset) {
    auto document = open(catalog(50));
    EntryListView view(document.get(), nullptr, notifications);
    view.resize(360, 400);
    view.show();
    const auto close = document->rows()[3]->id;
    ASSERT_EQ(document->rows()[3]->source(), "Close");
    document->setSelectedEntryID(close);
    scheduler.runPosted();
    const int row = view.entryList()->currentIndex().row();
    const int scroll = view.entryList()->verticalScrollBar()->value();

    // The spies are created after the selection has settled, so they count only what the edits
    // cause.
    QSignalSpy resets(view.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(view.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(view.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(view.model(), &QAbstractItemModel::rowsRemoved);
    // Advancing after each text gives each its own refresh, so three texts must produce exactly
    // three change signals. The first one already turns the entry from untranslated to translated,
    // and its row must still stay in place.
    for (const std::string typed : {"З", "За", "Закрити"}) {
        document->setTranslation(close, 0, typed);
        scheduler.advance(200);
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(removes.count(), 0);
    ASSERT_EQ(changes.count(), 3);
    for (const auto &change : changes) {
        EXPECT_EQ(change.at(0).toModelIndex().row(), row);
        EXPECT_EQ(change.at(1).toModelIndex().row(), row);
    }
    EXPECT_EQ(view.model()->row(row)->translation(), "Закрити");
    EXPECT_EQ(view.entryList()->currentIndex().row(), row);
    EXPECT_EQ(view.entryList()->verticalScrollBar()->value(), scroll);

    // Under the untranslated filter a translated entry's row goes without a reset.
    document->setFilter(EntryFilter::untranslated);
    // Forgets whatever the filter change itself did to the model; only the edit that follows is
    // measured.
    resets.clear();
    const auto html = document->rows().back()->id;
    document->setTranslation(html, 0, "Жирний");
    scheduler.advance(200);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(view.model()->rowCount(), static_cast<int>(document->rows().size()) + 1);
    // Model row i + 1 must hold document row i, the shift being the header. Checking each row
    // catches a removal that took out the wrong one even though the count is right.
    for (std::size_t i = 0; i < document->rows().size(); ++i)
        EXPECT_EQ(view.model()->row(static_cast<int>(i) + 1), document->rows()[i]);
}

// Texts from a PO file are data: markup in them must appear as typed characters, both in the row
// and in the tool tip, where Qt would otherwise render text that looks like rich text.
TEST_F(EntryListTest, DataTextsShowLiterally) {
    auto document = open(catalog());
    EntryListView view(document.get(), nullptr, notifications);
    const auto &rows = document->rows();
    const auto html = std::find_if(rows.begin(), rows.end(),
                                   [](const EntryRow &r) { return r->source().starts_with("<b>"); });
    ASSERT_NE(html, rows.end());
    const QModelIndex index = view.model()->index(*view.model()->indexOf((*html)->id));
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QStringLiteral("<b>Bold</b> & <i>more</i>"));
    EXPECT_EQ(index.data(Qt::ToolTipRole).toString(),
              ViewStyle::plainToolTip(QStringLiteral("<a href='x'>link</a>:1")));
    EXPECT_FALSE(index.data(Qt::ToolTipRole).toString().contains(QStringLiteral("<a ")));
    EXPECT_EQ(EntryRowDelegate::translationText(**html), qs(VelaCore::tr("Не перекладено")));
    // A row without a reference has no tool tip; an empty translation of another status shows a dash.
    EXPECT_FALSE(view.model()->index(1).data(Qt::ToolTipRole).isValid());
    // Both texts are empty and the status is fuzzy, so neither the "not translated" wording nor a
    // real text applies, and the source and the translation each fall back to a dash.
    EXPECT_EQ(EntryRowDelegate::translationText(
                  EntryRowData({}, false, VelaCore::EntryStatus::fuzzy, "", "", {}, "", false, 0, 0)),
              QStringLiteral("\u2014"));
    EXPECT_EQ(EntryRowDelegate::sourceText(
                  EntryRowData({}, false, VelaCore::EntryStatus::fuzzy, "", "", {}, "", false, 0, 0)),
              QStringLiteral("\u2014"));
}

// Compares the accessible name of each row with the full sentence expected, so the order of its
// parts and the separators are fixed as well.
TEST_F(EntryListTest, AScreenReaderHearsEachRowAsItIsPainted) {
    POCatalog c = catalog();
    // The source ends in a space and the translation does not, which gives one warning. The row
    // keeps its translated status and only gains the warning count.
    POEntry spaced = makeEntry("Next ", {"Далі"});
    c.entries.push_back(spaced);
    auto document = open(std::move(c));
    EntryListView view(document.get(), nullptr, notifications);
    view.show();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.entryList());
    EXPECT_EQ(list->text(QAccessible::Name), qs(VelaCore::tr("Записи")));
    std::map<std::string, QString> heard; // by source, as the list's rows say it
    for (int i = 0; i < list->childCount(); ++i) {
        // Asks each child for its own row instead of assuming that child i is row i.
        const int row = list->child(i)->tableCellInterface()->rowIndex();
        heard[view.model()->row(row)->isHeader ? "(header)" : std::string(view.model()->row(row)->source())] =
            list->child(i)->text(QAccessible::Name);
    }
    // Status with its counts, the context and plural chips, the source, the translation or what stands for
    // it; the header by its status text and its summary.
    const std::pair<const char *, const char *> cases[] = {
        {"(header)", "Заголовок файлу, "},
        {"File", "Перекладено, File, Файл"},
        {"Open", "Перекладено, menu, Open, Відкрити"},
        {"%d file", "Перекладено, PL, %d file, %d файл"},
        {"Close", "Неперекладено, Close, Не перекладено"},
        {"Save", "Нечіткий переклад, Save, Зберегти"},
        {"%d apples", "Знайдено помилки, помилки: 1, %d apples, яблука"},
        {"Next ", "Перекладено, попередження: 1, Next , Далі"},
    };
    for (const auto &[source, expected] : cases) {
        // A source that no row announced gives an empty string from the map, so a missing row
        // fails here too.
        SCOPED_TRACE(source);
        QString text = QString::fromUtf8(expected);
        if (std::string_view(source) == "(header)")
            text += qs(document->headerSummary());
        EXPECT_EQ(heard[source], text);
    }

    // The search field is named by its purpose, its placeholder only describes it, and its symbol is no
    // control of its own.
    QAccessibleInterface *search = QAccessible::queryAccessibleInterface(view.searchField());
    EXPECT_EQ(search->text(QAccessible::Name), qs(VelaCore::tr("Пошук")));
    EXPECT_EQ(search->text(QAccessible::Description), qs(VelaCore::tr("Пошук у записах")));
    // Goes through the field empty and then with text, since the clear button is shown only with
    // text. In both states any other visible node inside the field must be that button, so a
    // decorative symbol exposed as a control would fail.
    for (bool typed : {false, true}) {
        if (typed)
            QTest::keyClicks(view.searchField(), QStringLiteral("Fi"));
        for (const auto &node : TestSupport::accessibleTree(*view.searchField()))
            if (node.shown && node.interface != search)
                EXPECT_EQ(node.name, qs(VelaCore::tr("Очистити пошук"))) << "search typed: " << typed;
    }
}

// One row has two tool tips, chosen by position: the error help over the marker and the source
// reference elsewhere. The broken entry gets a reference here because without one the rest of its
// row would have no tip.
TEST_F(EntryListTest, TheErrorMarkerExplainsItselfAndTheRestOfTheRowShowsTheReference) {
    POCatalog c = catalog();
    for (POEntry &entry : c.entries)
        if (entry.msgid == "%d apples")
            entry.references = {"src/fruit.c:7"};
    auto document = open(std::move(c));
    EntryListView view(document.get(), nullptr, notifications);
    view.resize(360, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QListView &list = *view.entryList();
    auto rowOf = [&](const std::string &source) {
        for (int i = 0; i < view.model()->rowCount(); ++i)
            if (view.model()->row(i)->source() == source)
                return view.model()->index(i);
        ADD_FAILURE() << source;
        return QModelIndex();
    };
    // Sends the help event straight to the viewport, so a chosen point can be tested without
    // moving the mouse or waiting for the hover delay. The point is in viewport coordinates, the
    // same as visualRect() returns. An empty result means that no tip is shown.
    auto toolTipAt = [&](QPoint point) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, point, list.viewport()->mapToGlobal(point));
        QApplication::sendEvent(list.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QRect broken = list.visualRect(rowOf("%d apples"));
    ASSERT_GT(document->rows().size(), 0u);
    auto &delegate = static_cast<EntryRowDelegate &>(*list.itemDelegate());
    const QPoint marker = delegate.markerRect(broken, rowOf("%d apples")).center().toPoint();
    EXPECT_EQ(toolTipAt(marker), EntryRowDelegate::errorMarkerHelp());
    EXPECT_EQ(toolTipAt(QPoint(broken.left() + 40, broken.center().y())),
              ViewStyle::plainToolTip(QStringLiteral("src/fruit.c:7")));
    // The same place on a row without errors has no marker to explain.
    const QRect fine = list.visualRect(rowOf("Open"));
    EXPECT_TRUE(delegate.markerRect(fine, rowOf("Open")).isNull());
    // Moves the marker's offset within its own row to the other row, so the two points differ only
    // in the row they fall on.
    EXPECT_EQ(toolTipAt(marker - broken.topLeft() + fine.topLeft()),
              ViewStyle::plainToolTip(QStringLiteral("src/menu.c:12")));
    QToolTip::hideText();
}

// Both lines of an obsolete row are struck through, as painted in a window where the list sits away from the
// window's corner (a painter moved that far once drew the line off the row). The line shows as a horizontal
// run of ink across the whole text; letters alone never make one that long.
TEST_F(EntryListTest, AnObsoleteRowIsStruckThroughInTheWindow) {
    TestSupport::ApplicationPalette light(TestSupport::lightPalette());
    POCatalog c = catalog();
    POEntry old = makeEntry("Removed entry of an older version", {"Вилучений запис старої версії"});
    old.isObsolete = true;
    c.entries.push_back(old);
    c.entries.push_back(makeEntry("Current entry of this version", {"Поточний запис цієї версії"}));
    auto document = open(std::move(c));
    QWidget window;
    window.setPalette(TestSupport::lightPalette());
    auto *layout = new QVBoxLayout(&window);
    // The wide left and top margins move the list away from the window's origin, which is the
    // condition this test needs.
    layout->setContentsMargins(240, 110, 20, 20);
    // The window owns the view as its parent. The document is declared before the window, so it
    // outlives both.
    auto *view = new EntryListView(document.get(), nullptr, notifications, &window);
    layout->addWidget(view);
    window.resize(760, 520);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // For each pixel row of the entry's row: the longest run of pixels unlike the row's background.
    auto struckLines = [&](const std::string &source, const QString &translation) {
        const auto rows = document->rows();
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r->source() == source; });
        if (found == rows.end())
            return -1;
        const auto index = view->model()->indexOf((*found)->id);
        QListView &list = *view->entryList();
        // The image shows the whole window, so the row's rectangle is moved from viewport to
        // window coordinates first.
        const QRect rect(
            list.viewport()->mapTo(&window, list.visualRect(view->model()->index(*index)).topLeft()),
            list.visualRect(view->model()->index(*index)).size());
        const QImage image = window.grab().toImage();
        const QColor background = image.pixelColor(rect.right() - 2, rect.center().y());
        // Takes 80 percent of the narrower text, so that the line through the shorter one counts
        // as well. With widths of 200 and 150, a run needs at least 120 pixels.
        const double shortest =
            0.8 * std::min(QFontMetricsF(ListFont::sourceFont({}, 11.5, false)).horizontalAdvance(qs(source)),
                           QFontMetricsF(ListFont::translationFont({}, 11.5)).horizontalAdvance(translation));
        int lines = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            int run = 0, longest = 0;
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The margin of 24 in lightness keeps faint differences from the background, such
                // as the pale edges of smoothed letters, from counting as ink.
                const bool ink = std::abs(pixel.lightness() - background.lightness()) > 24;
                // One background pixel ends the run, so the gaps between letters keep the runs of
                // plain text short.
                run = ink ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            lines += longest >= shortest;
        }
        return lines;
    };
    document->setFilter(EntryFilter::obsolete);
    scheduler.advance(200);
    scheduler.runPosted();
    const int struck =
        struckLines("Removed entry of an older version", QStringLiteral("Вилучений запис старої версії"));
    document->setFilter(EntryFilter::translated);
    scheduler.advance(200);
    scheduler.runPosted();
    const int plain =
        struckLines("Current entry of this version", QStringLiteral("Поточний запис цієї версії"));
    // Counts pixel rows, and a line may be more than one pixel thick, so two is the lower bound
    // and not the exact number.
    EXPECT_GE(struck, 2) << "the source and the translation each have their line";
    EXPECT_EQ(plain, 0) << "a current entry has none";
    TestSupport::saveScreenshot(window, "entry-list-obsolete");
}

// Checks the number of lines, the ellipsis, the width of each line and that no word is lost or
// reordered.
TEST(EntryRowLinesTest, TextsWrapAtWordsIntoAtMostTheirLimit) {
    const QFont font = ListFont::sourceFont({}, 11.5, false);
    const QFontMetricsF metrics(font);
    const QString words =
        QStringLiteral("Open the file and keep every change made to it since the last save");
    // The text is 2.6 times as wide as a line, so it needs at least three lines. Its first half is
    // about 1.3 lines wide and fits in two. Deriving the width from the font's own metrics keeps
    // these ratios on machines with other fonts.
    const int width = static_cast<int>(metrics.horizontalAdvance(words) / 2.6);
    struct Case {
        QString text;
        int limit;
        int lines;
        bool elided;
    };
    const Case cases[] = {
        {QStringLiteral("Open"), 2, 1, false},
        {words, 2, 2, true}, // needs three lines: the second ends in an ellipsis
        {words, 1, 1, true}, // the header row's single line
        {words.left(words.size() / 2), 2, 2, false},
        {QString(), 2, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.limit));
        const QStringList lines = ViewStyle::wrappedLines(c.text, font, width, c.limit);
        // Must stop the test on a mismatch, because the next line reads the last element. An empty
        // text still gives one line, so the list is not empty for any case here.
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.back().endsWith(QChar(0x2026)), c.elided);
        // One pixel of tolerance allows for rounding between the whole-number width and the
        // fractional text metrics.
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width + 1) << line.toStdString();
        // Whole words in order: what is shown is the text's beginning.
        QString shown = lines.join(QLatin1Char(' '));
        if (c.elided)
            shown.chop(1);
        EXPECT_TRUE(c.text.startsWith(shown.trimmed())) << shown.toStdString();
        if (lines.size() == 2 && !c.elided) {
            EXPECT_EQ(shown, c.text);
        }
    }
}

// The translation is one point smaller than the source, and both stay between 9 and 32. So 20
// gives 20 and 19, 40 gives 32 twice, and 9.5 gives 9.5 and 9, because 8.5 is below the minimum.
// Infinity gives 14 for both, while NaN gives 14 for the source and 9 for the translation.
TEST(EntryListFontTest, SizesFollowTheListFontSize) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double size, source, translation;
    };
    for (const Case c : {Case{20, 20, 19}, Case{40, 32, 32}, Case{8, 9, 9}, Case{9.5, 9.5, 9},
                         Case{inf, 14, 14}, Case{std::nan(""), 14, 9}}) {
        EXPECT_EQ(ListFont::sourceSize(c.size), c.source) << c.size;
        EXPECT_EQ(ListFont::translationSize(c.size), c.translation) << c.size;
    }
    // A family that is not installed falls back to the interface font at the same size.
    const QFont missing = ListFont::translationFont(QStringLiteral("No Such Family 12345"), 20);
    // The reference font is built at 19 because a translation at list size 20 is one point
    // smaller.
    EXPECT_EQ(missing.family(), ViewStyle::systemFont(19).family());
    EXPECT_EQ(missing.pointSizeF(), ViewStyle::systemFont(19).pointSizeF());
    EXPECT_GT(ListFont::sourceFont({}, 12, true).weight(), ListFont::sourceFont({}, 12, false).weight());
}

TEST_F(EntryListTest, Screenshot) {
    TestSupport::ApplicationPalette light(TestSupport::lightPalette());
    POCatalog c = catalog(20);
    // Inserted after the header and "File", which makes it the document's row 1, the row selected
    // below. The picture thus shows a long entry, wrapped and selected.
    c.entries.insert(
        c.entries.begin() + 2,
        makeEntry("Keep every change made to this catalog since it was last saved on disk, also the "
                  "ones made by the source scan",
                  {"Зберегти всі зміни цього каталогу від останнього збереження на диску, також "
                   "зроблені скануванням коду"}));
    auto document = open(std::move(c));
    EntryListView view(document.get(), nullptr, notifications);
    view.setPalette(TestSupport::lightPalette());
    view.resize(380, 560);
    view.show();
    document->setSelectedEntryID(document->rows()[1]->id);
    scheduler.runPosted();
    // Only the existence of the saved file is checked; the image is not compared with a stored
    // one.
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(view, "entry-list")));
}

} // namespace
