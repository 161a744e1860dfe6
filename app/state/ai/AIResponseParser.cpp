/*
 * Turns the raw HTTP replies of the AI providers into translations, or into an error text and a
 * waiting time when a request failed. On success, extractText picks the model's text out of the
 * provider's envelope, and parseTranslations reads that text as JSON, searching inside surrounding
 * prose if it must, and maps item ids to their forms. On failure, errorMessage finds a readable
 * message with the API key masked, mentionsTuning tells whether a message concerns the optional
 * model settings, and retryAfter reads the delay headers. The functions keep no state between
 * calls, and problems with the reply's content surface as AITranslationError.
 */
#include "app/state/ai/AIResponseParser.h"

#include "app/state/ai/AIJSON.h"
#include "app/state/ai/AITranslationError.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace VelaUI::AIResponseParser {

using nlohmann::json;
using VelaCore::tr;
namespace Unicode = VelaCore::Unicode;

namespace {

// A value that is not an object gives null just like an absent name, so lookups can be chained
// with one check at the end. The pointer refers into `object` and lives no longer than it does.
const json *member(const json &object, const char *name) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Null when the member is absent or is anything but a string, JSON null included. The result
// points into the document and is not a copy.
const std::string *stringMember(const json &object, const char *name) {
    const json *value = member(object, name);
    return value && value->is_string() ? &value->get_ref<const std::string &>() : nullptr;
}

// An array whose elements are all objects (an empty array too).
bool isArrayOfObjects(const json *value) {
    // Accepting a null pointer lets callers pass the result of member() straight in.
    if (!value || !value->is_array())
        return false;
    for (const auto &element : *value)
        if (!element.is_object())
            return false;
    return true;
}

// The first element of the array `name` when that is a non-empty array of objects, else none. The answer
// was cut off at the output limit when that element's `reasonName` is `cutReason`.
const json *firstUncut(const json &root, const char *name, const char *reasonName,
                       std::string_view cutReason) {
    const json *array = member(root, name);
    if (!isArrayOfObjects(array) || array->empty())
        return nullptr;
    const json &first = array->front();
    // The reason is examined before the caller looks for any text, so a reply cut off before it
    // produced content is reported as truncated and not as malformed.
    const std::string *reason = stringMember(first, reasonName);
    if (reason && *reason == cutReason)
        throw AITranslationError::truncated();
    return &first;
}

// The "text" members that are strings, joined without a separator; with skipThoughts, not those of parts
// marked as the model's reasoning.
std::string joinedTexts(const json &parts, bool skipThoughts = false) {
    std::string joined;
    for (const auto &part : parts) {
        // Only a boolean true marks a part as reasoning; a part whose "thought" has another type
        // is still joined.
        const json *thought = skipThoughts ? member(part, "thought") : nullptr;
        if (thought && thought->is_boolean() && thought->get<bool>())
            continue;
        if (const std::string *text = stringMember(part, "text"))
            joined += *text;
    }
    return joined;
}

// A missing step in candidates, content, parts passes null along, and the single array check below
// covers them all. A reply made only of reasoning parts joins to nothing and counts as empty.
std::string geminiText(const json &root) {
    const json *candidate = firstUncut(root, "candidates", "finishReason", "MAX_TOKENS");
    const json *content = candidate ? member(*candidate, "content") : nullptr;
    const json *parts = content ? member(*content, "parts") : nullptr;
    if (!isArrayOfObjects(parts))
        throw AITranslationError::invalidResponse(tr("немає candidates/content/parts"));
    std::string joined = joinedTexts(*parts, /*skipThoughts=*/true);
    if (joined.empty())
        throw AITranslationError::invalidResponse(tr("порожня відповідь Gemini"));
    return joined;
}

// The stop reason sits at the root here, not inside the first element of a list, so firstUncut
// does not fit. Content blocks without a string "text" add nothing to the result.
std::string anthropicText(const json &root) {
    const std::string *reason = stringMember(root, "stop_reason");
    if (reason && *reason == "max_tokens")
        throw AITranslationError::truncated();
    const json *content = member(root, "content");
    if (!isArrayOfObjects(content))
        throw AITranslationError::invalidResponse(tr("немає поля content"));
    std::string joined = joinedTexts(*content);
    if (joined.empty())
        throw AITranslationError::invalidResponse(tr("порожня відповідь Claude"));
    return joined;
}

std::string openAICompatibleText(const json &root) {
    const json *choice = firstUncut(root, "choices", "finish_reason", "length");
    const json *message = choice ? member(*choice, "message") : nullptr;
    if (!message || !message->is_object())
        throw AITranslationError::invalidResponse(tr("немає choices/message"));
    const json *content = member(*message, "content");
    // A string is returned as it is, even when empty; parseTranslations then finds no JSON in it
    // and fails there.
    if (content && content->is_string())
        return content->get<std::string>();
    if (isArrayOfObjects(content)) {
        std::string joined = joinedTexts(*content);
        if (!joined.empty())
            return joined;
    }
    throw AITranslationError::invalidResponse(tr("порожня відповідь моделі"));
}

// A number as the id of an item: integers without a fraction, other values in their shortest form.
std::string numberText(const json &value) {
    if (value.is_boolean())
        return value.get<bool>() ? "1" : "0";
    // Unsigned must be tested first because is_number_integer is true for unsigned values too, and
    // one above the signed maximum would come out wrong as int64.
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return std::to_string(value.get<std::int64_t>());
    const double number = value.get<double>();
    // 3.0 becomes "3", so it matches the id "3", while 2.5 goes on to the shortest form. Below
    // 1e15 a whole double converts to int64 exactly; without the bound the cast could overflow.
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return std::to_string(static_cast<std::int64_t>(number));
    // 64 characters are more than the shortest form of a double can need, so the conversion does
    // not run out of room.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    return std::string(buffer.data(), result.ptr);
}

bool isStringArray(const json &value) {
    if (!value.is_array())
        return false;
    for (const auto &element : value)
        if (!element.is_string())
            return false;
    return true;
}

// Requires isStringArray to have passed, since get<std::string> throws on any other type. An empty
// array passes that test and yields an empty list.
std::vector<std::string> strings(const json &array) {
    std::vector<std::string> result;
    result.reserve(array.size());
    for (const auto &element : array)
        result.push_back(element.get<std::string>());
    return result;
}

// Calls visit(value) with each JSON object or array found in the text, in order, until it returns true.
// Every scan from a bracket and every candidate read is paid from a budget proportional to the text, so
// text made of unclosed brackets and strings cannot make the search quadratic.
template <typename Visit> void forEachEmbeddedJSON(std::string_view text, Visit &&visit) {
    // For 100,000 bytes this gives 3,200,000 + 1,048,576 = 4,248,576, enough for 42 scans that run
    // to the end of the text. The fixed part leaves short texts ample room.
    std::size_t budget = 32 * text.size() + (std::size_t(1) << 20);
    const auto pay = [&budget](std::size_t cost) {
        // Comparing before subtracting keeps the unsigned budget from wrapping round to a huge
        // value.
        if (cost > budget)
            return false;
        budget -= cost;
        return true;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        if (text[start] != '{' && text[start] != '[') {
            ++start;
            continue;
        }
        // Both bracket kinds share one counter, so "{]" looks closed here; it is left to the
        // reader to refuse it.
        std::size_t depth = 0;
        // A fresh tracker for each start means that stray quotes in the prose before the bracket
        // do not count. Within the candidate it hides brackets inside strings, so a placeholder
        // like "{name}" in a translation cannot end it early.
        AIJSON::StringTracker strings;
        std::size_t end = std::string_view::npos;
        std::size_t at = start;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (!strings.outside(c))
                continue;
            if (c == '{' || c == '[') {
                // A deeper candidate is refused by the reader anyway.
                if (++depth > AIJSON::maxDepth)
                    break;
            } else if (c == '}' || c == ']') {
                // Depth is at least one here because the character at `start` is itself an opening
                // bracket, so the decrement cannot wrap.
                if (--depth == 0) {
                    end = at;
                    break;
                }
            }
        }
        if (!pay(at - start + 1))
            return;
        if (end != std::string_view::npos) {
            const std::string_view candidate = text.substr(start, end - start + 1);
            // Reading a candidate is charged separately from finding its end, at twice its length.
            // Running out of budget ends the whole search quietly, and the values visited so far
            // stand.
            if (!pay(2 * candidate.size()))
                return;
            if (auto value = AIJSON::read(candidate)) {
                if (visit(std::move(*value)))
                    return;
                // Continuing after the value means that objects nested in an accepted one are not
                // visited again on their own.
                start = end + 1;
                continue;
            }
        }
        // After a failure the search moves by one character only, so a valid value inside a broken
        // one is still found: in "{see [1]}" the outer braces fail and [1] is visited.
        ++start;
    }
}

