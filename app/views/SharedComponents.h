#pragma once

// Small views shared by the panes and sheets. They hold no state and perform no actions: each paints the
// values it is given, in colours taken from its palette when it paints (so they follow light and dark
// palettes). StatusIcon and ProgressRing also paint into a rectangle for list delegates.

#include "app/views/ViewStyle.h"
#include "core/checks/ValidationIssue.h"
#include "core/model/EntryStatus.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QContextMenuEvent;
class QHBoxLayout;
class QPainter;
class QVBoxLayout;

namespace VelaUI {

// The status symbol of an entry-list row: the status glyph with a warning badge at its bottom trailing
// corner.
class StatusIcon : public QWidget {
    Q_OBJECT

public:
    struct Value {
        VelaCore::EntryStatus status = VelaCore::EntryStatus::untranslated;
        std::int64_t errorCount = 0;
        std::int64_t warningCount = 0;
        bool isHeader = false;
    };

    explicit StatusIcon(QWidget *parent = nullptr);
    void setValue(const Value &value);
    const Value &value() const { return value_; }

    static QString helpText(const Value &value);
    static QString accessibilityText(const Value &value);
    // The glyph's symbol name and whether the warning badge shows.
    static std::string symbolName(const Value &value);
    static bool showsWarningBadge(const Value &value);
    // Paints the 16-point glyph at `origin` (its top left) and the badge beyond its bottom trailing corner.
    static void paint(QPainter &painter, QPointF origin, const Value &value, const QPalette &palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Value value_;
};

// What the symbol of an issue's severity says to a screen reader.
QString severityText(VelaCore::ValidationIssue::Severity severity);

// The coloured status pill of the entry editor.
class StatusBadge : public QWidget {
    Q_OBJECT

public:
    explicit StatusBadge(QWidget *parent = nullptr);
    void setValue(VelaCore::EntryStatus status, bool isPlural);

    static QString title(VelaCore::EntryStatus status, bool isPlural);
    static QColor statusColor(VelaCore::EntryStatus status, const QPalette &palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VelaCore::EntryStatus status_ = VelaCore::EntryStatus::untranslated;
    bool isPlural_ = false;
};

// A small capsule label in a tint. The tint is a function of the palette, so that a status colour follows
// the palette; plainTint() makes one of a fixed colour.
class Chip : public QWidget {
    Q_OBJECT

public:
    using Tint = QColor (*)(const QPalette &);

    explicit Chip(QWidget *parent = nullptr);
    Chip(const QString &text, const std::string &symbol, Tint tint, QWidget *parent = nullptr);
    void setValue(const QString &text, const std::string &symbol, Tint tint);

    const QString &text() const { return text_; }
    QColor tint() const;

    // For list delegates: the chip's size, and the chip painted with its top left at `origin`.
    static QSizeF paintedSize(const QString &text, const std::string &symbol);
    static void paint(QPainter &painter, QPointF origin, const QString &text, const std::string &symbol,
                      const QColor &color);

    // A chip of text from a file may get narrower than its text: the text is cut short, whole in the
    // tooltip.
    void setShrinkable(bool shrinkable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString shownText() const;
    void showWholeTextInToolTip();

    QString text_;
    bool shrinkable_ = false;
    std::string symbol_;
    Tint tint_ = nullptr;
};

// A symbol of the table in a tint of its palette, in a square of `size` points.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(std::string name, double size, Tint tint, QWidget *parent = nullptr);
    void setSymbol(std::string name, Tint tint);
    const std::string &symbol() const { return name_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string name_;
    Tint tint_;
};

// A borderless button whose label is its own layout, lit while hovered or pressed, with corners of
// `radius` points.
class PlainButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PlainButton(double radius, QWidget *parent = nullptr);
    // Called for a context-menu request on the button, when set.
    std::function<void(QContextMenuEvent *)> onContextMenu;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    double radius_;
};

// The circular progress of a file.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    struct Value {
        double progress = 0; // 0...1
        std::int64_t percent = 0;
        bool isTemplate = false;
        bool onSelection = false; // drawn on a selected, highlighted row
    };

    explicit ProgressRing(QWidget *parent = nullptr);
    void setValue(const Value &value);
    const Value &value() const { return value_; }

    static QString helpText(const Value &value);
    // The part of the circle the arc covers (none for a template), and its colour.
    static double arcFraction(const Value &value);
    static QColor arcColor(const Value &value, const QPalette &palette);
    static QString centreText(const Value &value);
    // Paints the 30-point ring into the square at `origin`.
    static void paint(QPainter &painter, QPointF origin, const Value &value, const QPalette &palette);

    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Value value_;
};

// The titled card that frames each section of a pane: a header row (symbol, upper-cased title, trailing
// view) over the content the caller gives.
class SectionCard : public QWidget {
    Q_OBJECT

public:
    // `title` is shown as given (the caller localizes it); `symbol` may be empty.
    SectionCard(const QString &title, const std::string &symbol, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString shownTitle() const;
    // The card owns what it is given; a new one replaces the old.
    void setTrailing(QWidget *trailing);
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *column_;
    QHBoxLayout *header_;
    QWidget *titleView_;
    QPointer<QWidget> trailing_;
    QPointer<QWidget> content_;
};

// The vertical scroll view of an editor pane: its content exactly as wide as the viewport (never less than
// the content's minimum) and as tall as its layout needs at that width, at least the viewport's height. The
// height is worked out once for each width of the viewport and each change of the content, so a scroll bar
// that comes or goes is answered by one more pass at the new width.
class PaneScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit PaneScrollArea(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitContent();
};

} // namespace VelaUI
