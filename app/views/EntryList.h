#pragma once

// The entry list of the main window: a search field, the filter menu and the row count over a list of the
// current document's prepared rows. The list shows and writes back what belongs to the document (search
// text, filter, selected entry) and keeps no copy of anything else.

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QWidget>

// After the Qt headers: moc fails to parse the standard <concepts> when it comes first.
#include "app/state/EntryRows.h"
#include "app/state/PODocument.h"

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPropertyAnimation;
class QToolButton;

namespace VelaUI {

class Notifications;
class WorkspaceModel;

// The two fonts of a row from the list-font preferences.
namespace ListFont {
// The size limited to 9...32, and 14 when it is not a finite number.
double sourceSize(double listFontSize);
// One point smaller, at least 9 and at most 32; 14 for positive infinity (not a number gives 9).
double translationSize(double listFontSize);
// The family at the size when it is installed, else the user-interface font.
QFont sourceFont(const QString &family, double listFontSize, bool isHeader);
QFont translationFont(const QString &family, double listFontSize);
} // namespace ListFont

// The document's rows as list items, the header row first when the document has one. Follows the
// document's row changes with dataChanged for changed rows and inserts/removes for rows that came and
// went, so that typing in the editor never resets the list.
class EntryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit EntryListModel(QObject *parent = nullptr);
    void setDocument(PODocument *document);
    PODocument *document() const { return document_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display: the source; tool tip: the reference.
    QVariant data(const QModelIndex &index, int role) const override;

    const EntryRow &row(int index) const { return items_[static_cast<std::size_t>(index)]; }
    std::optional<int> indexOf(const VelaCore::Uuid &id) const;
    // True while rows are being inserted, removed or reset: the list's current row moves then by itself.
    bool isChanging() const { return changing_; }

private:
    void followDocument();
    std::vector<EntryRow> itemsOfDocument() const;

    QPointer<PODocument> document_;
    QMetaObject::Connection rowsConnection_, headerConnection_;
    std::vector<EntryRow> items_;
    bool changing_ = false;
};

// Paints one row from its prepared value: its source and its translation each on up to two lines (the header
// row on one). Laid-out, elided lines of the visible rows are kept by row
// identity and width, so scrolling lays nothing out twice.
class EntryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit EntryRowDelegate(EntryListModel &model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where a row with errors shows its marker (none for other rows), and what the marker's tooltip says.
    QRectF markerRect(const QRect &rowRect, const QModelIndex &index) const;
    static QString errorMarkerHelp();

    // The texts a row shows on its two lines.
    static QString sourceText(const EntryRowData &row);
    static QString translationText(const EntryRowData &row);
    // What a screen reader reads of a row, as it is painted: the status with its counts, the chips, the
    // source and the translation.
    static QString accessibleText(const EntryRowData &row);

private:
    struct Fonts {
        QString family;
        double size = 0;
        QFont source, headerSource, translation;
        // The height of a row's first line: its text or a chip, whichever is taller.
        double sourceLine = 0;
    };
    struct Laid {
        std::weak_ptr<const EntryRowData> row;
        int width = -1;
        std::vector<QStaticText> source, translation;
    };
    // Where a row's parts go.
    struct Geometry {
        double top = 0, textX = 0, sourceX = 0, textRight = 0, contextWidth = 0;
        double sourceHeight = 0, translationHeight = 0;
        QRectF marker;
        const Laid *laid = nullptr;
    };
    Geometry geometry(const QRect &rect, const EntryRow &row) const;
    const Fonts &fonts() const;
    const Laid &laidOut(const EntryRow &row, int sourceWidth, int translationWidth) const;

    EntryListModel &model_;
    mutable Fonts fonts_;
    mutable QHash<const EntryRowData *, Laid> laid_;
};

class EntryListView : public QWidget {
    Q_OBJECT
public:
    // `notifications` brings the Find command's focus request.
    EntryListView(PODocument *document, WorkspaceModel *workspace, Notifications &notifications,
                  QWidget *parent = nullptr);
    ~EntryListView() override;

    // Shows another document (or none).
    void setDocument(PODocument *document);
    PODocument *document() const { return document_; }
    WorkspaceModel *workspace() const;

    QLineEdit *searchField() const { return searchField_; }
    QToolButton *clearButton() const { return clearButton_; }
    QComboBox *filterMenu() const { return filterMenu_; }
    QLabel *countLabel() const { return countLabel_; }
    QListView *entryList() const { return entryList_; }
    // Scrolls the list to a new selection.
    QPropertyAnimation *scrollAnimation() const { return scrollAnimation_; }
    EntryListModel *model() const { return model_; }
    // The empty overlay's text; empty while rows are listed.
    QString overlayText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showDocumentState();
    void showSearchText();
    void showSelection();
    void clearSearch();
    void scrollToSelectionSoon(bool animated);
    void placeOverlay();

    QPointer<PODocument> document_;
    QPointer<WorkspaceModel> workspace_;
    std::vector<QMetaObject::Connection> documentConnections_;
    QLineEdit *searchField_;
    QToolButton *clearButton_;
    QComboBox *filterMenu_;
    QLabel *countLabel_;
    QListView *entryList_;
    QPropertyAnimation *scrollAnimation_;
    EntryListModel *model_;
    QWidget *overlay_;
    QLabel *overlaySymbol_;
    QLabel *overlayLabel_;
    bool showingSelection_ = false;
    bool scrollWhenShown_ = false;
};

} // namespace VelaUI
