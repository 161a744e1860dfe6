/*
 * Pins down the shared status icons, badges, progress rings, chips and cards by comparing their
 * static text, symbol and colour functions with literal tables, then checking that widgets given
 * the same values report the same results. Drawing is judged in two ways: by reading single pixels
 * of a ring painted into a bare image, and by grabbing a whole panel of components under a light
 * and a dark palette. Expected colours are computed from the palette in use, so the checks do not
 * depend on the desktop theme. Widgets and the application palette need a running QApplication
 * before the tests start.
 */
#include "app/views/SharedComponents.h"

#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/Screenshot.h"

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

using namespace VelaUI;
using VelaCore::EntryStatus;

namespace {

TEST(SharedComponentsTest, StatusIconTextsSymbolAndBadge) {
    // The value holds the status, the error count, the warning count and the header flag, in that
    // order. The texts are UTF-8 bytes, so each one goes through fromUtf8 before it is compared.
    struct Case {
        StatusIcon::Value value;
        const char *help;
        const char *accessibility;
        const char *symbol;
        bool badge;
    };
    // Counts of zero are left out of the accessible text, and errors come before warnings. The
    // badge depends on status as well as count: one warning gives a badge on a fuzzy entry, but
    // not on one with errors, whose own symbol already signals a problem.
    const Case cases[] = {
        {{EntryStatus::translated, 0, 0, false},
         "Перекладено",
         "Перекладено",
         "checkmark.circle.fill",
         false},
        {{EntryStatus::fuzzy, 0, 1, false},
         "Нечіткий переклад",
         "Нечіткий переклад, попередження: 1",
         "questionmark.circle.fill",
         true},
        {{EntryStatus::untranslated, 0, 0, false}, "Неперекладено", "Неперекладено", "circle", false},
        {{EntryStatus::obsolete, 0, 0, false}, "Застарілий запис", "Застарілий запис", "minus.circle", false},
        {{EntryStatus::error, 2, 1, false},
         "Знайдено помилки",
         "Знайдено помилки, помилки: 2, попередження: 1",
         "exclamationmark.circle.fill",
         false},
        // An error with no counted errors and three warnings: no badge, the warnings still named.
        {{EntryStatus::error, 0, 3, false},
         "Знайдено помилки",
         "Знайдено помилки, попередження: 3",
         "exclamationmark.circle.fill",
         false},
        // The header row shows the document symbol and keeps the badge.
        {{EntryStatus::translated, 0, 1, true},
         "Заголовок файлу",
         "Заголовок файлу, попередження: 1",
         "doc.text",
         true},
    };
    for (const Case &c : cases) {
        // Failed EXPECTs do not stop the loop, so the accessible text, different in every row,
        // tells which case a failure belongs to.
        SCOPED_TRACE(c.accessibility);
        EXPECT_EQ(StatusIcon::helpText(c.value), QString::fromUtf8(c.help));
        EXPECT_EQ(StatusIcon::accessibilityText(c.value), QString::fromUtf8(c.accessibility));
        EXPECT_EQ(StatusIcon::symbolName(c.value), c.symbol);
        EXPECT_EQ(StatusIcon::showsWarningBadge(c.value), c.badge);
        // A new icon for each case keeps the texts of the previous case from passing as the
        // current ones.
        StatusIcon icon;
        icon.setValue(c.value);
        EXPECT_EQ(icon.toolTip(), QString::fromUtf8(c.help));
        EXPECT_EQ(icon.accessibleName(), QString::fromUtf8(c.accessibility));
    }
}

TEST(SharedComponentsTest, StatusBadgeTitlesAndColours) {
    struct Case {
        EntryStatus status;
        bool plural;
        const char *title;
    };
    // Plural adds its suffix to the translated title only: fuzzy and untranslated are asked for
    // with plural true and still give the plain word. The wording is separate from the icon's help
    // texts, for example "Є помилка" here against "Знайдено помилки" there, so the two tables
    // cannot share strings.
    const Case cases[] = {{EntryStatus::translated, false, "Перекладено"},
                          {EntryStatus::translated, true, "Перекладено · множина"},
                          {EntryStatus::fuzzy, true, "Нечіткий"},
                          {EntryStatus::untranslated, true, "Не перекладено"},
                          {EntryStatus::obsolete, false, "Застарілий"},
                          {EntryStatus::error, false, "Є помилка"}};
    for (const Case &c : cases)
        EXPECT_EQ(StatusBadge::title(c.status, c.plural), QString::fromUtf8(c.title));
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(StatusBadge::statusColor(EntryStatus::translated, palette), Color::translated(palette));
    EXPECT_EQ(StatusBadge::statusColor(EntryStatus::error, palette), Color::problem(palette));
    EXPECT_EQ(StatusBadge::statusColor(EntryStatus::obsolete, palette), Color::secondary(palette));
    // A longer title makes a wider badge.
    StatusBadge single, plural;
    // Both badges have the same status, which leaves the longer title as the only source of extra
    // width.
    single.setValue(EntryStatus::translated, false);
    plural.setValue(EntryStatus::translated, true);
    EXPECT_GT(plural.sizeHint().width(), single.sizeHint().width());
}

// Paints without a widget, so one image pixel is one drawing unit and the tests can name points on
// the ring: (15, 1) is the top, (28, 15) the right edge and (1, 15) the left edge.
QImage renderRing(const ProgressRing::Value &value, const QPalette &palette) {
    QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined memory. Without this fill, the alpha checks on the undrawn side
    // of a ring would read garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ProgressRing::paint(painter, QPointF(0, 0), value, palette);
    return image;
}

// Allows for antialiased edges: each channel may differ by up to 39, so a blue of 224 matches 190
// but not 184. Alpha is not compared, which is why the checks for an undrawn arc use qAlpha
// instead.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

TEST(SharedComponentsTest, ProgressRingArcColourAndLabel) {
    QPalette palette = QApplication::palette();
    // The palette is a local copy, so pinning the highlight to one blue leaves the application's
    // palette as it was for the other tests.
    palette.setColor(QPalette::Highlight, QColor(0x20, 0x40, 0xe0));

    // Progress 0 still shows a dot of arc at the top.
    const ProgressRing::Value empty{0, 0, false, false};
    // The fraction has a floor: 0 becomes 0.001, an arc of 0.36 degrees. The centre and help texts
    // still say 0, so the floor affects the drawing alone.
    EXPECT_DOUBLE_EQ(ProgressRing::arcFraction(empty), 0.001);
    const QImage emptyImage = renderRing(empty, palette);
    EXPECT_TRUE(near(QColor(emptyImage.pixel(15, 1)), Color::accent(palette)));
    EXPECT_EQ(ProgressRing::centreText(empty), QStringLiteral("0"));
    EXPECT_EQ(ProgressRing::helpText(empty), QStringLiteral("Перекладено 0%"));

    // A value carries the fraction and the whole percent separately, and the test has to keep the
    // two in step, as with 1.0 and 100 here.
    const ProgressRing::Value done{1.0, 100, false, false};
    EXPECT_EQ(ProgressRing::arcColor(done, palette), Color::translated(palette));
    const QImage doneImage = renderRing(done, palette);
    // Checking the right and the left edge together tells a closed ring from a half one, which
    // would pass on the right alone.
    EXPECT_TRUE(near(QColor(doneImage.pixel(28, 15)), Color::translated(palette)));
    EXPECT_TRUE(near(QColor(doneImage.pixel(1, 15)), Color::translated(palette)));

    const ProgressRing::Value half{0.5, 50, false, false};
    EXPECT_EQ(ProgressRing::arcColor(half, palette), Color::accent(palette));
    const QImage halfImage = renderRing(half, palette);
    // Clockwise from the top: the right half is drawn, the left is track only.
    EXPECT_TRUE(near(QColor(halfImage.pixel(28, 15)), Color::accent(palette)));
    // The image started transparent, so a low alpha out of 255 means that no solid arc reached
    // this point.
    EXPECT_LT(qAlpha(halfImage.pixel(1, 15)), 80);

    const ProgressRing::Value templ{0.7, 70, true, false};
    // The template flag beats the progress: 0.7 is passed in, yet the arc is exactly 0, without
    // even the 0.001 floor that an ordinary empty file gets.
    EXPECT_EQ(ProgressRing::arcFraction(templ), 0.0);
    EXPECT_EQ(ProgressRing::centreText(templ), QStringLiteral("POT"));
    EXPECT_EQ(ProgressRing::helpText(templ), QStringLiteral("Шаблон без перекладу"));
    EXPECT_LT(qAlpha(renderRing(templ, palette).pixel(28, 15)), 80);

    const ProgressRing::Value selected{1.0, 100, false, true};
    // Selection beats completion. The same 1.0 and 100 gave the translated colour above, but a
    // selected row needs the text colour meant for a highlight.
    EXPECT_EQ(ProgressRing::arcColor(selected, palette), palette.color(QPalette::HighlightedText));

    ProgressRing ring;
    // Ties the widget to the static functions: setting a value has to refresh both the tooltip and
    // the accessible name.
    ring.setValue({0.42, 42, false, false});
    EXPECT_EQ(ring.toolTip(), QStringLiteral("Перекладено 42%"));
    EXPECT_EQ(ring.accessibleName(), ring.toolTip());
}

TEST(SharedComponentsTest, ChipKeepsOneLineAndShowsItsSymbolOnlyWhenSet) {
    // The last argument is a function from palette to colour, not a finished colour, so a chip can
    // work out its tint from its own palette, as the check on tint() below does.
    Chip plain(QStringLiteral("PL"), "", Color::secondary);
    Chip withSymbol(QStringLiteral("PL"), "tag", Color::accent);
    EXPECT_GT(withSymbol.sizeHint().width(), plain.sizeHint().width());
    Chip longText(QStringLiteral("a rather long context that would wrap in a narrow pane"), "tag",
                  Color::accent);
    // Equal height for a short and a very long text is the proof that the chip does not wrap.
    EXPECT_EQ(longText.sizeHint().height(), withSymbol.sizeHint().height());
    EXPECT_EQ(withSymbol.tint(), Color::accent(withSymbol.palette()));
}

TEST(SharedComponentsTest, SectionCardShowsTheTitleUpperCasedAsGiven) {
    // Tags and ampersand must come through as typed characters. Upper-casing turns the b of the
    // tags into B, and nothing is taken as markup or as a mnemonic.
    SectionCard card(QStringLiteral("Переклад <b>&</b>"), "character.book.closed");
    EXPECT_EQ(card.shownTitle(), QStringLiteral("ПЕРЕКЛАД <B>&</B>"));
    auto *content = new QLabel(QStringLiteral("content"));
    // The card becomes the label's parent, as checked below, so the label is freed with the card
    // and must not be deleted here.
    card.setContent(content);
    card.setTrailing(new QLabel(QStringLiteral("trailing")));
    card.resize(300, 120);
    // The layout places its children when the card is shown. Before that, the geometry checks
    // would read default positions.
    card.show();
    EXPECT_EQ(card.content(), content);
    EXPECT_EQ(content->parentWidget(), &card);
    // The content sits inside the card's 14-point padding, under the header.
    EXPECT_GE(content->geometry().left(), 14);
    EXPECT_GT(content->geometry().top(), 14);
}

// A panel of every component in its states, for people to look at.
class Gallery : public QWidget {
public:
    // Stacks the rows from top to bottom in one column. The status icons must stay first and the
    // translated one leftmost, because the screenshot test looks for its colour in the top left
    // corner. Widgets are created without a parent and get one when their row joins the column.
    Gallery() {
        setAutoFillBackground(true);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);

