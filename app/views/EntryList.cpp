/*
 * Shows a document's entries as a list with search and a filter, and keeps its selection, search
 * text and filter in step with the document. The user's actions go to the document, and the
 * widgets then follow its signals. The model holds the rows, with the header row first, and turns
 * a change of them into row signals; the delegate measures and paints them from a cache of wrapped
 * lines. Two flags, showingSelection_ and the model's changing_, mark moves of the current row
 * that are not the user's, so that these are not written back as a selection. Scrolling to the
 * selection waits for a turn of the document's scheduler.
 */
#include "app/views/EntryList.h"

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/views/Accessibility.h"
#include "app/views/SharedComponents.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace VelaUI {

using VelaCore::EntryStatus;

namespace {

// A row shows each text on one line.
QString oneLine(QString text) {
    // Each break or tab becomes one space, so the text keeps its length: two breaks in a row leave
    // two spaces.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// Falls back to the system font when no family is chosen or the chosen one is not installed, so a
// preference brought from another machine still gives a usable list.
QFont listFont(const QString &family, double size, QFont::Weight weight) {
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        QFont font(family);
        font.setPointSizeF(ViewStyle::qtPointSize(size));
        font.setWeight(weight);
        return font;
    }
    return ViewStyle::systemFont(size, weight);
}

// The search field with its magnifying glass painted in its leading margin: a symbol, not a control a screen
// reader would stop at.
class SearchField final : public QLineEdit {
public:
    // The symbol is painted from 6 to 19 (6 + 13), so a margin of 20 keeps the text just clear of
    // it. The view sets this margin on the field.
    static constexpr int symbolMargin = 20;
    using QLineEdit::QLineEdit;

protected:
    // The field paints itself first; painted before it, the symbol would lie under the field's own
    // background.
    void paintEvent(QPaintEvent *event) override {
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        constexpr double side = 13;
        Symbols::paint(painter, QRectF(6, (height() - side) / 2, side, side), "magnifyingglass",
                       Color::secondary(palette()));
    }
};

// The list of rows. Qt's item views make the first row current when they take the focus with none current
// (the selected entry hidden by the filter, say); a Tab into the list is no choice of an entry, so `quiet`
// keeps that row from becoming the document's selection.
class RowList final : public QListView {
public:
    RowList(bool &quiet, QWidget *parent) : QListView(parent), quiet_(quiet) {}

protected:
    void focusInEvent(QFocusEvent *event) override {
        // The rollback puts back the value the flag had before, not plain false, so a focus change
        // that comes while the flag is already set does not end the quiet early.
        const QScopedValueRollback<bool> quiet(quiet_, true);
        QListView::focusInEvent(event);
    }

private:
    bool &quiet_;
};

// Row geometry in design points.
constexpr int rowInsetV = 4, rowInsetH = 8, innerInset = 1, iconSize = 16, spacing = 8, markerSize = 10;
// These are fractions, which is why the row's geometry is worked out in doubles and not in a
// QRect.
constexpr double lineSpacing = 2.5, chipSpacing = 5;
constexpr int minimumRowHeight = 36;

} // namespace

// ListFont

double ListFont::sourceSize(double listFontSize) {
    // Tested before the clamp, as clamping a value that is not a number would hand it back
    // unchanged. Finite sizes are held between 9 and 32: 40 gives 32.
    if (!std::isfinite(listFontSize))
        return 14;
    return std::clamp(listFontSize, 9.0, 32.0);
}

// The translation is one point smaller than the source, within the same limits: 11.5 gives 10.5,
// while 9 stays 9 and 40 gives 32.
double ListFont::translationSize(double listFontSize) {
    // A size that is not a number is raised to 9, as a comparison with it is false.
    const double raised = std::isnan(listFontSize - 1) ? 9.0 : std::max(listFontSize - 1, 9.0);
    // Only plus infinity can arrive here, as minus infinity has been raised to 9 above.
    if (raised == std::numeric_limits<double>::infinity())
        return 14;
    return std::min(raised, 32.0);
}

// The header is told apart by a heavier weight in the system font alone; in a chosen family it has
// the same medium weight as the other rows.
QFont ListFont::sourceFont(const QString &family, double listFontSize, bool isHeader) {
    // The same test as in listFont, turned round. The two must agree, or the weight would be
    // picked for another font than the one returned.
    const bool system = family.isEmpty() || !QFontDatabase::hasFamily(family);
    const QFont::Weight weight = system && isHeader ? QFont::DemiBold : QFont::Medium;
    return listFont(family, sourceSize(listFontSize), weight);
}

QFont ListFont::translationFont(const QString &family, double listFontSize) {
    return listFont(family, translationSize(listFontSize), QFont::Normal);
}

// EntryListModel

EntryListModel::EntryListModel(QObject *parent) : QAbstractListModel(parent) {}

