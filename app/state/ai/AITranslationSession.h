#pragma once

// One AI translation run of one open document, from the moment the user asks for it until its sheet
// closes: what the run needs (provider, model, language, plural forms, key, counts), whether it may start
// and why not, the consent, the batches sent one at a time, the answers checked and written, and one undo
// step for the whole run. Main thread only; every observable field has its own signal followed by
// changed().

#include "app/state/SheetSessions.h"
#include "app/state/ai/AIProvider.h"
#include "app/state/ai/AIResponseParser.h"
#include "app/state/ai/AITranslationClient.h"
#include "app/state/ai/AITranslationScope.h"
#include "app/state/platform/Scheduler.h"
#include "core/checks/POValidator.h"
#include "core/model/POEntry.h"
#include "core/text/Uuid.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace VelaUI {

class AIKeyStoring;
class PODocument;
class Preferences;

class AITranslationSession : public AISheetSession {
    Q_OBJECT
public:
    enum class Phase { options, running, finished };
    using Candidate = AITranslationCandidate;
    using TranslateCompletion = std::function<void(Outcome<AITranslations>)>;
    // Stands in for the provider: answers the items through the completion, once, on the main thread.
    using TranslateOverride = std::function<void(std::vector<AITranslationRequestItem>, TranslateCompletion)>;
    // Tests: reroutes the client made at start (to a fake on the loopback address).
    using ClientAdapter = std::function<AITranslationClient(AITranslationClient)>;

    // Never fails: a problem that forbids every run is published in configurationError. With an API key
    // given, the key store is not read.
    AITranslationSession(std::shared_ptr<PODocument> document, std::shared_ptr<Preferences> preferences,
                         AIKeyStoring &keychain, std::optional<std::string> apiKeyOverride = std::nullopt,
                         TranslateOverride translateOverride = {}, ClientAdapter clientAdapter = {},
                         QObject *parent = nullptr);
    // Cancels a call still in flight; a run still going is not finished (the workspace never drops one).
    ~AITranslationSession() override;

    // The workspace's maker of sessions. Documents opened from MO content get none: the autosave would write
    // the MO file without the answers left fuzzy for review, and they would be lost.
    static std::function<std::shared_ptr<AISheetSession>(const std::shared_ptr<PODocument> &)>
    maker(std::shared_ptr<Preferences> preferences, AIKeyStoring &keychain, ClientAdapter clientAdapter = {});

    const VelaCore::Uuid &id() const { return id_; }
    PODocument &document() const override { return *document_; }
    AIProvider provider() const { return provider_; }
    const std::string &modelID() const { return modelID_; }
    std::int64_t pluralForms() const { return pluralForms_; }
    const std::string &targetLanguage() const { return targetLanguage_; }
    // English, for the prompt.
    const std::string &targetLanguageName() const { return targetLanguageName_; }
    const AITranslationCounts &counts() const { return counts_; }
    const std::optional<std::string> &pluralRule() const { return pluralRule_; }
    AITranslationScope scope() const { return scope_; }
    bool overwriteConfirmed() const { return overwriteConfirmed_; }
    bool consentGiven() const { return consentGiven_; }
    Phase phase() const { return phase_; }
    std::int64_t completed() const { return completed_; }
    std::int64_t total() const { return total_; }
    std::int64_t applied() const { return applied_; }
    std::int64_t needsReview() const { return needsReview_; }
    std::int64_t failed() const { return failed_; }
    bool wasCancelled() const { return wasCancelled_; }
    const std::optional<std::string> &errorMessage() const { return errorMessage_; }
    const std::optional<std::string> &configurationError() const { return configurationError_; }
    bool hasTask() const { return static_cast<bool>(task_); }
    // Entries written so far in this run, as they were before the run first changed them.
    const std::unordered_map<VelaCore::Uuid, VelaCore::POEntry> &originals() const { return originals_; }

    // Any scope but `all` clears the overwrite confirmation.
    void setScope(AITranslationScope scope);
    void setOverwriteConfirmed(bool value);
    void setConsentGiven(bool value);

    std::string modelName() const;
    std::string modelCost() const;
    // The language's name in the interface language, first letter upper-cased; the code when unnamed.
    std::string targetLanguageDisplayName() const;
    std::int64_t selectedCount() const;
    bool needsConsent() const;
    bool canStart() const;
    std::optional<std::string> startBlockedReason() const;
    double progress() const;
    std::string summaryText() const;

