#include "app/shell/AppInfo.h"
#include "cli/CLI.h"

#include <string>
#include <vector>

int main(int argc, char **argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    if (!arguments.empty() && VelaCLI::isCommandWord(arguments.front()))
        VelaCLI::runCLI(arguments);
    VelaUI::run();
    return 0;
}