// Replaces the rows with a reset and follows the new document from then on. The old connections go
// first, so the former document can no longer change the list. With no document the model is empty
// and follows nothing.
void EntryListModel::setDocument(PODocument *document) {
    disconnect(rowsConnection_);
    disconnect(headerConnection_);
    // Set for the whole reset, during which the view loses its current row; without the flag that
    // could be taken for the user's choice.
    const QScopedValueRollback changing(changing_, true);
    beginResetModel();
    document_ = document;
    items_ = itemsOfDocument();
    endResetModel();
    if (document) {
        rowsConnection_ = connect(document, &PODocument::rowsChanged, this, &EntryListModel::followDocument);
        headerConnection_ =
            connect(document, &PODocument::headerRowChanged, this, &EntryListModel::followDocument);
    }
}

// Builds the list's rows without touching the shown ones: the header row, if there is one, then
// the document's rows. A row of the list is therefore one further down than in the document's rows
// while a header is shown.
std::vector<EntryRow> EntryListModel::itemsOfDocument() const {
    std::vector<EntryRow> items;
    if (!document_)
        return items;
    const auto &rows = document_->rows();
    items.reserve(rows.size() + 1);
    if (const auto &header = document_->headerRow()) {
        // Keep the shown header's object while its value stays, so that it counts as unchanged.
        if (!items_.empty() && items_.front()->isHeader && *items_.front() == *header)
            items.push_back(items_.front());
        else
            items.push_back(std::make_shared<const EntryRowData>(*header));
    }
    items.insert(items.end(), rows.begin(), rows.end());
    return items;
}

// Compares the rows shown with the document's and reports the difference as one removal, one
// insertion and the runs changed in place, so that the view keeps its scroll position and current
// row where it can. From A B C D to A X D the head is 1 and the tail is 1, which leaves 2 rows to
// remove and 1 to insert at row 1.
void EntryListModel::followDocument() {
    const QScopedValueRollback changing(changing_, true);
    std::vector<EntryRow> next = itemsOfDocument();
    const std::size_t oldCount = items_.size(), newCount = next.size();
    // Rows keep their place in the common head and tail; what lies between came or went.
    std::size_t head = 0;
    // Rows are matched by id, not by object: an edited entry keeps its place here and is found as
    // changed further down.
    while (head < oldCount && head < newCount && items_[head]->id == next[head]->id)
        ++head;
    // The tail may take only what the head has left. From A B to A B C the head is 2, so no old
    // row remains for the tail; were a row counted in both, the unsigned subtraction below would
    // wrap round.
    std::size_t tail = 0;
    while (tail < oldCount - head && tail < newCount - head &&
           items_[oldCount - 1 - tail]->id == next[newCount - 1 - tail]->id)
        ++tail;
    const std::size_t removed = oldCount - head - tail, inserted = newCount - head - tail;
    // A new filter or search replaces most rows: one reset is cheaper than many moves then.
    constexpr std::size_t manyRows = 512;
    // Both limits must be passed. From 2000 rows to 300 others, 2300 rows differ, more than 512
    // and more than a quarter of the sum, 575: a reset. Taking 600 neighbours out of 10000 passes
    // the first limit but not the second, 4850, and stays a removal.
    if (removed + inserted > manyRows && removed + inserted > (oldCount + newCount) / 4) {
        beginResetModel();
        items_ = std::move(next);
        endResetModel();
        return;
    }
    // Rows whose value changed in place, as runs of neighbours.
    std::vector<std::pair<int, int>> changed;
    // Compares the shared objects, not their values: a row made anew counts as changed even if it
    // reads the same. This is why itemsOfDocument keeps the header's object. The new index is
    // noted, as the signal goes out once the rows have moved.
    auto noteChanged = [&](std::size_t oldIndex, std::size_t newIndex) {
        if (items_[oldIndex] == next[newIndex])
            return;
        const int at = static_cast<int>(newIndex);
        // A neighbour of the last run lengthens it, so changes at 3, 4 and 7 become 3 to 4 and 7
        // to 7. This relies on the calls coming in rising order, the head before the tail.
        if (!changed.empty() && changed.back().second == at - 1)
            changed.back().second = at;
        else
            changed.emplace_back(at, at);
    };
    // Must run before the rows are erased or inserted, since it looks up the old rows by their old
    // indexes.
    for (std::size_t i = 0; i < head; ++i)
        noteChanged(i, i);
    for (std::size_t i = 0; i < tail; ++i)
        noteChanged(oldCount - tail + i, newCount - tail + i);
    // The removal comes first, so that the insertion can go to the same place, right after the
    // head. The guard is needed because the last row is given inclusively: with nothing removed it
    // would lie before the first.
    if (removed > 0) {
        beginRemoveRows(QModelIndex(), static_cast<int>(head), static_cast<int>(head + removed - 1));
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(head),
                     items_.begin() + static_cast<std::ptrdiff_t>(head + removed));
        endRemoveRows();
    }
    // After this step items_ has the ids and the order of the new rows, though the common rows may
    // still be the old objects.
    if (inserted > 0) {
        beginInsertRows(QModelIndex(), static_cast<int>(head), static_cast<int>(head + inserted - 1));
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(head),
                      next.begin() + static_cast<std::ptrdiff_t>(head),
                      next.begin() + static_cast<std::ptrdiff_t>(head + inserted));
        endInsertRows();
    }
    // Brings in the new objects of the common rows. The count stays the same, so this needs no row
    // signals of its own.
    items_ = std::move(next);
    // Sent last, as a view may read the rows again at once and must then find the new values.
    for (const auto &[first, last] : changed)
        Q_EMIT dataChanged(index(first), index(last));
}

