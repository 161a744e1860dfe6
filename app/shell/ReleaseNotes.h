#pragma once

// The newest section of a change log: its heading and its bullet items. Only a small Markdown subset is
// read: "## " headings, "- " items and indented continuation lines.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaUI {

struct ReleaseNotes {
    std::string version;
    std::vector<std::string> items;

    // The first "## " section; none when its heading is empty or it has no items.
    static std::optional<ReleaseNotes> latest(std::string_view text);
    // CHANGELOG-<language>.md in `directory` (the installed data by default); none when it is missing, is
    // not UTF-8 or has no usable first section.
    static std::optional<ReleaseNotes> bundled(std::string_view language,
                                               const std::filesystem::path &directory);

    friend bool operator==(const ReleaseNotes &, const ReleaseNotes &) = default;
};

} // namespace VelaUI
