#include "core/extraction/FileLocation.h"

#include "core/io/HomeFolder.h"

#include <string>

namespace VelaCore::FileLocation {

namespace fs = std::filesystem;

fs::path standardized(const fs::path &location) {
    std::error_code ec;
    fs::path absolute = location.is_absolute() ? location : fs::absolute(location, ec);
    if (ec)
        absolute = location;
    // A leading "//" would be kept as a root name of its own; on this system it is just the root.
    const std::string &text = absolute.native();
    if (text.size() > 1 && text[0] == '/' && text[1] == '/')
        absolute = fs::path(text.substr(text.find_first_not_of('/') == std::string::npos
                                            ? text.size() - 1
                                            : text.find_first_not_of('/') - 1));
    fs::path normal = absolute.lexically_normal();
    // "/a/b/" normalizes to "/a/b/" with an empty last element; a folder is named without it.
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

fs::path folder(const fs::path &location) {
    return standardized(standardized(location).parent_path());
}

std::string expandingTilde(std::string_view path) {
    if (path.empty() || path.front() != '~' || (path.size() > 1 && path[1] != '/'))
        return std::string(path);
    return homeFolder().value_or("/").string() + std::string(path.substr(1));
}

fs::path resolve(std::string_view path, const fs::path &base) {
    const std::string expanded = expandingTilde(path);
    if (!expanded.empty() && expanded.front() == '/')
        return standardized(fs::path(expanded));
    return standardized(base / fs::path(expanded));
}

} // namespace VelaCore::FileLocation
