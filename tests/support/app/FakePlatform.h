#pragma once

// Scripted stand-ins for the desktop services: answers are queued by the test beforehand, every call is
// recorded for the test to check afterwards.

#include "app/state/platform/PlatformServices.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

class FakeFilePanels final : public VelaUI::FilePanels {
public:
    // Answers in order; with none queued a panel counts as cancelled.
    std::deque<std::vector<std::filesystem::path>> openAnswers;
    std::deque<std::optional<std::filesystem::path>> saveAnswers;
    std::vector<VelaUI::OpenPanelRequest> openRequests;
    std::vector<VelaUI::SavePanelRequest> saveRequests;

    std::vector<std::filesystem::path> chooseFilesToOpen(const VelaUI::OpenPanelRequest &request) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const VelaUI::SavePanelRequest &request) override;
};

class FakeDialogs final : public VelaUI::Dialogs {
public:
    // Button positions in order. An alert nobody scripted fails the test and answers its cancel button.
    std::deque<std::size_t> answers;
    std::vector<VelaUI::AlertRequest> asked;
    // Runs while each question is up, before it is answered, as other work runs in a real alert's loop.
    std::function<void(const VelaUI::AlertRequest &)> whileAsking;
    struct Information {
        std::string title;
        std::string message;
        VelaUI::AlertStyle style;
    };
    std::vector<Information> informed;

    std::size_t ask(const VelaUI::AlertRequest &request) override;
    void inform(const std::string &title, const std::string &message, VelaUI::AlertStyle style) override;
};

class FakeClipboard final : public VelaUI::Clipboard {
public:
    std::optional<std::string> text;
    int setCount = 0;
    void setText(const std::string &newText) override {
        text = newText;
        ++setCount;
    }
};

class FakeFileRevealer final : public VelaUI::FileRevealer {
public:
    std::vector<std::filesystem::path> revealed;
    void reveal(const std::filesystem::path &path) override { revealed.push_back(path); }
};

class FakeSystemRecentDocuments final : public VelaUI::SystemRecentDocuments {
public:
    std::vector<std::filesystem::path> noted;
    int clearCount = 0;
    void noteDocument(const std::filesystem::path &path) override { noted.push_back(path); }
    void clear() override {
        noted.clear();
        ++clearCount;
    }
};

class FakeApplicationControl final : public VelaUI::ApplicationControl {
public:
    int terminateCount = 0;
    int relaunchCount = 0;
    void terminate() override { ++terminateCount; }
    void relaunch() override { ++relaunchCount; }
};

class FakeWindowControllers final : public VelaUI::WindowControllers {
public:
    // The tab of every showSettings call, in order.
    std::vector<std::optional<std::string>> settingsShown;
    int helpShown = 0;
    bool settingsOpen() const { return static_cast<bool>(settingsOnClose_); }
    bool helpOpen() const { return static_cast<bool>(helpOnClose_); }
    // The user closes the window: its onClose runs (the Qt side runs it a turn later; tests call this then).
    void closeSettings();
    void closeHelp();

    void showSettings(const std::optional<std::string> &tab, std::function<void()> onClose) override;
    void showHelp(std::function<void()> onClose) override;

private:
    std::function<void()> settingsOnClose_;
    std::function<void()> helpOnClose_;
};

// Windows as plain objects: the test says which one has the focus and which are sheets; a close request
// is recorded and, unless the window refuses, closes it (it loses the focus).
class FakeWindowHelpers final : public VelaUI::WindowHelpers {
public:
    QObject *focused = nullptr;
    std::vector<const QObject *> sheets;
    std::vector<const QObject *> refusingClose;
    std::vector<QObject *> closeRequests;

    QObject *keyWindow() override { return focused; }
    bool isSheet(const QObject *window) override;
    void close(QObject *window) override;
};

// Keys in memory, with failures on request.
class FakeAIKeyStore final : public VelaUI::AIKeyStoring {
public:
    std::map<std::string, std::string> keys; // account → key
    // When set, the next call of that kind throws VelaCore::Error with this text (and changes nothing).
    std::optional<std::string> failNextSave;
    std::optional<std::string> failNextRemove;
    std::optional<std::string> failNextRead;
    // "hasKey account", "save account", "remove account", "key account", in call order.
    std::vector<std::string> calls;

    // When set, hasKeyInBackground asks as the real store does: in a job of the scheduler, answering later.
    bool asksInBackground = false;

    bool hasKey(const std::string &account) override;
    void hasKeyInBackground(const std::string &account, VelaUI::Scheduler &scheduler, QObject *context,
                            std::function<void(bool)> answer) override;
    void save(const std::string &key, const std::string &account) override;
    void remove(const std::string &account) override;
    std::optional<std::string> key(const std::string &account) override;
};

// One of each, bundled the way the application hands them over.
struct FakePlatform {
    FakeFilePanels filePanels;
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    FakeFileRevealer fileRevealer;
    FakeSystemRecentDocuments recentDocuments;
    FakeApplicationControl application;
    FakeWindowControllers windows;
    FakeAIKeyStore aiKeys;
    FakeWindowHelpers windowHelpers;

    // The application's own quitting or windows take the place of the fakes where given.
    VelaUI::PlatformServices services(VelaUI::ApplicationControl *realApplication = nullptr,
                                      VelaUI::WindowControllers *realWindows = nullptr) {
        return {filePanels,
                dialogs,
                clipboard,
                fileRevealer,
                recentDocuments,
                realApplication ? *realApplication : application,
                realWindows ? *realWindows : windows,
                aiKeys,
                windowHelpers};
    }
};

} // namespace TestSupport
