/*
 * Builds each parse error with a localized description for the base class, beside the bare line
 * and message.
 */
#include "core/po/POParseError.h"

#include "core/text/Localization.h"

namespace VelaCore {

POParseError POParseError::syntax(std::int64_t line, std::string message) {
    // Formatted before the return, which moves `message` away.
    std::string description = tr("Рядок %lld: %@", line, message);
    return POParseError(Kind::syntax, line, std::move(message), std::move(description));
}

// No line applies, so line is 0 and message empty.
POParseError POParseError::invalidEncoding() {
    return POParseError(Kind::invalidEncoding, 0, {},
                        tr("Не вдалося визначити кодування файлу. Підтримуються UTF-8 та Latin-1."));
}

} // namespace VelaCore
