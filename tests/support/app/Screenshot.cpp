#include "tests/support/app/Screenshot.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace TestSupport {

std::filesystem::path saveScreenshot(QWidget &widget, std::string_view name) {
    auto file = artifactsDir() / (std::string(name) + ".png");
    // Layouts settle on posted requests; without them a picture shows the widgets where they were last
    // laid out. Only those are delivered: other pending events could change what a test checks next.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    widget.grab().save(QFile::decodeName(file.c_str()), "PNG");
    return file;
}

bool showsStartOfText(QLineEdit &field, int characters) {
    const QString text = field.text();
    const int caret = field.cursorPosition();
    const QString start = text.left(characters);
    const QImage shown = field.grab().toImage();
    field.setText(start);
    const QImage alone = field.grab().toImage();
    field.setText(text);
    field.setCursorPosition(caret);
    // The text begins after the frame and margins, so this much from the left edge holds only the frame
    // and those characters.
    const QRect drawn(0, 0, QFontMetrics(field.font()).horizontalAdvance(start), shown.height());
    return shown.copy(drawn) == alone.copy(drawn);
}

} // namespace TestSupport
