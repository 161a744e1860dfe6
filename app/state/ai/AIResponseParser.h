#pragma once

// Reading what a provider answered: the model's text out of the provider's envelope, the translations out
// of the model's loosely shaped text, and the message and wait of an error answer. Pure functions: no
// state, no I/O, any thread.

#include "app/state/ai/AIHTTP.h"
#include "app/state/ai/AIProvider.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VelaUI {

// Item id → translated forms in plural-form order (possibly none).
using AITranslations = std::map<std::string, std::vector<std::string>>;

namespace AIResponseParser {

// The model's text in a successful answer. Throws AIJSONError when the body is no JSON object or array,
// AITranslationError (truncated, invalidResponse) when the envelope says the output was cut or lacks text.
std::string extractText(std::string_view body, AIProvider provider);

// The translations in the model's text: the whole text as JSON, else the first JSON value found inside
// it that has translations. Throws AITranslationError (parse).
AITranslations parseTranslations(std::string_view text);

// JSON objects and arrays embedded in free text, in text order. The search gives up on text built to
// make it slow (more than a few dozen passes over it); a value deeper than the reader's cap is no value.
std::vector<nlohmann::json> embeddedJSONObjects(std::string_view text);
// Id and value pairs of a parsed answer. Throws AITranslationError (parse) for a value of another shape.
std::vector<std::pair<std::string, nlohmann::json>> translationItems(const nlohmann::json &value);
// The objects of the array that have a text or number "id", with that id.
std::vector<std::pair<std::string, nlohmann::json>> identifiedItems(const nlohmann::json &array);
// The forms an item value gives, or none.
std::optional<std::vector<std::string>> translationForms(const nlohmann::json &value);

// The message of an error answer, with every occurrence of the key replaced by "[приховано]": the
// JSON error message when there is one, else the first 500 characters of the body, else "невідома помилка".
std::string errorMessage(std::string_view body, std::string_view apiKey);
// The text with every occurrence of the key replaced by "[приховано]".
std::string maskKey(std::string_view text, std::string_view apiKey);
// Seconds the answer asks to wait ("retry-after-ms", else "Retry-After" as seconds or an HTTP date),
// unclamped; none when it asks nothing readable.
std::optional<double> retryAfter(const AIHTTPHeaders &headers, std::chrono::system_clock::time_point now);
// Whether an error message names one of the tuning parameters of a request.
bool mentionsTuning(std::string_view message);

// A decimal number that makes up the whole text (no blanks), read the same under every locale. Values
// beyond the range of a double read as infinite or zero.
std::optional<double> readNumber(std::string_view text);

} // namespace AIResponseParser

} // namespace VelaUI
