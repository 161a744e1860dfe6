/*
 * Builds the list of open documents with its footer, and the start page with its buttons and
 * recent files. The workspace model holds the truth: its signals mark parts of the sidebar as
 * stale, drawing brings rows and selection in line with it, and a click on a row writes the chosen
 * document's id back to it. Each row listens to its own document in the same way and redraws only
 * the parts a signal touches. The flag showingSelection_ separates the sidebar's own changes to
 * the list from the user's. Opening, saving and closing are passed on to the controller or the
 * workspace.
 */
#include "app/views/SidebarView.h"

#include "app/facts/AppInfo.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/PlatformServices.h"
#include "app/views/Accessibility.h"
#include "app/views/ElidedLabel.h"
#include "app/views/SharedComponents.h"
#include "app/views/Shortcuts.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace VelaUI {

namespace {

QString fileNameOf(const std::filesystem::path &path) {
    return qs(path.filename().string());
}

QString folderOf(const std::filesystem::path &path) {
    return qs(path.parent_path().string());
}

// On the selection's highlight a row is drawn in the highlighted text colour, secondary parts at 0.8 of it,
// as the entry list's selected rows are: the palette's text colours can be as dark as the highlight.
QColor onHighlight(const QPalette &palette, double opacity = 1.0) {
    // The Active group is named outright, so the colour stays the same when the window loses
    // focus.
    return Color::withOpacity(palette.color(QPalette::Active, QPalette::HighlightedText), opacity);
}

// The unsaved-changes dot.
class DirtyMark final : public QWidget {
public:
    explicit DirtyMark(QWidget *parent) : QWidget(parent) {
        setFixedSize(5, 5);
        // SidebarRow reads this name when it puts together the row's spoken text, so it is needed
        // even though the dot shows no words.
        setAccessibleName(qs(VelaCore::tr("Є незбережені зміни")));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::fuzzy(palette()));
        // The circle is inset by a quarter point on each side (0.25 + 4.5 + 0.25 = 5), which keeps
        // its smoothed edge inside the widget.
        painter.drawEllipse(QRectF(0.25, 0.25, 4.5, 4.5));
    }
};

// The product's icon on the empty page.
class AppIcon final : public QWidget {
public:
    explicit AppIcon(QWidget *parent) : QWidget(parent) {
        setFixedSize(104, 104);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 46));
        shadow->setBlurRadius(28);
        shadow->setOffset(0, 8);
        // The widget takes ownership of the effect, which also draws the shadow outside the
        // 104-point square.
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, QColor::fromRgbF(0.02f, 0.45f, 0.55f));
        gradient.setColorAt(1, QColor::fromRgbF(0.08f, 0.22f, 0.62f));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 26, 26);
        painter.fillPath(shape, gradient);
        // An inset of 29 on each side leaves the symbol a centred square of 104 - 58 = 46 points.
        Symbols::paint(painter, QRectF(rect()).adjusted(29, 29, -29, -29), "character.book.closed.fill",
                       Qt::white);
    }
};

} // namespace

// SidebarRow

