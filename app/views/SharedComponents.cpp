/*
 * Draws the small shared widgets for status, progress and labels, and lays out the cards and
 * scroll panes that hold other content. Setters store a value, refresh the accessible name where
 * there is one and ask for a repaint; where the size depends on the text they also tell the
 * layout. Painting reads colours from the palette at that moment, so stored values hold no fixed
 * colours. Icon, chip and ring painting is static, so it can also draw at any origin on a painter
 * the caller supplies, and the widgets' paint events call the same code. Sizes are measured with
 * the same fonts and spacing that painting uses, so the two must change together.
 */
#include "app/views/SharedComponents.h"

#include "app/views/Accessibility.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace VelaUI {

using VelaCore::EntryStatus;

namespace {

// Rounds up because a size cut to whole pixels would clip the text: 41.2 x 12.5 becomes 42 x 13.
QSize ceilSize(double width, double height) {
    return {int(std::ceil(width)), int(std::ceil(height))};
}

// One line of text in a font and a colour taken from the palette when painted.
class PaintedText final : public QWidget {
public:
    // Preferred width lets a layout squeeze the text; the height stays that of one line.
    PaintedText(QFont font, Chip::Tint color, QWidget *parent) : QWidget(parent), font_(font), color_(color) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setText(const QString &text) {
        text_ = text;
        // The size hint depends on the text, so the layout must ask again; update() repaints even
        // when the size stays the same.
        updateGeometry();
        update();
    }
    const QString &text() const { return text_; }
    QSize sizeHint() const override {
        QFontMetricsF metrics(font_);
        return ceilSize(metrics.horizontalAdvance(text_), metrics.height());
    }
    // A minimum width of zero allows any squeeze; painting then shortens the text to fit.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(font_);
        painter.setPen(color_(palette()));
        // Returns the text unchanged when it fits, else cuts its end to the current width and adds
        // an ellipsis.
        const QString shown = QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QFont font_;
    Chip::Tint color_;
    QString text_;
};

// A symbol in a colour taken from the palette when painted.
class PaintedSymbol final : public QWidget {
public:
    PaintedSymbol(std::string name, double size, Chip::Tint color, QWidget *parent)
        : QWidget(parent), name_(std::move(name)), color_(color) {
        setFixedSize(ceilSize(size, size));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        Symbols::paint(painter, QRectF(rect()), name_, color_(palette()));
    }

private:
    std::string name_;
    Chip::Tint color_;
};

// Asks for the active group by name, so the colour does not change when the window loses focus.
QColor highlightedText(const QPalette &palette) {
    return palette.color(QPalette::Active, QPalette::HighlightedText);
}

} // namespace

// StatusIcon

StatusIcon::StatusIcon(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Applies the default value through the setter, so the tooltip and the accessible name are
    // there before an owner sets anything.
    setValue(value_);
}

// No updateGeometry() here: the icon has one size for all values.
void StatusIcon::setValue(const Value &value) {
    value_ = value;
    setToolTip(helpText(value));
    setAccessibleName(accessibilityText(value));
    update();
}

// The header flag wins over the status, here as in symbolName() and paint(), so a header's status
// does not show in its text or symbol.
QString StatusIcon::helpText(const Value &value) {
    if (value.isHeader)
        return qs(VelaCore::tr("Заголовок файлу"));
    switch (value.status) {
    case EntryStatus::translated:
        return qs(VelaCore::tr("Перекладено"));
    case EntryStatus::fuzzy:
        return qs(VelaCore::tr("Нечіткий переклад"));
    case EntryStatus::untranslated:
        return qs(VelaCore::tr("Неперекладено"));
    case EntryStatus::obsolete:
        return qs(VelaCore::tr("Застарілий запис"));
    case EntryStatus::error:
        return qs(VelaCore::tr("Знайдено помилки"));
    }
    return {};
}

