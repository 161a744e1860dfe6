// The AI settings tab with real widgets over keys in memory (and once over the real key store with no
// session bus): saving, deleting, the main provider, models, consent, and where a key may appear.

#include "app/views/ai/AISettingsTab.h"

#include "app/facts/SettingsStore.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/ai/AIKeychain.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/QtScheduler.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace VelaUI;

namespace {

// Distinctive enough that finding it in output, settings or a widget means a key has leaked there.
constexpr char sentinel[] = "sk-SENTINEL-tab-4c2e9a";

// A key store that answers whether a key is stored only once the test lets it, as a Secret Service that takes
// seconds or never answers; it counts the questions and how many wait at once. Asked on the main thread, it
// answers at once and counts that, so that a tab asking there fails the test instead of hanging it.
class HangingKeyStore final : public AIKeyStoring {
public:
    explicit HangingKeyStore(std::set<std::string> keys) : keys_(std::move(keys)) {}

    // A question from a worker is counted, announced to waitUntilAsked, and then sleeps until
    // startAnswering. The wait releases the mutex, so further questions can enter and be counted
    // while this one sleeps: two at once bring mostWaiting_ to 2.
    bool hasKey(const std::string &account) override {
        std::unique_lock lock(mutex_);
        if (std::this_thread::get_id() == mainThread_) {
            ++askedOnMainThread_;
            return keys_.count(account) > 0;
        }
        ++asked_;
        mostWaiting_ = std::max(mostWaiting_, ++waiting_);
        // Sleeping questions and waitUntilAsked share one condition variable, so all are woken.
        // Waking just one could pick another sleeping question, and the test would miss the news.
        changed_.notify_all();
        // The predicate covers spurious wake-ups and also questions that come after
        // startAnswering, which pass straight through.
        changed_.wait(lock, [this] { return answering_; });
        --waiting_;
        // Looked up after the wait, so a key saved or removed in the meantime counts in the
        // answer.
        return keys_.count(account) > 0;
    }
    void save(const std::string &, const std::string &account) override {
        std::lock_guard lock(mutex_);
        keys_.insert(account);
    }
    void remove(const std::string &account) override {
        std::lock_guard lock(mutex_);
        keys_.erase(account);
    }
    // save() records the account and drops the key's text, so there is no text to hand back.
    std::optional<std::string> key(const std::string &) override { return std::nullopt; }

    // answering_ is not set back to false, so once this has run the store no longer holds up a
    // question.
    void startAnswering() {
        std::lock_guard lock(mutex_);
        answering_ = true;
        changed_.notify_all();
    }
    // Gives false after ten seconds, so a tab that does not ask fails the test instead of hanging
    // it. Questions asked before the call count too.
    bool waitUntilAsked(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return asked_ >= count; });
    }
    int asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    int mostWaiting() {
        std::lock_guard lock(mutex_);
        return mostWaiting_;
    }
    int askedOnMainThread() {
        std::lock_guard lock(mutex_);
        return askedOnMainThread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> keys_;
    // Takes the constructing thread for the main one, so the store has to be created on the GUI
    // thread.
    const std::thread::id mainThread_ = std::this_thread::get_id();
    int askedOnMainThread_ = 0;
    bool answering_ = false;
    int asked_ = 0;
    int waiting_ = 0;
    int mostWaiting_ = 0;
};

class AISettingsTabTest : public testing::Test {
protected:
    AISettingsTabTest()
        : store(std::make_shared<IniSettingsStore>(dir / "Quillmarch.conf")),
          preferences(std::make_shared<Preferences>(store)) {}

    // Ends with the tab shown and settled. With the fixture's scheduler the key state is then
    // known; with another one, settle() does not run the questions posted there, and the test has
    // to wait for the answers itself.
    void makeTab(AIKeyStoring &keychain, Scheduler &workers) {
        tab =
            std::make_unique<AISettingsTab>(*preferences, keychain, platform.dialogs, notifications, workers);
        tab->resize(640, 720);
        tab->show();
        settle();
    }
    void makeTab(AIKeyStoring &keychain) { makeTab(keychain, scheduler); }
    void makeTab() { makeTab(platform.aiKeys); }
    // The key store's answers (asked on the scheduler's workers) and the tab's coalesced refresh.
    void settle() {
        // The questions run first, so that the refresh their answers ask for is already queued
        // when the events are processed.
        scheduler.runPosted();
        QCoreApplication::processEvents();
    }

