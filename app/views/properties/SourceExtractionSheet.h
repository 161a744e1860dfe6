#pragma once

// The window-modal sheet "Оновлення з вихідного коду" of one extraction session: the folders to confirm when
// the settings point somewhere unusual, the progress of the scan, then the result with its merge preview,
// the found messages, the skipped calls and the choice to mark missing entries obsolete. Closing it in any
// way stops a running scan; the session's late outcome then changes nothing.

#include "app/views/NextTurn.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace VelaUI {

class SourceExtractionSession;

namespace SheetParts {
class ErrorLine;
class SymbolLabel;
class TintedLabel;
} // namespace SheetParts

class SourceExtractionSheet : public QDialog {
    Q_OBJECT
public:
    // At most this many skipped calls are listed.
    static constexpr int shownWarnings = 100;

    // The sheet keeps the session alive while it is shown. Call open() to show it window-modal over
    // `parent`; it starts the scan as it appears unless folders need confirming first.
    explicit SourceExtractionSheet(std::shared_ptr<SourceExtractionSession> session,
                                   QWidget *parent = nullptr);
    ~SourceExtractionSheet() override;

    SourceExtractionSession &session() const { return *session_; }
    bool confirmationPending() const;

    // The button actions.
    void confirmAndScan();
    void stopOrCancel();
    void update();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildConfirmation();
    QWidget *buildProgress();
    QWidget *buildResult();
    void rebuildList();
    void refresh();

    std::shared_ptr<SourceExtractionSession> session_;
    bool confirmed_ = false;
    NextTurn refreshSoon_{this, [this] { refresh(); }};

    QStackedWidget *pages_ = nullptr;
    QWidget *emptyPage_ = nullptr;
    QWidget *confirmationPage_ = nullptr;
    QWidget *progressPage_ = nullptr;
    QWidget *resultPage_ = nullptr;
    SheetParts::SymbolLabel *files_ = nullptr;
    SheetParts::SymbolLabel *strings_ = nullptr;
    SheetParts::SymbolLabel *skipped_ = nullptr;
    SheetParts::TintedLabel *summary_ = nullptr;
    QListWidget *list_ = nullptr;
    QCheckBox *obsoleteMissing_ = nullptr;
    SheetParts::TintedLabel *nothingFound_ = nullptr;
    SheetParts::ErrorLine *error_ = nullptr;
    QPushButton *stop_ = nullptr;
    QPushButton *scan_ = nullptr;
    QPushButton *update_ = nullptr;
};

} // namespace VelaUI
