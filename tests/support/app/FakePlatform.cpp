/*
 * Answers panels, alerts, window requests and key lookups from what a test put into the public
 * fields, and notes the calls for checking later. Panel and alert answers are used up from the
 * front, one per call. The window fakes keep the close callback, which doubles as the mark that
 * the window is open, until the test closes the window. There are no locks, so calls into one fake
 * must not overlap.
 */
#include "tests/support/app/FakePlatform.h"

#include "app/state/platform/Scheduler.h"
#include "core/text/Error.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace TestSupport {

std::vector<std::filesystem::path>
FakeFilePanels::chooseFilesToOpen(const VelaUI::OpenPanelRequest &request) {
    openRequests.push_back(request);
    if (openAnswers.empty())
        return {};
    auto answer = std::move(openAnswers.front());
    openAnswers.pop_front();
    return answer;
}

// Cancelling can also be scripted: a queued `nullopt` uses up its turn, so a later call can still
// get a path.
std::optional<std::filesystem::path>
FakeFilePanels::chooseSaveLocation(const VelaUI::SavePanelRequest &request) {
    saveRequests.push_back(request);
    if (saveAnswers.empty())
        return std::nullopt;
    auto answer = std::move(saveAnswers.front());
    saveAnswers.pop_front();
    return answer;
}

std::size_t FakeDialogs::ask(const VelaUI::AlertRequest &request) {
    asked.push_back(request);
    // Runs before the answer is taken, so it may still queue one. An alert raised from inside it
    // takes the front answer first.
    if (whileAsking)
        whileAsking(request);
    // An alert without buttons counts as having one, which keeps `buttons - 1` from wrapping below
    // zero.
    const std::size_t buttons = std::max<std::size_t>(request.buttons.size(), 1);
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected alert: " << request.title;
        // Without a cancel button the last one answers: position 2 of three.
        return request.cancelButton.value_or(buttons - 1);
    }
    const std::size_t answer = answers.front();
    answers.pop_front();
    // With two buttons, 0 and 1 are valid; a 2 is reported as a failure but still returned.
    if (answer >= buttons)
        ADD_FAILURE() << "scripted answer " << answer << " beyond the buttons of alert: " << request.title;
    return answer;
}

void FakeDialogs::inform(const std::string &title, const std::string &message, VelaUI::AlertStyle style) {
    informed.push_back({title, message, style});
}

// Showing an open window again records the tab but keeps the first callback and drops the new one.
// A missing callback becomes one that does nothing, since an empty function would make
// `settingsOpen` say closed.
void FakeWindowControllers::showSettings(const std::optional<std::string> &tab,
                                         std::function<void()> onClose) {
    settingsShown.push_back(tab);
    if (!settingsOnClose_)
        settingsOnClose_ = onClose ? std::move(onClose) : [] {};
}

void FakeWindowControllers::showHelp(std::function<void()> onClose) {
    ++helpShown;
    if (!helpOnClose_)
        helpOnClose_ = onClose ? std::move(onClose) : [] {};
}

void FakeWindowControllers::closeSettings() {
    // Cleared before the call, so the callback sees the window closed and may show it again.
    // Closing a closed window does nothing.
    if (auto onClose = std::exchange(settingsOnClose_, nullptr))
        onClose();
}

void FakeWindowControllers::closeHelp() {
    if (auto onClose = std::exchange(helpOnClose_, nullptr))
        onClose();
}

bool FakeWindowHelpers::isSheet(const QObject *window) {
    return std::find(sheets.begin(), sheets.end(), window) != sheets.end();
}

// Closing changes nothing but the focus, so for a window without it the request is merely
// recorded.
void FakeWindowHelpers::close(QObject *window) {
    closeRequests.push_back(window);
    if (std::find(refusingClose.begin(), refusingClose.end(), window) == refusingClose.end() &&
        focused == window)
        focused = nullptr;
}

namespace {
void failIfAsked(std::optional<std::string> &failure) {
    // The request is cleared as it throws, so one call fails and a retry goes through.
    if (failure)
        throw VelaCore::Error(*std::exchange(failure, std::nullopt));
}
} // namespace

bool FakeAIKeyStore::hasKey(const std::string &account) {
    calls.push_back("hasKey " + account);
    return keys.contains(account);
}

void FakeAIKeyStore::hasKeyInBackground(const std::string &account, VelaUI::Scheduler &scheduler,
                                        QObject *context, std::function<void(bool)> answer) {
    if (!asksInBackground)
        return AIKeyStoring::hasKeyInBackground(account, scheduler, context, std::move(answer));
    // `hasKey` is recorded when the job runs, not when it is asked for, and the store must live
    // until then. A job that failed answers as if there were no key.
    scheduler.background(
        VelaUI::TaskPriority::userInitiated, [this, account] { return hasKey(account); }, context,
        [answer = std::move(answer)](VelaUI::Outcome<bool> found) { answer(found.ok() && found.value()); });
}

void FakeAIKeyStore::save(const std::string &key, const std::string &account) {
    calls.push_back("save " + account);
    // Comes after recording and before the change, so a failed save shows in `calls` while the old
    // key stays.
    failIfAsked(failNextSave);
    keys[account] = key;
}

void FakeAIKeyStore::remove(const std::string &account) {
    calls.push_back("remove " + account);
    failIfAsked(failNextRemove);
    keys.erase(account);
}

std::optional<std::string> FakeAIKeyStore::key(const std::string &account) {
    calls.push_back("key " + account);
    failIfAsked(failNextRead);
    auto found = keys.find(account);
    return found == keys.end() ? std::nullopt : std::optional<std::string>(found->second);
}

} // namespace TestSupport
