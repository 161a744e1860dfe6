// The client over real HTTP: the libcurl transport against a fake provider on the loopback address
// (cpp-httplib, also over TLS with a test authority) and against a raw listener for what a library server
// cannot do (interim responses, cut bodies, noticing a client that hangs up). Retry waits run on a virtual
// clock except in the two real-time checks.

#include "app/state/ai/AITranslationClient.h"
#include "app/state/ai/AITranslationError.h"
#include "app/state/platform/QtScheduler.h"
#include "core/extraction/Cancellation.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakeAIProvider.h"
#include "tests/support/app/ManualScheduler.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

using namespace VelaUI;

// The normal run only prepares the folder and starts this same test in a child process, because
// the loader reads LD_LIBRARY_PATH when a process starts. The environment variable sends the child
// to the second half, where the real checks are.
TEST(AICurlTransportTest, WithoutLibcurlEveryRequestFailsAtOnceNamingIt) {
    if (!std::getenv("QUILLMARCH_BROKEN_CURL")) {
        // The loader finds this file first and cannot load it, as with a damaged or missing package.
        TestSupport::TempDir broken;
        TestSupport::writeFile(broken / "libcurl.so.4", "not a library");
        TestSupport::expectChildPassed(TestSupport::rerunCurrentTest(
            "QUILLMARCH_BROKEN_CURL=1 LD_LIBRARY_PATH=" + TestSupport::shellQuote(broken.path().string()) +
            " "));
        return;
    }
    QObject context;
    AIHTTPRequest request;
    request.url = "https://127.0.0.1:9/v1/chat/completions";
    request.body = "{}";
    // The second attempt shows that a failed load is reported again in full, and that the first
    // failure leaves nothing behind that changes the next start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool completed = false;
        try {
            (void)AIHTTPTransport::shared().start(request, &context,
                                                  [&](Outcome<AIHTTPResponse>) { completed = true; });
            ADD_FAILURE() << "a request started without libcurl";
        } catch (const AIHTTPTransportError &error) {
            EXPECT_NE(error.description().find("не вдалося завантажити бібліотеку libcurl.so.4 ("),
                      std::string::npos)
                << error.description();
        }
        // start() has thrown, so the completion must not run as well. Turning the event loop once
        // gives a wrongly queued completion its chance to show up.
        QCoreApplication::processEvents();
        EXPECT_FALSE(completed);
    }
}

#if QUILLMARCH_HAVE_HTTPLIB

using nlohmann::json;
using TestSupport::FakeAIProvider;