// A flat list: a row has no children, so a valid parent gives 0.
int EntryListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// Gives a row's texts to tooltips and screen readers; what is seen is painted by the delegate
// straight from the row. An index outside the rows gives an empty value, and so does the tooltip
// of a row without a reference.
QVariant EntryListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const EntryRowData &value = *row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return EntryRowDelegate::sourceText(value);
    case Qt::AccessibleTextRole:
        return EntryRowDelegate::accessibleText(value);
    case Qt::ToolTipRole:
        if (value.reference().empty())
            return {};
        return ViewStyle::plainToolTip(qs(value.reference()));
    default:
        return {};
    }
}

// Searches from the top, the header row included, so its cost grows with the list. The result is
// empty when the entry is not among the rows, as when the filter hides it.
std::optional<int> EntryListModel::indexOf(const VelaCore::Uuid &id) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->id == id)
            return static_cast<int>(i);
    return std::nullopt;
}

// EntryRowDelegate

EntryRowDelegate::EntryRowDelegate(EntryListModel &model, QObject *parent)
    : QStyledItemDelegate(parent), model_(model) {}

// An empty source is shown as a dash, so the row does not look blank.
QString EntryRowDelegate::sourceText(const EntryRowData &row) {
    if (row.source().empty())
        return QStringLiteral("\u2014");
    return oneLine(qs(row.source()));
}

// An empty translation reads as not translated only when the status says so; with another status,
// obsolete say, it is a dash.
QString EntryRowDelegate::translationText(const EntryRowData &row) {
    if (!row.translation().empty())
        return oneLine(qs(row.translation()));
    if (row.status == EntryStatus::untranslated)
        return qs(VelaCore::tr("Не перекладено"));
    return QStringLiteral("\u2014");
}

// Joins what the row shows by symbols and chips into one spoken line: the status with its counts,
// then the context, the plural mark, the source and the translation, with commas between them.
QString EntryRowDelegate::accessibleText(const EntryRowData &row) {
    QStringList parts{
        StatusIcon::accessibilityText({row.status, row.errorCount, row.warningCount, row.isHeader})};
    // The header's source line is its status text again.
    if (!row.isHeader) {
        if (const auto context = row.context(); context && !context->empty())
            parts.push_back(oneLine(qs(*context)));
        if (row.plural)
            parts.push_back(QStringLiteral("PL"));
        parts.push_back(sourceText(row));
    }
    parts.push_back(translationText(row));
    return parts.join(QStringLiteral(", "));
}

// Returns the fonts for the present preferences and makes them again when the family or size
// differs from the last call. As that also empties the cache of laid-out lines, a reference from
// laidOut must not be kept across a call that may find new preferences.
const EntryRowDelegate::Fonts &EntryRowDelegate::fonts() const {
    // The preferences are read at every paint; fonts are made again only when they changed.
    QString family;
    double size = 11.5;
    if (PODocument *document = model_.document()) {
        family = document->preferences().listFontFamily();
        size = document->preferences().listFontSize();
    }
    // Two sizes that are not numbers count as the same here. Compared plainly they would always
    // differ, and each paint would make the fonts and lay out the rows anew.
    const bool same =
        family == fonts_.family && (size == fonts_.size || (std::isnan(size) && std::isnan(fonts_.size)));
    if (!same || fonts_.size == 0) {
        fonts_.family = family;
        fonts_.size = size;
        fonts_.source = ListFont::sourceFont(family, size, false);
        fonts_.headerSource = ListFont::sourceFont(family, size, true);
        fonts_.translation = ListFont::translationFont(family, size);
        // The height of the first source line is that of the header's font or of a chip, whichever
        // is taller, so a chip beside the text fits into it.
        fonts_.sourceLine = std::max(QFontMetricsF(fonts_.headerSource).height(),
                                     Chip::paintedSize(QStringLiteral("PL"), {}).height());
        // The kept lines were wrapped with the old fonts and would break in the wrong places.
        laid_.clear();
    }
    return fonts_;
}

