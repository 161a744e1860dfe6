#pragma once

// The AI tab of the settings window: the seven providers in a picker, the API key of the viewed provider
// (kept only in the key store), its translation model, the main provider that AI translation uses, and the
// consent to send catalog strings to the viewed provider. Every preference change is written at once; a key
// saved or deleted posts the AI configuration notification so the workspace looks again.
//
// The settings window makes it with `new AISettingsTab(preferences, keys, dialogs, notifications, scheduler,
// parent)`, passing the shared preferences, the application's key store (the one over the Secret Service),
// its Dialogs (for the delete confirmation), Notifications::shared() and the application's scheduler; all of
// them outlive the tab. Whether a key is stored is asked on a worker: the Secret Service may take seconds to
// answer, or never answer.

#include "app/state/ai/AIProvider.h"
#include "app/views/NextTurn.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace VelaUI {

class AIKeyStoring;
class Dialogs;
class Notifications;
class Preferences;
class Scheduler;

class SymbolView;

namespace AIViews {
class SymbolLabel;
class TextLabel;
} // namespace AIViews

// The tab's passing state, kept while the tab lives.
struct AISettingsUIState {
    std::string keyDraft;
    bool hasStoredKey = false;
    std::optional<std::string> errorMessage;
    // The viewed provider's raw value; none: the main provider.
    std::optional<std::string> editingProviderID;
};

class AISettingsTab : public QWidget {
    Q_OBJECT
public:
    AISettingsTab(Preferences &preferences, AIKeyStoring &keychain, Dialogs &dialogs,
                  Notifications &notifications, Scheduler &scheduler, QWidget *parent = nullptr);
    ~AISettingsTab() override;

    // The provider whose key, model and consent the tab shows.
    AIProvider provider() const;
    // The provider AI translation uses.
    AIProvider mainProvider() const;
    const AISettingsUIState &ui() const { return ui_; }
    // False while the key store has not yet said whether the viewed provider has a key: the tab then shows
    // neither the stored key nor the lock notice.
    bool knowsKeyState() const { return keyStateKnown_; }

    // Shows the state now (the tab also follows the preferences on its own, once per turn).
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeKeySection();
    QWidget *makeModelSection();
    QWidget *makeProviderSection();
    // Asks the store about the viewed provider's key; until it answers the tab shows neither state.
    void askKeyState();
    void sendKeyQuestion();
    void selectProvider(AIProvider provider);
    void saveKey();
    void confirmDelete();
    void deleteKey();
    void chooseModel(int index);
    void useViewedProvider();
    void revokeConsent();

    Preferences &preferences_;
    AIKeyStoring &keychain_;
    Dialogs &dialogs_;
    Notifications &notifications_;
    Scheduler &scheduler_;
    AISettingsUIState ui_;
    bool keyStateKnown_ = false;
    // One question at a time, so a store that hangs holds one worker however often the tab asks; a newer
    // question (or a save) makes the answer of an older one void.
    std::uint64_t keyQuestion_ = 0;
    std::optional<std::uint64_t> questionInFlight_;
    AIProvider questionedProvider_ = AIProvider::openai;
    NextTurn refreshSoon_{this, [this] { refresh(); }};
    std::optional<AIProvider> shownProvider_;

    std::array<QToolButton *, 7> providerButtons_{};
    AIViews::TextLabel *keyHeader_ = nullptr;
    QLineEdit *keyField_ = nullptr;
    QPushButton *saveButton_ = nullptr;
    AIViews::SymbolLabel *errorLabel_ = nullptr;
    QWidget *storedRow_ = nullptr;
    QComboBox *modelPicker_ = nullptr;
    QWidget *modelDetails_ = nullptr;
    SymbolView *modelSymbol_ = nullptr;
    AIViews::TextLabel *modelName_ = nullptr;
    AIViews::TextLabel *modelNote_ = nullptr;
    AIViews::SymbolLabel *lockNotice_ = nullptr;
    SymbolView *mainSymbol_ = nullptr;
    AIViews::TextLabel *mainLabel_ = nullptr;
    QPushButton *useButton_ = nullptr;
    QWidget *consentGiven_ = nullptr;
    AIViews::SymbolLabel *consentGivenLabel_ = nullptr;
    AIViews::SymbolLabel *consentNotice_ = nullptr;
};

} // namespace VelaUI