namespace {

// A distinctive text, so that a plain substring search finds the key wherever it turns up: in a
// header, a path, a body or an error message.
constexpr char sentinel[] = "sk-SENTINEL-wire-0c7d";

// The reply names the items by their place in the list below, while the result is keyed by their
// own ids: "1" has to come back as "file" and "2" as "files".
const std::string translationsText =
    R"({"translations":[{"id":"1","forms":["Файл"]},{"id":"2","forms":["%d файл","%d файли","%d файлів"]}]})";
// The first item has no plural and gets one form. The second has one and gets three, the number of
// forms the fixture passes to the client.
const std::vector<AITranslationRequestItem> items = {
    {"file", "File", std::nullopt, "menu", std::nullopt},
    {"files", "%d file", "%d files", std::nullopt, std::nullopt},
};
const AITranslations expected = {{"file", {"Файл"}}, {"files", {"%d файл", "%d файли", "%d файлів"}}};

// Answers each connection with the next raw reply; an empty reply (or none left) answers nothing and waits
// for the client to hang up.
class RawServer {
public:
    // The port stays zero in the cleared address, so the kernel picks a free one at bind and
    // getsockname reads it back. That is why the three calls must run in this order.
    explicit RawServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("the raw server cannot listen");
        port_ = ntohs(address.sin_port);
        stop_ = eventfd(0, EFD_CLOEXEC);
        // Started last: the thread polls the listener and the stop descriptor from its first step,
        // so both must exist by then.
        thread_ = std::thread([this] { run(); });
    }
    // Nobody reads the event descriptor back, so after one write it stays readable and every later
    // wait in the thread ends at once. The descriptors are closed after the join because the
    // thread may still be polling them until then.
    ~RawServer() {
        const std::uint64_t one = 1;
        (void)!write(stop_, &one, sizeof one);
        thread_.join();
        close(listener_);
        close(stop_);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }
    int requestsRead() const { return requestsRead_; }
    // Once this is true, hungUpAt() holds the time of the hang-up; before that it is only the
    // default time point.
    bool clientHungUp() const { return hungUp_; }
    std::chrono::steady_clock::time_point hungUpAt() const { return hungUpAt_.load(); }

private:
    // False when the server is stopping.
    bool waitReadable(int fd) {
        // The stop descriptor is polled together with the one of interest and there is no timeout,
        // so the destructor can end a wait on a client that never sends anything.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            const int ready = poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            // Stopping wins when both descriptors are ready. A poll error other than an
            // interruption also ends the wait with false.
            return ready > 0 && !(fds[1].revents & POLLIN);
        }
    }

    // Header names ignore case, so the search runs on a lower-case copy. The name with its colon
    // is 15 characters long and stoul skips the blank after it: "Content-Length: 12" gives 12.
    // Without the header the body counts as empty.
    static std::size_t contentLength(std::string head) {
        for (char &c : head)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = head.find("content-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
    }

    // Connections are served one after another, and the reply is chosen by the number of the
    // connection, not of the request. A script for several attempts therefore relies on the client
    // opening a new connection for each, which the replies ask for with "Connection: close".
    void run() {
        for (std::size_t index = 0;; ++index) {
            if (!waitReadable(listener_))
                return;
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++connections_;
            serve(connection, index < replies_.size() ? replies_[index] : std::string());
            close(connection);
        }
    }

    // Reads one whole request before answering, so the client is never cut off while it is still
    // sending. Returning early leaves the closing of the connection to run().
    void serve(int connection, const std::string &reply) {
        std::string data;
        std::size_t needed = std::string::npos;
        char buffer[4096];
        // The length is unknown until the blank line after the headers has arrived. With 120 bytes
        // before that blank line and a Content-Length of 30, needed becomes 120 + 4 + 30 = 154.
        while (needed == std::string::npos || data.size() < needed) {
            const std::size_t headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos && needed == std::string::npos) {
                needed = headEnd + 4 + contentLength(data.substr(0, headEnd));
                // Back to the loop condition without reading: the body may have come in the same
                // packet as the headers, and another wait would then be for bytes that never come.
                continue;
            }
            if (!waitReadable(connection))
                return;
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        // Counted only when the request is complete, so a test that sees the number rise knows the
        // client has nothing left to send and is waiting for the answer.
        ++requestsRead_;
        if (!reply.empty()) {
            (void)send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            // run() closes the connection next. For a reply shorter than its Content-Length, this
            // close is what cuts the body off.
            return;
        }
        // The stalled answer: whatever still arrives is dropped, and the end of the stream or a
        // read error is taken as the client hanging up.
        for (;;) {
            if (!waitReadable(connection))
                return;
            if (recv(connection, buffer, sizeof buffer, 0) <= 0) {
                // The time is stored before the flag, so a test thread that sees the flag set
                // reads the matching time.
                hungUpAt_ = std::chrono::steady_clock::now();
                hungUp_ = true;
                return;
            }
        }
    }

    std::vector<std::string> replies_;
    int listener_ = -1;
    int stop_ = -1;
    int port_ = 0;
    std::thread thread_;
    // The server thread writes these four while the test thread polls them, hence the atomics.
    // They are initialised before the constructor's body starts the thread.
    std::atomic<int> connections_{0};
    std::atomic<int> requestsRead_{0};
    std::atomic<bool> hungUp_{false};
    std::atomic<std::chrono::steady_clock::time_point> hungUpAt_{};
};

// The process's transport, with the virtual times at which requests went out and answers came back.
class RecordingTransport final : public AIHTTPTransport {
public:
    explicit RecordingTransport(Scheduler &scheduler) : scheduler_(scheduler) {}

