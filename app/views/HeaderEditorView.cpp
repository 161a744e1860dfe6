/*
 * Shows the header of a translation file as a pane of editable cards and writes edits straight
 * into the document. Typing in a field calls setHeaderValue; the document's changed signal
 * requests a refresh through refreshSoon_, and refresh() rereads the header and pushes its values
 * back into the widgets. Small state objects hold whether the technical rows and the add-field
 * sheet are open, and their signals drive the widgets. The cards with fixed fields must be built
 * before orderTabStops() runs, since it looks those fields up by name. Undo in the fields goes to
 * the document's UndoManager.
 */
#include "app/views/HeaderEditorView.h"

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/UndoManager.h"
#include "app/views/Accessibility.h"
#include "app/views/ElidedLabel.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/SharedComponents.h"
#include "app/views/Shortcuts.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "core/checks/PluralRules.h"
#include "core/text/Localization.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace VelaUI {

using VelaCore::ValidationIssue;

namespace {

// Wide enough for the longest standard field name in the label font.
int labelWidth() {
    const QFontMetrics metrics(ViewStyle::systemFont(10.5, QFont::Medium));
    // The 4 extra pixels keep the text off the edge, and 138 is the floor. With the longest name
    // 120 wide, 124 loses to 138; at 150 the result is 154. Fixed rows and extra rows both use
    // this width, so their fields line up in one column.
    return std::max(138, metrics.horizontalAdvance(QStringLiteral("Content-Transfer-Encoding")) + 4);
}

// Spaces and tabs, the blanks a header line does not keep around a value or a name.
QString trimmedBlanks(const QString &text) {
    // begin and end close in on the text from both sides, end being one past the last kept
    // character. A space, "X-Foo" and a tab make 7 characters: begin stops at 1, end at 6, and
    // mid(1, 5) gives "X-Foo". For text of blanks alone begin reaches end, the second loop does
    // not run, and the result is empty. Line breaks are not blanks here, so they stay for the name
    // check to see.
    qsizetype begin = 0, end = text.size();
    auto blank = [&](qsizetype i) { return text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'); };
    while (begin < end && blank(begin))
        ++begin;
    while (end > begin && blank(end - 1))
        --end;
    return text.mid(begin, end - begin);
}

QPushButton *smallButton(const QString &title, QWidget *parent) {
    auto *button = new QPushButton(ViewStyle::plainActionText(title), parent);
    button->setFont(ViewStyle::systemFont(10.5));
    // Inside a dialog a push button is auto-default unless told otherwise, and Return could then
    // press it.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// HeaderUIState, HeaderFieldFormState

void HeaderUIState::setShowTechnical(bool value) {
    // Without this test the disclosure button and the state would keep calling each other: the
    // button's toggled signal calls this setter, and the signal sent below sets the button again.
    // The second call finds the value unchanged and stops there.
    if (showTechnical_ == value)
        return;
    showTechnical_ = value;
    Q_EMIT showTechnicalChanged();
    Q_EMIT changed();
}

// Setting true asks for the sheet and setting false asks for it to close; showSheetState() does
// the work when the signal arrives. A repeated value sends nothing, so a second request while the
// sheet is open has no effect.
void HeaderUIState::setShowAddField(bool value) {
    if (showAddField_ == value)
        return;
    showAddField_ = value;
    Q_EMIT showAddFieldChanged();
    Q_EMIT changed();
}

// The sheet's field feeds this setter on each text change, and changed() leads back to
// showFormState(), which compares before it writes. The test here and the one there end the round
// trip after one pass.
void HeaderFieldFormState::setKey(const QString &value) {
    if (key_ == value)
        return;
    key_ = value;
    Q_EMIT keyChanged();
    Q_EMIT changed();
}

void HeaderFieldFormState::setValue(const QString &value) {
    if (value_ == value)
        return;
    value_ = value;
    Q_EMIT valueChanged();
    Q_EMIT changed();
}

// HeaderLineEdit

HeaderLineEdit::HeaderLineEdit(UndoManager *undoManager, QWidget *parent)
    : QLineEdit(parent), undoManager_(undoManager) {}

// Puts the document's value in the field without disturbing someone who is typing. The comparison
// ignores blanks at the ends of the typed text: with "Anna " in the field and "Anna" in the
// document nothing is replaced, so the space survives until the next word is typed. setText() does
// not emit textEdited, so a value shown here is not written back to the document.
void HeaderLineEdit::showValue(const QString &value) {
    if (trimmedBlanks(text()) == value)
        return;
    // Focus and caret are read before setText(), which moves the caret to the end. In a focused
    // field the old position is kept as far as the new text allows: a caret at 12 lands at 8 when
    // the new value has 8 characters.
    const bool focused = hasFocus();
    const int caret = cursorPosition();
    setText(value);
    // Unfocused, the caret goes to the start, so a value wider than the field shows how it begins.
    setCursorPosition(focused ? std::min<int>(caret, static_cast<int>(value.size())) : 0);
}

void HeaderLineEdit::keyPressEvent(QKeyEvent *event) {
    // Undo and redo go to the shared manager because the text here is also document state:
    // QLineEdit's own history would step back through this one field only, and setText() resets
    // it. Without a manager the keys fall through to QLineEdit's history.
    if (undoManager_ && (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))) {
        if (event->matches(QKeySequence::Undo))
            undoManager_->undo();
        else
            undoManager_->redo();
        event->accept();
        return;
    }
    if (Shortcuts::isStrayAltCharacter(*event)) {
        // An ignored key event passes on to the parent widget, and returning here keeps QLineEdit
        // from inserting the character.
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Replaces the standard menu, whose undo and redo would act on the line edit's own history rather
// than on the manager that keyPressEvent() uses. The enabled states are worked out once, as the
// menu opens.
void HeaderLineEdit::contextMenuEvent(QContextMenuEvent *event) {
    auto *menu = new QMenu(this);
    // popup() returns at once and the menu lives on, so it has to delete itself on closing.
    // Otherwise each right click would leave one more menu as a child of the field.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool selection = hasSelectedText();
    QAction *undo = menu->addAction(qs(VelaCore::tr("Відмінити")), this, [this] {
        if (undoManager_)
            undoManager_->undo();
    });
    undo->setEnabled(undoManager_ && undoManager_->canUndo());
    QAction *redo = menu->addAction(qs(VelaCore::tr("Повторити")), this, [this] {
        if (undoManager_)
            undoManager_->redo();
    });
    redo->setEnabled(undoManager_ && undoManager_->canRedo());
    menu->addSeparator();
    menu->addAction(qs(VelaCore::tr("Вирізати")), this, &QLineEdit::cut)
        ->setEnabled(selection && !isReadOnly());
    menu->addAction(qs(VelaCore::tr("Копіювати")), this, &QLineEdit::copy)->setEnabled(selection);
    menu->addAction(qs(VelaCore::tr("Вставити")), this, &QLineEdit::paste)->setEnabled(!isReadOnly());
    menu->addAction(qs(VelaCore::tr("Видалити")), this, &QLineEdit::del)
        ->setEnabled(selection && !isReadOnly());
    menu->addSeparator();
    menu->addAction(qs(VelaCore::tr("Виділити все")), this, &QLineEdit::selectAll)
        ->setEnabled(!text().isEmpty());
    menu->popup(event->globalPos());
}

// AddHeaderFieldSheet

AddHeaderFieldSheet::AddHeaderFieldSheet(PODocument &document, QWidget *parent)
    : QDialog(parent), document_(&document), form_(new HeaderFieldFormState(this)) {
    setWindowTitle(qs(VelaCore::tr("Додати поле заголовка")));
    setFixedWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    QFont headline = ViewStyle::systemFont(13, QFont::DemiBold);
    column->addWidget(ViewStyle::plainLabel(qs(VelaCore::tr("Додати поле заголовка")), headline, this));
    auto *explanation =
        ViewStyle::plainLabel(qs(VelaCore::tr("Назва поля та значення записуються як «Назва: значення».")),
                              ViewStyle::systemFont(10), this);
    explanation->setWordWrap(true);
    ViewStyle::setTextTint(*explanation, Color::secondary);
    column->addWidget(explanation);

    keyField_ = new QLineEdit(this);
    ViewStyle::setPlaceholder(*keyField_, QStringLiteral("X-Generator"));
    column->addWidget(keyField_);
    valueField_ = new QLineEdit(this);
    ViewStyle::setPlaceholder(*valueField_, qs(VelaCore::tr("Значення")));
    column->addWidget(valueField_);

    // A name with a colon or a line break would read back as another field: it is refused, and the sheet
    // says why rather than closing without a trace.
    refusalNote_ = ViewStyle::plainLabel(
        qs(VelaCore::tr("Назва поля не може містити двокрапку, розрив рядка чи керівні символи.")),
        ViewStyle::systemFont(10), this);
    refusalNote_->setWordWrap(true);
    ViewStyle::setTextTint(*refusalNote_, Color::problem);
    refusalNote_->hide();
    column->addWidget(refusalNote_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(ViewStyle::plainActionText(qs(VelaCore::tr("Скасувати"))), this);
    // With auto-default off, Cancel does not take over the default role when it gets the focus, so
    // Return stays with the add button.
    cancelButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_);
    addButton_ = new QPushButton(ViewStyle::plainActionText(qs(VelaCore::tr("Додати"))), this);
    addButton_->setDefault(true);
    buttons->addWidget(addButton_);
    column->addLayout(buttons);

    // Typing flows from the line edits into form_, and its changed signal runs showFormState(),
    // which sets the button and the note. The same path works the other way: a value set on form_
    // from code shows up in the fields.
    connect(keyField_, &QLineEdit::textChanged, form_, &HeaderFieldFormState::setKey);
    connect(valueField_, &QLineEdit::textChanged, form_, &HeaderFieldFormState::setValue);
    connect(form_, &HeaderFieldFormState::changed, this, &AddHeaderFieldSheet::showFormState);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(addButton_, &QPushButton::clicked, this, &AddHeaderFieldSheet::add);
    // No signal has fired yet, so the button and the note are given their first state by hand.
    showFormState();
}

void AddHeaderFieldSheet::showFormState() {
    // Writing only on a difference matters: setText() on the field being typed in would throw its
    // caret to the end.
    if (keyField_->text() != form_->key())
        keyField_->setText(form_->key());
    if (valueField_->text() != form_->value())
        valueField_->setText(form_->value());
    const QString name = trimmedBlanks(form_->key());
    const bool acceptable = PODocument::acceptsHeaderFieldName(name.toStdString());
    addButton_->setEnabled(acceptable);
    // An empty name brings no note, so a sheet just opened does not begin with a complaint. A name
    // such as "X:Y" disables the button and shows the note, while blanks at the ends are trimmed
    // first and do not count against it.
    refusalNote_->setVisible(!name.isEmpty() && !acceptable);
}

void AddHeaderFieldSheet::add() {
    const QString name = trimmedBlanks(form_->key());
    // The name is tested again here, after the same trimming as in showFormState(), so the rule
    // holds however this slot is reached. A refused name leaves the sheet open with its text in
    // place.
    if (!PODocument::acceptsHeaderFieldName(name.toStdString()))
        return;
    // The trimmed name is stored, while the value goes in as typed. If the document is gone
    // nothing is added, yet the sheet still closes.
    if (document_)
        document_->addHeaderField(name.toStdString(), form_->value().toStdString());
    accept();
}

// HeaderEditorView

HeaderEditorView::HeaderEditorView(PODocument *document, WorkspaceModel *workspace,
                                   Notifications &notifications, QWidget *parent)
    : QWidget(parent), document_(document), workspace_(workspace), notifications_(notifications),
      ui_(new HeaderUIState(this)) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes to the controls inside; the area itself shows no focus and takes no keys.
    scroll_->setFocusPolicy(Qt::NoFocus);
    Accessibility::setName(*scroll_, qs(VelaCore::tr("Заголовок файлу")));
    outer->addWidget(scroll_);

    auto *content = new QWidget(scroll_);
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(14);
    column_->addWidget(buildTitleBar());
    column_->addWidget(buildFieldsCard());
    column_->addWidget(buildTechnicalCard());
    issuesCard_ = new SectionCard(qs(VelaCore::tr("Зауваження до заголовка")), "checkmark.shield", content);
    auto *issuesBox = new QWidget(issuesCard_);
    issuesColumn_ = new QVBoxLayout(issuesBox);
    issuesColumn_->setContentsMargins(0, 0, 0, 0);
    issuesColumn_->setSpacing(6);
    issuesCard_->setContent(issuesBox);
    issuesCard_->hide();
    column_->addWidget(issuesCard_);
    column_->addWidget(buildExtraFieldsCard());
    // A compiled MO gets no comments card, since saving one does not keep comments. commentField_
    // then has no editor behind it, which is why showComment() and orderTabStops() test it before
    // use.
    if (document_ && !document_->isCompiledMO())
        column_->addWidget(buildCommentsCard());
    column_->addWidget(buildFooter());
    column_->addStretch(1);
    scroll_->setWidget(content);
    // Has to follow the builders: orderTabStops() uses fields_.at(), which throws for a name that
    // no row has registered, and it reads the button pointers the builders set.
    orderTabStops();
    // The issues' symbols and the edited mark are drawn in status colours of the palette.
    ViewStyle::followPalette(*this, "issues", [this] {
        // showIssues() skips its work when the messages equal shownIssues_, and a change of
        // palette leaves the messages as they were. Emptying the list makes it draw the symbols
        // again in the new colours.
        shownIssues_.clear();
        if (document_)
            refresh();
    });

    // The widgets follow the state and not the click itself, so setting showTechnical from code
    // moves the rows, the check mark and the arrow together. setChecked() may call the setter
    // again through toggled, but with a value it already has.
    connect(ui_, &HeaderUIState::showTechnicalChanged, this, [this] {
        technicalFields_->setVisible(ui_->showTechnical());
        technicalDisclosure_->setChecked(ui_->showTechnical());
        technicalDisclosure_->setArrowType(ui_->showTechnical() ? Qt::DownArrow : Qt::RightArrow);
    });
    connect(ui_, &HeaderUIState::showAddFieldChanged, this, &HeaderEditorView::showSheetState);
    if (document_) {
        // Both signals only ask for a refresh. The preferences matter here because the comment
        // editor takes its font, size and spell check from them.
        connect(document_, &PODocument::changed, this, [this] { refreshSoon_.request(); });
        connect(&document_->preferences(), &Preferences::changed, this, [this] { refreshSoon_.request(); });
    }
}

HeaderEditorView::~HeaderEditorView() {
    // Deleted here, while this object's members still exist. Left to the QWidget destructor, the
    // sheet would go with the other children after sheet_ itself had been destroyed. Deleting null
    // does nothing, so a closed sheet needs no test.
    delete sheet_;
}

QWidget *HeaderEditorView::buildTitleBar() {
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    titleSymbol_ = new QLabel(bar);
    Symbols::setPixmap(*titleSymbol_, "doc.text", Color::accent, QSize(20, 20));
    row->addWidget(titleSymbol_, 0, Qt::AlignVCenter);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ViewStyle::plainLabel(qs(VelaCore::tr("Заголовок файлу")),
                                            ViewStyle::systemFont(14, QFont::DemiBold), bar));
    summary_ = ViewStyle::plainLabel({}, ViewStyle::systemFont(10.5), bar);
    // The summary wraps rather than push the buttons out of a narrow pane.
    summary_->setWordWrap(true);
    ViewStyle::setTextTint(*summary_, Color::secondary);
    titles->addWidget(summary_);
    // The titles take the free width, so the summary wraps only when the buttons leave it too little; the
    // buttons stay at the trailing end either way.
    row->addLayout(titles, 1);

    propertiesButton_ = smallButton(qs(VelaCore::tr("Властивості…")), bar);
    connect(propertiesButton_, &QPushButton::clicked, this, &HeaderEditorView::showProperties);
    row->addWidget(propertiesButton_, 0, Qt::AlignVCenter);

    dirtyMarker_ = ViewStyle::plainLabel(qs(VelaCore::tr("змінено")), ViewStyle::systemFont(10), bar);
    // Transparent while clean, so the buttons beside it never move.
    QSizePolicy keepPlace = dirtyMarker_->sizePolicy();
    // Keeps the label's room in the row even if it is hidden outright, beyond the transparent
    // colour that refresh() gives it.
    keepPlace.setRetainSizeWhenHidden(true);
    dirtyMarker_->setSizePolicy(keepPlace);
    row->addWidget(dirtyMarker_, 0, Qt::AlignVCenter);

    compileButton_ = smallButton(qs(VelaCore::tr("Зібрати MO")), bar);
    compileButton_->setIcon(Symbols::icon("hammer"));
    connect(compileButton_, &QPushButton::clicked, this, &HeaderEditorView::compileCurrent);
    row->addWidget(compileButton_, 0, Qt::AlignVCenter);
    return bar;
}

// Creates the field for one fixed header name and registers it in fields_, from where refresh(),
// orderTabStops() and field() find it. Each name should be made once: a second field under the
// same key would replace the first in the map, and the first would no longer be refreshed.
HeaderLineEdit *HeaderEditorView::makeField(const std::string &key, const QFont &font) {
    auto *field = new HeaderLineEdit(document_ ? &document_->undoManager() : nullptr, this);
    field->setFont(font);
    // textEdited fires for the user's changes and not for setText(), so a refresh cannot write to
    // the document or mark it changed. The key is copied into the handler because the reference
    // passed in may not outlive this call.
    connect(field, &QLineEdit::textEdited, this, [this, key](const QString &text) {
        if (document_)
            document_->setHeaderValue(text.toStdString(), key);
    });
    fields_[key] = field;
    return field;
}

// Lays out label, field and an optional trailing control. Callers create that control with the
// pane as its parent and keep their own pointer to it; it moves into the row box here, so it is
// shown, hidden and destroyed with the row.
QWidget *HeaderEditorView::fieldRow(const QString &label, const std::string &key, const QFont &font,
                                    const QString &placeholder, QWidget *after) {
    auto *rowBox = new QWidget(this);
    auto *row = new QHBoxLayout(rowBox);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *name = ViewStyle::plainLabel(label, ViewStyle::systemFont(10.5, QFont::Medium), rowBox);
    name->setFixedWidth(labelWidth());
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ViewStyle::setTextTint(*name, Color::secondary);
    row->addWidget(name);
    HeaderLineEdit *field = makeField(key, font);
    field->setParent(rowBox);
    ViewStyle::setPlaceholder(*field, placeholder);
    field->setAccessibleName(label);
    name->setBuddy(field);
    row->addWidget(field, 1);
    if (after) {
        after->setParent(rowBox);
        row->addWidget(after);
    }
    return rowBox;
}

SectionCard *HeaderEditorView::buildFieldsCard() {
    auto *card = new SectionCard(qs(VelaCore::tr("Основні поля")), "list.bullet.rectangle", this);
    auto *box = new QWidget(card);
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);

    rows->addWidget(
        fieldRow(QStringLiteral("Project-Id-Version"), "Project-Id-Version", ViewStyle::systemFont(11.5)));

    languageButton_ = new QToolButton(this);
    languageButton_->setAutoRaise(true);
    languageButton_->setIcon(Symbols::icon("chevron.down.circle"));
    languageButton_->setFixedWidth(22);
    languageButton_->setPopupMode(QToolButton::InstantPopup);
    languageButton_->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    languageButton_->setAccessibleName(qs(VelaCore::tr("Вибрати мову")));
    languageButton_->setToolTip(qs(VelaCore::tr("Вибрати мову та підставити правила множини")));
    languageMenu_ = new QMenu(languageButton_);
    for (const VelaCore::PluralRule &rule : VelaCore::PluralRules::sortedByName()) {
        QAction *item = languageMenu_->addAction(
            ViewStyle::plainActionText(qs(rule.localizedName() + " — " + rule.code)));
        item->setData(qs(rule.code));
        // The code is copied because rule refers to an element of the loop, while the menu item
        // can be chosen long afterwards.
        connect(item, &QAction::triggered, this, [this, code = rule.code] {
            if (document_)
                document_->applyLanguagePreset(code);
        });
    }
    languageButton_->setMenu(languageMenu_);
    rows->addWidget(fieldRow(qs(VelaCore::tr("Language")), "Language", ViewStyle::monospacedFont(11.5),
                             QStringLiteral("uk"), languageButton_));

    rows->addWidget(
        fieldRow(QStringLiteral("Last-Translator"), "Last-Translator", ViewStyle::systemFont(11.5)));

    nowButton_ = smallButton(qs(VelaCore::tr("Зараз")), this);
    connect(nowButton_, &QPushButton::clicked, this, [this] {
        if (document_)
            document_->setHeaderRevisionDateNow();
    });
    rows->addWidget(fieldRow(qs(VelaCore::tr("PO-Revision-Date")), "PO-Revision-Date",
                             ViewStyle::monospacedFont(11.5), QStringLiteral("2026-10-30 12:00+0000"),
                             nowButton_));

    formulaButton_ = smallButton(qs(VelaCore::tr("За мовою")), this);
    // refresh() enables this button only when the header names a language that has a known rule,
    // the same two conditions the slot tests again before it writes.
    connect(formulaButton_, &QPushButton::clicked, this, &HeaderEditorView::applyPluralFormulaForLanguage);
    rows->addWidget(
        fieldRow(qs(VelaCore::tr("Plural-Forms")), "Plural-Forms", ViewStyle::monospacedFont(10.5),
                 QStringLiteral("nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : …);"), formulaButton_));
    card->setContent(box);
    return card;
}

SectionCard *HeaderEditorView::buildTechnicalCard() {
    auto *card = new SectionCard(qs(VelaCore::tr("Технічні поля")), "gearshape", this);
    auto *box = new QWidget(card);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    technicalDisclosure_ = new QToolButton(box);
    technicalDisclosure_->setText(qs(VelaCore::tr("Показати Content-Type, MIME та інші технічні рядки")));
    technicalDisclosure_->setFont(ViewStyle::systemFont(10.5));
    technicalDisclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    technicalDisclosure_->setArrowType(Qt::RightArrow);
    technicalDisclosure_->setCheckable(true);
    technicalDisclosure_->setAutoRaise(true);
    // Flat, with a frame in the accent colour while it has the focus: a plain style sheet draws no focus.
    technicalDisclosure_->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid transparent; border-radius: 3px; background: transparent; }"
        "QToolButton:focus { border-color: palette(highlight); }"));
    ViewStyle::setTextTint(*technicalDisclosure_, Color::secondary);
    // The button reports to the state object, and the handler connected in the constructor then
    // shows or hides the rows. Nothing is toggled directly from here.
    connect(technicalDisclosure_, &QToolButton::toggled, ui_, &HeaderUIState::setShowTechnical);
    column->addWidget(technicalDisclosure_, 0, Qt::AlignLeft);

    technicalFields_ = new QWidget(box);
    auto *rows = new QVBoxLayout(technicalFields_);
    rows->setContentsMargins(0, 6, 0, 0);
    rows->setSpacing(8);
    // These rows register in fields_ like the visible ones, so refresh() keeps them current while
    // they are hidden and opening the section needs no extra fill. The names must match those
    // listed in orderTabStops().
    for (auto [key, monospaced] :
         {std::pair{"Report-Msgid-Bugs-To", false}, std::pair{"MIME-Version", false},
          std::pair{"Content-Type", true}, std::pair{"Content-Transfer-Encoding", true}})
        rows->addWidget(fieldRow(QString::fromLatin1(key), key,
                                 monospaced ? ViewStyle::monospacedFont(10.5) : ViewStyle::systemFont(11.5)));
    // Starts closed, in step with the right-pointing arrow and the unchecked button above.
    technicalFields_->hide();
    column->addWidget(technicalFields_);
    card->setContent(box);
    return card;
}

