// The client's retry policy on a virtual clock, against a transport whose answers the test scripts.

#include "app/state/ai/AITranslationClient.h"
#include "app/state/ai/AITranslationError.h"
#include "core/extraction/Cancellation.h"
#include "tests/support/app/ManualScheduler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

using namespace VelaUI;
using nlohmann::json;

namespace {

// Drives AITranslationClient through whole calls with no network and no real waiting. The fixture
// puts a client on a manual scheduler and on a transport that records each request and holds its
// completion until the test answers. A call usually runs through start(), settle() to let the
// first request out, then respond() or failNetwork(), with settle() again where a timed wait has
// to pass. The outcome lands in the fixture's result, which has to be cleared before another call
// completes. Assertions then look at the number of requests, the waits between them and the
// wording of the outcome.
constexpr char key[] = "sk-SENTINEL-client";

// start() only stores the exchange, so a request stays in flight until the test answers it or the
// client cancels it. That lets a test stop at any point between a send and its answer.
class ScriptedTransport final : public AIHTTPTransport {
public:
    struct Exchange final : AIHTTPExchange {
        AIHTTPRequest request;
        Completion done;
        bool cancelled = false;
        std::chrono::steady_clock::time_point startedAt;
        // Dropping the completion keeps a cancelled exchange from reporting anything later; an
        // attempt to answer it fails the check in finishLatest().
        void cancel() override {
            cancelled = true;
            done = nullptr;
        }
    };

    explicit ScriptedTransport(TestSupport::ManualScheduler &scheduler) : scheduler_(scheduler) {}

    std::shared_ptr<AIHTTPExchange> start(AIHTTPRequest request, QObject *, Completion done) override {
        auto exchange = std::make_shared<Exchange>();
        exchange->request = std::move(request);
        exchange->done = std::move(done);
        exchange->startedAt = scheduler_.steadyNow();
        exchanges.push_back(exchange);
        return exchange;
    }

    // Answers the latest exchange, then lets the client act on it.
    void respond(long status, std::string body, AIHTTPHeaders headers = {}) {
        finishLatest(Outcome<AIHTTPResponse>::success({status, std::move(headers), std::move(body)}));
    }
    void failNetwork(std::string message = "Operation timed out after 60000 milliseconds") {
        finishLatest(Outcome<AIHTTPResponse>::failure(
            std::make_exception_ptr(AIHTTPTransportError(std::move(message)))));
    }

    // Seconds between each answer and the next send.
    std::vector<double> waits() const {
        // Pairs answer i-1 with send i by position, so it holds only while every exchange but the
        // last has been answered. Three sends give two waits, and one send gives an empty list.
        std::vector<double> result;
        for (std::size_t i = 1; i < exchanges.size(); ++i)
            result.push_back(
                std::chrono::duration<double>(exchanges[i]->startedAt - answeredAt_[i - 1]).count());
        return result;
    }

    // Both lists go together because waits() matches them by index.
    void reset() {
        exchanges.clear();
        answeredAt_.clear();
    }

    std::vector<std::shared_ptr<Exchange>> exchanges;

private:
    void finishLatest(Outcome<AIHTTPResponse> outcome) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test body
        // still runs on.
        ASSERT_FALSE(exchanges.empty());
        auto exchange = exchanges.back();
        ASSERT_TRUE(exchange->done) << "the exchange was cancelled or already answered";
        // Noted before the completion runs, since the completion may lead straight to the next
        // send.
        answeredAt_.push_back(scheduler_.steadyNow());
        // The completion is taken out before it is called, and the local pointer keeps the
        // exchange alive, because the client may start another exchange meanwhile and make the
        // list grow.
        auto done = std::move(exchange->done);
        done(std::move(outcome));
        // Runs what the client has posted but moves no time. A resend without a wait is therefore
        // visible right after respond(), while a timed retry needs settle().
        scheduler_.runPosted();
    }

    TestSupport::ManualScheduler &scheduler_;
    std::vector<std::chrono::steady_clock::time_point> answeredAt_;
};

