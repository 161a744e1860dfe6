/*
 * Checks the helpers the views style themselves with: editor fonts, colours derived from a
 * palette, data text shown literally, and tints that follow palette changes. The tint tests
 * register a colour function or a callback on a widget, change the palette of the application or
 * of the window, and read the widget back. Expected colours come from calling the same Color
 * functions on the palette that should be in force. An ApplicationPalette lasts for its scope, and
 * the tests count on the earlier palette being back afterwards.
 */
#include "app/views/ViewStyle.h"

#include "app/views/Symbols.h"
#include "tests/support/app/Palettes.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VelaUI;

namespace {

TEST(ViewStyleTest, EditorFontSizeIsClampedAndDefaultsWhenNotFinite) {
    struct Case {
        double given;
        double expected;
    };
    // The range is 9 to 32 and both ends pass unchanged. Infinity gives the default 14 and not the
    // nearest bound, so the test for finite values has to come before the clamp: clamping first
    // would turn infinity into 32.
    const Case cases[] = {{40, 32},
                          {4, 9},
                          {std::numeric_limits<double>::quiet_NaN(), 14},
                          {std::numeric_limits<double>::infinity(), 14},
                          {-std::numeric_limits<double>::infinity(), 14},
                          {9, 9},
                          {32, 32},
                          {13.5, 13.5},
                          {-3, 9}};
    for (const Case &c : cases) {
        EXPECT_EQ(ViewStyle::editorFontSize(c.given), c.expected) << c.given;
        const QFont font = ViewStyle::editorFont(c.given, QString(), false);
        // The font is asked for with the raw size but must come out at the clamped one, so
        // editorFont has to clamp by itself: 40 gives qtPointSize(32).
        EXPECT_DOUBLE_EQ(font.pointSizeF(), ViewStyle::qtPointSize(c.expected)) << c.given;
    }
}

TEST(ViewStyleTest, AMissingFamilyFallsBackToTheMonospacedOrTheSystemFont) {
    const QString missing = QStringLiteral("No Such Family Quillmarch");
    ASSERT_FALSE(QFontDatabase::families().contains(missing));
    EXPECT_EQ(ViewStyle::editorFont(14, missing, true).family(),
              QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(ViewStyle::editorFont(14, missing, false).family(), QGuiApplication::font().family());
    // An empty family name counts as a missing one and follows the same monospaced flag.
    EXPECT_EQ(ViewStyle::editorFont(14, QString(), true).family(),
              QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    const QStringList families = QFontDatabase::families();
    // Taking the first entry below needs a list that is not empty.
    ASSERT_FALSE(families.isEmpty());
    // An installed family is used even when the monospaced flag is set.
    const QString installed =
        families.contains(QStringLiteral("DejaVu Serif")) ? QStringLiteral("DejaVu Serif") : families.first();
    const QFont font = ViewStyle::editorFont(40, installed, true);
    EXPECT_EQ(font.family(), installed);
    EXPECT_DOUBLE_EQ(font.pointSizeF(), ViewStyle::qtPointSize(32));
    EXPECT_EQ(font.weight(), QFont::Normal);
}

// Roles not set here keep QPalette's defaults, so a check built on this palette should read only
// these four.
QPalette paletteWith(QColor window, QColor text, QColor highlight) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, window.lighter(110));
    palette.setColor(QPalette::Highlight, highlight);
    return palette;
}

TEST(ViewStyleTest, StatusColoursFollowThePalettesLightness) {
    const QPalette light = paletteWith(QColor(0xf4, 0xf4, 0xf4), Qt::black, QColor(0x30, 0x60, 0xd0));
    const QPalette dark = paletteWith(QColor(0x24, 0x24, 0x24), Qt::white, QColor(0x50, 0x90, 0xf0));
    EXPECT_FALSE(Color::isDark(light));
    EXPECT_TRUE(Color::isDark(dark));
    using ColorOf = QColor (*)(const QPalette &);
    // The cast selects the function that takes a palette and gives the list one element type.
    for (ColorOf color : {ColorOf(Color::translated), ColorOf(Color::fuzzy), ColorOf(Color::problem)}) {
        const QColor onLight = color(light), onDark = color(dark);
        // Lightness runs from 0 to 255. The light window has 244, so its colour must lie below
        // 184; the dark one has 36, so its colour must lie above 96. One colour for both palettes
        // would fail here even if it fell between those bounds.
        EXPECT_NE(onLight, onDark);
        // Each stands out from its background.
        EXPECT_GT(std::abs(onLight.lightness() - light.color(QPalette::Window).lightness()), 60);
        EXPECT_GT(std::abs(onDark.lightness() - dark.color(QPalette::Window).lightness()), 60);
    }
    EXPECT_EQ(Color::accent(dark), QColor(0x50, 0x90, 0xf0));
    EXPECT_EQ(Color::primary(light), QColor(Qt::black));
    EXPECT_NEAR(Color::secondary(light).alphaF(), 0.55, 0.01);
    EXPECT_NEAR(Color::tertiary(dark).alphaF(), 0.35, 0.01);
    EXPECT_NEAR(Color::quaternary(dark).alphaF(), 0.2, 0.01);
    // rgb() leaves the alpha out, so this compares the text colour beneath the transparency.
    EXPECT_EQ(Color::secondary(dark).rgb(), QColor(Qt::white).rgb());
    // The opacities multiply: 0.55 times 0.5 is 0.275. Replacing the alpha would give 0.5.
    EXPECT_NEAR(Color::withOpacity(Color::secondary(light), 0.5).alphaF(), 0.275, 0.01);
}

TEST(ViewStyleTest, DataTextShowsLiterallyInLabelsTooltipsAndMenus) {
    const QString data = QStringLiteral("<b>x</b> & y");

    QLabel label(QStringLiteral("<i>old</i>"));
    // A QLabel guesses the format by default and would take the <b> for markup, so setting the
    // text alone is not enough.
    ViewStyle::setPlainText(label, data);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), data);

    // What a tooltip shows is what Qt makes of it: markup when it guesses markup.
    for (const QString &text :
         {data, QStringLiteral("a < b"), QStringLiteral("<p>one\ntwo</p>"), QStringLiteral("plain")}) {
        const QString tip = ViewStyle::plainToolTip(text);
        // A tip that Qt would read as markup is rendered the way a tooltip does it, and the result
        // must equal the input. The case with a line break inside <p> fails if HTML's folding of
        // white space swallows the break.
        if (Qt::mightBeRichText(tip)) {
            QTextDocument document;
            document.setHtml(tip);
            EXPECT_EQ(document.toPlainText(), text);
        } else {
            EXPECT_EQ(tip, text);
        }
    }

    // A single & in a menu text marks a mnemonic and disappears from view, so the helper has to
    // escape it for the data to show whole.
    QMenu menu;
    QAction *action = menu.addAction(ViewStyle::plainActionText(data));
    // The text without mnemonic markers, as the menu shows it.
    EXPECT_EQ(action->iconText(), data);
}

