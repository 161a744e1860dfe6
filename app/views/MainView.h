#pragma once

// The whole content of the main window: the toolbar, the sidebar of open documents, the entry list and
// the editor of the current document (or the empty page), the banners, the status bar, the drop target and
// the workspace's alert. It keeps nothing of its own: everything comes from the workspace and its current
// document, and every action is a workspace or document operation.
//
// The window that hosts it (a QMainWindow's central widget, or any top-level widget) gets its title, the
// unsaved-changes mark and the close check from it once it is shown.

#include <QMessageBox>
#include <QPointer>

#include "app/views/NextTurn.h"
#include <QWidget>

#include <cstdint>
#include <string>

class QAction;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;

namespace VelaUI {

class EmptyStateView;
class EntryEditorView;
class EntryListView;
class ErrorBanner;
class ExternalChangeBanner;
class LossyReadBanner;
class PODocument;
class SettingsProblemBanner;
class SidebarView;
class StatusBarView;
class UndoManager;
class WorkspaceController;
class WorkspaceModel;

class MainView : public QWidget {
    Q_OBJECT
public:
    // The commands that ask the user go through `controller`; everything else reads its workspace.
    explicit MainView(WorkspaceController &controller, QWidget *parent = nullptr);
    ~MainView() override;

    static constexpr int minimumWidth = 1240, minimumHeight = 640;
    static constexpr int sidebarWidth = 240, listMinimumWidth = 320, editorWidth = 500;

    // Shows the workspace as it now stands. Changes are gathered and each part that shows one is drawn
    // again, once per turn of the event loop.
    void refresh();
    enum class Part { document, banners, toolbar, statusBar, chrome, count };
    std::int64_t draws(Part part) const { return parts_.draws(part); }

    // What the window shows around the content.
    QString windowName() const;
    bool isEdited() const;
    UndoManager *undoManager() const;
    // The close check of the window: true when the application may quit.
    bool shouldClose();

    // The entry editor of the current document, beside the entry list; it shows the header editor for the
    // header entry.
    EntryEditorView *entryEditor() const { return entryEditor_; }

    QToolBar *toolBar() const { return toolBar_; }
    enum class Item { previous, next, open, save, compile, properties, aiTranslation, settings };
    QAction *action(Item item) const;
    SidebarView *sidebar() const { return sidebar_; }
    EntryListView *entryList() const { return entryList_; }
    StatusBarView *statusBar() const { return statusBar_; }
    ExternalChangeBanner *externalChangeBanner() const { return externalBanner_; }
    LossyReadBanner *lossyReadBanner() const { return lossyBanner_; }
    ErrorBanner *errorBanner() const { return errorBanner_; }
    QWidget *dropHighlight() const { return dropHighlight_; }
    // The message box of the workspace's alert while it shows.
    QMessageBox *alertBox() const { return alertBox_; }

Q_SIGNALS:
    // The window's title, edited mark, bottom inset, divider or undo manager changed.
    void chromeChanged();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolBar();
    void draw(Part part);
    void followDocument();
    void followDocuments();
    void showToolBar(PODocument *document);
    void showBanners(PODocument *document);
    void showAlert();
    void applyChrome();
    void goToEntry(bool next);
    void focusShownDocument();

    WorkspaceController &controller_;
    WorkspaceModel &workspace_;
    StaleParts<Part> parts_{this, [this](Part part) { draw(part); }};
    Followed<PODocument> shown_;
    // Every document's unsaved state marks the window.
    Connections dirtyConnections_;
    bool shownHasRows_ = false;
    QToolBar *toolBar_;
    QAction *actions_[8] = {};
    QAction *navigationSeparator_ = nullptr;
    SidebarView *sidebar_;
    QStackedWidget *detail_;
    EmptyStateView *emptyState_;
    QWidget *documentPage_;
    QVBoxLayout *bannerColumn_;
    ExternalChangeBanner *externalBanner_ = nullptr;
    LossyReadBanner *lossyBanner_ = nullptr;
    ErrorBanner *errorBanner_;
    SettingsProblemBanner *settingsBanner_;
    EntryListView *entryList_;
    EntryEditorView *entryEditor_;
    StatusBarView *statusBar_;
    QWidget *dropHighlight_;
    QPointer<QMessageBox> alertBox_;
    QPointer<QWidget> hookedWindow_;
    QString appliedName_;
    bool appliedEdited_ = false;
};

} // namespace VelaUI
