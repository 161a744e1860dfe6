/*
 * Hands UTF-8 text to ICU for dates, language names, capitalization and name order, and brings the
 * answers back as UTF-8. Text crosses through toICU and fromICU where a UnicodeString is needed,
 * and language tags go through localeID before ICU sees them. The three date functions differ only
 * in the formatter they build; formatWith then owns it, sets the time zone and formats.
 * NameCollator asks two ICU collators in turn and leaves ties to code-point order. When ICU cannot
 * make a formatter, a name or a collator, the result is an empty string, an absent value or a
 * skipped comparison step.
 */
#include "core/text/LocaleText.h"

#include "core/text/Unicode.h"

#include <algorithm>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

namespace VelaCore::LocaleText {

namespace {
icu::UnicodeString toICU(std::string_view text) {
    std::u16string utf16 = Unicode::toUTF16(text);
    // The UnicodeString copies the UTF-16 units, so `utf16` may go away on return.
    return icu::UnicodeString(utf16.data(), static_cast<int32_t>(utf16.size()));
}

std::string fromICU(const icu::UnicodeString &text) {
    return Unicode::fromUTF16(std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length())));
}

// ICU locale identifiers use "_"; interface languages may come as BCP 47 tags ("pt-BR").
std::string localeID(std::string_view language) {
    // The copy also supplies the terminating zero that ICU's C-string parameters need and a
    // string_view does not promise.
    std::string id(language);
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}
} // namespace

namespace {
// `time` in the host's current time zone; empty without a formatter.
std::string formatWith(icu::DateFormat *made, std::chrono::system_clock::time_point time) {
    // Ownership is taken first, so the formatter is freed on every path out.
    std::unique_ptr<icu::DateFormat> formatter(made);
    if (!formatter)
        return {};
    // adoptTimeZone takes over the zone object, so nothing here deletes it.
    formatter->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    // UDate counts milliseconds since the Unix epoch; anything finer is cut off.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString out;
    formatter->format(static_cast<UDate>(millis), out);
    return fromICU(out);
}
} // namespace

std::string formatDate(std::chrono::system_clock::time_point time, std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter =
        std::make_unique<icu::SimpleDateFormat>(toICU(pattern), icu::Locale("en_US_POSIX"), status);
    // A rejected pattern leaves while the unique_ptr still owns the formatter; release() hands it
    // on only once it is usable.
    if (U_FAILURE(status))
        return {};
    return formatWith(formatter.release(), time);
}

std::string mediumDateTime(std::chrono::system_clock::time_point time, std::string_view locale) {
    icu::Locale where(localeID(locale).c_str());
    // The factory signals failure with a null pointer, which formatWith turns into an empty
    // string.
    return formatWith(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, where),
        time);
}

std::string mediumTime(std::chrono::system_clock::time_point time, std::string_view locale) {
    icu::Locale where(localeID(locale).c_str());
    return formatWith(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, where), time);
}

std::optional<std::string> languageDisplayName(std::string_view code, std::string_view language) {
    std::string codeID = localeID(code), languageID = localeID(language);
    UErrorCode status = U_ZERO_ERROR;
    std::u16string buffer(256, u'\0');
    int32_t length = uloc_getDisplayName(codeID.c_str(), languageID.c_str(), buffer.data(),
                                         static_cast<int32_t>(buffer.size()), &status);
    // On overflow ICU returns the full length it needs: a name of 300 units fails in the 256-unit
    // buffer and returns 300. The status must be cleared before the second call, since ICU
    // functions do nothing when entered with a failure code.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.assign(static_cast<std::size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = uloc_getDisplayName(codeID.c_str(), languageID.c_str(), buffer.data(), length, &status);
    }
    // The default-locale warning means the name came from the machine's locale or is the code itself.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return std::nullopt;
    // Cuts off the zero padding behind the name.
    buffer.resize(static_cast<std::size_t>(length));
    return Unicode::fromUTF16(buffer);
}

// With "istanbul" in Turkish the first cluster is the one byte "i"; it becomes the two-byte "İ"
// and "stanbul" is appended unchanged. Empty text leaves firstLength at 0 and gives an empty
// result.
std::string uppercasingFirstCharacter(std::string_view text, std::string_view language) {
    std::size_t firstLength = 0;
    Unicode::forEachGrapheme(text, [&](std::string_view cluster) {
        // The walk cannot be stopped early, so later clusters are ignored; no cluster is empty,
        // which lets 0 mean "none seen yet".
        if (firstLength == 0)
            firstLength = cluster.size();
    });
    icu::UnicodeString first = toICU(text.substr(0, firstLength));
    first.toUpper(icu::Locale(localeID(language).c_str()));
    return fromICU(first) + std::string(text.substr(firstLength));
}

// Keeps the ICU types out of the header. Either pointer is null when ICU could not make that
// collator.
struct NameCollator::Impl {
    std::unique_ptr<icu::Collator> loose;  // secondary strength, numeric
    std::unique_ptr<icu::Collator> strict; // tertiary strength, numeric
};

NameCollator::NameCollator(std::string_view language) : impl_(std::make_unique<Impl>()) {
    icu::Locale locale(localeID(language).c_str());
    // Both collators read digit runs as numbers, so "file9" sorts before "file10". Secondary
    // strength stops before the level of case and width: "Résumé" ties with "résumé" but not with
    // "resume".
    for (auto *slot : {&impl_->loose, &impl_->strict}) {
        UErrorCode status = U_ZERO_ERROR;
        slot->reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !*slot) {
            slot->reset();
            continue;
        }
        (*slot)->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        (*slot)->setStrength(slot == &impl_->loose ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
    }
}

// Defined here because unique_ptr can delete Impl only where the type is complete.
NameCollator::~NameCollator() = default;

int NameCollator::compare(std::string_view a, std::string_view b) const {
    for (const auto *collator : {impl_->loose.get(), impl_->strict.get()}) {
        if (!collator)
            continue;
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult r =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        // A tie or an ICU error falls through to the next collator: "File2" and "file2" tie in the
        // loose one and the strict one decides.
        if (U_SUCCESS(status) && r != UCOL_EQUAL)
            return r == UCOL_LESS ? -1 : 1;
    }
    // compareCodePoints normalizes both names first, so canonically equivalent spellings also give
    // 0.
    return Unicode::compareCodePoints(a, b);
}

} // namespace VelaCore::LocaleText