std::string openAIAnswer(const json &translations) {
    return json{{"choices", json::array({{{"message", {{"content", translations.dump()}}}}})}}.dump();
}

const std::string goodAnswer =
    openAIAnswer({{"translations", json::array({{{"id", "1"}, {"forms", {"Файл"}}}})}});

class AITranslationClientTest : public testing::Test {
protected:
    // Without a model ID the provider's first listed model is used. The loopback address is never
    // contacted, because requests go to the scripted transport.
    AITranslationClient client(AIProvider provider = AIProvider::openai,
                               std::optional<std::string> modelID = std::nullopt) {
        return AITranslationClient::forLoopback(
            AITranslationClient(provider, modelID.value_or(models(provider).front().id), key,
                                "Ukrainian (uk)", 3, std::nullopt, scheduler),
            "http://127.0.0.1:9", transport);
    }

    // Most tests pass a temporary client and drop the returned handle, so a running call must
    // depend on neither. The callback reports a second completion, which is why result has to be
    // reset before the next call.
    AITranslationCall start(const AITranslationClient &c,
                            std::vector<AITranslationRequestItem> items = {{"file", "File", {}, {}, {}}}) {
        return c.translate(std::move(items), &context, [this](Outcome<AITranslations> outcome) {
            EXPECT_FALSE(result) << "completed twice";
            result.emplace(std::move(outcome));
        });
    }

    // Runs posted calls and the timers due within a minute (the longest wait).
    void settle() {
        // Posted calls come first so that a timer they set is already pending when the minute
        // passes. The whole minute elapses even for a 2 second wait, but waits() counts from the
        // answer, so the remainder does not show up in it.
        scheduler.runPosted();
        scheduler.advance(std::chrono::minutes(1));
    }

    const AITranslationError &failure() {
        // A stand-by to return after a failure has been recorded. Its kind is configuration, which
        // one test expects, but the recorded failure still keeps that test from passing.
        static const AITranslationError none = AITranslationError::configuration("no failure");
        if (!result || result->ok()) {
            ADD_FAILURE() << "no failure";
            return none;
        }
        try {
            result->rethrowIfFailed();
        } catch (const AITranslationError &error) {
            // The copy outlives the catch block, so the caller can be given a reference. The next
            // call to failure() replaces it, so the reference should be used at once and not kept.
            failure_ = std::make_unique<AITranslationError>(error);
            return *failure_;
        } catch (const std::exception &error) {
            ADD_FAILURE() << "another error: " << error.what();
        }
        return none;
    }

    // Declared before the transport, which holds a reference to it and so must be built after it
    // and destroyed before it.
    TestSupport::ManualScheduler scheduler;
    ScriptedTransport transport{scheduler};
    QObject context;
    std::optional<Outcome<AITranslations>> result;
    std::unique_ptr<AITranslationError> failure_;
};

TEST_F(AITranslationClientTest, RetriesServerErrorsWithGrowingWaits) {
    start(client());
    settle();
    // Three failures use up the three retries, with the wait doubling each time: 2, 4, then 8
    // seconds. The fourth send succeeds.
    for (int i = 0; i < 3; ++i) {
        transport.respond(503, R"({"error":{"message":"overloaded"}})");
        settle();
    }
    transport.respond(200, goodAnswer);
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value(), (AITranslations{{"file", {"Файл"}}}));
    EXPECT_EQ(transport.waits(), (std::vector<double>{2, 4, 8}));

    // A fourth failure is the result.
    result.reset();
    transport.reset();
    start(client());
    settle();
    // The statuses run from 500 to 503, so the expected 503 and "down 3" show that the last
    // failure is reported, not the first.
    for (int i = 0; i < 4; ++i) {
        transport.respond(500 + i, "down " + std::to_string(i));
        settle();
    }
    EXPECT_EQ(transport.exchanges.size(), 4u);
    EXPECT_EQ(failure().kind(), AITranslationError::Kind::http);
    EXPECT_EQ(failure().status(), 503);
    EXPECT_EQ(failure().description(), "API повернув HTTP 503: down 3");
}