TEST(ViewStyleTest, TintsArePickedAgainFromEachNewPalette) {
    using TestSupport::darkPalette;
    using TestSupport::lightPalette;
    TestSupport::ApplicationPalette light(lightPalette());
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("text"), &window);
    ViewStyle::setTextTint(*label, Color::secondary);
    auto *button = new QToolButton(&window);
    Symbols::setIcon(*button, "trash", Color::problem);
    auto *symbol = new QLabel(&window);
    Symbols::setPixmap(*symbol, "folder", Color::tertiary, QSize(16, 16));
    // A label made apart and only then put into the window.
    auto *late = new QLabel(QStringLiteral("late"));
    // The label has no parent yet, so its tint comes from the application palette. Adding it to
    // the layout below gives it the window as parent, and from then on it must follow that.
    ViewStyle::setTextTint(*late, Color::accent);
    for (QWidget *widget : {static_cast<QWidget *>(label), static_cast<QWidget *>(button),
                            static_cast<QWidget *>(symbol), static_cast<QWidget *>(late)})
        column->addWidget(widget);

    auto expectPickedFrom = [&](const QPalette &palette) {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Color::secondary(palette));
        EXPECT_EQ(label->palette().color(QPalette::Text), Color::secondary(palette));
        EXPECT_EQ(late->palette().color(QPalette::WindowText), Color::accent(palette));
        // Pictures are compared by the hue of their strongest pixel, since edges and
        // half-transparent tints do not hold the exact colour.
        EXPECT_PRED2(TestSupport::sameHue, TestSupport::strongestPixel(button->icon().pixmap(QSize(16, 16))),
                     Color::problem(palette));
        EXPECT_PRED2(TestSupport::sameHue, TestSupport::strongestPixel(symbol->pixmap()),
                     Color::tertiary(palette));
    };
    {
        SCOPED_TRACE("light application palette");
        expectPickedFrom(lightPalette());
    }
    {
        SCOPED_TRACE("the application palette turns dark");
        TestSupport::ApplicationPalette dark(darkPalette());
        expectPickedFrom(darkPalette());
    }
    {
        SCOPED_TRACE("back to light");
        expectPickedFrom(lightPalette());
    }
    {
        SCOPED_TRACE("a dark window in a light application");
        // Only the window's palette changes here; the children must pick it up by inheritance
        // while the application stays light.
        window.setPalette(darkPalette());
        expectPickedFrom(darkPalette());
    }
    {
        SCOPED_TRACE("a second tint replaces the first");
        ViewStyle::setTextTint(*label, Color::fuzzy);
        // Were the first tint still registered, this change would run it too and the label could
        // end up with the secondary colour.
        window.setPalette(lightPalette());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Color::fuzzy(lightPalette()));
    }
}

TEST(ViewStyleTest, APaletteChangeRunsEachFollowerOnceAndNotForItsOwnChanges) {
    // Declared before the window, so the old application palette returns after the label is gone.
    // The other way round, the followers would run again and touch counters whose lifetime had
    // ended.
    TestSupport::ApplicationPalette light(TestSupport::lightPalette());
    QWidget window;
    auto *label = new QLabel(&window);
    int textRuns = 0, otherRuns = 0;
    ViewStyle::followPalette(*label, "text", [&] {
        ++textRuns;
        // Setting its own colours is what a follower does; that must not call it back.
        ViewStyle::setTextColour(*label, Color::secondary(ViewStyle::inheritedPalette(*label)));
    });
    ViewStyle::followPalette(*label, "other", [&] { ++otherRuns; });
    // Registering runs the follower once at once, so the counts start at 1 before a palette has
    // changed.
    EXPECT_EQ(textRuns, 1);
    EXPECT_EQ(otherRuns, 1);
    window.setPalette(TestSupport::darkPalette());
    EXPECT_EQ(textRuns, 2);
    EXPECT_EQ(otherRuns, 2);
    // The same role replaces its follower rather than adding one.
    ViewStyle::followPalette(*label, "other", [&] { otherRuns += 10; });
    EXPECT_EQ(otherRuns, 12);
    window.setPalette(TestSupport::lightPalette());
    EXPECT_EQ(textRuns, 3);
    EXPECT_EQ(otherRuns, 22);
}

} // namespace
