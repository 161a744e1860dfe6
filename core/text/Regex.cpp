/*
 * Compiles ICU patterns and runs them over UTF-8 text without converting the text. The pattern is
 * only read after construction; what changes during a search lives in a matcher made for that
 * call. Search ties such a matcher to the caller's bytes for the two methods that report matches,
 * while matches() does its own smaller set-up because it needs no groups. A pattern that fails to
 * compile throws, whereas an ICU error during a search ends it or counts as no match.
 */
#include "core/text/Regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <stdexcept>
#include <string>

namespace VelaCore {

// The pointer is set once the constructor has returned, so the methods use it without a check.
struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    // ICU compiles from UTF-16, so the pattern is converted, unlike the texts searched later.
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    impl_->pattern.reset(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !impl_->pattern)
        throw std::invalid_argument("regular expression does not compile: " + std::string(pattern));
}

Regex::~Regex() = default;

namespace {

// A matcher over UTF-8 text in place: ICU reports native (byte) offsets for a UTF-8 UText.
class Search {
public:
    // Failures stay in status_, so ok() has to be asked before matcher() is used. The text is not
    // copied and must outlive this object. groupCount() leaves out the whole match, hence the
    // extra slot.
    Search(const icu::RegexPattern &pattern, std::string_view text) : text_(text) {
        utext_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status_);
        if (U_SUCCESS(status_))
            matcher_.reset(pattern.matcher(status_));
        if (U_SUCCESS(status_) && matcher_) {
            matcher_->reset(utext_);
            match_.groups.resize(static_cast<std::size_t>(matcher_->groupCount()) + 1);
        }
    }
    // The matcher goes first because it reads through the UText.
    ~Search() {
        matcher_.reset();
        utext_close(utext_);
    }
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;

    bool ok() const { return U_SUCCESS(status_) && matcher_; }
    icu::RegexMatcher &matcher() { return *matcher_; }
    UErrorCode &status() { return status_; }

    // Refills the same match_ each time, so the returned reference shows the newest match; a
    // caller that keeps groups must copy them.
    const RegexMatch &current() {
        for (std::size_t g = 0; g < match_.groups.size(); ++g) {
            int64_t start = matcher_->start64(static_cast<int32_t>(g), status_);
            int64_t end = matcher_->end64(static_cast<int32_t>(g), status_);
            // ICU gives -1 for a group that took no part: for "(a)|(b)" on "b", group 1 is absent
            // and group 2 is "b".
            if (U_FAILURE(status_) || start < 0 || end < start)
                match_.groups[g].reset();
            else
                match_.groups[g] =
                    text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        }
        return match_;
    }

private:
    std::string_view text_;
    UErrorCode status_ = U_ZERO_ERROR;
    UText *utext_ = nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher_;
    RegexMatch match_;
};

} // namespace

void Regex::forEachMatch(std::string_view text, const std::function<void(const RegexMatch &)> &fn) const {
    Search search(*impl_->pattern, text);
    if (!search.ok())
        return;
    // After an empty match ICU's find() moves ahead by itself, so the loop still ends.
    while (search.matcher().find(search.status()) && U_SUCCESS(search.status()))
        fn(search.current());
}

void Regex::forEachBoundedMatch(std::string_view text, char first, std::size_t maxLength,
                                const std::function<void(const RegexMatch &)> &fn) const {
    // Looking for the byte first spares texts without it the cost of a matcher.
    std::size_t from = text.find(first);
    if (from == std::string_view::npos)
        return;
    Search search(*impl_->pattern, text);
    if (!search.ok())
        return;
    const std::size_t n = text.size();
    while (from < n && (from = text.find(first, from)) != std::string_view::npos) {
        // Comparing the remaining length avoids overflow in `from + maxLength` when maxLength is
        // huge. If the limit falls between the two bytes of "é", the loop below moves it back to
        // before that letter.
        std::size_t limit = n - from > maxLength ? from + maxLength : n;
        // End the region on a scalar boundary.
        while (limit < n && limit > from && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
            --limit;
        UErrorCode &status = search.status();
        // By ICU's defaults the region's edges act as the text's edges: "^" and "$" match there
        // and look-around sees nothing beyond them.
        search.matcher().region(static_cast<int64_t>(from), static_cast<int64_t>(limit), status);
        if (U_FAILURE(status))
            return;
        // lookingAt() tries only the region's start, while find() would scan on through the
        // region.
        if (search.matcher().lookingAt(status) && U_SUCCESS(status)) {
            const RegexMatch &match = search.current();
            fn(match);
            // Group 0 is a view into `text`, so pointer subtraction gives the match's end as a
            // byte offset.
            std::size_t end =
                static_cast<std::size_t>(match.groups[0]->data() + match.groups[0]->size() - text.data());
            // An empty match still has to advance, or the same position would be tried for ever.
            from = end > from ? end : from + 1;
        } else {
            ++from;
        }
    }
}

bool Regex::matches(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    UText *utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return false;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(status));
    bool matched = false;
    if (U_SUCCESS(status) && matcher) {
        matcher->reset(utext);
        matched = matcher->matches(status) && U_SUCCESS(status);
    }
    // The matcher is dropped before the UText it reads through, as in Search.
    matcher.reset();
    utext_close(utext);
    return matched;
}

} // namespace VelaCore
