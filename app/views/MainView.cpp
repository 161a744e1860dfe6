/*
 * Lays out the window's content (tool bar, settings banner, sidebar, a page for the current
 * document or an empty page, status bar) and keeps it in step with the workspace. Signals mostly
 * don't redraw: they mark parts as stale in parts_, and draw() brings a stale part up to date. The
 * document part settles which document shown_ holds, and the banners and the tool bar read it from
 * there, so it has to be drawn before them. The rest is the window's own business: alerts, title
 * and edited mark, closing, and files dropped anywhere on it, line edits included.
 */
#include "app/views/MainView.h"

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/FileNames.h"
#include "app/state/platform/Notifications.h"
#include "app/views/EntryEditorView.h"
#include "app/views/EntryList.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/Shortcuts.h"
#include "app/views/SidebarView.h"
#include "app/views/StatusBarView.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace VelaUI {

namespace {

// Over the whole content while files are dragged over the window; it takes no clicks and no drops.
class DropHighlight final : public QWidget {
public:
    explicit DropHighlight(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The widget paints only a thin tint and a card, so Qt must not lay a background first:
        // the panes below stay readable through it.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = Color::accent(palette());
        painter.fillRect(rect(), Color::withOpacity(accent, 0.08));

        const QString text = qs(VelaCore::tr("Відпустіть файли .po, .pot або .mo"));
        const QFont font = ViewStyle::systemFont(13, QFont::DemiBold);
        const QFontMetrics metrics(font);
        // Symbol (36), gap (8) and one line of text, stacked; the card adds 26 of padding on each
        // side. A text 240 wide and 16 high gives a content of 240 by 60 and a card of 292 by 112.
        const QSize content(std::max(metrics.horizontalAdvance(text), 36), 36 + 8 + metrics.height());
        QRectF card(QPointF(0, 0), QSizeF(content.width() + 52, content.height() + 52));
        card.moveCenter(QRectF(rect()).center());
        QPainterPath cardShape;
        cardShape.addRoundedRect(card, 14, 14);
        painter.fillPath(cardShape, palette().color(QPalette::Window));
        // Half the symbol's width left of the centre, and one padding below the card's top.
        const QRectF symbol(card.center().x() - 18, card.top() + 26, 36, 36);
        Symbols::paint(painter, symbol, "arrow.down.doc", Color::primary(palette()));
        painter.setFont(font);
        painter.setPen(Color::primary(palette()));
        // The box spans the whole card, so centring in it centres the text under the symbol. With
        // the 112 high card the symbol ends at 62 and the text runs from 70 to 86, leaving 26
        // below.
        painter.drawText(QRectF(card.left(), symbol.bottom() + 8, card.width(), metrics.height()),
                         Qt::AlignCenter, text);

        QPen dashed(accent, 2);
        dashed.setDashPattern({3.5, 2.5}); // 7 on, 5 off at a width of 2
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline, so with an inset of 9 and a width of 2 the frame
        // covers 8 to 10 pixels from the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(9, 9, -9, -9), 10, 10);
    }
};

// Only files on this machine open; a web link or plain text is no drop for the window.
bool carriesLocalFiles(const QMimeData *mime) {
    if (!mime || !mime->hasUrls())
        return false;
    // One local file is enough: a mix of files and web links is accepted, and dropEvent passes
    // over what has no local path.
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

// The application-wide filter asks this first, so that ordinary events skip the handling of drags.
bool isDragEvent(QEvent::Type type) {
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave ||
           type == QEvent::Drop;
}

} // namespace

// Builds the widgets first, then connects the signals, and only then draws the first state,
// because the handlers reach for nearly all of the widgets made here.
MainView::MainView(WorkspaceController &controller, QWidget *parent)
    : QWidget(parent), controller_(controller), workspace_(controller.workspace()) {
    setMinimumSize(minimumWidth, minimumHeight);
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolBar();
    column->addWidget(toolBar_);
    // Above the files and the empty page alike: the settings concern the whole window.
    settingsBanner_ = new SettingsProblemBanner(workspace_.preferences(), this);
    column->addWidget(settingsBanner_);

    auto *split = new QHBoxLayout;
    split->setSpacing(0);
    sidebar_ = new SidebarView(controller_, this);
    sidebar_->setFixedWidth(sidebarWidth);
    split->addWidget(sidebar_);
    QFrame *sidebarEdge = ViewStyle::separatorLine(Qt::Vertical, this);
    sidebarEdge->setObjectName(QStringLiteral("sidebarDivider"));
    split->addWidget(sidebarEdge);

    detail_ = new QStackedWidget(this);
    emptyState_ = new EmptyStateView(controller_, detail_);
    detail_->addWidget(emptyState_);
    documentPage_ = new QWidget(detail_);
    auto *page = new QVBoxLayout(documentPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // From top to bottom: external change, unconfirmed loss, error. The first two are made on
    // demand and inserted at positions counted from the top, so the error banner, added here once
    // and then only shown or hidden, stays last.
    bannerColumn_ = new QVBoxLayout;
    bannerColumn_->setSpacing(0);
    page->addLayout(bannerColumn_);
    errorBanner_ = new ErrorBanner(
        {},
        [this] {
            // Looked up when the button is pressed, since this one banner serves whichever
            // document is current.
            if (auto document = workspace_.currentDocument())
                document->setLastError(std::nullopt);
        },
        documentPage_);
    errorBanner_->hide();
    bannerColumn_->addWidget(errorBanner_);
    auto *panes = new QHBoxLayout;
    panes->setSpacing(0);
    // List and editor start with no document; followDocument hands them the current one and swaps
    // it later, so both live as long as the page.
    entryList_ = new EntryListView(nullptr, &workspace_, workspace_.notifications(), documentPage_);
    entryList_->setMinimumWidth(listMinimumWidth);
    panes->addWidget(entryList_, 1);
    // The gap in which the divider between list and editor is drawn.
    QFrame *divider = ViewStyle::separatorLine(Qt::Vertical, documentPage_);
    divider->setObjectName(QStringLiteral("editorDivider"));
    divider->setFixedWidth(1);
    panes->addWidget(divider);
    entryEditor_ = new EntryEditorView(nullptr, &workspace_, workspace_.notifications(), documentPage_);
    // The editor keeps its width and the list, with the stretch, takes up what a wider window
    // gives.
    entryEditor_->setFixedWidth(editorWidth);
    entryEditor_->setTabPredecessor(entryList_->entryList());
    panes->addWidget(entryEditor_);
    page->addLayout(panes, 1);
    detail_->addWidget(documentPage_);
    split->addWidget(detail_, 1);
    column->addLayout(split, 1);

    statusBar_ = new StatusBarView(workspace_, this);
    column->addWidget(statusBar_);

    // In no layout, as it lies over the other widgets: resizeEvent gives it its size, and raise()
    // puts it back on top when it is shown.
    dropHighlight_ = new DropHighlight(this);
    dropHighlight_->hide();

    parts_.markOn(&workspace_, &WorkspaceModel::documentsChanged, {Part::document, Part::chrome});
    connect(&workspace_, &WorkspaceModel::documentsChanged, this, &MainView::followDocuments);
    parts_.markOn(&workspace_, &WorkspaceModel::selectedDocumentIDChanged, {Part::document});
    parts_.markOn(&workspace_, &WorkspaceModel::aiConfiguredChanged, {Part::toolbar});
    // A change of this directory makes the tool bar ask canCompile() again.
    parts_.markOn(&workspace_.preferences(), &Preferences::extraMODirectoryChanged, {Part::toolbar});
    connect(&workspace_, &WorkspaceModel::alertChanged, this, &MainView::showAlert);
    connect(&workspace_, &WorkspaceModel::isDropTargetChanged, this, [this] {
        dropHighlight_->setVisible(workspace_.isDropTarget());
        dropHighlight_->raise();
    });
    // The preference hides the bar at once, not a turn later.
    connect(&workspace_.preferences(), &Preferences::showStatusBarChanged, this, [this] {
        parts_.mark(Part::statusBar);
        parts_.drawStale();
    });
    // A one-line field would take a dropped file as text, its path typed in; the window opens it instead.
    qApp->installEventFilter(this);
    // The connections above report later changes only, so the present state is taken over by hand.
    // An alert already waiting stays unseen here while the window is hidden; showEvent takes it
    // up.
    followDocuments();
    refresh();
    showAlert();
}

MainView::~MainView() {
    if (hookedWindow_)
        hookedWindow_->removeEventFilter(this);
    // The box's finished handler calls into the workspace through this view, so the box goes
    // first, while the view is still whole.
    delete alertBox_;
}

// Makes the actions from one table, whose order is the order in the bar, then connects them. The
// actions live as long as the view; showToolBar only hides, disables or relabels them.
void MainView::buildToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setAccessibleName(qs(VelaCore::tr("Панель інструментів")));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setIconSize(QSize(18, 18));
    struct Definition {
        Item item;
        const char *symbol;
        std::string title;
        std::string help;
    };
    const Definition definitions[] = {
        {Item::previous, "chevron.up", VelaCore::tr("Попередній"), VelaCore::tr("Попередній запис (⇧⌘↩)")},
        {Item::next, "chevron.down", VelaCore::tr("Наступний"), VelaCore::tr("Наступний запис (⌘↩)")},
        {Item::open, "folder", VelaCore::tr("Відкрити"), VelaCore::tr("Відкрити PO, POT або MO (⌘O)")},
        {Item::save, "square.and.arrow.down", VelaCore::tr("Зберегти"),
         VelaCore::tr("Зберегти та автоматично зібрати MO (⌘S)")},
        {Item::compile, "hammer", VelaCore::tr("Зібрати MO"), VelaCore::tr("Скомпілювати MO (⇧⌘B)")},
        {Item::properties, "doc.badge.gearshape", VelaCore::tr("Властивості"),
         VelaCore::tr("Властивості поточного перекладу (⌥⌘P)")},
        {Item::aiTranslation, "sparkles", VelaCore::tr("ШІ-переклад"), {}},
        {Item::settings, "gearshape", VelaCore::tr("Налаштування"), VelaCore::tr("Налаштування (⌘,)")},
    };
    for (const Definition &definition : definitions) {
        auto *action = new QAction(Symbols::icon(definition.symbol),
                                   ViewStyle::plainActionText(qs(definition.title)), this);
        // The AI action has no help text here because showToolBar writes its tooltip anew each
        // time it runs.
        if (!definition.help.empty())
            action->setToolTip(Shortcuts::withDesktopKeys(qs(definition.help)));
        // Stored under the item's enum value, which is how action() finds it; a new Item needs a
        // row in the table before action() can be asked for it.
        actions_[static_cast<int>(definition.item)] = action;
        toolBar_->addAction(action);
        if (definition.item == Item::next) {
            // Kept in a member so that it can be hidden together with the two navigation buttons.
            // The expanding spacer after it pushes the remaining buttons to the far end.
            navigationSeparator_ = toolBar_->addSeparator();
            auto *spacer = new QWidget(toolBar_);
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            toolBar_->addWidget(spacer);
        }
    }
    connect(action(Item::previous), &QAction::triggered, this, [this] { goToEntry(false); });
    connect(action(Item::next), &QAction::triggered, this, [this] { goToEntry(true); });
    connect(action(Item::open), &QAction::triggered, this, [this] { controller_.presentOpenPanel(); });
    // The handlers ask for the current document at the moment of the click, so nothing has to be
    // reconnected when another one is selected.
    connect(action(Item::save), &QAction::triggered, this, [this] {
        if (auto document = workspace_.currentDocument())
            controller_.save(*document);
    });
    connect(action(Item::compile), &QAction::triggered, this, [this] {
        if (auto document = workspace_.currentDocument())
            workspace_.compile(*document);
    });
    connect(action(Item::properties), &QAction::triggered, this,
            [this] { workspace_.showTranslationProperties(false); });
    connect(action(Item::aiTranslation), &QAction::triggered, this,
            [this] { workspace_.presentAITranslation(); });
    connect(action(Item::settings), &QAction::triggered, this, [this] { workspace_.showSettings(); });
}

QAction *MainView::action(Item item) const {
    return actions_[static_cast<int>(item)];
}

// Does nothing while a document sheet is open, so the entry under the sheet can't change, and
// nothing without a document.
void MainView::goToEntry(bool next) {
    if (workspace_.isDocumentSheetOpen())
        return;
    auto document = workspace_.currentDocument();
    if (!document)
        return;
    if (next)
        document->selectNextEntry();
    else
        document->selectPreviousEntry();
}

// Draws everything before it returns, where a mark alone would wait for a later turn.
void MainView::refresh() {
    parts_.markAll();
    parts_.drawStale();
}

// Draws one stale part. Part::count is no part but the number of them; it is listed so that the
// switch covers the whole enum.
void MainView::draw(Part part) {
    switch (part) {
    case Part::document:
        return followDocument();
    case Part::banners:
        return showBanners(shown_.get());
    case Part::toolbar:
        return showToolBar(shown_.get());
    case Part::statusBar:
        return statusBar_->setVisible(workspace_.preferences().showStatusBar());
    case Part::chrome:
        return applyChrome();
    case Part::count:
        break;
    }
}

// Shows the current document and draws again what shows it when another one becomes current.
void MainView::followDocument() {
    const auto document = workspace_.currentDocument();
    detail_->setCurrentWidget(document ? documentPage_ : emptyState_);
    if (entryList_->document() != document.get())
        entryList_->setDocument(document.get());
    // Only a real change of document reaches setDocument; a pass for the same one leaves the
    // fields and the caret alone.
    if (entryEditor_->document() != document.get()) {
        // The editor's fields go with the document left; the keys typed next belong to the one shown.
        QWidget *focus = window()->focusWidget();
        // Has to be read before setDocument, which may take the focused field away. No focus at
        // all counts as the editor's, so a document opened into an idle window can be typed in at
        // once; focus elsewhere, say in the sidebar, stays there.
        const bool editorHadFocus = !focus || entryEditor_->isAncestorOf(focus);
        entryEditor_->setDocument(document.get());
        if (document && editorHadFocus)
            focusShownDocument();
    }
    // Going on only for a newly followed document keeps the connections below from being made
    // twice.
    if (!shown_.follow(document.get()))
        return;
    if (PODocument *observed = document.get()) {
        for (auto signal : {&PODocument::externalChangeChanged, &PODocument::hasUnconfirmedLossChanged,
                            &PODocument::lastErrorChanged})
            shown_.connections.add(parts_.markOn(observed, signal, {Part::banners}));
        // What the file is decides whether it compiles and takes AI translation, and names the window.
        for (auto signal : {&PODocument::urlChanged, &PODocument::isCompiledMOChanged})
            shown_.connections.add(parts_.markOn(observed, signal, {Part::toolbar, Part::chrome}));
        // The rows change with every edit; the buttons only follow whether there are any.
        shown_.connections.add(connect(observed, &PODocument::rowsChanged, this, [this] {
            // Equal values mean that the two disagree, as one says "empty" and the other "has
            // rows". Shown with rows and now empty: true equals true, so the bar is marked. Going
            // from 5 rows to 6: false against true, nothing to do.
            if (shown_.get() && shown_.get()->rows().empty() == shownHasRows_)
                parts_.mark(Part::toolbar);
        }));
    }
    // Another document makes stale what was drawn from the former one, even if none of the signals
    // above has fired.
    parts_.markAfter(Part::document);
}

// Watches all open documents, not just the current one, because isEdited counts unsaved changes in
// any of them. Runs on each change of the list and starts by dropping the old connections, so a
// document that stays open is not connected twice.
void MainView::followDocuments() {
    dirtyConnections_.clear();
    for (const auto &document : workspace_.documents())
        dirtyConnections_.add(parts_.markOn(document.get(), &PODocument::isDirtyChanged, {Part::chrome}));
}

// Null hides what needs a document; opening files, the settings and nothing else remain in the
// bar.
void MainView::showToolBar(PODocument *document) {
    const bool hasDocument = document != nullptr;
    const bool hasRows = hasDocument && !document->rows().empty();
    // Remembered for the rowsChanged handler, which compares later states with what the bar shows
    // now.
    shownHasRows_ = hasRows;
    for (Item item : {Item::previous, Item::next}) {
        action(item)->setVisible(hasDocument);
        action(item)->setEnabled(hasRows);
    }
    navigationSeparator_->setVisible(hasDocument);
    for (Item item : {Item::save, Item::compile, Item::properties, Item::aiTranslation})
        action(item)->setVisible(hasDocument);
    action(Item::compile)->setEnabled(hasDocument && document->canCompile());
    QAction *ai = action(Item::aiTranslation);
    // Holds the reason why AI translation can't run, or nothing when it can. The tooltip picks in
    // this order: the hint to set up a key if none is configured, then that reason, then the usual
    // help.
    const std::optional<std::string> aiUnavailable = workspace_.aiTranslationUnavailable();
    ai->setEnabled(!aiUnavailable);
    ai->setToolTip(Shortcuts::withDesktopKeys(
        qs(!workspace_.aiConfigured()
               ? VelaCore::tr("Налаштувати ШІ-переклад: додати API-ключ провайдера")
               : aiUnavailable.value_or(VelaCore::tr("Автоматичний ШІ-переклад (⌃⌘T)")))));
}

namespace {

// Keeps `banner` for `document` while `wanted`, made at `position` in the column on first need.
template <typename Banner>
void keepBanner(Banner *&banner, bool wanted, PODocument *document, WorkspaceController &controller,
                QWidget *page, QVBoxLayout *column, int position) {
    // A banner belongs to one document for life: for another one it is deleted and made again. The
    // pointer is taken by reference, so the member itself becomes null and showBanners can test
    // it.
    if (banner && (!wanted || banner->document() != document)) {
        delete banner;
        banner = nullptr;
    }
    if (wanted && !banner) {
        banner = new Banner(*document, controller, page);
        column->insertWidget(position, banner);
        // A child made after its parent is on screen stays hidden until it is shown.
        banner->show();
    }
}

} // namespace

// Puts the keyboard into the first text field of the entry shown, or into the entry list when the
// editor is on another page or has no fields.
void MainView::focusShownDocument() {
    const auto &forms = entryEditor_->forms();
    if (entryEditor_->page() == EntryEditorView::Page::entry && !forms.empty())
        forms.front().field->editor()->setFocus(Qt::OtherFocusReason);
    else
        entryList_->entryList()->setFocus(Qt::OtherFocusReason);
}

void MainView::showBanners(PODocument *document) {
    // A button gone with its banner leaves the keyboard on no widget at all (or on whatever came next in the
    // Tab chain): it goes on in the shown document, as after other commands.
    QPointer<QWidget> focus = window()->focusWidget();
    // Worked out before any banner is touched, since keepBanner may delete the very button that
    // has the focus; the QPointer then reads as null.
    const bool bannerHadFocus = focus && (errorBanner_->isAncestorOf(focus) ||
                                          (externalBanner_ && externalBanner_->isAncestorOf(focus)) ||
                                          (lossyBanner_ && lossyBanner_->isAncestorOf(focus)));
    keepBanner(externalBanner_, document && document->externalChange(), document, controller_, documentPage_,
               bannerColumn_, 0);
    // A banner that stays may have to tell of a newer change to the same file, so it is refreshed
    // even when it wasn't made just now.
    if (externalBanner_)
        externalBanner_->refresh();
    // Second when the external-change banner is there, otherwise first; in both cases above the
    // error banner.
    keepBanner(lossyBanner_, document && document->hasUnconfirmedLoss(), document, controller_, documentPage_,
               bannerColumn_, externalBanner_ ? 1 : 0);
    const bool error = document && document->lastError().has_value();
    if (error)
        errorBanner_->setMessage(qs(*document->lastError()));
    errorBanner_->setVisible(error);
    // Null if the focused button was deleted with its banner, invisible if it sits in the error
    // banner, which is only hidden. If the button is still on screen, the focus stays.
    if (bannerHadFocus && (!focus || !focus->isVisible()))
        focusShownDocument();
}

// Brings the box in line with the workspace's alert: none closes it, a first one opens it, a
// further one replaces its texts. The workspace holds the alert, so this can be called at any
// time.
void MainView::showAlert() {
    const auto &alert = workspace_.alert();
    if (!alert) {
        if (alertBox_)
            alertBox_->close();
        return;
    }
    // A box opened before its window shows is left behind the window, or apart from it, unseen.
    if (!window()->isVisible())
        return;
    if (!alertBox_) {
        alertBox_ = new QMessageBox(this);
        // Titles and messages can carry file names or other outside text, which must appear as
        // written and not be read as rich text.
        alertBox_->setTextFormat(Qt::PlainText);
        alertBox_->setIcon(QMessageBox::Warning);
        alertBox_->setWindowModality(Qt::WindowModal);
        // Each box serves until it is closed; the next alert makes a new one, for which alertBox_
        // has to read as null again.
        alertBox_->setAttribute(Qt::WA_DeleteOnClose);
        alertBox_->addButton(ViewStyle::plainActionText(qs(VelaCore::tr("OK"))), QMessageBox::AcceptRole);
        // Runs however the box is dismissed, by button or by Escape, so the workspace doesn't keep
        // an alert that has been seen.
        connect(alertBox_, &QMessageBox::finished, this, [this] { workspace_.setAlert(std::nullopt); });
        alertBox_->setText(qs(alert->title));
        alertBox_->setInformativeText(qs(alert->message));
        // open() returns at once and blocks only this window, unlike exec(), which would run its
        // own event loop inside the caller.
        alertBox_->open();
        return;
    }
    // A later alert joined the one showing: the same box shows the whole text.
    alertBox_->setText(qs(alert->title));
    alertBox_->setInformativeText(qs(alert->message));
}

QString MainView::windowName() const {
    const auto document = workspace_.currentDocument();
    if (!document)
        return QStringLiteral("Quillmarch");
    return QStringLiteral("Quillmarch — ") + qs(document->url().filename().string());
}

bool MainView::isEdited() const {
    for (const auto &document : workspace_.documents())
        if (document->isDirty())
            return true;
    return false;
}

// Null without a document, so callers have to check. The manager belongs to the document, so ask
// again after a switch instead of keeping the pointer.
UndoManager *MainView::undoManager() const {
    const auto document = workspace_.currentDocument();
    return document ? &document->undoManager() : nullptr;
}

bool MainView::shouldClose() {
    return controller_.prepareForTermination();
}

void MainView::applyChrome() {
    const QString name = windowName();
    const bool edited = isEdited();
    QWidget *window = this->window();
    // While the view is in no other window it is its own top level, and its title is left alone.
    if (window != this) {
        // Qt replaces the [*] with its edited mark, or with nothing, according to
        // setWindowModified; without the placeholder the mark has no place in the title.
        window->setWindowTitle(name + QStringLiteral("[*]"));
        window->setWindowModified(edited);
    }
    // Listeners hear only of a real change: a second edit to an already edited document leaves
    // name and flag as they were, and no signal goes out.
    if (name != appliedName_ || edited != appliedEdited_) {
        appliedName_ = name;
        appliedEdited_ = edited;
        Q_EMIT chromeChanged();
    }
}

void MainView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    QWidget *window = this->window();
    // An alert raised before the window showed (a file it was started with that failed to open) comes up
    // once the window is on screen, a turn later: the window itself is mapped only after this event.
    if (workspace_.alert() && !alertBox_)
        QMetaObject::invokeMethod(this, &MainView::showAlert, Qt::QueuedConnection);
    // Showing the same window again needs no second hook. If the view has moved to another window,
    // the filter leaves the old one and goes to the new.
    if (hookedWindow_ == window)
        return;
    if (hookedWindow_)
        hookedWindow_->removeEventFilter(this);
    hookedWindow_ = window;
    window->installEventFilter(this);
    workspace_.setMainWindow(window);
    // The title set before this may have gone to no window or to a former one, so it is applied
    // again to this one.
    applyChrome();
}

