/*
 * Drives one AI translation run through the phases options, running and finished. start() opens a
 * batch edit on the document, makes the client and posts run(), which fills a queue of batches.
 * sendNext() has one request out at a time; answered() passes a usable answer to accept() and an
 * error to requestFailed(), and the loop goes on until the queue is empty, the run is cancelled or
 * an error stops it. Those paths meet in finish(), which closes the batch edit and registers one
 * undo step. The shared task_ marks the current run: deferred callbacks compare their weak task
 * with it and do nothing once it has been cleared.
 */
#include "app/state/ai/AITranslationSession.h"

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/ai/AITranslationError.h"
#include "app/state/ai/MarkupInspector.h"
#include "app/state/platform/PlatformServices.h"
#include "core/checks/POValidator.h"
#include "core/checks/PluralExpression.h"
#include "core/extraction/Cancellation.h"
#include "core/text/LocaleText.h"
#include "core/text/Localization.h"
#include "core/text/Regex.h"
#include "core/text/Unicode.h"

#include <QPointer>

#include <algorithm>
#include <unordered_set>

namespace VelaUI {

using VelaCore::POEntry;
using VelaCore::Uuid;

// The run in flight. The session holds it while the run lasts; callbacks hold it weakly, so an answer that
// arrives after the run ended finds nothing to act on.
struct AITranslationSession::Task {
    // Raised before the call is cancelled, so an answer already on its way is dropped by
    // answered() instead of being written.
    bool cancelled = false;
    // Handle of the request in flight; answered() resets it. It stays default-made when a
    // translate override answers the run.
    AITranslationCall call;
};

namespace {

std::string trimmed(std::string_view text) {
    return std::string(VelaCore::Unicode::trimWhitespaceAndNewlines(text));
}

// Counts grapheme clusters, not bytes, so the cut can't fall inside a Cyrillic letter or a
// combined character. The walk goes on to the end of the text, but clusters past the count are not
// added; a count of zero or less gives an empty string.
std::string firstCharacters(std::string_view text, std::int64_t count) {
    std::string result;
    std::int64_t taken = 0;
    VelaCore::Unicode::forEachGrapheme(text, [&](std::string_view cluster) {
        if (taken++ < count)
            result += cluster;
    });
    return result;
}

// The English name of the code's language ("pt-BR" → "Portuguese"), or the code itself.
std::string englishLanguageName(const std::string &code) {
    if (code.empty())
        return {};
    // Both separators are made alike, so "pt-BR" and "pt_BR" split the same way.
    std::string dashless = code;
    std::replace(dashless.begin(), dashless.end(), '-', '_');
    std::string first;
    // Takes the first non-empty piece. For "_pt_BR" the piece at 0 is empty, start moves to 1, the
    // next separator is at 3, and the result is "pt". Without a separator, npos is clamped to the
    // size and the whole code is the piece.
    for (std::size_t start = 0; start <= dashless.size();) {
        const std::size_t end = std::min(dashless.find('_', start), dashless.size());
        if (end > start) {
            first = dashless.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    // Reached when the code holds nothing but separators, such as "-".
    if (first.empty())
        first = code;
    return VelaCore::LocaleText::languageDisplayName(first, "en_US").value_or(code);
}

// An exception_ptr shows its type only when rethrown. The pointer must not be null: rethrowing a
// null one is undefined.
bool isCancellation(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const VelaCore::CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Tells an answer that was cut short, which requestFailed() can retry in smaller batches, from
// errors that end the run. The pointer must not be null here either.
bool isTruncation(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const AITranslationError &e) {
        return e.kind() == AITranslationError::Kind::truncated;
    } catch (...) {
        return false;
    }
}

} // namespace

// Takes a snapshot of the settings and the header: provider, model, language, plural forms and
// counts are not read again later, so edits to the header don't reach an open session.
AITranslationSession::AITranslationSession(std::shared_ptr<PODocument> document,
                                           std::shared_ptr<Preferences> preferences, AIKeyStoring &keychain,
                                           std::optional<std::string> apiKeyOverride,
                                           TranslateOverride translateOverride, ClientAdapter clientAdapter,
                                           QObject *parent)
    : AISheetSession(parent), document_(std::move(document)), preferences_(std::move(preferences)),
      translateOverride_(std::move(translateOverride)), clientAdapter_(std::move(clientAdapter)) {
    // An unknown stored provider falls back to openai, and the model is then looked up for that
    // fallback.
    provider_ = aiProviderFromRaw(preferences_->aiProviderID().toStdString()).value_or(AIProvider::openai);
    modelID_ = preferences_->aiModelID(provider_).toStdString();
    const VelaCore::POCatalog &catalog = document_->catalog();
    pluralForms_ = AITranslationBatching::pluralForms(catalog);
    checkedForms_ = VelaCore::POValidator::PluralForms::of(catalog);
    const VelaCore::POHeader header = catalog.header();
    targetLanguage_ = trimmed(header.language().value_or(""));
    targetLanguageName_ = englishLanguageName(targetLanguage_);
    counts_ = makeCounts(*document_);
    pluralRule_ = validPluralRule(header.value("Plural-Forms"));

    // Even an empty override keeps the key store from being read; canStart() then refuses the
    // empty key.
    if (apiKeyOverride) {
        apiKey_ = std::move(apiKeyOverride);
    } else {
        // A key store failure must not escape the constructor. It is kept as the configuration
        // error, which blocks every start and is shown as the reason.
        try {
            apiKey_ = keychain.key(keychainAccount(provider_));
        } catch (const VelaCore::Error &e) {
            configurationError_ = e.description();
        } catch (const std::exception &e) {
            configurationError_ = e.what();
        }
    }

    // Accepts codes such as "uk", "pt_BR" and "sr@latin"; rejects "english", whose first part is
    // longer than three letters, and "pt_B", whose second part is too short.
    static const VelaCore::Regex languagePattern(
        "^[A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8})*(@[A-Za-z0-9]{1,16})?$");
    // An empty language is left to startBlockedReason(), which has its own message for it. A bad
    // code replaces a key store error found above. The header value can be of any length, so the
    // message quotes at most 40 characters.
    if (!targetLanguage_.empty() && !languagePattern.matches(targetLanguage_))
        configurationError_ = VelaCore::tr(
            "Код мови «%@» у заголовку файлу некоректний. Виправте його у властивостях перекладу.",
            firstCharacters(targetLanguage_, 40));
}

std::function<std::shared_ptr<AISheetSession>(const std::shared_ptr<PODocument> &)>
AITranslationSession::maker(std::shared_ptr<Preferences> preferences, AIKeyStoring &keychain,
                            ClientAdapter clientAdapter) {
    // The key store is captured by reference, so it must outlive the returned function. The other
    // captures are owned by the closure and serve every session it makes.
    return [preferences = std::move(preferences), &keychain, clientAdapter = std::move(clientAdapter)](
               const std::shared_ptr<PODocument> &document) -> std::shared_ptr<AISheetSession> {
        if (!document || document->isCompiledMO())
            return nullptr;
        return std::make_shared<AITranslationSession>(document, preferences, keychain, std::nullopt,
                                                      TranslateOverride{}, clientAdapter);
    };
}

AITranslationSession::~AITranslationSession() {
    if (task_)
        task_->call.cancel();
}

// --- Options -----------------------------------------------------------------------------------------------

void AITranslationSession::setScope(AITranslationScope scope) {
    // scopeChanged() is sent only for a real change, while changed() goes out on every call.
    const bool scopeChangedValue = scope != scope_;
    scope_ = scope;
    if (scopeChangedValue)
        Q_EMIT scopeChanged();
    // Confirming `all`, switching to another scope and coming back requires a new confirmation.
    if (scope != AITranslationScope::all && overwriteConfirmed_) {
        overwriteConfirmed_ = false;
        Q_EMIT overwriteConfirmedChanged();
    }
    Q_EMIT changed();
}

void AITranslationSession::setOverwriteConfirmed(bool value) {
    if (value == overwriteConfirmed_)
        return;
    overwriteConfirmed_ = value;
    Q_EMIT overwriteConfirmedChanged();
    Q_EMIT changed();
}

// Holds for this session only; start() is what stores the consent in the preferences.
void AITranslationSession::setConsentGiven(bool value) {
    if (value == consentGiven_)
        return;
    consentGiven_ = value;
    Q_EMIT consentGivenChanged();
    Q_EMIT changed();
}

std::string AITranslationSession::modelName() const {
    auto option = model(provider_, modelID_);
    return option ? option->name : modelID_;
}

std::string AITranslationSession::modelCost() const {
    auto option = model(provider_, modelID_);
    return option ? option->cost : std::string();
}

std::string AITranslationSession::targetLanguageDisplayName() const {
    std::string code = targetLanguage_;
    std::replace(code.begin(), code.end(), '_', '-');
    const std::string language = VelaCore::Localization::interfaceLanguage();
    auto name = VelaCore::LocaleText::languageDisplayName(code, language.empty() ? "en" : language);
    if (!name || name->empty())
        return targetLanguage_;
    return VelaCore::LocaleText::uppercasingFirstCharacter(*name, language.empty() ? "en" : language);
}

// Reads the counts taken at construction, which later edits don't refresh. start() therefore
// collects the candidates anew and checks that there are some.
std::int64_t AITranslationSession::selectedCount() const {
    auto found = counts_.find(scope_);
    return found == counts_.end() ? 0 : found->second;
}

bool AITranslationSession::needsConsent() const {
    return !preferences_->aiConsentedProviders().contains(QString::fromUtf8(rawValue(provider_)));
}

// Keep these conditions in step with startBlockedReason(). The phase is the one test it has no
// message for, so outside the options phase a start can be refused with no reason given.
bool AITranslationSession::canStart() const {
    return apiKey_ && !apiKey_->empty() && !configurationError_ && (!needsConsent() || consentGiven_) &&
           !targetLanguage_.empty() && !modelID_.empty() && selectedCount() > 0 && phase_ == Phase::options &&
           (scope_ != AITranslationScope::all || overwriteConfirmed_);
}

// Gives the first obstacle only, with those the user can't clear in the sheet's options ahead of
// the confirmations.
std::optional<std::string> AITranslationSession::startBlockedReason() const {
    if (configurationError_)
        return configurationError_;
    if (!apiKey_ || apiKey_->empty())
        return VelaCore::tr("Не знайдено API-ключ для %@.", displayName(provider_));
    if (targetLanguage_.empty())
        return VelaCore::tr("У заголовку файлу не вказано мову перекладу (Language).");
    if (modelID_.empty())
        return VelaCore::tr("Не вибрано модель для перекладу.");
    if (selectedCount() == 0)
        return VelaCore::tr("Немає записів для вибраного варіанта.");
    if (scope_ == AITranslationScope::all && !overwriteConfirmed_)
        return VelaCore::tr("Підтвердьте, що наявні переклади буде перезаписано.");
    if (needsConsent() && !consentGiven_)
        return VelaCore::tr("Підтвердьте згоду на надсилання рядків до %@.", displayName(provider_));
    return std::nullopt;
}

// A total of zero gives 0.0 instead of a division by zero; 30 of 120 gives 0.25.
double AITranslationSession::progress() const {
    return total_ <= 0 ? 0.0 : static_cast<double>(completed_) / static_cast<double>(total_);
}

// Cancellation takes precedence over an error, and the fuzzy count appears only after a run that
// had neither.
std::string AITranslationSession::summaryText() const {
    if (wasCancelled_)
        return VelaCore::tr("Переклад скасовано. Застосовано записів: %lld.", applied_);
    if (errorMessage_)
        return VelaCore::tr("%@\n\nЗастосовано записів: %lld. Пропущено: %lld.", *errorMessage_, applied_,
                            failed_);
    std::string text = VelaCore::tr("Перекладено записів: %lld. Пропущено: %lld.", applied_, failed_);
    if (needsReview_ > 0)
        text += "\n\n" +
                VelaCore::tr("Позначено нечіткими: %lld. Теги або посилання в перекладі відрізняються від "
                             "оригіналу. Перевірте їх — нечіткі переклади не потрапляють у MO.",
                             needsReview_);
    return text;
}

// --- Scopes ------------------------------------------------------------------------------------------------

std::int64_t AITranslationSession::requestEstimate() const {
    const std::uint64_t revision = document_->editRevision();
    // A changed revision makes the figures stale only in the options phase. In later phases the
    // cached ones stay, or are found once if nobody asked before.
    if (!estimates_ || (phase_ == Phase::options && revision != estimatedRevision_)) {
        estimates_ = AITranslationBatching::batchCounts(document_->catalog(), pluralForms_);
        estimatedRevision_ = revision;
        ++estimateWalks_;
    }
    auto found = estimates_->find(scope_);
    return found == estimates_->end() ? 0 : found->second;
}

std::vector<AITranslationSession::Candidate>
AITranslationSession::candidatesForScope(AITranslationScope scope) const {
    return AITranslationBatching::candidates(document_->catalog(), scope, pluralForms_);
}

AITranslationCounts AITranslationSession::makeCounts(const PODocument &document) {
    return AITranslationBatching::counts(document.catalog());
}

std::optional<std::string> AITranslationSession::note(const POEntry &entry) {
    return AITranslationBatching::note(entry);
}

std::vector<std::vector<AITranslationSession::Candidate>>
AITranslationSession::makeBatches(const std::vector<Candidate> &candidates) {
    return AITranslationBatching::batches(candidates);
}

// The checks go from cheap to strict: length, then shape, then a real parse. "nplurals=2;
// plural=(n != 1);" passes the shape, while a letter other than n in the expression fails it.
std::optional<std::string> AITranslationSession::validPluralRule(const std::optional<std::string> &value) {
    if (!value)
        return std::nullopt;
    std::string rule = trimmed(*value);
    if (rule.empty() || VelaCore::Unicode::graphemeCount(rule) > 300)
        return std::nullopt;
    static const VelaCore::Regex shape(
        R"re(^nplurals\s*=\s*[0-9]+\s*;\s*plural\s*=\s*[n0-9\s()?:!<>=&|%+*/-]+;?$)re");
    if (!shape.matches(rule))
        return std::nullopt;
    // Built only to see whether the constructor throws; the object itself is not used.
    try {
        VelaCore::PluralExpression expression(rule);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return rule;
}

// --- Actions -----------------------------------------------------------------------------------------------

void AITranslationSession::selectHeader() {
    if (auto header = document_->headerEntryID())
        document_->setSelectedEntryID(*header);
}

void AITranslationSession::start() {
    // The key is tested again because it is dereferenced below.
    if (!canStart() || !apiKey_ || apiKey_->empty())
        return;
    // Collected from the catalog as it is now. Returning here on an empty list leaves the phase,
    // the consent and the document untouched.
    std::vector<Candidate> candidates = candidatesForScope(scope_);
    if (candidates.empty())
        return;
    // canStart() has already required consentGiven_ here, so storing it means later sessions with
    // this provider won't ask.
    if (needsConsent()) {
        QStringList consented = preferences_->aiConsentedProviders();
        consented.append(QString::fromUtf8(rawValue(provider_)));
        preferences_->setAiConsentedProviders(consented);
    }
    // Must come before anything can end the run, since finish() ignores every phase but running.
    setPhase(Phase::running);
    originals_.clear();
    wasCancelled_ = false;
    errorMessage_.reset();
    setCounters(0, static_cast<std::int64_t>(candidates.size()), 0, 0, 0);

    // Stays open across all batches; finish() closes it, guided by batchEditStarted_.
    document_->beginBatchEdit();
    batchEditStarted_ = true;

    if (!translateOverride_) {
        AITranslationClient client(provider_, modelID_, *apiKey_,
                                   targetLanguageName_ + " (" + targetLanguage_ + ")", pluralForms_,
                                   pluralRule_, document_->scheduler());
        client_.emplace(clientAdapter_ ? clientAdapter_(std::move(client)) : std::move(client));
    }

    auto task = std::make_shared<Task>();
    setTask(task);
    std::weak_ptr<Task> weak = task;
    // The posted turn does nothing if the run was ended in between, for instance by stopRunning().
    // The weak pointer is tested first, so a session that is gone is not touched.
    document_->scheduler().post(this, [this, weak, candidates = std::move(candidates)]() mutable {
        if (auto running = weak.lock(); running && running == task_)
            run(running, std::move(candidates));
    });
}

void AITranslationSession::cancelTask() {
    if (!task_)
        return;
    task_->cancelled = true;
    task_->call.cancel();
    // The run notices on a later turn, also when an answer never comes.
    std::weak_ptr<Task> weak = task_;
    document_->scheduler().post(this, [this, weak] {
        if (auto task = weak.lock(); task && task == task_)
            finish(true);
    });
}

// Unlike cancelTask(), ends the run before returning, so the undo step and the end of the batch
// edit don't wait for another turn.
void AITranslationSession::stopRunning() {
    if (!isRunning())
        return;
    if (task_) {
        task_->cancelled = true;
        task_->call.cancel();
    }
    finish(true);
}

// Here and in the methods below, the task refers to the callback's own shared pointer, not to
// task_, so it stays valid after finish() clears task_.
void AITranslationSession::run(const std::shared_ptr<Task> &task, std::vector<Candidate> candidates) {
    auto batches = makeBatches(candidates);
    queue_.assign(std::make_move_iterator(batches.begin()), std::make_move_iterator(batches.end()));
    sendNext(task);
}

void AITranslationSession::sendNext(const std::shared_ptr<Task> &task) {
    if (queue_.empty()) {
        finish(false);
        return;
    }
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
    if (task->cancelled) {
        finish(true);
        return;
    }
    std::vector<AITranslationRequestItem> items;
    items.reserve(batch.size());
    for (const Candidate &candidate : batch)
        items.push_back(candidate.item);

    std::weak_ptr<Task> weak = task;
    // The callback owns the batch, so the answer is checked against the very candidates that were
    // sent.
    auto done = [this, weak, batch = std::move(batch)](Outcome<AITranslations> outcome) mutable {
        if (auto running = weak.lock(); running && running == task_)
            answered(running, std::move(batch), std::move(outcome));
    };
    if (translateOverride_) {
        // Answered on a later turn whatever the stand-in does, as the client's answers are.
        QPointer<AITranslationSession> guard(this);
        // The override may answer after the session is destroyed; the guard is then null and the
        // answer is dropped.
        translateOverride_(
            std::move(items), [guard, done = std::move(done)](Outcome<AITranslations> outcome) mutable {
                if (!guard)
                    return;
                // Held through a shared pointer, so copying the posted closure copies a pointer
                // and not the answer.
                auto shared = std::make_shared<Outcome<AITranslations>>(std::move(outcome));
                guard->document_->scheduler().post(
                    guard, [done = std::move(done), shared]() mutable { done(std::move(*shared)); });
            });
    } else {
        // The handle is stored after translate() returns. This relies on the answer coming on a
        // later turn: one delivered inside the call would have its reset in answered()
        // overwritten.
        task->call = client_->translate(std::move(items), this, std::move(done));
    }
}

void AITranslationSession::answered(const std::shared_ptr<Task> &task, Batch batch,
                                    Outcome<AITranslations> outcome) {
    task->call = AITranslationCall();
    if (!outcome.ok()) {
        requestFailed(task, std::move(batch), outcome.error());
        return;
    }
    // Covers an answer that arrives between cancelTask() and its posted finish: nothing from it is
    // written.
    if (task->cancelled) {
        finish(true);
        return;
    }
    accept(batch, outcome.value());
    sendNext(task);
}

void AITranslationSession::accept(const Batch &batch, const AITranslations &answer) {
    std::unordered_map<Uuid, std::vector<std::string>> accepted;
    std::unordered_set<Uuid> review;
    for (const Candidate &candidate : batch) {
        auto forms = answer.find(candidate.item.id);
        // An entry the answer leaves out is skipped like a rejected one and counts as failed
        // below.
        if (forms == answer.end())
            continue;
        const POEntry *current = document_->entry(candidate.entryID);
        // Changed or gone since the candidates were chosen: the user's edit wins.
        if (!current || !(*current == candidate.original))
            continue;
        auto valid = validated(forms->second, *current, candidate.expectedForms);
        if (!valid)
            continue;
        // Markup is compared with the singular and, when there is one, the plural source. A
        // difference doesn't reject the answer, it only marks the entry for review.
        std::vector<std::string> sources{current->msgid};
        if (current->msgidPlural)
            sources.push_back(*current->msgidPlural);
        if (!MarkupInspector::preservesMarkup(sources, *valid))
            review.insert(candidate.entryID);
        accepted.emplace(candidate.entryID, std::move(*valid));
    }
    const auto acceptedCount = static_cast<std::int64_t>(accepted.size());
    std::int64_t reviewed = 0;
    if (!accepted.empty()) {
        auto written = document_->applyAITranslations(accepted, review);
        for (auto &[id, before] : written) {
            // Keeps the first state stored for an entry, so undo goes back to before the run.
            originals_.try_emplace(id, std::move(before));
            if (review.count(id))
                ++reviewed;
        }
    }
    // The whole batch counts as completed. With 15 entries and 12 accepted, completed grows by 15,
    // applied by 12 and failed by 3.
    const auto size = static_cast<std::int64_t>(batch.size());
    setCounters(completed_ + size, total_, applied_ + acceptedCount, needsReview_ + reviewed,
                failed_ + size - acceptedCount);
}

void AITranslationSession::requestFailed(const std::shared_ptr<Task> &task, Batch batch,
                                         const std::exception_ptr &error) {
    if (isTruncation(error)) {
        // A single entry can't be split further, so it is given up and the run goes on with the
        // rest.
        if (batch.size() == 1) {
            setCounters(completed_ + 1, total_, applied_, needsReview_, failed_ + 1);
        } else {
            // Halves go first, the first half in front.
            const std::size_t half = batch.size() / 2;
            // The tail is moved out before resize() drops it. A batch of 15 becomes 7 and 8; both
            // halves are smaller, so repeated splitting ends at single entries. The counters wait
            // until the halves are answered.
            Batch second(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(half)),
                         std::make_move_iterator(batch.end()));
            batch.resize(half);
            queue_.push_front(std::move(second));
            queue_.push_front(std::move(batch));
        }
        sendNext(task);
        return;
    }
    if (isCancellation(error)) {
        finish(true);
        return;
    }
    // Set before finish(), which picks its status line by it.
    errorMessage_ = describeException(error);
    Q_EMIT errorMessageChanged();
    // Everything not applied counts as failed, including batches not yet sent: with 40 in total
    // and 12 applied, failed becomes 28.
    setCounters(completed_, total_, applied_, needsReview_, total_ - applied_);
    finish(false);
}

std::optional<std::vector<std::string>> AITranslationSession::validated(const std::vector<std::string> &forms,
                                                                        const POEntry &entry,
                                                                        std::int64_t expectedForms) const {
    if (static_cast<std::int64_t>(forms.size()) != expectedForms)
        return std::nullopt;
    if (std::any_of(forms.begin(), forms.end(),
                    [](const std::string &form) { return trimmed(form).empty(); }))
        return std::nullopt;
    // The forms are tried in a copy with the fuzzy flag off, leaving the document's entry alone.
    POEntry copy = entry;
    copy.translations = forms;
    copy.setFlag("fuzzy", false);
    const auto issues = VelaCore::POValidator::issues(copy, checkedForms_);
    // Only format errors reject the answer; other kinds of issue and lower severities let it
    // through.
    if (std::any_of(issues.begin(), issues.end(), [](const VelaCore::ValidationIssue &issue) {
            return issue.severity == VelaCore::ValidationIssue::Severity::error &&
                   issue.kind == VelaCore::ValidationIssue::Kind::format;
        }))
        return std::nullopt;
    return forms;
}

void AITranslationSession::finish(bool cancelled) {
    // Makes a second call harmless, such as the turn posted by cancelTask() after the run has
    // already ended.
    if (phase_ != Phase::running)
        return;
    if (task_)
        task_->call.cancel();
    queue_.clear();
    wasCancelled_ = cancelled;
    Q_EMIT wasCancelledChanged();
    setPhase(Phase::finished);
    // Drops the session's hold on the task, so late answers and posted turns no longer match a
    // current run.
    setTask(nullptr);

    // Registered while the batch edit is still open, and before originals_ is cleared.
    document_->registerBulkUndo(originals_, VelaCore::tr("ШІ-переклад"));
    originals_.clear();

    if (batchEditStarted_) {
        // Other batch edits may be nested around this one; the autosave is scheduled only when the
        // depth is back to zero.
        if (document_->batchEditDepth() > 0) {
            document_->endBatchEdit();
            // Also when nothing was written: an autosave left pending before the run was cancelled by it.
            if (document_->batchEditDepth() == 0)
                document_->scheduleAutosave();
        }
        batchEditStarted_ = false;
    }

    if (document_->onStatus) {
        if (cancelled)
            document_->onStatus(VelaCore::tr("ШІ-переклад скасовано. Застосовано записів: %lld", applied_));
        else if (errorMessage_)
            document_->onStatus(VelaCore::tr("ШІ-переклад зупинено: %@", *errorMessage_));
        else
            document_->onStatus(VelaCore::tr("ШІ-переклад завершено. Записів: %lld", applied_));
    }
    Q_EMIT changed();
}

// --- Observation -------------------------------------------------------------------------------------------

void AITranslationSession::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    phase_ = phase;
    Q_EMIT phaseChanged();
    Q_EMIT changed();
}

// All five values are stored before the signals, so an observer can't see a mix of old and new
// counts.
void AITranslationSession::setCounters(std::int64_t completed, std::int64_t total, std::int64_t applied,
                                       std::int64_t needsReview, std::int64_t failed) {
    completed_ = completed;
    total_ = total;
    applied_ = applied;
    needsReview_ = needsReview;
    failed_ = failed;
    Q_EMIT progressChanged();
    Q_EMIT changed();
}

void AITranslationSession::setTask(std::shared_ptr<Task> task) {
    task_ = std::move(task);
    Q_EMIT taskChanged();
    Q_EMIT changed();
}

} // namespace VelaUI
