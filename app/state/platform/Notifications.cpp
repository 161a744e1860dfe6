/*
 * Turns each post call into a Qt signal, so senders and receivers need to share only this object.
 */
#include "app/state/platform/Notifications.h"

namespace VelaUI {

Notifications &Notifications::shared() {
    // Built on the first call, without a parent that could delete it.
    static Notifications instance;
    return instance;
}

Notifications::Notifications(QObject *parent) : QObject(parent) {}

void Notifications::postFocusPOSearch() {
    Q_EMIT focusPOSearch();
}

void Notifications::postOpenDroppedFiles(const std::vector<std::filesystem::path> &paths) {
    Q_EMIT openDroppedFiles(paths);
}

void Notifications::postAIConfigurationChanged() {
    Q_EMIT aiConfigurationChanged();
}

} // namespace VelaUI
