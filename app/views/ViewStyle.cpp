/*
 * Builds the fonts, labels, separators, wrapped text and cards the views share, and picks their
 * colours from a palette. Colours set on a widget are kept current by a small event filter stored
 * as the widget's child: followPalette registers a callback under a role, runs it at once and runs
 * it again on palette changes. setTextTint and setPlaceholder are built on that, and read the
 * parent's palette so that their own earlier result is not taken as input. The functions in Color
 * are plain picks from a palette, and several fit the Tint type.
 */
#include "app/views/ViewStyle.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace VelaUI {

namespace ViewStyle {

// Scales by 72/96, so 12 design points become 9 Qt points, which at 96 dpi measure 12 pixels
// again.
double qtPointSize(double points) {
    return points * 72.0 / 96.0;
}

QFont systemFont(double points, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(qtPointSize(points));
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(double points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(qtPointSize(points));
    font.setWeight(weight);
    return font;
}

double editorFontSize(double fontSize) {
    // This test comes before the clamp because NaN would pass through std::clamp unchanged, and
    // infinity would become 32 instead of the default.
    if (!std::isfinite(fontSize))
        return 14;
    return std::clamp(fontSize, 9.0, 32.0);
}

namespace {

bool familyInstalled(const QString &family) {
    // The editor asks on every update; the installed families do not change while the program runs.
    static QHash<QString, bool> known;
    // The key is the exact spelling asked for while the lookup ignores case, so two spellings of
    // one family get two entries with the same answer.
    auto it = known.constFind(family);
    if (it == known.cend())
        it = known.insert(family, QFontDatabase::families().contains(family, Qt::CaseInsensitive));
    return *it;
}

} // namespace

// The size is limited once here. The fallback fonts get it in design points and convert it
// themselves, so it must not go through qtPointSize before that.
QFont editorFont(double fontSize, const QString &family, bool monospaced) {
    const double size = editorFontSize(fontSize);
    if (!family.isEmpty() && familyInstalled(family)) {
        QFont font(family);
        font.setPointSizeF(qtPointSize(size));
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
        return font;
    }
    return monospaced ? monospacedFont(size) : systemFont(size);
}

void setPlainText(QLabel &label, const QString &text) {
    // The format is set before the text, so markup in the new text is not interpreted even for a
    // moment.
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setFont(font);
    setPlainText(*label, text);
    return label;
}

QFrame *separatorLine(Qt::Orientation orientation, QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    // A Plain frame draws its line in the palette's WindowText, which is why a text tint colours a
    // divider.
    setTextTint(*line, Color::separator);
    return line;
}

// Returns at least one string, even for empty text or a limit of zero. With a limit of 2, the
// first pass stores a normally wrapped line, and the second sees 1 + 1 == 2 and takes everything
// from its start to the end of the text, elided.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int limit) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Setting the width is what breaks the line, so textLength() means nothing before this
        // call.
        line.setLineWidth(width);
        if (lines.size() + 1 == limit) {
            // The last line allowed holds the rest, cut short at its end.
            const QString rest = text.mid(line.textStart());
            lines.push_back(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        QString shown = text.mid(line.textStart(), line.textLength());
        // The layout counts the space it broke at as part of the line; left in, it would shift
        // centred or right-aligned text.
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        lines.push_back(shown);
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines.push_back(QString());
    return lines;
}

void setTextColour(QWidget &widget, const QColor &colour) {
    // Works on a copy of the palette; setColor without a group writes the active, inactive and
    // disabled groups alike.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget.setPalette(palette);
}

namespace {

// Runs a widget's colour choices again on each change of its palette, one choice a role.
class PaletteFollower final : public QObject {
public:
    // The name is how followPalette finds an existing follower: the class has no Q_OBJECT, so
    // findChild can't search for its type.
    static constexpr QLatin1StringView name{"quillmarch-palette-follower"};

    // The widget is the parent and so owns the follower, which lets the callbacks hold a reference
    // to that widget.
    explicit PaletteFollower(QWidget &widget) : QObject(&widget) {
        setObjectName(name);
        widget.installEventFilter(this);
    }

    void set(const char *role, std::function<void()> apply) {
        // Roles are compared by content, so equal literals at different addresses match. The
        // pointer itself is stored, so a role must outlive the widget, as a string literal does.
        auto it = std::find_if(applies_.begin(), applies_.end(),
                               [role](const auto &entry) { return std::strcmp(entry.first, role) == 0; });
        if (it == applies_.end())
            it = applies_.insert(applies_.end(), {role, {}});
        it->second = std::move(apply);
        // Runs a copy, because an apply that registers another role may make applies_ reallocate
        // under the function being run.
        run({it->second});
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::PaletteChange && !applying_) {
            std::vector<std::function<void()>> applies;
            for (const auto &entry : applies_)
                applies.push_back(entry.second);
            run(applies);
        }
        // The event is only observed; the widget still has to handle its palette change itself.
        return false;
    }

private:
    // The earlier flag is restored rather than cleared: when an apply registers another one, the
    // inner run must not end the muting while the outer run is still going.
    void run(const std::vector<std::function<void()>> &applies) {
        // What an apply sets on the widget's own palette is a result, not a new palette to follow.
        const bool nested = applying_;
        applying_ = true;
        for (const auto &apply : applies)
            apply();
        applying_ = nested;
    }

    std::vector<std::pair<const char *, std::function<void()>>> applies_;
    bool applying_ = false;
};

} // namespace

void followPalette(QWidget &widget, const char *role, std::function<void()> apply) {
    // The cast relies on the name belonging to followers alone. The search stops at direct
    // children, otherwise a follower of a nested widget could be taken for this widget's own.
    auto *follower = static_cast<PaletteFollower *>(
        widget.findChild<QObject *>(PaletteFollower::name, Qt::FindDirectChildrenOnly));
    if (!follower)
        follower = new PaletteFollower(widget);
    follower->set(role, std::move(apply));
}

QPalette inheritedPalette(const QWidget &widget) {
    return widget.parentWidget() ? widget.parentWidget()->palette() : QGuiApplication::palette();
}

void setTextTint(QWidget &widget, Tint tint) {
    followPalette(widget, "text", [&widget, tint = std::move(tint)] {
        // Picking from the widget's own palette would compound the opacity: a tint of 0.55 applied
        // to its own result would give 0.3025. The comparison below skips a palette change that
        // would alter nothing.
        const QColor colour = tint(inheritedPalette(widget));
        const QPalette &palette = widget.palette();
        if (palette.color(QPalette::WindowText) != colour || palette.color(QPalette::Text) != colour ||
            palette.color(QPalette::ButtonText) != colour)
            setTextColour(widget, colour);
    });
}

void setPlaceholder(QLineEdit &field, const QString &text) {
    field.setPlaceholderText(text);
    // A role apart from "text", so a field can follow both without one replacing the other.
    followPalette(field, "placeholder", [&field] {
        // Fields draw on Base in Text, so the placeholder is that text, faint.
        const QColor colour =
            Color::withOpacity(inheritedPalette(field).color(QPalette::Active, QPalette::Text), 0.55);
        if (field.palette().color(QPalette::PlaceholderText) != colour) {
            QPalette palette = field.palette();
            palette.setColor(QPalette::PlaceholderText, colour);
            field.setPalette(palette);
        }
    });
}

// The text "<b>x</b>" comes out with its angle brackets escaped and is shown literally; pre-wrap
// keeps the line breaks and runs of spaces that HTML would fold.
QString plainToolTip(const QString &text) {
    if (!Qt::mightBeRichText(text))
        return text;
    // Qt would read this as markup: give it markup that shows the text itself.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

// "A & B" becomes "A && B", which Qt shows with one ampersand. Apply it once, since a second pass
// would double them again.
QString plainActionText(const QString &text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QPainterPath paintCard(QPainter &painter, const QWidget &widget, double radius, const QColor &fill,
                       std::optional<QColor> edge) {
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(widget.rect());
    // In a 100 by 40 widget the outline runs from 0.5 to 99.5 across, so a pen one pixel wide
    // covers exactly the outermost pixels. Antialiasing, and the pen when there is an edge, stay
    // set on the painter afterwards.
    if (edge)
        box.adjust(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill);
    if (edge) {
        painter.setPen(QPen(*edge, 1));
        painter.drawPath(path);
    }
    return path;
}

} // namespace ViewStyle

namespace Color {

namespace {

QColor pick(const QPalette &palette, QRgb light, QRgb dark) {
    return QColor(isDark(palette) ? dark : light);
}

QColor textColor(const QPalette &palette, double opacity) {
    // Reads the active group whatever the window's state, so text doesn't change colour when its
    // window loses focus.
    return withOpacity(palette.color(QPalette::Active, QPalette::WindowText), opacity);
}

} // namespace

bool isDark(const QPalette &palette) {
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor translated(const QPalette &palette) {
    return pick(palette, qRgb(0x1e, 0x9e, 0x4a), qRgb(0x3d, 0xd1, 0x70));
}
QColor fuzzy(const QPalette &palette) {
    return pick(palette, qRgb(0xe0, 0x7b, 0x00), qRgb(0xff, 0xa9, 0x40));
}
QColor problem(const QPalette &palette) {
    return pick(palette, qRgb(0xd7, 0x32, 0x2b), qRgb(0xff, 0x62, 0x59));
}

QColor accent(const QPalette &palette) {
    return palette.color(QPalette::Active, QPalette::Highlight);
}
QColor primary(const QPalette &palette) {
    return textColor(palette, 1.0);
}
QColor secondary(const QPalette &palette) {
    return textColor(palette, 0.55);
}
QColor tertiary(const QPalette &palette) {
    return textColor(palette, 0.35);
}
QColor quaternary(const QPalette &palette) {
    return textColor(palette, 0.2);
}
QColor textBackground(const QPalette &palette) {
    return palette.color(QPalette::Active, QPalette::Base);
}
QColor separator(const QPalette &palette) {
    return textColor(palette, isDark(palette) ? 0.22 : 0.16);
}

QColor withOpacity(QColor color, double opacity) {
    // Multiplying keeps a colour's own transparency: alpha 0.5 at opacity 0.35 gives 0.175. The
    // clamp keeps an opacity above 1 within the range Qt accepts.
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

} // namespace Color

} // namespace VelaUI
