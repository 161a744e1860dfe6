/*
 * Runs one extraction of source strings for a document, then previews and applies the merge. The
 * constructor takes a snapshot of the catalog and its location, and the folder check, the scan and
 * the merge all work from it. The scan runs on a background worker, and its outcome comes back on
 * the main thread as either a stored result or an error message. The preview and the apply both
 * merge that stored result, while a shared stop source lets cancelling or destroying the session
 * reach the worker.
 */
#include "app/state/properties/SourceExtractionSession.h"

#include "app/state/ObservedField.h"
#include "app/state/PODocument.h"
#include "app/state/platform/Scheduler.h"
#include "core/extraction/SourceExtractor.h"
#include "core/io/HomeFolder.h"
#include "core/text/Error.h"
#include "core/text/Localization.h"

#include <algorithm>
#include <system_error>

namespace VelaUI {

namespace fs = std::filesystem;
using VelaCore::SourceExtractionResult;
using VelaCore::SourceSettings;

namespace {

// The names of a standardized path, the root counting as one ("/" for "/", then one per folder).
std::vector<std::string> components(const fs::path &path) {
    std::vector<std::string> parts;
    // A trailing separator yields an empty last name, which is skipped: "/srv/app/" gives "/",
    // "srv" and "app", three parts.
    for (const fs::path &part : path.lexically_normal())
        if (!part.empty())
            parts.push_back(part.string());
    return parts;
}

bool startsWith(const std::vector<std::string> &parts, const std::vector<std::string> &prefix) {
    // Whole names are compared, so "/srv/app2" does not count as inside "/srv/app". The size test
    // keeps std::equal from reading past the end of parts.
    return parts.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
}

// The target of a path through its links; the path itself when it cannot be resolved (nothing is read).
fs::path resolvedTarget(const fs::path &path) {
    std::error_code error;
    // Parts that do not exist are allowed: links are resolved in the existing leading part and the
    // rest is appended.
    fs::path target = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : target;
}

fs::path withoutTrailingSeparator(fs::path path) {
    // "/srv/app/" has an empty file name and becomes "/srv/app"; the root has no relative path and
    // stays as it is.
    if (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();
    return path;
}

} // namespace

SourceExtractionSession::Engine SourceExtractionSession::Engine::standard() {
    return {[](const SourceSettings &settings, const fs::path &catalogURL,
               const VelaCore::CancellationToken &cancellation) {
                return VelaCore::SourceExtractor::extract(settings, catalogURL, cancellation);
            },
            [](const SourceExtractionResult &result, const VelaCore::POCatalog &catalog,
               bool obsoleteMissing) { return result.merging(catalog, obsoleteMissing); }};
}

// The snapshot is read through document_, which must stay declared before originalCatalog_ and
// catalogURL_, as members are initialized in declaration order.
SourceExtractionSession::SourceExtractionSession(std::shared_ptr<PODocument> document, Engine engine,
                                                 QObject *parent)
    : SheetSession(parent), document_(std::move(document)), engine_(std::move(engine)),
      originalCatalog_(document_->catalog()), catalogURL_(document_->url()) {
    foldersToConfirm_ = foldersNeedingConfirmation(SourceSettings(originalCatalog_.header()), catalogURL_);
}

SourceExtractionSession::~SourceExtractionSession() {
    // A worker still running has nothing left to report to.
    stop_.request_stop();
}

void SourceExtractionSession::setObsoleteMissing(bool value) {
    storeObserved(*this, obsoleteMissing_, value, &SourceExtractionSession::obsoleteMissingChanged);
}

void SourceExtractionSession::setIsRunning(bool value) {
    storeObserved(*this, isRunning_, value, &SourceExtractionSession::isRunningChanged);
}

void SourceExtractionSession::setErrorMessage(std::optional<std::string> value) {
    storeObserved(*this, errorMessage_, std::move(value), &SourceExtractionSession::errorMessageChanged);
}

void SourceExtractionSession::setResult(std::optional<SourceExtractionResult> value) {
    result_ = std::move(value);
    // The cached counts were merged from the previous result.
    summaryCache_.clear();
    Q_EMIT resultChanged();
    Q_EMIT changed();
}

void SourceExtractionSession::start() {
    // The flag is never reset, so a session that failed or was cancelled does not run again.
    if (started_)
        return;
    started_ = true;
    setIsRunning(true);
    // The location captured at creation: the folders the user confirmed were judged from it, even when the
    // document was saved elsewhere since.
    auto work = [settings = SourceSettings(originalCatalog_.header()), catalogURL = catalogURL_,
                 token = VelaCore::CancellationToken(stop_.get_token()),
                 extract = engine_.extract] { return extract(settings, catalogURL, token); };
    // The session is the context, so the outcome is dropped once it is destroyed. The work holds
    // its own copies because it may still be running then.
    document_->scheduler().background(
        TaskPriority::userInitiated, std::move(work), this,
        [this, token = stop_.get_token()](Outcome<SourceExtractionResult> outcome) {
            if (outcome.ok()) {
                // An extraction can finish successfully despite a stop request; its result is
                // dropped, and cancel has already cleared isRunning.
                if (token.stop_requested())
                    return;
                setResult(std::move(outcome).value());
                setIsRunning(false);
                return;
            }
            try {
                // Rethrown to tell a cancellation from other failures by type; neither stores a
                // result.
                outcome.rethrowIfFailed();
            } catch (const VelaCore::CancellationError &) {
                setErrorMessage(VelaCore::tr("Витягування скасовано. Файл перекладу не змінено."));
            } catch (const std::exception &error) {
                setErrorMessage(VelaCore::descriptionOf(error));
            }
            setIsRunning(false);
        });
}

void SourceExtractionSession::cancel() {
    // This is only a request: the worker may go on for a while, but isRunning drops at once.
    stop_.request_stop();
    setIsRunning(false);
}

std::optional<VelaCore::MergeSummary> SourceExtractionSession::summary() {
    if (!result_)
        return std::nullopt;
    // Keyed by the switch, so flipping it back and forth costs at most two merges per result.
    if (auto cached = summaryCache_.find(obsoleteMissing_); cached != summaryCache_.end())
        return cached->second;
    const auto merged = engine_.merge(*result_, originalCatalog_, obsoleteMissing_);
    summaryCache_.emplace(obsoleteMissing_, merged.summary);
    return merged.summary;
}

bool SourceExtractionSession::apply() {
    if (!result_ || result_->entries.empty() || isRunning_)
        return false;
    // Merged again because the cache keeps only the counts, not the catalog.
    auto merged = engine_.merge(*result_, originalCatalog_, obsoleteMissing_);
    try {
        document_->applyExtraction(std::move(merged.catalog), originalCatalog_.entries);
    } catch (const std::exception &error) {
        setErrorMessage(VelaCore::descriptionOf(error));
        return false;
    }
    if (document_->onStatus)
        document_->onStatus(VelaCore::tr("Оновлено з коду: додано %lld, застарілих %lld",
                                         merged.summary.added, merged.summary.obsoleted));
    return true;
}

std::vector<fs::path> SourceExtractionSession::foldersNeedingConfirmation(const SourceSettings &settings,
                                                                          const fs::path &catalogURL) {
    const fs::path base = settings.baseURL(catalogURL);
    // Three steps up from the file: "/srv/work/app/po/uk.po" gives "/srv/work". A catalog near the
    // root gives "/", which contains every absolute target, so only the other two tests can flag
    // one.
    const auto limit = components(catalogURL.lexically_normal().parent_path().parent_path().parent_path());
    const auto home = components(VelaCore::homeFolder().value_or("/"));
    std::vector<fs::path> flagged;
    for (const std::string &path : settings.paths) {
        const fs::path target = withoutTrailingSeparator(resolvedTarget(SourceSettings::resolve(path, base)));
        const auto parts = components(target);
        // The root counts as a part: "/usr/share" has 3 and is broad, "/srv/work/app" has 4 and is
        // not.
        const bool broad = parts.size() <= 3;
        // With the home folder "/home/user" (3 parts), "/home/user/src" has 4 and is flagged,
        // while "/home/user/src/app" has 5 and passes this test.
        const bool homeOrChild = parts.size() <= home.size() + 1 && startsWith(parts, home);
        const bool inside = startsWith(parts, limit);
        if (broad || homeOrChild || !inside)
            flagged.push_back(target);
    }
    return flagged;
}

} // namespace VelaUI
