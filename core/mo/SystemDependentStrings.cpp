/*
 * Picks out the byte ranges of a C format string that have to be expanded at load time, and shifts
 * them to where they fall in a message's joined text. message() first asks isCFormat() whether the
 * flags admit the entry, then runs find() on the msgid and on the translations that could hold
 * such a range. find() gives the string to a fresh FormatParser, whose cursor moves forward once
 * while it collects ranges and argument types. One bad directive, or arguments that disagree,
 * discards all the ranges of that string.
 */
#include "core/mo/SystemDependentStrings.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace VelaCore::SystemDependentStrings {

namespace {

// Argument types of C format directives; two directives naming the same argument must agree on it.
constexpr std::uint32_t typeNone = 0;
constexpr std::uint32_t typeInteger = 1;
constexpr std::uint32_t typeDouble = 2;
constexpr std::uint32_t typeChar = 3;
constexpr std::uint32_t typeString = 4;
constexpr std::uint32_t typeObject = 5;
constexpr std::uint32_t typePointer = 6;
constexpr std::uint32_t typeCountPointer = 7;
// The kinds above fit in the low three bits, and each flag from here on has a bit of its own. A
// kind, this flag and a size can thus be joined with |, and two types agree when the numbers are
// equal.
constexpr std::uint32_t typeUnsigned = 1u << 3;
constexpr std::uint32_t sizeShort = 1u << 4;
constexpr std::uint32_t sizeChar = 2u << 4;
constexpr std::uint32_t sizeLong = 1u << 6;
constexpr std::uint32_t sizeLongLong = 2u << 6;
constexpr std::uint32_t size8 = 1u << 8;
constexpr std::uint32_t size16 = 1u << 9;
constexpr std::uint32_t size32 = 1u << 10;
constexpr std::uint32_t size64 = 1u << 11;
constexpr std::uint32_t sizeLeast8 = 1u << 12;
constexpr std::uint32_t sizeLeast16 = 1u << 13;
constexpr std::uint32_t sizeLeast32 = 1u << 14;
constexpr std::uint32_t sizeLeast64 = 1u << 15;
constexpr std::uint32_t sizeFast8 = 1u << 16;
constexpr std::uint32_t sizeFast16 = 1u << 17;
constexpr std::uint32_t sizeFast32 = 1u << 18;
constexpr std::uint32_t sizeFast64 = 1u << 19;
constexpr std::uint32_t sizeIntmax = 1u << 20;
constexpr std::uint32_t sizeIntptr = 1u << 21;
constexpr std::uint32_t sizeSize = 1u << 22;
constexpr std::uint32_t sizePtrdiff = 1u << 23;
// Bits 4 to 23: all the size flags, without the kind and typeUnsigned in bits 0 to 3.
constexpr std::uint32_t sizeMask = 0xFFFFF0u;
// Shares the long bit, so "%lc" and "%C" give the same type and may name the same argument.
constexpr std::uint32_t typeWide = sizeLong;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A cursor over one string, good for a single call of parts(), which moves the result out. The
// helpers share i_ and report failure by return value; after a failure i_ and parts_ mean nothing,
// because parts() then returns an empty list.
class FormatParser {
public:
    // Only the text before the first NUL is parsed; without one, find gives npos and substr keeps
    // the whole string.
    FormatParser(std::string_view s, bool translated)
        : s_(s.substr(0, s.find('\0'))), translated_(translated) {}

    // Nothing unless the whole string is a valid format.
    std::vector<Interval> parts() {
        while (i_ < s_.size())
            if (s_[i_++] == '%' && !directive())
                return {};
        // Can be decided only after the last directive, since numbered arguments may come in any
        // order.
        return argumentsAgree() ? std::move(parts_) : std::vector<Interval>{};
    }

private:
    // Reads as NUL past the end, so the lookahead needs no bounds checks and a cut-off directive
    // such as "%5" ends in the default case of conversion().
    char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

    // "m$" at i_: its number (wrapping as the tools' unsigned int does) with i_ past it; 0 when absent.
    std::optional<std::uint32_t> position(bool &ok) {
        if (!isDigit(at(i_)))
            return 0;
        std::size_t f = i_;
        std::uint32_t m = 0;
        while (isDigit(at(f)))
            m = 10 * m + static_cast<std::uint32_t>(at(f++) - '0');
        // Digits without a '$' are not a position. i_ has not moved, so the 10 of "%10d" is read
        // again as a width.
        if (at(f) != '$')
            return 0;
        // Arguments count from 1. A zero here is an error, unlike the 0 returned above for "no
        // position".
        if (m == 0) {
            ok = false;
            return std::nullopt;
        }
        i_ = f + 1;
        return m;
    }

    // Records one argument, where number 0 means it is taken in order. The two styles exclude each
    // other: "%1$s %d" fails at the second directive. Unnumbered types are not kept, as no two
    // such directives share an argument.
    bool use(std::uint32_t number, std::uint32_t type) {
        if (number != 0) {
            if (unnumbered_ > 0)
                return false;
            numbered_.push_back({number, type});
        } else {
            if (!numbered_.empty())
                return false;
            ++unnumbered_;
        }
        return true;
    }

