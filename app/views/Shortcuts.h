#pragma once

// Every keyboard shortcut of the program in one table: the menus take their keys from it, the Help window
// lists them, and help texts written with the glyph notation of the texts ("(⌘B)", "⌘↩ — наступний") are
// rewritten to the desktop's notation through it.
//
// Command becomes Ctrl and Option becomes Alt, except where the desktop owns the combination: Ctrl+Alt+T
// opens a terminal, Ctrl+Alt+Backspace ends the X session, Ctrl+Shift+U starts Unicode input.

#include <QKeyEvent>
#include <QKeySequence>
#include <QString>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace VelaUI::Shortcuts {

enum class Command {
    open,
    newFromTemplate,
    help,
    showSpellingPanel,
    checkSpelling,
    save,
    saveAll,
    saveAs,
    compile,
    closeFile,
    closeWindow,
    properties,
    extractFromSources,
    nextEntry,
    previousEntry,
    nextUntranslated,
    aiTranslation,
    copySource,
    clearTranslation,
    toggleFuzzy,
    selectHeader,
    find,
    nextFile,
    previousFile,
    settings,
    nextField,
    previousField,
    insertTab,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    quit,
};

struct Shortcut {
    Command command;
    std::string_view keys;   // QKeySequence portable text
    std::string_view glyphs; // how the texts write the combination
};

inline constexpr std::array<Shortcut, 35> table{{
    {Command::open, "Ctrl+O", "⌘O"},
    {Command::newFromTemplate, "Ctrl+N", "⌘N"},
    {Command::help, "F1", "⌘?"},
    {Command::showSpellingPanel, "Ctrl+:", "⌘:"},
    {Command::checkSpelling, "Ctrl+;", "⌘;"},
    {Command::save, "Ctrl+S", "⌘S"},
    {Command::saveAll, "Ctrl+Alt+S", "⌥⌘S"},
    {Command::saveAs, "Ctrl+Shift+S", "⇧⌘S"},
    {Command::compile, "Ctrl+Shift+B", "⇧⌘B"},
    {Command::closeFile, "Ctrl+W", "⌘W"},
    {Command::closeWindow, "Ctrl+Shift+W", "⇧⌘W"},
    {Command::properties, "Ctrl+Alt+P", "⌥⌘P"},
    {Command::extractFromSources, "Ctrl+Alt+U", "⌥⌘U"},
    {Command::nextEntry, "Ctrl+Return", "⌘↩"},
    {Command::previousEntry, "Ctrl+Shift+Return", "⇧⌘↩"},
    {Command::nextUntranslated, "Ctrl+Alt+N", "⇧⌘U"},
    {Command::aiTranslation, "Ctrl+Shift+T", "⌃⌘T"},
    {Command::copySource, "Ctrl+B", "⌘B"},
    {Command::clearTranslation, "Ctrl+Shift+Backspace", "⌥⌘⌫"},
    {Command::toggleFuzzy, "Ctrl+Alt+F", "⌥⌘F"},
    {Command::selectHeader, "Ctrl+Shift+H", "⌃⌘H"},
    {Command::find, "Ctrl+F", "⌘F"},
    {Command::nextFile, "Ctrl+PgDown", "⇧⌘]"},
    {Command::previousFile, "Ctrl+PgUp", "⇧⌘["},
    {Command::settings, "Ctrl+,", "⌘,"},
    {Command::nextField, "Tab", "⇥"},
    {Command::previousField, "Shift+Tab", "⇧⇥"},
    {Command::insertTab, "Ctrl+Tab", "⌥⇥"},
    {Command::undo, "Ctrl+Z", "⌘Z"},
    {Command::redo, "Ctrl+Shift+Z", "⇧⌘Z"},
    {Command::cut, "Ctrl+X", "⌘X"},
    {Command::copy, "Ctrl+C", "⌘C"},
    {Command::paste, "Ctrl+V", "⌘V"},
    {Command::selectAll, "Ctrl+A", "⌘A"},
    {Command::quit, "Ctrl+Q", "⌘Q"},
}};

QKeySequence keys(Command command);
// The keys as the desktop writes them ("Ctrl+Shift+B").
QString nativeText(Command command);
// The row whose glyphs are exactly `glyphs`.
std::optional<Command> commandForGlyphs(std::string_view glyphs);

// The text with every glyph combination of the table replaced by its keys in the desktop's notation.
QString withDesktopKeys(const QString &text);

// Whether the desktop keeps the combination for itself: Ctrl+Alt+T, Ctrl+Alt+Backspace, Ctrl+Alt+Delete,
// Ctrl+Alt+F1…F12, Ctrl+Alt+arrows, Ctrl+Shift+U, anything with Super, Alt+Tab.
bool isReservedByDesktop(const QKeySequence &sequence);

// Alt with a key that types a character, which no menu took: on this desktop Alt types nothing (characters
// beyond the keyboard's come with AltGr), so a text field must not take it as the character. A mistyped
// menu key would otherwise change a translation.
bool isStrayAltCharacter(const QKeyEvent &event);

} // namespace VelaUI::Shortcuts
