#include "core/text/Regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <stdexcept>
#include <string>

namespace VelaCore {

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    impl_->pattern.reset(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !impl_->pattern)
        throw std::invalid_argument("regular expression does not compile: " + std::string(pattern));
}

Regex::~Regex() = default;

void Regex::forEachMatch(std::string_view text, const std::function<void(const RegexMatch &)> &fn) const {
    UErrorCode status = U_ZERO_ERROR;
    // The UTF-8 text is matched in place: ICU reports native (byte) offsets for a UTF-8 UText.
    UText *utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(status));
    if (U_FAILURE(status) || !matcher) {
        utext_close(utext);
        return;
    }
    matcher->reset(utext);
    const int32_t groupCount = matcher->groupCount();
    RegexMatch match;
    match.groups.resize(static_cast<std::size_t>(groupCount) + 1);
    while (matcher->find(status) && U_SUCCESS(status)) {
        for (int32_t g = 0; g <= groupCount; ++g) {
            int64_t start = matcher->start64(g, status);
            int64_t end = matcher->end64(g, status);
            if (U_FAILURE(status) || start < 0 || end < start)
                match.groups[static_cast<std::size_t>(g)].reset();
            else
                match.groups[static_cast<std::size_t>(g)] =
                    text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        }
        fn(match);
    }
    matcher.reset();
    utext_close(utext);
}

} // namespace VelaCore
