#include "app/shell/ApplicationControlQt.h"

#include "app/platform/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QFile>

namespace VelaUI {

ShellApplicationControl::ShellApplicationControl()
    : ShellApplicationControl(Hooks{[] { return true; },
                                    &InterfaceLanguage::startRelaunchHelper,
                                    [] { QCoreApplication::quit(); },
                                    {}}) {}

ShellApplicationControl::ShellApplicationControl(Hooks hooks) : hooks_(std::move(hooks)) {}

void ShellApplicationControl::terminate() {
    if (!hooks_.approve || hooks_.approve())
        hooks_.quit();
}

void ShellApplicationControl::relaunch() {
    if (hooks_.approve && !hooks_.approve())
        return;
    if (!hooks_.startRelaunchHelper(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
                                    QCoreApplication::applicationPid())) {
        // Quitting now would end the program for good, not restart it.
        if (hooks_.relaunchFailed)
            hooks_.relaunchFailed();
        return;
    }
    hooks_.quit();
}

} // namespace VelaUI
