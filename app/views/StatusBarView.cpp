/*
 * Shows the current document's counts, progress, path and MO compile state in a status bar, and
 * builds the banners for outside changes, lossy reads, errors and settings problems. Signals from
 * the workspace, the preferences and the document mark parts of the bar as stale, and draw()
 * brings one part up to date. The document part has to come before the counts, path and compile
 * parts, since these read the document that followDocument() put into shown_. The compile popover
 * obeys CompilePopoverState: the button flips the state and the popup follows it, while a popup
 * that closes by itself writes back to the state. The banners share one row builder.
 */
#include "app/views/StatusBarView.h"

#include "app/state/CompileState.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/PlatformServices.h"
#include "app/views/Accessibility.h"
#include "app/views/ElidedLabel.h"
#include "app/views/SharedComponents.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace VelaUI {

namespace {

QWidget *verticalDivider(QWidget *parent) {
    QFrame *divider = ViewStyle::separatorLine(Qt::Vertical, parent);
    divider->setFixedHeight(11);
    return divider;
}

// A strip in a status colour with a hairline along its bottom.
class TintedStrip : public QWidget {
public:
    TintedStrip(Tint tint, double opacity, QWidget *parent)
        : QWidget(parent), tint_(tint), opacity_(opacity) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // The tint is turned into a colour at each paint, so a changed palette shows without the
        // strip having to store anything new.
        painter.fillRect(rect(), Color::withOpacity(tint_(palette()), opacity_));
        // Painted after the fill, which would otherwise cover it, on the last pixel row: y = 29 in
        // a strip 30 pixels high.
        painter.fillRect(QRect(0, height() - 1, width(), 1), Color::separator(palette()));
    }

private:
    Tint tint_;
    double opacity_;
};

// The symbol points at a string literal from lookOf(), so the struct can be copied freely and owns
// no text.
struct StateLook {
    const char *symbol;
    QColor colour;
};

// Picks the icon and colour for a compile state. Stale, and a success that left entries out, break
// out of the switch and share the warning look at the end: a success with skippedInvalid at 2 gets
// the exclamation mark, one with 0 gets the seal. asSuccess() is dereferenced only under the
// success kind.
StateLook lookOf(const CompileState &state, const QPalette &palette) {
    switch (state.kind()) {
    case CompileState::Kind::skipped:
        return {"minus.circle", Color::secondary(palette)};
    case CompileState::Kind::success:
        if (state.asSuccess()->skippedInvalid > 0)
            break; // entries of the catalog are missing from the file
        return {"checkmark.seal.fill", Color::translated(palette)};
    case CompileState::Kind::failure:
        return {"xmark.octagon.fill", Color::problem(palette)};
    case CompileState::Kind::idle:
        return {"seal", Color::secondary(palette)};
    case CompileState::Kind::stale:
        break;
    }
    return {"exclamationmark.circle.fill", Color::fuzzy(palette)};
}

// The message of a banner: plain text, wrapped, at most two lines unless it is to show `whole`.
QLabel *bannerMessage(QWidget *parent, bool whole) {
    auto *message = ViewStyle::plainLabel({}, ViewStyle::systemFont(10.5), parent);
    message->setWordWrap(true);
    // Room for two lines and 2 pixels to spare: a line spacing of 14 caps the label at 30 pixels,
    // and longer text is cut off there.
    if (!whole)
        message->setMaximumHeight(message->fontMetrics().lineSpacing() * 2 + 2);
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return message;
}

