#pragma once

// The editor's application-wide state: the open documents in the order they were opened, the selected one,
// the alert and the status line of the main window, and whether AI translation is ready. One workspace is
// made at start-up over the shared preferences and lives for the whole run, on the main thread only. Every
// observable field has its own signal, emitted after the value is stored, followed by changed(); every
// document's and the preferences' changed() are forwarded as the workspace's own. It asks the user nothing:
// the commands that wait for an answer (panels, questions) are WorkspaceController's.

#include "app/state/LoadedCatalog.h"
#include "app/state/platform/PlatformServices.h"
#include "app/state/platform/Scheduler.h"
#include "core/model/POCatalog.h"
#include "core/text/Error.h"
#include "core/text/Uuid.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VelaUI {

class AISheetSession;
struct CatalogCheck;
class Notifications;
class PODocument;
class Preferences;
class SheetSession;

struct WorkspaceAlert {
    VelaCore::Uuid id; // new for every alert set, a combined one included
    std::string title;
    std::string message;

    friend bool operator==(const WorkspaceAlert &, const WorkspaceAlert &) = default;
};

// A file the workspace refuses to open although it could be read.
class WorkspaceError : public VelaCore::Error {
public:
    enum Code { officeTemplate = 3 }; // a ".pot" that is an Office document, not a gettext template
    static constexpr std::string_view domain = "Quillmarch";