std::string_view trimmed(std::string_view text) {
    return Unicode::trimWhitespaceAndNewlines(text);
}

// The decimal order of a number that overflowed or underflowed a double: whether its magnitude is
// above one.
bool exceedsOne(std::string_view number) {
    std::size_t at = 0;
    if (at < number.size() && (number[at] == '-' || number[at] == '+'))
        ++at;
    const auto isDigit = [&](std::size_t i) {
        return i < number.size() && number[i] >= '0' && number[i] <= '9';
    };
    std::int64_t integerDigits = 0;
    bool seenNonZero = false;
    std::int64_t leadingFractionZeros = 0;
    for (; isDigit(at); ++at) {
        // Leading zeros do not count: "007" has one integer digit for this purpose.
        seenNonZero = seenNonZero || number[at] != '0';
        if (seenNonZero)
            ++integerDigits;
    }
    if (at < number.size() && number[at] == '.') {
        ++at;
        for (; isDigit(at); ++at) {
            if (!seenNonZero && number[at] == '0')
                ++leadingFractionZeros;
            else
                seenNonZero = true;
        }
    }
    std::int64_t exponent = 0;
    if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
        ++at;
        bool negative = false;
        if (at < number.size() && (number[at] == '-' || number[at] == '+'))
            negative = number[at++] == '-';
        // The cap keeps a very long exponent from overflowing the integer, and is still far larger
        // than any exponent a double can hold.
        for (; isDigit(at); ++at)
            exponent = std::min<std::int64_t>(exponent * 10 + (number[at] - '0'), 1000000000);
        if (negative)
            exponent = -exponent;
    }
    // The order is the decimal position of the first non-zero digit. "123e400" gives 3 + 400 = 403
    // and "0.001e400" gives 400 - 2 = 398, both above one; "1e-400" gives 1 - 400 = -399, which is
    // below.
    const std::int64_t order = integerDigits > 0 ? integerDigits + exponent : exponent - leadingFractionZeros;
    return order > 0;
}

