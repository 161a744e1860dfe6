#include "tests/support/app/Screenshot.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace TestSupport {

std::filesystem::path saveScreenshot(QWidget &widget, std::string_view name) {
    auto file = artifactsDir() / (std::string(name) + ".png");
    widget.grab().save(QFile::decodeName(file.c_str()), "PNG");
    return file;
}

} // namespace TestSupport