TEST_F(AITranslationClientTest, WaitsAskedForByTheServer) {
    struct Case {
        AIHTTPHeaders headers;
        double wait;
    };
    // A wait is held between 0 and 60 seconds: 120 becomes 60, while -3 or a date already past
    // becomes 0. Milliseconds are scaled, so 1500 gives 1.5. Text that is neither a number nor a
    // date falls back to the ordinary first wait of 2, but nan, inf and the overflowing 1e400
    // count as the maximum.
    const Case cases[] = {
        {{{"Retry-After", "120"}}, 60},
        {{{"retry-after-ms", "1500"}}, 1.5},
        {{{"Retry-After", "-3"}}, 0},
        {{{"Retry-After", "Fri, 13 Mar 2026 12:00:00 GMT"}}, 0},
        {{{"Retry-After", "Sat, 14 Mar 2026 12:00:07 GMT"}}, 7},
        {{{"Retry-After", "whenever"}}, 2},
        {{{"Retry-After", "nan"}}, 60},
        {{{"Retry-After", "inf"}}, 60},
        {{{"Retry-After", "-inf"}}, 0},
        {{{"Retry-After", "1e400"}}, 60},
        {{{"retry-after-ms", "1e308"}}, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.headers.front().first + ": " + c.headers.front().second);
        result.reset();
        transport.reset();
        start(client());
        settle();
        // The date cases are measured against the wall clock, and settle() has just advanced the
        // scheduler by a minute. Setting the clock back makes the date seven seconds after the
        // start give exactly 7.
        scheduler.setWallNow(TestSupport::ManualScheduler::defaultWallStart());
        transport.respond(429, "slow down", c.headers);
        settle();
        transport.respond(200, goodAnswer);
        ASSERT_TRUE(result && result->ok());
        EXPECT_EQ(transport.waits(), std::vector<double>{c.wait});
    }
}

TEST_F(AITranslationClientTest, NetworkFailuresShareTheBudget) {
    start(client());
    settle();
    // A network failure takes the first wait of 2 and the HTTP 500 after it takes the second of 4,
    // so both kinds count on one retry counter.
    transport.failNetwork();
    settle();
    transport.respond(500, "oops");
    settle();
    transport.respond(200, goodAnswer);
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(transport.waits(), (std::vector<double>{2, 4}));

    result.reset();
    transport.reset();
    start(client());
    settle();
    for (int i = 0; i < 4; ++i) {
        // The key is put into the transport's own message to show that masking covers network
        // errors as well as HTTP answers.
        transport.failNetwork(std::string("Could not resolve host for key ") + key);
        settle();
    }
    EXPECT_EQ(transport.exchanges.size(), 4u);
    EXPECT_EQ(failure().kind(), AITranslationError::Kind::transport);
    EXPECT_EQ(failure().description(), "Помилка мережі: Could not resolve host for key [приховано]");
}

TEST_F(AITranslationClientTest, TuningRefusedOnceIsDroppedOnce) {
    start(client(AIProvider::openai, "gpt-6.2-sol"));
    settle();
    EXPECT_NE(transport.exchanges.back()->request.body.find("reasoning_effort"), std::string::npos);
    // The parameter is named in capitals here but sent in lower case, so the match must ignore
    // case. No settle() follows: the resend goes out at once, which the wait of 0 confirms.
    transport.respond(400, R"({"error":{"message":"Unsupported parameter: 'REASONING_EFFORT'"}})");
    ASSERT_EQ(transport.exchanges.size(), 2u);
    EXPECT_EQ(transport.exchanges.back()->request.body.find("reasoning_effort"), std::string::npos);
    EXPECT_EQ(transport.waits(), std::vector<double>{0});
    // The same refusal again is judged as any 400.
    transport.respond(400, R"({"error":{"message":"Unsupported parameter: 'reasoning_effort'"}})");
    EXPECT_EQ(transport.exchanges.size(), 2u);
    EXPECT_EQ(failure().status(), 400);

    // A model without tuning has nothing to drop.
    result.reset();
    transport.reset();
    start(client(AIProvider::openai, "gpt-custom"));
    settle();
    transport.respond(400, R"({"error":{"message":"temperature is not supported"}})");
    EXPECT_EQ(transport.exchanges.size(), 1u);
    EXPECT_EQ(failure().description(), "API повернув HTTP 400: temperature is not supported");
}

