#pragma once

// The main window: titled after the current file, marked modified while any document has unsaved changes,
// its toolbar always shown with text under the icons, its sidebar never collapsed, thin divider lines in
// the palette's colours, and a close guard that asks the workspace before the window may close.

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QSplitter;
class QToolBar;

namespace VelaUI {

class WorkspaceModel;

namespace WindowChrome {

// The widest splitter with at least one pane inside `root`; the earlier one of two equally wide.
QSplitter *widestSplitter(QWidget *root);
// The title for the current file name ("Quillmarch" without one).
QString title(const QString &fileName);

} // namespace WindowChrome

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultWindowSize{1320, 860};

    // `content` is the main view; without one a plain stand-in is used.
    MainWindow(WorkspaceModel &workspace, QWidget *content = nullptr);
    ~MainWindow() override;

    // The main view's toolbar (the stand-in's own without a main view).
    QToolBar *toolBar() const { return toolBar_; }
    // Applies the chrome again (title, modified mark, sidebar lock, divider colours).
    void install();
    // No context menu that could hide the toolbar.
    QMenu *createPopupMenu() override { return nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scheduleInstall();
    void styleDividers();

    WorkspaceModel &workspace_;
    QToolBar *toolBar_ = nullptr;
    QPointer<QSplitter> splitter_;
    bool installPending_ = false;
};

} // namespace VelaUI