SectionCard *HeaderEditorView::buildExtraFieldsCard() {
    auto *card = new SectionCard(qs(VelaCore::tr("Додаткові поля")), "text.badge.plus", this);
    auto *box = new QWidget(card);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    noExtraHint_ = ViewStyle::plainLabel(
        qs(VelaCore::tr("Немає додаткових полів. Можна додати власні, наприклад X-Generator.")),
        ViewStyle::systemFont(10.5), box);
    noExtraHint_->setWordWrap(true);
    ViewStyle::setTextTint(*noExtraHint_, Color::secondary);
    column->addWidget(noExtraHint_);
    extraRowsBox_ = new QWidget(box);
    extraRowsColumn_ = new QVBoxLayout(extraRowsBox_);
    extraRowsColumn_->setContentsMargins(0, 0, 0, 0);
    extraRowsColumn_->setSpacing(7);
    column->addWidget(extraRowsBox_);

    addFieldButton_ = new QPushButton(Symbols::icon("plus"),
                                      ViewStyle::plainActionText(qs(VelaCore::tr("Додати поле…"))), box);
    addFieldButton_->setFlat(true);
    addFieldButton_->setAutoDefault(false);
    addFieldButton_->setCursor(Qt::PointingHandCursor);
    addFieldButton_->setFont(ViewStyle::systemFont(10.5));
    addFieldButton_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0px; text-align: left; }"));
    ViewStyle::setTextTint(*addFieldButton_, Color::accent);
    // Only the state changes here; showSheetState() answers the signal and opens the sheet.
    connect(addFieldButton_, &QPushButton::clicked, this, [this] { ui_->setShowAddField(true); });
    column->addWidget(addFieldButton_, 0, Qt::AlignLeft);
    card->setContent(box);
    return card;
}