// Returns the row's texts wrapped to the two widths, from the cache when the same row was last
// laid out at the same widths. The reference points into the cache, so it holds only until another
// row is laid out or the cache is emptied; paint uses it up before that.
const EntryRowDelegate::Laid &EntryRowDelegate::laidOut(const EntryRow &row, int sourceWidth,
                                                        int translationWidth) const {
    const Fonts &f = fonts();
    // The key is the row's bare address, which a new row may get after the old one is gone. The
    // weak pointer must therefore still lead to this very row before the kept lines are used.
    auto found = laid_.find(row.get());
    if (found != laid_.end() && found->row.lock() == row &&
        found->width == sourceWidth * 65536 + translationWidth)
        return *found;
    // Only the visible rows need keeping: start again once the cache outgrows a few screens.
    if (laid_.size() > 1024)
        laid_.clear();
    Laid laid;
    laid.row = row;
    // Both widths are packed into one number: 300 and 320 give 300 * 65536 + 320 = 19661120. A
    // change of either one gives another number and a new layout.
    laid.width = sourceWidth * 65536 + translationWidth;
    // Wraps a text into at most `limit` lines. A very narrow list can leave less than no room
    // beside the chips, so the width is raised to 0. The texts are set as plain, or a translation
    // with tags in it would be drawn as rich text.
    auto lines = [](const QString &text, const QFont &font, int width, int limit) {
        std::vector<QStaticText> laidLines;
        for (const QString &part : ViewStyle::wrappedLines(text, font, std::max(width, 0), limit)) {
            QStaticText staticText(part);
            staticText.setTextFormat(Qt::PlainText);
            staticText.setPerformanceHint(QStaticText::AggressiveCaching);
            // Laid out here with the font that paint sets on the painter later; with another font
            // the static text would have to be laid out again while painting.
            staticText.prepare(QTransform(), font);
            laidLines.push_back(std::move(staticText));
        }
        return laidLines;
    };
    // The header has one line for each text, the other rows up to two.
    const int limit = row->isHeader ? 1 : 2;
    laid.source = lines(sourceText(*row), row->isHeader ? f.headerSource : f.source, sourceWidth, limit);
    laid.translation = lines(translationText(*row), f.translation, translationWidth, limit);
    // Inserting under the same address replaces an entry that was laid out at other widths or for
    // a row now gone.
    return *laid_.insert(row.get(), std::move(laid));
}

// The height depends on the fonts alone, not on the row, as the view tells the list that its rows
// are uniform. Texts of 60.3 in all give 61 + 2 * (4 + 1) = 71.
QSize EntryRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    const Fonts &f = fonts();
    // Every row has room for two lines of each text (uniform heights keep a long list cheap to lay out).
    const double lines = f.sourceLine + QFontMetricsF(f.source).height() + lineSpacing +
                         2 * QFontMetricsF(f.translation).height();
    // The status icon is painted one point below the top of the content, hence iconSize + 1.
    const int height =
        2 * (rowInsetV + innerInset) + static_cast<int>(std::ceil(std::max<double>(lines, iconSize + 1)));
    // The list gives rows its own width; only the height is asked here.
    return {1, std::max(height, minimumRowHeight)};
}

