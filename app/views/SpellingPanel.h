#pragma once

// The spelling suggestions of a text field in a small dialog: the misspelt word at or after the caret, the
// dictionary's replacements for it, and buttons that change the word or go on to the next one. A change is
// typed into the field, so it writes through and is undone like typing.

#include <QDialog>
#include <QPointer>

class QLabel;
class QListWidget;
class QPushButton;

namespace VelaUI {

class MultilineTextEditor;

class SpellingPanel : public QDialog {
    Q_OBJECT

public:
    // Shows the word selected in the field when it is misspelt, else the next misspelt one.
    explicit SpellingPanel(MultilineTextEditor &editor, QWidget *parent = nullptr);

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

    QPointer<MultilineTextEditor> editor_;
    QString word_;
    QLabel *wordLabel_;
    QListWidget *suggestions_;
    QPushButton *changeButton_;
    QPushButton *findNextButton_;
};

} // namespace VelaUI
