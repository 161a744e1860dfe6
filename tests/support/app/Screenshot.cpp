#include "tests/support/app/Screenshot.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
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

} // namespace TestSupport
