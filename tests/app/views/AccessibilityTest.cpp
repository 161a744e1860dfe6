/*
 * Checks what Qt's accessibility interfaces report after the Accessibility helpers have been
 * applied to widgets: a hidden child is left out of its parent's tree, a combined widget has no
 * children, and scroll bars carry the name of their area. Results are read through
 * QAccessible::queryAccessibleInterface, the way an assistive tool would see them, and the widgets
 * are never shown.
 */
#include "app/views/Accessibility.h"

#include "app/views/SharedComponents.h"
#include "tests/support/app/AccessibleTree.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace VelaUI;

namespace {

// A container class of the program's own, which Qt reads as a plain widget.
class Row final : public QWidget {};

// Lists the names in the order the interface gives its children, so comparing the list checks both
// membership and order. Qt owns the interface, which is why it is not deleted here.
QStringList childNames(QWidget &widget) {
    QStringList names;
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(&widget);
    for (int i = 0; i < interface->childCount(); ++i)
        names << interface->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace

TEST(AccessibilityTest, AHiddenChildLeavesItsParentsTreeUntilShownAgain) {
    struct Case {
        const char *parent;
        std::function<QWidget *()> make;
        QAccessible::Role role; // as Qt reads such a container
    };
    const Case cases[] = {
        {"QWidget", [] { return new QWidget; }, QAccessible::Client},
        {"QFrame", [] { return new QFrame; }, QAccessible::Border},
        {"own class", [] { return new Row; }, QAccessible::Client},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parent);
        // The smart pointer owns only the parent; the label, symbol and button made below are
        // deleted by it as its children.
        std::unique_ptr<QWidget> parent(c.make());
        new QLabel(QStringLiteral("До"), parent.get());
        auto *symbol = new QLabel(QStringLiteral("✓"), parent.get());
        auto *after = new QPushButton(QStringLiteral("Після"), parent.get());
        Accessibility::setHidden(*symbol);
        EXPECT_TRUE(Accessibility::isHidden(*symbol));
        QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(parent.get());
        EXPECT_EQ(interface->role(), c.role);
        EXPECT_EQ(childNames(*parent), (QStringList{QStringLiteral("До"), QStringLiteral("Після")}));
        // The symbol can still be asked for an interface of its own, but its parent no longer
        // finds it: the index is -1, and the button moves up from 2 to 1.
        EXPECT_EQ(interface->indexOfChild(QAccessible::queryAccessibleInterface(symbol)), -1);
        EXPECT_EQ(interface->indexOfChild(QAccessible::queryAccessibleInterface(after)), 1);

        Accessibility::setHidden(*symbol, false);
        EXPECT_EQ(childNames(*parent),
                  (QStringList{QStringLiteral("До"), QStringLiteral("✓"), QStringLiteral("Після")}));
        // The interface obtained while the symbol was hidden is used again, so it has to follow
        // the change without being queried anew.
        EXPECT_EQ(interface->indexOfChild(QAccessible::queryAccessibleInterface(symbol)), 1);
    }
}

TEST(AccessibilityTest, ACombinedWidgetIsReadAsOneElementByItsName) {
    // A count: its symbol and number are what its name says.
    QWidget count;
    auto *row = new QHBoxLayout(&count);
    // Adding the labels to the layout makes them real children of count, so the child count of 0
    // below comes from combining and not from an empty widget.
    row->addWidget(new QLabel(QStringLiteral("✓")));
    row->addWidget(new QLabel(QStringLiteral("2")));
    count.setAccessibleName(QStringLiteral("Перекладено: 2"));
    Accessibility::setCombined(count);
    QAccessibleInterface *label = QAccessible::queryAccessibleInterface(&count);
    EXPECT_EQ(label->childCount(), 0);
    EXPECT_EQ(label->role(), QAccessible::StaticText);
    EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("Перекладено: 2"));

    // A button made of a layout stays a button: it presses, and a chosen one reads as selected.
    PlainButton button(4);
    auto *line = new QHBoxLayout(&button);
    line->addWidget(new QLabel(QStringLiteral("Усі активні записи")));
    line->addWidget(new QLabel(QStringLiteral("5")));
    button.setAccessibleName(QStringLiteral("Усі активні записи, записів: 5"));
    button.setCheckable(true);
    QAccessibleInterface *pressable = QAccessible::queryAccessibleInterface(&button);
    EXPECT_EQ(pressable->childCount(), 0);
    EXPECT_EQ(pressable->role(), QAccessible::Button);
    EXPECT_EQ(pressable->text(QAccessible::Name), QStringLiteral("Усі активні записи, записів: 5"));
    EXPECT_FALSE(pressable->state().selected);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QAccessibleActionInterface *actions = pressable->actionInterface();
    // These stop the test at once, since going on would dereference a null interface or request an
    // action that is not offered.
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The count is read straight after doAction, with no event loop run in between, so the press
    // has to deliver its click synchronously.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(pressable->state().selected);
    EXPECT_TRUE(pressable->state().checked);
    // A disabled one does not press.
    button.setEnabled(false);
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The count is still 1 from the first press, so the disabled button added no second click.
    EXPECT_EQ(clicked.count(), 1);
}

TEST(AccessibilityTest, AScrollAreaAndItsBarsAreNamedAfterWhatTheyScroll) {
    for (QAbstractScrollArea *area :
         std::initializer_list<QAbstractScrollArea *>{new QScrollArea, new QListView}) {
        // Takes over the raw pointer at the start of its round, so the area and the bars it owns
        // are deleted when the round ends.
        std::unique_ptr<QAbstractScrollArea> owner(area);
        Accessibility::setName(*area, QStringLiteral("Записи"));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(area)->text(QAccessible::Name),
                  QStringLiteral("Записи"));
        // The bars are named although nothing is there to scroll: the area creates both from the
        // start, whether or not they are visible.
        for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name),
                      QStringLiteral("Записи"));
    }
}
