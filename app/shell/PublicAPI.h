#pragma once

namespace VelaUI {

// Starts the windowed application, runs its event loop and returns the exit status. Without a display it
// says so in one line on standard error and returns 1. The interface language is installed before.
int run(int &argc, char **argv);

} // namespace VelaUI