// Zero counts are left out. A fuzzy entry with no errors and two warnings reads "Нечіткий
// переклад, попередження: 2".
QString StatusIcon::accessibilityText(const Value &value) {
    QStringList parts{helpText(value)};
    if (value.errorCount >= 1)
        parts << qs(VelaCore::tr("помилки: %lld", value.errorCount));
    if (value.warningCount >= 1)
        parts << qs(VelaCore::tr("попередження: %lld", value.warningCount));
    return parts.join(QStringLiteral(", "));
}

std::string StatusIcon::symbolName(const Value &value) {
    if (value.isHeader)
        return "doc.text";
    switch (value.status) {
    case EntryStatus::translated:
        return "checkmark.circle.fill";
    case EntryStatus::fuzzy:
        return "questionmark.circle.fill";
    case EntryStatus::untranslated:
        return "circle";
    case EntryStatus::obsolete:
        return "minus.circle";
    case EntryStatus::error:
        return "exclamationmark.circle.fill";
    }
    // For a value outside the listed statuses, the same symbol as untranslated.
    return "circle";
}

// The error symbol outranks the badge, so warnings beside an error are told by accessibilityText()
// alone. The header flag plays no part here.
bool StatusIcon::showsWarningBadge(const Value &value) {
    return value.status != EntryStatus::error && value.warningCount >= 1;
}

// `origin` is the top left corner of a 19 x 19 area. Header and status choose the colour in the
// same order as the symbol, so the two must be kept in step.
void StatusIcon::paint(QPainter &painter, QPointF origin, const Value &value, const QPalette &palette) {
    QColor color;
    if (value.isHeader) {
        color = Color::accent(palette);
    } else {
        switch (value.status) {
        case EntryStatus::translated:
            color = Color::translated(palette);
            break;
        case EntryStatus::fuzzy:
            color = Color::fuzzy(palette);
            break;
        case EntryStatus::untranslated:
            color = Color::withOpacity(Color::secondary(palette), 0.7);
            break;
        case EntryStatus::obsolete:
            color = Color::withOpacity(Color::secondary(palette), 0.6);
            break;
        case EntryStatus::error:
            color = Color::problem(palette);
            break;
        }
    }
    Symbols::paint(painter, QRectF(origin + QPointF(0.5, 0.5), QSizeF(15, 15)), symbolName(value), color);
    // Painted second so that it lies over the symbol's lower right corner: the symbol ends at
    // 15.5, the badge starts at 11.
    if (showsWarningBadge(value))
        Symbols::paint(painter, QRectF(origin + QPointF(11, 11), QSizeF(8, 8)),
                       "exclamationmark.triangle.fill", Color::fuzzy(palette));
}

// The badge reaches 11 + 8 = 19. The room is kept without a badge too, so icons in a column stay
// aligned.
QSize StatusIcon::sizeHint() const {
    return {19, 19};
}

void StatusIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), value_, palette());
}

QString severityText(VelaCore::ValidationIssue::Severity severity) {
    switch (severity) {
    case VelaCore::ValidationIssue::Severity::error:
        return qs(VelaCore::tr("Помилка"));
    case VelaCore::ValidationIssue::Severity::warning:
        return qs(VelaCore::tr("Попередження"));
    case VelaCore::ValidationIssue::Severity::info:
        return qs(VelaCore::tr("Примітка"));
    }
    return {};
}

// StatusBadge

namespace {

// One source for measuring and painting; with two different fonts the title could outgrow its box.
QFont badgeFont() {
    return ViewStyle::systemFont(10.5, QFont::Medium);
}

} // namespace

StatusBadge::StatusBadge(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setValue(status_, isPlural_);
}

void StatusBadge::setValue(EntryStatus status, bool isPlural) {
    status_ = status;
    isPlural_ = isPlural;
    setAccessibleName(title(status, isPlural));
    // The titles differ in width, so a new status or plural flag can change the size.
    updateGeometry();
    update();
}

