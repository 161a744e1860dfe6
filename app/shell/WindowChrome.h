#pragma once

// The main window: the main view as its content (which gives it its title, edited mark and close check),
// the toolbar always shown with text under the icons, the fixed sidebar, thin divider lines in the
// palette's colours, and the sheets that open over it.

#include <QMainWindow>

#include <memory>

class QToolBar;

namespace VelaUI {

class AITranslationSheetHost;
class BlockedWindowClose;
class DocumentSheets;
class MainView;
class WorkspaceController;
class WorkspaceModel;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultWindowSize{1320, 860};

    explicit MainWindow(WorkspaceController &controller);
    ~MainWindow() override;

    MainView &mainView() const { return *mainView_; }
    QToolBar *toolBar() const;
    AITranslationSheetHost &aiSheetHost() const { return *aiSheetHost_; }
    // Applies the chrome again (toolbar display, divider colours).
    void install();
    // No context menu that could hide the toolbar.
    QMenu *createPopupMenu() override { return nullptr; }

private:
    void styleDividers();

    WorkspaceModel &workspace_;
    MainView *mainView_;
    DocumentSheets *documentSheets_;
    AITranslationSheetHost *aiSheetHost_;
    std::unique_ptr<BlockedWindowClose> closeButton_;
};

} // namespace VelaUI
