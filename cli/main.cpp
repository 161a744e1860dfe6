#include "app/facts/InterfaceLanguage.h"
#include "cli/CLI.h"
#include "cli/WindowLoader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A batch command on a large catalog spends most of its time in page faults over the memory it builds from
// small allocations; where transparent huge pages are given only on request (the usual setting), its heaps
// ask for them. A small input does not win back the few milliseconds that takes.
constexpr std::uintmax_t hugePagesFrom = std::uintmax_t{4} << 20;

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    if (!arguments.empty() && VelaCLI::isCommandWord(arguments.front())) {
        if (VelaCLI::readsAtLeast(arguments, hugePagesFrom)) {
            VelaCLI::releaseLibraryPages();
            VelaCLI::prepareHeaps();
        }
        VelaUI::InterfaceLanguage::installAtLaunch();
        VelaCLI::runCLI(arguments);
    }
    // For the loader's own message should the window's module not open.
    VelaUI::InterfaceLanguage::installAtLaunch();
    return VelaCLI::runWindow(argc, argv);
}
