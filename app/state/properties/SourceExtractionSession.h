#pragma once

// One run of "update from source code" over one open document: a snapshot of its catalog taken at creation,
// the scan folders the user must confirm before any file is read, the extractor on a worker with a stop
// token, the merge preview and the apply as one undoable step. A session runs once. Main thread only;
// every observable field has its own signal, emitted after the value is stored, followed by changed().

#include "app/state/SheetSessions.h"
#include "core/checks/MergeSummary.h"
#include "core/checks/POMerger.h"
#include "core/extraction/Cancellation.h"
#include "core/extraction/SourceExtractionResult.h"
#include "core/extraction/SourceSettings.h"
#include "core/model/POCatalog.h"
#include "core/text/Uuid.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace VelaUI {

class PODocument;

class SourceExtractionSession : public SheetSession {
    Q_OBJECT
public:
    // The extraction and the merge, replaceable in tests. The extraction runs on a worker thread.
    struct Engine {
        std::function<VelaCore::SourceExtractionResult(const VelaCore::SourceSettings &,
                                                       const std::filesystem::path &,
                                                       const VelaCore::CancellationToken &)>
            extract;
        std::function<VelaCore::POMerger::Result(const VelaCore::SourceExtractionResult &,
                                                 const VelaCore::POCatalog &, bool obsoleteMissing)>
            merge;
        static Engine standard();
    };

    explicit SourceExtractionSession(std::shared_ptr<PODocument> document, Engine engine = Engine::standard(),
                                     QObject *parent = nullptr);
    ~SourceExtractionSession() override;

    const VelaCore::Uuid &id() const { return id_; }
    PODocument &document() const override { return *document_; }
    const VelaCore::POCatalog &originalCatalog() const { return originalCatalog_; }
    // Where the catalog was when the session was made: the scan resolves its paths from here.
    const std::filesystem::path &catalogURL() const { return catalogURL_; }
    const std::vector<std::filesystem::path> &foldersToConfirm() const { return foldersToConfirm_; }

    bool isRunning() const { return isRunning_; }
    const std::optional<VelaCore::SourceExtractionResult> &result() const { return result_; }
    const std::optional<std::string> &errorMessage() const { return errorMessage_; }
    bool obsoleteMissing() const { return obsoleteMissing_; }
    void setObsoleteMissing(bool value);
    // Starts the extraction on a worker, once.
    void start();
    // Stops a running extraction: its outcome, whenever it comes, changes nothing.
    void cancel();
    // The merge counts for the result and the current obsoleteMissing; merged at most once per value and
    // result. None without a result.
    std::optional<VelaCore::MergeSummary> summary();
    // Merges the result into the snapshot and applies it to the document as one undoable step; false (with
    // errorMessage set when the document refused) when nothing was applied.
    bool apply();

    // The scan folders that are very broad (the root, a folder one or two levels below it, the home folder
    // and its direct children) or lie outside the grandparent of the catalog's folder, judged by their
    // resolved targets, in the order of the settings' paths.
    static std::vector<std::filesystem::path>
    foldersNeedingConfirmation(const VelaCore::SourceSettings &settings,
                               const std::filesystem::path &catalogURL);

Q_SIGNALS:
    void isRunningChanged();
    void resultChanged();
    void errorMessageChanged();
    void obsoleteMissingChanged();
    void changed();

private:
    void setIsRunning(bool value);
    void setResult(std::optional<VelaCore::SourceExtractionResult> value);
    void setErrorMessage(std::optional<std::string> value);

    VelaCore::Uuid id_ = VelaCore::Uuid::random();
    std::shared_ptr<PODocument> document_;
    Engine engine_;
    VelaCore::POCatalog originalCatalog_;
    std::filesystem::path catalogURL_;
    std::vector<std::filesystem::path> foldersToConfirm_;
    bool isRunning_ = false;
    std::optional<VelaCore::SourceExtractionResult> result_;
    std::optional<std::string> errorMessage_;
    bool obsoleteMissing_ = false;
    bool started_ = false;
    std::stop_source stop_;
    std::map<bool, VelaCore::MergeSummary> summaryCache_;
};

} // namespace VelaUI
