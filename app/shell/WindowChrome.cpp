#include "app/shell/WindowChrome.h"

#include "app/ai/AITranslationSheet.h"
#include "app/ai/AITranslationSheetHost.h"
#include "app/properties/DocumentSheets.h"
#include "app/properties/SourceExtractionSheet.h"
#include "app/properties/TranslationPropertiesSheet.h"
#include "app/state/WorkspaceModel.h"
#include "app/views/MainView.h"
#include "app/views/ViewStyle.h"

#include <QAction>
#include <QFrame>
#include <QToolBar>

namespace VelaUI {

MainWindow::MainWindow(WorkspaceModel &workspace) : workspace_(workspace) {
    setObjectName(QStringLiteral("mainWindow"));
    mainView_ = new MainView(workspace_, this);
    setCentralWidget(mainView_);
    documentSheets_ = new DocumentSheets(workspace_, workspace_.services().filePanels, this);
    aiSheetHost_ = new AITranslationSheetHost(workspace_, this);
    resize(defaultWindowSize);
    workspace_.setMainWindow(this);
    install();
}

MainWindow::~MainWindow() {
    // The sheets go first: they hold sessions of documents the main view shows.
    delete aiSheetHost_;
    delete documentSheets_;
    if (workspace_.mainWindow() == this)
        workspace_.setMainWindow(nullptr);
}

QToolBar *MainWindow::toolBar() const {
    return mainView_->toolBar();
}

void MainWindow::install() {
    // The toolbar shows text under its icons and cannot be hidden or moved.
    for (QToolBar *bar : findChildren<QToolBar *>()) {
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->toggleViewAction()->setVisible(false);
        bar->toggleViewAction()->setEnabled(false);
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    styleDividers();
}

void MainWindow::styleDividers() {
    // Black lines on dark palettes, light grey on light ones; they replace the view's own divider colour.
    for (const char *name : {"sidebarDivider", "editorDivider"})
        if (auto *frame = mainView_->findChild<QFrame *>(QString::fromLatin1(name)))
            ViewStyle::setTextTint(*frame, [](const QPalette &palette) {
                return Color::isDark(palette) ? QColor(Qt::black) : QColor::fromRgbF(0.78f, 0.78f, 0.78f);
            });
}

} // namespace VelaUI
