#pragma once

#include <filesystem>
#include <string_view>

class QLineEdit;
class QWidget;

namespace TestSupport {

// Saves what the widget shows as artifacts/<name>.png for people to look at; returns the file.
std::filesystem::path saveScreenshot(QWidget &widget, std::string_view name);

// Whether a field shows its text from the start: where the first `characters` of the text are drawn, the
// field looks as it does holding only those. The text is put back after (by the program, so no edit).
bool showsStartOfText(QLineEdit &field, int characters);

} // namespace TestSupport
