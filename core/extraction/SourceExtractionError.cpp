/*
 * Works out the user-facing description before constructing each error, while the subject and
 * message keep the separate parts for callers.
 */
#include "core/extraction/SourceExtractionError.h"

#include "core/text/Localization.h"

namespace VelaCore {

SourceExtractionError SourceExtractionError::invalidKeyword(std::string spec) {
    // Formatted before the specification is moved into the error, as it is needed in both.
    std::string description = tr("Некоректне ключове слово «%@». Приклади: __, _n:1,2, _x:1,2c.", spec);
    return SourceExtractionError(Kind::invalidKeyword, std::move(spec), {}, std::move(description));
}

SourceExtractionError SourceExtractionError::configuration(std::string message) {
    // The same text serves as message and description, so it is copied before the original is
    // moved away.
    std::string description = message;
    return SourceExtractionError(Kind::configuration, {}, std::move(message), std::move(description));
}

SourceExtractionError SourceExtractionError::file(std::string path, std::string message) {
    // Plain concatenation: the message is localized already and the path is data.
    std::string description = path + ": " + message;
    return SourceExtractionError(Kind::file, std::move(path), std::move(message), std::move(description));
}

} // namespace VelaCore