SidebarRow::SidebarRow(PODocument *document, QWidget *parent) : QWidget(parent), document_(document) {
    // Lays out icon, text column and ring from left to right. Only the text column stretches, so a
    // narrow sidebar shortens the name and the detail line while the fixed parts keep their size.
    // The values themselves are filled in by draw().
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(9);
    icon_ = new QLabel(this);
    icon_->setFixedSize(18, 18);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *firstLine = new QHBoxLayout;
    firstLine->setSpacing(4);
    name_ = new ElidedLabel(this);
    name_->setFont(ViewStyle::systemFont(11.5, QFont::Medium));
    firstLine->addWidget(name_, 1);
    tag_ = ViewStyle::plainLabel({}, ViewStyle::systemFont(10, QFont::Bold), this);
    tag_->setContentsMargins(3, 1, 3, 1);
    firstLine->addWidget(tag_, 0, Qt::AlignVCenter);
    dirtyMark_ = new DirtyMark(this);
    firstLine->addWidget(dirtyMark_, 0, Qt::AlignVCenter);
    column->addLayout(firstLine);
    detail_ = new ElidedLabel(this);
    detail_->setFont(ViewStyle::systemFont(10));
    column->addWidget(detail_);
    row->addLayout(column, 1);
    row->addSpacing(4);
    ring_ = new ProgressRing(this);
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    // Without a document nothing is connected, and draw() leaves the row blank. Each signal below
    // is tied to the parts that depend on it, so that an edit does not redraw the whole row.
    if (document) {
        // The kind follows the file's name and content; a template shows no progress.
        parts_.markOn(document, &PODocument::urlChanged, {Part::kind, Part::detail, Part::progress});
        parts_.markOn(document, &PODocument::isCompiledMOChanged, {Part::kind, Part::progress});
        parts_.markOn(document, &PODocument::isDirtyChanged, {Part::dirty});
        parts_.markOn(document, &PODocument::statsChanged, {Part::progress});
        // Every edit changes the catalog; the language only with the header.
        connect(document, &PODocument::catalogChanged, this, [this] {
            // Compares with the language last drawn, so ordinary edits to entries leave the detail
            // line alone. The check on document_ comes first because the label is read through it.
            if (document_ && document_->languageLabel() != shownLanguage_)
                parts_.mark(Part::detail);
        });
    }
    // The icon pixmap, the tag's style sheet and the text colours are computed from the palette
    // when drawn, so a change of palette needs a full redraw to replace them.
    ViewStyle::followPalette(*this, "row", [this] { refresh(); });
}

void SidebarRow::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    // The selection changes the colours of the icon, name, tag, detail line and ring, so the whole
    // row is redrawn. The early return above spares rows whose state stays the same.
    refresh();
}

QColor SidebarRow::secondaryColour() const {
    return selected_ ? onHighlight(palette(), 0.8) : Color::secondary(palette());
}

QColor SidebarRow::iconColour() const {
    // The selection is tested before the kind of file: on the highlight a template's icon takes
    // the same colour as any other.
    if (selected_)
        return onHighlight(palette());
    if (document_ && document_->isTemplate())
        return Color::secondary(palette());
    return Color::accent(palette());
}

QString SidebarRow::tagText() const {
    // Asks isHidden() and not isVisible(), because a widget that was never hidden itself still
    // counts as not visible while its window is closed. The answer so depends on the document
    // alone. The text needs this test, since a hidden tag keeps one.
    return tag_->isHidden() ? QString() : tag_->text();
}

bool SidebarRow::showsDirtyMark() const {
    return !dirtyMark_->isHidden();
}

QString SidebarRow::fileName() const {
    return name_->fullText();
}

QString SidebarRow::secondLine() const {
    return detail_->fullText();
}

void SidebarRow::refresh() {
    parts_.markAll();
    parts_.drawStale();
}

