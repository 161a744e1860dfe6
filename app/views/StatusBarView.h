#pragma once

// The strips of the main window that report on the current document: the status bar along the bottom
// (counts, progress, file path, MO compilation with its details, the status line), the banner shown while
// the file was changed by another program, and the banner of the last save error; and the banner of the
// settings file's failures, which the settings window shows too. They show what the workspace, the document
// and the preferences hold and keep nothing of their own but the popover's open state.

#include <QAbstractButton>
#include <QFrame>
#include <QObject>
#include <QPointer>

#include "app/state/PODocument.h"
#include "app/views/NextTurn.h"
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace VelaUI {

class ElidedLabel;
class Preferences;
class WorkspaceController;
class WorkspaceModel;

class CompilePopoverState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isPresented() const { return isPresented_; }
    void setIsPresented(bool value);

Q_SIGNALS:
    void isPresentedChanged();
    void changed();

private:
    bool isPresented_ = false;
};

// A count with its symbol, both in one colour; the same text is its tooltip and accessible name.
class CountLabel : public QWidget {
    Q_OBJECT
public:
    CountLabel(std::string symbol, QWidget *parent = nullptr);
    void setValue(long long count, const QColor &colour, const QString &help);
    QString text() const;
    const QColor &colour() const { return colour_; }

private:
    std::string symbol_;
    QLabel *icon_;
    QLabel *number_;
    QColor colour_;
};

class StatusBarView : public QWidget {
    Q_OBJECT
public:
    explicit StatusBarView(WorkspaceModel &workspace, QWidget *parent = nullptr);
    ~StatusBarView() override;

    static constexpr int height = 26;

    CompilePopoverState &ui() const { return *ui_; }
    // Shows the workspace as it now stands. Changes are gathered and each part that shows one is drawn
    // again, once per turn of the event loop.
    void refresh();
    enum class Part { document, statusLine, counts, path, compile, count };
    std::int64_t draws(Part part) const { return parts_.draws(part); }

    CountLabel *translatedCount() const { return translated_; }
    CountLabel *fuzzyCount() const { return fuzzy_; }
    CountLabel *untranslatedCount() const { return untranslated_; }
    CountLabel *errorCount() const { return errors_; }
    QProgressBar *progressBar() const { return progress_; }
    QLabel *percentLabel() const { return percent_; }
    QAbstractButton *fileButton() const { return fileButton_; }
    QString shownPath() const;
    QAbstractButton *compileButton() const { return compileButton_; }
    // The compile state's symbol and colour as shown, and its short label.
    const std::string &compileSymbol() const { return compileSymbol_; }
    const QColor &compileColour() const { return compileColour_; }
    QString compileLabel() const;
    QLabel *statusLabel() const { return status_; }
    // The compile details; a popup window while presented.
    QFrame *popover() const { return popover_; }
    QLabel *popoverDetails() const { return details_; }
    QPushButton *compileNowButton() const { return compileNow_; }
    // The file button's context menu (the caller owns it).
    QMenu *createFileMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reveal();
    void showPopoverState();
    void draw(Part part);
    void followDocument();
    void showCounts(const PODocument &document);
    void showPath(const PODocument &document);
    void showCompileState(const PODocument &document);

    WorkspaceModel &workspace_;
    CompilePopoverState *ui_;
    StaleParts<Part> parts_{this, [this](Part part) { draw(part); }};
    Followed<PODocument> shown_;
    QWidget *documentItems_;
    QWidget *filler_;
    QFrame *topDivider_;
    CountLabel *translated_, *fuzzy_, *untranslated_, *errors_;
    QProgressBar *progress_;
    QLabel *percent_;
    QWidget *progressDivider_;
    QAbstractButton *fileButton_;
    ElidedLabel *path_;
    QAbstractButton *compileButton_;
    QLabel *compileIcon_;
    QLabel *compileText_;
    std::string compileSymbol_;
    QColor compileColour_;
    QLabel *status_;
    QFrame *popover_;
    QLabel *details_;
    QPushButton *compileNow_;
};

// The strip shown while the document's file was changed by another program.
class ExternalChangeBanner : public QWidget {
    Q_OBJECT
public:
    ExternalChangeBanner(PODocument &document, WorkspaceController &controller, QWidget *parent = nullptr);

    void refresh();
    // Reloads at once when the document has no unsaved changes; otherwise only when the user confirms.
    void confirmReload();

    PODocument *document() const { return document_; }
    QLabel *messageLabel() const { return message_; }
    QPushButton *reloadButton() const { return reload_; }
    QPushButton *keepButton() const { return keep_; }
    QPushButton *saveAsButton() const { return saveAs_; }

private:
    QPointer<PODocument> document_;
    WorkspaceController &controller_;
    WorkspaceModel &workspace_;
    QLabel *message_;
    QPushButton *reload_;
    QPushButton *keep_;
    QPushButton *saveAs_;
};

// The strip shown while the document was read with losses that a save over its file would make final.
class LossyReadBanner : public QWidget {
    Q_OBJECT
public:
    LossyReadBanner(PODocument &document, WorkspaceController &controller, QWidget *parent = nullptr);

    void refresh();

    PODocument *document() const { return document_; }
    QLabel *messageLabel() const { return message_; }
    QPushButton *saveAsButton() const { return saveAs_; }

private:
    QPointer<PODocument> document_;
    WorkspaceController &controller_;
    WorkspaceModel &workspace_;
    QLabel *message_;
    QPushButton *saveAs_;
};

// The strip of the last save error.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    ErrorBanner(const QString &message, std::function<void()> onDismiss, QWidget *parent = nullptr);
    void setMessage(const QString &message);
    QLabel *messageLabel() const { return message_; }
    QPushButton *closeButton() const { return close_; }

private:
    QLabel *message_;
    QPushButton *close_;
    std::function<void()> onDismiss_;
};

// The strip of the settings file's failure while the user has not dismissed it; hidden while there is none.
// Showing it moves no keyboard focus.
class SettingsProblemBanner : public QWidget {
    Q_OBJECT
public:
    explicit SettingsProblemBanner(Preferences &preferences, QWidget *parent = nullptr);
    QLabel *messageLabel() const { return message_; }
    QPushButton *closeButton() const { return close_; }

private:
    void refresh();

    Preferences &preferences_;
    QLabel *message_;
    QPushButton *close_;
};

} // namespace VelaUI
