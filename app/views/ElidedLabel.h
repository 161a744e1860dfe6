#pragma once

// A one-line label that shortens its text to the width it gets (in the middle by default, so a path keeps
// its start and its file name); the whole text is its tooltip while it is shortened. Always plain text.

#include <QLabel>

namespace VelaUI {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    void setFullText(const QString &text);
    const QString &fullText() const { return fullText_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString fullText_;
    Qt::TextElideMode mode_;
};

} // namespace VelaUI