// Fills the banner with a strip in the tint that shows the symbol and the message; the banner's buttons go
// into the row it returns.
QHBoxLayout *bannerRow(QWidget &banner, Tint tint, double opacity, const char *symbol, QLabel *&message,
                       bool wholeMessage = false) {
    auto *strip = new TintedStrip(tint, opacity, &banner);
    auto *outer = new QVBoxLayout(&banner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(strip);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    auto *icon = new QLabel(strip);
    // The strip has taken its own copy of the tint by now, so this last use may move it.
    Symbols::setPixmap(*icon, symbol, std::move(tint), QSize(14, 14));
    // The icon only repeats what the message says, so assistive tools are spared it.
    Accessibility::setHidden(*icon);
    row->addWidget(icon);
    // The label is handed back through the reference, so the banner can refill it later without
    // building the row again.
    message = bannerMessage(strip, wholeMessage);
    // The stretch gives the message all spare width, which pushes the buttons added later to the
    // right end.
    row->addWidget(message, 1);
    return row;
}

QPushButton *smallButton(const std::string &title, QWidget *parent) {
    auto *button = new QPushButton(ViewStyle::plainActionText(qs(title)), parent);
    button->setFont(ViewStyle::systemFont(10.5));
    // In a dialog, Enter would press an auto-default button; these are to act only when picked
    // themselves.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// CompilePopoverState

void CompilePopoverState::setIsPresented(bool value) {
    // Stops the echo between state and popup: hiding the popup makes eventFilter() set false once
    // more, and that second call ends here without a signal.
    if (isPresented_ == value)
        return;
    // Stored before the signals go out, because showPopoverState() reads the state back while
    // handling them.
    isPresented_ = value;
    Q_EMIT isPresentedChanged();
    Q_EMIT changed();
}

// CountLabel

CountLabel::CountLabel(std::string symbol, QWidget *parent) : QWidget(parent), symbol_(std::move(symbol)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    icon_ = new QLabel(this);
    row->addWidget(icon_);
    number_ = ViewStyle::plainLabel({}, ViewStyle::systemFont(10.5), this);
    row->addWidget(number_);
    // Read as its help text alone, not as a symbol and a bare number.
    Accessibility::setCombined(*this);
}

// Shows a count with its colour and help text, and does the work only when one of the three
// differs from what is shown. The tooltip doubles as the memory of the last help text. A new label
// has no number yet, so its first call goes through.
void CountLabel::setValue(long long count, const QColor &colour, const QString &help) {
    const QString number = qs(VelaCore::tr("%lld", count));
    if (number == number_->text() && colour == colour_ && help == toolTip())
        return;
    colour_ = colour;
    number_->setText(number);
    ViewStyle::setTextColour(*number_, colour);
    // The pixmap has the colour and the pixel ratio baked in, so it has to be made anew for
    // another colour.
    icon_->setPixmap(Symbols::pixmap(symbol_, colour, QSize(12, 12), devicePixelRatioF()));
    setToolTip(help);
    setAccessibleName(help);
}

QString CountLabel::text() const {
    return number_->text();
}

// StatusBarView

StatusBarView::StatusBarView(WorkspaceModel &workspace, QWidget *parent)
    : QWidget(parent), workspace_(workspace), ui_(new CompilePopoverState(this)) {
    setFixedHeight(height);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);

    // This widget and filler_ have the same stretch and take turns: followDocument() shows the one
    // and hides the other, so the status message stays at the right end with or without a
    // document.
    documentItems_ = new QWidget(this);
    auto *items = new QHBoxLayout(documentItems_);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(10);
    auto *counts = new QHBoxLayout;
    counts->setSpacing(8);
    translated_ = new CountLabel("checkmark.circle.fill", documentItems_);
    fuzzy_ = new CountLabel("questionmark.circle.fill", documentItems_);
    untranslated_ = new CountLabel("circle", documentItems_);
    errors_ = new CountLabel("exclamationmark.circle.fill", documentItems_);
    for (CountLabel *count : {translated_, fuzzy_, untranslated_, errors_})
        counts->addWidget(count);
    items->addLayout(counts);

    progress_ = new QProgressBar(documentItems_);
    // A thousand steps let the bar move by tenths of a percent; showCounts() scales the progress
    // to match.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedSize(74, 6);
    items->addWidget(progress_, 0, Qt::AlignVCenter);
    QFont percentFont = ViewStyle::systemFont(10, QFont::Medium);
    percent_ = ViewStyle::plainLabel({}, percentFont, documentItems_);
    // The width of the longest value is reserved up front, so going from 9% to 10% or 100% does
    // not shift the path beside it.
    percent_->setMinimumWidth(QFontMetrics(percentFont).horizontalAdvance(QStringLiteral("100%")) + 2);
    ViewStyle::setTextTint(*percent_, Color::secondary);
    items->addWidget(percent_);
    progressDivider_ = verticalDivider(documentItems_);
    items->addWidget(progressDivider_);

    auto *fileButton = new PlainButton(4, documentItems_);
    fileButton_ = fileButton;
    auto *fileRow = new QHBoxLayout(fileButton);
    fileRow->setContentsMargins(2, 2, 2, 2);
    fileRow->setSpacing(5);
    auto *folder = new QLabel(fileButton);
    Symbols::setPixmap(*folder, "folder", Color::secondary, QSize(12, 12));
    fileRow->addWidget(folder);
    path_ = new ElidedLabel(fileButton);
    path_->setFont(ViewStyle::systemFont(10.5));
    ViewStyle::setTextTint(*path_, Color::secondary);
    fileRow->addWidget(path_, 1);
    // The labels lie on top of the button and would otherwise take the clicks and hovers meant for
    // it.
    for (QWidget *child : {static_cast<QWidget *>(folder), static_cast<QWidget *>(path_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    fileButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    fileButton->onContextMenu = [this](QContextMenuEvent *event) {
        QMenu *menu = createFileMenu();
        // popup() returns at once, so the menu must outlive this handler; deleting itself on close
        // keeps menus from piling up as children of the bar.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    };
    items->addWidget(fileButton, 1);
    items->addWidget(verticalDivider(documentItems_));

    auto *compileButton = new PlainButton(4, documentItems_);
    compileButton_ = compileButton;
    auto *compileRow = new QHBoxLayout(compileButton);
    compileRow->setContentsMargins(2, 2, 2, 2);
    compileRow->setSpacing(5);
    compileIcon_ = new QLabel(compileButton);
    compileRow->addWidget(compileIcon_);
    compileText_ = ViewStyle::plainLabel({}, ViewStyle::systemFont(10.5), compileButton);
    ViewStyle::setTextTint(*compileText_, Color::secondary);
    compileRow->addWidget(compileText_);
    // As with the path, the mouse has to reach the button beneath the icon and text.
    for (QWidget *child : {static_cast<QWidget *>(compileIcon_), static_cast<QWidget *>(compileText_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    compileButton->setToolTip(qs(VelaCore::tr("Подробиці компіляції MO")));
    items->addWidget(compileButton);
    row->addWidget(documentItems_, 1);

    filler_ = new QWidget(this);
    filler_->setMinimumWidth(8);
    filler_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(filler_, 1);

    status_ = ViewStyle::plainLabel({}, ViewStyle::systemFont(10.5), this);
    // The message keeps its own preferred width, and the document items or the filler take what is
    // left.
    status_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    ViewStyle::setTextTint(*status_, Color::secondary);
    row->addWidget(status_);

    // The hairline laid over the bar's top edge, above whatever the row shows there.
    topDivider_ = ViewStyle::separatorLine(Qt::Horizontal, this);
    topDivider_->setObjectName(QStringLiteral("statusBarDivider"));
    topDivider_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The details popover: a popup that closes on a click outside, without passing that click on (so a
    // click on the compile button closes it rather than opening it again).
    popover_ = new QFrame(this, Qt::Popup);
    popover_->setAttribute(Qt::WA_NoMouseReplay);
    popover_->setFrameShape(QFrame::StyledPanel);
    popover_->setFixedWidth(360);
    auto *column = new QVBoxLayout(popover_);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(ViewStyle::plainLabel(qs(VelaCore::tr("Компіляція MO")),
                                            ViewStyle::systemFont(13, QFont::DemiBold), popover_));
    details_ = ViewStyle::plainLabel({}, ViewStyle::monospacedFont(11), popover_);
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(details_);
    compileNow_ =
        new QPushButton(ViewStyle::plainActionText(qs(VelaCore::tr("Скомпілювати зараз"))), popover_);
    compileNow_->setAutoDefault(false);
    column->addWidget(compileNow_, 0, Qt::AlignLeft);
    // The popup can close without the button being involved; watching its hide event is how the
    // state learns of it.
    popover_->installEventFilter(this);

    connect(fileButton_, &QAbstractButton::clicked, this, &StatusBarView::reveal);
    // Only the state is flipped here; showPopoverState() does the showing and hiding in answer to
    // the signal.
    connect(compileButton_, &QAbstractButton::clicked, this,
            [this] { ui_->setIsPresented(!ui_->isPresented()); });
    connect(compileNow_, &QPushButton::clicked, this, [this] {
        // The document is looked up at the click, as the current one may have changed since the
        // popover was built.
        if (auto document = workspace_.currentDocument())
            workspace_.compile(*document);
    });
    connect(ui_, &CompilePopoverState::isPresentedChanged, this, &StatusBarView::showPopoverState);
    // Both signals can change which document is current, so both lead to followDocument().
    parts_.markOn(&workspace_, &WorkspaceModel::documentsChanged, {Part::document});
    parts_.markOn(&workspace_, &WorkspaceModel::selectedDocumentIDChanged, {Part::document});
    parts_.markOn(&workspace_, &WorkspaceModel::statusMessageChanged, {Part::statusLine});
    // The MO file's place (shown by the popover's Compile Now) follows the extra folder.
    parts_.markOn(&workspace_.preferences(), &Preferences::extraMODirectoryChanged, {Part::compile});
    // The counts and the compile state are drawn in status colours of the palette.
    ViewStyle::followPalette(*this, "status", [this] { refresh(); });
}

StatusBarView::~StatusBarView() {
    // The popover is a child and is deleted only after this body has run; without the filter, its
    // hide event no longer comes to an object that is being taken apart.
    popover_->removeEventFilter(this);
}

// Gives the whole path, even where the label has room for only a piece of it.
QString StatusBarView::shownPath() const {
    return path_->fullText();
}

QString StatusBarView::compileLabel() const {
    return compileText_->text();
}

// Each call makes a new menu. The bar is its parent and frees it at the latest; the context menu
// handler has it deleted on closing.
QMenu *StatusBarView::createFileMenu() {
    auto *menu = new QMenu(this);
    menu->addAction(ViewStyle::plainActionText(qs(VelaCore::tr("Показати в теці"))), this,
                    &StatusBarView::reveal);
    menu->addAction(ViewStyle::plainActionText(qs(VelaCore::tr("Скопіювати шлях"))), this,
                    [this] { workspace_.copyCurrentPath(); });
    return menu;
}

// Goes by the workspace's current document at the time of the call and does nothing when there is
// none.
void StatusBarView::reveal() {
    if (auto document = workspace_.currentDocument())
        workspace_.services().fileRevealer.reveal(document->url());
}

// Brings the popup in line with the state. The visibility is compared as well, so a signal that
// comes after the popup has already hidden itself changes nothing.
void StatusBarView::showPopoverState() {
    if (ui_->isPresented() && !popover_->isVisible()) {
        // The details text and the compile button may still be out of date; they are drawn first
        // so that adjustSize() measures what will be shown.
        parts_.drawStale();
        popover_->adjustSize();
        const QPoint below = compileButton_->mapToGlobal(QPoint(0, 0));
        // Lines up the right edges and leaves 4 pixels above the button. For a button at (900,
        // 700) that is 100 wide and a popover of 360 by 200, x is 900 + 100 - 360 = 640 and y is
        // 700 - 200 - 4 = 496.
        popover_->move(below.x() + compileButton_->width() - popover_->width(),
                       below.y() - popover_->height() - 4);
        popover_->show();
    } else if (!ui_->isPresented() && popover_->isVisible()) {
        popover_->hide();
    }
}

void StatusBarView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The hairline is in no layout, so it has to be stretched to the new width by hand, then
    // raised above its siblings.
    topDivider_->setGeometry(0, 0, width(), 1);
    topDivider_->raise();
}

bool StatusBarView::eventFilter(QObject *watched, QEvent *event) {
    // Closed by a click outside or Escape: the state follows.
    if (watched == popover_ && event->type() == QEvent::Hide)
        ui_->setIsPresented(false);
    // The hide event is only observed, not swallowed, so the popover still handles it as usual.
    return QWidget::eventFilter(watched, event);
}

// Marks everything and draws it in the same call, for changes such as a new palette that touch
// every part at once.
void StatusBarView::refresh() {
    parts_.markAll();
    parts_.drawStale();
}

// Brings one part up to date. The document part is handled before shown_ is read because it is the
// part that sets it. Counts, path and compile state are skipped while no document is followed;
// their widgets are hidden then.
void StatusBarView::draw(Part part) {
    if (part == Part::document)
        return followDocument();
    if (part == Part::statusLine) {
        const QString status = qs(workspace_.statusMessage());
        ViewStyle::setPlainText(*status_, status);
        // An empty message hides the label altogether, so that it takes neither width nor spacing
        // in the row.
        status_->setVisible(!status.isEmpty());
        return;
    }
    PODocument *document = shown_.get();
    if (!document)
        return;
    if (part == Part::counts)
        showCounts(*document);
    else if (part == Part::path)
        showPath(*document);
    else if (part == Part::compile)
        showCompileState(*document);
}

// The current document's parts are drawn again when it changes; a keystroke that leaves the counts as they
// were draws nothing here.
void StatusBarView::followDocument() {
    const auto document = workspace_.currentDocument();
    documentItems_->setVisible(document != nullptr);
    filler_->setVisible(document == nullptr);
    // The popover describes a document, so it may not stay open once there is none; this goes
    // through the state, which hides the popup.
    if (!document && ui_->isPresented())
        ui_->setIsPresented(false);
    // The visibility above is set on each call, but connections are made only when another
    // document is followed; repeating them for the same one would pile them up.
    if (!shown_.follow(document.get()))
        return;
    if (document) {
        // The signals are tied to the document now shown, and the connections are kept with
        // shown_, next to the document they belong to.
        PODocument *observed = document.get();
        shown_.connections.add(parts_.markOn(observed, &PODocument::statsChanged, {Part::counts}));
        // The file's name decides whether it is a template (no progress) and where its MO file goes.
        shown_.connections.add(
            parts_.markOn(observed, &PODocument::urlChanged, {Part::counts, Part::path, Part::compile}));
        shown_.connections.add(
            parts_.markOn(observed, &PODocument::isCompiledMOChanged, {Part::counts, Part::compile}));
        shown_.connections.add(parts_.markOn(observed, &PODocument::compileStateChanged, {Part::compile}));
    }
    // The new document's signals tell only of later changes, so the parts that depend on it are
    // marked here to be drawn a first time.
    parts_.markAfter(Part::document);
}

// Fills the four counters and the progress from the document's statistics. Colours are taken from
// the palette on each call, which is why a palette change has to come through here again.
void StatusBarView::showCounts(const PODocument &document) {
    const VelaCore::CatalogStats &stats = document.stats();
    const QPalette &palette = this->palette();
    translated_->setValue(stats.translated, Color::translated(palette),
                          qs(VelaCore::tr("Перекладено: %lld", static_cast<long long>(stats.translated))));
    fuzzy_->setValue(stats.fuzzy, Color::fuzzy(palette),
                     qs(VelaCore::tr("Нечіткі: %lld", static_cast<long long>(stats.fuzzy))));
    untranslated_->setValue(
        stats.untranslated, Color::secondary(palette),
        qs(VelaCore::tr("Без перекладу: %lld", static_cast<long long>(stats.untranslated))));
    errors_->setValue(stats.errors, Color::problem(palette),
                      qs(VelaCore::tr("Помилки: %lld", static_cast<long long>(stats.errors))));
    // The error counter appears from the first error on; the other three stay visible at zero.
    errors_->setVisible(stats.errors >= 1);

    // A template has no translations to measure, so the bar and the percentage are hidden, though
    // their values are still set.
    const bool isTemplate = document.isTemplate();
    progress_->setVisible(!isTemplate);
    percent_->setVisible(!isTemplate);
    // Adding 0.5 before the cast rounds to the nearest step, as the cast alone cuts off: 0.4567
    // becomes 456.7, then 457.2, and the bar is set to 457.
    progress_->setValue(static_cast<int>(stats.progress() * 1000 + 0.5));
    percent_->setText(qs(VelaCore::tr("%lld%%", static_cast<long long>(stats.percent()))));
    percent_->setAccessibleName(
        qs(VelaCore::tr("Перекладено %lld%%", static_cast<long long>(stats.percent()))));
    // The bar shows no text of its own, so it is read out with the same phrase as the percentage.
    progress_->setAccessibleName(percent_->accessibleName());
}

void StatusBarView::showPath(const PODocument &document) {
    const QString path = qs(document.url().string());
    path_->setFullText(path);
    // Qt treats a tooltip that looks like markup as rich text, and a path may hold such
    // characters, hence plainToolTip().
    fileButton_->setToolTip(
        ViewStyle::plainToolTip(qs(VelaCore::tr("Показати в теці: %@", document.url().string()))));
    fileButton_->setAccessibleName(qs(VelaCore::tr("Шлях до файлу: %@", document.url().string())));
}

// Updates the icon and label in the bar and the details in the popover together, so the popover
// has its text ready even while it is closed.
void StatusBarView::showCompileState(const PODocument &document) {
    const CompileState &state = document.compileState();
    const StateLook look = lookOf(state, palette());
    const std::string locale = VelaCore::Localization::interfaceLanguage();
    // The icon is made again only when its look differs. From idle to skipped the colour stays but
    // the symbol changes, so it is redrawn; from stale to a success with skipped entries both
    // stay, and only the texts change.
    if (compileSymbol_ != look.symbol || compileColour_ != look.colour) {
        compileSymbol_ = look.symbol;
        compileColour_ = look.colour;
        compileIcon_->setPixmap(
            Symbols::pixmap(compileSymbol_, compileColour_, QSize(12, 12), devicePixelRatioF()));
    }
    ViewStyle::setPlainText(*compileText_, qs(state.shortLabel(locale)));
    compileButton_->setAccessibleName(compileText_->text());
    ViewStyle::setPlainText(*details_, qs(state.details(locale)));
    // With no place for an MO file there is nothing to compile to, so the button is not offered.
    compileNow_->setVisible(document.moURL().has_value());
}

// ExternalChangeBanner

ExternalChangeBanner::ExternalChangeBanner(PODocument &document, WorkspaceController &controller,
                                           QWidget *parent)
    : QWidget(parent), document_(&document), controller_(controller), workspace_(controller.workspace()) {
    QHBoxLayout *row = bannerRow(*this, Color::fuzzy, 0.10, "exclamationmark.triangle.fill", message_);
    // The row is the strip's layout, so the buttons are made as children of the strip and not of
    // the banner.
    QWidget *strip = row->parentWidget();
    reload_ = smallButton(VelaCore::tr("Перезавантажити"), strip);
    keep_ = smallButton(VelaCore::tr("Залишити моє"), strip);
    saveAs_ = smallButton(VelaCore::tr("Зберегти як…"), strip);
    for (QPushButton *button : {reload_, keep_, saveAs_})
        row->addWidget(button);

    connect(reload_, &QPushButton::clicked, this, &ExternalChangeBanner::confirmReload);
    connect(keep_, &QPushButton::clicked, this, [this] {
        // Tested at the click, because the banner may still be there when its document is gone.
        if (document_)
            document_->keepLocalChanges();
    });
    // saveCurrentAs() takes no document and works on the current one; refresh() therefore enables
    // this button only while the banner's document is current.
    connect(saveAs_, &QPushButton::clicked, this, [this] { controller_.saveCurrentAs(); });
    // What it shows: the message, whether the file is there to reload, whether the document is current.
    for (auto signal :
         {&PODocument::externalChangeChanged, &PODocument::externalMessageChanged, &PODocument::urlChanged})
        connect(&document, signal, this, &ExternalChangeBanner::refresh);
    connect(&workspace_, &WorkspaceModel::selectedDocumentIDChanged, this, &ExternalChangeBanner::refresh);
    connect(&workspace_, &WorkspaceModel::documentsChanged, this, &ExternalChangeBanner::refresh);
    // The signals report later changes only, so the first state is filled in by hand.
    refresh();
}

// Rebuilds the message and decides which buttons can be used. A document without a message of its
// own gets the general sentence about a change from outside.
void ExternalChangeBanner::refresh() {
    if (!document_)
        return;
    ViewStyle::setPlainText(*message_,
                            qs(document_->externalMessage().value_or(VelaCore::tr("Файл змінено ззовні."))));
    std::error_code error;
    // The overload with an error code does not throw; if the file cannot be examined it gives
    // false, and reloading is disabled as for a missing file.
    reload_->setEnabled(std::filesystem::exists(document_->url(), error));
    const auto current = workspace_.currentDocument();
    saveAs_->setEnabled(current && current->id() == document_->id());
}

// Asks nothing itself: the click is passed straight to the controller, provided the document still
// exists.
void ExternalChangeBanner::confirmReload() {
    if (document_)
        controller_.reloadFromDisk(*document_);
}

// LossyReadBanner

LossyReadBanner::LossyReadBanner(PODocument &document, WorkspaceController &controller, QWidget *parent)
    : QWidget(parent), document_(&document), controller_(controller), workspace_(controller.workspace()) {
    // What was lost is what the user must check: the note and its findings show whole.
    QHBoxLayout *row = bannerRow(*this, Color::fuzzy, 0.10, "exclamationmark.triangle.fill", message_,
                                 /*wholeMessage=*/true);
    // Saving elsewhere leaves the file on disk as it was, and this is the one action the banner
    // offers.
    saveAs_ = smallButton(VelaCore::tr("Зберегти як…"), row->parentWidget());
    row->addWidget(saveAs_);
    connect(saveAs_, &QPushButton::clicked, this, [this] { controller_.saveCurrentAs(); });
    // The notes come from the catalog's reading.
    connect(&document, &PODocument::catalogChanged, this, &LossyReadBanner::refresh);
    connect(&workspace_, &WorkspaceModel::selectedDocumentIDChanged, this, &LossyReadBanner::refresh);
    refresh();
}

void LossyReadBanner::refresh() {
    if (!document_)
        return;
    // What was lost and where: the first findings under the message, more of them in the tooltip.
    std::string shown = VelaCore::tr(
        "Файл прочитано з утратами: автозбереження вимкнено, а збереження спершу спитає, чи замінити файл.");
    // Each note starts with a line break, which sets it off from the sentence and from the note
    // before it.
    for (const std::string &note : document_->lossNotes(3))
        shown += "\n" + note;
    std::string all;
    // Here the break goes between notes only: A and B give A, a break, then B, with no blank first
    // line in the tooltip.
    for (const std::string &note : document_->lossNotes(20))
        all += (all.empty() ? "" : "\n") + note;
    ViewStyle::setPlainText(*message_, qs(shown));
    message_->setToolTip(ViewStyle::plainToolTip(qs(all)));
    const auto current = workspace_.currentDocument();
    // Same rule as in the banner for outside changes: the save acts on the current document, so
    // the two ids must match.
    saveAs_->setEnabled(current && current->id() == document_->id());
}

// ErrorBanner

ErrorBanner::ErrorBanner(const QString &message, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent), onDismiss_(std::move(onDismiss)) {
    QHBoxLayout *row = bannerRow(*this, Color::problem, 0.09, "xmark.octagon.fill", message_);
    close_ = smallButton(VelaCore::tr("Закрити"), row->parentWidget());
    row->addWidget(close_);
    connect(close_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a banner made without a handler simply ignores
        // the click. The banner does not hide itself; that is left to the handler.
        if (onDismiss_)
            onDismiss_();
    });
    setMessage(message);
}

// Lets the owner put a new text into a banner that is already showing, without building another.
void ErrorBanner::setMessage(const QString &message) {
    ViewStyle::setPlainText(*message_, message);
}

// SettingsProblemBanner

SettingsProblemBanner::SettingsProblemBanner(Preferences &preferences, QWidget *parent)
    : QWidget(parent), preferences_(preferences) {
    QHBoxLayout *row = bannerRow(*this, Color::problem, 0.09, "xmark.octagon.fill", message_,
                                 /*wholeMessage=*/true);
    close_ = smallButton(VelaCore::tr("Закрити"), row->parentWidget());
    row->addWidget(close_);
    // The click only tells the preferences; the banner goes away when their signal brings
    // refresh() round and no problem is left.
    connect(close_, &QPushButton::clicked, this, [this] { preferences_.dismissSettingsProblem(); });
    connect(&preferences_, &Preferences::settingsProblemChanged, this, &SettingsProblemBanner::refresh);
    refresh();
}

void SettingsProblemBanner::refresh() {
    const auto &problem = preferences_.settingsProblem();
    // Without a problem the old text stays in the label, unseen because the whole banner is hidden
    // below.
    if (problem)
        ViewStyle::setPlainText(*message_, qs(problem->title + "\n" + problem->message));
    setVisible(problem.has_value());
}

} // namespace VelaUI
