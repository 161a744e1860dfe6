/*
 * Shows the selected entry of a document for editing, or in its place a placeholder or the header
 * editor. The frame of the entry page is built once in the constructor and then filled from the
 * catalog, while text fields, findings and metadata blocks are made and dropped as the entry needs
 * them. Edits go straight to the document; its signals mark parts of the pane, and draw() brings a
 * marked part up to date. The members that record what is on screen let a redraw leave equal
 * pieces alone, so that typing does not rebuild the pane around the field.
 */
#include "app/views/EntryEditorView.h"

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/views/Accessibility.h"
#include "app/views/HeaderEditorView.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/SharedComponents.h"
#include "app/views/Shortcuts.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "app/views/WrappingText.h"
#include "core/checks/POValidator.h"
#include "core/text/Localization.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace VelaUI {

using VelaCore::EntryStatus;
using VelaCore::POEntry;
using VelaCore::ValidationIssue;

// A text on one line: the first of its alternatives that fits the width, else nothing (or, eliding, the
// last one cut short).
class FittingText : public QWidget {
public:
    FittingText(QFont font, Chip::Tint tint, bool elideLast, QWidget *parent)
        : QWidget(parent), tint_(tint), elideLast_(elideLast) {
        setFont(font);
        // One line high whatever happens; the width is what the row gives, and the text is picked
        // to suit it when painting.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setAlternatives(std::vector<QString> alternatives) {
        // A redraw of the pane sets the texts again even if nothing changed; equal ones cost
        // neither a new layout nor a repaint.
        if (alternatives == alternatives_)
            return;
        alternatives_ = std::move(alternatives);
        updateGeometry();
        update();
    }
    QString shownText() const { return shownText(width()); }
    QSize sizeHint() const override {
        // Asks for the room of the first alternative, the preferred one. The minimum width of 0
        // lets the layout give less, down to nothing.
        const int width = alternatives_.empty() ? 0 : fontMetrics().horizontalAdvance(alternatives_.front());
        return {width, fontMetrics().height()};
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // The tint is asked at each paint, so the colour follows a change of palette by itself.
        painter.setPen(tint_(palette()));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

private:
    // Alternatives are tried in order, so they must go from the longest to the shortest. With
    // texts 200 and 90 wide, a width of 120 shows the second; a width of 80 shows nothing, or the
    // second cut short when eliding.
    QString shownText(int width) const {
        for (const QString &text : alternatives_)
            if (fontMetrics().horizontalAdvance(text) <= width)
                return text;
        if (elideLast_ && !alternatives_.empty())
            return fontMetrics().elidedText(alternatives_.back(), Qt::ElideRight, width);
        return {};
    }

    Chip::Tint tint_;
    bool elideLast_;
    std::vector<QString> alternatives_;
};

// The entry's buttons in a row when the row fits the width, else in a column. The height follows from the
// width asked alone, never from the width last given: a scroll area sizes its content for the width with and
// without its scroll bar, and an answer that lagged one resize behind made it flip between the two for ever.
class FittingActions final : public QLayout {
public:
    static constexpr int rowSpacing = 12, columnSpacing = 8;