// Reads document_ without a test, so it may only be called with a document present, as the
// constructor does. The editor's text, font and handlers come later, from showComment().
SectionCard *HeaderEditorView::buildCommentsCard() {
    commentsCard_ = new SectionCard(qs(VelaCore::tr("Коментарі до заголовка")), "text.bubble", this);
    commentField_ =
        new TranslationField(document_->preferences().defaults(), notifications_, {}, commentsCard_);
    commentsCard_->setContent(commentField_);
    return commentsCard_;
}

QWidget *HeaderEditorView::buildFooter() {
    auto *footer = new QWidget(this);
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(6);
    // Builds one "title: path" line, stores the path label through the reference to the member
    // pointer, and returns the whole line. refresh() hides that line, so the title goes together
    // with its path.
    auto pathLine = [&](const QString &title, ElidedLabel *&path) {
        auto *line = new QWidget(footer);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto *name = ViewStyle::plainLabel(title, ViewStyle::systemFont(10, QFont::DemiBold), line);
        ViewStyle::setTextTint(*name, Color::tertiary);
        row->addWidget(name);
        path = new ElidedLabel(line);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setFont(ViewStyle::monospacedFont(10));
        ViewStyle::setTextTint(*path, Color::secondary);
        row->addWidget(path, 1);
        column->addWidget(line);
        return line;
    };
    moLine_ = pathLine(qs(VelaCore::tr("MO:")), moPath_);
    fileLine_ = pathLine(qs(VelaCore::tr("Файл:")), filePath_);
    footerNote_ = ViewStyle::plainLabel({}, ViewStyle::systemFont(10), footer);
    footerNote_->setWordWrap(true);
    ViewStyle::setTextTint(*footerNote_, Color::tertiary);
    column->addWidget(footerNote_);
    return footer;
}

