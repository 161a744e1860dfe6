#include "app/platform/InterfaceLanguage.h"
#include "app/shell/AppInfo.h"
#include "cli/CLI.h"

#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A batch command on a large catalog spends most of its time in page faults over the hundreds of megabytes
// it builds from small allocations. Where transparent huge pages are given only on request (the usual
// setting), the C library asks for them when its "hugetlb" tunable is on, and it reads tunables only at
// start-up: so the command starts itself again once with it. The top pad makes the heaps of the parsing
// threads grow in large steps: grown a page at a time, each step is a system call that stalls the page
// faults of every other thread. Nothing changes when the variable is already set (by the user or by this
// restart), for privileged processes, or when the restart fails.
//
// A second start loads and relocates every library again, the window's toolkit included, which costs more
// than huge pages save on a small input: only a command with at least this much input starts again.
constexpr std::uintmax_t hugePagesFrom = std::uintmax_t{4} << 20;

void restartWithHugePages(char **argv) {
    if (std::getenv("GLIBC_TUNABLES") || getauxval(AT_SECURE))
        return;
    if (setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216", 0) != 0)
        return;
    execv("/proc/self/exe", argv);
    unsetenv("GLIBC_TUNABLES");
}

// Each heap the C library gives a thread holds a partly used huge page or more, and with a heap per thread the
// peak of a command grew by up to 15 MiB at random, as workers came and went: no more heaps than cores.
void limitHeaps() {
    const unsigned cores = std::thread::hardware_concurrency();
    ::mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, cores)));
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    if (!arguments.empty() && VelaCLI::isCommandWord(arguments.front())) {
        if (VelaCLI::readsAtLeast(arguments, hugePagesFrom)) {
            restartWithHugePages(argv);
            VelaCLI::releaseLibraryPages();
            limitHeaps();
        }
        VelaUI::InterfaceLanguage::installAtLaunch();
        VelaCLI::runCLI(arguments);
    }
    VelaUI::InterfaceLanguage::installAtLaunch();
    return VelaUI::run(argc, argv);
}
