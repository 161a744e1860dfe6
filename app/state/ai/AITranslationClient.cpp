/*
 * Runs one translate call as a chain of callbacks around a shared State. translate() renumbers the
 * items and posts send(), which builds a request for the transport; received() hands the answer to
 * interpret() in the background, and interpreted() either delivers the translations or lets
 * decide() choose between another send and failure. Pending callbacks hold the State by shared
 * pointer, so a call goes on when the caller drops its handle. The finished flag closes the call
 * for completion, cancel and context destruction alike, and callbacks that arrive later return at
 * it.
 */
#include "app/state/ai/AITranslationClient.h"

#include "app/state/ai/AITranslationError.h"
#include "core/extraction/Cancellation.h"
#include "core/text/Localization.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace VelaUI {

using VelaCore::tr;

namespace {

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]")
        return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (!host.starts_with("127."))
        return false;
    int parts = 0;
    std::size_t digits = 0;
    for (char c : host) {
        if (c == '.') {
            if (digits == 0)
                return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0 && parts == 3;
}

// "http://HOST:PORT" or "https://HOST[:PORT]" on a loopback host; no path, no user.
bool isLoopbackOrigin(std::string_view origin) {
    std::string_view rest;
    if (origin.starts_with("http://"))
        rest = origin.substr(7);
    else if (origin.starts_with("https://"))
        rest = origin.substr(8);
    else
        return false;
    if (rest.find_first_of("/?#@") != std::string_view::npos)
        return false;
    std::string_view host = rest;
    const std::size_t close = rest.rfind(']');
    const std::size_t colon = rest.rfind(':');
    // A colon inside the brackets of an IPv6 host separates no port: in "[::1]" the last colon
    // comes before ']', so the whole text is the host, while in "[::1]:8080" it comes after and
    // splits off "8080".
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        host = rest.substr(0, colon);
        const std::string_view port = rest.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
    }
    return isLoopbackHost(host);
}

bool hasTuning(const std::optional<AIModelOption> &option) {
    return option && (option->effort || option->thinking || option->acceptsTemperature);
}

bool isRetryableStatus(std::int64_t status) {
    return status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

// A wait asked for by the server, made safe to turn into a duration.
double clampedWait(double seconds) {
    // NaN fails every comparison, so it needs its own test. Without the cap an infinite wait would
    // reach llround() in waitThenSend(), where the result is unspecified. For example, 120 gives
    // 60 and -5 gives 0.
    if (std::isnan(seconds) || seconds >= 60)
        return 60;
    return seconds > 0 ? seconds : 0;
}

// Off the main thread: the answer as translations, or the failure it stands for.
AITranslations interpret(const AITranslationClient &client, const AIHTTPResponse &response,
                         std::chrono::system_clock::time_point now) {
    if (response.status <= 0)
        throw AITranslationError::invalidResponse(tr("відсутній HTTP-статус"));
    if (response.status < 200 || response.status > 299)
        throw AITranslationError::http(response.status,
                                       AIResponseParser::errorMessage(response.body, client.apiKey),
                                       AIResponseParser::retryAfter(response.headers, now));
    return client.readAnswer(response);
}

} // namespace

// Keeps its own copy of the client, so later changes to the caller's client do not reach a running
// call. The scheduler and transport are references and must outlive it. The fields have no lock,
// because they are used on the main thread.
struct AITranslationCall::State : std::enable_shared_from_this<State> {
    AITranslationClient client;
    Scheduler &scheduler;
    AIHTTPTransport &transport;
    std::vector<AITranslationRequestItem> sent; // renumbered "1", "2", ...
    std::vector<std::string> callerIDs;
    QPointer<QObject> context;
    AITranslationClient::Completion done;

    int attempt = 0; // timed retries made, network failures and HTTP statuses alike
    bool includeTuning = true;
    // One extra send, shared by the invalidResponse and parse kinds and not counted in attempt.
    bool retriedInvalid = false;
    bool finished = false;
    TimerHandle wait;
    std::shared_ptr<AIHTTPExchange> exchange;
    QMetaObject::Connection contextWatch;

    State(AITranslationClient client, Scheduler &scheduler, AIHTTPTransport &transport)
        : client(std::move(client)), scheduler(scheduler), transport(transport) {}

