/*
 * Gives each settings tab its raw name, localized title, toolbar symbol and position. The switches
 * and allCases have to grow together with the enum: a tab left out of allCases cannot be found by
 * its raw name and reports position 0.
 */
#include "app/shell/SettingsTab.h"

#include "core/text/Localization.h"

namespace VelaUI::SettingsTabs {

using VelaCore::tr;

std::string_view rawValue(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return "general";
    case SettingsTab::ai:
        return "ai";
    case SettingsTab::saving:
        return "saving";
    case SettingsTab::editor:
        return "editor";
    case SettingsTab::formatting:
        return "formatting";
    case SettingsTab::about:
        return "about";
    }
    // Reached only by a value outside the enumerators; it falls back to the first tab.
    return "general";
}

std::optional<SettingsTab> fromRawValue(std::string_view raw) {
    // Searching through rawValue keeps both directions in step, so the names are spelled in one
    // place.
    for (SettingsTab tab : allCases)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

std::string title(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return tr("Загальні");
    case SettingsTab::ai:
        return tr("ШІ");
    case SettingsTab::saving:
        return tr("Збереження");
    case SettingsTab::editor:
        return tr("Редактор");
    case SettingsTab::formatting:
        return tr("Формат PO");
    case SettingsTab::about:
        return tr("Про програму");
    }
    // The switch has no default, which lets compilers warn when a new tab has no title.
    return {};
}

std::string_view symbol(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return "slider.horizontal.3";
    case SettingsTab::ai:
        return "sparkles";
    case SettingsTab::saving:
        return "externaldrive";
    case SettingsTab::editor:
        return "character.cursor.ibeam";
    case SettingsTab::formatting:
        return "text.alignleft";
    case SettingsTab::about:
        return "info.circle";
    }
    return {};
}

int position(SettingsTab tab) {
    for (std::size_t i = 0; i < allCases.size(); ++i)
        if (allCases[i] == tab)
            return static_cast<int>(i);
    // A tab missing from the list counts as the first one.
    return 0;
}

} // namespace VelaUI::SettingsTabs
