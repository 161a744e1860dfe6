#pragma once

// An HTTP exchange of the AI client as plain values.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VelaUI {

// Names as written, in the order they came; look them up with headerValue.
using AIHTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, matched without regard to ASCII case.
inline std::optional<std::string_view> headerValue(const AIHTTPHeaders &headers, std::string_view name) {
    for (const auto &[key, value] : headers) {
        if (key.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < key.size(); ++i) {
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            same = lower(key[i]) == lower(name[i]);
        }
        if (same)
            return std::string_view(value);
    }
    return std::nullopt;
}

struct AIHTTPRequest {
    std::string url;
    AIHTTPHeaders headers; // the transport adds User-Agent and the body's length
    std::string body;      // sent with POST
    // Longest wait for the connection or for more data.
    std::chrono::seconds timeout{60};
    // Tests only: a loopback fake may speak plain HTTP, is reached without a proxy and may use its own CA.
    bool loopbackTest = false;
    std::string caFile;
};

struct AIHTTPResponse {
    long status = 0;
    AIHTTPHeaders headers; // of the final response only
    std::string body;
};

} // namespace VelaUI