// Shows the error marker's own tooltip when the pointer is on it, and leaves the rest of the row
// to the base class. The marker's area is widened by 2 on each side, from 10 to 14, to make it
// easier to hit.
bool EntryRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index) {
    // The error marker explains itself; elsewhere the row's tooltip is its reference.
    if (event->type() == QEvent::ToolTip && index.isValid() && index.row() < model_.rowCount() &&
        model_.row(index.row())->errorCount > 0 &&
        markerRect(option.rect, index).adjusted(-2, -2, 2, 2).contains(event->pos())) {
        // With the marker's rectangle given, Qt hides the tooltip once the pointer leaves it, so
        // the explanation does not linger over the rest of the row.
        QToolTip::showText(event->globalPos(), errorMarkerHelp(), view->viewport(),
                           markerRect(option.rect, index).toAlignedRect());
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QString EntryRowDelegate::errorMarkerHelp() {
    return qs(VelaCore::tr("Помилка формату або множини"));
}

// Works out where the parts of a row lie, for painting and for the marker's tooltip alike, so that
// the two cannot drift apart. In a row 300 wide from x = 0 the texts start at 8 + 16 + 8 = 32 and
// end at 289, or at 279 when there are errors, which leaves the marker 282 to 292.
EntryRowDelegate::Geometry EntryRowDelegate::geometry(const QRect &rect, const EntryRow &row) const {
    const Fonts &f = fonts();
    Geometry g;
    g.textX = rect.left() + rowInsetH + iconSize + spacing;
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get its edge.
    const double right = rect.right() + 1 - rowInsetH;
    g.textRight = right - 3 - (row->errorCount > 0 ? markerSize : 0);
    g.sourceX = g.textX;
    const auto context = row->context();
    if (context && !context->empty()) {
        const QSizeF size = Chip::paintedSize(oneLine(qs(*context)), "tag");
        // The context chip gets at most half the width of the texts, so a long context cannot push
        // the source out of the row.
        g.contextWidth = std::min(size.width(), (g.textRight - g.sourceX) / 2);
        g.sourceX += g.contextWidth + chipSpacing;
    }
    if (row->plural)
        g.sourceX += Chip::paintedSize(QStringLiteral("PL"), {}).width() + chipSpacing;
    // The source is wrapped to what the chips leave, the translation to the full width, as it
    // starts under the chips.
    g.laid =
        &laidOut(row, static_cast<int>(g.textRight - g.sourceX), static_cast<int>(g.textRight - g.textX));
    // The lines shown sit in the middle of the row, which has room for two of each.
    g.sourceHeight = QFontMetricsF(row->isHeader ? f.headerSource : f.source).height();
    g.translationHeight = QFontMetricsF(f.translation).height();
    // The first source line counts with the full line height, a second one with its font's height
    // alone. Paint steps down the row by the same amounts, so a change here must be made there
    // too.
    const double content = f.sourceLine + (g.laid->source.size() > 1 ? g.sourceHeight : 0) + lineSpacing +
                           static_cast<double>(g.laid->translation.size()) * g.translationHeight;
    // Content 40 high in a row of 71 starts 15.5 below the row's top. Content too tall for the row
    // starts below the insets, 5 down, instead of above them.
    g.top = std::max(rect.top() + rowInsetV + innerInset + 0.0, rect.top() + (rect.height() - content) / 2);
    g.marker = QRectF(right - markerSize, g.top + 2, markerSize, markerSize);
    return g;
}

// Empty for a row without errors, and an empty rectangle contains no point.
QRectF EntryRowDelegate::markerRect(const QRect &rowRect, const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= model_.rowCount() || model_.row(index.row())->errorCount <= 0)
        return {};
    return geometry(rowRect, model_.row(index.row())).marker;
}

// Paints the row from back to front: the selection, the status icon and error marker, the chips,
// then the source and the translation. The places come from geometry, and the offsets repeated
// here must match its sums.
void EntryRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= model_.rowCount())
        return;
    const EntryRow &row = model_.row(index.row());
    const QPalette &palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Color::accent(palette));
        painter->drawRoundedRect(QRectF(rect).adjusted(4, 1, -4, -1), 6, 6);
    }
    // Fades all that is painted from here on, but not the selection's background, which is already
    // there.
    if (row->status == EntryStatus::obsolete)
        painter->setOpacity(0.68);
    const QColor primary = selected ? palette.color(QPalette::HighlightedText) : Color::primary(palette);
    const QColor secondary = selected ? Color::withOpacity(palette.color(QPalette::HighlightedText), 0.8)
                                      : Color::secondary(palette);

    const Fonts &f = fonts();
    // Comes after the call of fonts, which has by now dropped any outdated lines; nothing below
    // lays out another row, so g.laid stays valid to the end.
    const Geometry g = geometry(rect, row);
    const double top = g.top;
    StatusIcon::paint(*painter, QPointF(rect.left() + rowInsetH, top + 1),
                      {row->status, row->errorCount, row->warningCount, row->isHeader}, palette);
    if (row->errorCount > 0)
        Symbols::paint(*painter, g.marker, "exclamationmark.triangle.fill", Color::problem(palette));

    const double sourceLine = f.sourceLine;
    // Moves past the context chip by the same steps as geometry, so the last chip ends chipSpacing
    // before g.sourceX.
    double chipX = g.textX;
    const auto context = row->context();
    if (context && !context->empty()) {
        const QString text = oneLine(qs(*context));
        const QSizeF size = Chip::paintedSize(text, "tag");
        painter->save();
        // The chip is painted in its full size and cut off at the width geometry gave it. The
        // inner save and restore keep this clip from the texts that follow.
        painter->setClipRect(QRectF(chipX, top, g.contextWidth, sourceLine));
        Chip::paint(*painter, QPointF(chipX, top + (sourceLine - size.height()) / 2), text, "tag",
                    selected ? primary : Color::accent(palette));
        painter->restore();
        chipX += g.contextWidth + chipSpacing;
    }
    if (row->plural) {
        const QString text = QStringLiteral("PL");
        const QSizeF size = Chip::paintedSize(text, {});
        Chip::paint(*painter, QPointF(chipX, top + (sourceLine - size.height()) / 2), text, {}, secondary);
    }
    const Laid &laid = *g.laid;
    const bool obsolete = row->status == EntryStatus::obsolete;
    // A static text's own strike-out lands beside it once the painter is translated (as it is for a list
    // inside a window), so the line is drawn here.
    auto strike = [&](const QPointF &at, const QStaticText &text, const QFont &font, const QColor &colour) {
        const QFontMetricsF metrics(font);
        const double thickness = std::max(metrics.lineWidth(), 1.0);
        // The height of the line below the top of the text: with an ascent of 12, a strike-out
        // position of 4 and a thickness of 1 it starts 7.5 down.
        const double y = at.y() + metrics.ascent() - metrics.strikeOutPos() - thickness / 2;
        painter->fillRect(QRectF(at.x(), y, text.size().width(), thickness), colour);
    };
    const QFont &sourceFont = row->isHeader ? f.headerSource : f.source;
    painter->setFont(sourceFont);
    painter->setPen(obsolete ? secondary : primary);
    // The text is centred in the first line, which may be taller because of the chips. With a line
    // of 18 and text of 14 it starts 2 down.
    double y = top + (sourceLine - g.sourceHeight) / 2;
    for (std::size_t i = 0; i < laid.source.size(); ++i) {
        painter->drawStaticText(QPointF(g.sourceX, y), laid.source[i]);
        if (obsolete)
            strike(QPointF(g.sourceX, y), laid.source[i], sourceFont, secondary);
        // The first step makes up for that centring: from 2 it goes 16 down, to 18, exactly under
        // the first line. Later steps are the plain height of the text.
        y += i == 0 ? sourceLine - (sourceLine - g.sourceHeight) / 2 : g.sourceHeight;
    }

    painter->setFont(f.translation);
    // The words or the dash that stand for an empty translation are fainter than a real one.
    painter->setPen(row->translation().empty() ? Color::withOpacity(secondary, 0.7) : secondary);
    y = top + sourceLine + (laid.source.size() > 1 ? g.sourceHeight : 0) + lineSpacing;
    for (const QStaticText &line : laid.translation) {
        painter->drawStaticText(QPointF(g.textX, y), line);
        if (obsolete)
            strike(QPointF(g.textX, y), line, f.translation, Color::withOpacity(secondary, 0.6));
        y += g.translationHeight;
    }
    painter->restore();
}