    WorkspaceError(Code code, std::string description) : Error(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

class WorkspaceModel : public QObject {
    Q_OBJECT
public:
    using DocumentPtr = std::shared_ptr<PODocument>;

    // Observes the notifications, prunes the recent files, checks the AI configuration and, with
    // restoreSession on, starts reopening the remembered files that still exist.
    WorkspaceModel(std::shared_ptr<Preferences> preferences, Scheduler &scheduler, PlatformServices services,
                   Notifications &notifications, QObject *parent = nullptr);
    ~WorkspaceModel() override;

    const std::vector<DocumentPtr> &documents() const { return documents_; }
    const std::optional<VelaCore::Uuid> &selectedDocumentID() const { return selectedDocumentID_; }
    const std::optional<WorkspaceAlert> &alert() const { return alert_; }
    const std::string &statusMessage() const { return statusMessage_; }
    bool isDropTarget() const { return isDropTarget_; }
    bool isOpening() const { return isOpening_; }
    bool aiConfigured() const { return aiConfigured_; }
    Preferences &preferences() const { return *preferences_; }
    const std::shared_ptr<Preferences> &sharedPreferences() const { return preferences_; }
    Scheduler &scheduler() const { return scheduler_; }
    const PlatformServices &services() const { return services_; }
    // The announcements it observes, where the views post and observe theirs.
    Notifications &notifications() const { return notifications_; }

    // Selecting another document marks the focus request of the one left as handled.
    void setSelectedDocumentID(std::optional<VelaCore::Uuid> id);
    // The views dismiss the alert with none.
    void setAlert(std::optional<WorkspaceAlert> alert);
    void setIsDropTarget(bool value);

    // The selected document; with nothing selected the first one; null when the selection names no open
    // document or none is open.
    DocumentPtr currentDocument() const;
    DocumentPtr document(const VelaCore::Uuid &id) const;
    bool isOpen(const PODocument &document) const;
    // The open document of a path as resolvedPath gives it, or null.
    DocumentPtr openDocumentAt(const std::filesystem::path &target) const;

    // The recent files that exist, newest first. The disk is looked at only when the stored list changed.
    std::vector<std::filesystem::path> recentURLs();

    // Starts opening and returns at once. Files other than .po, .pot and .mo (any letter case) are dropped;
    // with none left, an alert names the first one. Each call is its own request: requests run side by
    // side, the files of one load one after another, reading and parsing off the main thread. The
    // selection follows the latest request not made by session restore, except while a document sheet is
    // open: its document stays current, and what opens meanwhile opens beside it.
    void open(const std::vector<std::filesystem::path> &urls, bool restoringSession = false);

    // Reads and parses a catalog file, deciding PO or MO by content. Blocking: for a background thread.
    // Throws FileReadError, the parsers' errors, MOReadError(invalidMagic) for a ".mo" that is neither, and
    // WorkspaceError(officeTemplate) for a ".pot" that begins like an Office document.
    static LoadedCatalog loadCatalog(const std::filesystem::path &url);
    // loadCatalog, then the whole check of the catalog for its document: everything an opening does off the
    // main thread.
    static LoadedCatalog loadForOpening(const std::filesystem::path &url);
    // Whether open takes a file of this name: the extension is "po", "pot" or "mo" in any letter case.
    static bool opensFileNamed(const std::filesystem::path &path);
    // Catalogs read ahead of their open request (the files the program starts with): a request for one of
    // them takes its result instead of reading the file again.
    void usePreloads(std::shared_ptr<CatalogsReadAhead> preloads) { preloads_ = std::move(preloads); }

    // Hooks a document that joins the workspace: saved files become recent and part of the session, its
    // status texts reach the status line, its MO target is checked against the others', and its changes
    // are forwarded.
    void attachCallbacks(PODocument &document);

    // Stores the open documents' paths, in order, for the next start.
    void rememberSession();

    // Shows the text on the status line for 4.5 seconds; a newer text cuts the time short.
    void showStatus(const std::string &text);
    // Shows the alert; with one showing, appends the title and message to its message instead.
    void showAlert(const std::string &title, const std::string &message);

    // Asks the key store whether the chosen provider has a key; ready when it has one and a model. The store
    // answers later (it is asked off the main thread); only the answer to the latest question counts.
    void refreshAIConfiguration();

    // The other open document (not a template, not compiled MO) that compiles to the same MO file as
    // `asking`, or null.
    PODocument *moConflict(const PODocument &asking) const;

    // Called by the main window as it closes: closing it quits the application, a turn later. The window's
    // close guard has run the termination check already, so the quit is approved at once.
    void mainWindowWillClose();

    // Appends the document (already hooked with attachCallbacks).
    void appendDocument(DocumentPtr document);

    static constexpr std::chrono::milliseconds statusDuration{4500};

    // --- Document sheets ------------------------------------------------------------------------------
    // One sheet at a time over the current document; the views clear the field when its sheet goes away.
    // The document of a sheet is busy: it is not closed.
    const std::shared_ptr<AISheetSession> &aiSession() const { return aiSession_; }
    void setAISession(std::shared_ptr<AISheetSession> session);
    const DocumentPtr &propertiesDocument() const { return propertiesDocument_; }
    void setPropertiesDocument(DocumentPtr document);
    // The properties sheet was opened to ask for source paths; an extraction follows when it closes.
    bool propertiesSuggestSources() const { return propertiesSuggestSources_; }
    void setPropertiesSuggestSources(bool value) { propertiesSuggestSources_ = value; }
    bool extractAfterProperties() const { return extractAfterProperties_; }
    void setExtractAfterProperties(bool value) { extractAfterProperties_ = value; }
    const std::shared_ptr<SheetSession> &extractionSession() const { return extractionSession_; }
    void setExtractionSession(std::shared_ptr<SheetSession> session);
    bool isDocumentSheetOpen() const;
    bool isBusy(const PODocument &document) const;

    // Installed at start-up by the application: they make the session a sheet shows (the AI one with the
    // shared preferences and the key store). Without a maker the command does nothing.
    std::function<std::shared_ptr<AISheetSession>(const DocumentPtr &)> makeAISession;
    std::function<std::shared_ptr<SheetSession>(const DocumentPtr &)> makeExtractionSession;

    // The main window, set by the main view once its window is known; the close commands compare with it.
    QObject *mainWindow() const { return mainWindow_; }
    void setMainWindow(QObject *window) { mainWindow_ = window; }
    // Set once WorkspaceController's termination check approved the quit, cleared when a relaunch fails.
    bool terminationApproved() const { return terminationApproved_; }
    void setTerminationApproved(bool value) { terminationApproved_ = value; }

    // --- Commands (WorkspaceCommands.cpp) -------------------------------------------------------------
    // The commands that ask the user nothing; those that ask are WorkspaceController's. Each acts on the
    // current document where it needs one and does nothing, silently, without its precondition (no
    // document, a sheet open, a template or compiled MO where none is allowed). Failures end in the
    // workspace alert, successes on the status line.

    void showHelp();
    // `tab`: a settings tab's raw value ("general", "ai", "saving", "editor", "formatting", "about").
    void showSettings(const std::optional<std::string> &tab = std::nullopt);
    void compile(PODocument &document);
    void compileAll();
    // Takes an open document out of the workspace, asking nothing: no watching or pending work, undo
    // steps, hooks or forwarding of it stays; the selection moves to the document in its place.
    void removeDocument(PODocument &document);
    void closeWindow();
    void copyCurrentPath();
    void showTranslationProperties(bool suggestingSources);
    void extractFromSources();
    void presentAITranslation();
    // Why AI translation cannot take the current document although AI is configured (a template has no
    // language, a compiled MO is exported to PO first); none when it can, without a document, or while AI
    // is not configured (the command then opens the settings).
    std::optional<std::string> aiTranslationUnavailable() const;
    // Drops the AI session unless it is running.
    void clearAISession();
    // The entry commands on the selected entry (never the header entry; obsolete entries are fine).
    void copySourceToTranslation();
    void clearTranslation();
    void toggleFuzzy();
    bool canActOnEntry() const;
    // Selects the document `step` places away, wrapping around.
    void selectAdjacentDocument(int step);

    // A new translation of `templ` for `target`: the template's entries with empty translations (as many
    // forms as the target's language has), its header made the translation's.
    static VelaCore::POCatalog makeTranslation(const VelaCore::POCatalog &templ,
                                               const std::filesystem::path &target,
                                               const std::string &translator,
                                               std::chrono::system_clock::time_point now);
    // The language a catalog's path names: its file name ("pt-BR.po"), else the first folder other than
    // LC_MESSAGES ("uk/LC_MESSAGES/app.po"), when the plural table knows it and it is at most 6 long.
    static std::optional<std::string> inferredLanguage(const std::filesystem::path &path);
    // Links resolved, then standardized: two ways to reach one file name one document.
    static std::filesystem::path resolvedPath(const std::filesystem::path &path);

Q_SIGNALS:
    void documentsChanged();
    void selectedDocumentIDChanged();
    void alertChanged();
    void statusMessageChanged();
    void isDropTargetChanged();
    void isOpeningChanged();
    void aiConfiguredChanged();
    void aiSessionChanged();
    void propertiesDocumentChanged();
    void extractionSessionChanged();
    void changed();

private:
    struct OpenRequest;

    void openNext(const std::shared_ptr<OpenRequest> &request);
    // `given` is the path as the request named it, `target` the file at the end of its links.
    void finishLoad(const std::shared_ptr<OpenRequest> &request, const std::filesystem::path &target,
                    const std::filesystem::path &given, Outcome<LoadedCatalog> outcome);
    // Whether the request's document becomes the current one: the latest explicit request's, unless a
    // document sheet is open.
    bool takesSelection(const OpenRequest &request) const;
    // Selects the open document a request asked for.
    void selectAsked(const OpenRequest &request, PODocument &document);
    void refreshAIConfigurationIfSelectionChanged();
    std::string aiSelectionText() const;
    void setStatusMessage(std::string text);
    void setIsOpening(bool value);
    void setAIConfigured(bool value);
    // Commands (WorkspaceCommands.cpp).
    bool entryCommandTarget(DocumentPtr &document, VelaCore::Uuid &entryID) const;

    std::shared_ptr<Preferences> preferences_;
    Scheduler &scheduler_;
    PlatformServices services_;
    Notifications &notifications_;

    std::vector<DocumentPtr> documents_;
    std::optional<VelaCore::Uuid> selectedDocumentID_;
    std::optional<WorkspaceAlert> alert_;
    std::string statusMessage_;
    bool isDropTarget_ = false;
    bool isOpening_ = false;
    bool aiConfigured_ = false;
    std::shared_ptr<AISheetSession> aiSession_;
    DocumentPtr propertiesDocument_;
    bool propertiesSuggestSources_ = false;
    bool extractAfterProperties_ = false;
    std::shared_ptr<SheetSession> extractionSession_;
    QPointer<QObject> mainWindow_;
    bool terminationApproved_ = false;
    bool settingsSyncPosted_ = false;

    std::int64_t explicitOpens_ = 0;
    std::int64_t openingRequests_ = 0;
    TimerHandle statusTask_;
    std::map<VelaCore::Uuid, QMetaObject::Connection> documentSubscriptions_;
    std::string aiSelection_;
    std::uint64_t aiKeyQuestion_ = 0;
    std::shared_ptr<CatalogsReadAhead> preloads_;
    struct {
        QStringList paths;
        std::vector<std::filesystem::path> urls;
    } recentCache_;
};

} // namespace VelaUI
