#pragma once

// The settings window's tabs, in toolbar order.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace VelaUI {

enum class SettingsTab { general, ai, saving, editor, formatting, about };

namespace SettingsTabs {

inline constexpr std::array<SettingsTab, 6> allCases{SettingsTab::general,    SettingsTab::ai,
                                                     SettingsTab::saving,     SettingsTab::editor,
                                                     SettingsTab::formatting, SettingsTab::about};

std::string_view rawValue(SettingsTab tab);
// Exactly one of the six raw values, compared whole and case-sensitively.
std::optional<SettingsTab> fromRawValue(std::string_view raw);
// The localized title.
std::string title(SettingsTab tab);
// The name of its toolbar symbol (Symbols table).
std::string_view symbol(SettingsTab tab);
// Its position in allCases.
int position(SettingsTab tab);

} // namespace SettingsTabs

} // namespace VelaUI
