#pragma once

#include <filesystem>
#include <string_view>

class QWidget;

namespace TestSupport {

// Saves what the widget shows as artifacts/<name>.png for people to look at; returns the file.
std::filesystem::path saveScreenshot(QWidget &widget, std::string_view name);

} // namespace TestSupport
