/*
 * Wires a real workspace and controller to the test's scheduler, platform and in-memory
 * preferences, and drives file loading to its end through the scheduler's posted calls.
 */
#include "tests/support/app/WorkspaceEnv.h"

#include "app/facts/SettingsStore.h"
#include "core/mo/MOCompiler.h"
#include "core/po/POParser.h"

#include <stdexcept>

namespace TestSupport {

WorkspaceEnv::WorkspaceEnv()
    : preferences(std::make_shared<VelaUI::Preferences>(std::make_shared<VelaUI::MemorySettingsStore>())) {
    // Declared after the scheduler, platform and notifications it uses, so it is destroyed before
    // them; the controller goes first of all.
    workspace =
        std::make_unique<VelaUI::WorkspaceModel>(preferences, scheduler, platform.services(), notifications);
    controller = std::make_unique<VelaUI::WorkspaceController>(*workspace);
}

WorkspaceEnv::~WorkspaceEnv() = default;

std::filesystem::path WorkspaceEnv::file(const std::string &name, std::string_view content) {
    auto path = dir.path() / name;
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, content);
    return path;
}

const std::vector<VelaUI::WorkspaceModel::DocumentPtr> &
WorkspaceEnv::open(const std::vector<std::filesystem::path> &paths) {
    workspace->open(paths);
    // Runs posted calls only: jobs the scheduler is holding stay held.
    scheduler.runPosted();
    return workspace->documents();
}

VelaUI::PODocument &WorkspaceEnv::document(const std::string &name) const {
    // Compares the last path component, so of two open files with the same name in different
    // folders the first wins.
    for (const auto &document : workspace->documents())
        if (document->url().filename() == name)
            return *document;
    throw std::runtime_error("no open document " + name);
}

std::string compiledMO(std::string_view poText) {
    std::vector<std::uint8_t> bytes(poText.begin(), poText.end());
    auto result = VelaCore::MOCompiler::compile(VelaCore::POParser::parse(bytes));
    // Built from a range, which keeps the zero bytes of the MO format.
    return {result.data.begin(), result.data.end()};
}

} // namespace TestSupport
