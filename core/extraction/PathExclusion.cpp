/*
 * Translates an exclusion pattern in one pass into a list of steps, which does the matching, and a
 * regular expression text that is kept beside it. The matcher treats the steps as a state machine
 * and follows all reachable positions at once, so it never goes back in the path. Its work is
 * bounded by the path's length times the number of steps. The pattern is brought to NFC first, and
 * matching compares scalar by scalar, so paths have to arrive in NFC too.
 */
#include "core/extraction/PathExclusion.h"

#include "core/extraction/SourceSettings.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace VelaCore {

namespace {

// What a regular expression's "." does not match.
bool isLineTerminator(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Everything but ASCII letters and digits is written by code point, so no character can act as an
// operator: "." becomes "\x{2E}". Testing for empty digits first gives zero its single "0".
void appendEscaped(std::string &out, char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        out += static_cast<char>(c);
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string digits;
    for (char32_t v = c; digits.empty() || v != 0; v >>= 4)
        digits.insert(digits.begin(), hex[v & 0xF]);
    out += "\\x{" + digits + "}";
}

} // namespace

PathExclusion::PathExclusion(std::string_view pattern, const std::filesystem::path &base) {
    std::string text(pattern);
    if (!text.empty() && text.front() == '/')
        text = SourceSettings::relativePath(std::filesystem::path(text), base);
    text = Unicode::nfc(std::move(text));
    // Slashes at both ends are dropped, so "build/" and "build" give the same steps; what lies
    // below the folder is left to the tail in matches.
    const auto first = text.find_first_not_of('/');
    text = first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of('/') - first + 1);

    std::vector<std::string_view> chars;
    // Wildcards are recognized as whole graphemes, so a "*" that carries a combining mark is taken
    // literally, scalar by scalar.
    Unicode::forEachGrapheme(text, [&](std::string_view c) { chars.push_back(c); });
    std::size_t k = chars.size() >= 2 && chars[0] == "." && chars[1] == "/" ? 2 : 0;

    std::string body;
    for (; k < chars.size(); ++k) {
        const std::string_view c = chars[k];
        if (c == "*" && k + 1 < chars.size() && chars[k + 1] == "*") {
            if (k + 2 < chars.size() && chars[k + 2] == "/") {
                steps_.push_back({Kind::folders});
                steps_.push_back({Kind::folderLoop});
                body += "(?:.*/)?";
                k += 2;
            } else {
                steps_.push_back({Kind::star});
                body += ".*";
                k += 1;
            }
        } else if (c == "*") {
            steps_.push_back({Kind::star});
            body += ".*";
        } else if (c == "?") {
            steps_.push_back({Kind::any});
            body += ".";
        } else {
            Unicode::forEachScalar(c, [&](char32_t s, std::size_t, std::size_t) {
                steps_.push_back({Kind::scalar, s});
                appendEscaped(body, s);
            });
        }
    }
    expression_ = "^(?:" + body + ")(?:/.*)?$";
}

bool PathExclusion::matches(std::string_view relativePath) const {
    // A set of live positions in the pattern, advanced one scalar at a time. Beyond the pattern's steps
    // come two more: `m` (the whole pattern matched) and `m + 1` (inside the tail below it).
    const std::size_t m = steps_.size();
    std::vector<char> live(m + 2, 0), next(m + 2, 0);
    auto close = [&](std::vector<char> &set) {
        // One upward pass is enough, because a position only opens later ones. The second jump
        // stays within m, since a folders step is always followed by its folderLoop.
        for (std::size_t i = 0; i < m; ++i) {
            if (!set[i])
                continue;
            if (steps_[i].kind == Kind::star || steps_[i].kind == Kind::folders)
                set[i + 1] = 1;
            if (steps_[i].kind == Kind::folders)
                set[i + 2] = 1;
        }
    };
    live[0] = 1;
    close(live);
    std::size_t pos = 0;
    while (pos < relativePath.size()) {
        const char32_t c = Unicode::decodeScalar(relativePath, pos);
        const bool plain = !isLineTerminator(c);
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t i = 0; i < m; ++i) {
            if (!live[i])
                continue;
            const Step &step = steps_[i];
            switch (step.kind) {
            case Kind::scalar:
                next[i + 1] |= c == step.scalar;
                break;
            case Kind::any:
                next[i + 1] |= plain;
                break;
            case Kind::star:
                // A star only holds its own position here; moving past it costs no character and
                // is done by close.
                next[i] |= plain;
                break;
            case Kind::folders:
                break;
            case Kind::folderLoop:
                next[i] |= plain;
                next[i + 1] |= c == '/';
                break;
            }
        }
        // Only a "/" leads from the full match into the tail: "build" covers "build/x.js" but not
        // "builder".
        next[m + 1] |= (live[m] && c == '/') || (live[m + 1] && plain);
        close(next);
        // With no live position left, no later character can bring one back.
        if (std::find(next.begin(), next.end(), 1) == next.end())
            return false;
        live.swap(next);
    }
    return live[m] || live[m + 1];
}

} // namespace VelaCore
