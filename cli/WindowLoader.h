#pragma once

namespace VelaCLI {

// Opens the window's module that the executable carries and runs the windowed application; its exit
// status. When the module cannot be opened it says why on standard error and returns 1.
int runWindow(int argc, char **argv);

} // namespace VelaCLI
