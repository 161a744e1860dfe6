// The process's HTTP transport for the AI client: libcurl's multi interface on one worker thread. The main
// thread only hands requests over and cancels; curl_multi_wakeup interrupts the worker's wait at once.

#include "app/state/ai/AIHTTPTransport.h"

#include "app/facts/AppBuildInfo.h"
#include "app/state/platform/SystemLibrary.h"
#include "core/text/Localization.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace VelaUI {

namespace {

// Far above any answer of a model with a 16,384-token output limit.
constexpr std::size_t maxBodySize = 8 * 1024 * 1024;
// Counted over the whole exchange: headerBytes is not reset at a new status line, so the headers
// of interim responses use up the same 256 KiB.
constexpr std::size_t maxHeaderSize = 256 * 1024;
// The whole exchange, however busy.
constexpr long resourceTimeoutSeconds = 180;

// libcurl, opened with the first request: it brings TLS, Kerberos, LDAP and a score of other libraries that
// the window needs for nothing else, and loading them took 20 to 50 ms of every window's start.
struct Curl {
    SystemLibrary library;
    VELA_LIBRARY_FUNCTION(global_init, curl_global_init);
    VELA_LIBRARY_FUNCTION(easy_init, curl_easy_init);
    VELA_LIBRARY_FUNCTION(easy_setopt, curl_easy_setopt);
    VELA_LIBRARY_FUNCTION(easy_getinfo, curl_easy_getinfo);
    VELA_LIBRARY_FUNCTION(easy_strerror, curl_easy_strerror);
    VELA_LIBRARY_FUNCTION(easy_cleanup, curl_easy_cleanup);
    VELA_LIBRARY_FUNCTION(slist_append, curl_slist_append);
    VELA_LIBRARY_FUNCTION(slist_free_all, curl_slist_free_all);
    VELA_LIBRARY_FUNCTION(multi_init, curl_multi_init);
    VELA_LIBRARY_FUNCTION(multi_add_handle, curl_multi_add_handle);
    VELA_LIBRARY_FUNCTION(multi_remove_handle, curl_multi_remove_handle);
    VELA_LIBRARY_FUNCTION(multi_perform, curl_multi_perform);
    VELA_LIBRARY_FUNCTION(multi_info_read, curl_multi_info_read);
    VELA_LIBRARY_FUNCTION(multi_poll, curl_multi_poll);
    VELA_LIBRARY_FUNCTION(multi_wakeup, curl_multi_wakeup);
    VELA_LIBRARY_FUNCTION(multi_cleanup, curl_multi_cleanup);

    explicit Curl(const std::string &fileName) : library(fileName) {}
};

// One exchange, shared by the caller, the worker's lists and the queued completion. Whichever lets
// go last destroys it, so a caller that merely drops its pointer does not stop the request.
struct Transfer final : AIHTTPExchange {
    const Curl &curl;
    CURL *easy = nullptr;
    // libcurl keeps the pointer to this list without copying it, so it has to live until the easy
    // handle is cleaned up.
    curl_slist *headerList = nullptr;
    // The easy handle reads the body straight from here while sending; the request must not change
    // once configure has run.
    AIHTTPRequest request;
    std::string userAgent;

    // Worker thread while the transfer runs; main thread once it was handed back.
    AIHTTPResponse response;
    std::size_t headerBytes = 0;
    bool bodyTooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Set on the main thread and read by the worker while the transfer runs, hence atomic.
    std::atomic<bool> cancelled{false};
    CURLM *multi = nullptr;

    explicit Transfer(const Curl &curl) : curl(curl) {}

    // Main thread only.
    QPointer<QObject> context;
    // Tells a caller that passed no context from one whose context has died: the QPointer is null
    // in both cases.
    bool guarded = false;
    AIHTTPTransport::Completion done;

    ~Transfer() override {
        // The handle goes before the header list it still points to. The worker has taken it off
        // the multi handle by then.
        if (easy)
            curl.easy_cleanup(easy);
        curl.slist_free_all(headerList);
    }

    void cancel() override {
        // A second cancel finds the flag already set and does nothing.
        if (cancelled.exchange(true))
            return;
        // Dropping the callback here frees what it captured on the main thread, even if the worker
        // later releases the last reference.
        done = nullptr;
        context.clear();
        // Without this the worker might notice the flag only when its wait of up to a second ends.
        curl.multi_wakeup(multi);
    }

