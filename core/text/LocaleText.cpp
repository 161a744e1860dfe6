#include "core/text/LocaleText.h"

#include "core/text/Unicode.h"

#include <memory>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace VelaCore::LocaleText {

std::string formatDate(std::chrono::system_clock::time_point time, std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string pattern16 = Unicode::toUTF16(pattern);
    icu::UnicodeString icuPattern(pattern16.data(), static_cast<int32_t>(pattern16.size()));
    icu::SimpleDateFormat formatter(icuPattern, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return {};
    formatter.adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString out;
    formatter.format(static_cast<UDate>(millis), out);
    return Unicode::fromUTF16(std::u16string_view(out.getBuffer(), static_cast<std::size_t>(out.length())));
}

} // namespace VelaCore::LocaleText