// Brings the whole pane in line with the document, and can be called at any time because the steps
// below compare before they rebuild rows or replace text. Without a document the pane is disabled
// and keeps what it last showed.
void HeaderEditorView::refresh() {
    refreshSoon_.done();
    if (!document_) {
        setEnabled(false);
        return;
    }
    const PODocument &document = *document_;
    const VelaCore::POHeader header = document.catalog().header();

    ViewStyle::setPlainText(*summary_, qs(document.headerSummary()));
    ViewStyle::setTextColour(*dirtyMarker_,
                             Color::withOpacity(Color::fuzzy(palette()), document.isDirty() ? 1.0 : 0.0));
    // Transparent while clean: then a screen reader must not find it either.
    Accessibility::setHidden(*dirtyMarker_, !document.isDirty());
    compileButton_->setVisible(document.canCompile());

    // A field missing from the header shows as empty, so a name removed elsewhere does not leave
    // its old value standing.
    for (const auto &[key, field] : fields_)
        field->showValue(qs(header.value(key).value_or(std::string())));
    const std::optional<std::string> language = header.language();
    // Plural rules are looked up by the header's language; with no language, or with one that has
    // no rule, there is no formula to insert.
    formulaButton_->setEnabled(language && VelaCore::PluralRules::rule(*language).has_value());

    showIssues();
    showExtraFields();
    showComment();

    const auto moURL = document.moURL();
    moLine_->setVisible(moURL.has_value());
    if (moURL)
        moPath_->setFullText(qs(moURL->string()));
    fileLine_->setVisible(document.isCompiledMO());
    if (document.isCompiledMO())
        filePath_->setFullText(qs(document.url().string()));
    ViewStyle::setPlainText(*footerNote_,
                            qs(document.isCompiledMO()
                                   ? VelaCore::tr("Це скомпільований MO. Кожне збереження перезаписує файл "
                                                  "із поточних перекладів; коментарі "
                                                  "та прапорці не зберігаються.")
                                   : VelaCore::tr("Зміни в заголовку застосовуються одразу. Увімкнене "
                                                  "автозбереження запише PO та скомпілює "
                                                  "MO.")));
}

