#pragma once

// One batch of catalog entries sent to a language-model service, with retries, and its answer read back.
// The exchanges run on the transport's worker thread; everything else, the waits between retries
// included, is driven from the main thread through the scheduler, so nothing here blocks a thread.

#include "app/state/ai/AIHTTP.h"
#include "app/state/ai/AIHTTPTransport.h"
#include "app/state/ai/AIProvider.h"
#include "app/state/ai/AIResponseParser.h"
#include "app/state/platform/Scheduler.h"

#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VelaUI {

struct AITranslationRequestItem {
    std::string id; // the caller's key for the item
    std::string msgid;
    std::optional<std::string> msgidPlural;
    std::optional<std::string> context;
    std::optional<std::string> note;

    friend bool operator==(const AITranslationRequestItem &, const AITranslationRequestItem &) = default;
};

// A translate call under way. Copies share the call.
class AITranslationCall {
public:
    AITranslationCall() = default;
    // Main thread. Stops the call wherever it is (no further request is sent, an exchange in flight is cut
    // off); its completion then receives VelaCore::CancellationError on a later turn.
    void cancel();
    bool isFinished() const;

    struct State;
    explicit AITranslationCall(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

class AITranslationClient {
public:
    AIProvider provider;
    std::string modelID;
    std::string apiKey;
    std::string targetLanguage; // as the prompt names it, e.g. "Ukrainian (uk)"
    std::int64_t pluralForms = 1;
    std::optional<std::string> pluralFormula;

    // Requests go to the provider's public HTTPS API through the process's transport.
    AITranslationClient(AIProvider provider, std::string modelID, std::string apiKey,
                        std::string targetLanguage, std::int64_t pluralForms,
                        std::optional<std::string> pluralFormula, Scheduler &scheduler);

    // Tests only: requests go to a fake on this machine ("http://127.0.0.1:PORT", "https://localhost:PORT";
    // anything but a loopback origin throws std::invalid_argument), through the given transport, trusting
    // caFile for TLS when it is not empty.
    static AITranslationClient forLoopback(AITranslationClient client, std::string origin,
                                           AIHTTPTransport &transport, std::string caFile = {});

    // The translated forms by the caller's item id, or the failure: AITranslationError, AIJSONError,
    // VelaCore::CancellationError after cancel(). Items the model skipped are absent.
    using Completion = std::function<void(Outcome<AITranslations>)>;
    // Main thread. done runs on a later turn of the main loop, once, while the context exists; when the
    // context goes, the call is cancelled and done never runs.
    AITranslationCall translate(std::vector<AITranslationRequestItem> items, QObject *context,
                                Completion done) const;

    // The request shapes (pure; used by translate).
    std::string systemPrompt() const;
    // The request data sent as the user's message. Throws AITranslationError (configuration).
    std::string userJSON(const std::vector<AITranslationRequestItem> &items) const;
    // The provider's URL; for Gemini the origin only (the model's path is added per request).
    std::string endpoint() const;
    // Throws AITranslationError (configuration) when the request cannot be built; nothing is sent then.
    AIHTTPRequest makeRequest(const std::vector<AITranslationRequestItem> &items, bool includeTuning) const;

    // Reads a successful answer (off the main thread). Throws as AIResponseParser does.
    AITranslations readAnswer(const AIHTTPResponse &response) const;

private:
    Scheduler *scheduler_;
    AIHTTPTransport *transport_;
    std::string origin_;
    bool loopbackTest_ = false;
    std::string caFile_;
};

} // namespace VelaUI
