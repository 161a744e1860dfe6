// Typing into a translation field that holds a 5,000-line text: what one keystroke costs on the main
// thread, from the key event through the write-through to the caller's text, the typing step on the undo
// manager and the spelling of the changed paragraph, to the repaint. It must stay well under a frame (16 ms).

#include "app/facts/SettingsStore.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/QtScheduler.h"
#include "app/state/platform/UndoManager.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/SpellChecker.h"
#include "bench/BenchApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace VelaUI;

namespace {

std::string longTranslation(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "Line " + std::to_string(i) +
                " of the translation keeps several ordinary words and a mispelled one in it.";
        if (i + 1 < lines)
            text += '\n';
    }
    return text;
}

void key(QWidget &widget, Qt::Key code, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &release);
}

void BM_TypingInA5000LineTranslation(benchmark::State &state) {
    BenchApplication::instance();
    QtScheduler scheduler;
    UndoManager undo(scheduler);
    MemorySettingsStore settings;
    Notifications notifications;
    std::string bound = longTranslation(5000);
    std::int64_t writes = 0;

    MultilineTextEditor::Parameters parameters;
    parameters.text = {[&bound] { return bound; },
                       [&bound, &writes](const std::string &text) {
                           bound = text;
                           ++writes;
                       }};
    parameters.contentID = "entry/0";
    parameters.undoManager = &undo;
    parameters.spellCheck = true;
    parameters.spellingLanguage = QStringLiteral("en");
    parameters.height = 400;
    TranslationField field(settings, notifications, parameters);
    field.resize(600, 400);
    field.show();
    MultilineTextEditor &editor = *field.editor();
    if (!editor.spellChecker() || !editor.spellChecker()->isAvailable())
        state.SetLabel("no English dictionary: spelling not measured");

    // The caret in the middle of the text, on screen.
    QTextCursor cursor(editor.document()->findBlockByNumber(2500));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor.setTextCursor(cursor);
    editor.centerCursor();
    QCoreApplication::processEvents();

    bool typed = false;
    for (auto _ : state) {
        if (typed)
            key(editor, Qt::Key_Backspace, QString());
        else
            key(editor, Qt::Key_A, QStringLiteral("a"));
        typed = !typed;
        // The undo group's close and the repaint are part of the keystroke.
        QCoreApplication::processEvents();
    }
    state.counters["writes"] = double(writes);
    state.counters["lines"] = double(editor.document()->blockCount());
    if (writes != std::int64_t(state.iterations()))
        state.SkipWithError("a keystroke was not written through");
}
BENCHMARK(BM_TypingInA5000LineTranslation)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