    // A width or precision: "*", "*m$" or digits.
    bool amount() {
        if (at(i_) != '*') {
            // No digits at all is fine too, which covers an absent width and the bare point of
            // "%.f".
            while (isDigit(at(i_)))
                ++i_;
            return true;
        }
        ++i_;
        bool ok = true;
        auto number = position(ok);
        // position() returns nothing only when it clears ok, so testing ok first makes the
        // dereference valid. The argument that holds a width or precision is an int.
        return ok && use(*number, typeInteger);
    }

    bool eat(std::string_view word) {
        // substr throws for a start beyond the end, hence the cap; at the end itself no word
        // matches.
        if (s_.substr(std::min(i_, s_.size())).starts_with(word)) {
            i_ += word.size();
            return true;
        }
        return false;
    }

    // "<PRI...>" at i_, left on its '>'; the type it stands for, or nothing.
    std::optional<std::uint32_t> macro() {
        // Keeps the place of the '<', so that the recorded range covers both brackets.
        const std::size_t start = i_++;
        if (!eat("PRI"))
            return std::nullopt;
        std::uint32_t type;
        switch (at(i_)) {
        case 'i':
        case 'd':
            type = typeInteger;
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            type = typeInteger | typeUnsigned;
            break;
        default:
            return std::nullopt;
        }
        ++i_;
        auto width = [this](std::uint32_t s8, std::uint32_t s16, std::uint32_t s32,
                            std::uint32_t s64) -> std::optional<std::uint32_t> {
            if (eat("8"))
                return s8;
            if (eat("16"))
                return s16;
            if (eat("32"))
                return s32;
            if (eat("64"))
                return s64;
            return std::nullopt;
        };
        std::optional<std::uint32_t> size;
        if (eat("MAX"))
            size = sizeIntmax;
        else if (eat("PTR"))
            size = sizeIntptr;
        else if (eat("LEAST"))
            size = width(sizeLeast8, sizeLeast16, sizeLeast32, sizeLeast64);
        else if (eat("FAST"))
            size = width(sizeFast8, sizeFast16, sizeFast32, sizeFast64);
        else
            size = width(size8, size16, size32, size64);
        // Also rejects leftovers: in "<PRId160>" the 16 is eaten and the 0 stands where '>' has to
        // be.
        if (!size || at(i_) != '>')
            return std::nullopt;
        // For "%<PRIuMAX>" start is 1 and i_ is 9, which gives the range 1 to 10.
        parts_.push_back({start, i_ + 1});
        return type | *size;
    }

    // The size letters and the conversion at i_, left on the conversion; its type, or nothing.
    std::optional<std::uint32_t> conversion() {
        std::uint32_t size = 0;
        for (;; ++i_) {
            const char c = at(i_);
            // A repeated h or l changes the size: "h" is short and "hh" is char, "l" is long and
            // "ll" is long long. The other letters simply replace what came before.
            if (c == 'h')
                size = size & (sizeShort | sizeChar) ? sizeChar : sizeShort;
            else if (c == 'l')
                size = size & (sizeLong | sizeLongLong) ? sizeLongLong : sizeLong;
            else if (c == 'L' || c == 'q')
                size = sizeLongLong;
            else if (c == 'j')
                size = sizeIntmax;
            else if (c == 'z' || c == 'Z')
                size = sizeSize;
            else if (c == 't')
                size = sizePtrdiff;
            else
                break;
        }
        const bool wide = size & (sizeLong | sizeLongLong);
        switch (at(i_)) {
        // These two consume no argument, so directive() does not record one for them.
        case '%':
        case 'm':
            return typeNone;
        case 'c':
            return typeChar | (wide ? typeWide : 0);
        case 'C':
            return typeChar | typeWide;
        case 's':
            return typeString | (wide ? typeWide : 0);
        case 'S':
            return typeString | typeWide;
        case 'i':
        case 'd':
            return typeInteger | (size & sizeMask);
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            return typeInteger | typeUnsigned | (size & sizeMask);
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // Only the long long bit counts for doubles: "%lf" agrees with "%f", while "%Lf" is a
            // type of its own.
            return typeDouble | (size & sizeLongLong);
        case '@': // Objective-C strings are C formats too here
            return typeObject;
        case 'p':
            return typePointer;
        case 'n':
            return typeCountPointer | (size & sizeMask);
        default:
            return std::nullopt;
        }
    }

    // One directive, its '%' already read; i_ ends past it.
    bool directive() {
        // Reads the pieces in the fixed order position, flags, width, precision, size and
        // conversion; each step starts where the one before left i_.
        bool ok = true;
        const auto number = position(ok);
        if (!ok)
            return false;
        for (;; ++i_) {
            const char c = at(i_);
            // Flags may repeat and come in any order. A leading 0 is taken here, so the width of
            // "%05d" is 5.
            if (c == ' ' || c == '+' || c == '-' || c == '#' || c == '0' || c == '\'')
                continue;
            if (translated_ && c == 'I') {
                parts_.push_back({i_, i_ + 1});
                continue;
            }
            break;
        }
        if (!amount())
            return false;
        if (at(i_) == '.') {
            ++i_;
            if (!amount())
                return false;
        }
        const auto type = at(i_) == '<' ? macro() : conversion();
        if (!type || (*type != typeNone && !use(*number, *type)))
            return false;
        // macro() stops on its '>' and conversion() on its letter, so one step passes either.
        ++i_;
        return true;
    }

