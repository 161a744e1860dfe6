#pragma once

// The desktop services the state layer asks for, made of Qt Widgets: file panels, modal questions, the
// clipboard and the windows the close commands act on. Everything runs on the main thread; the modal calls
// run a nested event loop and return once the user has answered.

#include "app/state/platform/PlatformServices.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace VelaUI {

// The panels' file-name filters for extensions without the dot: one per catalog content type ("comment
// (*.po *.PO)"), after a first one that takes every allowed extension when there are several.
QStringList panelNameFilters(const std::vector<std::string> &extensions);

class QtFilePanels final : public FilePanels {
public:
    std::vector<std::filesystem::path> chooseFilesToOpen(const OpenPanelRequest &request) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const SavePanelRequest &request) override;

private:
    QString lastDirectory_; // where the next panel without a folder of its own starts
};

// Alerts as message boxes: the title in bold, the message below as plain text. Buttons take the roles the
// request gives them (default, Escape, destructive), the others act on their own.
class QtDialogs final : public Dialogs {
public:
    std::size_t ask(const AlertRequest &request) override;
    void inform(const std::string &title, const std::string &message, AlertStyle style) override;
};

class QtClipboard final : public Clipboard {
public:
    void setText(const std::string &text) override;
};

// Windows are top-level widgets; a sheet is a window-modal dialog.
class QtWindowHelpers final : public WindowHelpers {
public:
    QObject *keyWindow() override;
    bool isSheet(const QObject *window) override;
    void close(QObject *window) override;
};

// Brings a window to the user: centred on its screen when it was not shown, restored when minimized, then
// raised and activated.
void bringForward(QWidget &window);

} // namespace VelaUI