    void send() {
        if (finished)
            return;
        try {
            // makeRequest() throws when the request cannot be built; the catch below makes that
            // the call's failure, so it does not escape from a posted callback.
            AIHTTPRequest request = client.makeRequest(sent, includeTuning);
            exchange = transport.start(std::move(request), context.data(),
                                       [self = shared_from_this()](Outcome<AIHTTPResponse> outcome) {
                                           self->received(std::move(outcome));
                                       });
        } catch (...) {
            finish(Outcome<AITranslations>::failure(std::current_exception()));
        }
    }

    void received(Outcome<AIHTTPResponse> outcome) {
        exchange.reset();
        if (finished)
            return;
        if (!outcome.ok()) {
            networkFailed(outcome.errorText());
            return;
        }
        // The task gets copies of the client and response and a time read here, so it touches no
        // State field off the main thread. If the call is stopped meanwhile, interpreted() drops
        // the result.
        scheduler.background(
            TaskPriority::userInitiated,
            [client = client, response = std::move(outcome).value(), now = scheduler.wallNow()] {
                return interpret(client, response, now);
            },
            context.data(),
            [self = shared_from_this()](Outcome<AITranslations> answer) {
                self->interpreted(std::move(answer));
            });
    }

    void interpreted(Outcome<AITranslations> answer) {
        if (finished)
            return;
        if (answer.ok()) {
            finish(Outcome<AITranslations>::success(mappedBack(answer.value())));
            return;
        }
        // Rethrowing reveals the type of the stored failure. AIJSONError is not an
        // AITranslationError, so it lands in the second handler and ends the call without a
        // resend.
        try {
            answer.rethrowIfFailed();
        } catch (const AITranslationError &error) {
            decide(error, answer.error());
        } catch (...) {
            finish(std::move(answer));
        }
    }

    // One first send, up to three timed retries, one resend without tuning and one after an
    // unreadable answer make at most six sends. Truncated and configuration errors match no branch
    // and fail at once.
    void decide(const AITranslationError &error, std::exception_ptr stored) {
        using Kind = AITranslationError::Kind;
        if (error.kind() == Kind::http) {
            // A second 400 finds includeTuning false and ends the call, since 400 is not a
            // retryable status.
            if (error.status() == 400 && includeTuning && hasTuning(model(client.provider, client.modelID)) &&
                AIResponseParser::mentionsTuning(error.message())) {
                includeTuning = false;
                resendNow();
                return;
            }
            if (isRetryableStatus(error.status()) && attempt <= 2) {
                waitThenSend(error.retryAfter() ? clampedWait(*error.retryAfter()) : backoff());
                return;
            }
        } else if ((error.kind() == Kind::invalidResponse || error.kind() == Kind::parse) &&
                   !retriedInvalid) {
            retriedInvalid = true;
            resendNow();
            return;
        }
        finish(Outcome<AITranslations>::failure(std::move(stored)));
    }

    // Shares attempt with the HTTP retries: after two network failures, a 503 that names no wait
    // gets the last retry, 8 seconds later, and the next failure of either sort is final.
    void networkFailed(const std::string &message) {
        if (attempt <= 2) {
            waitThenSend(backoff());
            return;
        }
        finish(Outcome<AITranslations>::failure(std::make_exception_ptr(
            AITranslationError::transport(AIResponseParser::maskKey(message, client.apiKey)))));
    }

    // 2, 4 and 8 seconds.
    double backoff() const { return std::min(std::pow(2.0, attempt + 1), 30.0); }

    void waitThenSend(double seconds) {
        const auto delay = std::chrono::milliseconds(std::llround(seconds * 1000));
        wait = scheduler.after(delay, context.data(), [self = shared_from_this()] {
            if (self->finished)
                return;
            // Counted when the timer fires, so the first wait is computed with attempt still 0.
            ++self->attempt;
            self->send();
        });
    }

    void resendNow() {
        // Posted rather than called, so the current callback ends first and a cancel before that
        // turn is still seen by send().
        scheduler.post(context.data(), [self = shared_from_this()] { self->send(); });
    }