bool MainView::eventFilter(QObject *watched, QEvent *event) {
    if (isDragEvent(event->type())) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        // Fields in dialogs and other windows are not inside this view, and keep their own
        // handling of drops.
        if (!field || !isAncestorOf(field))
            return false;
        // Must come before the cast below: a leave event is not a QDropEvent and carries no data,
        // while enter, move and drop all derive from it.
        if (event->type() == QEvent::DragLeave) {
            workspace_.setIsDropTarget(false);
            return false; // the field ends its own drag too
        }
        auto *drop = static_cast<QDropEvent *>(event);
        if (!carriesLocalFiles(drop->mimeData()))
            return false; // text and links are typed in as usual
        if (event->type() == QEvent::Drop)
            dropEvent(drop);
        else if (event->type() == QEvent::DragEnter)
            dragEnterEvent(static_cast<QDragEnterEvent *>(event));
        else
            dragMoveEvent(static_cast<QDragMoveEvent *>(event));
        // The field never sees the event, so it neither shows a drop caret nor inserts the path.
        return true;
    }
    if (watched == hookedWindow_ && event->type() == QEvent::Close) {
        if (!shouldClose()) {
            // Ignoring the event is what keeps the window open; returning true stops it from
            // reaching the window itself.
            event->ignore();
            return true;
        }
        workspace_.mainWindowWillClose();
    }
    return QWidget::eventFilter(watched, event);
}