    explicit FittingActions(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // A QLayout subclass has to delete its items itself. The widgets in them belong to the parent
    // widget and are left alone; takeAt() answers null once the list is empty, which ends the
    // loop.
    ~FittingActions() override {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem *item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem *itemAt(int index) const override {
        // Qt walks a layout by counting up until it gets null, so an index out of range must
        // answer null and not fail.
        return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
    }
    QLayoutItem *takeAt(int index) override {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem *item = items_[static_cast<std::size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Three buttons 24 high and 100, 120 and 80 wide need 100 + 12 + 120 + 12 + 80 = 324 for a
    // row. From 324 on the height is 24; below that it is the column's 24 + 8 + 24 + 8 + 24 = 88.
    int heightForWidth(int width) const override {
        return fitsRow(width) ? rowSize().height() : columnSize().height();
    }
    QSize sizeHint() const override { return rowSize(); }
    // The least width is that of the column and the least height that of the row. They come from
    // different arrangements, so the height that goes with a given width is to be had from
    // heightForWidth() alone.
    QSize minimumSize() const override { return {columnSize().width(), rowSize().height()}; }

    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        const bool row = fitsRow(rect.width());
        int x = rect.left(), y = rect.top();
        const int rowHeight = rowSize().height();
        for (QLayoutItem *item : shownItems()) {
            const QSize size = item->sizeHint();
            if (row) {
                // In a row the items are centred on the tallest one: a button 20 high in a row 24
                // high starts 2 lower. In a column they keep their own width at the left edge.
                item->setGeometry(QRect(QPoint(x, rect.top() + (rowHeight - size.height()) / 2), size));
                x += size.width() + rowSpacing;
            } else {
                item->setGeometry(QRect(QPoint(rect.left(), y), size));
                y += size.height() + columnSpacing;
            }
        }
    }

private:
    // An item whose widget is hidden counts as empty. Both the sizes and the placing go through
    // this list, so a hidden button takes neither room nor spacing.
    std::vector<QLayoutItem *> shownItems() const {
        std::vector<QLayoutItem *> shown;
        for (QLayoutItem *item : items_)
            if (!item->isEmpty())
                shown.push_back(item);
        return shown;
    }
    bool fitsRow(int width) const { return rowSize().width() <= width; }
    QSize rowSize() const {
        int width = 0, height = 0;
        for (QLayoutItem *item : shownItems()) {
            // The gap is added only when something stands before the item, so a single button gets
            // none and n buttons get n - 1.
            width += item->sizeHint().width() + (width > 0 ? rowSpacing : 0);
            height = std::max(height, item->sizeHint().height());
        }
        return {width, height};
    }
    QSize columnSize() const {
        int width = 0, height = 0;
        for (QLayoutItem *item : shownItems()) {
            width = std::max(width, item->sizeHint().width());
            height += item->sizeHint().height() + (height > 0 ? columnSpacing : 0);
        }
        return {width, height};
    }

    std::vector<QLayoutItem *> items_;
};

namespace {

// A label of plain text whose colour follows the palette through a tint.
QLabel *tintedLabel(const QFont &font, Tint tint, QWidget *parent) {
    auto *label = ViewStyle::plainLabel({}, font, parent);
    ViewStyle::setTextTint(*label, std::move(tint));
    return label;
}

QToolButton *actionButton(const QString &title, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setText(ViewStyle::plainActionText(title));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(ViewStyle::systemFont(11));
    button->setIconSize(QSize(12, 12));
    // Reached with Tab but not by clicking: a click on the button leaves the keyboard in the text
    // field being typed in.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The catalog's language, which the fields check spelling in.
QString catalogLanguage(const PODocument &document) {
    // A header without a Language field gives an empty language.
    return qs(document.catalog().header().value("Language").value_or(std::string()));
}

// What every text field of the pane takes from its document: the editor preferences, the spelling language
// and the undo manager. Fields go with their document, so the spelling switch acts on that one.
void takeDocumentSettings(MultilineTextEditor::Parameters &parameters, PODocument &document,
                          const QString &language) {
    const Preferences &preferences = document.preferences();
    parameters.monospaced = preferences.editorUsesMonospaced();
    parameters.spellCheck = preferences.spellCheckEnabled();
    // The field may outlive the document for a while, so the callback holds it weakly and does
    // nothing once it is gone.
    parameters.onSpellCheckToggle = [target = QPointer<PODocument>(&document)](bool on) {
        if (target)
            target->preferences().setSpellCheckEnabled(on);
    };
    parameters.fontFamily = preferences.editorFontFamily();
    parameters.undoManager = &document.undoManager();
    parameters.spellingLanguage = language;
}

template <typename Lines> QString joined(const Lines &lines, const QString &separator) {
    QStringList parts;
    for (const std::string &line : lines)
        parts.push_back(qs(line));
    return parts.join(separator);
}

// A card's text block: a title over lines in the small monospaced font, selectable.
QWidget *metadataBlock(const QString &title, const std::vector<QString> &lines, QWidget *parent) {
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *heading = tintedLabel(ViewStyle::systemFont(10, QFont::DemiBold), Color::tertiary, block);
    heading->setText(title);
    // metadataTexts() finds the title and the lines by these object names, so they must change
    // together.
    heading->setObjectName(QStringLiteral("metadataTitle"));
    column->addWidget(heading);
    for (const QString &line : lines) {
        auto *text = new WrappingText(block);
        text->setFont(ViewStyle::monospacedFont(10));
        ViewStyle::setTextTint(*text, Color::secondary);
        text->setText(line);
        text->setObjectName(QStringLiteral("metadataLine"));
        column->addWidget(text);
    }
    return block;
}

void clearLayout(QLayout &layout) {
    // Widgets are deleted at once, not later, so that the layout holds nothing old when new rows
    // are added. The widgets inside a nested layout would not be deleted; the two columns cleared
    // this way hold their widgets directly.
    while (QLayoutItem *item = layout.takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// The parts of an entry the metadata blocks show.
bool sameMetadata(const POEntry &a, const POEntry &b) {
    // The translator comment is left out on purpose of this comparison: it has a field of its own,
    // and typing there must not rebuild the blocks.
    return a.domain == b.domain && a.extractedComments == b.extractedComments &&
           a.references == b.references && a.flags == b.flags && a.previousMsgid == b.previousMsgid &&
           a.otherComments == b.otherComments;
}

} // namespace

// Makes the three pages of the stack and then hands over to setDocument(). `document` may be null,
// which shows the placeholder; `workspace` may be null too, and then navigation stays with the
// document shown.
EntryEditorView::EntryEditorView(PODocument *document, WorkspaceModel *workspace,
                                 Notifications &notifications, QWidget *parent)
    : QWidget(parent), workspace_(workspace), notifications_(notifications) {
    pages_ = new QStackedLayout(this);

    placeholder_ = new QWidget(this);
    auto *placeholderColumn = new QVBoxLayout(placeholder_);
    placeholderColumn->setSpacing(8);
    placeholderColumn->addStretch(1);
    auto *cursorSymbol = new SymbolView("text.cursor", 24, Color::tertiary, placeholder_);
    placeholderColumn->addWidget(cursorSymbol, 0, Qt::AlignHCenter);
    auto *placeholderText = tintedLabel(ViewStyle::systemFont(12), Color::tertiary, placeholder_);
    placeholderText->setText(qs(VelaCore::tr("Виберіть запис у списку")));
    placeholderText->setAlignment(Qt::AlignCenter);
    placeholderColumn->addWidget(placeholderText);
    placeholderColumn->addStretch(1);
    pages_->addWidget(placeholder_);

    scroll_ = new PaneScrollArea(this);
    // Tab goes to the controls inside; the area itself shows no focus and takes no keys.
    scroll_->setFocusPolicy(Qt::NoFocus);
    Accessibility::setName(*scroll_, qs(VelaCore::tr("Редактор запису")));
    pages_->addWidget(scroll_);
    buildEntryPage();

    // Only the empty host is made here; showHeader() puts an editor in it when a header entry is
    // shown.
    headerHost_ = new QWidget(this);
    auto *headerColumn = new QVBoxLayout(headerHost_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(headerHost_);

    // Must come last: it draws the pane, which touches the widgets of all three pages.
    setDocument(document);
}

EntryEditorView::~EntryEditorView() = default;

// Lays out the page from top to bottom without any entry in it; showEntry() and the methods it
// calls put in the content.
void EntryEditorView::buildEntryPage() {
    auto *content = new QWidget(scroll_);
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::Base);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    buildTopBar(content, column);
    buildSourceCard(content, column);
    buildTranslationCard(content, column);
    buildValidation(content, column);
    buildComments(content, column);
    buildBottomBar(content, column);

    // Handed over only when its layout is complete, since a scroll area sizes its widget by the
    // layout it finds there.
    scroll_->setWidget(content);
}

// The status row over the entry's actions.
void EntryEditorView::buildTopBar(QWidget *content, QVBoxLayout *column) {
    auto *topBar = new QVBoxLayout;
    topBar->setSpacing(8);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    badge_ = new StatusBadge(content);
    statusRow->addWidget(badge_);
    contextChip_ = new Chip(QString(), "tag", Color::accent, content);
    // The context comes from the catalog and can be of any length, so its chip may be narrower
    // than its text.
    contextChip_->setShrinkable(true);
    statusRow->addWidget(contextChip_);
    fuzzyChip_ = new Chip(QStringLiteral("fuzzy"), {}, Color::fuzzy, content);
    statusRow->addWidget(fuzzyChip_);
    statusRow->addStretch(1);
    topBar->addLayout(statusRow);
    auto *actions = new QWidget(content);
    entryActions_ = new FittingActions(actions);
    copySourceButton_ = actionButton(qs(VelaCore::tr("Копіювати оригінал")), actions);
    copySourceButton_->setToolTip(
        Shortcuts::withDesktopKeys(qs(VelaCore::tr("Копіювати оригінал у переклад (⌘B)"))));
    entryActions_->addWidget(copySourceButton_);
    // Made without a title: showTopBar() sets its text, tooltip and icon by the fuzzy flag.
    fuzzyButton_ = actionButton(QString(), actions);
    entryActions_->addWidget(fuzzyButton_);
    clearButton_ = actionButton(qs(VelaCore::tr("Очистити переклад")), actions);
    clearButton_->setToolTip(Shortcuts::withDesktopKeys(qs(VelaCore::tr("Очистити переклад (⌥⌘⌫)"))));
    entryActions_->addWidget(clearButton_);
    topBar->addWidget(actions);
    column->addLayout(topBar);

    // Like the two handlers below, acts on the entry on screen and not on the document's
    // selection, which may already have moved on while the pane is still to be redrawn.
    connect(copySourceButton_, &QToolButton::clicked, this, [this] {
        if (document_ && shownID_)
            document_->copySource(*shownID_);
    });
    connect(fuzzyButton_, &QToolButton::clicked, this, [this] {
        if (document_ && shownID_)
            document_->toggleFuzzy(*shownID_);
    });
    connect(clearButton_, &QToolButton::clicked, this, [this] {
        if (document_ && shownID_)
            document_->clearTranslation(*shownID_);
    });
}

void EntryEditorView::buildSourceCard(QWidget *content, QVBoxLayout *column) {
    sourceCard_ = new SectionCard(qs(VelaCore::tr("Оригінал")), "text.quote", content);
    // Elides, as it is given one alternative only: a long list of references is cut at its end,
    // and the tooltip has the whole.
    auto *references = new FittingText(ViewStyle::monospacedFont(10), Color::tertiary, true, sourceCard_);
    sourceCard_->setTrailing(references);
    auto *sourceContent = new QWidget(sourceCard_);
    auto *sourceColumn = new QVBoxLayout(sourceContent);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    sourceColumn->setSpacing(8);
    sourceLabel_ = new WrappingText(sourceContent);
    sourceColumn->addWidget(sourceLabel_);
    pluralRow_ = new QWidget(sourceContent);
    auto *pluralLine = new QHBoxLayout(pluralRow_);
    pluralLine->setContentsMargins(0, 0, 0, 0);
    pluralLine->setSpacing(6);
    auto *pluralTitle = tintedLabel(ViewStyle::systemFont(10, QFont::DemiBold), Color::secondary, pluralRow_);
    pluralTitle->setText(qs(VelaCore::tr("Множина:")));
    pluralTitle->setContentsMargins(0, 1, 0, 0);
    pluralLine->addWidget(pluralTitle, 0, Qt::AlignTop);
    pluralSourceLabel_ = new WrappingText(pluralRow_);
    pluralSourceLabel_->setFont(ViewStyle::monospacedFont(12.5));
    pluralLine->addWidget(pluralSourceLabel_, 1, Qt::AlignTop);
    sourceColumn->addWidget(pluralRow_);
    sourceCard_->setContent(sourceContent);
    column->addWidget(sourceCard_);
    referencesTrailing_ = references;
}

// The form blocks, then the fuzzy note.
void EntryEditorView::buildTranslationCard(QWidget *content, QVBoxLayout *column) {
    auto *translationCard = new SectionCard(qs(VelaCore::tr("Переклад")), "character.book.closed", content);
    auto *translationContent = new QWidget(translationCard);
    auto *translationColumn = new QVBoxLayout(translationContent);
    translationColumn->setContentsMargins(0, 0, 0, 0);
    translationColumn->setSpacing(12);
    // Empty for now. showForms() adds and removes a block for each form in this column, and the
    // note below keeps its place whatever their number.
    formsColumn_ = new QVBoxLayout;
    formsColumn_->setSpacing(12);
    translationColumn->addLayout(formsColumn_);
    fuzzyNoteRow_ = new QWidget(translationContent);
    auto *noteLine = new QHBoxLayout(fuzzyNoteRow_);
    noteLine->setContentsMargins(0, 0, 0, 0);
    noteLine->setSpacing(5);
    noteLine->addWidget(new SymbolView("questionmark.circle.fill", 11, Color::fuzzy, fuzzyNoteRow_), 0,
                        Qt::AlignVCenter);
    fuzzyNote_ = tintedLabel(ViewStyle::systemFont(10.5), Color::secondary, fuzzyNoteRow_);
    fuzzyNote_->setText(
        qs(VelaCore::tr("Нечіткий переклад не потрапляє в MO. Зніміть позначку, коли переклад готовий.")));
    fuzzyNote_->setWordWrap(true);
    noteLine->addWidget(fuzzyNote_, 1);
    translationColumn->addWidget(fuzzyNoteRow_);
    translationCard->setContent(translationContent);
    column->addWidget(translationCard);
}

// A card of findings, or one line when all is well.
void EntryEditorView::buildValidation(QWidget *content, QVBoxLayout *column) {
    validationCard_ = new SectionCard(qs(VelaCore::tr("Перевірка")), "checkmark.shield", content);
    auto *issuesContent = new QWidget(validationCard_);
    issueRows_ = new QVBoxLayout(issuesContent);
    issueRows_->setContentsMargins(0, 0, 0, 0);
    issueRows_->setSpacing(6);
    validationCard_->setContent(issuesContent);
    column->addWidget(validationCard_);
    // At most one of the card and this line shows. An entry with neither findings nor a
    // translation shows none of them: there is nothing yet to call good.
    allGoodRow_ = new QWidget(content);
    auto *allGood = new QHBoxLayout(allGoodRow_);
    allGood->setContentsMargins(0, 0, 0, 0);
    allGood->setSpacing(5);
    allGood->addWidget(new SymbolView("checkmark.shield.fill", 11, Color::translated, allGoodRow_));
    allGoodLine_ = tintedLabel(ViewStyle::systemFont(10.5), Color::secondary, allGoodRow_);
    allGoodLine_->setText(qs(VelaCore::tr("Формат і кількість форм у порядку.")));
    allGood->addWidget(allGoodLine_, 1);
    column->addWidget(allGoodRow_);
}

// The translator comment and the metadata blocks; for compiled MO a note instead.
void EntryEditorView::buildComments(QWidget *content, QVBoxLayout *column) {
    commentsCard_ = new SectionCard(qs(VelaCore::tr("Коментарі та метадані")), "text.bubble", content);
    auto *commentsContent = new QWidget(commentsCard_);
    auto *commentsColumn = new QVBoxLayout(commentsContent);
    commentsColumn->setContentsMargins(0, 0, 0, 0);
    commentsColumn->setSpacing(10);
    auto *commentTitle =
        tintedLabel(ViewStyle::systemFont(10, QFont::DemiBold), Color::secondary, commentsContent);
    commentTitle->setText(qs(VelaCore::tr("Коментар перекладача")));
    commentsColumn->addWidget(commentTitle);
    // A slot of its own for the comment field, which is dropped and made again: it comes back
    // between its title and the metadata.
    commentFieldSlot_ = new QVBoxLayout;
    commentFieldSlot_->setContentsMargins(0, 0, 0, 0);
    commentsColumn->addLayout(commentFieldSlot_);
    // Kept apart from the comment field so that clearLayout() can empty the metadata without
    // touching a field in use.
    metadataColumn_ = new QVBoxLayout;
    metadataColumn_->setContentsMargins(0, 0, 0, 0);
    metadataColumn_->setSpacing(10);
    commentsColumn->addLayout(metadataColumn_);
    commentsCard_->setContent(commentsContent);
    column->addWidget(commentsCard_);
    // The counterpart of the card above: showComments() makes exactly one of the two visible.
    moCard_ = new SectionCard(qs(VelaCore::tr("Метадані MO")), "info.circle", content);
    auto *moNote = tintedLabel(ViewStyle::systemFont(10.5), Color::secondary, moCard_);
    moNote->setText(
        qs(VelaCore::tr("Скомпільований MO не містить коментарів, посилань на код, прапорців і попередніх "
                        "msgid. Вони зберігаються лише у PO-файлі.")));
    moNote->setWordWrap(true);
    moCard_->setContent(moNote);
    column->addWidget(moCard_);
}

void EntryEditorView::buildBottomBar(QWidget *content, QVBoxLayout *column) {
    auto *bottomBar = new QHBoxLayout;
    bottomBar->setContentsMargins(0, 2, 0, 0);
    bottomBar->setSpacing(8);
    previousButton_ = actionButton(qs(VelaCore::tr("Попередній")), content);
    previousButton_->setIcon(Symbols::icon("chevron.left"));
    previousButton_->setAutoRaise(false);
    bottomBar->addWidget(previousButton_);
    nextButton_ = actionButton(qs(VelaCore::tr("Наступний")), content);
    nextButton_->setIcon(Symbols::icon("chevron.right"));
    nextButton_->setAutoRaise(false);
    bottomBar->addWidget(nextButton_);
    nextUntranslatedButton_ = actionButton(qs(VelaCore::tr("Наступний неперекладений")), content);
    nextUntranslatedButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    nextUntranslatedButton_->setCursor(Qt::PointingHandCursor);
    ViewStyle::setTextTint(*nextUntranslatedButton_, Color::accent);
    bottomBar->addWidget(nextUntranslatedButton_);
    // Does not elide. showEntry() gives it a long and a short hint, and when neither fits the
    // place stays blank.
    hint_ = new FittingText(ViewStyle::systemFont(10), Color::tertiary, false, content);
    bottomBar->addWidget(hint_, 1);
    column->addLayout(bottomBar);
    // Takes up the spare height, so that the cards stay together at the top of a tall pane.
    column->addStretch(1);

    // Navigation goes through navigationTarget(), unlike the entry's own buttons, which act on the
    // entry shown here.
    connect(previousButton_, &QToolButton::clicked, this, &EntryEditorView::goToPrevious);
    connect(nextButton_, &QToolButton::clicked, this, &EntryEditorView::goToNext);
    connect(nextUntranslatedButton_, &QToolButton::clicked, this, &EntryEditorView::goToNextUntranslated);
}

void EntryEditorView::setDocument(PODocument *document) {
    // Goes first, so that the former document can no longer mark parts of a pane that shows
    // another one. When the same document is set again the connections are simply made anew, and
    // the fields stay.
    documentConnections_.clear();
    // Typing steps belong to the document they were typed into: the fields go with it.
    if (document != document_)
        dropEntryFields();
    document_ = document;
    if (document) {
        // Each of these can change the whole page: which entry it shows, what may be edited in it,
        // or where the keyboard goes.
        for (auto signal : {&PODocument::selectedEntryIDChanged, &PODocument::isCompiledMOChanged,
                            &PODocument::focusTokenChanged})
            documentConnections_.add(parts_.markOn(document, signal, {Part::entry}));
        documentConnections_.add(
            connect(document, &PODocument::catalogChanged, this, &EntryEditorView::catalogChanged));
        // The checks run after typing stops; their findings for the shown entry set its status.
        documentConnections_.add(connect(document, &PODocument::issuesChanged, this, [this] {
            // Compared with the findings on screen, so a check that ends with the same result for
            // this entry redraws nothing.
            if (shownID_ && document_->issues(*shownID_) != shownIssues_)
                parts_.mark(Part::status);
        }));
        // The fields get these settings with their parameters, which are put together anew only
        // when the forms and the comment are shown again; hence the whole entry.
        Preferences *preferences = &document->preferences();
        for (auto signal :
             {&Preferences::editorFontFamilyChanged, &Preferences::editorFontSizeChanged,
              &Preferences::editorUsesMonospacedChanged, &Preferences::spellCheckEnabledChanged})
            documentConnections_.add(parts_.markOn(preferences, signal, {Part::entry}));
    }
    // Draws at once instead of marking a part, so that the pane does not go on showing an entry of
    // the former document.
    refresh();
}

// Asks for a full redraw. Without a document nothing is marked, as the placeholder has nothing to
// bring up to date.
void EntryEditorView::scheduleUpdate() {
    if (document_)
        parts_.mark(Part::entry);
}

namespace {

// The header entry's text: the forms' count and examples and the spelling language come from it.
std::optional<std::string> headerText(const VelaCore::POCatalog &catalog) {
    // Three cases are kept apart: no header entry gives nothing, a header without translations
    // gives an empty text, and otherwise the first translation is the text. Gaining or losing a
    // header thus counts as a change in catalogChanged().
    const auto index = catalog.headerIndex();
    if (!index)
        return std::nullopt;
    const auto &translations = catalog.entries[*index].translations;
    return translations.empty() ? std::string() : translations.front();
}

} // namespace

// Compares the entry with the copy last taken of it, to redraw as little as the change allows.
// Editing in the pane alters translations, flags or the translator comment; those are redrawn by
// part, and everything else redraws the entry.
void EntryEditorView::catalogChanged() {
    const POEntry *entry = shownEntry();
    // No partial redraw without something to compare: nothing selected or drawn, another entry, or
    // the header page. A changed header text concerns every entry, since the number of fields,
    // their examples and the spelling language come from it.
    if (!entry || !drawnEntry_ || entry->id != drawnEntry_->id || entry->isHeader() ||
        headerText(document_->catalog()) != drawnHeader_) {
        parts_.mark(Part::entry);
        return;
    }
    // Puts the three editable members into the old copy and compares the whole. If the two still
    // differ, something else changed, such as the msgid or the references. This way the other
    // members need not be listed here.
    POEntry same = *drawnEntry_;
    same.translations = entry->translations;
    same.flags = entry->flags;
    same.translatorComments = entry->translatorComments;
    if (!(same == *entry)) {
        parts_.mark(Part::entry);
        return;
    }
    // Typing a letter in a form marks the forms alone, and draw() adds the status after them.
    // Toggling the fuzzy flag marks the forms and the comment; editing the comment marks only the
    // comment.
    const bool translations = entry->translations != drawnEntry_->translations;
    const bool flags = entry->flags != drawnEntry_->flags;
    if (translations || flags)
        parts_.mark(Part::forms);
    // The flags are listed among the comments' metadata.
    if (flags || entry->translatorComments != drawnEntry_->translatorComments)
        parts_.mark(Part::comment);
    // Moves on to the present state even though the marked parts may not be drawn yet: their marks
    // stand, and the next signal has to add only what changes from here.
    drawnEntry_ = *entry;
}

// Brings one part up to date. Part::entry goes through refresh(), which also chooses the page; the
// others redraw in place and so need the page to be right already.
void EntryEditorView::draw(Part part) {
    if (part == Part::entry) {
        refresh();
        return;
    }
    const POEntry *entry = shownEntry();
    // The selection may have moved between the mark and this call. Drawing a part of the new entry
    // into the old one's page would mix the two, so the whole entry is drawn instead.
    if (!entry || page() != Page::entry || entry->id != shownID_) {
        parts_.mark(Part::entry);
        return;
    }
    switch (part) {
    case Part::forms:
        showForms(*entry);
        // showForms() may have made or deleted fields, which have to be put in their place in the
        // Tab order.
        orderTabStops();
        // The status is worked out from the translations and flags just shown, so it has to follow
        // them.
        parts_.mark(Part::status);
        break;
    case Part::status: {
        const auto &issues = document_->issues(entry->id);
        showTopBar(*entry, VelaCore::POValidator::status(*entry, issues));
        showValidation(*entry, issues);
        nextUntranslatedButton_->setVisible(entry->hasTranslation());
        break;
    }
    case Part::comment:
        showComments(*entry);
        orderTabStops();
        break;
    case Part::entry:
    case Part::count:
        break;
    }
}

// Read from the stack itself, so there is no second record of the page that could get out of step
// with it.
EntryEditorView::Page EntryEditorView::page() const {
    if (pages_->currentWidget() == scroll_)
        return Page::entry;
    if (pages_->currentWidget() == headerHost_)
        return Page::header;
    return Page::placeholder;
}

// The pointer leads into the catalog's entries and is good only until they change. Use it at once;
// what has to last keeps the entry's id or a copy, as the fields' callbacks and drawnEntry_ do.
const POEntry *EntryEditorView::shownEntry() const {
    if (!document_ || !document_->selectedEntryID())
        return nullptr;
    // Typing stays on one entry: try where it was found last before looking through the catalog.
    const auto &entries = document_->catalog().entries;
    const VelaCore::Uuid &id = *document_->selectedEntryID();
    // The hint is a guess and may be stale: entries can have gone or moved since, or another
    // document may be shown. The bound and the id are therefore both checked before it is used.
    if (entryHint_ < entries.size() && entries[entryHint_].id == id)
        return &entries[entryHint_];
    const POEntry *found = document_->entry(id);
    // The subtraction gives an index because entry() points into the same vector as `entries`.
    // When nothing is found the old hint stays, which does no harm as it is checked on each use.
    if (found)
        entryHint_ = static_cast<std::size_t>(found - entries.data());
    return found;
}

void EntryEditorView::refresh() {
    // A field that goes with its page (the header selected from the translation field, say) would leave the
    // keyboard on no widget at all: the keys go on in the list.
    QPointer<QWidget> focus = QApplication::focusWidget();
    // Asked before showPage(), which may delete the focused field; the QPointer then turns null
    // and tells so below. When the keyboard was outside this pane it is left where it is.
    const bool hadFocus = focus && isAncestorOf(focus);
    showPage();
    if (hadFocus && (!focus || !focus->isVisibleTo(window())) && tabPredecessor_)
        tabPredecessor_->setFocus(Qt::OtherFocusReason);
}

void EntryEditorView::showPage() {
    // The whole pane: what the other parts draw too.
    for (Part part : {Part::entry, Part::forms, Part::status, Part::comment})
        parts_.settle(part);
    const POEntry *entry = shownEntry();
    // A copy and not a pointer, because catalogChanged() needs the entry as it was before the
    // catalog changed.
    drawnEntry_ = entry ? std::optional<POEntry>(*entry) : std::nullopt;
    drawnHeader_ = document_ ? headerText(document_->catalog()) : std::nullopt;
    // The header editor's typing steps go with it when another page is shown.
    if ((!entry || !entry->isHeader()) && headerEditor_)
        delete headerEditor_;
    // Dropping the fields also forgets shownID_. The entry's buttons then have nothing to act on,
    // and the next entry shown counts as a new one and starts at the top, even if it is the same
    // as before.
    if (!entry) {
        dropEntryFields();
        pages_->setCurrentWidget(placeholder_);
        return;
    }
    if (entry->isHeader()) {
        dropEntryFields();
        showHeader();
        pages_->setCurrentWidget(headerHost_);
        return;
    }
    // Filled first and switched to afterwards, so that the page does not come up with the content
    // of the entry shown before.
    showEntry(*entry);
    pages_->setCurrentWidget(scroll_);
}

HeaderEditorView *EntryEditorView::headerEditor() const {
    return headerEditor_;
}

// Keeps the editor while it belongs to the same document, and with it the typing steps in it;
// another document gets a new editor.
void EntryEditorView::showHeader() {
    if (headerEditor_ && headerEditor_->document() == document_)
        return;
    delete headerEditor_;
    headerEditor_ = new HeaderEditorView(document_, workspace_, notifications_, headerHost_);
    headerEditor_->setTabPredecessor(tabPredecessor_);
    headerHost_->layout()->addWidget(headerEditor_);
}

// Deleting a block deletes the labels, button and field inside it. forms_ only points to these, so
// it is cleared and not deleted from, and no pointer to a dead widget is left behind.
void EntryEditorView::dropEntryFields() {
    for (QWidget *block : formBlocks_)
        delete block;
    formBlocks_.clear();
    forms_.clear();
    delete commentField_;
    commentField_ = nullptr;
    tabStops_.clear();
    shownID_.reset();
    shownIssues_.clear();
    shownMetadata_.reset();
}

void EntryEditorView::showEntry(const POEntry &entry) {
    // Has to be worked out before shownID_ takes the new id. After dropEntryFields() there is no
    // shown id, so any entry counts as another one.
    const bool otherEntry = shownID_ != entry.id;
    shownID_ = entry.id;
    const auto &issues = document_->issues(entry.id);
    const EntryStatus status = VelaCore::POValidator::status(entry, issues);
    showTopBar(entry, status);
    showSource(entry);
    showForms(entry);
    showValidation(entry, issues);
    showComments(entry);
    // Comes after both the forms and the comment, whose fields are among the stops.
    orderTabStops();

    nextUntranslatedButton_->setVisible(entry.hasTranslation());
    // A compiled MO is saved as it is, while saving a PO file builds the MO too; the hint for Save
    // says which of the two happens.
    const QString longHint = document_->isCompiledMO()
                                 ? qs(VelaCore::tr("⌘↩ — наступний · ⌘S — зберегти MO"))
                                 : qs(VelaCore::tr("⌘↩ — наступний · ⌘S — зберегти й зібрати MO"));
    hint_->setAlternatives({Shortcuts::withDesktopKeys(longHint),
                            Shortcuts::withDesktopKeys(qs(VelaCore::tr("⌘↩ — наступний")))});
    // Every newly shown entry starts at its beginning.
    if (otherEntry)
        scroll_->verticalScrollBar()->setValue(0);
}

void EntryEditorView::setTabPredecessor(QWidget *widget) {
    tabPredecessor_ = widget;
    // Forgetting the old list makes orderTabStops() lay the chain again even when the same widget
    // is named once more. On the other pages this waits for showEntry(), which orders the stops in
    // any case.
    tabStops_.clear();
    if (page() == Page::entry)
        orderTabStops();
    if (headerEditor_)
        headerEditor_->setTabPredecessor(widget);
}

void EntryEditorView::orderTabStops() {
    // Tab from the list goes to the translation, then the comment; the entry's buttons follow, in the order
    // they show. Fields made for another entry join the chain at its end until they are put in place here.
    std::vector<QWidget *> stops;
    if (tabPredecessor_)
        stops.push_back(tabPredecessor_);
    for (const Form &form : forms_)
        stops.push_back(form.field->editor());
    if (commentField_)
        stops.push_back(commentField_->editor());
    stops.insert(stops.end(), {copySourceButton_, fuzzyButton_, clearButton_});
    for (const Form &form : forms_)
        stops.push_back(form.copySource);
    stops.insert(stops.end(), {previousButton_, nextButton_, nextUntranslatedButton_});
    // Only a changed list is laid again. It holds bare addresses, and a new field may get the
    // address of a deleted one; so whatever makes or deletes a field clears tabStops_, or the new
    // field would pass for one already in place.
    if (stops == tabStops_)
        return;
    tabStops_ = stops;
    // Each call puts one stop right after the one before it. With two plural forms the chain runs:
    // list, form 1, form 2, comment, the three action buttons, the two forms' copy buttons,
    // previous, next, next untranslated.
    for (std::size_t i = 1; i < stops.size(); ++i)
        setTabOrder(stops[i - 1], stops[i]);
}

void EntryEditorView::showTopBar(const POEntry &entry, EntryStatus status) {
    badge_->setValue(status, entry.isPlural());
    // A context can be present and yet empty; it would make a chip without text, so it is treated
    // here like none.
    const bool hasContext = entry.context && !entry.context->empty();
    contextChip_->setVisible(hasContext);
    // This runs at each redraw of the status, so the chip is set only when its text differs.
    if (hasContext && contextChip_->text() != qs(*entry.context))
        contextChip_->setValue(qs(*entry.context), "tag", Color::accent);
    const bool fuzzy = entry.isFuzzy();
    fuzzyChip_->setVisible(fuzzy);

    // With a compiled MO only the copy button is left, and FittingActions closes the gap of the
    // other two.
    const bool compiledMO = document_->isCompiledMO();
    fuzzyButton_->setVisible(!compiledMO);
    clearButton_->setVisible(!compiledMO);
    // Texts and icons change with the fuzzy flag only, not with every keystroke.
    if (shownFuzzy_ == fuzzy)
        return;
    shownFuzzy_ = fuzzy;
    Symbols::setIcon(*copySourceButton_, "doc.on.doc", Color::secondary);
    fuzzyButton_->setText(fuzzy ? qs(VelaCore::tr("Зняти нечіткість"))
                                : qs(VelaCore::tr("Позначити нечітким")));
    fuzzyButton_->setToolTip(
        Shortcuts::withDesktopKeys(fuzzy ? qs(VelaCore::tr("Зняти позначку нечіткого (⌥⌘F)"))
                                         : qs(VelaCore::tr("Позначити як нечіткий (⌥⌘F)"))));
    Symbols::setIcon(*fuzzyButton_, fuzzy ? "questionmark.circle.fill" : "questionmark.circle",
                     fuzzy ? Color::fuzzy : Color::secondary);
    ViewStyle::setTextTint(*fuzzyButton_, fuzzy ? Tint(Color::fuzzy) : Tint(Color::secondary));
    // Clearing throws the translation away: the button looks destructive.
    Symbols::setIcon(*clearButton_, "trash", Color::problem);
    ViewStyle::setTextTint(*clearButton_, Color::problem);
}

void EntryEditorView::showSource(const POEntry &entry) {
    const Preferences &preferences = document_->preferences();
    // The header has its own page, but another entry may still have an empty msgid; a dash keeps
    // the card from looking unfilled.
    const QString source = entry.msgid.empty() ? QStringLiteral("—") : qs(entry.msgid);
    // Text and font are each set only when they differ, which spares the label a new layout when
    // the entry is redrawn for some other reason.
    if (sourceLabel_->text() != source)
        sourceLabel_->setText(source);
    const QFont font = ViewStyle::editorFont(preferences.editorFontSize(), preferences.editorFontFamily(),
                                             preferences.editorUsesMonospaced());
    if (sourceLabel_->font() != font)
        sourceLabel_->setFont(font);
    pluralRow_->setVisible(entry.isPlural());
    // The dereference relies on isPlural() being true only when msgidPlural is set, so the test
    // must stay in front.
    if (entry.isPlural() && pluralSourceLabel_->text() != qs(*entry.msgidPlural))
        pluralSourceLabel_->setText(qs(*entry.msgidPlural));
    if (entry.references.empty()) {
        referencesTrailing_->setVisible(false);
    } else {
        // References a.c:10 and b.c:20 stand on one line with two spaces between them, and in the
        // tooltip on a line each.
        referencesTrailing_->setAlternatives({joined(entry.references, QStringLiteral("  "))});
        referencesTrailing_->setToolTip(
            ViewStyle::plainToolTip(joined(entry.references, QStringLiteral("\n"))));
        referencesTrailing_->setVisible(true);
    }
}

void EntryEditorView::showForms(const POEntry &entry) {
    const Preferences &preferences = document_->preferences();
    const bool plural = entry.isPlural();
    // The largest of three numbers: the forms the catalog asks for, the translations the entry
    // has, and 1. With three forms in the catalog, an entry with two translations gets three
    // fields, and one with four translations gets four, so that no existing text is left without a
    // field.
    const std::int64_t formCount =
        plural ? std::max<std::int64_t>({document_->catalog().pluralFormCount(),
                                         static_cast<std::int64_t>(entry.translations.size()), 1})
               : 1;
    // Blocks are made for forms that are new and dropped for forms that went; the others are updated.
    while (static_cast<std::int64_t>(forms_.size()) > formCount) {
        // formBlocks_ and forms_ run in step, with one element of each for a form, and have to
        // shrink together. The block takes the widgets its Form points to with it.
        delete formBlocks_.back();
        formBlocks_.pop_back();
        forms_.pop_back();
        tabStops_.clear();
    }
    PODocument *document = document_;
    const VelaCore::Uuid id = entry.id;
    // A request for the focus counts only while it is unanswered and less than two seconds old; a
    // forgotten one would otherwise pull the keyboard into the translation at some later redraw.
    const bool focusWanted =
        document->focusToken() != document->handledFocusToken() &&
        document->scheduler().wallNow() - document->focusRequestTime() < std::chrono::milliseconds(2000);
    const QString language = catalogLanguage(*document);
    for (std::int64_t index = 0; index < formCount; ++index) {
        // Forms are counted from 0 in the catalog and from 1 for the reader: index 0 of three is
        // called form 1 of 3.
        const std::int64_t number = index + 1;
        MultilineTextEditor::Parameters parameters;
        // The field reads and writes the catalog through this pair, which is tied to one entry by
        // id. The getter answers an empty text when another entry is selected or when the entry
        // has no translation for this form yet. The setter names the entry by id, so a late write
        // still goes to the entry it was typed for and not to the one selected by then.
        parameters.text = {[this, id, index] {
                               const POEntry *shown = shownEntry();
                               if (!shown || shown->id != id ||
                                   index >= static_cast<std::int64_t>(shown->translations.size()))
                                   return std::string();
                               return shown->translations[static_cast<std::size_t>(index)];
                           },
                           [this, id, index](const std::string &value) {
                               if (document_)
                                   document_->setTranslation(id, index, value);
                           }};
        parameters.placeholder =
            plural ? qs(VelaCore::tr("Форма %lld…", number)) : qs(VelaCore::tr("Введіть переклад…"));
        parameters.accessibilityLabel =
            plural ? qs(VelaCore::tr("Переклад, форма %lld з %lld", number, formCount))
                   : qs(VelaCore::tr("Переклад"));
        parameters.fontSize = preferences.editorFontSize();
        parameters.height = plural ? 92 : 150;
        // With several forms only the first one asks for the focus; otherwise each would take it
        // from the one before.
        parameters.focusRequested = index == 0 && focusWanted;
        // Marks the current token as handled, so that later redraws do not ask for the focus
        // again. The redraw scheduled with it gives the field parameters without the request.
        if (index == 0)
            parameters.onFocusHandled = [this] {
                if (document_)
                    document_->setHandledFocusToken(document_->focusToken());
                scheduleUpdate();
            };
        // Differs for each entry and form: the first form's ends in -0 and the second's in -1. A
        // field that is reused for another entry thus gets another id along with the other text.
        parameters.contentID = id.text() + "-" + std::to_string(index);
        takeDocumentSettings(parameters, *document, language);
        parameters.onSubmit = [this] { goToNext(); };

        const QString label = plural ? qs(VelaCore::tr("Форма %lld з %lld", number, formCount))
                                     : qs(VelaCore::tr("Текст перекладу"));
        std::optional<std::string> examples = plural ? document->pluralExamples(index) : std::nullopt;
        // A block that exists is updated in place, for another entry as well. The field stays the
        // same widget, so the keyboard stays in it while the user types or goes on to the next
        // entry.
        if (index < static_cast<std::int64_t>(forms_.size())) {
            Form &form = forms_[static_cast<std::size_t>(index)];
            form.label->setText(label);
            form.examples->setVisible(examples.has_value());
            if (examples)
                form.examples->setText(qs(VelaCore::tr("напр. %@", *examples)));
            form.field->setParameters(std::move(parameters));
            continue;
        }
        // Needs no parent here: adding the block to formsColumn_ below gives it one.
        auto *block = new QWidget;
        auto *blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(5);
        auto *headerRow = new QHBoxLayout;
        headerRow->setSpacing(6);
        Form form{};
        form.label = tintedLabel(ViewStyle::systemFont(10, QFont::DemiBold), Color::secondary, block);
        form.label->setText(label);
        headerRow->addWidget(form.label);
        form.examples = tintedLabel(ViewStyle::systemFont(10), Color::tertiary, block);
        form.examples->setToolTip(qs(VelaCore::tr("Числа, для яких використовується ця форма")));
        form.examples->setVisible(examples.has_value());
        if (examples)
            form.examples->setText(qs(VelaCore::tr("напр. %@", *examples)));
        headerRow->addWidget(form.examples);
        headerRow->addStretch(1);
        form.copySource = actionButton(qs(VelaCore::tr("Оригінал")), block);
        form.copySource->setFont(ViewStyle::systemFont(10));
        form.copySource->setIconSize(QSize(10, 10));
        Symbols::setIcon(*form.copySource, "arrow.down.doc", Color::secondary);
        form.copySource->setToolTip(qs(VelaCore::tr("Скопіювати відповідний оригінал у цю форму")));
        // Captures the form's index but not the entry's id. The block is reused for other entries,
        // so the entry has to be looked up at the click.
        connect(form.copySource, &QToolButton::clicked, this, [this, index] {
            if (document_ && shownID_)
                document_->copySource(*shownID_, index);
        });
        headerRow->addWidget(form.copySource);
        blockColumn->addLayout(headerRow);
        form.field = new TranslationField(document->preferences().defaults(), notifications_,
                                          std::move(parameters), block);
        blockColumn->addWidget(form.field);
        formsColumn_->addWidget(block);
        formBlocks_.push_back(block);
        forms_.push_back(form);
        tabStops_.clear();
    }
    // The note is drawn with the forms, so a change of the flags has to mark Part::forms even when
    // no translation changed.
    fuzzyNoteRow_->setVisible(entry.isFuzzy());
}

void EntryEditorView::showValidation(const POEntry &entry, const std::vector<ValidationIssue> &issues) {
    // Both are set before the early return, as the line depends on the translation too: when the
    // first letters are typed into an entry without findings, the findings stay equal but the line
    // has to appear.
    validationCard_->setVisible(!issues.empty());
    allGoodRow_->setVisible(issues.empty() && entry.hasTranslation());
    if (issues == shownIssues_)
        return;
    shownIssues_ = issues;
    // The old rows go only when the findings differ; from here on the rows are made anew, one for
    // each finding in the order given.
    clearLayout(*issueRows_);
    for (const ValidationIssue &issue : issues) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(7);
        const bool error = issue.severity == ValidationIssue::Severity::error;
        // Errors and warnings have a symbol each; any other severity gets the information symbol.
        const char *symbol = error ? "xmark.circle.fill"
                             : issue.severity == ValidationIssue::Severity::warning
                                 ? "exclamationmark.triangle.fill"
                                 : "info.circle.fill";
        // Only errors take the colour of a problem. Warnings and the rest share one colour and are
        // told apart by their symbols.
        auto *icon = new SymbolView(symbol, 10, error ? Color::problem : Color::fuzzy, row);
        icon->setObjectName(QStringLiteral("severity"));
        // The symbol alone tells the severity, so it needs a name and a place in the accessible
        // tree; without them a screen reader would read the message and not how serious it is.
        icon->setAccessibleName(severityText(issue.severity));
        Accessibility::setHidden(*icon, false);
        auto *iconBox = new QVBoxLayout;
        // The stretch under the icon holds it beside the first line of a message that wraps over
        // several.
        iconBox->setContentsMargins(0, 1, 0, 0);
        iconBox->addWidget(icon);
        iconBox->addStretch(1);
        line->addLayout(iconBox);
        // Findings quote the entry's texts.
        auto *message = new WrappingText(row);
        message->setFont(ViewStyle::systemFont(10.5));
        ViewStyle::setTextTint(*message, Color::secondary);
        message->setText(qs(issue.message));
        line->addWidget(message, 1, Qt::AlignTop);
        issueRows_->addWidget(row);
    }
}

void EntryEditorView::showComments(const POEntry &entry) {
    const bool compiledMO = document_->isCompiledMO();
    moCard_->setVisible(compiledMO);
    commentsCard_->setVisible(!compiledMO);
    if (compiledMO) {
        // Deleted and not just hidden, because orderTabStops() makes a stop of whatever comment
        // field exists. Both callers order the stops right after this method.
        delete commentField_;
        commentField_ = nullptr;
        tabStops_.clear();
        return;
    }
    const Preferences &preferences = document_->preferences();
    const VelaCore::Uuid id = entry.id;
    MultilineTextEditor::Parameters parameters;
    // Tied to the entry by id in the same way as the translations: reading gives nothing once
    // another entry is selected, while writing still reaches this one.
    parameters.text = {[this, id] {
                           const POEntry *shown = shownEntry();
                           if (!shown || shown->id != id)
                               return std::string();
                           std::string joinedLines;
                           for (const std::string &line : shown->translatorComments) {
                               // The first line is known by its address and not by the text still
                               // being empty. An empty first line followed by "b" therefore gives
                               // a newline and "b", and the empty line is not lost.
                               if (&line != &*shown->translatorComments.begin())
                                   joinedLines += '\n';
                               joinedLines += line;
                           }
                           return joinedLines;
                       },
                       [this, id](const std::string &value) {
                           if (document_)
                               document_->setTranslatorComment(id, value);
                       }};
    parameters.placeholder = qs(VelaCore::tr("Необов’язковий коментар для цього запису…"));
    parameters.accessibilityLabel = qs(VelaCore::tr("Коментар перекладача"));
    const double size = preferences.editorFontSize();
    // One less than the translation's size but not under 11: 14 gives 13, and 11 stays 11. A size
    // that is not a number is passed on unchanged, as the forms pass it.
    parameters.fontSize = std::isnan(size) ? size : std::max(size - 1, 11.0);
    parameters.height = 70;
    parameters.contentID = id.text();
    takeDocumentSettings(parameters, *document_, catalogLanguage(*document_));
    if (commentField_) {
        commentField_->setParameters(std::move(parameters));
    } else {
        commentField_ =
            new TranslationField(document_->preferences().defaults(), notifications_, std::move(parameters));
        commentFieldSlot_->addWidget(commentField_);
        tabStops_.clear();
    }

    // Typing in the comment field ends here: the field has its parameters by now, and the blocks
    // below it stay as they are.
    if (shownMetadata_ && sameMetadata(*shownMetadata_, entry))
        return;
    shownMetadata_ = entry;
    clearLayout(*metadataColumn_);
    auto lines = [](const auto &texts) {
        std::vector<QString> shown;
        for (const std::string &line : texts)
            shown.push_back(qs(line));
        return shown;
    };
    QWidget *blocks = commentsCard_->content();
    if (entry.domain)
        metadataColumn_->addWidget(metadataBlock(qs(VelaCore::tr("Домен")), {qs(*entry.domain)}, blocks));
    if (!entry.extractedComments.empty())
        metadataColumn_->addWidget(
            metadataBlock(qs(VelaCore::tr("Коментарі з коду")), lines(entry.extractedComments), blocks));
    if (!entry.references.empty())
        metadataColumn_->addWidget(
            metadataBlock(qs(VelaCore::tr("Посилання")), lines(entry.references), blocks));
    const std::vector<std::string> flags = entry.normalizedFlags();
    if (!flags.empty()) {
        auto *block = metadataBlock(qs(VelaCore::tr("Прапорці")), {}, blocks);
        auto *chips = new QHBoxLayout;
        chips->setSpacing(4);
        for (const std::string &flag : flags) {
            // Compared without regard to case, so a flag written as Fuzzy gets the same look as
            // fuzzy.
            const bool fuzzy = QString::compare(qs(flag), QStringLiteral("fuzzy"), Qt::CaseInsensitive) == 0;
            auto *chip = new Chip(qs(flag), fuzzy ? "questionmark.circle" : "flag",
                                  fuzzy ? Color::fuzzy : Color::secondary, block);
            chip->setShrinkable(true);
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        // The cast is right because metadataBlock() gives its block a QVBoxLayout. Called without
        // lines, it leaves only the title there, and the chips come right under it.
        static_cast<QVBoxLayout *>(block->layout())->addLayout(chips);
        metadataColumn_->addWidget(block);
    }
    if (entry.previousMsgid)
        metadataColumn_->addWidget(
            metadataBlock(qs(VelaCore::tr("Попередній оригінал")), {qs(*entry.previousMsgid)}, blocks));
    if (!entry.otherComments.empty())
        metadataColumn_->addWidget(
            metadataBlock(qs(VelaCore::tr("Інші коментарі")), lines(entry.otherComments), blocks));
}

// isHidden() tells whether showSource() hid the text itself. isVisible() would also be false while
// the window is not shown, and the references would then seem to be missing.
QString EntryEditorView::shownReferences() const {
    return referencesTrailing_->isHidden() ? QString() : referencesTrailing_->shownText();
}

// The text as it fits the present width: the long hint, the short one, or nothing.
QString EntryEditorView::shownHint() const {
    return hint_->shownText();
}

// Read back from the rows on screen, from top to bottom, and not from the document. A row holds
// one WrappingText, the message; the severity is not part of the answer.
std::vector<QString> EntryEditorView::issueTexts() const {
    std::vector<QString> texts;
    for (int i = 0; i < issueRows_->count(); ++i)
        if (QWidget *row = issueRows_->itemAt(i)->widget())
            if (auto *message = row->findChild<WrappingText *>())
                texts.push_back(message->text());
    return texts;
}

// Gives each block as its title and its texts, in the order shown, read back from the widgets.
std::vector<std::pair<QString, std::vector<QString>>> EntryEditorView::metadataTexts() const {
    std::vector<std::pair<QString, std::vector<QString>>> blocks;
    for (int i = 0; i < metadataColumn_->count(); ++i) {
        QWidget *block = metadataColumn_->itemAt(i)->widget();
        if (!block)
            continue;
        std::pair<QString, std::vector<QString>> shown;
        if (auto *title = block->findChild<QLabel *>(QStringLiteral("metadataTitle")))
            shown.first = title->text();
        for (WrappingText *line : block->findChildren<WrappingText *>(QStringLiteral("metadataLine")))
            shown.second.push_back(line->text());
        // The flags are chips and not lines, so their block gives its title and then one text for
        // each flag.
        for (Chip *chip : block->findChildren<Chip *>())
            shown.second.push_back(chip->text());
        blocks.push_back(std::move(shown));
    }
    return blocks;
}

// Navigation

PODocument *EntryEditorView::navigationTarget() const {
    // Without a workspace the document shown here is the one to move in. With one, its current
    // document is asked for at each command, and may be another than the one shown or none at all.
    if (!workspace_)
        return document_;
    // Entries stay where they are while a sheet works on a document.
    if (workspace_->isDocumentSheetOpen())
        return nullptr;
    // Callers use the pointer at once and do not keep it, since nothing here holds on to the
    // document.
    return workspace_->currentDocument().get();
}

// Only the document's selection is moved; the pane follows through its signal. Without a target
// nothing happens, which goes for the two commands below as well.
void EntryEditorView::goToPrevious() {
    if (PODocument *target = navigationTarget())
        target->selectPreviousEntry();
}

// Runs for the button and also when a translation field is submitted, so submitting goes to the
// next entry in either case.
void EntryEditorView::goToNext() {
    if (PODocument *target = navigationTarget())
        target->selectNextEntry();
}

void EntryEditorView::goToNextUntranslated() {
    // Looks for an entry by the same hasTranslation() that decides whether the button shows: the
    // button is hidden while the entry on screen has no translation itself.
    if (PODocument *target = navigationTarget())
        target->selectMatching(VelaCore::tr("Усі записи перекладено"),
                               [](const POEntry &entry) { return !entry.hasTranslation(); });
}

} // namespace VelaUI
