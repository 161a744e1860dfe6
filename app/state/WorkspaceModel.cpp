/*
 * Holds the open documents, the selection, the status line and the alert, and brings catalog files
 * into that state. An open request walks its paths one at a time: each is resolved, matched
 * against the open documents, read and checked on a worker, then turned into a document back in
 * the workspace before the next path starts. A ticket taken from a shared counter decides whether
 * a finished load may still take the selection. Hooks placed on each document carry its saves,
 * messages and changes back here, and the AI readiness check numbers its questions so that late
 * answers are dropped.
 */
#include "app/state/WorkspaceModel.h"

#include "app/state/CompileState.h"
#include "app/state/ObservedField.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/ai/AIProvider.h"
#include "app/state/platform/FileNames.h"
#include "app/state/platform/Notifications.h"
#include "core/io/POTextEncoding.h"
#include "core/io/SafeFileWriter.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace VelaUI {

using VelaCore::Uuid;

namespace {

// The leading dot is removed and case is ignored, so "uk.PO" gives "po". A file named just ".po"
// has no extension by the standard library's rules and gives an empty text.
std::string lowercasedExtension(const std::filesystem::path &path) {
    std::string extension = path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return VelaCore::Unicode::lowercased(extension);
}

// Judges by the name alone; the content is looked at later, in loadCatalog.
bool isCatalogExtension(const std::filesystem::path &path) {
    const std::string extension = lowercasedExtension(path);
    return extension == "po" || extension == "pot" || extension == "mo";
}

// The size is compared first because std::equal would read past the end of data shorter than the
// signature.
bool beginsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature) {
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

// Legacy Office compound files and zip containers (Office Open XML): PowerPoint templates share ".pot".
bool looksLikeOfficeDocument(std::span<const std::uint8_t> data) {
    static constexpr std::array<std::uint8_t, 8> compoundFile{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    static constexpr std::array<std::uint8_t, 4> zip{0x50, 0x4B, 0x03, 0x04};
    return beginsWith(data, compoundFile) || beginsWith(data, zip);
}

// Uses the overload that does not throw, so a path that cannot be examined counts as missing.
bool existsOnDisk(const std::filesystem::path &path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

// Gives the form in which files are compared. Links are followed as far as the path exists and the
// remaining names are kept, so it also works for a file not yet written: with /a/link pointing to
// /b, /a/link/new.po becomes /b/new.po. When resolving fails, the standardized path is used.
std::filesystem::path WorkspaceModel::resolvedPath(const std::filesystem::path &path) {
    const std::filesystem::path standardized = Preferences::standardizedPath(path);
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(standardized, error);
    return error ? standardized : resolved.lexically_normal();
}

// The progress of one call to open. It is shared with the completions of its loads, as it has to
// live on between them.
struct WorkspaceModel::OpenRequest {
    std::vector<std::filesystem::path> urls;
    // Position of the next path to handle; it moves on before the load starts, so a file that
    // fails is not tried again.
    std::size_t next = 0;
    // The count of explicit requests when this one was made; while the two are equal, no later
    // explicit request has come in.
    std::int64_t ticket = 0;
    bool restoringSession = false;
};

// The connections come first, so that what the later steps change in the preferences is already
// heard. Restoring the session comes last, when the recent files and the AI check are in place.
WorkspaceModel::WorkspaceModel(std::shared_ptr<Preferences> preferences, Scheduler &scheduler,
                               PlatformServices services, Notifications &notifications, QObject *parent)
    : QObject(parent), preferences_(std::move(preferences)), scheduler_(scheduler), services_(services),
      notifications_(notifications) {
    // The workspace redraws with the preferences at once; the AI check reads the stored values a turn later.
    connect(preferences_.get(), &Preferences::changed, this, [this] {
        Q_EMIT changed();
        scheduler_.post(this, [this] { refreshAIConfigurationIfSelectionChanged(); });
    });
    connect(&notifications, &Notifications::aiConfigurationChanged, this,
            &WorkspaceModel::refreshAIConfiguration);
    connect(&notifications, &Notifications::openDroppedFiles, this,
            [this](const std::vector<std::filesystem::path> &paths) { open(paths, false); });

    // Whether the settings could be written is known once they were: a turn later, once for all changes of
    // the turn.
    connect(preferences_.get(), &Preferences::stored, this, [this] {
        // The first signal of a turn sets the flag and posts the work; further ones find it set
        // and return, so three changes in one turn lead to one syncStore.
        if (std::exchange(settingsSyncPosted_, true))
            return;
        scheduler_.post(this, [this] {
            // Cleared before the sync, so a signal raised during it can post another.
            settingsSyncPosted_ = false;
            preferences_->syncStore();
        });
    });
    preferences_->syncStore(); // a problem the reading found

    preferences_->pruneMissingRecents();
    refreshAIConfiguration();

    if (preferences_->restoreSession()) {
        // Files that have vanished since the last run are left out, so the start does not raise an
        // alert for each of them.
        std::vector<std::filesystem::path> remembered;
        for (const auto &path : preferences_->rememberedSession())
            if (existsOnDisk(path))
                remembered.push_back(path);
        if (!remembered.empty())
            open(remembered, true);
    }
}

// The documents are shared and may outlive the workspace. Their connections are cut here because
// members are destroyed before the QObject base would cut them itself, and a late change must not
// reach a half-destroyed workspace.
WorkspaceModel::~WorkspaceModel() {
    statusTask_.cancel();
    for (const auto &[id, connection] : documentSubscriptions_)
        disconnect(connection);
}

// --- Observable fields ---------------------------------------------------------------------------

void WorkspaceModel::setSelectedDocumentID(std::optional<Uuid> id) {
    // Selecting the same document again changes nothing, and its pending focus request survives.
    if (id == selectedDocumentID_)
        return;
    // The focus request of the document being left is done with: coming back must not carry it out.
    if (selectedDocumentID_)
        if (DocumentPtr left = document(*selectedDocumentID_))
            left->setHandledFocusToken(left->focusToken());
    // Stored only now, as the lines above still need the old id to find the document being left.
    storeObserved(*this, selectedDocumentID_, std::move(id), &WorkspaceModel::selectedDocumentIDChanged);
}

// Like the setters below, hands storeObserved the field together with its signal; a direct write
// to the field would leave the signal out.
void WorkspaceModel::setAlert(std::optional<WorkspaceAlert> alert) {
    storeObserved(*this, alert_, std::move(alert), &WorkspaceModel::alertChanged);
}

void WorkspaceModel::setIsDropTarget(bool value) {
    storeObserved(*this, isDropTarget_, value, &WorkspaceModel::isDropTargetChanged);
}

void WorkspaceModel::setStatusMessage(std::string text) {
    storeObserved(*this, statusMessage_, std::move(text), &WorkspaceModel::statusMessageChanged);
}

void WorkspaceModel::setIsOpening(bool value) {
    storeObserved(*this, isOpening_, value, &WorkspaceModel::isOpeningChanged);
}

void WorkspaceModel::setAIConfigured(bool value) {
    storeObserved(*this, aiConfigured_, value, &WorkspaceModel::aiConfiguredChanged);
}

// A plain search through the list; null for an id that is not open.
WorkspaceModel::DocumentPtr WorkspaceModel::document(const Uuid &id) const {
    for (const DocumentPtr &document : documents_)
        if (document->id() == id)
            return document;
    return nullptr;
}

// Without a selection the first document stands in, or null when none is open. A selection whose
// document is no longer listed gives null and does not fall back to the first.
WorkspaceModel::DocumentPtr WorkspaceModel::currentDocument() const {
    if (!selectedDocumentID_)
        return documents_.empty() ? nullptr : documents_.front();
    return document(*selectedDocumentID_);
}

// Only lists the document. Attaching the hooks beforehand and selecting it afterwards are the
// caller's part.
void WorkspaceModel::appendDocument(DocumentPtr document) {
    documents_.push_back(std::move(document));
    Q_EMIT documentsChanged();
    Q_EMIT changed();
}

void WorkspaceModel::mainWindowWillClose() {
    // Posted, not called, so the window's own closing can finish before the quit begins.
    scheduler_.post(this, [this] { services_.application.terminate(); });
}

// --- Recent files and the session ----------------------------------------------------------------

std::vector<std::filesystem::path> WorkspaceModel::recentURLs() {
    const QStringList &stored = preferences_->recentFiles();
    // The cache is keyed by the stored texts, so the disk is asked again only when that list
    // changes and not at each call.
    if (stored == recentCache_.paths)
        return recentCache_.urls;
    std::vector<std::filesystem::path> urls;
    for (const QString &text : stored) {
        // Entries whose file is missing are left out of the result, but the stored list is not
        // altered here.
        std::filesystem::path path = FileNames::fromStoredText(text);
        if (existsOnDisk(path))
            urls.push_back(std::move(path));
    }
    // The key is the full stored list, not the filtered one; otherwise a single missing file would
    // make every later comparison fail.
    recentCache_.paths = stored;
    recentCache_.urls = urls;
    return urls;
}

// Writes the paths in the order of the list, replacing what was remembered before, so it is called
// after the list or a path has changed.
void WorkspaceModel::rememberSession() {
    std::vector<std::filesystem::path> paths;
    paths.reserve(documents_.size());
    for (const DocumentPtr &document : documents_)
        paths.push_back(document->url());
    preferences_->rememberSession(paths);
}

// --- Opening -------------------------------------------------------------------------------------

void WorkspaceModel::open(const std::vector<std::filesystem::path> &urls, bool restoringSession) {
    // Unsupported names are dropped without a word as long as one file can be opened: of a.po and
    // b.txt, only a.po is opened. The alert comes when nothing is left, and an empty list does
    // nothing.
    auto request = std::make_shared<OpenRequest>();
    for (const auto &url : urls)
        if (isCatalogExtension(url))
            request->urls.push_back(url);
    if (request->urls.empty()) {
        if (!urls.empty())
            showAlert(VelaCore::tr("Непідтримуваний файл"),
                      VelaCore::tr("Quillmarch відкриває файли .po, .pot та .mo, а не «%@».",
                                   urls.front().filename().string()));
        return;
    }
    // Counts requests, not files, because several can run at once; the opening state ends with the
    // last of them.
    ++openingRequests_;
    setIsOpening(true);
    if (!restoringSession)
        ++explicitOpens_;
    // A restored session takes the current count without raising it. If the count is 4, the
    // restore holds 4; a file the user then opens raises it to 5, and the rest of the restored
    // files no longer take the selection.
    request->ticket = explicitOpens_;
    request->restoringSession = restoringSession;
    openNext(request);
}

// Expects a path from resolvedPath; any other form of the same file may not be found.
WorkspaceModel::DocumentPtr WorkspaceModel::openDocumentAt(const std::filesystem::path &target) const {
    for (const DocumentPtr &document : documents_)
        if (Preferences::standardizedPath(document->url()) == target)
            return document;
    return nullptr;
}

void WorkspaceModel::openNext(const std::shared_ptr<OpenRequest> &request) {
    // Files already open are dealt with inside the loop. The first one that needs reading starts a
    // load and leaves the function, and its completion comes back here for the next.
    while (request->next < request->urls.size()) {
        const std::filesystem::path given = request->urls[request->next++];
        std::filesystem::path target = resolvedPath(given);
        // The file is not opened twice: the existing document is selected if the request still
        // may, and a copy read ahead is discarded as no longer needed.
        if (DocumentPtr open = openDocumentAt(target)) {
            if (takesSelection(*request))
                selectAsked(*request, *open);
            if (preloads_)
                preloads_->drop(target);
            continue;
        }
        // Only the path crosses to the worker; the catalog and bytes come back. The workspace is the
        // context, so nothing is delivered once it is gone.
        scheduler_.background(
            TaskPriority::userInitiated,
            [target, given, moFolder = preferences_->extraMOURL(), preloads = preloads_]() -> LoadedCatalog {
                // A result read ahead is used if there is one; otherwise the file is read now.
                // Both go through the same try block, so a read error names the file the same way.
                std::optional<Outcome<LoadedCatalog>> ahead;
                if (preloads)
                    ahead = preloads->take(target);
                LoadedCatalog loaded;
                try {
                    loaded = ahead ? std::move(*ahead).value() : loadForOpening(target);
                } catch (const FileReadError &error) {
                    // Read at the end of its links, but said of the file the user named: a link to
                    // /dev/null is "x.po", not "null".
                    throw FileReadError(given, VelaCore::FileOpenError(given, error.code()));
                }
                // What writes killed part way left beside the catalog and where its MO file goes.
                VelaCore::SafeFileWriter::removeStaleTemporaries(target.parent_path());
                if (moFolder)
                    VelaCore::SafeFileWriter::removeStaleTemporaries(*moFolder);
                return loaded;
            },
            this,
            [this, request, target, given](Outcome<LoadedCatalog> outcome) {
                // The document is added before the next load starts, so the files of one request
                // are listed in the order they were given.
                finishLoad(request, target, given, std::move(outcome));
                openNext(request);
            });
        return;
    }
    // Reached once for each request, when its paths are used up; the returns above always leave a
    // load that will come back.
    --openingRequests_;
    setIsOpening(openingRequests_ > 0);
}

// The latest explicit request wins. Each of its files passes this test as it arrives, so with
// several files the last one to open ends up selected.
bool WorkspaceModel::takesSelection(const OpenRequest &request) const {
    // A sheet works on the document it shows until it closes (its Undo, its result): a file handed over
    // meanwhile, by a second start say, opens beside it.
    return request.ticket == explicitOpens_ && !isDocumentSheetOpen();
}

void WorkspaceModel::selectAsked(const OpenRequest &request, PODocument &document) {
    // The selection goes first, as it settles the focus request of the document being left; the
    // new request is then made even when this document was already selected.
    setSelectedDocumentID(document.id());
    // The user asked for this file: its field takes the focus as a freshly opened one's does, also when the
    // restored session had opened it in the background (the file the program is started with, say).
    if (!request.restoringSession)
        document.requestFocus();
}

// Takes the result of one load in the workspace. A failure is reported under the name the user
// gave and ends only this file, as the caller goes on with the next.
void WorkspaceModel::finishLoad(const std::shared_ptr<OpenRequest> &request,
                                const std::filesystem::path &target, const std::filesystem::path &given,
                                Outcome<LoadedCatalog> outcome) {
    if (!outcome) {
        showAlert(VelaCore::tr("Не вдалося відкрити %@", given.filename().string()), outcome.errorText());
        return;
    }
    const std::string name = target.filename().string();
    // Another request may have opened the same file while this one was loading.
    if (DocumentPtr open = openDocumentAt(target)) {
        if (takesSelection(*request))
            selectAsked(*request, *open);
        return;
    }
    LoadedCatalog &loaded = outcome.value();
    // Decided by the content, so an MO under another extension still opens as compiled. It is read
    // before the data is moved into the document.
    const bool isCompiledMO = VelaCore::MOReader::looksLikeMO(loaded.data);
    auto document = std::make_shared<PODocument>(target, std::move(loaded.catalog), preferences_, scheduler_,
                                                 isCompiledMO, std::move(loaded.data), loaded.stamp,
                                                 std::move(loaded.check));
    // The hooks go on first, so no change or save of a listed document is missed.
    attachCallbacks(*document);
    appendDocument(document);
    if (takesSelection(*request))
        setSelectedDocumentID(document->id());
    else // opened in the background: it must not pull the editor's focus later
        document->setHandledFocusToken(document->focusToken());

    // The recent files get the resolved path, so a file reached through a link is recorded where
    // it really lies.
    preferences_->addRecent(target);
    services_.recentDocuments.noteDocument(target);
    preferences_->documentOpenedOrSaved();
    rememberSession();
    showStatus(VelaCore::tr("Відкрито %@", name));
}

// Reads and parses one file by its content first and its extension second, and reports failure by
// throwing. It works from its argument alone, which lets it run on a worker.
LoadedCatalog WorkspaceModel::loadCatalog(const std::filesystem::path &url) {
    StampedFile file = readStamped(url);
    // Only a view into the file's bytes, so these must stay in place until parsing is done; they
    // are moved out in the return.
    const std::span<const std::uint8_t> data(file.data);
    const std::string extension = lowercasedExtension(url);
    // Checked before parsing, so the user learns what kind of file it is and does not get a parse
    // error.
    if (extension == "pot" && looksLikeOfficeDocument(data))
        throw WorkspaceError(
            WorkspaceError::officeTemplate,
            VelaCore::tr("«%@» — шаблон PowerPoint, а не шаблон перекладу gettext. Quillmarch відкриває "
                         "лише текстові файли POT.",
                         url.filename().string()));

    // The file name without its last extension, so messages.po gives "messages".
    const std::string domainHint = url.stem().string();
    VelaCore::POCatalog catalog;
    if (VelaCore::MOReader::looksLikeMO(data)) {
        catalog = VelaCore::MOReader::parse(data, domainHint);
        // The file opens all the same, but the mismatch is noted among the catalog's warnings,
        // with the extension spelled as in the file name.
        if (extension != "mo") {
            std::string written = url.extension().string();
            if (!written.empty())
                written.erase(0, 1);
            catalog.warnings.push_back(
                {0, VelaCore::tr("Вміст файлу є скомпільованим MO, попри розширення %@.", written), false,
                 false});
        }
    } else if (extension == "mo" && VelaCore::POTextEncoding::isPlainlyBinary(data)) {
        throw VelaCore::MOReadError(VelaCore::MOReadError::Kind::invalidMagic);
    } else {
        // Text under an .mo name is still tried as PO. If that fails, the error speaks of a bad
        // MO, as the name promised one; for other extensions the parser's own error goes on.
        try {
            catalog = VelaCore::POParser::parse(data, domainHint);
        } catch (const VelaCore::Error &) {
            if (extension == "mo")
                throw VelaCore::MOReadError(VelaCore::MOReadError::Kind::invalidMagic);
            throw;
        }
    }
    // The check is left null here; loadForOpening fills it in, while a template read for a new
    // translation does without it.
    return {std::move(catalog), std::move(file.data), file.stamp, nullptr};
}

// Adds the check of the whole catalog while still on the worker, so the document is handed a
// finished result when it is created.
LoadedCatalog WorkspaceModel::loadForOpening(const std::filesystem::path &url) {
    LoadedCatalog loaded = loadCatalog(url);
    const bool isTemplate = MOTarget::isTemplate(url, VelaCore::MOReader::looksLikeMO(loaded.data));
    loaded.check = std::make_shared<CatalogCheck>(PODocument::checkWhole(loaded.catalog, isTemplate));
    return loaded;
}

bool WorkspaceModel::opensFileNamed(const std::filesystem::path &path) {
    return isCatalogExtension(path);
}

// --- Documents' hooks ----------------------------------------------------------------------------

void WorkspaceModel::attachCallbacks(PODocument &document) {
    // The callbacks may be called after the workspace is gone, since others can hold the document
    // too; each of them tests this pointer first.
    QPointer<WorkspaceModel> self(this);
    // The path is read at the time of the save, so after Save As the new file is recorded.
    document.onFileSaved = [self](PODocument &saved) {
        if (!self)
            return;
        self->preferences_->addRecent(saved.url());
        self->services_.recentDocuments.noteDocument(saved.url());
        self->preferences_->documentOpenedOrSaved();
        self->rememberSession();
    };
    document.onStatus = [self](const std::string &text) {
        if (self)
            self->showStatus(text);
    };
    document.moConflict = [self](PODocument &asking) -> PODocument * {
        return self ? self->moConflict(asking) : nullptr;
    };
    // A document hooked a second time loses its old connection first and so does not signal twice.
    // For a new id the map gives an empty connection, and disconnecting that does nothing.
    disconnect(documentSubscriptions_[document.id()]);
    documentSubscriptions_[document.id()] =
        connect(&document, &PODocument::changed, this, &WorkspaceModel::changed);
}

// Finds another open document whose MO file would land on the same path, so that one does not
// overwrite the other's; null when there is none or when the asking document has no MO file.
PODocument *WorkspaceModel::moConflict(const PODocument &asking) const {
    const std::optional<std::filesystem::path> own = asking.moURL();
    if (!own)
        return nullptr;
    const std::filesystem::path target = Preferences::standardizedPath(*own);
    const std::optional<std::filesystem::path> moFolder = preferences_->extraMOURL();
    for (const DocumentPtr &other : documents_) {
        // Documents that are compiled files or templates are passed over, as is the asking
        // document, which would always match itself.
        if (other.get() == &asking || other->isCompiledMO() || lowercasedExtension(other->url()) == "pot")
            continue;
        const auto otherTarget = MOTarget::moURL(other->url(), false, moFolder);
        // Both sides are standardized, so two spellings of one path still meet.
        if (otherTarget && Preferences::standardizedPath(*otherTarget) == target)
            return other.get();
    }
    return nullptr;
}

// --- Status line and alert -----------------------------------------------------------------------

void WorkspaceModel::showStatus(const std::string &text) {
    setStatusMessage(text);
    // The timer of the previous message is stopped, or it could run out early in the life of an
    // identical new text.
    statusTask_.cancel();
    statusTask_ = scheduler_.after(statusDuration, this, [this, text] {
        // Only the message this timer was started for is cleared; one set in the meantime stays.
        if (statusMessage_ == text)
            setStatusMessage({});
    });
}

// The first title stays on top: "A" with text "a", then "B" with text "b", shows as title "A" over
// "a", "B" and "b" with empty lines between. Each combination gets a new id, so it differs from
// the alert it replaces.
void WorkspaceModel::showAlert(const std::string &title, const std::string &message) {
    // An alert raised while another shows joins it, so none is lost.
    if (alert_)
        setAlert(WorkspaceAlert{Uuid::random(), alert_->title,
                                alert_->message + "\n\n" + title + "\n\n" + message});
    else
        setAlert(WorkspaceAlert{Uuid::random(), title, message});
}

// --- AI readiness --------------------------------------------------------------------------------

namespace {

// An unknown provider counts as the first one.
AIProvider chosenProvider(const Preferences &preferences) {
    return aiProviderFromRaw(preferences.aiProviderID().toStdString()).value_or(AIProvider::openai);
}

} // namespace

// Provider and model in one text, so a single comparison tells whether either changed.
std::string WorkspaceModel::aiSelectionText() const {
    const AIProvider provider = chosenProvider(*preferences_);
    return std::string(rawValue(provider)) + "|" + preferences_->aiModelID(provider).toStdString();
}

void WorkspaceModel::refreshAIConfiguration() {
    const AIProvider provider = chosenProvider(*preferences_);
    const QString model = preferences_->aiModelID(provider);
    // Noted before the answer is in, so further preference changes do not ask again for the same
    // selection.
    aiSelection_ = aiSelectionText();
    // Answers may arrive late. If question 7 is still open when a change asks question 8, the
    // answer to 7 no longer matches the counter and is dropped.
    const std::uint64_t question = ++aiKeyQuestion_;
    const bool hasModel = !model.isEmpty();
    // The selection counts as ready only with both a key and a model name; a key store that throws
    // at once counts as having no key.
    try {
        services_.aiKeys.hasKeyInBackground(keychainAccount(provider), scheduler_, this,
                                            [this, question, hasModel](bool hasKey) {
                                                if (question == aiKeyQuestion_)
                                                    setAIConfigured(hasKey && hasModel);
                                            });
    } catch (const VelaCore::Error &) {
        // A store that cannot be read holds no keys.
        setAIConfigured(false);
    }
}

// Preferences change for many reasons; the key store is asked again only when the provider or its
// model is a different one.
void WorkspaceModel::refreshAIConfigurationIfSelectionChanged() {
    if (aiSelectionText() != aiSelection_)
        refreshAIConfiguration();
}

} // namespace VelaUI