    // The requests the chosen scope's entries take now (as many as makeBatches forms of candidatesForScope),
    // found for every scope in one walk of the catalog once per revision. A run keeps the figure it began
    // with: its answers change the catalog batch after batch.
    std::int64_t requestEstimate() const;
    // How many walks requestEstimate() has made.
    std::int64_t estimateWalks() const { return estimateWalks_; }

    std::vector<Candidate> candidatesForScope(AITranslationScope scope) const;
    static AITranslationCounts makeCounts(const PODocument &document);
    static std::optional<std::string> note(const VelaCore::POEntry &entry);
    static std::vector<std::vector<Candidate>> makeBatches(const std::vector<Candidate> &candidates);
    // The Plural-Forms value, trimmed, when it is well formed and parses; none otherwise.
    static std::optional<std::string> validPluralRule(const std::optional<std::string> &value);

    // Begins a run on a later turn; does nothing unless canStart() and the scope selects something now.
    void start();
    void selectHeader();
    // Stops the run: the call in flight is cut off and the run ends as cancelled on a later turn.
    void cancelTask();
    // Ends a running session (nothing in any other phase): one undo step, the batch edit ended, a status
    // line.
    void finish(bool cancelled);
    bool isRunning() const override { return phase_ == Phase::running; }
    // For quitting: cancels the task and finishes as cancelled at once.
    void stopRunning() override;

    // The forms to write for the entry, or none: wrong count, a blank form, or a placeholder mismatch.
    std::optional<std::vector<std::string>> validated(const std::vector<std::string> &forms,
                                                      const VelaCore::POEntry &entry,
                                                      std::int64_t expectedForms) const;

Q_SIGNALS:
    void scopeChanged();
    void overwriteConfirmedChanged();
    void consentGivenChanged();
    void phaseChanged();
    void progressChanged(); // completed, total, applied, needsReview or failed
    void wasCancelledChanged();
    void errorMessageChanged();
    void taskChanged();
    void changed();

private:
    struct Task;
    using Batch = std::vector<Candidate>;

    void run(const std::shared_ptr<Task> &task, std::vector<Candidate> candidates);
    void sendNext(const std::shared_ptr<Task> &task);
    void answered(const std::shared_ptr<Task> &task, Batch batch, Outcome<AITranslations> outcome);
    void accept(const Batch &batch, const AITranslations &answer);
    void requestFailed(const std::shared_ptr<Task> &task, Batch batch, const std::exception_ptr &error);
    void setPhase(Phase phase);
    void setCounters(std::int64_t completed, std::int64_t total, std::int64_t applied,
                     std::int64_t needsReview, std::int64_t failed);
    void setTask(std::shared_ptr<Task> task);

    VelaCore::Uuid id_ = VelaCore::Uuid::random();
    std::shared_ptr<PODocument> document_;
    std::shared_ptr<Preferences> preferences_;
    AIProvider provider_ = AIProvider::openai;
    std::string modelID_;
    std::int64_t pluralForms_ = 1;
    // What an answer's forms are checked against.
    VelaCore::POValidator::PluralForms checkedForms_{1};
    std::string targetLanguage_;
    std::string targetLanguageName_;
    AITranslationCounts counts_;
    std::optional<std::string> pluralRule_;
    AITranslationScope scope_ = AITranslationScope::emptyAndFuzzy;
    bool overwriteConfirmed_ = false;
    bool consentGiven_ = false;
    Phase phase_ = Phase::options;
    std::int64_t completed_ = 0;
    std::int64_t total_ = 0;
    std::int64_t applied_ = 0;
    std::int64_t needsReview_ = 0;
    std::int64_t failed_ = 0;
    bool wasCancelled_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> configurationError_;
    std::optional<std::string> apiKey_;
    std::shared_ptr<Task> task_;
    bool batchEditStarted_ = false;
    std::unordered_map<VelaCore::Uuid, VelaCore::POEntry> originals_;
    TranslateOverride translateOverride_;
    ClientAdapter clientAdapter_;
    std::optional<AITranslationClient> client_;
    std::deque<Batch> queue_;
    // Requests per scope and the catalog revision they were found for.
    mutable std::optional<AITranslationCounts> estimates_;
    mutable std::uint64_t estimatedRevision_ = 0;
    mutable std::int64_t estimateWalks_ = 0;
};

} // namespace VelaUI