// Only ASCII letters change: the words compared with are English.
std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    // Bytes above 0x7F pass unchanged, so UTF-8 text stays intact, and the result does not depend
    // on the locale.
    for (char &c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

// Returns 1 to 12 whatever the letter case, or 0 when the word is not a month, which readHTTPDate
// treats as a failed date.
int monthNumber(std::string_view name) {
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    if (name.size() != 3)
        return 0;
    const std::string lower = asciiLowercased(name);
    for (std::size_t i = 0; i < months.size(); ++i)
        if (months[i] == lower)
            return static_cast<int>(i) + 1;
    return 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, which puts the leap day at its end; January and February
    // therefore belong to the year before.
    year -= month <= 2;
    // Eras are blocks of 400 years. The correction by 399 makes the division round down for
    // negative years too, so yearOfEra stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // For 21 October the month becomes 7, and (153 * 7 + 2) / 5 = 214 days come before it, so the
    // day of the year is 214 + 21 - 1 = 234. Adding -3 to an unsigned month wraps round to the
    // right value.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 is the distance from 1 March of year 0 to 1970-01-01. For
    // 21 October 2015 this is 5 * 146097 + 5712 - 719468 = 16729.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// "Wed, 21 Oct 2015 07:28:00 GMT", in English and GMT (or UTC).
std::optional<std::chrono::system_clock::time_point> readHTTPDate(std::string_view text) {
    // The three helpers below share this cursor and move it forward as they match, so the order of
    // the calls is the grammar of the date.
    std::size_t at = 0;
    const auto word = [&]() {
        const std::size_t begin = at;
        while (at < text.size() &&
               ((text[at] >= 'A' && text[at] <= 'Z') || (text[at] >= 'a' && text[at] <= 'z')))
            ++at;
        return text.substr(begin, at - begin);
    };
    // At most maxDigits are taken and the rest is left for the next step: in "20155" the year
    // reads as 2015, and the following blank then fails on the last 5. The largest request is four
    // digits, so the value cannot overflow.
    const auto number = [&](std::size_t minDigits, std::size_t maxDigits) -> std::optional<int> {
        const std::size_t begin = at;
        int value = 0;
        while (at < text.size() && at - begin < maxDigits && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + (text[at++] - '0');
        if (at - begin < minDigits)
            return std::nullopt;
        return value;
    };
    const auto literal = [&](char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    // The weekday only has to be three letters long; it is not compared with the date.
    if (word().size() != 3 || !literal(',') || !literal(' '))
        return std::nullopt;
    const auto day = number(1, 2);
    if (!day || !literal(' '))
        return std::nullopt;
    const int month = monthNumber(word());
    if (month == 0 || !literal(' '))
        return std::nullopt;
    const auto year = number(4, 4);
    if (!year || !literal(' '))
        return std::nullopt;
    const auto hour = number(2, 2);
    if (!hour || !literal(':'))
        return std::nullopt;
    const auto minute = number(2, 2);
    if (!minute || !literal(':'))
        return std::nullopt;
    const auto second = number(2, 2);
    if (!second || !literal(' '))
        return std::nullopt;
    // The cursor must have reached the end, so anything after the zone makes the date invalid.
    const std::string zone = asciiLowercased(word());
    if ((zone != "gmt" && zone != "utc") || at != text.size())
        return std::nullopt;
    static constexpr int daysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is already known to be 1 to 12, which keeps the table index in range. A second of
    // 60 is let through for leap seconds.
    if (*day < 1 || *day > daysInMonth[month - 1] || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    // The example date gives 16729 * 86400 + 7 * 3600 + 28 * 60 = 1445412480. The day count is 64
    // bits wide and makes the whole sum so, which dates after 2038 need.
    const std::int64_t seconds =
        daysFromCivil(*year, static_cast<unsigned>(month), static_cast<unsigned>(*day)) * 86400 +
        *hour * 3600 + *minute * 60 + *second;
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

} // namespace

// A body that is not JSON throws AIJSONError, while valid JSON of the wrong shape throws
// AITranslationError, so a caller can tell the two apart.
std::string extractText(std::string_view body, AIProvider provider) {
    const auto root = AIJSON::read(body);
    if (!root)
        throw AIJSONError();
    if (!root->is_object())
        throw AITranslationError::invalidResponse(tr("очікувався JSON-об'єкт"));
    switch (provider) {
    case AIProvider::gemini:
        return geminiText(*root);
    case AIProvider::anthropic:
        return anthropicText(*root);
    case AIProvider::openai:
    case AIProvider::xai:
    case AIProvider::deepseek:
    case AIProvider::zai:
    case AIProvider::kimi:
        break;
    }
    return openAICompatibleText(*root);
}

std::vector<nlohmann::json> embeddedJSONObjects(std::string_view text) {
    std::vector<json> values;
    forEachEmbeddedJSON(text, [&](json &&value) {
        values.push_back(std::move(value));
        // Returning false keeps the search going, so all values found within the budget are
        // collected.
        return false;
    });
    return values;
}

// Order and duplicates are kept, since parseTranslations has to see repeated ids to compare them.
// Elements whose id is missing, null or a container are dropped. A numeric 7 becomes "7", so a
// model that removes the quotes from an id still matches.
std::vector<std::pair<std::string, nlohmann::json>> identifiedItems(const nlohmann::json &array) {
    std::vector<std::pair<std::string, json>> items;
    for (const auto &object : array) {
        const json *id = member(object, "id");
        if (!id)
            continue;
        if (id->is_string())
            items.emplace_back(id->get<std::string>(), object);
        else if (id->is_number() || id->is_boolean())
            items.emplace_back(numberText(*id), object);
    }
    return items;
}

// Shapes are tried in a fixed order: a "translations" array, an "items" array, then "translations"
// as an object keyed by id, where {"translations":{"a":"x"}} gives the pair "a" and "x". A bare
// array is taken too; other shapes throw, which the embedded search uses to pass over unrelated
// JSON.
std::vector<std::pair<std::string, nlohmann::json>> translationItems(const nlohmann::json &value) {
    if (value.is_object()) {
        const json *translations = member(value, "translations");
        if (isArrayOfObjects(translations))
            return identifiedItems(*translations);
        const json *items = member(value, "items");
        if (isArrayOfObjects(items))
            return identifiedItems(*items);
        if (translations && translations->is_object()) {
            std::vector<std::pair<std::string, json>> pairs;
            for (const auto &[id, item] : translations->items())
                pairs.emplace_back(id, item);
            return pairs;
        }
        throw AITranslationError::parse(tr("у JSON немає масиву translations"));
    }
    if (isArrayOfObjects(&value))
        return identifiedItems(value);
    throw AITranslationError::parse(tr("очікувався масив перекладів"));
}

// Takes a list of strings, a single string as one form, or an object holding either. None means
// that the value has no usable shape.
std::optional<std::vector<std::string>> translationForms(const nlohmann::json &value) {
    if (value.is_array()) {
        if (!isStringArray(value))
            return std::nullopt;
        return strings(value);
    }
    if (value.is_string())
        return std::vector<std::string>{value.get<std::string>()};
    if (value.is_object()) {
        // Once "forms" exists it alone decides: if it is malformed, the result is none even when
        // "translation" or "text" is present.
        if (const json *forms = member(value, "forms")) {
            if (!isStringArray(*forms))
                return std::nullopt;
            return strings(*forms);
        }
        if (const std::string *translation = stringMember(value, "translation"))
            return std::vector<std::string>{*translation};
        if (const std::string *text = stringMember(value, "text"))
            return std::vector<std::string>{*text};
    }
    return std::nullopt;
}

AITranslations parseTranslations(std::string_view text) {
    text = trimmed(text);
    // The whole first line goes, together with any language tag after the backticks. The closing
    // fence is optional, and a fence without a line feed is left for the embedded search to deal
    // with.
    if (text.starts_with("```")) {
        const std::size_t lineFeed = text.find('\n');
        if (lineFeed != std::string_view::npos) {
            std::string_view inner = text.substr(lineFeed + 1);
            if (inner.ends_with("```"))
                inner.remove_suffix(3);
            text = trimmed(inner);
        }
    }

    std::vector<std::pair<std::string, json>> items;
    // When the whole text is valid JSON, an error about its shape goes straight to the caller and
    // no embedded value is tried.
    if (const auto root = AIJSON::read(text)) {
        items = translationItems(*root);
    } else {
        bool found = false;
        forEachEmbeddedJSON(text, [&](json &&value) {
            // Prose may contain JSON that is no answer, such as a "[1]" before the real object.
            // Swallowing the shape error lets the search move on, and the first value of a fitting
            // shape ends it.
            try {
                items = translationItems(value);
                found = true;
            } catch (const AITranslationError &) {
            }
            return found;
        });
        if (!found)
            throw AITranslationError::parse(tr("відповідь не містить JSON"));
    }

    AITranslations result;
    // Ids with contradicting answers are remembered so that a later one cannot bring them back:
    // "x", "y", "x" for one id leaves it without a translation.
    std::set<std::string> conflicting;
    for (const auto &[rawID, value] : items) {
        // Trimming makes " 7 " and "7" the same id, both for the lookup and for detecting
        // conflicts.
        const std::string key(trimmed(rawID));
        if (key.empty() || conflicting.contains(key))
            continue;
        auto forms = translationForms(value);
        // An unusable item is skipped and the others are kept, so the result may hold fewer ids
        // than were requested.
        if (!forms)
            continue;
        const auto existing = result.find(key);
        if (existing == result.end()) {
            result.emplace(key, std::move(*forms));
        } else if (existing->second != *forms) {
            // Two different answers for one id: trust neither.
            result.erase(existing);
            conflicting.insert(key);
        }
    }
    if (result.empty())
        throw AITranslationError::parse(tr("не знайдено жодного перекладу"));
    return result;
}

std::string maskKey(std::string_view text, std::string_view apiKey) {
    std::string masked(text);
    // An empty key would match at each position, and the loop below would insert text without end.
    if (apiKey.empty())
        return masked;
    const std::string hidden = tr("[приховано]");
    std::size_t at = 0;
    while ((at = masked.find(apiKey, at)) != std::string::npos) {
        masked.replace(at, apiKey.size(), hidden);
        // Jumping past the inserted text keeps a key that happens to occur inside it from being
        // replaced again and again.
        at += hidden.size();
    }
    return masked;
}

std::string errorMessage(std::string_view body, std::string_view apiKey) {
    // The message is looked for in error.message, then in "error" as a string, then in a top-level
    // "message". If none of them is a string, the raw body is used below, shortened. Each of these
    // ways out passes through maskKey.
    if (const auto root = AIJSON::read(body); root && root->is_object()) {
        const json *error = member(*root, "error");
        if (error && error->is_object())
            if (const std::string *message = stringMember(*error, "message"))
                return maskKey(*message, apiKey);
        if (error && error->is_string())
            return maskKey(error->get_ref<const std::string &>(), apiKey);
        if (const std::string *message = stringMember(*root, "message"))
            return maskKey(*message, apiKey);
    }
    if (body.empty() || !Unicode::isValidUTF8(body))
        return tr("невідома помилка");
    // Masked before the cut, so that no part of the key survives at the cut.
    const std::string masked = maskKey(body, apiKey);
    constexpr std::size_t limit = 500;
    // A cluster boundary depends only on what precedes it and the next scalar, so a generous prefix
    // gives the same first clusters as the whole body.
    const auto firstClusters = [&](std::string_view text, std::size_t &count) {
        std::size_t end = 0;
        count = 0;
        Unicode::forEachGrapheme(text, [&](std::string_view cluster) {
            // Counting goes on past the limit although `end` stops moving, so a count above the
            // limit tells the caller that the last kept cluster is complete.
            if (count++ < limit)
                end = static_cast<std::size_t>(cluster.data() + cluster.size() - text.data());
        });
        return end;
    };
    std::size_t count = 0;
    std::size_t end = firstClusters(std::string_view(masked).substr(0, 64 * 1024), count);
    // With 500 clusters or fewer in the prefix, the last one may have been split by the cut at 64
    // KiB, so the whole text is measured. This happens only with unusually long clusters.
    if (count <= limit && masked.size() > 64 * 1024)
        end = firstClusters(masked, count);
    return masked.substr(0, end);
}

std::optional<double> readNumber(std::string_view text) {
    std::string_view digits = text;
    // from_chars accepts a leading minus but no plus, so the plus is removed by hand. "+-5" has to
    // be refused here, or it would then read as -5.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-'))
            return std::nullopt;
    }
    if (digits.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    // Trailing characters make the text invalid, so "5s" is not read as 5.
    if (error == std::errc::invalid_argument || end != digits.data() + digits.size())
        return std::nullopt;
    // from_chars leaves `value` untouched when out of range and does not say in which direction.
    // "1e999" becomes infinity and "1e-999" becomes zero, with the sign put back afterwards.
    if (error == std::errc::result_out_of_range) {
        value = exceedsOne(digits) ? std::numeric_limits<double>::infinity() : 0.0;
        if (digits.starts_with('-'))
            value = -value;
    }
    return value;
}

// The result is in seconds. The millisecond header wins when it is readable, so "1500" gives 1.5;
// if it is unreadable, the standard header is still tried.
std::optional<double> retryAfter(const AIHTTPHeaders &headers, std::chrono::system_clock::time_point now) {
    if (const auto milliseconds = headerValue(headers, "retry-after-ms"))
        if (const auto value = readNumber(*milliseconds))
            return *value / 1000;
    const auto header = headerValue(headers, "Retry-After");
    if (!header)
        return std::nullopt;
    std::string_view value = *header;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    // Retry-After may hold seconds or a date, and the plain number is tried first.
    if (const auto seconds = readNumber(value))
        return *seconds;
    if (const auto date = readHTTPDate(value)) {
        const double seconds = std::chrono::duration<double>(*date - now).count();
        // A date that has already passed means no wait, not a negative one.
        return seconds > 0 ? seconds : 0.0;
    }
    return std::nullopt;
}

// The words match the optional fields that makeRequest adds. Being a substring search on
// lowercased text, "effort" also finds "reasoning_effort" and "thinking" also finds
// "thinkingConfig". A new tuning field needs its word here.
bool mentionsTuning(std::string_view message) {
    const std::string lower = asciiLowercased(message);
    for (std::string_view word : {"reasoning", "thinking", "effort", "temperature", "output_config"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

} // namespace VelaUI::AIResponseParser
