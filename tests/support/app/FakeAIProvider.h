#pragma once

// A fake language-model service on the loopback address (cpp-httplib), over HTTP or over TLS with a
// certificate the test made. It records every request and answers from a script, in any provider's shape.
// Available when QUILLMARCH_HAVE_HTTPLIB is defined.

#if QUILLMARCH_HAVE_HTTPLIB

#include "app/state/ai/AIHTTP.h"
#include "app/state/ai/AIProvider.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace TestSupport {

class FakeAIProvider {
public:
    struct Reply {
        int status = 200;
        std::string body{};
        VelaUI::AIHTTPHeaders headers{};
        // Held this long before answering (ended early when the fake stops).
        std::chrono::milliseconds delay{0};
        // The body is the request's headers and body as received, in place of `body`.
        bool echoRequest = false;
    };
    struct Request {
        std::string path;
        VelaUI::AIHTTPHeaders headers;
        std::string body;
    };

    // Plain HTTP.
    FakeAIProvider();
    // TLS with this certificate and key (PEM files).
    FakeAIProvider(const std::filesystem::path &certificate, const std::filesystem::path &key);
    ~FakeAIProvider();
    FakeAIProvider(const FakeAIProvider &) = delete;
    FakeAIProvider &operator=(const FakeAIProvider &) = delete;

    // "http://127.0.0.1:PORT", or "https://localhost:PORT" over TLS.
    std::string origin() const;
    // Replies to the next requests in order; once they are used up, `fallback` answers.
    void script(std::vector<Reply> replies);
    Reply fallback{500, R"({"error":{"message":"unscripted request"}})", {}, {}, false};

    std::vector<Request> requests() const;
    std::size_t requestCount() const;

    // A successful answer in the provider's envelope whose model text is `text`.
    static std::string answer(VelaUI::AIProvider provider, const std::string &text);

private:
    void serve(bool tls);

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    bool tls_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::deque<Reply> script_;
    std::vector<Request> requests_;
};

// A test certificate authority and a certificate for localhost and 127.0.0.1 that it signed, made with the
// openssl command; empty when openssl is missing or fails.
struct TestCertificates {
    std::filesystem::path authority; // PEM
    std::filesystem::path certificate;
    std::filesystem::path key;
    std::string error;
    static TestCertificates make(const std::filesystem::path &folder);
};

} // namespace TestSupport

#endif