    template <typename T = QWidget> T *find(const QString &name) {
        auto *widget = tab->findChild<T *>(name);
        // EXPECT_ and not ASSERT_, because ASSERT_ returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit *field() { return find<QLineEdit>(QStringLiteral("aiKeyField")); }
    QPushButton *saveButton() { return find<QPushButton>(QStringLiteral("aiSaveKey")); }
    // The buttons are found by object name, built from the provider's raw value, so a renamed
    // button breaks this lookup. Picking changes the viewed provider, whose key state is then
    // settled.
    void pick(AIProvider provider) {
        QTest::mouseClick(
            find<QToolButton>(QStringLiteral("ai-provider-") + QString::fromUtf8(rawValue(provider))),
            Qt::LeftButton);
        settle();
    }
    // Sends real key events, because QLineEdit emits textEdited for a user's edits but not for
    // setText. Selecting all and pressing Backspace first makes the new text replace the old.
    void type(const QString &text) {
        field()->setFocus();
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), text);
    }
    void typeAndSave(const QString &text) {
        type(text);
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        settle();
    }
    // The name may belong to a label or to a container, whose first label found is then taken.
    // Without a label the result is an empty string.
    QString labelText(const QString &name) {
        QWidget *w = find(name);
        auto *label = qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w) : w->findChild<QLabel *>();
        return label ? label->text() : QString();
    }
    // isVisible is also false while a parent is hidden, so this tells something only while the tab
    // itself is shown.
    bool shows(const QString &name) { return find(name)->isVisible(); }
    std::string account(AIProvider provider) { return keychainAccount(provider); }

    // The order of the members matters. The folder comes first because the store's path is built
    // from it, and the preferences need the store. The tab comes last, so it is destroyed before
    // the objects it was built with.
    TestSupport::TempDir dir;
    std::shared_ptr<IniSettingsStore> store;
    std::shared_ptr<Preferences> preferences;
    TestSupport::FakePlatform platform;
    Notifications notifications;
    TestSupport::ManualScheduler scheduler;
    std::unique_ptr<AISettingsTab> tab;
};

