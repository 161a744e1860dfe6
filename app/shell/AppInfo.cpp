#include "app/shell/AppInfo.h"

#include <unistd.h>

#include <string_view>

namespace VelaUI {

std::string AppInfo::displayVersion() {
    std::string_view version = QUILLMARCH_VERSION;
    if (version.empty())
        version = "0.8";
    return std::string(version) + " beta";
}

void run() {
    // This build has no windowed application yet; say so once and return to the caller.
    static const char message[] = "Quillmarch: this build has no windowed application; "
                                  "run \"quillmarch --help\" for the command-line tool.\n";
    ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
}

} // namespace VelaUI
