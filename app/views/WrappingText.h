#pragma once

// Plain text that wraps to the width it gets: at word boundaries, and inside a word that is wider than the
// line (a long link or path), as a text field wraps. Its height follows its width, so it never asks for more
// width than one character. Selectable with the mouse; Ctrl+C and its context menu copy the selection.

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>

namespace VelaUI {

class WrappingText : public QWidget {
    Q_OBJECT

public:
    explicit WrappingText(QWidget *parent = nullptr);
    ~WrappingText() override;

    void setText(const QString &text);
    const QString &text() const { return text_; }
    QString selectedText() const;
    // How many lines the text takes at the widget's width.
    int lineCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Lays the text out at `width`; returns the height it takes.
    int layOut(QTextLayout &layout, int width) const;
    void relayout();
    int positionAt(const QPoint &point) const;
    void select(int anchor, int position);
    void copy() const;

    QString text_;
    QTextLayout layout_;
    int laidOutWidth_ = -1;
    int anchor_ = 0;
    int position_ = 0;
    bool dragging_ = false;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

} // namespace VelaUI
