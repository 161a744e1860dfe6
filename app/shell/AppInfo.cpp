/*
 * Supplies the version texts and site addresses shown to the user, and starts the windowed
 * application. The address functions build on each other: the interface language is reduced to
 * "uk" or "en", which picks the site's root, and the product page is appended to that. run()
 * checks for a display before it creates any Qt object.
 */
#include "app/shell/AppInfo.h"

#include "app/platform/AppBuildInfo.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace VelaUI {

namespace {

// A variable that is set but empty counts as not set.
bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

// write() may take only part of the text, so the loop goes on from there: if 60 of 100 bytes are
// written, the next call sends the other 40. It gives up on an error or on 0, which also keeps the
// cast to an unsigned type valid.
void printError(std::string line) {
    line.push_back('\n');
    for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string AppInfo::version() {
    std::string_view version = QUILLMARCH_VERSION;
    return version.empty() ? std::string("0.8") : std::string(version);
}

std::string AppInfo::displayVersion() {
    return version() + " beta";
}

// An empty version falls back to 0.8 and an empty build drops the brackets: "1.2" and "45" give
// "1.2 beta (45)", two empty values give "0.8 beta".
std::string AppInfo::versionText(std::string_view version, std::string_view build) {
    std::string text = (version.empty() ? std::string("0.8") : std::string(version)) + " beta";
    if (!build.empty())
        text += " (" + std::string(build) + ")";
    return text;
}

std::string AppInfo::versionText() {
    return versionText(version(), AppBuildInfo::buildNumber);
}

// Only the first language counts, and by its prefix: "uk-UA" gives "uk", while "en" followed by
// "uk" gives "en". An empty list gives "en".
std::string AppInfo::siteLanguage(const std::vector<std::string> &preferred) {
    return !preferred.empty() && preferred.front().starts_with("uk") ? "uk" : "en";
}

std::string AppInfo::siteLanguage() {
    return siteLanguage({VelaCore::Localization::interfaceLanguage()});
}

// Compares the whole string, so "uk-UA" would get the English site; pass a result of
// siteLanguage(). The closing slash is needed by pageURL, which appends to it.
std::string AppInfo::siteURL(std::string_view language) {
    return language == "uk" ? "https://quillmarch.io/" : "https://quillmarch.io/en/";
}

std::string AppInfo::pageURL(std::string_view language) {
    return siteURL(language) + "apps/quillmarch/";
}

// argc is a reference because QApplication keeps one to it for its whole life. Returns 1 without a
// display, otherwise the event loop's exit code.
int run(int &argc, char **argv) {
    using VelaCore::tr;
    // Qt would abort without a platform to show windows on.
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        printError(tr("Немає дисплея: не задано DISPLAY, WAYLAND_DISPLAY чи QT_QPA_PLATFORM. Для роботи з "
                      "каталогами без вікна див. «quillmarch --help»."));
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmarch"));
    QApplication::setApplicationVersion(qs(AppInfo::displayVersion()));
    QApplication::setDesktopFileName(QString::fromUtf8(AppBuildInfo::applicationID));

    // Stands in for the main window until the editor's shell exists.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillmarch"));
    auto *layout = new QVBoxLayout(&window);
    auto *title = new QLabel(qs("Quillmarch " + AppInfo::displayVersion()));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    title->setFont(font);
    auto *note = new QLabel(qs(tr("Вікно редактора ще в розробці. Команди для роботи з каталогами: "
                                  "quillmarch --help.")));
    note->setWordWrap(true);
    // Plain text keeps Qt from reading the strings as markup. Adding the labels to the layout also
    // makes them children of the window, which deletes them.
    for (QLabel *label : {title, note}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    window.resize(480, 200);
    window.show();
    return application.exec();
}

} // namespace VelaUI
