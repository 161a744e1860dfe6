/*
 * Finds the data folder from the running executable's path: /opt/q/bin/app leads to
 * /opt/q/share/quillmarch, and a failed link read or a missing folder leads to the build's own
 * path.
 */
#include "app/facts/AppData.h"

#include "app/facts/AppBuildInfo.h"

#include <system_error>

namespace VelaUI::AppData {

std::filesystem::path directory() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto beside = executable.parent_path().parent_path() / "share" / "quillmarch";
        if (std::filesystem::is_directory(beside, error))
            return beside;
    }
    return AppBuildInfo::buildDataDir;
}

} // namespace VelaUI::AppData