    std::shared_ptr<AIHTTPExchange> start(AIHTTPRequest request, QObject *context, Completion done) override {
        // The send is stamped before the real exchange begins, so it carries the virtual time at
        // which the client decided to send.
        times_->sends.push_back(scheduler_.steadyNow());
        // The completion shares ownership of the recorded times instead of pointing to this
        // object, so an answer can still be recorded after the transport is gone. The scheduler is
        // held by reference and has to outlive every pending exchange.
        return AIHTTPTransport::shared().start(std::move(request), context,
                                               [times = times_, &scheduler = scheduler_,
                                                done = std::move(done)](Outcome<AIHTTPResponse> outcome) {
                                                   // Stamped before the answer is passed on, so that
                                                   // the wait is measured from the arrival and not from
                                                   // whatever the client does in response.
                                                   times->answers.push_back(scheduler.steadyNow());
                                                   done(std::move(outcome));
                                               });
    }

    std::size_t sends() const { return times_->sends.size(); }
    // Each wait runs from an answer to the following send, so the duration of the exchanges
    // themselves is left out. Sends at 0, 1 and 64 seconds with answers at 0 and 60 give waits of
    // 1 and 4. A send whose preceding answer was not recorded is skipped.
    std::vector<double> waits() const {
        std::vector<double> result;
        for (std::size_t i = 1; i < times_->sends.size() && i <= times_->answers.size(); ++i)
            result.push_back(
                std::chrono::duration<double>(times_->sends[i] - times_->answers[i - 1]).count());
        return result;
    }

private:
    struct Times {
        std::vector<std::chrono::steady_clock::time_point> sends;
        std::vector<std::chrono::steady_clock::time_point> answers;
    };
    Scheduler &scheduler_;
    std::shared_ptr<Times> times_ = std::make_shared<Times>();
};

class AITranslationTransportTest : public testing::Test {
protected:
    // Builds an ordinary client with the first model listed for the provider and then points it to
    // a loopback origin and the recording transport. The CA file matters only for the test that
    // serves TLS.
    AITranslationClient client(AIProvider provider, const std::string &origin,
                               const std::string &caFile = {}) {
        return AITranslationClient::forLoopback(AITranslationClient(provider, models(provider).front().id,
                                                                    sentinel, "Ukrainian (uk)", 3,
                                                                    "n%10==1 ? 0 : 1", scheduler),
                                                origin, transport, caFile);
    }

    // Most tests drop the returned call and the temporary client at once, and the translation
    // still runs to its end: dropping the handle does not cancel. The callback writes to the
    // fixture, so a test that starts a second call has to reset the result first, or finishes()
    // would return at once with the old one.
    AITranslationCall start(const AITranslationClient &c) {
        return c.translate(items, &context,
                           [this](Outcome<AITranslations> outcome) { result.emplace(std::move(outcome)); });
    }

    // Lets the exchanges run; retry waits pass at once on the virtual clock.
    bool finishes() {
        // qWaitFor turns the real Qt event loop, which brings in the network answers, while the
        // condition drives the virtual scheduler. Both are needed, since neither runs the other's
        // work.
        return QTest::qWaitFor(
            [this] {
                // Posted work goes first because it may produce the result or set the retry timer
                // that the next step looks for.
                scheduler.runPosted();
                // The clock moves only while a timer is pending and no result is there. A minute
                // is far more than the waits of a few seconds checked in these tests, so one step
                // is enough for a retry.
                if (!result && scheduler.pendingTimerCount() > 0)
                    scheduler.advance(std::chrono::minutes(1));
                return result.has_value();
            },
            60000); // a TLS failure loads the system's authorities: slow under the sanitizers on a busy
                    // machine
    }

    // Can be called in any state: without a failure it returns a placeholder, so a comparison
    // fails with a readable text instead of reading a result that is not there.
    std::string errorText() const { return result && !result->ok() ? result->errorText() : "(no failure)"; }

    TestSupport::ManualScheduler scheduler;
    // Takes the scheduler by reference, so it has to be declared after it.
    RecordingTransport transport{scheduler};
    QObject context;
    std::optional<Outcome<AITranslations>> result;
};

