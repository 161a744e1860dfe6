#include "cli/CLI.h"

namespace VelaCLI {

// The project commands land separately; until then they answer like an unknown command.
int commandAudit(const std::vector<std::string> &) {
    cliPrintUsage();
    return 1;
}
int commandExtract(const std::vector<std::string> &) {
    cliPrintUsage();
    return 1;
}
int commandMerge(const std::vector<std::string> &) {
    cliPrintUsage();
    return 1;
}

} // namespace VelaCLI
