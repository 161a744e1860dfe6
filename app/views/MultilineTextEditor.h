#pragma once

// Every multi-line text input of the editor: a plain-text view bound to a text of its caller.
//
// The view writes every change through the binding at once, takes its font, spelling and substitution
// switches from its parameters and the settings, and puts its typing undo on the undo manager it is given
// (the document's), so that one Ctrl+Z undoes typing and document commands in the order they happened. Typing
// steps live only as long as the text they were typed into: showing other content, or a text the caller
// rewrote, removes them from the manager they were registered on.
//
// Tab and Shift+Tab move the focus, Ctrl+Tab inserts a tab character, Ctrl+Return submits. Files dropped on
// the view are handed to the workspace instead of being inserted.

#include "app/views/SpellingPanel.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace VelaUI {

class Notifications;
class SettingsStore;
class SpellChecker;
class SpellingHighlighter;
class UndoManager;

// How the view reads and writes its caller's text (UTF-8).
struct TextBinding {
    std::function<std::string()> get;
    std::function<void(const std::string &)> set;
};

class MultilineTextEditor : public QPlainTextEdit, public SpellingPanel::Field {
    Q_OBJECT

public:
    struct Parameters {
        TextBinding text;
        QString placeholder;
        // Empty: the placeholder is the accessible name.
        QString accessibilityLabel;
        // Design points, limited to 9...32; 14 when not finite.
        double fontSize = 14;
        // The field's fixed height in design points (used by TranslationField).
        int height = 60;
        // While true, every update asks for the keyboard focus on the next turn of the event loop.
        bool focusRequested = false;
        std::function<void()> onFocusHandled;
        // What the view shows (say, one form of one entry). A new identity is other content, not an edit.
        std::optional<std::string> contentID;
        bool monospaced = false;
        bool spellCheck = false;
        // Told when the user switches spelling in the view's menu.
        std::function<void(bool)> onSpellCheckToggle;
        // Empty: the desktop's font.
        QString fontFamily;
        // Where typing is undone; none keeps the view's own undo.
        UndoManager *undoManager = nullptr;
        // Ctrl+Return; none: Ctrl+Return does nothing here.
        std::function<void()> onSubmit;
        // The catalog's language: its Hunspell dictionary checks the spelling.
        QString spellingLanguage;
    };

    // Switches the user sets in the view's menu; read when a view is made, written when toggled.
    enum class Switch { quoteSubstitution, dashSubstitution, textReplacement, spellingCorrection };
    static QString settingsKey(Switch which);

    // The name of a typing step on the undo manager.
    static std::string typingActionName();

    MultilineTextEditor(SettingsStore &defaults, Notifications &notifications, Parameters parameters,
                        QWidget *parent = nullptr);
    ~MultilineTextEditor() override;

    // Adopts new parameters: the text when it differs from what the view shows or the content is other
    // content, font, spelling, accessibility and the focus request.
    void setParameters(Parameters parameters);
    const Parameters &parameters() const { return parameters_; }

    // The text as the view holds it (line breaks as "\n").
    QString viewText() const { return viewText_; }
    bool isSwitchOn(Switch which) const;
    // Flips a switch and stores it.
    void toggleSwitch(Switch which);
    bool isSpellCheckingOn() const { return appliedSpellCheck_; }
    // What the menu's spelling item does: flips spelling and tells the caller.
    void toggleSpellChecking();
    // Selects the next misspelt word after the caret (wrapping once); false when there is none.
    bool selectNextMisspelling() override;
    // The spelling suggestions dialog for this field, made on first use (the window's spelling command and
    // the context menu open it); shows the next misspelt word when it is open already.
    SpellingPanel *showSpellingPanel();
    std::shared_ptr<SpellChecker> spellChecker() const override { return checker_; }
    QPlainTextEdit &textView() override { return *this; }

    // The view's context menu for a point in the viewport (the caller owns it).
    QMenu *createContextMenu(const QPoint &viewportPosition);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyText(bool sameContent);
    void applyFont();
    void applySpelling();
    void applyAccessibility();
    void takeFocusIfRequested();
    void applyColours();

    void watchUndoManager();
    void textDidChange();
    void typingStepAdded();
    void registerTyping(bool undoing);
    void replayTyping(bool undoing);
    void discardTypingUndo();
    void breakCoalescing();
    void undoThroughManager();
    void redoThroughManager();

    bool substitute(QKeyEvent *event);

    SettingsStore &defaults_;
    Notifications &notifications_;
    Parameters parameters_;
    std::optional<std::string> contentID_;
    bool appliedSpellCheck_ = true;
    bool switches_[4] = {};

    // The text the view shows, kept current on every change.
    QString viewText_;
    // How the bound text breaks lines ("\n", "\r\n" or "\r"), so an edit writes them back the same way.
    QString lineBreak_ = QStringLiteral("\n");
    bool settingText_ = false;
    bool replaying_ = false;
    bool applyingColours_ = false;

    // The manager the typing steps went to; they are removed from it, whatever the parameters say now.
    QPointer<UndoManager> registeredOn_;
    bool registeredThisTurn_ = false;
    QMetaObject::Connection groupClosedConnection_;

    std::shared_ptr<SpellChecker> checker_;
    QString checkerLanguage_;
    SpellingHighlighter *highlighter_ = nullptr;
    QPointer<SpellingPanel> spellingPanel_;
};

// The framed field around a MultilineTextEditor: a rounded box with the placeholder where the first typed
// character will be. The only way the program shows the editor.
class TranslationField : public QWidget {
    Q_OBJECT

public:
    TranslationField(SettingsStore &defaults, Notifications &notifications,
                     MultilineTextEditor::Parameters parameters, QWidget *parent = nullptr);

    void setParameters(MultilineTextEditor::Parameters parameters);
    MultilineTextEditor *editor() const { return editor_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    MultilineTextEditor *editor_;
};

} // namespace VelaUI