        auto *icons = new QHBoxLayout;
        // Only the first element names its type. The element type of the list is deduced from it,
        // so one typed value has to remain if the cases are reordered.
        for (const StatusIcon::Value &value : {StatusIcon::Value{EntryStatus::translated, 0, 0, false},
                                               {EntryStatus::fuzzy, 0, 0, false},
                                               {EntryStatus::untranslated, 0, 0, false},
                                               {EntryStatus::obsolete, 0, 0, false},
                                               {EntryStatus::error, 1, 0, false},
                                               {EntryStatus::translated, 0, 2, false},
                                               {EntryStatus::translated, 0, 1, true}}) {
            auto *icon = new StatusIcon;
            icon->setValue(value);
            icons->addWidget(icon);
        }
        icons->addStretch();
        column->addLayout(icons);

        auto *badges = new QHBoxLayout;
        for (auto [status, plural] : {std::pair{EntryStatus::translated, true},
                                      {EntryStatus::fuzzy, false},
                                      {EntryStatus::untranslated, false},
                                      {EntryStatus::obsolete, false},
                                      {EntryStatus::error, false}}) {
            auto *badge = new StatusBadge;
            badge->setValue(status, plural);
            badges->addWidget(badge);
        }
        badges->addStretch();
        column->addLayout(badges);