// EntryListView

EntryListView::EntryListView(PODocument *document, WorkspaceModel *workspace, Notifications &notifications,
                             QWidget *parent)
    : QWidget(parent), workspace_(workspace) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *strip = new QHBoxLayout(header);
    strip->setContentsMargins(10, 8, 10, 8);
    strip->setSpacing(7);
    searchField_ = new SearchField(header);
    ViewStyle::setPlaceholder(*searchField_, qs(VelaCore::tr("Пошук у записах")));
    searchField_->setAccessibleName(qs(VelaCore::tr("Пошук")));
    searchField_->setFont(ViewStyle::systemFont(11.5));
    // A child of the field itself and in no layout: eventFilter places it whenever the field is
    // resized.
    clearButton_ = new QToolButton(searchField_);
    clearButton_->setAutoRaise(true);
    Symbols::setIcon(*clearButton_, "xmark.circle.fill", Color::secondary);
    clearButton_->setToolTip(qs(VelaCore::tr("Очистити пошук")));
    clearButton_->setAccessibleName(qs(VelaCore::tr("Очистити пошук")));
    // A click on the button leaves the focus where it is, so typing in the field can go on after
    // clearing.
    clearButton_->setFocusPolicy(Qt::NoFocus);
    clearButton_->setCursor(Qt::ArrowCursor);
    clearButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    clearButton_->hide();
    // Room for the symbol on the left and for the clear button on the right, so a long text does
    // not run under them.
    searchField_->setTextMargins(SearchField::symbolMargin, 0, 18, 0);
    searchField_->installEventFilter(this);
    strip->addWidget(searchField_, 1);

    filterMenu_ = new QComboBox(header);
    filterMenu_->setAccessibleName(qs(VelaCore::tr("Фільтр")));
    // An item's index serves as the filter's number both ways: showDocumentState sets it from the
    // enum value, and the handler below reads allEntryFilters at it. That list must therefore be
    // in the order of the enum's values, and `symbols` needs an entry for each of them.
    for (EntryFilter filter : allEntryFilters) {
        static constexpr std::string_view symbols[] = {
            "list.bullet", "circle", "questionmark.circle", "checkmark.circle", "exclamationmark.triangle",
            "archivebox"};
        filterMenu_->addItem(Symbols::icon(symbols[static_cast<int>(filter)]),
                             ViewStyle::plainActionText(qs(title(filter))));
    }
    filterMenu_->setFixedWidth(142);
    strip->addWidget(filterMenu_);

    countLabel_ = new QLabel(header);
    countLabel_->setTextFormat(Qt::PlainText);
    countLabel_->setFont(ViewStyle::systemFont(10));
    countLabel_->setMinimumWidth(22);
    countLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ViewStyle::setTextTint(*countLabel_, Color::tertiary);
    strip->addWidget(countLabel_);
    column->addWidget(header);

    column->addWidget(ViewStyle::separatorLine(Qt::Horizontal, this));

    // The list gets the view's own flag as its `quiet`, so a row made current by the focus is
    // ignored just like one set by showSelection.
    entryList_ = new RowList(showingSelection_, this);
    model_ = new EntryListModel(this);
    entryList_->setModel(model_);
    entryList_->setItemDelegate(new EntryRowDelegate(*model_, entryList_));
    entryList_->setUniformItemSizes(true);
    // The list scrolls to the selection on the next turn, as far as needed, whoever selected it.
    entryList_->setAutoScroll(false);
    entryList_->setSelectionMode(QAbstractItemView::SingleSelection);
    entryList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    entryList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    entryList_->setFrameShape(QFrame::NoFrame);
    entryList_->setSpacing(0);
    Accessibility::setName(*entryList_, qs(VelaCore::tr("Записи")));
    column->addWidget(entryList_, 1);
    scrollAnimation_ = new QPropertyAnimation(entryList_->verticalScrollBar(), "value", this);
    scrollAnimation_->setDuration(120);
    scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);

    // Lies over the viewport without a layout to size it, so placeOverlay must follow each resize.
    // Mouse events pass through it to the list.
    overlay_ = new QWidget(entryList_->viewport());
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *overlayColumn = new QVBoxLayout(overlay_);
    overlayColumn->setSpacing(6);
    overlayColumn->addStretch(1);
    overlaySymbol_ = new QLabel(overlay_);
    overlaySymbol_->setAlignment(Qt::AlignCenter);
    Symbols::setPixmap(*overlaySymbol_, "line.3.horizontal.decrease.circle", Color::tertiary, QSize(22, 22));
    overlayColumn->addWidget(overlaySymbol_);
    overlayLabel_ = new QLabel(overlay_);
    overlayLabel_->setTextFormat(Qt::PlainText);
    overlayLabel_->setAlignment(Qt::AlignCenter);
    overlayLabel_->setWordWrap(true);
    overlayLabel_->setFont(ViewStyle::systemFont(11));
    ViewStyle::setTextTint(*overlayLabel_, Color::tertiary);
    overlayColumn->addWidget(overlayLabel_);
    overlayColumn->addStretch(1);
    overlay_->hide();
    entryList_->viewport()->installEventFilter(this);

    // textEdited comes from the user's typing alone, not from setText, so showSearchText can set
    // the field without sending the text back to the document.
    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (document_)
            document_->setSearchText(text.toStdString());
    });
    connect(clearButton_, &QToolButton::clicked, this, &EntryListView::clearSearch);
    // Likewise, activated is not emitted by setCurrentIndex, so showing the document's filter does
    // not set it again.
    connect(filterMenu_, &QComboBox::activated, this, [this](int index) {
        if (document_ && index >= 0 && index < static_cast<int>(allEntryFilters.size()))
            document_->setFilter(allEntryFilters[static_cast<std::size_t>(index)]);
    });
    // An invalid current row is ignored as well: when a filter empties the list, the document
    // keeps its selected entry.
    connect(entryList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // Only the user's choice is written back: the current row moves by itself when the rows
                // under it go, onto the header row before them, say.
                if (showingSelection_ || model_->isChanging() || !document_ || !current.isValid())
                    return;
                document_->setSelectedEntryID(model_->row(current.row())->id);
            });
    // Changes in place need no handler here, as they alter neither the count nor the selected row.
    // When a selected entry moves, the list loses it after the removal and gets it back after the
    // insertion; the document's selection stays untouched in between.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &EntryListView::showDocumentState);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &EntryListView::showDocumentState);
    connect(model_, &QAbstractItemModel::modelReset, this, &EntryListView::showDocumentState);
    connect(&notifications, &Notifications::focusPOSearch, this,
            [this] { searchField_->setFocus(Qt::ShortcutFocusReason); });

    // Must come last, as it fills the controls made above.
    setDocument(document);
}

