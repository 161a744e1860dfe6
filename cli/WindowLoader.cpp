#include "cli/WindowLoader.h"

#include "cli/CLI.h"
#include "core/text/Localization.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern "C" {
extern const char quillmarchWindowModuleStart[] __attribute__((visibility("hidden")));
extern const char quillmarchWindowModuleEnd[] __attribute__((visibility("hidden")));
}

namespace VelaCLI {

namespace {

// Newer kernels warn about a memory file made without saying whether it may be executed.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

int failed(const std::string &why) {
    printError(VelaCore::tr("Не вдалося відкрити вікно програми: %@", why));
    return 1;
}

} // namespace

int runWindow(int argc, char **argv) {
    // The loader maps only files: the module goes into a memory file of its own, never onto the disk.
    int fd = memfd_create("quillmarch-window", MFD_CLOEXEC | MFD_EXEC);
    if (fd < 0 && errno == EINVAL)
        fd = memfd_create("quillmarch-window", MFD_CLOEXEC);
    if (fd < 0)
        return failed(std::strerror(errno));
    const char *bytes = quillmarchWindowModuleStart;
    std::size_t left = static_cast<std::size_t>(quillmarchWindowModuleEnd - quillmarchWindowModuleStart);
    while (left > 0) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return failed(std::strerror(error));
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    // Kept open for the life of the process: the module stays loaded until exit.
    void *module = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_LAZY | RTLD_LOCAL);
    ::close(fd);
    if (!module)
        return failed(dlerror());
    auto *entry = reinterpret_cast<int (*)(int, char **)>(dlsym(module, "quillmarchWindowMain"));
    if (!entry)
        return failed(dlerror());
    return entry(argc, argv);
}

} // namespace VelaCLI
