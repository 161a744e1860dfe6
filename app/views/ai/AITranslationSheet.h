#pragma once

// The modal sheet over the main window that shows one AI translation session through its phases: the
// options (scope, confirmations, consent), the progress of a run, and its result. It keeps no state of its
// own: it shows the session and calls it. While a run is under way it cannot be closed: Escape stops the
// run and the window manager's close is ignored.

#include "app/state/ai/AITranslationScope.h"
#include "app/views/NextTurn.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace VelaUI {

class AITranslationSession;

class SymbolView;

namespace AIViews {
class SymbolLabel;
class TextLabel;
class TintedBox;
} // namespace AIViews

class AITranslationSheet : public QDialog {
    Q_OBJECT
public:
    // onClose asks the owner to close the sheet (the owner drops the session, which it refuses during a
    // run); the sheet never closes itself. It is called on a turn of its own, so the owner may delete the
    // sheet in it.
    AITranslationSheet(std::shared_ptr<AITranslationSession> session, std::function<void()> onClose,
                       QWidget *parent = nullptr);
    ~AITranslationSheet() override;

    AITranslationSession &session() const { return *session_; }

    // Shows what the session holds now (the sheet also follows it on its own, once per turn).
    void refresh();

    // Escape: stops a run; otherwise asks to close.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class ScopeRow;

    QWidget *makeHeader();
    QWidget *makeOptionsPage();
    QWidget *makeProgressPage();
    QWidget *makeResultPage();
    QWidget *makeFooter();
    void stop();
    void requestClose(); // asks the owner

    std::shared_ptr<AITranslationSession> session_;
    std::function<void()> onClose_;
    NextTurn refreshSoon_{this, [this] { refresh(); }};

    // Header.
    AIViews::TextLabel *subtitle_ = nullptr;
    QWidget *languageBlock_ = nullptr;
    AIViews::TextLabel *languageName_ = nullptr;
    AIViews::TextLabel *entryCount_ = nullptr;
    AIViews::TextLabel *formCount_ = nullptr;
    AIViews::TextLabel *requestEstimate_ = nullptr;

    QStackedWidget *pages_ = nullptr;
    // Options.
    AIViews::TintedBox *missingLanguageBox_ = nullptr;
    QPushButton *openHeaderButton_ = nullptr;
    AIViews::TintedBox *configurationBox_ = nullptr;
    AIViews::SymbolLabel *configurationLabel_ = nullptr;
    std::array<ScopeRow *, 4> scopeRows_{};
    AIViews::TintedBox *overwriteBox_ = nullptr;
    QCheckBox *overwriteCheck_ = nullptr;
    AIViews::TintedBox *consentBox_ = nullptr;
    AIViews::SymbolLabel *consentTitle_ = nullptr;
    AIViews::TextLabel *consentText_ = nullptr;
    QCheckBox *consentCheck_ = nullptr;
    AIViews::TextLabel *blockedReason_ = nullptr;
    // Progress.
    QProgressBar *progressBar_ = nullptr;
    AIViews::TextLabel *progressCount_ = nullptr;
    AIViews::SymbolLabel *appliedLabel_ = nullptr;
    AIViews::SymbolLabel *failedLabel_ = nullptr;
    // Result.
    SymbolView *resultSymbol_ = nullptr;
    AIViews::TextLabel *resultTitle_ = nullptr;
    AIViews::TextLabel *summary_ = nullptr;
    AIViews::TextLabel *saveReminder_ = nullptr;
    // Footer.
    QStackedWidget *footers_ = nullptr;
    AIViews::TextLabel *providerCaption_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPushButton *startButton_ = nullptr;
    QPushButton *stopButton_ = nullptr;
    QPushButton *doneButton_ = nullptr;
};

} // namespace VelaUI