TEST_F(AITranslationClientTest, OtherStatusesAreReportedAtOnceWithTheKeyMasked) {
    start(client());
    settle();
    transport.respond(401,
                      std::string(R"({"error":{"message":"Incorrect API key provided: )") + key + "\"}}");
    // No time has passed since the answer, so the count alone could miss a delayed retry. The
    // failure() check below covers that, as it needs the call to have ended already.
    EXPECT_EQ(transport.exchanges.size(), 1u);
    EXPECT_EQ(failure().description(), "API повернув HTTP 401: Incorrect API key provided: [приховано]");
    EXPECT_EQ(failure().retryAfter(), std::nullopt);

    // A redirect is an answer like any other, not a place to go.
    result.reset();
    transport.reset();
    start(client());
    settle();
    transport.respond(307, "", {{"Location", "http://127.0.0.1:10/steal"}});
    EXPECT_EQ(transport.exchanges.size(), 1u);
    EXPECT_EQ(failure().description(), "API повернув HTTP 307: невідома помилка");
}

TEST_F(AITranslationClientTest, UnreadableAnswersAreResentOnce) {
    start(client());
    settle();
    // Valid JSON with no translation in it counts as unreadable. The resend happens inside
    // respond(), without a back-off wait.
    transport.respond(200, openAIAnswer({{"translations", json::array()}}));
    ASSERT_EQ(transport.exchanges.size(), 2u);
    transport.respond(200, openAIAnswer({{"translations", json::array()}}));
    EXPECT_EQ(transport.exchanges.size(), 2u);
    EXPECT_EQ(failure().kind(), AITranslationError::Kind::parse);
    EXPECT_EQ(failure().description(), "Не вдалося розібрати відповідь ШІ: не знайдено жодного перекладу");

    result.reset();
    transport.reset();
    start(client());
    settle();
    // An answer without choices belongs to the same group, and a good second answer makes the call
    // succeed.
    transport.respond(200, R"({"choices":[]})");
    transport.respond(200, goodAnswer);
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(transport.waits(), std::vector<double>{0});
}

TEST_F(AITranslationClientTest, AnswersThatAreNotRetried) {
    struct Case {
        std::string body;
        std::string description;
    };
    // A body that is not JSON at all, or an answer cut off by the length limit, ends the call on
    // the first send. The key sits in the HTML to show that the description does not quote the
    // body.
    const Case cases[] = {
        {std::string("<html>") + key + "</html>", "Відповідь API не є коректним JSON."},
        {R"({"choices":[{"finish_reason":"length","message":{"content":"{\"translations\":["}}]})",
         "Відповідь моделі обрізано через ліміт довжини."},
    };
    for (const auto &c : cases) {
        result.reset();
        transport.reset();
        start(client());
        settle();
        transport.respond(200, c.body);
        EXPECT_EQ(transport.exchanges.size(), 1u);
        ASSERT_TRUE(result && !result->ok());
        EXPECT_EQ(result->errorText(), c.description);
    }
}

TEST_F(AITranslationClientTest, AtMostSixSends) {
    // The sends add up as one first request, one resend without the tuning, one resend after an
    // unreadable answer and three retries: 1 + 1 + 1 + 3 = 6. The first two answers must not use
    // up retries, or the four 503 answers below would not all find an open exchange.
    start(client(AIProvider::openai, "gpt-6.2-sol"));
    settle();
    transport.respond(400, R"({"error":{"message":"reasoning_effort unsupported"}})");
    transport.respond(200, "{\"choices\":[{\"message\":{\"content\":\"no json\"}}]}");
    for (int i = 0; i < 4; ++i) {
        transport.respond(503, "busy");
        settle();
    }
    EXPECT_EQ(transport.exchanges.size(), 6u);
    EXPECT_EQ(failure().status(), 503);
}

