#pragma once

// The spelling suggestions of a text field in a small dialog: the misspelt word at or after the caret, the
// dictionary's replacements for it, and buttons that change the word or go on to the next one. A change is
// typed into the field, so it writes through and is undone like typing.

#include <QDialog>
#include <QPointer>

#include <memory>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace VelaUI {

class SpellChecker;

class SpellingPanel : public QDialog {
    Q_OBJECT

public:
    // The field the panel goes through (MultilineTextEditor): its text view, whose selection is the word
    // shown and changed, and the spelling of its language.
    class Field {
    public:
        virtual QPlainTextEdit &textView() = 0;
        virtual std::shared_ptr<SpellChecker> spellChecker() const = 0;
        // Selects the next misspelt word after the caret (wrapping once); false when there is none.
        virtual bool selectNextMisspelling() = 0;

    protected:
        ~Field() = default;
    };

    // Shows the word selected in the field when it is misspelt, else the next misspelt one.
    explicit SpellingPanel(Field &field, QWidget *parent = nullptr);

    // The misspelt word shown; empty when the field has none.
    QString word() const { return word_; }
    QListWidget *suggestions() const { return suggestions_; }
    QPushButton *changeButton() const { return changeButton_; }
    QPushButton *findNextButton() const { return findNextButton_; }

    // Selects the next misspelt word in the field (wrapping) and shows it.
    void findNext();
    // Replaces the shown word by the chosen replacement, then shows the next misspelt word.
    void change();

private:
    void showSelection();

    Field &field_;
    // The field's text view; null once it is gone, and the field with it.
    QPointer<QPlainTextEdit> view_;
    QString word_;
    QLabel *wordLabel_;
    QListWidget *suggestions_;
    QPushButton *changeButton_;
    QPushButton *findNextButton_;
};

} // namespace VelaUI
