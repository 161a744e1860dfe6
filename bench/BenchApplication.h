#pragma once

// The one QApplication of the benchmarks that show widgets, on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise.

#include <QApplication>

#include <cstdlib>

namespace BenchApplication {

inline QApplication &instance() {
    static int argc = 1;
    static char name[] = "quillmarch_bench";
    static char *argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

} // namespace BenchApplication
