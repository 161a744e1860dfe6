#pragma once

#include "core/text/Error.h"

#include <stop_token>

namespace VelaCore {

// Thrown when a cancellable run sees its token stopped; callers turn it into a quiet stop.
class CancellationError : public Error {
public:
    CancellationError() : Error("Cancelled") {}
};

// Cooperative cancellation: long work checks the token at fixed points.
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::stop_token token) : token_(std::move(token)) {}

    bool isCancelled() const noexcept { return token_.stop_requested(); }
    void check() const {
        if (isCancelled())
            throw CancellationError();
    }

private:
    std::stop_token token_;
};

} // namespace VelaCore
