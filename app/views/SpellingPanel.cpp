/*
 * Walks the user through the misspelt words of a text field, using the field's own selection as
 * the place it works on. The constructor starts from the selected word or searches for one;
 * findNext() moves the selection and showSelection() copies it into word_, the label and the list;
 * change() writes the replacement and searches on. word_ and the field's selection have to agree
 * before anything is replaced.
 */
#include "app/views/SpellingPanel.h"

#include "app/views/SpellChecker.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace VelaUI {

SpellingPanel::SpellingPanel(Field &field, QWidget *parent)
    : QDialog(parent), field_(field), view_(&field.textView()) {
    setWindowTitle(qs(VelaCore::tr("Правопис і граматика")));
    auto *column = new QVBoxLayout(this);
    wordLabel_ = new QLabel(this);
    wordLabel_->setTextFormat(Qt::PlainText);
    wordLabel_->setFont(ViewStyle::systemFont(13, QFont::DemiBold));
    column->addWidget(wordLabel_);
    suggestions_ = new QListWidget(this);
    column->addWidget(suggestions_, 1);
    auto *buttons = new QDialogButtonBox(this);
    changeButton_ = buttons->addButton(qs(VelaCore::tr("Замінити")), QDialogButtonBox::ActionRole);
    findNextButton_ = buttons->addButton(qs(VelaCore::tr("Знайти наступне")), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    column->addWidget(buttons);
    connect(changeButton_, &QPushButton::clicked, this, &SpellingPanel::change);
    connect(findNextButton_, &QPushButton::clicked, this, &SpellingPanel::findNext);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(suggestions_, &QListWidget::itemDoubleClicked, this, &SpellingPanel::change);
    resize(320, 280);

    const auto checker = field.spellChecker();
    const QString selected = view_->textCursor().selectedText();
    // isAvailable() waits for the dictionary, so opening the panel can pause until the worker has
    // loaded it.
    const bool selectionMisspelt =
        checker && checker->isAvailable() && !selected.isEmpty() && !checker->misspellings(selected).empty();
    if (selectionMisspelt)
        showSelection();
    else
        findNext();
}

void SpellingPanel::findNext() {
    // view_ is tested first because the field goes with its text view and must not be called once
    // that is null.
    if (view_ && field_.selectNextMisspelling())
        showSelection();
    else {
        // An empty word_ also makes change() return early, should a double-click still reach it.
        word_.clear();
        suggestions_->clear();
        wordLabel_->setText(qs(VelaCore::tr("Помилок не знайдено")));
        changeButton_->setEnabled(false);
        findNextButton_->setEnabled(false);
    }
}

void SpellingPanel::showSelection() {
    word_ = view_->textCursor().selectedText();
    wordLabel_->setText(word_);
    suggestions_->clear();
    const auto checker = field_.spellChecker();
    const QStringList replacements = checker ? checker->suggestions(word_) : QStringList();
    for (const QString &replacement : replacements)
        suggestions_->addItem(replacement);
    if (replacements.isEmpty()) {
        auto *none = new QListWidgetItem(qs(VelaCore::tr("Немає варіантів")), suggestions_);
        // Without flags the row is not enabled, so change() refuses it as a replacement.
        none->setFlags(Qt::NoItemFlags);
    } else {
        suggestions_->setCurrentRow(0);
    }
    changeButton_->setEnabled(!replacements.isEmpty());
    findNextButton_->setEnabled(true);
}

void SpellingPanel::change() {
    QListWidgetItem *chosen = suggestions_->currentItem();
    if (!view_ || word_.isEmpty() || !chosen || !(chosen->flags() & Qt::ItemIsEnabled))
        return;
    // Only the word still selected is replaced: the field may have changed meanwhile.
    QTextCursor cursor = view_->textCursor();
    if (cursor.selectedText() != word_)
        return findNext();
    // Inserting over a selection replaces it and leaves the cursor after the new word; handing
    // that cursor back to the view makes the next search start from there.
    cursor.insertText(chosen->text());
    view_->setTextCursor(cursor);
    findNext();
}

} // namespace VelaUI
