/*
 * Wraps an ICU converter that turns bytes of a named charset into UTF-8 by way of UTF-16. An
 * object comes only from open() or a move, and owns its converter until it is destroyed or moved
 * from. Failures are reported as an absent result.
 */
#include "core/text/CharsetConverter.h"

#include "core/text/Unicode.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <utility>

namespace VelaCore {

std::optional<CharsetConverter> CharsetConverter::open(std::string_view name) {
    // ICU opens its default converter for an empty name, and c_str() would cut a name at an
    // embedded NUL.
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(std::string(name).c_str(), &status);
    if (U_FAILURE(status) || !cnv)
        return std::nullopt;
    status = U_ZERO_ERROR;
    // ICU's default callback substitutes bad input; the stop callback makes it an error.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        ucnv_close(cnv);
        return std::nullopt;
    }
    return CharsetConverter(cnv);
}

std::optional<std::string> CharsetConverter::canonicalName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const char *canonical = ucnv_getCanonicalName(std::string(name).c_str(), "IANA", &status);
    if (U_FAILURE(status) || !canonical || !*canonical)
        return std::nullopt;
    return std::string(canonical);
}

CharsetConverter::~CharsetConverter() {
    if (converter_)
        ucnv_close(converter_);
}

// The source is left with null, which the destructor skips and toUTF8 answers with an absent
// result.
CharsetConverter::CharsetConverter(CharsetConverter &&other) noexcept
    : converter_(std::exchange(other.converter_, nullptr)) {}

CharsetConverter &CharsetConverter::operator=(CharsetConverter &&other) noexcept {
    if (this != &other) {
        if (converter_)
            ucnv_close(converter_);
        converter_ = std::exchange(other.converter_, nullptr);
    }
    return *this;
}

std::optional<std::string> CharsetConverter::toUTF8(std::string_view bytes) {
    if (!converter_)
        return std::nullopt;
    ucnv_resetToUnicode(converter_);
    std::u16string buffer(std::max<std::size_t>(bytes.size() + 8, 64), u'\0');
    auto *begin = reinterpret_cast<UChar *>(buffer.data());
    UChar *target = begin;
    const char *source = bytes.data();
    const char *sourceLimit = bytes.data() + bytes.size();
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        // The `true` flushes, so a sequence cut off at the end of input counts as an error.
        ucnv_toUnicode(converter_, &target, begin + buffer.size(), &source, sourceLimit, nullptr, true,
                       &status);
        // ICU has advanced `source`, so the next round continues from there. Resizing may move the
        // buffer, hence the recomputed pointers: 100 bytes start with 108 units, then 216.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            std::size_t used = static_cast<std::size_t>(target - begin);
            buffer.resize(buffer.size() * 2);
            begin = reinterpret_cast<UChar *>(buffer.data());
            target = begin + used;
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        break;
    }
    buffer.resize(static_cast<std::size_t>(target - begin));
    return Unicode::fromUTF16(buffer);
}

} // namespace VelaCore
