/*
 * Looks up the shortcut table in both directions and tests key combinations and key events against
 * the desktop's rules. A command leads to its row's portable text, then to a QKeySequence and on
 * to native text, while glyphs lead back to a command. The functions keep no state apart from the
 * replacement list that withDesktopKeys() builds on its first call.
 */
#include "app/views/Shortcuts.h"

#include "app/views/ViewStyle.h"

#include <algorithm>
#include <vector>

namespace VelaUI::Shortcuts {

namespace {

// The result is dereferenced unchecked, so a new Command needs its table row before keys() is
// asked for it.
const Shortcut &row(Command command) {
    // The table lists every command exactly once (a test holds it to that).
    return *std::find_if(table.begin(), table.end(),
                         [command](const Shortcut &s) { return s.command == command; });
}

} // namespace

QKeySequence keys(Command command) {
    return QKeySequence(qs(row(command).keys), QKeySequence::PortableText);
}

QString nativeText(Command command) {
    return keys(command).toString(QKeySequence::NativeText);
}

std::optional<Command> commandForGlyphs(std::string_view glyphs) {
    for (const Shortcut &s : table)
        if (s.glyphs == glyphs)
            return s.command;
    return std::nullopt;
}

QString withDesktopKeys(const QString &text) {
    // Longest glyph groups first, so that "⇧⌘S" is not read as "⇧" and "⌘S".
    static const std::vector<std::pair<QString, QString>> replacements = [] {
        std::vector<std::pair<QString, QString>> out;
        // The glyphs lead to the command's own keys, not to a sign-by-sign translation: "⇧⌘U"
        // turns into the text of Ctrl+Alt+N.
        for (const Shortcut &s : table)
            out.emplace_back(qs(s.glyphs), nativeText(s.command));
        std::stable_sort(out.begin(), out.end(),
                         [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        return out;
    }();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const auto &[glyphs, native] : replacements) {
            if (QStringView(text).mid(i).startsWith(glyphs)) {
                out += native;
                i += glyphs.size();
                replaced = true;
                break;
            }
        }
        // No group starts here, so one character is copied: "(⌘B)" keeps its brackets while the
        // "⌘B" between them is replaced.
        if (!replaced)
            out += text.at(i++);
    }
    return out;
}

bool isReservedByDesktop(const QKeySequence &sequence) {
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
        const Qt::Key key = combination.key();
        if (mods & Qt::MetaModifier)
            return true;
        // Qt reports Shift+Tab as Key_Backtab, so Shift is masked out and both directions of
        // Alt+Tab match.
        if ((mods & ~Qt::ShiftModifier) == Qt::AltModifier && (key == Qt::Key_Tab || key == Qt::Key_Backtab))
            return true;
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_U)
            return true;
        if ((mods & Qt::ControlModifier) && (mods & Qt::AltModifier)) {
            if (key == Qt::Key_T || key == Qt::Key_Backspace || key == Qt::Key_Delete)
                return true;
            if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
                return true;
            if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)
                return true;
        }
    }
    return false;
}

bool isStrayAltCharacter(const QKeyEvent &event) {
    // The comparison below is exact, so Ctrl+Alt does not count. Shift and the keypad flag are
    // dropped first, since Alt with either of them is still a stray Alt.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString text = event.text();
    return mods == Qt::AltModifier && !text.isEmpty() && text.front().isPrint();
}

} // namespace VelaUI::Shortcuts
