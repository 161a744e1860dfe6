/*
 * Runs the commands that need an answer from the user, asking through the dialogs and file panels
 * of the platform services and acting on documents the workspace holds. Questions let other work
 * run, so a command typically takes a document, asks, checks that the document is still open and
 * fit for the command, and only then writes. Saves over a file that was read with losses pass
 * through one shared question, and quitting and closing share another for unsaved changes.
 * Failures go to the workspace alert or a dialog, and a new translation is loaded in the
 * background before its file is written and listed.
 */
#include "app/state/WorkspaceController.h"

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/SheetSessions.h"
#include "app/state/WorkspaceModel.h"
#include "core/io/SafeFileWriter.h"
#include "core/po/POWriter.h"
#include "core/text/Localization.h"

#include <QPointer>

#include <unordered_set>

namespace VelaUI {

using VelaCore::Uuid;
using DocumentPtr = WorkspaceModel::DocumentPtr;

namespace {

// Gives the last path component as text for titles and messages; the folder is left out.
std::string fileName(const std::filesystem::path &path) {
    return path.filename().string();
}

std::string unknownWriteError() {
    return VelaCore::tr("Невідома помилка запису.");
}

// Call it right after the failed save, while the document's last error still belongs to that
// attempt; the general text stands in when the document recorded no reason.
std::string saveErrorText(const PODocument &document) {
    return document.lastError().value_or(unknownWriteError());
}

// One template file from the open panel, which starts in `directory` (empty: where it last was); none when
// the user cancelled.
std::optional<std::filesystem::path> chooseTemplate(FilePanels &panels, std::string title,
                                                    std::string message,
                                                    std::filesystem::path directory = {}) {
    // Multiple selection is not asked for here, and only the first path is used in any case, so
    // callers deal with one template or none.
    OpenPanelRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.allowedExtensions = {"pot"};
    request.directory = std::move(directory);
    const std::vector<std::filesystem::path> chosen = panels.chooseFilesToOpen(request);
    if (chosen.empty())
        return std::nullopt;
    return chosen.front();
}

// Refuses the file of an open document other than `saving` (none: of any open document): writing there would
// part that document from its file.
std::function<std::optional<SaveRefusal>(const std::filesystem::path &)>
refuseOpenFiles(const WorkspaceModel &workspace, std::optional<Uuid> saving) {
    // The closure holds the workspace by reference and the id by value, so it may be called after
    // this function returns but not after the workspace is gone.
    return [&workspace, saving](const std::filesystem::path &chosen) -> std::optional<SaveRefusal> {
        // The chosen path is resolved first because openDocumentAt compares against resolved
        // paths; a link to an open file would otherwise pass as a different file.
        const DocumentPtr open = workspace.openDocumentAt(WorkspaceModel::resolvedPath(chosen));
        // An empty `saving` equals no id, so a new translation is refused every open file, while
        // Save As may still pick the document's own file.
        if (!open || open->id() == saving)
            return std::nullopt;
        return SaveRefusal{VelaCore::tr("Файл уже відкрито"),
                           VelaCore::tr("Виберіть інший шлях, щоб не перезаписати відкритий документ.")};
    };
}

// The save panel's answer checked again, with the alert when it is refused: a panel of the desktop's own
// cannot be asked, and a file may have opened meanwhile.
bool refusedAfterPanel(WorkspaceModel &workspace, const SavePanelRequest &request,
                       const std::filesystem::path &chosen) {
    // The request must carry a refusal function, since calling an empty std::function throws; both
    // callers set it before showing the panel.
    const std::optional<SaveRefusal> refused = request.refusal(chosen);
    if (refused)
        workspace.showAlert(refused->title, refused->message);
    return refused.has_value();
}

// What the reading of the document lost, and what a save over its file would do with it.
std::string lossText(const PODocument &document, bool byCompiling = false) {
    // Builds one line for each note, then an empty line, then the consequence. byCompiling picks
    // the wording for a loss that comes through the MO compiled after the save, not through the
    // save itself.
    std::string text;
    for (const std::string &note : document.lossNotes(5))
        text += note + "\n";
    if (byCompiling)
        return text + "\n" +
               VelaCore::tr("MO, зібраний після збереження, замінить цей файл, і втрачене під час читання "
                            "зникне й з нього.");
    return text + "\n" +
           VelaCore::tr(
               "Утрачене під час читання зникне й з файлу на диску. «Зберегти як…» залишить файл як є.");
}

// Until the guard goes, the flag is set; a nested call sees it set.
class FlagGuard {
public:
    // Takes the flag by reference, so the flag must outlive the guard. The destructor clears it on
    // every way out of the scope, early returns and exceptions included.
    explicit FlagGuard(bool &flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    // A copy would clear the flag when it went, while the first guard still stood for a running
    // check.
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &flag_;
};

} // namespace

WorkspaceController::WorkspaceController(WorkspaceModel &workspace, QObject *parent)
    : QObject(parent), workspace_(workspace) {}

const PlatformServices &WorkspaceController::services() const {
    return workspace_.services();
}

// --- Quitting and unsaved changes --------------------------------------------------------------------

bool WorkspaceController::prepareForTermination() {
    // A granted approval stands until relaunchFailed withdraws it, so repeated quit requests do
    // not ask again.
    if (workspace_.terminationApproved())
        return true;
    // A second request while this one's questions are up waits for their answers: it is refused.
    if (terminationCheckRunning_)
        return false;
    // Held to the end of the function, because each question below lets events in, and one of them
    // may be another quit request.
    FlagGuard running(terminationCheckRunning_);

    if (workspace_.aiSession() && workspace_.aiSession()->isRunning()) {
        AlertRequest request;
        request.title = VelaCore::tr("Триває ШІ-переклад");
        request.message =
            VelaCore::tr("Зупинити його й вийти? Уже застосовані переклади залишаться у файлі.");
        request.buttons = {VelaCore::tr("Зупинити й вийти"), VelaCore::tr("Скасувати")};
        // Button numbers are positions in `buttons`, and ask returns the same kind of number: 0
        // stops the run and goes on, and any other answer refuses the quit.
        request.cancelButton = 1;
        if (services().dialogs.ask(request) != 0)
            return false;
        // The run may have ended or been dropped while the question was up.
        if (workspace_.aiSession() && workspace_.aiSession()->isRunning())
            workspace_.aiSession()->stopRunning();
    }

    // Every document with unsaved changes is asked about once, in order; documents that close or change
    // while a question is up are seen as they are after it.
    std::unordered_set<Uuid> asked;
    // The search starts from the front again after each question, as the list may have changed. A
    // document whose changes the user lets go stays dirty, and `asked` keeps it from coming up
    // twice: with A and B dirty and both let go, A is asked about, then B, and the third pass
    // finds nothing and leaves the loop.
    for (;;) {
        // A shared pointer, so the document stays alive through its question even if the workspace
        // drops it meanwhile.
        DocumentPtr next;
        for (const DocumentPtr &document : workspace_.documents())
            if (document->isDirty() && !asked.contains(document->id())) {
                next = document;
                break;
            }
        if (!next)
            break;
        asked.insert(next->id());
        if (!resolveUnsavedChanges(*next))
            return false;
    }

    // Reached only when no question was refused; until here nothing has been switched off, so a
    // cancelled quit leaves the documents observed as before.
    for (const DocumentPtr &document : workspace_.documents())
        document->stopObserving();
    // The session is taken while the documents are still listed, since rememberSession reads their
    // paths from that list.
    workspace_.rememberSession();
    workspace_.setTerminationApproved(true);
    return true;
}

void WorkspaceController::relaunchFailed() {
    // Undoes what the approval did: the flag is cleared and the observing that
    // prepareForTermination stopped is resumed. Without an approval nothing was stopped, so only
    // the message is shown.
    if (workspace_.terminationApproved()) {
        workspace_.setTerminationApproved(false);
        for (const DocumentPtr &document : workspace_.documents())
            document->resumeObserving();
    }
    services().dialogs.inform(
        VelaCore::tr("Не вдалося перезапустити Quillmarch"),
        VelaCore::tr("Не вдалося запустити /bin/sh, який мав знову відкрити програму, тому "
                     "вона працює далі. Нова мова інтерфейсу з’явиться після наступного "
                     "запуску."),
        AlertStyle::warning);
}

bool WorkspaceController::resolveUnsavedChanges(PODocument &document) {
    if (!document.isDirty())
        return true;
    // Null when the workspace does not list this document. The check after the question relies on
    // that: only a document that was listed before can count as closed meanwhile.
    const DocumentPtr keep = workspace_.document(document.id()); // alive through the questions below
    // Copied before any save or question, so the question and a later failure message name the
    // same file.
    const std::string name = fileName(document.url());
    const bool lossy = document.hasUnconfirmedLoss();

    // With autosave on the changes are saved without asking; when that fails, the user decides.
    std::optional<std::string> failure;
    // A change made outside and a loss not yet agreed to both need the user's decision, so
    // autosave is not tried for either and the question follows directly.
    if (workspace_.preferences().autoSave() && !document.externalChange() && !lossy) {
        if (document.save(true))
            return true;
        failure = saveErrorText(document);
    }

    // Read after the autosave attempt, so it shows the state that attempt left behind. The same
    // value picks the button's wording and later decides whether the outside change may be
    // overruled.
    const bool external = document.externalChange();
    AlertRequest request;
    request.title = VelaCore::tr("Зберегти зміни у «%@»?", name);
    // One reason is given, in this order: why the autosave failed, the outside change, or the
    // plain warning. The note on losses is added to whichever was chosen.
    if (failure)
        request.message = *failure;
    else if (external)
        request.message =
            VelaCore::tr("Файл змінено ззовні. Якщо зберегти, ваша версія замінить файл на диску.");
    else
        request.message = VelaCore::tr("Якщо не зберегти, зміни буде втрачено.");
    if (lossy)
        request.message += "\n\n" + lossText(document);
    request.buttons = {external ? VelaCore::tr("Зберегти мою версію") : VelaCore::tr("Зберегти"),
                       VelaCore::tr("Скасувати"), VelaCore::tr("Не зберігати")};
    request.cancelButton = 1;
    request.destructiveButton = 2;
    const std::size_t answer = services().dialogs.ask(request);
    // Letting the changes go touches nothing here: the document stays dirty, and true only tells
    // the caller to go on.
    if (answer == 2)
        return true;
    // Whatever is neither Save nor Don't Save counts as Cancel, which stops the caller's quit or
    // close.
    if (answer != 0)
        return false;
    // Closed, or saved by an autosave, while the question was up: nothing is left to save.
    if ((keep && !workspace_.isOpen(document)) || !document.isDirty())
        return true;

    // Only a change the user was told about is overruled; one that came during the question makes the
    // save fail below, and the next attempt names it.
    if (external && document.externalChange())
        document.keepLocalChanges();
    // Recorded only if the question showed the losses, and before the save, so that the save finds
    // the agreement in place.
    if (lossy)
        document.confirmLossyReplacement();
    if (document.save(true))
        return true;
    services().dialogs.inform(VelaCore::tr("Не вдалося зберегти «%@»", name), saveErrorText(document),
                              AlertStyle::warning);
    return false;
}

// --- Opening and new translations ------------------------------------------------------------------

void WorkspaceController::presentOpenPanel() {
    OpenPanelRequest request;
    request.title = VelaCore::tr("Відкрити переклад");
    request.message = VelaCore::tr("Виберіть файли .po, .pot або .mo");
    request.allowedExtensions = {"po", "pot", "mo"};
    request.allowsMultipleSelection = true;
    // An empty list means the user cancelled. Otherwise the files go in as an explicit request,
    // not a restored session, so they may take the selection.
    const std::vector<std::filesystem::path> chosen = services().filePanels.chooseFilesToOpen(request);
    if (!chosen.empty())
        workspace_.open(chosen, false);
}

void WorkspaceController::newTranslationFromTemplate() {
    // A template is usually found near the translations.
    const DocumentPtr current = workspace_.currentDocument();
    // The panel starts in the folder of the current document; without one the path is empty and
    // the panel opens where it last was.
    const std::optional<std::filesystem::path> chosen =
        chooseTemplate(services().filePanels, VelaCore::tr("Створити переклад із шаблону"),
                       VelaCore::tr("Виберіть файл шаблону .pot"),
                       current ? current->url().parent_path() : std::filesystem::path());
    if (!chosen)
        return;
    // A copy of its own, since the worker and the completion below run after this function has
    // returned.
    const std::filesystem::path templatePath = *chosen;
    workspace_.scheduler().background(
        TaskPriority::userInitiated, [templatePath] { return WorkspaceModel::loadCatalog(templatePath); },
        this,
        [this, templatePath](Outcome<LoadedCatalog> outcome) {
            // Reading or parsing may have failed on the worker. The error arrives here as a value,
            // and nothing has been created yet.
            if (!outcome) {
                workspace_.showAlert(VelaCore::tr("Не вдалося створити переклад"), outcome.errorText());
                return;
            }
            createTranslation(templatePath, outcome.value());
        });
}

void WorkspaceController::createTranslation(const std::filesystem::path &templatePath,
                                            const LoadedCatalog &templ) {
    // The suggested name swaps only the last extension, so app.v2.pot is offered as app.v2.po.
    SavePanelRequest request;
    request.title = VelaCore::tr("Новий файл перекладу");
    request.suggestedFileName = templatePath.stem().string() + ".po";
    request.directory = templatePath.parent_path(); // a translation usually lives beside its template
    request.allowedExtensions = {"po"};
    request.canCreateDirectories = true;
    // There is no document to exempt yet, so the file of any open document is refused.
    request.refusal = refuseOpenFiles(workspace_, std::nullopt);
    const std::optional<std::filesystem::path> chosen = services().filePanels.chooseSaveLocation(request);
    if (!chosen || refusedAfterPanel(workspace_, request, *chosen))
        return;
    // Stored in resolved form, because the later search for an already open file compares resolved
    // paths.
    const std::filesystem::path target = WorkspaceModel::resolvedPath(*chosen);

    // The template's catalog is read only as a source; the result is a separate catalog that the
    // new document takes over below.
    VelaCore::POCatalog catalog = WorkspaceModel::makeTranslation(
        templ.catalog, target, workspace_.preferences().translatorIdentity().toStdString(),
        workspace_.scheduler().wallNow());
    // The file is written before any document exists, so a failure here leaves the list, the
    // selection and the recent files as they were.
    try {
        const std::vector<std::uint8_t> bytes =
            VelaCore::POWriter::data(catalog, workspace_.preferences().writerOptions());
        VelaCore::SafeFileWriter::write(bytes, target);
    } catch (...) {
        workspace_.showAlert(VelaCore::tr("Не вдалося створити переклад"),
                             describeException(std::current_exception()));
        return;
    }

    // The catalog is moved away here, which is why its bytes had to be produced first.
    auto document = std::make_shared<PODocument>(target, std::move(catalog), workspace_.sharedPreferences(),
                                                 workspace_.scheduler());
    // The hooks go on before the document is listed and saved, so that changes and saves from then
    // on reach the workspace.
    workspace_.attachCallbacks(*document);
    workspace_.appendDocument(document);
    // Selected after it is listed, because the current document is found by looking the id up in
    // the list.
    workspace_.setSelectedDocumentID(document->id());

    workspace_.preferences().addRecent(target);
    services().recentDocuments.noteDocument(target);
    workspace_.preferences().documentOpenedOrSaved();
    workspace_.rememberSession();
    document->save(true);
    workspace_.showStatus(VelaCore::tr("Створено %@", fileName(target)));
}

// --- Saving and reverting --------------------------------------------------------------------------

bool WorkspaceController::agreesToReplaceLossyFile(PODocument &document, bool byCompiling) {
    // A document without a lossy file needs no agreement, so callers may go on at once.
    const std::optional<std::filesystem::path> lossy = document.lossyFile();
    if (!lossy)
        return true;
    AlertRequest request;
    request.title = VelaCore::tr("Замінити «%@» версією з утратами?", fileName(*lossy));
    request.message = lossText(document, byCompiling);
    request.buttons = {VelaCore::tr("Замінити файл"), VelaCore::tr("Скасувати")};
    // The default is Cancel, the reverse of the usual save question: pressing Return by habit
    // keeps the file on disk as it is.
    request.defaultButton = 1;
    request.cancelButton = 1;
    request.destructiveButton = 0;
    request.style = AlertStyle::warning;
    // A document closed during the question counts as a refusal, so the caller does not write it.
    if (services().dialogs.ask(request) != 0 || !workspace_.isOpen(document))
        return false;
    // The agreement is kept in the document, so the save that follows finds it there.
    document.confirmLossyReplacement();
    return true;
}

// Saves on an explicit command. When the save would replace a lossy file although no loss is left
// unconfirmed, the loss comes through the compiled MO, and the question is worded for that. A
// refusal ends the command without an alert.
void WorkspaceController::save(PODocument &document) {
    // A document with nothing to write asks nothing.
    if (document.saveReplacesLossyFile() &&
        !agreesToReplaceLossyFile(document, !document.hasUnconfirmedLoss()))
        return;
    if (!document.save(false))
        workspace_.showAlert(VelaCore::tr("Не вдалося зберегти %@", fileName(document.url())),
                             saveErrorText(document));
}

void WorkspaceController::saveAll() {
    std::vector<std::string> failures;
    // A copy of the list, since the questions in the loop let documents open and close, which
    // would upset a loop over the live list; the copied pointers also keep closed documents alive.
    const std::vector<DocumentPtr> snapshot = workspace_.documents();
    for (const DocumentPtr &document : snapshot) {
        // The order of the tests matters: a closed document is neither asked about nor saved, and
        // the save runs only after any needed agreement. A refusal by the user is passed over and
        // not reported as a failure.
        if (!workspace_.isOpen(*document) ||
            (document->saveReplacesLossyFile() &&
             !agreesToReplaceLossyFile(*document, !document->hasUnconfirmedLoss())) ||
            document->save(false))
            continue;
        failures.push_back(fileName(document->url()) + ": " + saveErrorText(*document));
    }
    if (failures.empty())
        return;
    // All failures go into one alert with an empty line between them, so two failed files read as
    // "a.po: reason", a gap, then "b.po: reason".
    std::string message;
    for (const std::string &line : failures)
        message += (message.empty() ? "" : "\n\n") + line;
    workspace_.showAlert(VelaCore::tr("Не вдалося зберегти"), message);
}

void WorkspaceController::saveCurrentAs() {
    const DocumentPtr document = workspace_.currentDocument();
    if (!document)
        return;
    SavePanelRequest request;
    // A compiled MO is exported as text, so uk.mo is offered as uk.po; other documents are offered
    // their own name.
    if (document->isCompiledMO()) {
        request.title = VelaCore::tr("Експортувати MO як PO…");
        request.suggestedFileName = document->url().stem().string() + ".po";
    } else {
        request.title = VelaCore::tr("Зберегти переклад як…");
        request.suggestedFileName = fileName(document->url());
    }
    request.directory = document->url().parent_path();
    request.allowedExtensions = {"po"};
    request.canCreateDirectories = true;
    // The document's own id is exempt, so choosing the file it already has is allowed.
    request.refusal = refuseOpenFiles(workspace_, document->id());
    const std::optional<std::filesystem::path> chosen = services().filePanels.chooseSaveLocation(request);
    if (!chosen || !workspace_.isOpen(*document) || refusedAfterPanel(workspace_, request, *chosen))
        return;
    const std::filesystem::path target = WorkspaceModel::resolvedPath(*chosen);
    // The export's PO is new, but the MO compiled after it may land on the file that was read.
    if (document->saveAsReplacesLossyFile(target) &&
        !agreesToReplaceLossyFile(*document, document->compileReplacesLossyFile(target)))
        return;
    // The question above was asked for this same target, since whether a lossy file is replaced
    // depends on where the document goes.
    const bool saved = document->saveAs(target);
    // A write that met another program's leaves the document with the chosen file all the same: the recent
    // files and the session follow it there.
    if (saved || Preferences::standardizedPath(document->url()) == target) {
        workspace_.preferences().addRecent(*chosen);
        services().recentDocuments.noteDocument(*chosen);
        workspace_.rememberSession();
    }
    // Checked after the recent files were updated: a failed write can still have moved the
    // document, and the alert must come in that case too.
    if (!saved) {
        workspace_.showAlert(VelaCore::tr("Не вдалося зберегти"), saveErrorText(*document));
        return;
    }
    workspace_.preferences().documentOpenedOrSaved();
    workspace_.showStatus(VelaCore::tr("Збережено як %@", fileName(*chosen)));
}

void WorkspaceController::revertCurrent() {
    const DocumentPtr document = workspace_.currentDocument();
    if (!document || !document->canRevertToOpened() || workspace_.isDocumentSheetOpen())
        return;
    AlertRequest request;
    request.title = VelaCore::tr("Повернути «%@» до відкритої версії?", fileName(document->url()));
    request.message =
        VelaCore::tr("Файл стане таким, яким він був, коли ви його відкрили. Зміни після цього можна буде "
                     "повернути через «Відмінити».");
    request.buttons = {VelaCore::tr("Повернути"), VelaCore::tr("Скасувати")};
    request.cancelButton = 1;
    request.destructiveButton = 0;
    request.style = AlertStyle::warning;
    if (services().dialogs.ask(request) != 0)
        return;
    // The same conditions as before the question, since the document may have been closed, changed
    // or taken by a sheet while it was up.
    if (!workspace_.isOpen(*document) || !document->canRevertToOpened() || workspace_.isDocumentSheetOpen())
        return;
    // Reverting can throw; the success message is shown only when it did not.
    try {
        document->revertToOpened();
    } catch (...) {
        workspace_.showAlert(VelaCore::tr("Не вдалося повернути файл"),
                             describeException(std::current_exception()));
        return;
    }
    workspace_.showStatus(VelaCore::tr("Повернуто до відкритої версії"));
}

void WorkspaceController::reloadFromDisk(PODocument &document) {
    // The caller gives only a reference, and the document may be destroyed while the question is
    // up. This pointer then turns null and the command stops without touching it.
    QPointer<PODocument> target(&document);
    // A document without unsaved changes loses nothing by reloading, so no question is asked.
    if (document.isDirty()) {
        AlertRequest request;
        request.title = VelaCore::tr("Перезавантажити файл із диска?");
        request.message = VelaCore::tr("Незбережені зміни в цьому файлі буде втрачено.");
        request.buttons = {VelaCore::tr("Перезавантажити"), VelaCore::tr("Скасувати")};
        request.defaultButton = 0;
        request.destructiveButton = 0;
        request.cancelButton = 1;
        request.style = AlertStyle::warning;
        if (services().dialogs.ask(request) != 0 || !target)
            return;
    }
    document.reloadFromDisk();
}

// --- Merging ---------------------------------------------------------------------------------------

void WorkspaceController::mergeCurrentWithTemplate() {
    const DocumentPtr document = workspace_.currentDocument();
    // A compiled MO cannot be merged here, and a sheet at work on the document must not have it
    // changed underneath.
    if (!document || document->isCompiledMO() || workspace_.isDocumentSheetOpen())
        return;
    const std::optional<std::filesystem::path> chosen =
        chooseTemplate(services().filePanels, VelaCore::tr("Оновити з шаблону"),
                       VelaCore::tr("Виберіть свіжий .pot файл"), document->url().parent_path());
    if (!chosen)
        return;
    const std::filesystem::path templatePath = *chosen;

    AlertRequest question;
    question.title = VelaCore::tr("Оновити %@ з %@?", fileName(document->url()), fileName(templatePath));
    question.message =
        VelaCore::tr("Переклади для однакових msgid збережуться. Записи, яких немає в шаблоні, стануть "
                     "застарілими. Нові записи будуть без перекладу.");
    question.buttons = {VelaCore::tr("Оновити"), VelaCore::tr("Скасувати")};
    if (services().dialogs.ask(question) != 0)
        return;
    // Two modal steps, the template panel and the question, lie between the first check and this
    // one.
    if (!workspace_.isOpen(*document) || document->isCompiledMO() || workspace_.isDocumentSheetOpen())
        return;
    // The merge saves the file at once, and compiles it after.
    if ((document->hasUnconfirmedLoss() || document->saveReplacesLossyFile()) &&
        !agreesToReplaceLossyFile(*document, !document->hasUnconfirmedLoss()))
        return;

    // Unsaved edits go to disk first, and if that fails the merge does not start.
    if (document->isDirty() && !document->save(false)) {
        workspace_.showAlert(VelaCore::tr("Не вдалося зберегти"), saveErrorText(*document));
        return;
    }
    // Declared outside the try block because the report below needs it; that report is reached
    // only when the merge did not throw.
    VelaCore::MergeSummary summary;
    try {
        summary = document->mergeWithTemplate(templatePath);
    } catch (...) {
        workspace_.showAlert(VelaCore::tr("Не вдалося оновити з шаблону"),
                             describeException(std::current_exception()));
        return;
    }
    // The counts fill the placeholders by position, so their order here has to follow the order of
    // the lines in the text.
    workspace_.showAlert(
        VelaCore::tr("Оновлено з шаблону"),
        VelaCore::tr(
            "Додано: %lld\nОновлено: %lld\nВідновлено: %lld\nПозначено застарілими: %lld\nБез змін: %lld",
            summary.added, summary.updated, summary.revived, summary.obsoleted, summary.unchanged));
}

// --- Closing ---------------------------------------------------------------------------------------

void WorkspaceController::close(PODocument &document) {
    // A document that is no longer listed or is busy is left alone without a message.
    if (!workspace_.isOpen(document) || workspace_.isBusy(document))
        return;
    // Keeps the object alive to the end of the function, so the reference stays valid while
    // removeDocument takes it off the list.
    const DocumentPtr keep = workspace_.document(document.id());
    if (!resolveUnsavedChanges(document))
        return;
    if (!workspace_.isOpen(document) || workspace_.isBusy(document))
        return; // closed or taken by a sheet while a question was up

    // Reached with changes saved, let go or never made; removal itself asks nothing.
    workspace_.removeDocument(document);
}

void WorkspaceController::closeCurrentFile() {
    // May be null when no window has the keyboard; the command then goes to the current document.
    // So it does when the main window or a sheet is in front, as a sheet is not closed from here.
    QObject *key = services().windowHelpers.keyWindow();
    if (key && workspace_.mainWindow() && key != workspace_.mainWindow() &&
        !services().windowHelpers.isSheet(key)) {
        services().windowHelpers.close(key); // a settings or Help window in front
        return;
    }
    if (const DocumentPtr document = workspace_.currentDocument())
        close(*document);
    else
        workspace_.closeWindow();
}

} // namespace VelaUI