EntryListView::~EntryListView() = default;

WorkspaceModel *EntryListView::workspace() const {
    return workspace_;
}

// Moves the view to another document, or to none, in which case the controls are disabled and the
// list is empty. The former document's connections go first, so that its signals no longer reach
// this view.
void EntryListView::setDocument(PODocument *document) {
    for (const auto &connection : documentConnections_)
        disconnect(connection);
    documentConnections_.clear();
    document_ = document;
    // The reset calls showDocumentState at once, so document_ must already be the new one.
    model_->setDocument(document);
    if (document) {
        documentConnections_.push_back(
            connect(document, &PODocument::searchTextChanged, this, &EntryListView::showSearchText));
        documentConnections_.push_back(
            connect(document, &PODocument::filterChanged, this, &EntryListView::showDocumentState));
        // The row is selected right away, while the scrolling waits for the next turn and is
        // eased.
        documentConnections_.push_back(connect(document, &PODocument::selectedEntryIDChanged, this, [this] {
            showSelection();
            scrollToSelectionSoon(true);
        }));
    }
    showSearchText(); // and the rest of the document's state
    // Another document's list starts at the top, not where the one before stood, and moves only as far
    // as its selection needs.
    scrollAnimation_->stop();
    entryList_->verticalScrollBar()->setValue(0);
    scrollToSelectionSoon(false);
}

// Brings the field and its clear button in line with the document's search text, then the rest of
// the view, as the overlay's words depend on that text too.
void EntryListView::showSearchText() {
    const QString text = document_ ? qs(document_->searchText()) : QString();
    // Only a different text is set, so the caret stays while typing.
    if (searchField_->text() != text)
        searchField_->setText(text);
    clearButton_->setVisible(!text.isEmpty());
    showDocumentState();
}

// Puts the filter, the count, the overlay and the selection in line with the document. It runs
// after each change of the rows, so it sets states outright and can be repeated without harm.
void EntryListView::showDocumentState() {
    const bool hasDocument = document_ != nullptr;
    filterMenu_->setEnabled(hasDocument);
    searchField_->setEnabled(hasDocument);
    if (hasDocument)
        filterMenu_->setCurrentIndex(static_cast<int>(document_->filter()));
    // Counts the document's rows without the header row. The overlay can thus appear when the
    // header is the one row shown.
    const std::size_t count = hasDocument ? document_->rows().size() : 0;
    countLabel_->setText(qs(VelaCore::tr("%lld", static_cast<std::int64_t>(count))));
    overlay_->setVisible(hasDocument && count == 0);
    overlayLabel_->setText(overlayText());
    placeOverlay();
    showSelection();
}

