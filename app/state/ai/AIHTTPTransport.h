#pragma once

// Sends the AI client's HTTP requests off the main thread. The application uses one libcurl transport for
// the whole process; tests may put a scripted one in its place.

#include "app/state/ai/AIHTTP.h"
#include "app/state/platform/Scheduler.h"
#include "core/text/Error.h"

#include <QObject>

#include <functional>
#include <memory>

namespace VelaUI {

// The exchange failed below HTTP: no connection, a time-out, name resolution, TLS, a cut answer.
class AIHTTPTransportError : public VelaCore::Error {
public:
    using Error::Error;
};

class AIHTTPExchange {
public:
    virtual ~AIHTTPExchange() = default;
    // Main thread only. Stops the exchange (closing its connection); its completion never runs afterwards.
    virtual void cancel() = 0;
};

class AIHTTPTransport {
public:
    // The response, or AIHTTPTransportError.
    using Completion = std::function<void(Outcome<AIHTTPResponse>)>;

    virtual ~AIHTTPTransport() = default;

    // Called on the main thread. Sends the request (POST) and runs done on the main thread, unless the
    // exchange was cancelled first or the context is gone. Never follows a redirect: a 3xx is a response.
    virtual std::shared_ptr<AIHTTPExchange> start(AIHTTPRequest request, QObject *context,
                                                  Completion done) = 0;

    // The process's libcurl transport: one worker thread for all exchanges, made on first use.
    static AIHTTPTransport &shared();
};

// The User-Agent of every request: "Quillmarch/" and the version.
std::string aiUserAgent();

} // namespace VelaUI