TEST_F(AISettingsTabTest, ABlankKeyCannotBeSavedAndATrimmedOneIs) {
    makeTab();
    EXPECT_FALSE(saveButton()->isEnabled());
    type(QStringLiteral("  \t "));
    EXPECT_FALSE(saveButton()->isEnabled());
    // Return is a second way to save beside the button, so the blank check has to hold here too. A
    // blank key is ignored without an error.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(platform.aiKeys.keys.empty());
    EXPECT_FALSE(shows(QStringLiteral("aiKeyError")));

    QSignalSpy posted(&notifications, &Notifications::aiConfigurationChanged);
    type(QStringLiteral("  ") + QString::fromLatin1(sentinel) + QStringLiteral("  "));
    EXPECT_TRUE(saveButton()->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    // The two blanks on each side are gone, while the key itself is stored unchanged.
    EXPECT_EQ(platform.aiKeys.keys[account(AIProvider::openai)], sentinel);
    EXPECT_EQ(posted.count(), 1);
    EXPECT_TRUE(field()->text().isEmpty());
    // No settle() comes in between: the tab shows the saved state straight after Return, without
    // waiting for another answer from the store.
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Ключ збережено — введіть новий, щоб замінити"));
    EXPECT_TRUE(shows(QStringLiteral("aiDeleteKey")));
}

TEST_F(AISettingsTabTest, AKeyWithAnInnerBreakOrBlankIsRefused) {
    makeTab();
    QSignalSpy posted(&notifications, &Notifications::aiConfigurationChanged);
    // A blank, a tab, a line break and letters outside ASCII are all refused with the same
    // message.
    for (const QString &key : {QStringLiteral("sk-one two"), QStringLiteral("sk-ab\tcd"),
                               QStringLiteral("sk-ab\ncd"), QStringLiteral("sk-\u00e9t\u00e9")}) {
        // As pasted: the field takes what the clipboard holds.
        field()->setText(key);
        // setText does not emit textEdited, so the signal is sent by hand for whatever listens to
        // the user's edits.
        Q_EMIT field()->textEdited(key);
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        EXPECT_TRUE(platform.aiKeys.keys.empty()) << key.toStdString();
        EXPECT_TRUE(shows(QStringLiteral("aiKeyError")));
        EXPECT_EQ(labelText(QStringLiteral("aiKeyError")),
                  QStringLiteral("Ключ містить недопустимі символи (пробіли чи переноси рядків)."));
        // The typed key stays for another try.
        EXPECT_EQ(field()->text(), key);
    }
    // Counted over all four keys: a refused key must not announce a changed configuration.
    EXPECT_EQ(posted.count(), 0);
}

TEST_F(AISettingsTabTest, AStoreFailureShowsUnderTheFieldAndChangesNothing) {
    makeTab();
    platform.aiKeys.failNextSave =
        "Не вдалося зберегти ключ у сховищі ключів: сховище ключів заблоковано (код 2).";
    QSignalSpy posted(&notifications, &Notifications::aiConfigurationChanged);
    typeAndSave(QStringLiteral("sk-valid"));
    // The store's message reaches the label word for word, with nothing added by the tab.
    EXPECT_EQ(
        labelText(QStringLiteral("aiKeyError")),
        QStringLiteral("Не вдалося зберегти ключ у сховищі ключів: сховище ключів заблоковано (код 2)."));
    EXPECT_EQ(field()->text(), QStringLiteral("sk-valid"));
    EXPECT_FALSE(shows(QStringLiteral("aiDeleteKey")));
    EXPECT_EQ(posted.count(), 0);

    // Another provider clears the field and the error, also without a key.
    pick(AIProvider::deepseek);
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_FALSE(shows(QStringLiteral("aiKeyError")));
    // The viewed provider and the main one are separate: picking changes the first and leaves the
    // second on OpenAI.
    EXPECT_EQ(tab->provider(), AIProvider::deepseek);
    EXPECT_EQ(tab->mainProvider(), AIProvider::openai);
}

TEST_F(AISettingsTabTest, TheFirstKeyMakesItsProviderTheMainOneWhileTheMainHasNone) {
    makeTab();
    pick(AIProvider::gemini);
    EXPECT_TRUE(shows(QStringLiteral("aiUseProvider")));
    // The button is offered because Gemini is not the main provider, but it stays disabled while
    // Gemini has no key.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("aiUseProvider"))->isEnabled());
    typeAndSave(QStringLiteral("gm-key"));
    // OpenAI was the main provider without a key, so Gemini's first key takes its place. Kimi's
    // key further down changes nothing, since the main provider has one by then.
    EXPECT_EQ(preferences->aiProviderID(), QStringLiteral("gemini"));
    EXPECT_EQ(store->string(QStringLiteral("aiProviderID")), QStringLiteral("gemini"));
    EXPECT_FALSE(shows(QStringLiteral("aiUseProvider")));

    pick(AIProvider::kimi);
    typeAndSave(QStringLiteral("km-key"));
    EXPECT_EQ(preferences->aiProviderID(), QStringLiteral("gemini"));
    // Kimi has a key now: it may be made the main one by hand.
    auto *use = find<QPushButton>(QStringLiteral("aiUseProvider"));
    EXPECT_TRUE(use->isVisible());
    EXPECT_TRUE(use->isEnabled());
    EXPECT_EQ(use->text(), QStringLiteral("Використовувати Kimi"));
    QTest::mouseClick(use, Qt::LeftButton);
    EXPECT_EQ(preferences->aiProviderID(), QStringLiteral("kimi"));
    // The preference changes with the click, but the label follows in the queued refresh, so the
    // events must run first.
    QCoreApplication::processEvents();
    EXPECT_EQ(labelText(QStringLiteral("aiMainProvider")), QStringLiteral("Основний провайдер: Kimi"));
}

TEST_F(AISettingsTabTest, TheModelPickerNeedsAKeyAndWritesTheViewedProvidersModel) {
    const auto claude = models(AIProvider::anthropic);
    // Index 1 is chosen further down, so at least two models are needed.
    ASSERT_GE(claude.size(), 2u);
    auto stored = preferences->aiModels();
    // A choice already stored for OpenAI, so the test can see that writing Anthropic's model keeps
    // the other entries of the map.
    stored.insert(QStringLiteral("openai"), QString::fromStdString(models(AIProvider::openai).back().id));
    preferences->setAiModels(stored);
    makeTab();
    pick(AIProvider::anthropic);
    auto *picker = find<QComboBox>(QStringLiteral("aiModelPicker"));
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_TRUE(shows(QStringLiteral("aiModelLocked")));
    // Even while locked, the picker shows the first model, as no choice is stored for Anthropic.
    EXPECT_EQ(picker->currentData().toString().toStdString(), claude.front().id);
    EXPECT_EQ(picker->itemText(1).toStdString(), claude[1].name + "  ·  " + claude[1].cost);

    typeAndSave(QStringLiteral("sk-ant"));
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_FALSE(shows(QStringLiteral("aiModelLocked")));
    picker->setFocus();
    picker->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which QComboBox sends for a user's
    // choice, so it is emitted by hand.
    Q_EMIT picker->activated(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(preferences->aiModels().value(QStringLiteral("anthropic")).toStdString(), claude[1].id);
    EXPECT_EQ(preferences->aiModels().value(QStringLiteral("openai")).toStdString(),
              models(AIProvider::openai).back().id);
    // Read from the store as well, to show that the choice got past the Preferences object.
    EXPECT_EQ(store->stringMap(QStringLiteral("aiModels")).value(QStringLiteral("anthropic")).toStdString(),
              claude[1].id);
    EXPECT_EQ(labelText(QStringLiteral("aiModelNote")).toStdString(),
              claude[1].note + ". Орієнтовна вартість: " + claude[1].cost + ".");
}

TEST_F(AISettingsTabTest, RevokingConsentRemovesEveryOccurrenceAndShowsTheHostNotice) {
    // xAI is listed twice: removing just the first match would leave the consent in force. The
    // other entries must keep their order.
    preferences->setAiConsentedProviders(
        {QStringLiteral("xai"), QStringLiteral("openai"), QStringLiteral("xai"), QStringLiteral("kimi")});
    makeTab();
    pick(AIProvider::xai);
    EXPECT_TRUE(shows(QStringLiteral("aiConsentGiven")));
    EXPECT_EQ(labelText(QStringLiteral("aiConsentGiven")),
              QStringLiteral("Згоду на надсилання рядків до xAI надано"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("aiRevokeConsent")), Qt::LeftButton);
    EXPECT_EQ(preferences->aiConsentedProviders(),
              (QStringList{QStringLiteral("openai"), QStringLiteral("kimi")}));
    EXPECT_EQ(store->stringList(QStringLiteral("aiConsentedProviders")),
              (QStringList{QStringLiteral("openai"), QStringLiteral("kimi")}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shows(QStringLiteral("aiConsentGiven")));
    EXPECT_EQ(labelText(QStringLiteral("aiConsentNotice")).toStdString(),
              "Перед першим перекладом через xAI Quillmarch попросить згоду на надсилання рядків до " +
                  std::string(apiHost(AIProvider::xai)) + ".");
}

TEST_F(AISettingsTabTest, DeletingAsksFirstKeepsTheMainProviderAndTheWorkspaceFollows) {
    // Hides the fixture's scheduler within this test. The tab still uses the fixture's, so
    // settle() does not run work the workspace posts here.
    TestSupport::ManualScheduler scheduler;
    WorkspaceModel workspace(preferences, scheduler, platform.services(), notifications);
    EXPECT_FALSE(workspace.aiConfigured());
    makeTab();
    typeAndSave(QStringLiteral("sk-openai"));
    EXPECT_TRUE(workspace.aiConfigured());

    // Answers are button positions: 0 is the first button of the dialog, 1 the second.
    platform.dialogs.answers = {0}; // "Скасувати"
    QTest::mouseClick(find<QPushButton>(QStringLiteral("aiDeleteKey")), Qt::LeftButton);
    // Asserted, because the lines below read the first entry.
    ASSERT_EQ(platform.dialogs.asked.size(), 1u);
    EXPECT_EQ(platform.dialogs.asked[0].title, "Видалити ключ OpenAI?");
    EXPECT_EQ(platform.dialogs.asked[0].message,
              "Ключ буде видалено зі сховища ключів. ШІ-переклад через OpenAI "
              "стане недоступним, доки ви не додасте ключ знову.");
    EXPECT_EQ(platform.dialogs.asked[0].buttons, (std::vector<std::string>{"Скасувати", "Видалити"}));
    EXPECT_EQ(platform.dialogs.asked[0].destructiveButton, 1u);
    EXPECT_TRUE(platform.aiKeys.keys.contains(account(AIProvider::openai)));

    // Created after the cancelled try, so the count of 1 belongs to the deletion alone.
    QSignalSpy posted(&notifications, &Notifications::aiConfigurationChanged);
    platform.dialogs.answers = {1}; // "Видалити"
    QTest::mouseClick(find<QPushButton>(QStringLiteral("aiDeleteKey")), Qt::LeftButton);
    EXPECT_FALSE(platform.aiKeys.keys.contains(account(AIProvider::openai)));
    EXPECT_EQ(posted.count(), 1);
    // Checked before settle(): the workspace must have followed by the time the click returns. The
    // main provider stays OpenAI although its key is gone.
    EXPECT_FALSE(workspace.aiConfigured());
    EXPECT_EQ(preferences->aiProviderID(), QStringLiteral("openai"));
    settle();
    EXPECT_FALSE(shows(QStringLiteral("aiDeleteKey")));
    EXPECT_TRUE(shows(QStringLiteral("aiModelLocked")));

    // A key stored meanwhile shows when the tab is shown again; a failing delete keeps it and says why.
    platform.aiKeys.keys[account(AIProvider::openai)] = "sk-again";
    tab->hide();
    tab->show();
    settle();
    ASSERT_TRUE(shows(QStringLiteral("aiDeleteKey")));
    platform.aiKeys.failNextRemove =
        "Не вдалося видалити ключ зі сховища ключів: сховище ключів заблоковано.";
    platform.dialogs.answers = {1};
    QTest::mouseClick(find<QPushButton>(QStringLiteral("aiDeleteKey")), Qt::LeftButton);
    // After a failed delete the key is still stored, and the reason appears in the same label as a
    // failed save.
    EXPECT_TRUE(platform.aiKeys.keys.contains(account(AIProvider::openai)));
    EXPECT_EQ(labelText(QStringLiteral("aiKeyError")),
              QStringLiteral("Не вдалося видалити ключ зі сховища ключів: сховище ключів заблоковано."));
}

TEST_F(AISettingsTabTest, AKeyAppearsNowhereButInTheKeyStore) {
    // Capturing starts before the tab is built, so output from its construction is searched as
    // well.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    makeTab();
    // The first save makes Gemini the main provider, so the settings file is written.
    for (AIProvider provider : {AIProvider::gemini, AIProvider::anthropic}) {
        pick(provider);
        type(QString::fromLatin1(sentinel));
        // While typed, only the password field holds it, and shows it masked.
        EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
        // Return saves through the field. For Gemini, the next pick() settles the tab before the
        // second key is typed.
        QTest::keyClick(field(), Qt::Key_Return);
    }
    // Writes pending settings to disk, since the file itself is read below.
    store->sync();
    // Fetching the text ends the capture, so failures reported from here on are printed as usual.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(sentinel), std::string::npos);
    EXPECT_EQ(err.find(sentinel), std::string::npos);

    std::ifstream file(dir / "Quillmarch.conf");
    std::stringstream settings;
    settings << file.rdbuf();
    // In an empty or unwritten file the search below would find nothing and prove nothing.
    EXPECT_FALSE(settings.str().empty());
    EXPECT_EQ(settings.str().find(sentinel), std::string::npos);

    const QString key = QString::fromLatin1(sentinel);
    // findChildren searches the whole tree below the tab, nested widgets included.
    for (QWidget *widget : tab->findChildren<QWidget *>()) {
        EXPECT_FALSE(widget->toolTip().contains(key));
        EXPECT_FALSE(widget->accessibleName().contains(key));
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            EXPECT_FALSE(label->text().contains(key));
        }
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            EXPECT_FALSE(button->text().contains(key));
        }
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            EXPECT_FALSE(edit->text().contains(key)); // cleared after the save
        }
    }
    // Shows that the save really took place; without it the searches above could pass because no
    // key was ever accepted.
    EXPECT_EQ(platform.aiKeys.keys[account(AIProvider::anthropic)], sentinel);
}