// The plural flag changes the title of a translated entry and no other.
QString StatusBadge::title(EntryStatus status, bool isPlural) {
    switch (status) {
    case EntryStatus::translated:
        return isPlural ? qs(VelaCore::tr("Перекладено · множина")) : qs(VelaCore::tr("Перекладено"));
    case EntryStatus::fuzzy:
        return qs(VelaCore::tr("Нечіткий"));
    case EntryStatus::untranslated:
        return qs(VelaCore::tr("Не перекладено"));
    case EntryStatus::obsolete:
        return qs(VelaCore::tr("Застарілий"));
    case EntryStatus::error:
        return qs(VelaCore::tr("Є помилка"));
    }
    return {};
}

QColor StatusBadge::statusColor(EntryStatus status, const QPalette &palette) {
    switch (status) {
    case EntryStatus::translated:
        return Color::translated(palette);
    case EntryStatus::fuzzy:
        return Color::fuzzy(palette);
    case EntryStatus::error:
        return Color::problem(palette);
    // Both take the secondary colour after the switch; the title tells them apart.
    case EntryStatus::untranslated:
    case EntryStatus::obsolete:
        break;
    }
    return Color::secondary(palette);
}

QSize StatusBadge::sizeHint() const {
    QFontMetricsF metrics(badgeFont());
    // Left margin 8, dot 6, gap 5, title, right margin 8. A title 60 wide and 13 high gives 87 x
    // 19.
    return ceilSize(8 + 6 + 5 + metrics.horizontalAdvance(title(status_, isPlural_)) + 8,
                    std::max(6.0, metrics.height()) + 6);
}

void StatusBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = statusColor(status_, palette());
    // Uses the hint and not the widget's rectangle, so the pill stays tight around its title if a
    // layout gives more room.
    const QRectF box(QPointF(0, 0), QSizeF(sizeHint()));
    const double radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::withOpacity(color, 0.12));
    painter.drawRoundedRect(box, radius, radius);
    painter.setBrush(color);
    // The dot is 6 across, so starting 3 above the centre line puts it in the middle.
    painter.drawEllipse(QRectF(8, box.center().y() - 3, 6, 6));
    painter.setPen(color);
    painter.setFont(badgeFont());
    // The title starts at 8 + 6 + 5 = 19 and leaves 8 on the right: in a box 87 wide it gets 60,
    // just what the size hint measured.
    painter.drawText(QRectF(8 + 6 + 5, 0, box.width() - 19 - 8, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title(status_, isPlural_));
}

// Chip

namespace {

QFont chipFont() {
    return ViewStyle::systemFont(10, QFont::Medium);
}
// Used for both measuring and painting, as is the font above.
constexpr double chipSymbolSize = 10;

} // namespace

