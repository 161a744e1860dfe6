#pragma once

// The workspace's commands that wait for the user: open and save panels, the unsaved-changes and replace
// questions, the template pickers and the alerts that must be dismissed. The menu bar, the toolbar, the file
// list, the status bar, the banners and the application delegate call these; the workspace itself only holds
// the state they read and change. Questions and panels are modal: other work (loads, autosaves, file events)
// runs while they are up, so every command looks again at the document after each answer.

#include <QObject>

#include <filesystem>

namespace VelaUI {

struct LoadedCatalog;
class PODocument;
struct PlatformServices;
class WorkspaceModel;

class WorkspaceController : public QObject {
    Q_OBJECT
public:
    // Asks through the workspace's platform services; the workspace outlives the controller.
    explicit WorkspaceController(WorkspaceModel &workspace, QObject *parent = nullptr);

    WorkspaceModel &workspace() const { return workspace_; }

    // Each acts on the current document where it needs one and does nothing, silently, without its
    // precondition (no document, a sheet open, a compiled MO where none is allowed). Failures end in the
    // workspace alert, successes on the status line.

    // Whether the application may quit: asks to stop a running AI translation, then about every document
    // with unsaved changes. Once approved, every later call approves at once.
    bool prepareForTermination();
    // The approved quit of a relaunch did not happen, as its helper could not start: the documents are
    // watched and saved again, the next quit asks again, and an alert says why the program runs on.
    void relaunchFailed();
    // True when the caller may go on with the document: no unsaved changes, saved, or the user let them go.
    bool resolveUnsavedChanges(PODocument &document);
    void presentOpenPanel();
    // Template panel, background load, target panel, then the new translation is written, opened and
    // selected.
    void newTranslationFromTemplate();
    void save(PODocument &document);
    void saveAll();
    void saveCurrentAs();
    void revertCurrent();
    // Reloads the document from its file: at once without unsaved changes, else once the user lets them go.
    void reloadFromDisk(PODocument &document);
    void mergeCurrentWithTemplate();
    // Closes the document unless it is busy or the user keeps its unsaved changes.
    void close(PODocument &document);
    // Closes a settings or Help window in front, else the current document, else the window.
    void closeCurrentFile();

private:
    // A document read with losses is written over its file only once the user agrees; true when it may be.
    bool agreesToReplaceLossyFile(PODocument &document, bool byCompiling = false);
    const PlatformServices &services() const;
    void createTranslation(const std::filesystem::path &templatePath, const LoadedCatalog &templ);

    WorkspaceModel &workspace_;
    bool terminationCheckRunning_ = false;
};

} // namespace VelaUI
