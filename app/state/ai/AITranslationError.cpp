/*
 * Builds the failures of one request, pairing the raw message, which the client searches for
 * tuning parameters, with a localized description for the user. The kind steers the client's
 * choice between resending and giving up. Only the http kind carries a status and a wait; the
 * others fill in 0 and none.
 */
#include "app/state/ai/AITranslationError.h"

#include "core/text/Localization.h"

namespace VelaUI {

using VelaCore::tr;

AITranslationError AITranslationError::transport(std::string message) {
    // Formatted before the return, which moves message away; the same order matters in the
    // factories below.
    std::string description = tr("Помилка мережі: %@", message);
    return {Kind::transport, std::move(message), 0, std::nullopt, std::move(description)};
}

AITranslationError AITranslationError::http(std::int64_t status, std::string message,
                                            std::optional<double> retryAfter) {
    std::string description = tr("API повернув HTTP %lld: %@", status, message);
    return {Kind::http, std::move(message), status, retryAfter, std::move(description)};
}

AITranslationError AITranslationError::invalidResponse(std::string message) {
    std::string description = tr("Некоректна відповідь API: %@", message);
    return {Kind::invalidResponse, std::move(message), 0, std::nullopt, std::move(description)};
}

AITranslationError AITranslationError::parse(std::string message) {
    std::string description = tr("Не вдалося розібрати відповідь ШІ: %@", message);
    return {Kind::parse, std::move(message), 0, std::nullopt, std::move(description)};
}

AITranslationError AITranslationError::configuration(std::string message) {
    // A copy, because the same text serves as both message and description.
    std::string description = message;
    return {Kind::configuration, std::move(message), 0, std::nullopt, std::move(description)};
}

AITranslationError AITranslationError::truncated() {
    return {Kind::truncated, {}, 0, std::nullopt, tr("Відповідь моделі обрізано через ліміт довжини.")};
}

AIJSONError::AIJSONError() : Error(tr("Відповідь API не є коректним JSON.")) {}

} // namespace VelaUI