// Shows the header's issues, rebuilding the rows only when their severities or messages differ
// from the last ones shown. A message that turns from warning to error counts as different, since
// the severity is part of the comparison.
void HeaderEditorView::showIssues() {
    const auto &issues = document_->headerIssues();
    std::vector<std::pair<int, std::string>> shown;
    for (const ValidationIssue &issue : issues)
        shown.emplace_back(static_cast<int>(issue.severity), issue.message);
    // Set before the early return, so the card's visibility is right even when the rows need no
    // rebuilding.
    issuesCard_->setVisible(!issues.empty());
    if (shown == shownIssues_)
        return;
    shownIssues_ = std::move(shown);
    // takeAt(0) hands over the first item until the layout is empty and it returns null. A layout
    // item does not own its widget, so both are deleted; deleting the row box takes its symbol and
    // message along.
    while (QLayoutItem *item = issuesColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old entries point at labels deleted just above, so they must go before new ones are
    // added.
    issueRows_.clear();
    for (const ValidationIssue &issue : issues) {
        auto *rowBox = new QWidget(issuesCard_->content());
        auto *row = new QHBoxLayout(rowBox);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        IssueRow shownRow;
        switch (issue.severity) {
        case ValidationIssue::Severity::error:
            shownRow.symbol = "xmark.circle.fill";
            // The colour is resolved from the palette now and painted into the pixmap, so it does
            // not follow a later theme change by itself; the palette handler in the constructor
            // forces a rebuild for that.
            shownRow.colour = Color::problem(palette());
            break;
        case ValidationIssue::Severity::warning:
            shownRow.symbol = "exclamationmark.triangle.fill";
            shownRow.colour = Color::fuzzy(palette());
            break;
        case ValidationIssue::Severity::info:
            shownRow.symbol = "info.circle.fill";
            // Info shares its colour with warning, and the symbol and its accessible name tell the
            // two apart.
            shownRow.colour = Color::fuzzy(palette());
            break;
        }
        auto *symbol = new QLabel(rowBox);
        symbol->setPixmap(
            Symbols::pixmap(shownRow.symbol, shownRow.colour, QSize(13, 13), devicePixelRatioF()));
        symbol->setContentsMargins(0, 1, 0, 0);
        symbol->setAccessibleName(severityText(issue.severity));
        row->addWidget(symbol, 0, Qt::AlignTop);
        shownRow.message = ViewStyle::plainLabel(qs(issue.message), ViewStyle::systemFont(10.5), rowBox);
        shownRow.message->setWordWrap(true);
        ViewStyle::setTextTint(*shownRow.message, Color::secondary);
        row->addWidget(shownRow.message, 1, Qt::AlignTop);
        issuesColumn_->addWidget(rowBox);
        issueRows_.push_back(shownRow);
    }
}

// Keeps one row for each extra field. When the list of names is unchanged only the values are
// updated; when a name is added, removed or moved, all the rows are made anew. Going from X-A and
// X-B to X-A alone therefore replaces the X-A row as well.
void HeaderEditorView::showExtraFields() {
    const VelaCore::POHeader header = document_->catalog().header();
    const auto extras = header.extraFields();
    noExtraHint_->setVisible(extras.empty());
    std::vector<std::string> names;
    for (const auto &[key, value] : extras)
        names.push_back(key);
    std::vector<std::string> shownNames;
    for (const ExtraRow &row : extraRows_)
        shownNames.push_back(row.key);
    // Rows stay while the names do, so a field being typed in keeps its caret.
    if (names != shownNames) {
        for (ExtraRow &row : extraRows_)
            delete row.label->parentWidget();
        extraRows_.clear();
        // orderTabStops() compares widget addresses, and a new widget may be given the address of
        // one just deleted. With the old list kept, the two could look equal and the new rows
        // would stay out of the tab order.
        tabStops_.clear();
        for (const std::string &key : names) {
            auto *rowBox = new QWidget(extraRowsBox_);
            auto *row = new QHBoxLayout(rowBox);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            // A long name takes two lines at most, the second cut short; the whole name is its tooltip then.
            const QFont font = ViewStyle::systemFont(10.5, QFont::Medium);
            const QString name = qs(key);
            const QString shown =
                ViewStyle::wrappedLines(name, font, labelWidth(), 2).join(QLatin1Char('\n'));
            auto *label = ViewStyle::plainLabel(shown, font, rowBox);
            if (shown != name)
                label->setToolTip(ViewStyle::plainToolTip(name));
            label->setFixedWidth(labelWidth());
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ViewStyle::setTextTint(*label, Color::secondary);
            row->addWidget(label);
            auto *field = new HeaderLineEdit(&document_->undoManager(), rowBox);
            field->setFont(ViewStyle::systemFont(11));
            field->setAccessibleName(qs(key));
            connect(field, &QLineEdit::textEdited, this, [this, key](const QString &text) {
                if (document_)
                    document_->setHeaderValue(text.toStdString(), key);
            });
            row->addWidget(field, 1);
            auto *remove = new QToolButton(rowBox);
            remove->setAutoRaise(true);
            Symbols::setIcon(*remove, "minus.circle", Color::secondary);
            remove->setAccessibleName(qs(VelaCore::tr("Видалити поле %@", key)));
            remove->setToolTip(qs(VelaCore::tr("Видалити поле")));
            // The click changes only the document. The row itself goes when a later refresh finds
            // its name missing from the header.
            connect(remove, &QToolButton::clicked, this, [this, key] {
                if (document_)
                    document_->removeHeaderField(key);
            });
            row->addWidget(remove);
            extraRowsColumn_->addWidget(rowBox);
            extraRows_.push_back({key, label, field, remove});
        }
    }
    // Runs for kept and new rows alike, and showValue() leaves a field alone if its text already
    // matches. New rows start out empty and get their value here.
    for (ExtraRow &row : extraRows_)
        row.field->showValue(qs(header.value(row.key).value_or(std::string())));
    orderTabStops();
}

// Gives the comment editor its parameters afresh on each refresh, so changed preferences or a
// changed header language reach it without further signals. It does nothing when no comments card
// was built.
void HeaderEditorView::showComment() {
    if (!commentField_)
        return;
    // The handlers below are stored in the editor and may run later, so each captures this guarded
    // pointer, which turns null when the document is destroyed, and tests it before use.
    QPointer<PODocument> document = document_;
    const Preferences &preferences = document_->preferences();
    MultilineTextEditor::Parameters parameters;
    parameters.text.get = [document]() -> std::string {
        if (!document)
            return {};
        const VelaCore::POEntry *entry = document->entry(document->selectedEntryID());
        if (!entry)
            return {};
        std::string joined;
        for (std::size_t i = 0; i < entry->translatorComments.size(); ++i) {
            if (i > 0)
                joined += '\n';
            joined += entry->translatorComments[i];
        }
        return joined;
    };
    parameters.text.set = [document](const std::string &text) {
        if (!document)
            return;
        if (auto id = document->headerEntryID())
            document->setTranslatorComment(*id, text);
    };
    parameters.placeholder = qs(VelaCore::tr("Наприклад, авторські права або примітка перекладача…"));
    parameters.accessibilityLabel = qs(VelaCore::tr("Коментар до файлу"));
    // One point below the editor's size, but never under 11: a setting of 14 gives 13, and a
    // setting of 11 gives 11 rather than 10.
    parameters.fontSize = std::max(preferences.editorFontSize() - 1, 11.0);
    parameters.height = 74;
    parameters.monospaced = preferences.editorUsesMonospaced();
    parameters.spellCheck = preferences.spellCheckEnabled();
    parameters.onSpellCheckToggle = [document](bool on) {
        if (document)
            document->preferences().setSpellCheckEnabled(on);
    };
    parameters.fontFamily = preferences.editorFontFamily();
    parameters.undoManager = &document_->undoManager();
    parameters.spellingLanguage = qs(document_->catalog().header().language().value_or(std::string()));
    commentField_->setParameters(std::move(parameters));
}

void HeaderEditorView::applyPluralFormulaForLanguage() {
    if (!document_)
        return;
    const std::optional<std::string> language = document_->catalog().header().language();
    if (!language)
        return;
    const auto rule = VelaCore::PluralRules::rule(*language);
    if (!rule)
        return;
    // The value comes first and the field name second. Both are strings, so swapping them would
    // still compile.
    document_->setHeaderValue(rule->expression, "Plural-Forms");
}

void HeaderEditorView::showProperties() {
    if (workspace_)
        workspace_->showTranslationProperties(false);
}

// The workspace's current document, which is the one shown here whenever the pane is on screen.
void HeaderEditorView::compileCurrent() {
    if (!workspace_)
        return;
    if (auto current = workspace_->currentDocument())
        workspace_->compile(*current);
}

// Makes the sheet match the state: true opens one, false rejects an open one. Rejecting leads to
// the same finished handler as the sheet's own buttons, so clean-up happens in one place.
void HeaderEditorView::showSheetState() {
    if (ui_->showAddField()) {
        // At most one sheet exists at a time, and it cannot be built without a document, since its
        // constructor takes a reference.
        if (sheet_ || !document_)
            return;
        sheet_ = new AddHeaderFieldSheet(*document_, this);
        sheet_->setWindowModality(Qt::WindowModal);
        connect(sheet_, &QDialog::finished, this, [this] {
            if (sheet_)
                sheet_->deleteLater();
            // Cleared before the state is reset. setShowAddField(false) calls showSheetState()
            // again straight away, and with sheet_ still set that call would reject a dialog that
            // is already finishing.
            sheet_ = nullptr;
            ui_->setShowAddField(false);
        });
        // open() returns at once, so the result arrives through finished and not as a return
        // value.
        sheet_->open();
    } else if (sheet_) {
        sheet_->reject();
    }
}

// Sets the widget from which Tab enters this pane; with null the chain simply begins at the first
// field. Emptying tabStops_ makes the order be applied again even if the same widget is passed
// twice.
void HeaderEditorView::setTabPredecessor(QWidget *widget) {
    tabPredecessor_ = widget;
    tabStops_.clear();
    orderTabStops();
}

void HeaderEditorView::orderTabStops() {
    // Tab reads the pane as it shows, row by row, each field before the control drawn after it; the title
    // bar's buttons come last, as the entry editor's do. Controls are made in another order (a row's button
    // before its field, new extra rows at the window's end), so the order is set here.
    std::vector<QWidget *> stops;
    if (tabPredecessor_)
        stops.push_back(tabPredecessor_);
    for (const char *key : {"Project-Id-Version", "Language"})
        stops.push_back(fields_.at(key));
    stops.push_back(languageButton_);
    for (const char *key : {"Last-Translator", "PO-Revision-Date"})
        stops.push_back(fields_.at(key));
    stops.push_back(nowButton_);
    stops.push_back(fields_.at("Plural-Forms"));
    stops.push_back(formulaButton_);
    stops.push_back(technicalDisclosure_);
    // Listed even while the section is closed. Tab passes over hidden widgets, so the order is
    // already right when the section opens.
    for (const char *key :
         {"Report-Msgid-Bugs-To", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"})
        stops.push_back(fields_.at(key));
    for (const ExtraRow &row : extraRows_)
        stops.insert(stops.end(), {row.field, row.removeButton});
    stops.push_back(addFieldButton_);
    if (commentField_)
        stops.push_back(commentField_->editor());
    stops.insert(stops.end(), {propertiesButton_, compileButton_});
    // showExtraFields() calls this on each refresh, so an unchanged list returns here without
    // touching the focus chain.
    if (stops == tabStops_)
        return;
    tabStops_ = stops;
    // setTabOrder() places its second widget right after its first, so the pairs must run from
    // front to back: for A, B, C that is (A, B) and then (B, C).
    for (std::size_t i = 1; i < stops.size(); ++i)
        setTabOrder(stops[i - 1], stops[i]);
}

// Finds a fixed field by its header name. Extra fields live in extraRows_ and not in this map, so
// asking for one of them gives null, as does an unknown name.
HeaderLineEdit *HeaderEditorView::field(const std::string &key) const {
    auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : found->second;
}

} // namespace VelaUI
