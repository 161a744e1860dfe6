#include "app/shell/ApplicationControlQt.h"

#include "app/facts/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>

namespace VelaUI {

namespace {

// The windows are asked to close first, so that they keep what they remember; one that stays open (the AI
// sheet, which only its owner closes) would make QCoreApplication::quit give up, so the loop ends anyway: the
// quit was approved.
void quitApproved() {
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    if (!quit.isAccepted())
        QCoreApplication::exit(0);
}

} // namespace

ShellApplicationControl::ShellApplicationControl()
    : ShellApplicationControl(
          Hooks{[] { return true; }, &InterfaceLanguage::startRelaunchHelper, &quitApproved, {}}) {}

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