Chip::Chip(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

Chip::Chip(const QString &text, const std::string &symbol, Tint tint, QWidget *parent) : Chip(parent) {
    setValue(text, symbol, tint);
}

void Chip::setValue(const QString &text, const std::string &symbol, Tint tint) {
    text_ = text;
    symbol_ = symbol;
    tint_ = tint;
    setAccessibleName(text);
    // Must follow the assignments above, because it compares the stored text with what fits the
    // current width.
    showWholeTextInToolTip();
    updateGeometry();
    update();
}

// A chip made without a value has no tint yet; an invalid colour is returned instead of calling an
// empty function.
QColor Chip::tint() const {
    return tint_ ? tint_(palette()) : QColor();
}

QSizeF Chip::paintedSize(const QString &text, const std::string &symbol) {
    QFontMetricsF metrics(chipFont());
    // The symbol brings its own gap of 4. A text 40 wide needs 6 + 14 + 40 + 6 = 66 with a symbol
    // and 52 without.
    const double symbolWidth = symbol.empty() ? 0 : chipSymbolSize + 4;
    return {6 + symbolWidth + metrics.horizontalAdvance(text) + 6,
            std::max(metrics.height(), chipSymbolSize) + 5};
}

void Chip::paint(QPainter &painter, QPointF origin, const QString &text, const std::string &symbol,
                 const QColor &color) {
    const QRectF box(origin, paintedSize(text, symbol));
    // The painter may be the caller's, so its pen, brush, font and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::withOpacity(color, 0.1));
    painter.drawRoundedRect(box, 4, 4);
    double x = box.left() + 6;
    if (!symbol.empty()) {
        // Centred by height: in a chip 17.5 high the symbol starts (17.5 - 10) / 2 = 3.75 below
        // the top.
        Symbols::paint(
            painter,
            QRectF(x, box.top() + (box.height() - chipSymbolSize) / 2, chipSymbolSize, chipSymbolSize),
            symbol, color);
        // The same step as the symbol width in paintedSize(); if they differ, the text no longer
        // ends at the right margin.
        x += chipSymbolSize + 4;
    }
    painter.setPen(color);
    painter.setFont(chipFont());
    // One line, never wrapped: the chip is as wide as its text.
    painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void Chip::setShrinkable(bool shrinkable) {
    shrinkable_ = shrinkable;
    // With a fixed policy a layout keeps the size hint; the preferred policy lets it go down to
    // minimumSizeHint().
    setSizePolicy(shrinkable ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

QSize Chip::sizeHint() const {
    const QSizeF size = paintedSize(text_, symbol_);
    return ceilSize(size.width(), size.height());
}

QSize Chip::minimumSizeHint() const {
    if (!shrinkable_)
        return sizeHint();
    // The least a shrunk chip shows is its symbol and an ellipsis, so that width is the lower
    // limit.
    const QSizeF size = paintedSize(QStringLiteral("\u2026"), symbol_);
    return ceilSize(size.width(), size.height());
}

QString Chip::shownText() const {
    // Compared with the rounded-up hint, so a chip at its full size is not shortened over a
    // fraction of a pixel.
    if (width() >= sizeHint().width())
        return text_;
    // The painted size of an empty text is everything but the text: 26 with a symbol, 12 without.
    // A chip 60 wide with a symbol leaves 34.
    const double room = width() - (paintedSize(QString(), symbol_).width());
    // A chip narrower than its margins would give a negative width, which is raised to zero.
    return QFontMetricsF(chipFont()).elidedText(text_, Qt::ElideRight, std::max(room, 0.0));
}

void Chip::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The width decides whether the text is cut, so the tooltip is worked out again after each
    // resize.
    showWholeTextInToolTip();
}

// The tooltip gives the whole text while it is cut and is removed once it fits. A chip that cannot
// shrink is left alone, so a tooltip set by its owner stays.
void Chip::showWholeTextInToolTip() {
    if (shrinkable_)
        setToolTip(shownText() == text_ ? QString() : ViewStyle::plainToolTip(text_));
}

void Chip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The box is measured from the text handed over, so it closes around the shortened text and
    // not around the full one.
    paint(painter, QPointF(0, 0), shrinkable_ ? shownText() : text_, symbol_, tint());
}

// PlainButton

PlainButton::PlainButton(double radius, QWidget *parent) : QAbstractButton(parent), radius_(radius) {
    // Makes Qt repaint when the pointer enters or leaves; paintEvent() depends on that to show and
    // remove the highlight.
    setAttribute(Qt::WA_Hover);
    // Its label is its own layout of symbols and texts; the button's name says what they show.
    Accessibility::setCombined(*this);
}

// Paints the background alone, and nothing at rest. The pressed state is twice as strong as
// hovering, 0.2 against 0.1.
void PlainButton::paintEvent(QPaintEvent *) {
    if (!underMouse() && !isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::withOpacity(Color::secondary(palette()), isDown() ? 0.2 : 0.1));
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

void PlainButton::contextMenuEvent(QContextMenuEvent *event) {
    // Without a handler the base class ignores the event, and Qt offers it to the parent widget.
    if (onContextMenu)
        onContextMenu(event);
    else
        QAbstractButton::contextMenuEvent(event);
}

// SymbolView

SymbolView::SymbolView(std::string name, double size, Tint tint, QWidget *parent)
    : QWidget(parent), name_(std::move(name)), tint_(std::move(tint)) {
    // Rounded up to whole pixels: a size of 10.5 gives a square of 11.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    // A symbol beside a text says nothing of its own; one that does is named and shown by its owner.
    Accessibility::setHidden(*this);
}

// The widget keeps the size it was made with, so a repaint is enough. The tint is called without a
// check when painting and must hold a function.
void SymbolView::setSymbol(std::string name, Tint tint) {
    name_ = std::move(name);
    tint_ = std::move(tint);
    update();
}

void SymbolView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(painter, QRectF(rect()), name_, tint_(palette()));
}

// ProgressRing

ProgressRing::ProgressRing(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Gives the ring its tooltip and accessible name before an owner sets a value.
    setValue(value_);
}

void ProgressRing::setValue(const Value &value) {
    value_ = value;
    setToolTip(helpText(value));
    setAccessibleName(helpText(value));
    update();
}

// A template has nothing to translate, so it gets a text of its own instead of a percentage.
QString ProgressRing::helpText(const Value &value) {
    if (value.isTemplate)
        return qs(VelaCore::tr("Шаблон без перекладу"));
    return qs(VelaCore::tr("Перекладено ")) + QString::number(value.percent) + QLatin1Char('%');
}

double ProgressRing::arcFraction(const Value &value) {
    if (value.isTemplate)
        return 0;
    // NaN is replaced first because it would pass through both comparisons below and reach the
    // rounding of the arc's angle.
    const double progress = std::isnan(value.progress) ? 0.0 : value.progress;
    // Progress above 1 is one full turn. Zero and negative values become 0.001, about 6 sixteenths
    // of a degree, so the round pen ends still leave a dot at the top.
    return std::max(std::min(progress, 1.0), 0.001);
}

// The selection colour comes first, as the usual ones may not stand out on a highlight. Completion
// is judged by `progress`, not by the percentage in the centre.
QColor ProgressRing::arcColor(const Value &value, const QPalette &palette) {
    if (value.onSelection)
        return highlightedText(palette);
    return value.progress >= 1 ? Color::translated(palette) : Color::accent(palette);
}

QString ProgressRing::centreText(const Value &value) {
    return value.isTemplate ? QStringLiteral("POT") : QString::number(value.percent);
}

void ProgressRing::paint(QPainter &painter, QPointF origin, const Value &value, const QPalette &palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // On a selection all parts of the ring derive from the highlighted text colour, including the
    // fainter secondary one.
    const QColor primary = value.onSelection ? highlightedText(palette) : Color::primary(palette);
    const QColor secondary = Color::withOpacity(primary, 0.55);
    // The stroke is centred on the circle: keep it inside the 30-point square.
    const QRectF circle(origin + QPointF(1.5, 1.5), QSizeF(27, 27));
    painter.setBrush(Qt::NoBrush);
    // The pale full circle goes first and the arc is laid over it; a template keeps the circle
    // alone.
    painter.setPen(QPen(Color::withOpacity(secondary, 0.25), 3));
    painter.drawEllipse(circle);
    // Half done gives 0.5 * 360 * 16 = 2880: the arc starts at the top, runs down the right side
    // and ends at the bottom.
    if (!value.isTemplate) {
        QPen pen(arcColor(value, palette), 3);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // From the top, clockwise (Qt's angles run anticlockwise in sixteenths of a degree).
        painter.drawArc(circle, 90 * 16, -int(std::lround(arcFraction(value) * 360 * 16)));
    }
    const bool isTemplate = value.isTemplate;
    // A template's letters are smaller and fainter than a percentage.
    painter.setFont(ViewStyle::systemFont(isTemplate ? 6.5 : 8, QFont::DemiBold));
    painter.setPen(isTemplate ? secondary : primary);
    painter.drawText(QRectF(origin, QSizeF(30, 30)), Qt::AlignCenter | Qt::TextSingleLine, centreText(value));
    painter.restore();
}

void ProgressRing::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), value_, palette());
}