TEST_F(AITranslationTransportTest, EachProviderOverTheWire) {
    struct Row {
        AIProvider provider;
        const char *path;
        const char *keyHeader;
        std::string keyValue;
    };
    const Row rows[] = {
        {AIProvider::openai, "/v1/chat/completions", "Authorization", std::string("Bearer ") + sentinel},
        {AIProvider::anthropic, "/v1/messages", "x-api-key", sentinel},
        {AIProvider::gemini, "/v1beta/models/gemini-4-hydrogen:generateContent", "x-goog-api-key", sentinel},
        {AIProvider::xai, "/v1/chat/completions", "Authorization", std::string("Bearer ") + sentinel},
        {AIProvider::deepseek, "/chat/completions", "Authorization", std::string("Bearer ") + sentinel},
        {AIProvider::zai, "/api/paas/v4/chat/completions", "Authorization",
         std::string("Bearer ") + sentinel},
        {AIProvider::kimi, "/v1/chat/completions", "Authorization", std::string("Bearer ") + sentinel},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(rawValue(row.provider));
        // A new fake for each provider, so the list of requests below holds this row's request
        // alone.
        FakeAIProvider fake;
        // The translations come wrapped in a Markdown code fence, so a passing row also shows that
        // the fence is removed before the JSON is parsed.
        fake.script({{200, FakeAIProvider::answer(row.provider, "```json\n" + translationsText + "\n```")}});
        result.reset();
        start(client(row.provider, fake.origin()));
        ASSERT_TRUE(finishes());
        ASSERT_TRUE(result->ok()) << errorText();
        EXPECT_EQ(result->value(), expected);

        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto &request = requests.front();
        EXPECT_EQ(request.path, row.path);
        EXPECT_EQ(headerValue(request.headers, row.keyHeader), row.keyValue);
        EXPECT_EQ(headerValue(request.headers, "Content-Type"), "application/json");
        EXPECT_EQ(headerValue(request.headers, "User-Agent"), aiUserAgent());
        // libcurl can add this header to large posts on its own and then hold the body back for an
        // interim answer. Its absence shows that the transport suppresses it.
        EXPECT_EQ(headerValue(request.headers, "Expect"), std::nullopt);
        EXPECT_EQ(aiUserAgent(), "Quillmarch/" QUILLMARCH_VERSION);
        // The key is in its one header and nowhere else.
        int carriers = 0;
        // Counts the headers whose value contains the key anywhere, so "Bearer " followed by the
        // key counts too. A total of one, together with the exact value checked above, means no
        // second header repeats it.
        for (const auto &[name, value] : request.headers)
            carriers += value.find(sentinel) != std::string::npos;
        EXPECT_EQ(carriers, 1);
        EXPECT_EQ(request.body.find(sentinel), std::string::npos);
        EXPECT_EQ(request.path.find(sentinel), std::string::npos);
        EXPECT_TRUE(json::accept(request.body));
    }
}

TEST_F(AITranslationTransportTest, RetriesOverTheWire) {
    FakeAIProvider fake;
    fake.script({{503, R"({"error":{"message":"overloaded"}})", {{"Retry-After", "1"}}},
                 {500, "internal"},
                 {200, FakeAIProvider::answer(AIProvider::openai, translationsText)}});
    start(client(AIProvider::openai, fake.origin()));
    ASSERT_TRUE(finishes());
    ASSERT_TRUE(result->ok()) << errorText();
    // The first wait is the one second of Retry-After. The 500 names no wait, so the back-off
    // applies, and as this is the second retry it is already at its second step: 4 seconds, not
    // the 2 seconds of a first retry.
    EXPECT_EQ(transport.waits(), (std::vector<double>{1, 4}));
    EXPECT_EQ(fake.requestCount(), 3u);
}

TEST_F(AITranslationTransportTest, InterimResponsesAndCutBodies) {
    const std::string good = FakeAIProvider::answer(AIProvider::openai, translationsText);
    // Three replies for three connections. The second promises 500 bytes and sends 12 before the
    // connection closes, which has to count as a failed attempt and not as a short answer.
    RawServer server({
        // The interim response's Retry-After is not the final answer's.
        "HTTP/1.1 103 Early Hints\r\nRetry-After: 1\r\nLink: </style.css>; rel=preload\r\n\r\n"
        "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy",
        // Cut off before the promised length.
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\nConnection: "
        "close\r\n\r\n"
        "{\"choices\":[",
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(good.size()) + "\r\nConnection: close\r\n\r\n" + good,
    });
    start(client(AIProvider::openai, server.origin()));
    ASSERT_TRUE(finishes());
    ASSERT_TRUE(result->ok()) << errorText();
    EXPECT_EQ(result->value(), expected);
    // The final 429 names no wait, so the first back-off step of 2 seconds applies; a first wait
    // of 1 would mean the interim header had leaked into the answer. The cut body then brings the
    // second step of 4 seconds.
    EXPECT_EQ(transport.waits(), (std::vector<double>{2, 4}));
}

