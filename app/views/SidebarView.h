#pragma once

// The sidebar of the main window, listing the open documents, and the page the window shows while no
// document is open. Both show the workspace's state and keep none of their own.

#include <QListWidget>
#include <QPointer>

#include "app/state/PODocument.h"
#include "app/views/NextTurn.h"
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// After the Qt headers: moc fails to parse the standard <concepts> when it comes first.
#include "core/text/Uuid.h"

class QAbstractButton;
class QLabel;
class QMenu;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace VelaUI {

class ElidedLabel;
class ProgressRing;
class WorkspaceController;
class WorkspaceModel;

// One open document in the sidebar: its kind, name, tag, unsaved mark, language (or folder) and progress.
class SidebarRow : public QWidget {
    Q_OBJECT
public:
    explicit SidebarRow(PODocument *document, QWidget *parent = nullptr);

    PODocument *document() const { return document_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // Draws the whole row now; otherwise each part is drawn again once per turn after its document changed
    // what it shows.
    void refresh();
    enum class Part { kind, dirty, detail, progress, spoken, count };
    std::int64_t draws(Part part) const { return parts_.draws(part); }

    // The kind symbol and its colour.
    const std::string &iconSymbol() const { return iconSymbol_; }
    QColor iconColour() const;
    // "POT", "MO" or empty.
    QString tagText() const;
    bool showsDirtyMark() const;
    QString fileName() const;
    QString secondLine() const;
    ProgressRing *ring() const { return ring_; }

Q_SIGNALS:
    // The text a screen reader reads for the row changed.
    void spokenChanged();

private:
    void draw(Part part);
    QColor secondaryColour() const;

    QPointer<PODocument> document_;
    StaleParts<Part> parts_{this, [this](Part part) { draw(part); }};
    std::optional<std::string> shownLanguage_;
    bool selected_ = false;
    std::string iconSymbol_;
    QLabel *icon_;
    ElidedLabel *name_;
    QLabel *tag_;
    QWidget *dirtyMark_;
    ElidedLabel *detail_;
    ProgressRing *ring_;
};

class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(WorkspaceController &controller, QWidget *parent = nullptr);

    // Shows the workspace as it now stands. Changes are gathered and each part that shows one is drawn
    // again, once per turn of the event loop; the rows follow their own documents.
    void refresh();
    enum class Part { list, selection, count };
    std::int64_t draws(Part part) const { return parts_.draws(part); }

    // The list's selection: the stored selected document, else the first one, else none.
    std::optional<VelaCore::Uuid> selection() const;
    // None is ignored: the list never empties the selection.
    void setSelection(const std::optional<VelaCore::Uuid> &id);

    QListWidget *list() const { return list_; }
    const std::vector<SidebarRow *> &rows() const { return rows_; }
    QWidget *emptyPage() const { return emptyPage_; }
    QLabel *countLabel() const { return count_; }
    QPushButton *footerOpenButton() const { return footerOpenButton_; }
    QToolButton *moreButton() const { return moreButton_; }
    // The context menu of a row's document (the caller owns it).
    QMenu *createContextMenu(PODocument &document);

private:
    void draw(Part part);
    void showList();
    void showSelection();

    WorkspaceController &controller_;
    WorkspaceModel &workspace_;
    StaleParts<Part> parts_{this, [this](Part part) { draw(part); }};
    bool showingSelection_ = false;
    QStackedLayout *pages_;
    QWidget *emptyPage_;
    QWidget *listPage_;
    QLabel *count_;
    QListWidget *list_;
    std::vector<SidebarRow *> rows_;
    QPushButton *emptyOpenButton_;
    QPushButton *footerOpenButton_;
    QToolButton *moreButton_;
};

// The page shown while no document is open: the product, the two ways to start, the recent files.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(WorkspaceController &controller, QWidget *parent = nullptr);

    // Reads the recent files again.
    void refresh();

    static constexpr std::size_t recentRowLimit = 5;

    QPushButton *openButton() const { return openButton_; }
    // The recent rows shown (at most five) and the menu of all recent files (from six on; else null).
    const std::vector<QAbstractButton *> &recentRows() const { return recentRows_; }
    QWidget *recentSection() const { return recentSection_; }
    QToolButton *allRecentButton() const { return allRecent_; }
    QLabel *versionLabel() const { return version_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void openRecent(const std::filesystem::path &path);

    WorkspaceController &controller_;
    WorkspaceModel &workspace_;
    QPushButton *openButton_;
    QPushButton *newButton_;
    QWidget *recentSection_;
    QWidget *recentRowsBox_;
    std::vector<QAbstractButton *> recentRows_;
    QToolButton *allRecent_;
    QLabel *version_;
    std::vector<std::filesystem::path> shownRecent_;
    bool shownOnce_ = false;
};

} // namespace VelaUI