    // For two items, "1" and "2" lead to callerIDs[0] and callerIDs[1]. An id such as "7" is
    // ignored, a missing one leaves its item out, and if two items share a caller id, the later
    // one found wins.
    AITranslations mappedBack(const AITranslations &answer) const {
        AITranslations result;
        for (std::size_t k = 0; k < callerIDs.size(); ++k)
            if (const auto found = answer.find(std::to_string(k + 1)); found != answer.end())
                result[callerIDs[k]] = found->second;
        return result;
    }

    // Stops whatever is pending; true when the call was still running.
    bool stop() {
        // Leaves done untouched: finish() and cancel() deliver it after a true result, while the
        // watcher of the context does not.
        if (finished)
            return false;
        // Set before the cancels below, so a callback that still arrives returns at its own check.
        finished = true;
        wait.cancel();
        if (exchange) {
            exchange->cancel();
            exchange.reset();
        }
        QObject::disconnect(contextWatch);
        return true;
    }

    void finish(Outcome<AITranslations> outcome) {
        if (!stop())
            return;
        // Moved out first, so that the callback meets a closed call and its captures are released
        // when fn goes, even if a handle keeps the State.
        auto fn = std::move(done);
        done = nullptr;
        if (fn)
            fn(std::move(outcome));
    }
};

void AITranslationCall::cancel() {
    if (!state_ || !state_->stop())
        return;
    auto fn = std::move(state_->done);
    state_->done = nullptr;
    // Posted so that the completion does not run inside the caller's cancel(). A repeated cancel
    // has already returned at stop().
    state_->scheduler.post(state_->context.data(), [fn = std::move(fn)] {
        if (fn)
            fn(Outcome<AITranslations>::failure(std::make_exception_ptr(VelaCore::CancellationError())));
    });
}

bool AITranslationCall::isFinished() const {
    return !state_ || state_->finished;
}

AITranslationClient::AITranslationClient(AIProvider provider, std::string modelID, std::string apiKey,
                                         std::string targetLanguage, std::int64_t pluralForms,
                                         std::optional<std::string> pluralFormula, Scheduler &scheduler)
    : provider(provider), modelID(std::move(modelID)), apiKey(std::move(apiKey)),
      targetLanguage(std::move(targetLanguage)), pluralForms(pluralForms),
      pluralFormula(std::move(pluralFormula)), scheduler_(&scheduler), transport_(nullptr),
      origin_(apiOrigin(provider)) {}

AITranslationClient AITranslationClient::forLoopback(AITranslationClient client, std::string origin,
                                                     AIHTTPTransport &transport, std::string caFile) {
    if (!isLoopbackOrigin(origin))
        throw std::invalid_argument("not a loopback origin: " + origin);
    client.origin_ = std::move(origin);
    client.transport_ = &transport;
    client.loopbackTest_ = true;
    client.caFile_ = std::move(caFile);
    return client;
}

AITranslationCall AITranslationClient::translate(std::vector<AITranslationRequestItem> items,
                                                 QObject *context, Completion done) const {
    auto state = std::make_shared<AITranslationCall::State>(
        *this, *scheduler_, transport_ ? *transport_ : AIHTTPTransport::shared());
    state->context = context;
    state->done = std::move(done);
    if (items.empty()) {
        state->scheduler.post(context, [state] { state->finish(Outcome<AITranslations>::success({})); });
        return AITranslationCall(state);
    }
    // Only short ids reach the model; the answer is mapped back to the caller's.
    for (std::size_t k = 0; k < items.size(); ++k) {
        // callerIDs[k] belongs to the sent id k + 1; mappedBack() relies on this pairing.
        state->callerIDs.push_back(std::move(items[k].id));
        items[k].id = std::to_string(k + 1);
    }
    state->sent = std::move(items);
    if (context) {
        // The connection would keep a strong capture, and with it the State, alive until it is
        // disconnected.
        std::weak_ptr<AITranslationCall::State> weak = state;
        state->contextWatch = QObject::connect(context, &QObject::destroyed, [weak] {
            if (auto alive = weak.lock())
                alive->stop();
        });
    }
    // Sent on the next turn, so that a cancel right after this call sends nothing.
    state->scheduler.post(context, [state] { state->send(); });
    return AITranslationCall(state);
}

AITranslations AITranslationClient::readAnswer(const AIHTTPResponse &response) const {
    return AIResponseParser::parseTranslations(AIResponseParser::extractText(response.body, provider));
}

} // namespace VelaUI
