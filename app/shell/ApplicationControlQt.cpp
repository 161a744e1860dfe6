#include "app/shell/ApplicationControlQt.h"

#include "app/platform/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QFile>

namespace VelaUI {

ShellApplicationControl::ShellApplicationControl()
    : ShellApplicationControl(Hooks{[] { return true; }, &InterfaceLanguage::startRelaunchHelper,
                                    [] { QCoreApplication::quit(); }}) {}

ShellApplicationControl::ShellApplicationControl(Hooks hooks) : hooks_(std::move(hooks)) {}

void ShellApplicationControl::terminate() {
    if (!hooks_.approve || hooks_.approve())
        hooks_.quit();
}

void ShellApplicationControl::relaunch() {
    if (hooks_.approve && !hooks_.approve())
        return;
    // The quit is approved (watchers and autosave have stopped): quit even when the helper cannot start,
    // rather than run on with nothing watching the documents.
    hooks_.startRelaunchHelper(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
                               QCoreApplication::applicationPid());
    hooks_.quit();
}

} // namespace VelaUI