// SectionCard

SectionCard::SectionCard(const QString &title, const std::string &symbol, QWidget *parent)
    : QWidget(parent), column_(new QVBoxLayout(this)), header_(new QHBoxLayout) {
    // The column is the card's own layout: the header row comes first and the content is added
    // below it later.
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(10);
    header_->setContentsMargins(0, 0, 0, 0);
    header_->setSpacing(6);
    if (!symbol.empty()) {
        auto *symbolView = new PaintedSymbol(symbol, 11, Color::secondary, this);
        Accessibility::setHidden(*symbolView);
        header_->addWidget(symbolView, 0, Qt::AlignVCenter);
    }
    auto *titleView = new PaintedText(ViewStyle::systemFont(10.5, QFont::DemiBold), Color::secondary, this);
    titleView_ = titleView;
    // A long trailing text (an entry's references) is cut short; the title never is.
    titleView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The card is named by its title.
    Accessibility::setHidden(*titleView);
    header_->addWidget(titleView, 0, Qt::AlignVCenter);
    // Takes the free width, so a widget added to the header later sits at the right edge.
    header_->addStretch(1);
    column_->addLayout(header_);
    // Comes after the title view is made, because setTitle() writes into it.
    setTitle(title);
}

void SectionCard::setTitle(const QString &title) {
    // The cast holds because the constructor stores a PaintedText here. Capitals are for show; the
    // accessible name keeps the title as given.
    static_cast<PaintedText *>(titleView_)->setText(title.toUpper());
    setAccessibleName(title);
}

