/*
 * Runs a real HTTP server on its own thread and answers POST requests from a queue of replies,
 * then from a fallback. The script, the recorded requests and the stop flag are shared between the
 * test and the server's handlers, all under one mutex. A constructor returns once the server is
 * running, so the origin can be used at once; the destructor wakes delayed replies before it stops
 * and joins. The certificates for the TLS variant come from a few openssl commands.
 */
#include "tests/support/app/FakeAIProvider.h"

#if QUILLMARCH_HAVE_HTTPLIB

#include "tests/support/TestSupport.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <stdexcept>

namespace TestSupport {

using nlohmann::json;

FakeAIProvider::FakeAIProvider() {
    server_ = std::make_unique<httplib::Server>();
    serve(false);
}

FakeAIProvider::FakeAIProvider(const std::filesystem::path &certificate, const std::filesystem::path &key) {
    auto server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
    // Checked before any thread starts, so throwing here leaves nothing to join.
    if (!server->is_valid())
        throw std::runtime_error("the fake provider cannot use its certificate");
    server_ = std::move(server);
    serve(true);
}

FakeAIProvider::~FakeAIProvider() {
    {
        // Set under the mutex, so a handler about to wait cannot miss the wake-up between checking
        // the flag and sleeping.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    // Must come before the join: a reply delayed by 30 seconds would otherwise hold up the end of
    // the test for that long.
    stopping_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void FakeAIProvider::serve(bool tls) {
    tls_ = tls;
    // The client may hang up while a reply is being written (cancelled runs): that must not kill the tests.
    std::signal(SIGPIPE, SIG_IGN);
    // One request per connection, so that stopping never waits for an idle kept-alive connection.
    server_->set_keep_alive_max_count(1);
    // Matches a POST to any path. Other methods have no handler, so they are not recorded and use
    // up no scripted reply.
    server_->Post(R"(.*)", [this](const httplib::Request &request, httplib::Response &response) {
        Reply reply;
        Request received{request.path, {}, request.body};
        for (const auto &[name, value] : request.headers)
            received.headers.emplace_back(name, value);
        {
            // One lock covers recording and taking a reply, so with concurrent requests the nth
            // recorded request still gets the nth scripted reply.
            std::unique_lock lock(mutex_);
            requests_.push_back(received);
            if (script_.empty()) {
                // Copied rather than taken, so the fallback can answer any number of requests.
                reply = fallback;
            } else {
                reply = std::move(script_.front());
                script_.pop_front();
            }
            // Waiting releases the mutex, so other requests are served and the test can already
            // see this one recorded while its reply is held.
            if (reply.delay.count() > 0)
                stopping_.wait_for(lock, reply.delay, [this] { return stopped_; });
        }
        response.status = reply.status;
        for (const auto &[name, value] : reply.headers)
            response.set_header(name, value);
        // One line per header, then the body with no blank line between: a last header `X-A: 1`
        // and the body `{}` end the echo as `X-A: 1`, a newline and `{}`.
        if (reply.echoRequest) {
            std::string echo;
            for (const auto &[name, value] : received.headers)
                echo += name + ": " + value + "\n";
            reply.body = echo + received.body;
        }
        response.set_content(reply.body, "application/json");
    });
    // The system picks a free port, so tests running side by side do not collide. It is known
    // before the thread starts, and `origin` relies on it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("the fake provider cannot listen");
    // The thread uses the server through a plain pointer; this holds because the destructor joins
    // before `server_` is destroyed.
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::yield();
}

std::string FakeAIProvider::origin() const {
    return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

// Replaces whatever is left of an earlier script; the requests recorded so far stay.
void FakeAIProvider::script(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    script_.assign(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
}

std::vector<FakeAIProvider::Request> FakeAIProvider::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeAIProvider::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Built as JSON values, so quotes and line breaks in `text` arrive escaped. Providers without a
// case of their own get the chat-completions shape, with the text at `choices[0].message.content`.
std::string FakeAIProvider::answer(VelaUI::AIProvider provider, const std::string &text) {
    switch (provider) {
    case VelaUI::AIProvider::gemini:
        return json{
            {"candidates",
             json::array({{{"content", {{"role", "model"}, {"parts", json::array({{{"text", text}}})}}},
                           {"finishReason", "STOP"}}})}}
            .dump();
    case VelaUI::AIProvider::anthropic:
        return json{{"type", "message"},
                    {"content", json::array({{{"type", "text"}, {"text", text}}})},
                    {"stop_reason", "end_turn"}}
            .dump();
    default:
        return json{{"choices", json::array({{{"index", 0},
                                              {"message", {{"role", "assistant"}, {"content", text}}},
                                              {"finish_reason", "stop"}}})}}
            .dump();
    }
}

// On failure only `error` is filled and the three paths stay empty, so callers check `error`
// first.
TestCertificates TestCertificates::make(const std::filesystem::path &folder) {
    TestCertificates made;
    if (!hasCommand("openssl")) {
        made.error = "openssl is not installed";
        return made;
    }
    const auto path = [&](const char *name) { return shellQuote((folder / name).string()); };
    // The names a client may connect by, covering both hosts that `origin` uses. They go in when
    // the authority signs.
    writeFile(folder / "server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                     "extendedKeyUsage=serverAuth\n"
                                     "basicConstraints=CA:FALSE\n");
    // Three steps: a self-signed authority, a server key with its signing request, and the
    // signature. `set -e` ends the shell at the first failure, so the exit status speaks for all
    // three and not just the last. `-nodes` leaves the keys without a passphrase, which the server
    // could not be asked for.
    const std::string commands =
        "set -e; "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj '/CN=Quillmarch Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
        path("ca.key") + " -out " + path("ca.pem") +
        "; openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' "
        "-keyout " +
        path("server.key") + " -out " + path("server.csr") + "; openssl x509 -req -days 2 -in " +
        path("server.csr") + " -CA " + path("ca.pem") + " -CAkey " + path("ca.key") +
        " -CAcreateserial -extfile " + path("server.ext") + " -out " + path("server.pem") + " 2>&1";
    const auto result = run(commands + " 2>&1");
    if (result.status != 0) {
        made.error = "openssl failed: " + result.out + result.err;
        return made;
    }
    made.authority = folder / "ca.pem";
    made.certificate = folder / "server.pem";
    made.key = folder / "server.key";
    return made;
}

} // namespace TestSupport

#endif
