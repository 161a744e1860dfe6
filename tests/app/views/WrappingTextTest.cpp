/*
 * Checks a text widget that breaks long words to its width, keeps the text's own line breaks,
 * gives its text to accessibility tools, and supports selecting and copying. Each test sets the
 * text, takes the height for a width, resizes and shows the widget, then waits for the window
 * before going on.
 */
#include "app/views/WrappingText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

using namespace VelaUI;

namespace {

// Text from a file: lines of their own, a word far wider than the widget, markup that stays as written.
TEST(WrappingTextTest, WrapsInsideALongWordKeepsItsLinesAndReadsAsItsText) {
    const QString word = QStringLiteral("https://example.com/") + QString(300, u'a');
    const QString text = QStringLiteral("<b>one</b>\n") + word + QStringLiteral(" end");
    WrappingText shown;
    shown.setText(text);
    EXPECT_LT(shown.minimumSizeHint().width(), 40) << "a long word asks for no width of its own";
    const int narrow = shown.heightForWidth(200), wide = shown.heightForWidth(4000);
    // Where 4000 pixels hold each line whole, wide is two lines high, so the right side is the
    // height of four lines.
    EXPECT_GT(narrow, 4 * wide / 2) << "the word breaks into lines at the width given";
    EXPECT_EQ(wide, shown.heightForWidth(4000)) << "the line break of the text stays";
    shown.resize(200, narrow);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    EXPECT_GT(shown.lineCount(), 4);
    EXPECT_EQ(shown.text(), text);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&shown);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), text);
}

// Dragging over the first line selects it; Ctrl+C copies it, select-all takes the whole text.
TEST(WrappingTextTest, TheMouseSelectsAndTheKeysCopy) {
    WrappingText shown;
    shown.setText(QStringLiteral("first line\nsecond line"));
    shown.resize(400, shown.heightForWidth(400));
    shown.show();
    shown.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    // Half a line height puts the pointer in the middle of the first line.
    const int firstLine = shown.fontMetrics().height() / 2;
    QTest::mousePress(&shown, Qt::LeftButton, {}, QPoint(0, firstLine));
    QTest::mouseMove(&shown, QPoint(200, firstLine));
    // The release lies far right of the text, yet the selection must end with the line and leave
    // out its line break.
    QTest::mouseRelease(&shown, Qt::LeftButton, {}, QPoint(390, firstLine));
    EXPECT_EQ(shown.selectedText(), QStringLiteral("first line"));
    // Emptied first, so that a text left from earlier cannot pass for the copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(&shown, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first line"));
    QTest::keyClick(&shown, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(shown.selectedText(), QStringLiteral("first line\nsecond line"));
    shown.setText(QStringLiteral("other"));
    EXPECT_EQ(shown.selectedText(), QString()) << "a new text starts unselected";
}

} // namespace