// Tells an empty filter from a search that found nothing; with both set, the search is named.
// Empty while there are rows or no document.
QString EntryListView::overlayText() const {
    if (!document_ || !document_->rows().empty())
        return {};
    return document_->searchText().empty() ? qs(VelaCore::tr("Немає записів у цьому фільтрі"))
                                           : qs(VelaCore::tr("Нічого не знайдено"));
}

void EntryListView::showSelection() {
    // The list follows the document's selection without writing it back.
    showingSelection_ = true;
    std::optional<int> row;
    // The row stays empty when nothing is selected or the selected entry is not among the rows.
    if (document_ && document_->selectedEntryID())
        row = model_->indexOf(*document_->selectedEntryID());
    if (row) {
        // The selection is set only when it differs, so the many calls from showDocumentState cost
        // little. Being current is not enough: a row the focus made current may not be the
        // selected one.
        const QModelIndex index = model_->index(*row);
        if (entryList_->currentIndex() != index || !entryList_->selectionModel()->isSelected(index))
            entryList_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else if (entryList_->selectionModel()->hasSelection() || entryList_->currentIndex().isValid()) {
        // Drops the current row too, so that no entry seems chosen while the document's selected
        // one is hidden.
        entryList_->selectionModel()->clear();
    }
    showingSelection_ = false;
}

// Brings the selected row into view on the next turn, with a short movement if `animated`. Does
// nothing without a selected entry.
void EntryListView::scrollToSelectionSoon(bool animated) {
    if (!document_ || !document_->selectedEntryID())
        return;
    // On the next turn, after the list has taken the new selection.
    document_->scheduler().post(this, [this, animated] {
        // Asked again, as the document or its selection may have changed since the call was
        // posted.
        if (!document_ || !document_->selectedEntryID())
            return;
        // A hidden list has no real height yet: measured now, it would scroll the row to its top.
        if (!entryList_->isVisible()) {
            // The viewport's Show event, seen in eventFilter, makes up for this scroll.
            scrollWhenShown_ = true;
            return;
        }
        // Looked up now rather than when posted, as rows may have come or gone in the meantime.
        auto row = model_->indexOf(*document_->selectedEntryID());
        if (!row)
            return;
        // Where the list would scroll to bring the row just into view, reached in a short ease-out.
        QScrollBar *bar = entryList_->verticalScrollBar();
        // Stopped before the position is read, so a new selection made during a movement starts
        // from where the list stands.
        scrollAnimation_->stop();
        const int from = bar->value();
        // Lets the list find the target by jumping there. If the bar goes from 400 to 520, it is
        // then put back to 400 and eased to 520; a row already in view leaves it at 400, and
        // nothing moves.
        entryList_->scrollTo(model_->index(*row), QAbstractItemView::EnsureVisible);
        const int to = bar->value();
        if (!animated || to == from || !entryList_->isVisible())
            return;
        bar->setValue(from);
        scrollAnimation_->setStartValue(from);
        scrollAnimation_->setEndValue(to);
        scrollAnimation_->start();
    });
}

// Clears the document's text and not the field, which showSearchText empties when the document
// reports the change. The new text must be set before the refresh is scheduled.
void EntryListView::clearSearch() {
    if (!document_)
        return;
    document_->setSearchText({});
    document_->scheduleRefresh(false);
}

// The overlay is a child of the viewport, so the viewport's own rectangle covers it exactly,
// without the scroll bar.
void EntryListView::placeOverlay() {
    overlay_->setGeometry(entryList_->viewport()->rect());
}

// Handles Escape and resizing for the search field, and resizing and showing for the list's
// viewport. Apart from Escape, events are passed on, so the widgets still handle them themselves.
bool EntryListView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == searchField_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // The first Escape clears the search, the next one leaves the field. The document's
            // text is asked as well, since it may still be set when the field is empty. Either way
            // the key stops here and does not reach the window.
            if (!searchField_->text().isEmpty() || (document_ && !document_->searchText().empty()))
                clearSearch();
            else
                searchField_->clearFocus();
            return true;
        }
        if (event->type() == QEvent::Resize) {
            // A square button inside the field's edges: in a field 200 by 24 it is 18 wide and
            // high, at x = 178 and y = 3.
            const int side = searchField_->height() - 6;
            clearButton_->setGeometry(searchField_->width() - side - 4, 3, side, side);
        }
    } else if (watched == entryList_->viewport() && event->type() == QEvent::Resize) {
        placeOverlay();
    } else if (watched == entryList_->viewport() && event->type() == QEvent::Show && scrollWhenShown_) {
        // Cleared first, so one postponed scroll is made up for once and later showings leave the
        // list where it stands.
        scrollWhenShown_ = false;
        scrollToSelectionSoon(false);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace VelaUI