// The text as displayed, in capitals, which can differ from what setTitle() was given.
QString SectionCard::shownTitle() const {
    return static_cast<PaintedText *>(titleView_)->text();
}

void SectionCard::setTrailing(QWidget *trailing) {
    // The card owns the widget: the old one is deleted, which also takes it out of the layout.
    // `trailing` must therefore be a different widget, or null to leave the place empty.
    delete trailing_;
    trailing_ = trailing;
    if (trailing)
        header_->addWidget(trailing, 0, Qt::AlignVCenter);
}

void SectionCard::setContent(QWidget *content) {
    // The same ownership as for the trailing widget: the old content goes first, and null leaves
    // the card with its header.
    delete content_;
    content_ = content;
    if (content)
        column_->addWidget(content);
}

void SectionCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    ViewStyle::paintCard(painter, *this, 10, Color::textBackground(palette()),
                         Color::withOpacity(Color::secondary(palette()), 0.14));
}

// PaneScrollArea

PaneScrollArea::PaneScrollArea(QWidget *parent) : QScrollArea(parent) {
    // fitContent() sets the content's size itself, so Qt's automatic resizing stays off.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// The content is fitted before the base class sees the request, so the scroll bars are worked out
// from the new size.
bool PaneScrollArea::event(QEvent *event) {
    // The content asks for a new layout after its own has changed.
    if (event->type() == QEvent::LayoutRequest)
        fitContent();
    return QScrollArea::event(event);
}

void PaneScrollArea::resizeEvent(QResizeEvent *event) {
    // Fitted first here too: a new width can change the content's height, which the base class
    // needs for the scroll range.
    fitContent();
    QScrollArea::resizeEvent(event);
}

void PaneScrollArea::fitContent() {
    QWidget *content = widget();
    if (!content)
        return;
    // The content follows the viewport's width but does not go below its own minimum. No
    // horizontal bar appears then, and the part that sticks out is cut off.
    const int width = std::max(viewport()->width(), content->minimumSizeHint().width());
    // Wrapped text grows taller as it gets narrower, so the height is asked for at this width
    // where the content supports it.
    const int needed =
        content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    // Short content is stretched to fill the pane. In a viewport of 400 x 600, a needed height of
    // 450 gives 400 x 600, and 900 gives 400 x 900 with scrolling.
    const QSize size(width, std::max(needed, viewport()->height()));
    // Resizing can make the content ask for a layout again, which leads back here; an unchanged
    // size ends that round.
    if (content->size() != size)
        content->resize(size);
}

} // namespace VelaUI
