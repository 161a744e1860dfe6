#include "app/shell/WindowChrome.h"

#include "app/state/PODocument.h"
#include "app/state/WorkspaceModel.h"
#include "app/views/EntryList.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QListWidget>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace VelaUI {

using VelaCore::tr;

namespace WindowChrome {

QSplitter *widestSplitter(QWidget *root) {
    if (!root)
        return nullptr;
    QSplitter *best = nullptr;
    auto *self = qobject_cast<QSplitter *>(root);
    if (self && self->count() > 0)
        best = self;
    for (QObject *child : root->children())
        if (auto *widget = qobject_cast<QWidget *>(child))
            if (QSplitter *found = widestSplitter(widget); found && (!best || found->width() > best->width()))
                best = found;
    return best;
}

QString title(const QString &fileName) {
    return fileName.isEmpty() ? QStringLiteral("Quillmarch") : QStringLiteral("Quillmarch — ") + fileName;
}

} // namespace WindowChrome

namespace {

// Until the main view exists: the open files on the left, the entry list of the current one, and the
// editor's pane 500 wide at the right.
class MainViewStandIn : public QSplitter {
public:
    explicit MainViewStandIn(WorkspaceModel &workspace) : QSplitter(Qt::Horizontal), workspace_(workspace) {
        files_ = new QListWidget(this);
        files_->setMinimumWidth(180);
        entries_ = new EntryListView(nullptr, &workspace, this);
        auto *editor = new QWidget(this);
        editor->setMinimumWidth(500);
        editor->setMaximumWidth(500);
        addWidget(files_);
        addWidget(entries_);
        addWidget(editor);
        setStretchFactor(1, 1);
        setSizes({240, 580, 500});
        connect(&workspace, &WorkspaceModel::changed, this, [this] { show(); });
        connect(files_, &QListWidget::currentRowChanged, this, [this](int row) {
            const auto &documents = workspace_.documents();
            if (row >= 0 && row < static_cast<int>(documents.size()))
                workspace_.setSelectedDocumentID(documents[static_cast<std::size_t>(row)]->id());
        });
        show();
    }

private:
    void show() {
        const auto &documents = workspace_.documents();
        QStringList names;
        for (const auto &document : documents)
            names.push_back(qs(document->url().filename().string()));
        QStringList shown;
        for (int i = 0; i < files_->count(); ++i)
            shown.push_back(files_->item(i)->text());
        if (shown != names) {
            const QSignalBlocker blocker(files_);
            files_->clear();
            for (const QString &name : names)
                files_->addItem(
                    ViewStyle::plainActionText(name).replace(QStringLiteral("&&"), QStringLiteral("&")));
        }
        const auto current = workspace_.currentDocument();
        const auto at = std::find(documents.begin(), documents.end(), current);
        if (at != documents.end() && files_->currentRow() != at - documents.begin()) {
            const QSignalBlocker blocker(files_);
            files_->setCurrentRow(static_cast<int>(at - documents.begin()));
        }
        if (entries_->document() != current.get())
            entries_->setDocument(current.get());
    }

    WorkspaceModel &workspace_;
    QListWidget *files_;
    EntryListView *entries_;
};

} // namespace

MainWindow::MainWindow(WorkspaceModel &workspace, QWidget *content) : workspace_(workspace) {
    setObjectName(QStringLiteral("mainWindow"));
    if (content) {
        toolBar_ = content->findChild<QToolBar *>();
    } else {
        toolBar_ = addToolBar(QStringLiteral("main"));
        toolBar_->setObjectName(QStringLiteral("mainToolBar"));
        QAction *open = toolBar_->addAction(Symbols::icon("doc.text"), qs(VelaCore::tr("Відкрити…")));
        connect(open, &QAction::triggered, &workspace_, &WorkspaceModel::presentOpenPanel);
        QAction *settings =
            toolBar_->addAction(Symbols::icon("gearshape"), qs(VelaCore::tr("Налаштування…")));
        connect(settings, &QAction::triggered, &workspace_, [this] { workspace_.showSettings(); });
        content = new MainViewStandIn(workspace);
    }
    setCentralWidget(content);
    resize(defaultWindowSize);
    workspace_.setMainWindow(this);
    connect(&workspace_, &WorkspaceModel::changed, this, &MainWindow::scheduleInstall);
    install();
}

MainWindow::~MainWindow() {
    if (workspace_.mainWindow() == this)
        workspace_.setMainWindow(nullptr);
}

void MainWindow::scheduleInstall() {
    if (installPending_)
        return;
    installPending_ = true;
    QTimer::singleShot(0, this, [this] { install(); });
}

void MainWindow::install() {
    installPending_ = false;
    const auto current = workspace_.currentDocument();
    const QString name = current ? qs(current->url().filename().string()) : QString();
    const QString title = WindowChrome::title(name) + QStringLiteral("[*]");
    if (windowTitle() != title)
        setWindowTitle(title);
    const auto &documents = workspace_.documents();
    const bool edited =
        std::any_of(documents.begin(), documents.end(), [](const auto &d) { return d->isDirty(); });
    if (isWindowModified() != edited)
        setWindowModified(edited);
    // Every toolbar, the main view's own included, shows text under its icons and cannot be hidden.
    for (QToolBar *bar : findChildren<QToolBar *>()) {
        if (bar->toolButtonStyle() != Qt::ToolButtonTextUnderIcon)
            bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->toggleViewAction()->setVisible(false);
        bar->toggleViewAction()->setEnabled(false);
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    QSplitter *splitter = WindowChrome::widestSplitter(centralWidget());
    if (splitter != splitter_) {
        splitter_ = splitter;
        styleDividers();
    }
    // The file list stays: its pane cannot be collapsed, and one collapsed before opens again.
    if (splitter_ && splitter_->count() > 0) {
        splitter_->setCollapsible(0, false);
        QList<int> sizes = splitter_->sizes();
        if (!sizes.isEmpty() && sizes.front() == 0 && splitter_->width() > 0) {
            sizes.front() = std::max(splitter_->widget(0)->minimumSizeHint().width(), 1);
            splitter_->setSizes(sizes);
        }
    }
}

void MainWindow::styleDividers() {
    if (!splitter_)
        return;
    // Black lines on dark palettes, light grey on light ones.
    const QColor line = Color::isDark(palette()) ? QColor(Qt::black) : QColor::fromRgbF(0.78f, 0.78f, 0.78f);
    splitter_->setHandleWidth(1);
    for (int i = 1; i < splitter_->count(); ++i) {
        QSplitterHandle *handle = splitter_->handle(i);
        QPalette palette = handle->palette();
        palette.setColor(QPalette::Window, line);
        handle->setPalette(palette);
        handle->setAutoFillBackground(true);
    }
}

void MainWindow::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        styleDividers();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // The termination check is the last and only veto: once it approves, nothing may keep the window.
    if (!workspace_.prepareForTermination()) {
        event->ignore();
        return;
    }
    event->accept();
    workspace_.mainWindowWillClose();
}

} // namespace VelaUI