    // Main thread: hands the result to the caller unless cancelled meanwhile.
    void complete(CURLcode code, long status) {
        // cancel and complete both run on the main thread, so the outcome of this check holds
        // until the callback starts.
        if (cancelled || (guarded && !context) || !done)
            return;
        // Moved to the stack first: the callback may call cancel, which clears done, without
        // destroying the function that is running.
        auto fn = std::move(done);
        done = nullptr;
        // CURLE_OK means that the exchange finished, whatever the HTTP status: a 404 or 500 also
        // arrives as a success with its status set.
        if (code == CURLE_OK) {
            response.status = status;
            fn(Outcome<AIHTTPResponse>::success(std::move(response)));
            return;
        }
        // Most precise reason first. For an oversized body libcurl itself knows no more than that
        // the write callback refused data.
        std::string message = bodyTooLarge ? VelaCore::tr("відповідь сервера завелика")
                              : errorBuffer[0] ? std::string(errorBuffer)
                                               : std::string(curl.easy_strerror(code));
        fn(Outcome<AIHTTPResponse>::failure(
            std::make_exception_ptr(AIHTTPTransportError(std::move(message)))));
    }
};

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Runs on the worker inside multi_perform, once per header line. Returning anything but the length
// given makes libcurl abort the transfer.
size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    transfer->headerBytes += length;
    if (transfer->headerBytes > maxHeaderSize)
        return 0;
    const std::string_view line = trimmedBlanks(std::string_view(data, length));
    // Each status line starts a response: what interim responses (100, 103) said is not the answer's.
    if (line.starts_with("HTTP/")) {
        transfer->response.headers.clear();
        return length;
    }
    // The first colon splits, so a value may contain more of them: "Retry-After: 5\r\n" gives
    // "Retry-After" and "5". The blank line that ends the headers has no colon and is skipped.
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
        transfer->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                                std::string(trimmedBlanks(line.substr(colon + 1))));
    return length;
}

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    // Tested before appending, so the stored body never exceeds the cap; one of exactly 8,388,608
    // bytes still passes.
    if (transfer->response.body.size() + length > maxBodySize) {
        transfer->bodyTooLarge = true;
        return 0;
    }
    transfer->response.body.append(data, length);
    return length;
}