TEST_F(AITranslationTransportTest, HostileBodiesNeitherCrashNorStall) {
    FakeAIProvider fake;
    std::string garbage;
    // Cycles through an opening bracket, an opening brace, a quote and a backslash, 50000 times
    // over, so that nesting, strings and escapes are all left open.
    for (int i = 0; i < 200000; ++i)
        garbage += "[{\"\\"[i % 4];
    // Four replies serve three calls. A body that is not JSON fails at once, so the first two
    // calls use one reply each. The third call gets valid JSON whose message text cannot be
    // parsed, and it asks once more before giving up.
    fake.script({{200, std::string(200000, '[') + std::string(200000, ']')},
                 {200, garbage},
                 {200, R"({"choices":[{"message":{"content":")" + std::string(100000, '[') + R"("}}]})"},
                 {200, R"({"choices":[{"message":{"content":")" + std::string(100000, '[') + R"("}}]})"}});
    QElapsedTimer timer;
    for (const char *expectedText :
         {"Відповідь API не є коректним JSON.", "Відповідь API не є коректним JSON.",
          "Не вдалося розібрати відповідь ШІ: відповідь не містить JSON"}) {
        result.reset();
        // Restarted for every call, so the limit of two seconds applies to each one and a slow
        // parse cannot hide behind the fast ones.
        timer.start();
        start(client(AIProvider::openai, fake.origin()));
        ASSERT_TRUE(finishes());
        EXPECT_EQ(errorText(), expectedText);
        EXPECT_LT(timer.elapsed(), 2000);
    }
    EXPECT_EQ(fake.requestCount(), 4u);
}

