/*
 * Ties two modal sheets to two pieces of workspace state, the properties document and the
 * extraction session. Change signals are gathered into one follow() on the next event loop turn,
 * which rejects sheets that no longer match and opens missing ones. A finished sheet reports back
 * through its handler, and a finished properties sheet may go on to start an extraction.
 */
#include "app/views/properties/DocumentSheets.h"

#include "app/state/PODocument.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/properties/SourceExtractionSession.h"
#include "app/views/properties/SourceExtractionSheet.h"
#include "app/views/properties/TranslationPropertiesSheet.h"
#include "core/extraction/SourceSettings.h"

#include <QTimer>
#include <QWidget>

namespace VelaUI {

DocumentSheets::DocumentSheets(WorkspaceModel &workspace, FilePanels &panels, QWidget *window)
    : QObject(window), workspace_(workspace), panels_(panels), window_(window) {
    connect(&workspace_, &WorkspaceModel::propertiesDocumentChanged, this, &DocumentSheets::scheduleFollow);
    connect(&workspace_, &WorkspaceModel::extractionSessionChanged, this, &DocumentSheets::scheduleFollow);
    follow();
}

DocumentSheets::~DocumentSheets() = default;

void DocumentSheets::scheduleFollow() {
    // Several signals in one turn lead to a single follow(), which reads the state as it stands by
    // then.
    if (followPending_)
        return;
    followPending_ = true;
    // On the next turn: a sheet that is closing has finished, and one sheet replaces the other cleanly.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the call, so that a change signalled while follow() runs schedules
        // another pass instead of being swallowed.
        followPending_ = false;
        follow();
    });
}

void DocumentSheets::follow() {
    const auto &document = workspace_.propertiesDocument();
    if (properties_ && (!document || properties_->document() != document))
        properties_->reject();
    if (document && !properties_) {
        TranslationPropertiesSheet::Options options;
        options.suggestSources = workspace_.propertiesSuggestSources();
        // The callback only records the wish; propertiesClosed() reads it once the sheet has
        // finished.
        if (options.suggestSources)
            options.onApplyAndScan = [this] { workspace_.setExtractAfterProperties(true); };
        properties_ = new TranslationPropertiesSheet(document, panels_, workspace_.notifications(),
                                                     std::move(options), window_);
        properties_->setAttribute(Qt::WA_DeleteOnClose);
        // The lambda copies the shared pointer, so the document stays alive and can still be
        // compared after the workspace has moved on to another.
        connect(properties_, &QDialog::finished, this, [this, document] { propertiesClosed(document); });
        properties_->open();
    }

    const auto session = std::dynamic_pointer_cast<SourceExtractionSession>(workspace_.extractionSession());
    if (extraction_ && (!session || &extraction_->session() != session.get()))
        extraction_->reject();
    if (session && !extraction_) {
        extraction_ = new SourceExtractionSheet(session, window_);
        extraction_->setAttribute(Qt::WA_DeleteOnClose);
        connect(extraction_, &QDialog::finished, this, [this, session] {
            // A sheet rejected because the session was replaced also ends here, and must not clear
            // the newer session.
            if (workspace_.extractionSession() == session)
                workspace_.setExtractionSession(nullptr);
        });
        extraction_->open();
    }
}

void DocumentSheets::propertiesClosed(const std::shared_ptr<PODocument> &document) {
    workspace_.setPropertiesSuggestSources(false);
    // Read and reset before the early returns, so that a request which cannot be carried out does
    // not carry over to the next properties sheet.
    const bool extract = workspace_.extractAfterProperties();
    workspace_.setExtractAfterProperties(false);
    if (workspace_.propertiesDocument() == document)
        workspace_.setPropertiesDocument(nullptr);
    // The lookup must give back this very object: a document no longer held under its id, or
    // another one held there, ends the request.
    if (!extract || workspace_.document(document->id()) != document)
        return;
    if (VelaCore::SourceSettings(document->catalog().header()).paths.empty())
        return;
    // The sheet's own document, not whichever was selected while the sheet was up.
    workspace_.setSelectedDocumentID(document->id());
    // The call takes no document, so the selection has to be set before it.
    workspace_.extractFromSources();
}

} // namespace VelaUI