        auto *chips = new QHBoxLayout;
        chips->addWidget(new Chip(QStringLiteral("menu|File"), "tag", Color::accent));
        chips->addWidget(new Chip(QStringLiteral("PL"), "", Color::secondary));
        chips->addWidget(new Chip(QStringLiteral("fuzzy"), "", Color::fuzzy));
        chips->addWidget(new Chip(QStringLiteral("c-format"), "flag", Color::secondary));
        chips->addWidget(new Chip(QStringLiteral("fuzzy"), "questionmark.circle", Color::fuzzy));
        chips->addStretch();
        column->addLayout(chips);

        auto *rings = new QHBoxLayout;
        for (const ProgressRing::Value &value : {ProgressRing::Value{0, 0, false, false},
                                                 {0.37, 37, false, false},
                                                 {0.92, 92, false, false},
                                                 {1, 100, false, false},
                                                 {0, 0, true, false}}) {
            auto *ring = new ProgressRing;
            ring->setValue(value);
            rings->addWidget(ring);
        }
        // A selected ring draws in the highlighted text colour, so it gets a highlight background
        // behind it. The background role shows only because auto fill is on.
        auto *selectedRow = new QWidget;
        selectedRow->setAutoFillBackground(true);
        selectedRow->setBackgroundRole(QPalette::Highlight);
        auto *selectedLayout = new QHBoxLayout(selectedRow);
        selectedLayout->setContentsMargins(6, 3, 6, 3);
        auto *selectedRing = new ProgressRing;
        selectedRing->setValue({0.6, 60, false, true});
        selectedLayout->addWidget(selectedRing);
        rings->addWidget(selectedRow);
        rings->addStretch();
        column->addLayout(rings);