TEST_F(AITranslationTransportTest, RedirectsAreNotFollowed) {
    // The redirect points to a live server, so a client that followed it would be counted there
    // instead of failing unnoticed.
    FakeAIProvider elsewhere;
    FakeAIProvider fake;
    // A 307 asks for the same method and body at the new address, so following it would repeat the
    // whole request, possibly with the key header, at a server the user did not choose.
    fake.script({{307, "", {{"Location", elsewhere.origin() + "/v1/chat/completions"}}}});
    start(client(AIProvider::openai, fake.origin()));
    ASSERT_TRUE(finishes());
    EXPECT_EQ(errorText(), "API повернув HTTP 307: невідома помилка");
    EXPECT_EQ(fake.requestCount(), 1u);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(AITranslationTransportTest, TheKeyStaysOutOfEveryError) {
    // Servers that echo the request, key header included.
    FakeAIProvider fake;
    fake.script({{401, "", {}, {}, true}, {200, "", {}, {}, true}, {403, "", {}, {}, true}});
    const struct {
        AIProvider provider;
        const char *opening;
        bool echoedKeyShown; // masked
    } cases[] = {
        {AIProvider::openai, "API повернув HTTP 401: ", true},
        {AIProvider::openai, "Відповідь API не є коректним JSON.", false},
        {AIProvider::anthropic, "API повернув HTTP 403: ", true},
    };
    for (const auto &c : cases) {
        result.reset();
        start(client(c.provider, fake.origin()));
        ASSERT_TRUE(finishes());
        const std::string text = errorText();
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the message begins with the opening.
        EXPECT_EQ(text.rfind(c.opening, 0), 0u) << text;
        EXPECT_EQ(text.find(sentinel), std::string::npos) << text;
        // Seeing the mask proves that the echoed key did reach the message and was replaced there.
        // The JSON error quotes nothing from the body, so no mask may appear in it.
        EXPECT_EQ(text.find("[приховано]") != std::string::npos, c.echoedKeyShown) << text;
    }
    EXPECT_EQ(fake.requestCount(), 3u);

    // Nothing listens on a port just given back.
    std::string closedOrigin;
    {
        FakeAIProvider gone;
        closedOrigin = gone.origin();
    }
    result.reset();
    // The transport keeps counting through the whole test, so only the difference belongs to this
    // call.
    const std::size_t sendsBefore = transport.sends();
    start(client(AIProvider::openai, closedOrigin));
    ASSERT_TRUE(finishes());
    EXPECT_EQ(errorText().rfind("Помилка мережі: ", 0), 0u) << errorText();
    EXPECT_EQ(errorText().find(sentinel), std::string::npos);
    // The first attempt and three retries: a refused connection is treated as a passing fault
    // before the call gives up.
    EXPECT_EQ(transport.sends() - sendsBefore, 4u);
}

TEST_F(AITranslationTransportTest, TLSWithTheTestAuthorityOnly) {
    TestSupport::TempDir folder;
    const auto certificates = TestSupport::TestCertificates::make(folder.path());
    if (!certificates.error.empty())
        GTEST_SKIP() << certificates.error;
    FakeAIProvider fake(certificates.certificate, certificates.key);
    fake.fallback = {200, FakeAIProvider::answer(AIProvider::gemini, translationsText)};
    ASSERT_EQ(fake.origin().rfind("https://localhost:", 0), 0u);

    start(client(AIProvider::gemini, fake.origin(), certificates.authority.string()));
    ASSERT_TRUE(finishes());
    ASSERT_TRUE(result->ok()) << errorText();
    EXPECT_EQ(fake.requestCount(), 1u);

    // Without the authority the fake's certificate is not trusted: no request reaches it.
    result.reset();
    // The handshake fails before any HTTP is sent, which the fake cannot see. The count stays at
    // the one request of the first call, and the error arrives as a network error.
    start(client(AIProvider::gemini, fake.origin()));
    ASSERT_TRUE(finishes());
    EXPECT_EQ(errorText().rfind("Помилка мережі: ", 0), 0u) << errorText();
    EXPECT_EQ(errorText().find(sentinel), std::string::npos);
    EXPECT_EQ(fake.requestCount(), 1u);
}

TEST_F(AITranslationTransportTest, PlainHTTPOnlyForLoopbackTests) {
    FakeAIProvider fake;
    AIHTTPRequest request;
    request.url = fake.origin() + "/v1/chat/completions";
    request.body = "{}";
    std::optional<Outcome<AIHTTPResponse>> answer;
    // The shared transport is called directly instead of through a client made by forLoopback. The
    // plain http URL is refused through the completion, not by an exception, and the fake's count
    // of zero shows that nothing was sent.
    auto exchange = AIHTTPTransport::shared().start(
        request, &context, [&](Outcome<AIHTTPResponse> outcome) { answer.emplace(std::move(outcome)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_FALSE(answer->ok());
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(AITranslationTransportTest, CancellingIsPromptAndFinal) {
    // Cancellation arrives as a failed outcome that rethrows as CancellationError, so the callback
    // does run once more after cancel().
    const auto expectCancelled = [this] {
        ASSERT_TRUE(result && !result->ok());
        EXPECT_THROW(result->rethrowIfFailed(), VelaCore::CancellationError);
    };
    // During a stalled answer: the call ends at once and the connection is closed.
    {
        // Without replies the server reads the request and then stays silent, so the exchange
        // hangs until the client ends it.
        RawServer server({});
        auto call = start(client(AIProvider::openai, server.origin()));
        // Waiting until the request has been read makes sure that cancel() hits an exchange in
        // progress and not one still connecting.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                scheduler.runPosted();
                return server.requestsRead() == 1;
            },
            10000));
        QElapsedTimer timer;
        timer.start();
        const auto cancelledAt = std::chrono::steady_clock::now();
        call.cancel();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                scheduler.runPosted();
                return result.has_value();
            },
            1000));
        EXPECT_LT(timer.elapsed(), 300);
        expectCancelled();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.clientHungUp(); }, 1000));
        // The server thread took this time itself, so the polling interval of the wait above is
        // not part of the measurement.
        EXPECT_LT(server.hungUpAt() - cancelledAt, std::chrono::milliseconds(300));
        EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
        // Five virtual minutes would fire any retry still scheduled. The counts below stay at one,
        // so cancelling left none behind.
        scheduler.advance(std::chrono::minutes(5));
        EXPECT_EQ(transport.sends(), 1u);
        EXPECT_EQ(server.connections(), 1);
    }
    // During a back-off wait.
    {
        FakeAIProvider fake;
        fake.script({{503, "busy"}});
        result.reset();
        auto call = start(client(AIProvider::openai, fake.origin()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                scheduler.runPosted();
                // The one pending timer is the back-off after the 503, so at this point no
                // exchange is in flight.
                return scheduler.pendingTimerCount() == 1;
            },
            10000));
        QElapsedTimer timer;
        timer.start();
        call.cancel();
        // Running the posted work is enough here. With no connection to close, the event loop does
        // not have to turn before the outcome arrives.
        scheduler.runPosted();
        EXPECT_LT(timer.elapsed(), 300);
        expectCancelled();
        scheduler.advance(std::chrono::minutes(5));
        scheduler.runPosted();
        EXPECT_EQ(fake.requestCount(), 1u);
        // The count runs on from the first case: one send there and one here.
        EXPECT_EQ(transport.sends(), 2u);
    }
    // Before the first send.
    {
        FakeAIProvider fake;
        result.reset();
        // start() only posts the first send. Cancelling before runPosted() therefore lets nothing
        // out, and the transport's count stays at two.
        auto call = start(client(AIProvider::openai, fake.origin()));
        call.cancel();
        scheduler.runPosted();
        expectCancelled();
        EXPECT_EQ(transport.sends(), 2u);
        EXPECT_EQ(fake.requestCount(), 0u);
    }
}

