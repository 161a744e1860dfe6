#pragma once

// The accessible tree of a widget as Qt hands it to a screen reader: its interfaces, reached through their
// children as the AT-SPI bridge reaches them, with what they say.

#include <QAccessible>
#include <QString>
#include <QWidget>

#include <vector>

namespace TestSupport {

struct AccessibleNode {
    QAccessibleInterface *interface = nullptr;
    int depth = 0;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    bool shown = false; // neither it nor a parent is invisible
};

inline void collectAccessible(QAccessibleInterface *interface, int depth, bool parentShown,
                              std::vector<AccessibleNode> &out) {
    if (!interface || depth > 64)
        return;
    const bool shown = parentShown && !interface->state().invisible;
    out.push_back({interface, depth, interface->role(), interface->text(QAccessible::Name), shown});
    for (int i = 0; i < interface->childCount(); ++i)
        collectAccessible(interface->child(i), depth + 1, shown, out);
}

inline std::vector<AccessibleNode> accessibleTree(QWidget &root) {
    std::vector<AccessibleNode> out;
    collectAccessible(QAccessible::queryAccessibleInterface(&root), 0, true, out);
    return out;
}

// Whether an object of the tree, shown or not, has this name.
inline bool inAccessibleTree(QWidget &root, const QString &name) {
    for (const AccessibleNode &node : accessibleTree(root))
        if (node.name == name)
            return true;
    return false;
}

} // namespace TestSupport