// Brings one part in line with the document. The cases that change something on screen break out
// of the switch and mark Part::spoken afterwards, so the accessible name follows what is shown;
// the spoken case returns instead and does not mark itself again.
void SidebarRow::draw(Part part) {
    if (!document_)
        return;
    const PODocument &document = *document_;
    const bool tagged = document.isTemplate() || document.isCompiledMO();
    switch (part) {
    case Part::kind: {
        iconSymbol_ = document.isCompiledMO() ? "shippingbox"
                      : document.isTemplate() ? "doc.text"
                                              : "doc.text.fill";
        // The pixmap is made for the screen's pixel ratio so that it stays sharp when scaled. Its
        // colour is baked in, which is why a new selection state or palette has to come through
        // here again.
        icon_->setPixmap(Symbols::pixmap(iconSymbol_, iconColour(), QSize(17, 17), devicePixelRatioF()));
        name_->setFullText(fileNameOf(document.url()));
        ViewStyle::setTextColour(*name_, selected_ ? onHighlight(palette()) : Color::primary(palette()));
        // An ordinary file also gets the text "MO" here, but the next line hides its tag, and
        // tagText() and the spoken text both leave a hidden tag out.
        tag_->setText(document.isTemplate() ? QStringLiteral("POT") : QStringLiteral("MO"));
        tag_->setVisible(tagged);
        const QColor secondary = secondaryColour();
        // HexArgb keeps the alpha channel in the colour names. The plain form would drop it and
        // turn the faint 0.12 background into a solid block.
        tag_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 3px; }")
                                .arg(secondary.name(QColor::HexArgb),
                                     Color::withOpacity(secondary, 0.12).name(QColor::HexArgb)));
        break;
    }
    case Part::dirty:
        dirtyMark_->setVisible(document.isDirty());
        break;
    case Part::detail:
        // Remembered for the catalogChanged handler, which compares the document's label with it
        // to decide whether this part is stale.
        shownLanguage_ = document.languageLabel();
        // A file without a language label shows its folder instead: for /work/app/uk.po the line
        // reads /work/app.
        detail_->setFullText(qs(shownLanguage_.value_or(document.url().parent_path().string())));
        ViewStyle::setTextColour(*detail_, secondaryColour());
        break;
    case Part::progress: {
        const VelaCore::CatalogStats &stats = document.stats();
        // The values go in the order of ProgressRing::Value: progress, percent, isTemplate and
        // onSelection. Both flags change how the ring is drawn, so it has to be set again when
        // either of them changes.
        ring_->setValue({stats.progress(), stats.percent(), document.isTemplate(), selected_});
        break;
    }
    case Part::spoken: {
        // One element made of what the row shows, in its order; the kind icon says nothing the tag does not.
        QStringList spoken{name_->fullText()};
        if (tagged)
            spoken.push_back(tag_->text());
        if (document.isDirty())
            spoken.push_back(dirtyMark_->accessibleName());
        spoken.push_back(detail_->fullText());
        spoken.push_back(ring_->accessibleName());
        setAccessibleName(spoken.join(QStringLiteral(", ")));
        // The list item keeps its own copy of this text and takes the new one on this signal.
        Q_EMIT spokenChanged();
        return;
    }
    case Part::count:
        return;
    }
    parts_.mark(Part::spoken);
}

// SidebarView

