#include "app/shell/WindowChrome.h"

#include "app/shell/BlockedWindowClose.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/views/MainView.h"
#include "app/views/ViewStyle.h"
#include "app/views/ai/AITranslationSheet.h"
#include "app/views/ai/AITranslationSheetHost.h"
#include "app/views/properties/DocumentSheets.h"
#include "app/views/properties/SourceExtractionSheet.h"
#include "app/views/properties/TranslationPropertiesSheet.h"

#include <QAction>
#include <QFrame>
#include <QToolBar>

namespace VelaUI {

MainWindow::MainWindow(WorkspaceController &controller) : workspace_(controller.workspace()) {
    setObjectName(QStringLiteral("mainWindow"));
    mainView_ = new MainView(controller, this);
    setCentralWidget(mainView_);
    documentSheets_ = new DocumentSheets(workspace_, workspace_.services().filePanels, this);
    aiSheetHost_ = new AITranslationSheetHost(workspace_, this);
    resize(defaultWindowSize);
    workspace_.setMainWindow(this);
    // Its close button asks also while a sheet is up.
    closeButton_ = std::make_unique<BlockedWindowClose>(*this);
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
    // The sidebar's line is black on dark palettes and light grey on light ones; the editor's keeps the
    // separator colour the view gives it.
    if (auto *frame = mainView_->findChild<QFrame *>(QStringLiteral("sidebarDivider")))
        ViewStyle::setTextTint(*frame, [](const QPalette &palette) {
            return Color::isDark(palette) ? QColor(Qt::black) : QColor::fromRgbF(0.78f, 0.78f, 0.78f);
        });
}

} // namespace VelaUI
