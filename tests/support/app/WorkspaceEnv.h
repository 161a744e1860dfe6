#pragma once

// What a test of the window's views needs around the workspace: a folder of real files, a virtual clock,
// preferences in memory, scripted desktop services, the workspace over them and its controller.

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

struct WorkspaceEnv {
    TempDir dir;
    ManualScheduler scheduler;
    std::shared_ptr<VelaUI::Preferences> preferences;
    FakePlatform platform;
    VelaUI::Notifications notifications;
    std::unique_ptr<VelaUI::WorkspaceModel> workspace;
    std::unique_ptr<VelaUI::WorkspaceController> controller; // over workspace

    WorkspaceEnv();
    ~WorkspaceEnv();

    // Writes the file, making its folders.
    std::filesystem::path file(const std::string &name, std::string_view content);
    // Opens through the workspace and lets the loads finish; returns the documents now open.
    const std::vector<VelaUI::WorkspaceModel::DocumentPtr> &
    open(const std::vector<std::filesystem::path> &paths);
    // The open document of that file name.
    VelaUI::PODocument &document(const std::string &name) const;
};

// The bytes of a compiled MO file of the PO text.
std::string compiledMO(std::string_view poText);

} // namespace TestSupport