SidebarView::SidebarView(WorkspaceController &controller, QWidget *parent)
    : QWidget(parent), controller_(controller), workspace_(controller.workspace()) {
    // Stacks two pages, one for no files and one for the list, above a footer that stays in place
    // for both. The widgets and connections are made before the refresh() at the end, which
    // chooses the page and fills in the rows.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pages_ = new QStackedLayout;
    column->addLayout(pages_, 1);

    emptyPage_ = new QWidget(this);
    auto *empty = new QVBoxLayout(emptyPage_);
    empty->setContentsMargins(14, 14, 14, 14);
    empty->setSpacing(14);
    empty->addStretch(1);
    auto *symbol = new QLabel(emptyPage_);
    Symbols::setPixmap(*symbol, "doc.text.magnifyingglass", Color::secondary, QSize(36, 36));
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto *title = ViewStyle::plainLabel(qs(VelaCore::tr("Немає відкритих файлів")),
                                        ViewStyle::systemFont(12, QFont::Medium), emptyPage_);
    title->setAlignment(Qt::AlignCenter);
    empty->addWidget(title);
    auto *hint =
        ViewStyle::plainLabel(qs(VelaCore::tr("Відкрийте .po, .pot або .mo чи перетягніть файл у вікно")),
                              ViewStyle::systemFont(10), emptyPage_);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    ViewStyle::setTextTint(*hint, Color::secondary);
    empty->addWidget(hint);
    emptyOpenButton_ = new QPushButton(ViewStyle::plainActionText(qs(VelaCore::tr("Відкрити…"))), emptyPage_);
    empty->addWidget(emptyOpenButton_, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    pages_->addWidget(emptyPage_);

    listPage_ = new QWidget(this);
    auto *listColumn = new QVBoxLayout(listPage_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(12, 10, 12, 6);
    auto *headingTitle = ViewStyle::plainLabel(qs(VelaCore::tr("Відкриті файли")).toUpper(),
                                               ViewStyle::systemFont(10, QFont::DemiBold), listPage_);
    ViewStyle::setTextTint(*headingTitle, Color::tertiary);
    heading->addWidget(headingTitle);
    heading->addStretch(1);
    count_ = ViewStyle::plainLabel({}, ViewStyle::systemFont(10, QFont::Medium), listPage_);
    ViewStyle::setTextTint(*count_, Color::tertiary);
    heading->addWidget(count_);
    listColumn->addLayout(heading);
    list_ = new QListWidget(listPage_);
    list_->setAccessibleName(qs(VelaCore::tr("Відкриті файли")));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    // Rows shorten their text to the width they get, so there is nothing to scroll to sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Neither the list nor its viewport fills its background, so the sidebar's own shows through
    // behind the rows.
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    listColumn->addWidget(list_, 1);
    pages_->addWidget(listPage_);

    column->addWidget(ViewStyle::separatorLine(Qt::Horizontal, this));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(10, 7, 10, 7);
    footer->setSpacing(8);
    footerOpenButton_ = new QPushButton(Symbols::icon("plus"),
                                        ViewStyle::plainActionText(qs(VelaCore::tr("Відкрити…"))), this);
    footerOpenButton_->setFlat(true);
    footerOpenButton_->setFont(ViewStyle::systemFont(11));
    footer->addWidget(footerOpenButton_);
    footer->addStretch(1);
    moreButton_ = new QToolButton(this);
    moreButton_->setAutoRaise(true);
    moreButton_->setIcon(Symbols::icon("ellipsis.circle"));
    moreButton_->setFixedWidth(22);
    moreButton_->setPopupMode(QToolButton::InstantPopup);
    // The button is only 22 points wide, so the arrow Qt adds to a button with a menu is removed
    // to leave the room to the icon.
    moreButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    moreButton_->setToolTip(qs(VelaCore::tr("Створити переклад із шаблону")));
    moreButton_->setAccessibleName(qs(VelaCore::tr("Інші дії")));
    auto *more = new QMenu(moreButton_);
    more->addAction(ViewStyle::plainActionText(qs(VelaCore::tr("Створити з шаблону POT…"))), this,
                    [this] { controller_.newTranslationFromTemplate(); });
    moreButton_->setMenu(more);
    footer->addWidget(moreButton_);
    column->addLayout(footer);

    connect(emptyOpenButton_, &QPushButton::clicked, this, [this] { controller_.presentOpenPanel(); });
    connect(footerOpenButton_, &QPushButton::clicked, this, [this] { controller_.presentOpenPanel(); });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // While showingSelection_ is set the change comes from the sidebar itself and must not be
        // written back to the workspace. The flag is tested first, because rows_ may not match the
        // list at that moment. A row of -1 means that no row is current.
        if (showingSelection_ || row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[row]->document())
            return;
        setSelection(rows_[static_cast<std::size_t>(row)]->document()->id());
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Empty space below the last row has no item and gives row -1, so no menu opens there.
        const int row = list_->row(list_->itemAt(at));
        if (row < 0 || row >= static_cast<int>(rows_.size()) ||
            !rows_[static_cast<std::size_t>(row)]->document())
            return;
        QMenu *menu = createContextMenu(*rows_[static_cast<std::size_t>(row)]->document());
        // popup() returns at once and the menu outlives this handler, so it deletes itself when
        // closed. Otherwise each right click would leave one more menu behind as a child of the
        // sidebar.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The position arrives in the viewport's coordinates, so it is the viewport that maps it
        // to the screen.
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    // A new set of documents can move the selected one to another row, so the selection is marked
    // along with the list.
    parts_.markOn(&workspace_, &WorkspaceModel::documentsChanged, {Part::list, Part::selection});
    parts_.markOn(&workspace_, &WorkspaceModel::selectedDocumentIDChanged, {Part::selection});
    refresh();
}

// Falls back to the first open document when the workspace has no selected id, and gives nothing
// only when no document is open. The fallback is just returned; the workspace is not changed by
// asking.
std::optional<VelaCore::Uuid> SidebarView::selection() const {
    if (workspace_.selectedDocumentID())
        return workspace_.selectedDocumentID();
    if (!workspace_.documents().empty())
        return workspace_.documents().front()->id();
    return std::nullopt;
}

void SidebarView::setSelection(const std::optional<VelaCore::Uuid> &id) {
    // An empty id is ignored, so this method can change the selection but not clear it.
    if (id)
        workspace_.setSelectedDocumentID(*id);
}

// The menu is a child of the sidebar, and whoever shows it decides when it is deleted.
QMenu *SidebarView::createContextMenu(PODocument &document) {
    auto *menu = new QMenu(this);
    // A document can be closed while its menu is still open. The actions hold this guarded pointer
    // and do nothing once the document is gone.
    QPointer<PODocument> target = &document;
    menu->addAction(ViewStyle::plainActionText(qs(VelaCore::tr("Зберегти"))), this, [this, target] {
        if (target)
            controller_.save(*target);
    });
    menu->addAction(ViewStyle::plainActionText(qs(VelaCore::tr("Зібрати MO"))), this,
                    [this, target] {
                        if (target)
                            workspace_.compile(*target);
                    })
        ->setEnabled(document.canCompile());
    menu->addSeparator();
    menu->addAction(ViewStyle::plainActionText(qs(VelaCore::tr("Показати в теці"))), this, [this, target] {
        if (target)
            workspace_.services().fileRevealer.reveal(target->url());
    });
    menu->addAction(ViewStyle::plainActionText(qs(VelaCore::tr("Скопіювати шлях"))), this, [this, target] {
        if (target)
            workspace_.services().clipboard.setText(target->url().string());
    });
    menu->addSeparator();
    menu->addAction(ViewStyle::plainActionText(qs(VelaCore::tr("Закрити файл"))), this, [this, target] {
        if (target)
            controller_.close(*target);
    });
    return menu;
}

void SidebarView::refresh() {
    parts_.markAll();
    parts_.drawStale();
}

void SidebarView::draw(Part part) {
    // The list part is handled on its own; what follows goes through rows_ as showList() left it.
    if (part == Part::list)
        return showList();
    for (SidebarRow *row : rows_)
        row->setSelected(row->document() && workspace_.selectedDocumentID() == row->document()->id());
    showSelection();
}

// A row is made for each document when the documents change, and then follows its own.
void SidebarView::showList() {
    const auto &documents = workspace_.documents();
    pages_->setCurrentWidget(documents.empty() ? emptyPage_ : listPage_);
    count_->setText(qs(VelaCore::tr("%lld", static_cast<long long>(documents.size()))));

    // Compares by identity and position. If the same documents stand in the same order, the rows
    // are kept with their connections; an added, removed or moved document rebuilds them all.
    bool sameDocuments = documents.size() == rows_.size();
    for (std::size_t i = 0; sameDocuments && i < documents.size(); ++i)
        sameDocuments = rows_[i]->document() == documents[i].get();
    if (sameDocuments)
        return;
    // Clearing and refilling the list moves its current row. The flag stays up until rows_ matches
    // the list again, so that the currentRowChanged handler neither reads old rows nor selects a
    // document the user did not pick.
    showingSelection_ = true;
    list_->clear();
    rows_.clear();
    for (const auto &document : documents) {
        auto *item = new QListWidgetItem(list_);
        auto *row = new SidebarRow(document.get(), list_);
        // Width 0 keeps a row from asking for more than the list has. The height is at least 44
        // points: a hint of 38 becomes 44, while 50 stays 50.
        item->setSizeHint(QSize(0, std::max(row->sizeHint().height(), 44)));
        // The list takes over the row widget, so rows_ only refers to it and has to be emptied
        // whenever the list is cleared.
        list_->setItemWidget(item, row);
        rows_.push_back(row);
        // A row widget is not part of the list's accessibility tree; its item is what a screen reader reads.
        auto speak = [item, row] { item->setData(Qt::AccessibleTextRole, row->accessibleName()); };
        connect(row, &SidebarRow::spokenChanged, this, speak);
        // Comes after the connection, so that the row's first spoken text reaches its item too.
        row->refresh();
    }
    showingSelection_ = false;
}

void SidebarView::showSelection() {
    const auto selected = selection();
    // Stays -1 when no row matches, and setCurrentRow(-1) then leaves the list without a current
    // row.
    int index = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (selected && rows_[i]->document() && rows_[i]->document()->id() == *selected)
            index = static_cast<int>(i);
    if (list_->currentRow() == index)
        return;
    // The workspace already holds this selection, so the flag keeps the list's signal from sending
    // it back as if the user had clicked.
    showingSelection_ = true;
    list_->setCurrentRow(index);
    showingSelection_ = false;
}

// EmptyStateView

EmptyStateView::EmptyStateView(WorkspaceController &controller, QWidget *parent)
    : QWidget(parent), controller_(controller), workspace_(controller.workspace()) {
    // Lays out the start page from top to bottom, with stretches above and below the main group
    // that centre it and leave the version at the bottom edge. The recent rows and the menu of all
    // recent files start out empty and are filled by refresh().
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(18);
    column->setContentsMargins(20, 0, 20, 12);
    column->addStretch(1);
    auto *appIcon = new AppIcon(this);
    // The icon is decoration beside the product's name, so it is hidden from screen readers.
    Accessibility::setHidden(*appIcon);
    column->addWidget(appIcon, 0, Qt::AlignHCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(6);
    auto *product =
        ViewStyle::plainLabel(QStringLiteral("Quillmarch"), ViewStyle::systemFont(25, QFont::DemiBold), this);
    product->setAlignment(Qt::AlignCenter);
    names->addWidget(product);
    auto *subtitle = ViewStyle::plainLabel(
        qs(VelaCore::tr("Відкрийте .po, .pot або .mo — редагуйте переклад, а MO скомпілюється автоматично.")),
        ViewStyle::systemFont(12.5), this);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    ViewStyle::setTextTint(*subtitle, Color::secondary);
    names->addWidget(subtitle);
    column->addLayout(names);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // The menu command owns Ctrl+O; the button only names it, so the key never becomes ambiguous.
    openButton_ = new QPushButton(Symbols::icon("folder"),
                                  ViewStyle::plainActionText(qs(VelaCore::tr("Відкрити PO…"))), this);
    openButton_->setToolTip(Shortcuts::nativeText(Shortcuts::Command::open));
    newButton_ = new QPushButton(Symbols::icon("doc.badge.plus"),
                                 ViewStyle::plainActionText(qs(VelaCore::tr("Створити з POT…"))), this);
    for (QPushButton *button : {openButton_, newButton_}) {
        button->setFont(ViewStyle::systemFont(13));
        button->setMinimumHeight(34);
        button->setIconSize(QSize(16, 16));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    recentSection_ = new QWidget(this);
    recentSection_->setFixedWidth(340);
    auto *recent = new QVBoxLayout(recentSection_);
    recent->setContentsMargins(0, 4, 0, 0);
    recent->setSpacing(4);
    auto *heading = ViewStyle::plainLabel(qs(VelaCore::tr("Останні файли")).toUpper(),
                                          ViewStyle::systemFont(10, QFont::DemiBold), recentSection_);
    ViewStyle::setTextTint(*heading, Color::tertiary);
    recent->addWidget(heading);
    recentRowsBox_ = new QWidget(recentSection_);
    auto *rowsColumn = new QVBoxLayout(recentRowsBox_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(4);
    recent->addWidget(recentRowsBox_);
    column->addWidget(recentSection_, 0, Qt::AlignHCenter);

    allRecent_ = new QToolButton(this);
    allRecent_->setText(ViewStyle::plainActionText(qs(VelaCore::tr("Усі останні"))));
    allRecent_->setPopupMode(QToolButton::InstantPopup);
    allRecent_->setAutoRaise(true);
    allRecent_->setFont(ViewStyle::systemFont(10));
    allRecent_->setMenu(new QMenu(allRecent_));
    column->addWidget(allRecent_, 0, Qt::AlignHCenter);

    auto *dropHint =
        ViewStyle::plainLabel(qs(VelaCore::tr("Можна перетягнути файли .po, .pot або .mo прямо у вікно")),
                              ViewStyle::systemFont(10.5), this);
    dropHint->setAlignment(Qt::AlignCenter);
    dropHint->setContentsMargins(0, 2, 0, 0);
    ViewStyle::setTextTint(*dropHint, Color::tertiary);
    column->addWidget(dropHint);
    column->addStretch(1);
    version_ = ViewStyle::plainLabel(qs(VelaCore::tr("Quillmarch %@", AppInfo::displayVersion())),
                                     ViewStyle::systemFont(10), this);
    version_->setAlignment(Qt::AlignCenter);
    ViewStyle::setTextTint(*version_, Color::quaternary);
    column->addWidget(version_);

    connect(openButton_, &QPushButton::clicked, this, [this] { controller_.presentOpenPanel(); });
    connect(newButton_, &QPushButton::clicked, this, [this] { controller_.newTranslationFromTemplate(); });
    // The page shows while no document is open; it lists the recent files.
    connect(&workspace_.preferences(), &Preferences::recentFilesChanged, this, [this] {
        // A hidden page can skip the change, because showEvent() refreshes it before it is seen
        // again.
        if (isVisible())
            refresh();
    });
    refresh();
}

void EmptyStateView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refresh();
}

void EmptyStateView::openRecent(const std::filesystem::path &path) {
    workspace_.open({path}, false);
}

void EmptyStateView::refresh() {
    std::vector<std::filesystem::path> recent = workspace_.recentURLs();
    // An unchanged list keeps its buttons. shownOnce_ is needed for the first call: an empty list
    // would equal the still empty shownRecent_, and the section and menu button would never be
    // hidden.
    if (shownOnce_ && recent == shownRecent_)
        return;
    shownOnce_ = true;
    shownRecent_ = recent;
    for (QAbstractButton *row : recentRows_)
        delete row;
    recentRows_.clear();
    // With no recent files the heading goes too, as it lies inside the section.
    recentSection_->setVisible(!recent.empty());
    auto *rowsColumn = static_cast<QVBoxLayout *>(recentRowsBox_->layout());
    for (std::size_t i = 0; i < recent.size() && i < recentRowLimit; ++i) {
        // The click handler runs long after this function has returned, so it captures its own
        // copy of the path and not a reference into the local list.
        const std::filesystem::path path = recent[i];
        auto *row = new PlainButton(6, recentRowsBox_);
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(fileNameOf(path));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(7, 4, 7, 4);
        line->setSpacing(7);
        auto *symbol = new QLabel(row);
        Symbols::setPixmap(*symbol, "doc.text", Color::secondary, QSize(14, 14));
        line->addWidget(symbol);
        auto *names = new QVBoxLayout;
        names->setSpacing(1);
        auto *name = ViewStyle::plainLabel(fileNameOf(path), ViewStyle::systemFont(11.5), row);
        names->addWidget(name);
        auto *folder = new ElidedLabel(row);
        folder->setFont(ViewStyle::systemFont(10));
        folder->setFullText(folderOf(path));
        ViewStyle::setTextTint(*folder, Color::tertiary);
        names->addWidget(folder);
        line->addLayout(names, 1);
        // Clicks and hovering over the labels pass through to the button beneath them; otherwise
        // only the gaps between them would respond.
        for (QWidget *child :
             {static_cast<QWidget *>(symbol), static_cast<QWidget *>(name), static_cast<QWidget *>(folder)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(row, &QAbstractButton::clicked, this, [this, path] { openRecent(path); });
        rowsColumn->addWidget(row);
        recentRows_.push_back(row);
    }

    // The column was laid out for the old rows.
    recentRowsBox_->updateGeometry();
    recentSection_->updateGeometry();
    layout()->invalidate();

    QMenu *menu = allRecent_->menu();
    menu->clear();
    // The button appears only when some files did not fit into the rows: exactly recentRowLimit
    // files still need no menu.
    allRecent_->setVisible(recent.size() > recentRowLimit);
    if (recent.size() > recentRowLimit) {
        // The menu holds the whole list, including the files that already have a row above.
        for (const std::filesystem::path &path : recent) {
            // Only the last folder is named, enough to tell apart files of the same name:
            // /work/app/uk.po reads "uk.po — app".
            const std::string folderName = path.parent_path().filename().string();
            menu->addAction(
                ViewStyle::plainActionText(qs(VelaCore::tr("%@ — %@", path.filename().string(), folderName))),
                this, [this, path] { openRecent(path); });
        }
    }
}

} // namespace VelaUI