// A line break would start another header line, and a NUL would cut the text short when it is
// passed on as a C string.
bool isHeaderSafe(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The mutex guards incoming_ and quit_, the state both threads change. The multi handle belongs to
// the worker while it runs; other threads call just multi_wakeup on it, which libcurl allows from
// any thread.
class CurlTransport final : public AIHTTPTransport {
public:
    // Without a usable libcurl, every request fails at once with the reason.
    explicit CurlTransport(const Curl &curl) : curl_(curl) {
        // multi_ stays null here, which is what start and the destructor test.
        if (!curl_.library.usable())
            return;
        curl_.global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_.multi_init();
        // The thread is joined in the destructor, so it never outlives the object it runs.
        worker_ = std::thread([this] { run(); });
    }

    ~CurlTransport() override {
        if (!multi_)
            return;
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        // The order matters: set the flag, wake the worker, join it, and free the multi handle
        // once nothing uses it.
        curl_.multi_wakeup(multi_);
        worker_.join();
        curl_.multi_cleanup(multi_);
    }

    // A missing library or a bad header throws from here, and done is then not called. Later
    // failures reach done as an outcome.
    std::shared_ptr<AIHTTPExchange> start(AIHTTPRequest request, QObject *context, Completion done) override {
        if (!multi_)
            throw AIHTTPTransportError(curl_.library.usable() ? "curl_multi_init failed"
                                                              : curl_.library.error());
        for (const auto &[name, value] : request.headers)
            if (!isHeaderSafe(name) || !isHeaderSafe(value) || name.find(':') != std::string::npos)
                throw AIHTTPTransportError("invalid header");
        auto transfer = std::make_shared<Transfer>(curl_);
        transfer->request = std::move(request);
        transfer->userAgent = aiUserAgent();
        transfer->multi = multi_;
        transfer->context = context;
        transfer->guarded = context != nullptr;
        transfer->done = std::move(done);
        // Must come before the hand-over: once the transfer is in incoming_, the worker may use
        // its handle at any moment.
        configure(*transfer);
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(transfer);
        }
        // A wake-up sent while the worker is not waiting is kept and ends its next multi_poll at
        // once, so the new request is not missed.
        curl_.multi_wakeup(multi_);
        return transfer;
    }

private:
    // Gives libcurl addresses inside the transfer, which therefore must already be in its final
    // place on the heap.
    void configure(Transfer &transfer) const {
        const AIHTTPRequest &request = transfer.request;
        CURL *easy = curl_.easy_init();
        transfer.easy = easy;
        curl_.easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        // Only HTTPS leaves the machine; a plain loopback fake is for tests.
        curl_.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.loopbackTest ? "http,https" : "https");
        // A redirect would carry the key header to wherever it points.
        curl_.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.caFile.empty())
            curl_.easy_setopt(easy, CURLOPT_CAINFO, request.caFile.c_str());
        if (request.loopbackTest)
            curl_.easy_setopt(easy, CURLOPT_NOPROXY, "*");
        // Keeps libcurl from using signals for time-outs, which would affect the whole
        // multithreaded process.
        curl_.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_.easy_setopt(easy, CURLOPT_POST, 1L);
        curl_.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        // With an explicit size, libcurl does not look for a terminating NUL, so a body containing
        // one is sent whole.
        curl_.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        for (const auto &[name, value] : request.headers)
            transfer.headerList = curl_.slist_append(transfer.headerList, (name + ": " + value).c_str());
        // The body goes at once, without waiting for a "100 Continue".
        transfer.headerList = curl_.slist_append(transfer.headerList, "Expect:");
        curl_.easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);
        curl_.easy_setopt(easy, CURLOPT_USERAGENT, transfer.userAgent.c_str());
        // Idle limit: connecting, and any stretch of 60 seconds without data.
        const long idle = static_cast<long>(request.timeout.count());
        curl_.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, idle);
        // Less than 1 byte per second for idle seconds ends the transfer. The total limit below
        // still applies: with a timeout of 300, the exchange stops at 180.
        curl_.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idle);
        curl_.easy_setopt(easy, CURLOPT_TIMEOUT, resourceTimeoutSeconds);
        curl_.easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_.easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_.easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    }

    // Worker thread.
    void run() {
        // Touched by the worker alone, so it needs no lock. Its references keep each transfer
        // alive while libcurl holds raw pointers into it.
        std::vector<std::shared_ptr<Transfer>> active;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (quit_)
                    break;
                // New transfers are admitted before cancelled ones are dropped and before
                // multi_perform, so one cancelled while still queued is removed without being
                // sent.
                for (auto &transfer : incoming_) {
                    curl_.multi_add_handle(multi_, transfer->easy);
                    active.push_back(std::move(transfer));
                }
                incoming_.clear();
            }
            // Removing a transfer before it completed closes its connection.
            std::erase_if(active, [this](const std::shared_ptr<Transfer> &transfer) {
                if (!transfer->cancelled)
                    return false;
                curl_.multi_remove_handle(multi_, transfer->easy);
                return true;
            });
            int running = 0;
            // Does not block; onHeader and onBody are called from within it.
            curl_.multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg *message = curl_.multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                // Copied out first, because the message is no longer valid after
                // multi_remove_handle.
                CURL *easy = message->easy_handle;
                const CURLcode code = message->data.result;
                const auto found = std::find_if(active.begin(), active.end(), [easy](const auto &transfer) {
                    return transfer->easy == easy;
                });
                if (found == active.end())
                    continue;
                // Takes over the reference before the erase, which might otherwise destroy the
                // transfer and its handle.
                std::shared_ptr<Transfer> transfer = std::move(*found);
                active.erase(found);
                // Stays 0 when no response came, as after a failed connection.
                long status = 0;
                curl_.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                curl_.multi_remove_handle(multi_, easy);
                handBack(std::move(transfer), code, status);
            }
            // Returns early on socket activity, a libcurl timer or a wake-up; 1000 ms is the
            // longest wait.
            curl_.multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Handles must leave the multi handle before the transfers are destroyed and clean them
        // up. Transfers still in incoming_ were never added and are simply released; no completion
        // runs for either.
        for (auto &transfer : active)
            curl_.multi_remove_handle(multi_, transfer->easy);
        std::lock_guard lock(mutex_);
        incoming_.clear();
    }

    // Queued on the application object, which lives on the main thread; dropped once it is gone.
    static void handBack(std::shared_ptr<Transfer> transfer, CURLcode code, long status) {
        QObject *receiver = QCoreApplication::instance();
        if (!receiver)
            return;
        // The queued call owns the transfer, so the response survives until complete has run, even
        // if the caller let go of the exchange.
        QMetaObject::invokeMethod(
            receiver, [transfer = std::move(transfer), code, status] { transfer->complete(code, status); },
            Qt::QueuedConnection);
    }

    const Curl &curl_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Transfer>> incoming_;
    bool quit_ = false;
    CURLM *multi_ = nullptr;
    std::thread worker_;
};

} // namespace

AIHTTPTransport &AIHTTPTransport::shared() {
    // Built by the first call, even with several threads calling at once, and destroyed at process
    // exit, which stops the worker.
    static CurlTransport transport(loadedOnce<Curl>("libcurl.so.4"));
    return transport;
}

std::string aiUserAgent() {
    const std::string version = AppBuildInfo::version;
    // An empty version gives "Quillmarch/dev".
    return "Quillmarch/" + (version.empty() ? std::string("dev") : version);
}

} // namespace VelaUI
