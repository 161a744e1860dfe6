/*
 * Centres a window by its frame, title bar included, in the part of a screen that panels leave
 * free; without any screen the window stays put.
 */
#include "app/shell/WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace VelaUI::WindowPlacement {

void centre(QWidget &window) {
    QScreen *screen = nullptr;
    // The window itself may already be the active one; its own screen then doesn't count.
    if (QWidget *active = QApplication::activeWindow(); active && active != &window)
        screen = active->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace VelaUI::WindowPlacement
