// A provider's answer body: the model's text out of its envelope, then the translations out of that text
// (and out of the raw body, as if the model had written it), the error message and the wait it asks for.

#include "app/state/ai/AIJSON.h"
#include "app/state/ai/AIResponseParser.h"
#include "app/state/ai/AITranslationError.h"
#include "core/text/Unicode.h"
#include "fuzz/FuzzInput.h"

#include <chrono>
#include <cstdlib>

using namespace VelaUI;

namespace {

void checkTranslations(std::string_view text) {
    try {
        const auto translations = AIResponseParser::parseTranslations(text);
        if (translations.empty())
            std::abort();
        for (const auto &[id, forms] : translations)
            if (id.empty() || VelaCore::Unicode::trimWhitespaceAndNewlines(id) != id)
                std::abort();
    } catch (const AITranslationError &error) {
        if (error.kind() != AITranslationError::Kind::parse)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    const auto provider = allAIProviders()[input.takeSelector() % allAIProviders().size()];
    const std::string_view body = input.text();
    try {
        checkTranslations(AIResponseParser::extractText(body, provider));
    } catch (const AITranslationError &error) {
        if (error.kind() != AITranslationError::Kind::invalidResponse &&
            error.kind() != AITranslationError::Kind::truncated)
            std::abort();
    } catch (const AIJSONError &) {
    }
    checkTranslations(body);
    const std::string message = AIResponseParser::errorMessage(body, "sk-key");
    if (message.find("sk-key") != std::string::npos)
        std::abort();
    (void)AIResponseParser::retryAfter(
        {{"Retry-After", std::string(body)}, {"retry-after-ms", std::string(body)}},
        std::chrono::system_clock::time_point{});
    return 0;
}
