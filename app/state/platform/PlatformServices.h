#pragma once

// What the state layer needs from windows and the desktop, as small interfaces, implemented in the layer
// that has what each needs: the panels, questions, clipboard and window helpers in views/PlatformQt, the
// file manager's reveal in views/DBusFileRevealer, the desktop's recent files in shell/RecentlyUsedFile,
// the application in shell/ApplicationControlQt, the windows of their own in shell/ShellWindows and the
// key store in state/ai/AIKeychain. Tests use scripted fakes. Texts are UTF-8 and already localized; all
// calls are made on the main thread and the modal ones return once the user has answered.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace VelaUI {

class Scheduler;

// ---- Open and save panels ----

struct OpenPanelRequest {
    std::string title;
    std::string message;
    // File extensions without the dot ("po", "pot", "mo"); matched in either letter case. Empty: any file.
    std::vector<std::string> allowedExtensions;
    bool allowsMultipleSelection = false;
    // Folders only instead of files only.
    bool chooseDirectories = false;
    // Where the panel starts; empty: wherever the panel last was.
    std::filesystem::path directory;
};

// Why the save panel does not take a location: the alert's title and message.
struct SaveRefusal {
    std::string title;
    std::string message;
};

struct SavePanelRequest {
    std::string title;
    std::string suggestedFileName;
    std::vector<std::string> allowedExtensions;
    bool canCreateDirectories = true;
    // Where the panel starts; empty: wherever the panel last was.
    std::filesystem::path directory;
    // Asked when the user confirms a location, before any question about replacing the file there: a
    // refusal is shown over the panel, which stays open for another choice. Unset: every location is taken.
    std::function<std::optional<SaveRefusal>(const std::filesystem::path &)> refusal;
};

class FilePanels {
public:
    virtual ~FilePanels() = default;
    // The chosen files; empty when the user cancelled.
    virtual std::vector<std::filesystem::path> chooseFilesToOpen(const OpenPanelRequest &request) = 0;
    // The chosen location; none when the user cancelled. Replacing an existing file was already confirmed.
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const SavePanelRequest &request) = 0;
};

// ---- Modal alerts ----

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
    std::string title;   // the message in bold
    std::string message; // the informative text below it; shown as plain text
    // Button titles in the order they appear; empty means one "OK" button.
    std::vector<std::string> buttons;
    // Positions in buttons: Return chooses the default one, Escape (and closing the alert) the cancel one.
    std::optional<std::size_t> defaultButton = 0;
    std::optional<std::size_t> cancelButton;
    std::optional<std::size_t> destructiveButton;
    AlertStyle style = AlertStyle::warning;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The position of the chosen button. Escape and closing answer the cancel button, or, without one,
    // the last button.
    virtual std::size_t ask(const AlertRequest &request) = 0;
    // An alert with a single OK button.
    virtual void inform(const std::string &title, const std::string &message,
                        AlertStyle style = AlertStyle::warning) = 0;
};

// ---- Desktop ----

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's whole content with the plain text.
    virtual void setText(const std::string &text) = 0;
};

class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // Shows the file selected in the file manager (or, failing that, opens its folder).
    virtual void reveal(const std::filesystem::path &path) = 0;
};

class SystemRecentDocuments {
public:
    virtual ~SystemRecentDocuments() = default;
    // Adds the file to the desktop's list of recently used files.
    virtual void noteDocument(const std::filesystem::path &path) = 0;
    // Removes this application's files from that list.
    virtual void clear() = 0;
};

class ApplicationControl {
public:
    virtual ~ApplicationControl() = default;
    // The normal quit request: it goes through the same approval as closing the main window.
    virtual void terminate() = 0;
    // Quits, and once the quit was approved starts the application again (after a change of the interface
    // language). A refused quit starts nothing.
    virtual void relaunch() = 0;
};

class WindowControllers {
public:
    virtual ~WindowControllers() = default;
    // Shows the settings window (made on first use, reused while open) and brings it forward; with a tab's
    // raw value ("general", "ai", "saving", "editor", "formatting", "about") selects that tab. onClose runs
    // once, on the next turn of the main loop after the window closed; a later call after the close makes
    // a new window and takes a new onClose. While the window is open, the first onClose stays.
    virtual void showSettings(const std::optional<std::string> &tab, std::function<void()> onClose) = 0;
    // The same for the Help window.
    virtual void showHelp(std::function<void()> onClose) = 0;
};

// The windows the close commands act on. A window is the QObject of a top-level window of the views; the
// state layer only compares them and asks them to close.
class WindowHelpers {
public:
    virtual ~WindowHelpers() = default;
    // The window that has the keyboard focus; null when none of the application's has it.
    virtual QObject *keyWindow() = 0;
    // True for a sheet: a window-modal dialog over another window.
    virtual bool isSheet(const QObject *window) = 0;
    // The normal close request, as the window's close button makes it: the window may refuse it.
    virtual void close(QObject *window) = 0;
};

// ---- API keys ----

// One secret per account; the account of a provider is "provider." followed by its raw value. Failures
// throw VelaCore::Error with the text to show; a store that cannot be read has no keys.
class AIKeyStoring {
public:
    virtual ~AIKeyStoring() = default;
    virtual bool hasKey(const std::string &account) = 0;
    // hasKey for a caller on the main thread that must not wait for the store: the answer reaches `answer` on
    // the main thread while `context` exists. A store that answers at once (this default) answers within the
    // call; a store that may take seconds asks on a worker of `scheduler`.
    virtual void hasKeyInBackground(const std::string &account, Scheduler &scheduler, QObject *context,
                                    std::function<void(bool)> answer) {
        answer(hasKey(account));
    }
    // Stores the key exactly as given (callers trim), replacing an earlier one.
    virtual void save(const std::string &key, const std::string &account) = 0;
    // Removing a key that is not there succeeds.
    virtual void remove(const std::string &account) = 0;
    // The stored key, none without one; read only by the translation session.
    virtual std::optional<std::string> key(const std::string &account) = 0;
};

// Everything above, handed to the workspace and the sessions together. The services outlive them.
struct PlatformServices {
    FilePanels &filePanels;
    Dialogs &dialogs;
    Clipboard &clipboard;
    FileRevealer &fileRevealer;
    SystemRecentDocuments &recentDocuments;
    ApplicationControl &application;
    WindowControllers &windows;
    AIKeyStoring &aiKeys;
    WindowHelpers &windowHelpers;
};

} // namespace VelaUI
