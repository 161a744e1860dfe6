// The workspace's commands: what the menu bar, the toolbar, the file list, the status bar, the banners and
// the editors call. Questions and panels are modal: other work (loads, autosaves, file events) runs while
// they are up, so every command looks again at the document after each answer.

#include "app/state/WorkspaceModel.h"

#include "app/state/ObservedField.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/SheetSessions.h"
#include "core/checks/PluralRules.h"
#include "core/extraction/SourceSettings.h"
#include "core/io/SafeFileWriter.h"
#include "core/po/POWriter.h"
#include "core/text/LocaleText.h"
#include "core/text/Localization.h"

#include <QPointer>

#include <algorithm>
#include <unordered_set>

namespace VelaUI {

using VelaCore::Uuid;

namespace {

std::string fileName(const std::filesystem::path &path) {
    return path.filename().string();
}

std::string unknownWriteError() {
    return VelaCore::tr("Невідома помилка запису.");
}

std::string saveErrorText(const PODocument &document) {
    return document.lastError().value_or(unknownWriteError());
}

// One template file from the open panel, which starts in `directory` (empty: where it last was); none when
// the user cancelled.
std::optional<std::filesystem::path> chooseTemplate(FilePanels &panels, std::string title,
                                                    std::string message,
                                                    std::filesystem::path directory = {}) {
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

// What the reading of the document lost, and what a save over its file would do with it.
std::string lossText(const PODocument &document) {
    std::string text;
    for (const std::string &note : document.lossNotes(5))
        text += note + "\n";
    return text + "\n" +
           VelaCore::tr(
               "Утрачене під час читання зникне й з файлу на диску. «Зберегти як…» залишить файл як є.");
}

// Until the guard goes, the flag is set; a nested call sees it set.
class FlagGuard {
public:
    explicit FlagGuard(bool &flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &flag_;
};

} // namespace

// --- Document sheets -------------------------------------------------------------------------------

void WorkspaceModel::setAISession(std::shared_ptr<AISheetSession> session) {
    storeObserved(*this, aiSession_, std::move(session), &WorkspaceModel::aiSessionChanged);
}

void WorkspaceModel::setPropertiesDocument(DocumentPtr document) {
    storeObserved(*this, propertiesDocument_, std::move(document),
                  &WorkspaceModel::propertiesDocumentChanged);
}

void WorkspaceModel::setExtractionSession(std::shared_ptr<SheetSession> session) {
    storeObserved(*this, extractionSession_, std::move(session), &WorkspaceModel::extractionSessionChanged);
}

bool WorkspaceModel::isDocumentSheetOpen() const {
    return aiSession_ || propertiesDocument_ || extractionSession_;
}

bool WorkspaceModel::isBusy(const PODocument &document) const {
    return (aiSession_ && &aiSession_->document() == &document) || propertiesDocument_.get() == &document ||
           (extractionSession_ && &extractionSession_->document() == &document);
}

bool WorkspaceModel::isOpen(const PODocument &document) const {
    return std::any_of(documents_.begin(), documents_.end(),
                       [&](const DocumentPtr &open) { return open.get() == &document; });
}

// --- Quitting and unsaved changes --------------------------------------------------------------------

bool WorkspaceModel::prepareForTermination() {
    if (terminationApproved_)
        return true;
    // A second request while this one's questions are up waits for their answers: it is refused.
    if (terminationCheckRunning_)
        return false;
    FlagGuard running(terminationCheckRunning_);

    if (aiSession_ && aiSession_->isRunning()) {
        AlertRequest request;
        request.title = VelaCore::tr("Триває ШІ-переклад");
        request.message =
            VelaCore::tr("Зупинити його й вийти? Уже застосовані переклади залишаться у файлі.");
        request.buttons = {VelaCore::tr("Зупинити й вийти"), VelaCore::tr("Скасувати")};
        request.cancelButton = 1;
        if (services_.dialogs.ask(request) != 0)
            return false;
        // The run may have ended or been dropped while the question was up.
        if (aiSession_ && aiSession_->isRunning())
            aiSession_->stopRunning();
    }

    // Every document with unsaved changes is asked about once, in order; documents that close or change
    // while a question is up are seen as they are after it.
    std::unordered_set<Uuid> asked;
    for (;;) {
        DocumentPtr next;
        for (const DocumentPtr &document : documents_)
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

    for (const DocumentPtr &document : documents_)
        document->stopObserving();
    rememberSession();
    terminationApproved_ = true;
    return true;
}

void WorkspaceModel::relaunchFailed() {
    if (terminationApproved_) {
        terminationApproved_ = false;
        for (const DocumentPtr &document : documents_)
            document->resumeObserving();
    }
    services_.dialogs.inform(
        VelaCore::tr("Не вдалося перезапустити Quillmarch"),
        VelaCore::tr("Не вдалося запустити /bin/sh, який мав знову відкрити програму, тому "
                     "вона працює далі. Нова мова інтерфейсу з’явиться після наступного "
                     "запуску."),
        AlertStyle::warning);
}

bool WorkspaceModel::resolveUnsavedChanges(PODocument &document) {
    if (!document.isDirty())
        return true;
    const DocumentPtr keep = this->document(document.id()); // alive through the questions below
    const std::string name = fileName(document.url());
    const bool lossy = document.hasUnconfirmedLoss();

    // With autosave on the changes are saved without asking; when that fails, the user decides.
    std::optional<std::string> failure;
    if (preferences_->autoSave() && !document.externalChange() && !lossy) {
        if (document.save(true))
            return true;
        failure = saveErrorText(document);
    }

    const bool external = document.externalChange();
    AlertRequest request;
    request.title = VelaCore::tr("Зберегти зміни у «%@»?", name);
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
    const std::size_t answer = services_.dialogs.ask(request);
    if (answer == 2)
        return true;
    if (answer != 0)
        return false;
    // Closed, or saved by an autosave, while the question was up: nothing is left to save.
    if ((keep && !isOpen(document)) || !document.isDirty())
        return true;

    // Only a change the user was told about is overruled; one that came during the question makes the
    // save fail below, and the next attempt names it.
    if (external && document.externalChange())
        document.keepLocalChanges();
    if (lossy)
        document.confirmLossyReplacement();
    if (document.save(true))
        return true;
    services_.dialogs.inform(VelaCore::tr("Не вдалося зберегти «%@»", name), saveErrorText(document),
                             AlertStyle::warning);
    return false;
}

// --- Opening and new translations ------------------------------------------------------------------

void WorkspaceModel::presentOpenPanel() {
    OpenPanelRequest request;
    request.title = VelaCore::tr("Відкрити переклад");
    request.message = VelaCore::tr("Виберіть файли .po, .pot або .mo");
    request.allowedExtensions = {"po", "pot", "mo"};
    request.allowsMultipleSelection = true;
    const std::vector<std::filesystem::path> chosen = services_.filePanels.chooseFilesToOpen(request);
    if (!chosen.empty())
        open(chosen, false);
}

void WorkspaceModel::newTranslationFromTemplate() {
    // A template is usually found near the translations.
    const DocumentPtr current = currentDocument();
    const std::optional<std::filesystem::path> chosen =
        chooseTemplate(services_.filePanels, VelaCore::tr("Створити переклад із шаблону"),
                       VelaCore::tr("Виберіть файл шаблону .pot"),
                       current ? current->url().parent_path() : std::filesystem::path());
    if (!chosen)
        return;
    const std::filesystem::path templatePath = *chosen;
    scheduler_.background(
        TaskPriority::userInitiated, [templatePath] { return loadCatalog(templatePath); }, this,
        [this, templatePath](Outcome<LoadedCatalog> outcome) {
            if (!outcome) {
                showAlert(VelaCore::tr("Не вдалося створити переклад"), outcome.errorText());
                return;
            }
            createTranslation(templatePath, outcome.value());
        });
}

void WorkspaceModel::createTranslation(const std::filesystem::path &templatePath,
                                       const LoadedCatalog &templ) {
    SavePanelRequest request;
    request.title = VelaCore::tr("Новий файл перекладу");
    request.suggestedFileName = templatePath.stem().string() + ".po";
    request.directory = templatePath.parent_path(); // a translation usually lives beside its template
    request.allowedExtensions = {"po"};
    request.canCreateDirectories = true;
    const std::optional<std::filesystem::path> chosen = services_.filePanels.chooseSaveLocation(request);
    if (!chosen)
        return;
    const std::filesystem::path target = resolvedPath(*chosen);
    if (openDocumentAt(target)) {
        showAlert(VelaCore::tr("Файл уже відкрито"),
                  VelaCore::tr("Виберіть інший шлях, щоб не перезаписати відкритий документ."));
        return;
    }

    VelaCore::POCatalog catalog = makeTranslation(
        templ.catalog, target, preferences_->translatorIdentity().toStdString(), scheduler_.wallNow());
    try {
        const std::vector<std::uint8_t> bytes =
            VelaCore::POWriter::data(catalog, preferences_->writerOptions());
        VelaCore::SafeFileWriter::write(bytes, target);
    } catch (...) {
        showAlert(VelaCore::tr("Не вдалося створити переклад"), describeException(std::current_exception()));
        return;
    }

    auto document = std::make_shared<PODocument>(target, std::move(catalog), preferences_, scheduler_);
    attachCallbacks(*document);
    appendDocument(document);
    setSelectedDocumentID(document->id());

    preferences_->addRecent(target);
    services_.recentDocuments.noteDocument(target);
    preferences_->documentOpenedOrSaved();
    rememberSession();
    document->save(true);
    showStatus(VelaCore::tr("Створено %@", fileName(target)));
}

VelaCore::POCatalog WorkspaceModel::makeTranslation(const VelaCore::POCatalog &templ,
                                                    const std::filesystem::path &target,
                                                    const std::string &translator,
                                                    std::chrono::system_clock::time_point now) {
    VelaCore::POHeader header = templ.header();
    if (!translator.empty())
        header.setValue(translator, "Last-Translator");
    header.setValue(VelaCore::LocaleText::formatDate(now, "yyyy-MM-dd HH:mmZ"), "PO-Revision-Date");
    header.setCharsetUTF8();
    if (const std::optional<std::string> language = inferredLanguage(target)) {
        header.setValue(*language, "Language");
        if (const auto rule = VelaCore::PluralRules::rule(*language))
            header.setValue(rule->expression, "Plural-Forms");
    }

    VelaCore::POCatalog result;
    VelaCore::POEntry headerEntry;
    if (const auto index = templ.headerIndex()) {
        headerEntry = templ.entries[*index];
        headerEntry.setFlag("fuzzy", false);
    }
    headerEntry.translations = {header.text()};
    result.entries.push_back(std::move(headerEntry));

    const std::int64_t forms =
        std::clamp<std::int64_t>(header.declaredPluralFormCount().value_or(templ.pluralFormCount()), 1, 1000);
    for (const VelaCore::POEntry &entry : templ.entries) {
        if (entry.isObsolete || (!entry.context && entry.msgid.empty()))
            continue;
        VelaCore::POEntry copy = entry;
        copy.id = Uuid::random();
        copy.previousContext = std::nullopt;
        copy.previousMsgid = std::nullopt;
        copy.previousMsgidPlural = std::nullopt;
        copy.setFlag("fuzzy", false);
        if (copy.isPlural())
            copy.translations = VelaCore::InlineTextList(static_cast<std::size_t>(forms), std::string());
        else
            copy.translations = {std::string()};
        result.entries.push_back(std::move(copy));
    }
    result.lineEnding = templ.lineEnding;
    result.domainHint = target.stem().string();
    return result;
}

std::optional<std::string> WorkspaceModel::inferredLanguage(const std::filesystem::path &path) {
    const auto known = [](std::string name) -> std::optional<std::string> {
        std::replace(name.begin(), name.end(), '-', '_');
        if (name.size() <= 6 && VelaCore::PluralRules::rule(name))
            return name;
        return std::nullopt;
    };
    if (auto fromName = known(path.stem().string()))
        return fromName;
    const std::filesystem::path folder = path.parent_path();
    std::vector<std::string> folders;
    for (const std::filesystem::path &part : folder.relative_path())
        folders.push_back(part.string());
    for (auto name = folders.rbegin(); name != folders.rend(); ++name) {
        if (*name == "LC_MESSAGES" || name->empty())
            continue;
        return known(*name); // only the first other folder counts
    }
    return std::nullopt;
}

// --- Settings and Help -----------------------------------------------------------------------------

void WorkspaceModel::showSettings(const std::optional<std::string> &tab) {
    QPointer<WorkspaceModel> self(this);
    services_.windows.showSettings(tab, [self] {
        if (self)
            self->refreshAIConfiguration();
    });
}

void WorkspaceModel::showHelp() {
    services_.windows.showHelp([] {});
}

// --- Saving and reverting --------------------------------------------------------------------------

bool WorkspaceModel::agreesToReplaceLossyFile(PODocument &document) {
    if (!document.hasUnconfirmedLoss())
        return true;
    AlertRequest request;
    request.title = VelaCore::tr("Замінити «%@» версією з утратами?", fileName(document.url()));
    request.message = lossText(document);
    request.buttons = {VelaCore::tr("Замінити файл"), VelaCore::tr("Скасувати")};
    request.defaultButton = 1;
    request.cancelButton = 1;
    request.destructiveButton = 0;
    request.style = AlertStyle::warning;
    if (services_.dialogs.ask(request) != 0 || !isOpen(document))
        return false;
    document.confirmLossyReplacement();
    return true;
}

void WorkspaceModel::save(PODocument &document) {
    // A document with nothing to write asks nothing.
    if (document.isDirty() && !agreesToReplaceLossyFile(document))
        return;
    if (!document.save(false))
        showAlert(VelaCore::tr("Не вдалося зберегти %@", fileName(document.url())), saveErrorText(document));
}

void WorkspaceModel::saveAll() {
    std::vector<std::string> failures;
    const std::vector<DocumentPtr> snapshot = documents_;
    for (const DocumentPtr &document : snapshot) {
        if (!isOpen(*document) || (document->isDirty() && !agreesToReplaceLossyFile(*document)) ||
            document->save(false))
            continue;
        failures.push_back(fileName(document->url()) + ": " + saveErrorText(*document));
    }
    if (failures.empty())
        return;
    std::string message;
    for (const std::string &line : failures)
        message += (message.empty() ? "" : "\n\n") + line;
    showAlert(VelaCore::tr("Не вдалося зберегти"), message);
}

void WorkspaceModel::saveCurrentAs() {
    const DocumentPtr document = currentDocument();
    if (!document)
        return;
    SavePanelRequest request;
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
    const std::optional<std::filesystem::path> chosen = services_.filePanels.chooseSaveLocation(request);
    if (!chosen || !isOpen(*document))
        return;
    const std::filesystem::path target = resolvedPath(*chosen);
    for (const DocumentPtr &other : documents_)
        if (other->id() != document->id() && Preferences::standardizedPath(other->url()) == target) {
            showAlert(VelaCore::tr("Файл уже відкрито"),
                      VelaCore::tr("Виберіть інший шлях, щоб не перезаписати відкритий документ."));
            return;
        }
    if (target == Preferences::standardizedPath(document->url()) && !agreesToReplaceLossyFile(*document))
        return;
    if (!document->saveAs(target)) {
        showAlert(VelaCore::tr("Не вдалося зберегти"), saveErrorText(*document));
        return;
    }
    preferences_->addRecent(*chosen);
    services_.recentDocuments.noteDocument(*chosen);
    preferences_->documentOpenedOrSaved();
    rememberSession();
    showStatus(VelaCore::tr("Збережено як %@", fileName(*chosen)));
}

void WorkspaceModel::revertCurrent() {
    const DocumentPtr document = currentDocument();
    if (!document || !document->canRevertToOpened() || isDocumentSheetOpen())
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
    if (services_.dialogs.ask(request) != 0)
        return;
    if (!isOpen(*document) || !document->canRevertToOpened() || isDocumentSheetOpen())
        return;
    try {
        document->revertToOpened();
    } catch (...) {
        showAlert(VelaCore::tr("Не вдалося повернути файл"), describeException(std::current_exception()));
        return;
    }
    showStatus(VelaCore::tr("Повернуто до відкритої версії"));
}

// --- Compiling and merging -------------------------------------------------------------------------

void WorkspaceModel::compile(PODocument &document) {
    if (!document.canCompile())
        return;
    document.compile();
    if (const CompileState::Failure *failure = document.compileState().asFailure())
        showAlert(VelaCore::tr("Помилка компіляції MO"), failure->message);
}

void WorkspaceModel::compileAll() {
    std::int64_t counted = 0;
    std::vector<std::string> failures;
    const std::vector<DocumentPtr> snapshot = documents_;
    for (const DocumentPtr &document : snapshot) {
        if (!isOpen(*document) || !document->canCompile())
            continue;
        ++counted;
        // Finds the target (or why there is none), writes and records the result.
        document->compile();
        if (const CompileState::Failure *failure = document->compileState().asFailure())
            failures.push_back(fileName(document->url()) + ": " + failure->message);
    }
    if (!failures.empty()) {
        std::string message;
        for (const std::string &line : failures)
            message += (message.empty() ? "" : "\n\n") + line;
        showAlert(VelaCore::tr("Помилка компіляції MO"), message);
    } else if (counted > 0) {
        showStatus(VelaCore::tr("Компіляцію завершено. Файлів: %lld", counted));
    } else {
        showStatus(VelaCore::tr("Немає PO-файлів для компіляції"));
    }
}

void WorkspaceModel::mergeCurrentWithTemplate() {
    const DocumentPtr document = currentDocument();
    if (!document || document->isCompiledMO() || isDocumentSheetOpen())
        return;
    const std::optional<std::filesystem::path> chosen =
        chooseTemplate(services_.filePanels, VelaCore::tr("Оновити з шаблону"),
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
    if (services_.dialogs.ask(question) != 0)
        return;
    if (!isOpen(*document) || document->isCompiledMO() || isDocumentSheetOpen())
        return;
    // The merge saves the file at once.
    if (!agreesToReplaceLossyFile(*document))
        return;

    if (document->isDirty() && !document->save(false)) {
        showAlert(VelaCore::tr("Не вдалося зберегти"), saveErrorText(*document));
        return;
    }
    VelaCore::MergeSummary summary;
    try {
        summary = document->mergeWithTemplate(templatePath);
    } catch (...) {
        showAlert(VelaCore::tr("Не вдалося оновити з шаблону"), describeException(std::current_exception()));
        return;
    }
    showAlert(
        VelaCore::tr("Оновлено з шаблону"),
        VelaCore::tr(
            "Додано: %lld\nОновлено: %lld\nВідновлено: %lld\nПозначено застарілими: %lld\nБез змін: %lld",
            summary.added, summary.updated, summary.revived, summary.obsoleted, summary.unchanged));
}

// --- Closing ---------------------------------------------------------------------------------------

void WorkspaceModel::close(PODocument &document) {
    if (!isOpen(document) || isBusy(document))
        return;
    const DocumentPtr keep = this->document(document.id());
    if (!resolveUnsavedChanges(document))
        return;
    if (!isOpen(document) || isBusy(document))
        return; // closed or taken by a sheet while a question was up

    // Nothing of it stays: no watching or pending work, no undo steps, no hooks, no subscription.
    document.stopObserving();
    document.undoManager().removeAllActions();
    document.onFileSaved = nullptr;
    document.onStatus = nullptr;
    document.moConflict = nullptr;
    if (auto subscription = documentSubscriptions_.find(document.id());
        subscription != documentSubscriptions_.end()) {
        disconnect(subscription->second);
        documentSubscriptions_.erase(subscription);
    }

    const Uuid id = document.id();
    const bool wasSelected = selectedDocumentID_ == id;
    const auto position =
        static_cast<std::size_t>(std::find_if(documents_.begin(), documents_.end(),
                                              [&](const DocumentPtr &open) { return open->id() == id; }) -
                                 documents_.begin());
    std::erase_if(documents_, [&](const DocumentPtr &open) { return open->id() == id; });
    Q_EMIT documentsChanged();
    Q_EMIT changed();
    if (wasSelected) {
        if (documents_.empty())
            setSelectedDocumentID(std::nullopt);
        else
            setSelectedDocumentID(documents_[std::min(position, documents_.size() - 1)]->id());
    }
    rememberSession();
}

void WorkspaceModel::closeCurrentFile() {
    QObject *key = services_.windowHelpers.keyWindow();
    if (key && mainWindow_ && key != mainWindow_ && !services_.windowHelpers.isSheet(key)) {
        services_.windowHelpers.close(key); // a settings or Help window in front
        return;
    }
    if (const DocumentPtr document = currentDocument())
        close(*document);
    else
        closeWindow();
}

void WorkspaceModel::closeWindow() {
    QObject *key = services_.windowHelpers.keyWindow();
    if (key && !services_.windowHelpers.isSheet(key) && (!mainWindow_ || key != mainWindow_)) {
        services_.windowHelpers.close(key);
        return;
    }
    if (mainWindow_)
        services_.windowHelpers.close(mainWindow_);
}

// --- Path, sheets and entries ----------------------------------------------------------------------

void WorkspaceModel::copyCurrentPath() {
    const DocumentPtr document = currentDocument();
    if (!document)
        return;
    services_.clipboard.setText(document->url().string());
    showStatus(VelaCore::tr("Шлях скопійовано"));
}

void WorkspaceModel::showTranslationProperties(bool suggestingSources) {
    const DocumentPtr document = currentDocument();
    if (!document || aiSession_ || extractionSession_)
        return;
    propertiesSuggestSources_ = suggestingSources;
    extractAfterProperties_ = false;
    setPropertiesDocument(document);
}

void WorkspaceModel::extractFromSources() {
    const DocumentPtr document = currentDocument();
    // A second run would replace the one its sheet shows.
    if (!document || document->isCompiledMO() || aiSession_ || propertiesDocument_ || extractionSession_)
        return;
    const VelaCore::SourceSettings settings(document->catalog().header());
    if (settings.paths.empty()) {
        showTranslationProperties(true); // the user names the sources first
        return;
    }
    if (makeExtractionSession)
        setExtractionSession(makeExtractionSession(document));
}

void WorkspaceModel::presentAITranslation() {
    if (isDocumentSheetOpen())
        return;
    if (!aiConfigured_) {
        showSettings(std::string("ai"));
        return;
    }
    const DocumentPtr document = currentDocument();
    if (!document || aiTranslationUnavailable() || !makeAISession)
        return;
    setAISession(makeAISession(document));
}

std::optional<std::string> WorkspaceModel::aiTranslationUnavailable() const {
    const DocumentPtr document = currentDocument();
    if (!aiConfigured_ || !document)
        return std::nullopt;
    if (document->isTemplate())
        return VelaCore::tr("Шаблон .pot не має мови перекладу");
    if (document->isCompiledMO())
        return VelaCore::tr("Скомпільований MO не перекладається через ШІ: спершу експортуйте його у PO");
    return std::nullopt;
}

void WorkspaceModel::clearAISession() {
    if (aiSession_ && aiSession_->isRunning())
        return;
    setAISession(nullptr);
}

bool WorkspaceModel::entryCommandTarget(DocumentPtr &document, Uuid &entryID) const {
    document = currentDocument();
    if (!document)
        return false;
    const VelaCore::POEntry *entry = document->entry(document->selectedEntryID());
    if (!entry || entry->isHeader())
        return false;
    entryID = entry->id;
    return true;
}

bool WorkspaceModel::canActOnEntry() const {
    DocumentPtr document;
    Uuid entryID;
    return entryCommandTarget(document, entryID);
}

void WorkspaceModel::copySourceToTranslation() {
    DocumentPtr document;
    Uuid entryID;
    if (!isDocumentSheetOpen() && entryCommandTarget(document, entryID))
        document->copySource(entryID, std::nullopt);
}

void WorkspaceModel::clearTranslation() {
    DocumentPtr document;
    Uuid entryID;
    if (!isDocumentSheetOpen() && entryCommandTarget(document, entryID))
        document->clearTranslation(entryID);
}

void WorkspaceModel::toggleFuzzy() {
    DocumentPtr document;
    Uuid entryID;
    if (!isDocumentSheetOpen() && entryCommandTarget(document, entryID))
        document->toggleFuzzy(entryID);
}

void WorkspaceModel::selectAdjacentDocument(int step) {
    if (isDocumentSheetOpen() || documents_.size() < 2 || !selectedDocumentID_)
        return;
    const auto selected = std::find_if(documents_.begin(), documents_.end(), [&](const DocumentPtr &open) {
        return open->id() == *selectedDocumentID_;
    });
    if (selected == documents_.end())
        return;
    const auto count = static_cast<std::int64_t>(documents_.size());
    const std::int64_t position = ((selected - documents_.begin()) + step % count + count) % count;
    setSelectedDocumentID(documents_[static_cast<std::size_t>(position)]->id());
}

} // namespace VelaUI