    // Numbered arguments: each used with one type, and none skipped.
    bool argumentsAgree() {
        // Sorting brings equal numbers together, so comparing neighbours is enough. Numbers 2, 1,
        // 2 become 1, 2, 2 and pass if both uses of 2 have one type; 1, 3 fails because 2 was
        // expected.
        std::sort(numbered_.begin(), numbered_.end(),
                  [](const Argument &a, const Argument &b) { return a.number < b.number; });
        std::uint32_t expected = 1;
        for (std::size_t k = 0; k < numbered_.size(); ++k) {
            if (k > 0 && numbered_[k].number == numbered_[k - 1].number) {
                if (numbered_[k].type != numbered_[k - 1].type)
                    return false;
                continue;
            }
            if (numbered_[k].number != expected++)
                return false;
        }
        return true;
    }

    struct Argument {
        std::uint32_t number, type;
    };

    // A view into the caller's text, which has to outlive the parser.
    std::string_view s_;
    bool translated_;
    std::size_t i_ = 0;
    std::vector<Interval> parts_;
    std::vector<Argument> numbered_;
    std::size_t unnumbered_ = 0;
};

} // namespace

std::vector<Interval> find(std::string_view format, bool translated) {
    return FormatParser(format, translated).parts();
}

bool isCFormat(const POEntry &entry) {
    // Tracked apart, so "no-c-format" does not cancel "objc-format".
    bool c = false, objc = false;
    for (const auto &flag : entry.flags) {
        // A cheap first test: both names contain this text, so other flags need no splitting.
        if (flag.find("c-format") == std::string::npos)
            continue;
        // The tools split flags at blanks as well as commas.
        static constexpr std::string_view separators = "\n \t\r\f\v,";
        std::string_view rest = flag;
        while (!rest.empty()) {
            const std::size_t start = rest.find_first_not_of(separators);
            if (start == std::string_view::npos)
                break;
            rest.remove_prefix(start);
            // The last word has no separator after it; the cap turns npos into the remaining
            // length.
            const std::size_t end = std::min(rest.find_first_of(separators), rest.size());
            const std::string_view word = rest.substr(0, end);
            rest.remove_prefix(end);
            for (auto [name, state] :
                 {std::pair<std::string_view, bool *>{"c-format", &c}, {"objc-format", &objc}}) {
                // "objc-format" also ends with "c-format", but the "obj" before it is none of the
                // four prefixes, so it leaves c alone.
                if (word == name ||
                    (word.ends_with(name) && word.substr(0, word.size() - name.size()) == "possible-"))
                    *state = true;
                else if (word.ends_with(name) && (word.substr(0, word.size() - name.size()) == "no-" ||
                                                  word.substr(0, word.size() - name.size()) == "impossible-"))
                    *state = false;
            }
        }
    }
    return c || objc;
}

std::optional<Message> message(const POEntry &entry) {
    if (!isCFormat(entry))
        return std::nullopt;
    Message m;
    // The msgid follows the context and one separator byte. With the context "menu" it starts at
    // 5, and a range 1 to 10 becomes 6 to 15.
    const std::size_t keyStart = entry.context ? entry.context->size() + 1 : 0;
    // Only the msgid: the C library never looks a message up by its plural.
    if (entry.msgid.find("<PRI") != std::string::npos)
        for (Interval part : find(entry.msgid, false))
            m.originalParts.push_back({keyStart + part.begin, keyStart + part.end});
    std::size_t formStart = 0;
    for (const auto &form : entry.translations) {
        // Without either text the parser could record no range, so the form is not parsed.
        if (form.find("<PRI") != std::string::npos || form.find('I') != std::string::npos)
            for (Interval part : find(form, true))
                m.translationParts.push_back({formStart + part.begin, formStart + part.end});
        // Advances for forms that were skipped too, counting the NUL after each: after a form of 3
        // bytes the next starts at 4.
        formStart += form.size() + 1;
    }
    if (m.originalParts.empty() && m.translationParts.empty())
        return std::nullopt;
    // The strings have to be joined in the order and with the separators that keyStart and
    // formStart counted on, or the ranges would point at the wrong bytes.
    if (entry.context) {
        m.original = *entry.context;
        m.original += '\x04';
    }
    m.original += entry.msgid;
    m.original += '\0';
    if (entry.msgidPlural) {
        m.original += *entry.msgidPlural;
        m.original += '\0';
    }
    for (const auto &form : entry.translations) {
        m.translation += form;
        m.translation += '\0';
    }
    return m;
}

} // namespace VelaCore::SystemDependentStrings
