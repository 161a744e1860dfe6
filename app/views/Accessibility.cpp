#include "app/views/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFocusFrame>
#include <QMenu>
#include <QScrollBar>

namespace VelaUI::Accessibility {

namespace {

constexpr char hiddenKey[] = "quillmarchAccessibleHidden";
constexpr char combinedKey[] = "quillmarchAccessibleCombined";
constexpr char textKey[] = "quillmarchAccessibleText";

bool marked(const QObject &object, const char *key) {
    return object.property(key).toBool();
}

// The children Qt would list for a plain widget, less the hidden ones; none for a combined widget.
QList<QWidget *> treeChildren(const QWidget &parent) {
    QList<QWidget *> list;
    if (marked(parent, combinedKey))
        return list;
    for (QObject *object : parent.children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || qobject_cast<QFocusFrame *>(child) ||
            qobject_cast<QMenu *>(child) || child->objectName() == QLatin1String("qt_rubberband") ||
            marked(*child, hiddenKey))
            continue;
        list.push_back(child);
    }
    return list;
}

// A widget that Qt reads as a plain container (a QWidget or a QFrame), read the same way but without its
// hidden children; a combined one as a text of its own. Marks are read when asked for, so a widget marked
// after its interface was made (naming a widget makes it) is read as marked.
class Container : public QAccessibleWidget {
public:
    Container(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    ~Container() override = default;
    QAccessible::Role role() const override {
        return marked(*widget(), combinedKey) ? QAccessible::StaticText : QAccessibleWidget::role();
    }
    int childCount() const override { return int(treeChildren(*widget()).size()); }
    QAccessibleInterface *child(int index) const override {
        const auto list = treeChildren(*widget());
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index))
                                                 : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child ? int(treeChildren(*widget()).indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }
};

// A button whose label is made of child widgets, read as one button by its accessible name.
class CombinedButton : public QAccessibleWidget {
public:
    explicit CombinedButton(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {}
    ~CombinedButton() override = default;
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button().text();
        return QAccessibleWidget::text(which);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button().isDown();
        if (button().isCheckable()) {
            // A choice among several: the chosen one is read as selected.
            state.checkable = state.selectable = true;
            state.checked = state.selected = button().isChecked();
        }
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override {
        if (action == pressAction() && widget()->isEnabled())
            button().click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton &button() const { return *static_cast<QAbstractButton *>(widget()); }
};

// A widget being destroyed gets no interface (Qt's own factory declines it too).
template <class Interface, class... Arguments> QAccessibleInterface *unlessDying(Arguments... arguments) {
    auto *made = new Interface(arguments...);
    if (made->isValid())
        return made;
    delete made;
    return nullptr;
}

QAccessibleInterface *factory(const QString &className, QObject *object) {
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const bool combined = marked(*widget, combinedKey);
    if (auto *button = qobject_cast<QAbstractButton *>(widget); button && combined)
        return unlessDying<CombinedButton>(button);
    if (marked(*widget, textKey))
        return unlessDying<Container>(widget, QAccessible::StaticText);
    if (className == QLatin1String("QWidget"))
        return unlessDying<Container>(widget, QAccessible::Client);
    if (className == QLatin1String("QFrame"))
        return unlessDying<Container>(widget, QAccessible::Border);
    return nullptr;
}

} // namespace

void install() {
    // After the application's own, so that this one is asked first.
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    QAccessible::installFactory(factory);
    installed = true;
}

void setHidden(QWidget &widget, bool hidden) {
    install();
    if (isHidden(widget) == hidden)
        return;
    widget.setProperty(hiddenKey, hidden);
    // Readers that hold the parent's children learn that it came or went.
    if (QAccessible::isActive() && widget.parentWidget()) {
        QAccessibleEvent event(&widget, hidden ? QAccessible::ObjectDestroyed : QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&event);
    }
}

bool isHidden(const QWidget &widget) {
    return marked(widget, hiddenKey);
}

void setCombined(QWidget &widget) {
    install();
    widget.setProperty(combinedKey, true);
}

void setReadAsText(QWidget &widget) {
    install();
    widget.setProperty(textKey, true);
}

void setName(QAbstractScrollArea &area, const QString &name) {
    area.setAccessibleName(name);
    area.verticalScrollBar()->setAccessibleName(name);
    area.horizontalScrollBar()->setAccessibleName(name);
}

} // namespace VelaUI::Accessibility