TEST_F(AISettingsTabTest, WithNoSessionBusTheRealStoreHasNoKeyAndTheSaveErrorShows) {
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "a display is set: the session bus could be started on demand";
    // The test needs an environment without a session bus, and an address set here would lead the
    // store to one.
    ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    AIKeychain keychain("io.quillmarch.QuillmarchTests.ai");
    // Only the store's answer is timed: building the tab under the sanitizers on a busy machine is not.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(keychain.hasKey("provider.anthropic"));
    EXPECT_LT(timer.elapsed(), 1000);
    makeTab(keychain);
    EXPECT_FALSE(tab->ui().hasStoredKey);
    typeAndSave(QString::fromLatin1(sentinel));
    EXPECT_TRUE(shows(QStringLiteral("aiKeyError")));
    // Only the beginning is compared, because the reason after the colon depends on the system.
    EXPECT_TRUE(labelText(QStringLiteral("aiKeyError"))
                    .startsWith(QStringLiteral("Не вдалося зберегти ключ у сховищі ключів: ")));
    EXPECT_FALSE(labelText(QStringLiteral("aiKeyError")).contains(QString::fromLatin1(sentinel)));
}

TEST_F(AISettingsTabTest, AKeyStoreThatDoesNotAnswerLeavesTheTabWorkingAndItsAnswerShowsWhenItComes) {
    // Only OpenAI has a key here, so an answer credited to the wrong provider shows up as a wrong
    // key state.
    HangingKeyStore store({account(AIProvider::openai)});
    QtScheduler workers;
    // The store answers and the tab goes before the workers are waited for.
    const auto cleanup = qScopeGuard([&] {
        // The guard is declared last and so runs first, also after a failed ASSERT_. A question
        // still asleep would keep its worker from ending. The tab belongs to the fixture and would
        // outlive the local store and workers, so it is dropped here.
        store.startAnswering();
        tab.reset();
    });
    makeTab(store, workers);
    EXPECT_EQ(store.askedOnMainThread(), 0);
    // The question is asked on a worker thread, so the test waits until it has arrived before it
    // looks at the undecided state.
    ASSERT_TRUE(store.waitUntilAsked(1));
    auto *picker = find<QComboBox>(QStringLiteral("aiModelPicker"));
    // Neither state while the store is silent.
    EXPECT_FALSE(tab->knowsKeyState());
    EXPECT_FALSE(shows(QStringLiteral("aiDeleteKey")));
    EXPECT_FALSE(shows(QStringLiteral("aiModelLocked")));
    EXPECT_TRUE(field()->placeholderText().isEmpty());
    EXPECT_FALSE(picker->isEnabled());

    // The tab goes on working: another provider, shown again, a key typed.
    pick(AIProvider::gemini);
    EXPECT_EQ(tab->provider(), AIProvider::gemini);
    EXPECT_TRUE(shows(QStringLiteral("aiUseProvider")));
    // Showing the tab again would normally ask the store anew; with a question still open it must
    // not take up a second worker.
    tab->hide();
    tab->show();
    settle();
    type(QStringLiteral("gm-typed"));
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_FALSE(tab->knowsKeyState());
    // However often it asks, the tab holds one worker.
    EXPECT_EQ(store.mostWaiting(), 1);
    EXPECT_EQ(store.askedOnMainThread(), 0);

    // The answer about OpenAI (a key) is not taken for Gemini's (none): Gemini is asked once OpenAI's
    // answer is in, and that answer shows.
    store.startAnswering();
    // qWaitFor keeps the event loop running, which a plain sleep would not, so results handed to
    // the main thread can arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tab->knowsKeyState(); }, 10000));
    EXPECT_FALSE(tab->ui().hasStoredKey);
    EXPECT_TRUE(shows(QStringLiteral("aiModelLocked")));
    EXPECT_FALSE(shows(QStringLiteral("aiDeleteKey")));
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Вставте API-ключ…"));
    // The late answer refreshes the tab but must leave the half-typed key alone.
    EXPECT_EQ(field()->text(), QStringLiteral("gm-typed"));
    // One question for OpenAI and one for Gemini: picking and showing again while the store was
    // silent added none.
    EXPECT_EQ(store.asked(), 2);

    // Back on OpenAI, whose key the store now answers at once.
    pick(AIProvider::openai);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tab->knowsKeyState(); }, 10000));
    EXPECT_TRUE(tab->ui().hasStoredKey);
    EXPECT_TRUE(shows(QStringLiteral("aiDeleteKey")));
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(store.askedOnMainThread(), 0);
}

TEST_F(AISettingsTabTest, Screenshots) {
    // A fixed palette keeps the pictures independent of the desktop's colours.
    TestSupport::ApplicationPalette palette(TestSupport::lightPalette());
    makeTab();
    // Checks that a picture was written, not what it looks like.
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*tab, "ai-settings-no-key")));
    typeAndSave(QStringLiteral("sk-openai"));
    // Set directly in the preferences, so the tab has to notice the change and show the consent in
    // the second picture.
    preferences->setAiConsentedProviders({QStringLiteral("openai")});
    // The refresh, then the relayout it asks for.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*tab, "ai-settings-with-key")));
}

} // namespace
