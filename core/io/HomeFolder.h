#pragma once

#include <filesystem>
#include <optional>

namespace VelaCore {

// The user's home folder: $HOME when it names an absolute path, else the home of the user's account entry,
// as GLib takes it. None when neither names one.
std::optional<std::filesystem::path> homeFolder();

// A folder of the user's own by the XDG rule: the value of `variable` when it names an absolute path, else
// `withinHome` inside the home folder. None without a home, or when the home is the root folder: the
// user's files are never written straight into /.
std::optional<std::filesystem::path> userFolder(const char *variable, const char *withinHome);

} // namespace VelaCore