TEST_F(AITranslationClientTest, IdsAreRenumberedAndMappedBack) {
    start(client(), {{"a", "One", {}, {}, {}}, {"b", "Two", {}, {}, {}}, {"c", "Three", {}, {}, {}}});
    settle();
    // Parsed twice because the items travel as JSON text inside a string of the request's JSON.
    const json sent = json::parse(
        json::parse(transport.exchanges.back()->request.body)["messages"][1]["content"].get<std::string>());
    EXPECT_EQ(sent["items"][0]["id"], "1");
    EXPECT_EQ(sent["items"][1]["id"], "2");
    EXPECT_EQ(sent["items"][2]["id"], "3");
    // Only "2" was sent, and it maps back to "b". The unknown "7" is dropped, and so is "b", since
    // the caller's own IDs are not accepted in an answer.
    transport.respond(200, openAIAnswer({{"translations", json::array({{{"id", "2"}, {"forms", {"Два"}}},
                                                                       {{"id", "7"}, {"forms", {"Сім"}}},
                                                                       {{"id", "b"}, {"forms", {"Бе"}}}})}}));
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value(), (AITranslations{{"b", {"Два"}}}));
}

TEST_F(AITranslationClientTest, NothingToSendOrNothingSendable) {
    // An empty list succeeds with an empty result and no request, yet still completes only after
    // the call has returned, as other calls do.
    start(client(), {});
    EXPECT_FALSE(result) << "completed within the call";
    settle();
    ASSERT_TRUE(result && result->ok());
    EXPECT_TRUE(result->value().empty());
    EXPECT_TRUE(transport.exchanges.empty());

    result.reset();
    auto c = client();
    // A key containing a line break ends the call with a configuration error before any exchange
    // starts.
    c.apiKey = "sk-abc\r\nX-Evil: 1";
    start(c);
    settle();
    EXPECT_TRUE(transport.exchanges.empty());
    EXPECT_EQ(failure().kind(), AITranslationError::Kind::configuration);
}

TEST_F(AITranslationClientTest, Cancelling) {
    const auto expectCancelled = [this] {
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->ok());
        EXPECT_THROW(result->rethrowIfFailed(), VelaCore::CancellationError);
    };
    // Before the first send: nothing is sent.
    auto call = start(client());
    // start() has only posted the first send, so cancelling here comes ahead of it.
    call.cancel();
    EXPECT_TRUE(call.isFinished());
    settle();
    EXPECT_TRUE(transport.exchanges.empty());
    expectCancelled();

    // During an exchange: the exchange is cut off.
    result.reset();
    call = start(client());
    settle();
    call.cancel();
    EXPECT_TRUE(transport.exchanges.back()->cancelled);
    settle();
    expectCancelled();

    // During a back-off wait: no further send, however long one waits.
    result.reset();
    transport.reset();
    call = start(client());
    settle();
    transport.respond(503, "busy");
    // The one pending timer is the back-off wait. Cancelling must remove it at once, not merely
    // ignore it when it fires.
    EXPECT_EQ(scheduler.pendingTimerCount(), 1u);
    call.cancel();
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
    settle();
    scheduler.advance(std::chrono::minutes(5));
    EXPECT_EQ(transport.exchanges.size(), 1u);
    expectCancelled();
    call.cancel(); // a second cancel changes nothing
    // result is still set from the first cancel, so a second completion would be reported by the
    // callback in start().
    settle();
}

TEST_F(AITranslationClientTest, ContextGoneStopsTheCall) {
    auto owner = std::make_unique<QObject>();
    bool called = false;
    client().translate({{"x", "X", {}, {}, {}}}, owner.get(),
                       [&](Outcome<AITranslations>) { called = true; });
    settle();
    ASSERT_EQ(transport.exchanges.size(), 1u);
    owner.reset();
    // Destroying the context cuts off the exchange as cancel() does, but with no completion
    // afterwards, not even a cancellation error.
    EXPECT_TRUE(transport.exchanges.back()->cancelled);
    settle();
    EXPECT_FALSE(called);
}

} // namespace