// Real waits and a real main loop from here on.
class AITranslationRealTimeTest : public testing::Test {
protected:
    // The Qt scheduler works from the event loop itself, so these tests need neither runPosted()
    // nor advance(): waiting with qWaitFor is enough.
    AITranslationClient client(const std::string &origin) {
        return AITranslationClient::forLoopback(AITranslationClient(AIProvider::openai, "gpt-6.1-terra",
                                                                    sentinel, "Ukrainian (uk)", 3,
                                                                    std::nullopt, scheduler),
                                                origin, AIHTTPTransport::shared());
    }

    VelaUI::QtScheduler scheduler;
    QObject context;
    std::optional<Outcome<AITranslations>> result;
};

TEST_F(AITranslationRealTimeTest, BacksOffForTwoSeconds) {
    FakeAIProvider fake;
    fake.script({{503, "busy"}, {200, FakeAIProvider::answer(AIProvider::openai, translationsText)}});
    QElapsedTimer timer;
    timer.start();
    client(fake.origin()).translate(items, &context, [this](Outcome<AITranslations> o) {
        result.emplace(std::move(o));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 15000));
    ASSERT_TRUE(result->ok()) << result->errorText();
    // The lower limit sits a little under two seconds to allow for timers that fire early. The
    // upper one stays below four seconds, the next back-off step.
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_LT(timer.elapsed(), 4000);
}

TEST_F(AITranslationRealTimeTest, MainThreadKeepsTurningDuringAStall) {
    FakeAIProvider fake;
    fake.script({{200,
                  FakeAIProvider::answer(AIProvider::openai, translationsText),
                  {},
                  std::chrono::milliseconds(2000)}});
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // restart() returns the time since the last tick and starts counting anew, so the largest
    // value is the longest time the main thread was held up.
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    QElapsedTimer timer;
    timer.start();
    // Has to run before the first tick, because restarting a timer that was never started is
    // undefined.
    sinceTick.start();
    ticker.start(10);
    client(fake.origin()).translate(items, &context, [this](Outcome<AITranslations> o) {
        result.emplace(std::move(o));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 15000));
    ticker.stop();
    ASSERT_TRUE(result->ok()) << result->errorText();
    // Shows that the stall really took place. Without it, a short gap would prove nothing.
    EXPECT_GE(timer.elapsed(), 1900);
    // Far below the two-second stall, with room for a loaded machine that holds the thread back a while.
    EXPECT_LT(longestGap, 700);
}

} // namespace

#else

// Stands in for all the loopback tests, those with the raw server included, so that a build
// without the library reports a skip instead of silently running fewer tests.
TEST(AITranslationTransportTest, NeedsTheFakeProvider) {
    GTEST_SKIP() << "cpp-httplib is not installed (package libcpp-httplib-dev): no loopback fake provider";
}

#endif