void MainView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    dropHighlight_->setGeometry(rect());
}

void MainView::dragEnterEvent(QDragEnterEvent *event) {
    if (!carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // Qt sends the moves and the drop only to a widget that has accepted the enter event.
    event->acceptProposedAction();
    workspace_.setIsDropTarget(true);
}

void MainView::dragMoveEvent(QDragMoveEvent *event) {
    // Moves are judged by the same test as the enter event, so the cursor shows the same answer
    // all the way across the window.
    if (carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainView::dragLeaveEvent(QDragLeaveEvent *event) {
    QWidget::dragLeaveEvent(event);
    workspace_.setIsDropTarget(false);
}

void MainView::dropEvent(QDropEvent *event) {
    // A drag that ends in a drop brings no leave event, so the highlight has to be taken down here
    // as well.
    workspace_.setIsDropTarget(false);
    event->acceptProposedAction();
    // Each file is its own open request, made on the next turn as the drop has ended.
    for (const QUrl &url : event->mimeData()->urls()) {
        auto path = FileNames::localPath(url);
        if (!path)
            continue;
        // The event's data is gone by the time the call runs, so the path is moved into it. Three
        // files dropped together give three calls, in the order of the list, and a link among them
        // is skipped.
        QMetaObject::invokeMethod(
            this, [this, path = std::move(*path)] { workspace_.open({path}, false); }, Qt::QueuedConnection);
    }
}

} // namespace VelaUI
