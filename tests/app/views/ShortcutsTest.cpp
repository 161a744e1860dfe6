/*
 * Guards the shortcut table from both sides: each row must be unique, parse cleanly and avoid the
 * combinations kept by the desktop, and the Mac-style glyphs in texts must lead to the right keys.
 * Glyphs are looked up to a command and the command to its keys, and help texts are rewritten with
 * the native form of those same keys. The tests need no window and share no state beyond the table
 * itself.
 */
#include "app/views/Shortcuts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace VelaUI;
using Shortcuts::Command;

namespace {

// Latin-1 is enough because the key texts passed in are plain ASCII, such as "Ctrl+PgDown".
QKeySequence sequence(const char *portable) {
    return QKeySequence(QString::fromLatin1(portable));
}

TEST(ShortcutsTest, EveryCommandHasOneRowAndNoTwoRowsShareKeysOrGlyphs) {
    std::set<Command> commands;
    std::map<QString, Command> byKeys;
    std::set<std::string_view> glyphs;
    for (const Shortcuts::Shortcut &row : Shortcuts::table) {
        // The second member of the insert result is false when the value was already there, so
        // each insertion doubles as a check for duplicates.
        EXPECT_TRUE(commands.insert(row.command).second) << row.keys;
        const QKeySequence keys = Shortcuts::keys(row.command);
        // Stops the test at once, since an empty sequence would also fail the round trip and
        // collide with other empty ones below.
        ASSERT_FALSE(keys.isEmpty()) << row.keys;
        // The text parses back to itself: no typo hides a key.
        EXPECT_EQ(keys.toString(QKeySequence::PortableText).toStdString(), std::string(row.keys));
        EXPECT_TRUE(byKeys.emplace(keys.toString(QKeySequence::PortableText), row.command).second)
            << "duplicate keys " << row.keys;
        EXPECT_TRUE(glyphs.insert(row.glyphs).second) << "duplicate glyphs " << row.glyphs;
    }
    // With duplicates ruled out, the count proves that no command lacks a row. This holds only
    // while the enumerators run from 0 without gaps and quit stays last.
    EXPECT_EQ(commands.size(), std::size_t(Command::quit) + 1);
}

TEST(ShortcutsTest, NoShortcutTakesACombinationTheDesktopOwns) {
    for (const Shortcuts::Shortcut &row : Shortcuts::table)
        EXPECT_FALSE(Shortcuts::isReservedByDesktop(Shortcuts::keys(row.command))) << row.keys;

    // The two lists mark the border closely: Ctrl+Alt+T is reserved, also with Shift added, but
    // Ctrl+Shift+T is free. Ctrl+Shift+U is reserved, but Ctrl+Alt+U is free. Alt+Tab is reserved,
    // but Alt+F4 is not.
    const char *reserved[] = {"Ctrl+Alt+T",      "Ctrl+Alt+Backspace", "Ctrl+Alt+Del", "Ctrl+Alt+F1",
                              "Ctrl+Alt+F12",    "Ctrl+Alt+Left",      "Ctrl+Alt+Up",  "Ctrl+Shift+U",
                              "Meta+E",          "Meta+Shift+S",       "Alt+Tab",      "Alt+Shift+Tab",
                              "Ctrl+Alt+Shift+T"};
    for (const char *keys : reserved)
        EXPECT_TRUE(Shortcuts::isReservedByDesktop(sequence(keys))) << keys;
    const char *free[] = {"Ctrl+T",   "Ctrl+Shift+T", "Ctrl+Alt+U", "Ctrl+Shift+Backspace",
                          "Ctrl+Tab", "F1",           "Ctrl+Alt+N", "Ctrl+U",
                          "Alt+F4"};
    for (const char *keys : free)
        EXPECT_FALSE(Shortcuts::isReservedByDesktop(sequence(keys))) << keys;
}

TEST(ShortcutsTest, TheTextsGlyphsMapToTheDesktopsKeys) {
    // For example, "⇧⌘U" would be Ctrl+Shift+U by the plain rule, which the desktop owns, so the
    // command sits on Ctrl+Alt+N.
    struct Case {
        const char *glyphs;
        const char *keys;
    };
    // Command is Ctrl and Option is Alt, except where the desktop owns the combination.
    const Case cases[] = {{"⌘O", "Ctrl+O"},
                          {"⌥⌘S", "Ctrl+Alt+S"},
                          {"⇧⌘B", "Ctrl+Shift+B"},
                          {"⌘↩", "Ctrl+Return"},
                          {"⌥⌘⌫", "Ctrl+Shift+Backspace"},
                          {"⌃⌘T", "Ctrl+Shift+T"},
                          {"⇧⌘U", "Ctrl+Alt+N"},
                          {"⌃⌘H", "Ctrl+Shift+H"},
                          {"⇧⌘]", "Ctrl+PgDown"},
                          {"⇧⌘[", "Ctrl+PgUp"},
                          {"⌘?", "F1"},
                          {"⌥⇥", "Ctrl+Tab"},
                          {"⇧⇥", "Shift+Tab"},
                          {"⌘,", "Ctrl+,"}};
    for (const Case &c : cases) {
        auto command = Shortcuts::commandForGlyphs(c.glyphs);
        // The result is dereferenced next, so a missing command has to end the test here.
        ASSERT_TRUE(command) << c.glyphs;
        EXPECT_EQ(Shortcuts::keys(*command), sequence(c.keys)) << c.glyphs;
    }
    // Glyphs without a row give no command, rather than a key sequence made up from the symbols.
    EXPECT_FALSE(Shortcuts::commandForGlyphs("⌘K"));
}

TEST(ShortcutsTest, HelpTextsAreRewrittenToTheDesktopsNotation) {
    struct Case {
        const char *text;
        QString expected;
    };
    // Expected texts are built from the same native form that the rewriting uses, so they do not
    // repeat its spelling.
    auto native = [](Command c) { return Shortcuts::nativeText(c); };
    const Case cases[] = {
        {"Копіювати оригінал у переклад (⌘B)", QStringLiteral("Копіювати оригінал у переклад (") +
                                                   native(Command::copySource) + QStringLiteral(")")},
        {"⌘↩ — наступний · ⌘S — зберегти MO", native(Command::nextEntry) + QStringLiteral(" — наступний · ") +
                                                  native(Command::save) + QStringLiteral(" — зберегти MO")},
        // The longest group wins: "⇧⌘S" is one combination, not Shift and then Ctrl+S.
        {"Зберегти як (⇧⌘S)",
         QStringLiteral("Зберегти як (") + native(Command::saveAs) + QStringLiteral(")")},
        {"⇧⇥", native(Command::previousField)},
        {"Очистити переклад (⌥⌘⌫)",
         QStringLiteral("Очистити переклад (") + native(Command::clearTranslation) + QStringLiteral(")")},
        {"Без клавіш ⌘ окремо", QStringLiteral("Без клавіш ⌘ окремо")},
        {"", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Shortcuts::withDesktopKeys(QString::fromUtf8(c.text)), c.expected) << c.text;
    // One literal anchors the native form, which the cases above compare only with itself.
    EXPECT_EQ(native(Command::clearTranslation), QStringLiteral("Ctrl+Shift+Backspace"));
}

} // namespace
