#pragma once

// Where the program's installed data lives (the English table, the change logs).

#include <filesystem>

namespace VelaUI::AppData {

// share/quillmarch beside the executable's prefix when it exists there (an installed or relocated copy),
// else the build tree's copy, so a program run from its build folder finds the data it was built with.
std::filesystem::path directory();

} // namespace VelaUI::AppData
