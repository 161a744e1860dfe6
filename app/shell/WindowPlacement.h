#pragma once

class QWidget;

namespace VelaUI::WindowPlacement {

// Puts the window in the middle of the screen the application's active window is on (else the primary).
void centre(QWidget &window);

} // namespace VelaUI::WindowPlacement
