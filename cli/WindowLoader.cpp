#include "cli/WindowLoader.h"

#include "cli/CLI.h"
#include "core/text/Localization.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace VelaCLI {

namespace {

int failed(const std::string &why) {
    printError(VelaCore::tr("Не вдалося відкрити вікно програми: %@", why));
    return 1;
}

} // namespace

int runWindow(int argc, char **argv) {
    // The module is a file of its own, found from where the executable is: in the prefix's lib/quillmarch
    // once installed, beside the executable in the build folder. Mapped from the file cache, it costs no
    // copy, and profilers and debuggers read its symbols from it.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return failed("/proc/self/exe: " + error.message());
    const std::filesystem::path folder = executable.parent_path();
    const std::filesystem::path installed = (folder / QUILLMARCH_WINDOW_MODULE_FROM_BIN).lexically_normal();
    const std::filesystem::path beside =
        folder / std::filesystem::path(QUILLMARCH_WINDOW_MODULE_FROM_BIN).filename();
    const std::filesystem::path &module =
        !std::filesystem::exists(installed, error) && std::filesystem::exists(beside, error) ? beside
                                                                                             : installed;
    // Kept open for the life of the process: the module stays loaded until exit.
    void *handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return failed(dlerror());
    auto *entry = reinterpret_cast<int (*)(int, char **)>(dlsym(handle, "quillmarchWindowMain"));
    if (!entry)
        return failed(dlerror());
    return entry(argc, argv);
}

} // namespace VelaCLI