        auto *card = new SectionCard(QStringLiteral("Переклад"), "character.book.closed");
        auto *text = new QLabel(QStringLiteral("Вміст картки: текст, поля, кнопки."));
        text->setTextFormat(Qt::PlainText);
        card->setContent(text);
        card->setTrailing(new Chip(QStringLiteral("2 форми"), "", Color::secondary));
        column->addWidget(card);

        auto *symbols = new QGridLayout;
        symbols->setSpacing(6);
        int i = 0;
        for (const Symbols::Symbol &symbol : Symbols::table()) {
            auto *label = new QLabel;
            label->setPixmap(Symbols::icon(symbol.name).pixmap(QSize(20, 20)));
            // The name is a view with a length and need not end in a zero byte, so the size is
            // passed along with the pointer.
            label->setToolTip(QString::fromLatin1(symbol.name.data(), qsizetype(symbol.name.size())));
            // Fills rows of 17 from the left: index 16 ends row 0 and index 17 starts row 1 at
            // column 0.
            symbols->addWidget(label, i / 17, i % 17);
            ++i;
        }
        column->addLayout(symbols);
    }
};

TEST(SharedComponentsTest, ScreenshotsInLightAndDarkPalettes) {
    for (auto [name, palette] : {std::pair{"components-light", TestSupport::lightPalette()},
                                 {"components-dark", TestSupport::darkPalette()}}) {
        // The untinted symbols follow the application's palette.
        TestSupport::ApplicationPalette shown(palette);
        // Built only after the application palette is in place, because the constructor renders
        // the symbols to pixmaps once and they would keep the earlier colours.
        Gallery gallery;
        gallery.setPalette(palette);
        gallery.resize(520, 420);
        gallery.show();
        auto file = TestSupport::saveScreenshot(gallery, name);
        EXPECT_TRUE(std::filesystem::exists(file));
        // The status colours of the palette are what the icons show.
        const QImage shot = gallery.grab().toImage();
        bool sawTranslated = false;
        // Scans 60 by 60 pixels, which reaches past the 16-pixel margin into the first icon. The
        // match is exact, so at least one solid pixel without antialiasing is needed. Both loop
        // conditions test the flag, so the search ends at the first hit.
        for (int y = 0; y < 60 && !sawTranslated; ++y)
            for (int x = 0; x < 60 && !sawTranslated; ++x)
                sawTranslated = QColor(shot.pixel(x, y)).rgb() == Color::translated(palette).rgb();
        EXPECT_TRUE(sawTranslated) << name;
    }
}

} // namespace
