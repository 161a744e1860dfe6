// The workspace's commands that ask the user nothing: what the menu bar, the toolbar, the file list, the
// status bar, the banners and the editors call besides the questions and panels of WorkspaceController.

#include "app/state/WorkspaceModel.h"

#include "app/state/ObservedField.h"
#include "app/state/PODocument.h"
#include "app/state/SheetSessions.h"
#include "core/checks/PluralRules.h"
#include "core/extraction/SourceSettings.h"
#include "core/text/LocaleText.h"
#include "core/text/Localization.h"

#include <QPointer>

#include <algorithm>

namespace VelaUI {

using VelaCore::Uuid;

namespace {

std::string fileName(const std::filesystem::path &path) {
    return path.filename().string();
}

} // namespace

// --- Document sheets -------------------------------------------------------------------------------

void WorkspaceModel::setAISession(std::shared_ptr<AISheetSession> session) {
    // The session object stays set after its task ends, so the sheet can still show the result;
    // clearAISession takes it away.
    storeObserved(*this, aiSession_, std::move(session), &WorkspaceModel::aiSessionChanged);
}

// Passing null closes the sheet. While a document is set here, isBusy counts it as busy.
void WorkspaceModel::setPropertiesDocument(DocumentPtr document) {
    storeObserved(*this, propertiesDocument_, std::move(document),
                  &WorkspaceModel::propertiesDocumentChanged);
}

void WorkspaceModel::setExtractionSession(std::shared_ptr<SheetSession> session) {
    storeObserved(*this, extractionSession_, std::move(session), &WorkspaceModel::extractionSessionChanged);
}

// One answer for all three kinds of sheet. The commands that edit an entry or switch documents ask
// it first and do nothing while a sheet is open.
bool WorkspaceModel::isDocumentSheetOpen() const {
    return aiSession_ || propertiesDocument_ || extractionSession_;
}

// Compares object addresses, so it is this very document that counts, not another one with the
// same file. An AI session makes its document busy for as long as it is set, even when isRunning()
// is already false.
bool WorkspaceModel::isBusy(const PODocument &document) const {
    return (aiSession_ && &aiSession_->document() == &document) || propertiesDocument_.get() == &document ||
           (extractionSession_ && &extractionSession_->document() == &document);
}

// Looks for the object itself by address, without reading anything from the document.
bool WorkspaceModel::isOpen(const PODocument &document) const {
    return std::any_of(documents_.begin(), documents_.end(),
                       [&](const DocumentPtr &open) { return open.get() == &document; });
}

// --- New translations ----------------------------------------------------------------------------

VelaCore::POCatalog WorkspaceModel::makeTranslation(const VelaCore::POCatalog &templ,
                                                    const std::filesystem::path &target,
                                                    const std::string &translator,
                                                    std::chrono::system_clock::time_point now) {
    // Works on its own copy of the header, so the template is not changed. All fields must be set
    // before header.text() is taken for the header entry below.
    VelaCore::POHeader header = templ.header();
    // With no translator given, the template's Last-Translator stays as it is.
    if (!translator.empty())
        header.setValue(translator, "Last-Translator");
    header.setValue(VelaCore::LocaleText::formatDate(now, "yyyy-MM-dd HH:mmZ"), "PO-Revision-Date");
    header.setCharsetUTF8();
    // A target whose name and folders tell no language keeps the template's Language and
    // Plural-Forms. Otherwise both are replaced together, since inferredLanguage returns only
    // names that have a plural rule.
    if (const std::optional<std::string> language = inferredLanguage(target)) {
        header.setValue(*language, "Language");
        if (const auto rule = VelaCore::PluralRules::rule(*language))
            header.setValue(rule->expression, "Plural-Forms");
    }

    VelaCore::POCatalog result;
    VelaCore::POEntry headerEntry;
    // Starting from the template's header entry keeps whatever else it carries; only its fuzzy
    // flag and its text are replaced.
    if (const auto index = templ.headerIndex()) {
        headerEntry = templ.entries[*index];
        headerEntry.setFlag("fuzzy", false);
    }
    headerEntry.translations = {header.text()};
    result.entries.push_back(std::move(headerEntry));

    // Counted after Plural-Forms was replaced, so the new language's number wins over the
    // template's. The clamp also keeps the later cast to an unsigned size sound: a declared 3
    // stays 3, 0 becomes 1 and 5000 becomes 1000.
    const std::int64_t forms =
        std::clamp<std::int64_t>(header.declaredPluralFormCount().value_or(templ.pluralFormCount()), 1, 1000);
    for (const VelaCore::POEntry &entry : templ.entries) {
        // An entry with an empty msgid and no context is a header, and the result already has its
        // own. An empty msgid with a context is an ordinary entry and is kept.
        if (entry.isObsolete || (!entry.context && entry.msgid.empty()))
            continue;
        VelaCore::POEntry copy = entry;
        // A fresh id keeps the copy distinct from the template's entry.
        copy.id = Uuid::random();
        // The previous texts and the fuzzy flag speak of an earlier translation, and the copy
        // starts with none.
        copy.previousContext = std::nullopt;
        copy.previousMsgid = std::nullopt;
        copy.previousMsgidPlural = std::nullopt;
        copy.setFlag("fuzzy", false);
        // A plural entry gets one empty string for each form, so three forms give three empty
        // strings; any other entry gets exactly one.
        if (copy.isPlural())
            copy.translations = VelaCore::InlineTextList(static_cast<std::size_t>(forms), std::string());
        else
            copy.translations = {std::string()};
        result.entries.push_back(std::move(copy));
    }
    result.lineEnding = templ.lineEnding;
    // The target's file name without its extension: "de.po" gives "de".
    result.domainHint = target.stem().string();
    return result;
}

// The file's own name is tried first, then the nearest folder that is not LC_MESSAGES. For
// "locale/de/LC_MESSAGES/messages.po", "messages" is longer than six characters and fails,
// LC_MESSAGES is passed over, and "de" is the answer if it has a plural rule.
std::optional<std::string> WorkspaceModel::inferredLanguage(const std::filesystem::path &path) {
    const auto known = [](std::string name) -> std::optional<std::string> {
        // The returned name has underscores too: "pt-BR" is looked up and returned as "pt_BR". The
        // limit of six characters counts the whole name, so "zh_Hant" with its seven is refused.
        std::replace(name.begin(), name.end(), '-', '_');
        if (name.size() <= 6 && VelaCore::PluralRules::rule(name))
            return name;
        return std::nullopt;
    };
    if (auto fromName = known(path.stem().string()))
        return fromName;
    const std::filesystem::path folder = path.parent_path();
    std::vector<std::string> folders;
    // relative_path() leaves out the root, so only real folder names are collected. They are then
    // walked from the innermost outwards.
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
    // The guard becomes null when the model is destroyed, so a callback that comes later does
    // nothing.
    QPointer<WorkspaceModel> self(this);
    services_.windows.showSettings(tab, [self] {
        if (self)
            self->refreshAIConfiguration();
    });
}

void WorkspaceModel::showHelp() {
    services_.windows.showHelp([] {});
}

// --- Compiling -------------------------------------------------------------------------------------

void WorkspaceModel::compile(PODocument &document) {
    if (!document.canCompile())
        return;
    document.compile();
    // compile() reports through the document's compile state, so the result is read from there.
    // Success shows nothing here.
    if (const CompileState::Failure *failure = document.compileState().asFailure())
        showAlert(VelaCore::tr("Помилка компіляції MO"), failure->message);
}

void WorkspaceModel::compileAll() {
    std::int64_t counted = 0;
    std::vector<std::string> failures;
    // The copy keeps the loop valid and the documents alive if the open list changes while one
    // compiles. A document closed meanwhile is then skipped by the isOpen check.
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
    // All failures go into one alert, separated by blank lines, instead of one alert per file. The
    // count is shown only when nothing failed, so it is then the number of files compiled.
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

// --- Closing ---------------------------------------------------------------------------------------

void WorkspaceModel::removeDocument(PODocument &document) {
    // Nothing of it stays: no watching or pending work, no undo steps, no hooks, no subscription.
    document.stopObserving();
    document.undoManager().removeAllActions();
    document.onFileSaved = nullptr;
    document.onStatus = nullptr;
    document.moConflict = nullptr;
    // The connection must be cut before its record is erased, because the record holds the only
    // handle used here to disconnect it.
    if (auto subscription = documentSubscriptions_.find(document.id());
        subscription != documentSubscriptions_.end()) {
        disconnect(subscription->second);
        documentSubscriptions_.erase(subscription);
    }

    // The id, the selection and the position are taken before the erase. The list may hold the
    // last reference to the document, so `document` must not be used after it.
    const Uuid id = document.id();
    const bool wasSelected = selectedDocumentID_ == id;
    const auto position =
        static_cast<std::size_t>(std::find_if(documents_.begin(), documents_.end(),
                                              [&](const DocumentPtr &open) { return open->id() == id; }) -
                                 documents_.begin());
    std::erase_if(documents_, [&](const DocumentPtr &open) { return open->id() == id; });
    // Listeners hear these while the selected id still names the closed document; the selection
    // moves only afterwards.
    Q_EMIT documentsChanged();
    Q_EMIT changed();
    if (wasSelected) {
        // The document that moved into the closed one's place is selected, or the new last one.
        // With three open, closing position 1 selects the former third, now at 1; closing position
        // 2 gives min(2, 1) = 1.
        if (documents_.empty())
            setSelectedDocumentID(std::nullopt);
        else
            setSelectedDocumentID(documents_[std::min(position, documents_.size() - 1)]->id());
    }
    // Comes last, when the list no longer holds the closed document.
    rememberSession();
}

void WorkspaceModel::closeWindow() {
    QObject *key = services_.windowHelpers.keyWindow();
    // A separate window with the keyboard, such as settings, is closed by itself. When the
    // keyboard is in a sheet, in the main window or nowhere, the main window is the one asked to
    // close.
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
    // An open properties sheet does not stop this: it is pointed at the current document again.
    if (!document || aiSession_ || extractionSession_)
        return;
    // Both flags are set before the document is published, so whoever reacts to the signal already
    // sees the right values.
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
    // With no source paths in the header, the properties sheet opens instead and no extraction
    // starts in this call.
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
    // Asked before the document is looked at, so the settings open even when no document is open.
    if (!aiConfigured_) {
        showSettings(std::string("ai"));
        return;
    }
    const DocumentPtr document = currentDocument();
    if (!document || aiTranslationUnavailable() || !makeAISession)
        return;
    setAISession(makeAISession(document));
}

// None does not mean that a translation can start: it is also the answer when AI is not configured
// or no document is open. presentAITranslation tests those two cases itself.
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
    // A running session is kept; it has to finish or be stopped before it can be cleared.
    if (aiSession_ && aiSession_->isRunning())
        return;
    setAISession(nullptr);
}

// `entryID` is valid only when this returns true, while `document` may be filled in even on false.
// The header entry is refused, so the entry commands cannot overwrite the catalog's header.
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
    // The selected id may name no open document; then there is no place to step from.
    if (selected == documents_.end())
        return;
    const auto count = static_cast<std::int64_t>(documents_.size());
    // Steps wrap round at both ends. The remainder of a negative step is negative, so the count is
    // added before the second remainder: with three documents, from position 0, a step of -1 gives
    // (0 - 1 + 3) % 3 = 2.
    const std::int64_t position = ((selected - documents_.begin()) + step % count + count) % count;
    setSelectedDocumentID(documents_[static_cast<std::size_t>(position)]->id());
}

} // namespace VelaUI
