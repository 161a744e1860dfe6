/*
 * Compares, hashes, queries and edits a single catalog message. Equality and hashing both treat
 * texts by canonical equivalence and cover the same fields, so a field added to one must be added
 * to the other. The query methods build their results from the stored fields without changing
 * them, while setFlag edits the flag list in place. ensureTranslationCount and commentLines return
 * new lists that the caller has to store.
 */
#include "core/model/POEntry.h"

#include "core/text/Unicode.h"

#include <span>

namespace VelaCore {

namespace {

bool textsEqual(const std::string &a, const std::string &b) {
    return Unicode::canonicalEquals(a, b);
}

template <class Optional> bool optionalsEqual(const Optional &a, const Optional &b) {
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent by now, so testing one is enough before dereferencing the
    // two.
    return !a || textsEqual(*a, *b);
}

bool listsEqual(std::span<const std::string> a, std::span<const std::string> b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!textsEqual(a[i], b[i]))
            return false;
    return true;
}

struct Hasher {
    std::size_t h = 0xCBF29CE484222325ULL;
    void mix(std::size_t v) { h = (h ^ v) * 0x100000001B3ULL + (h >> 29); }
    void text(const std::string &s) { mix(Unicode::canonicalHash(s)); }
    template <class Optional> void optional(const Optional &s) {
        // Presence is mixed in separately, so an absent text and an empty one feed different
        // values to the hash.
        mix(s ? 1 : 0);
        if (s)
            text(*s);
    }
    void list(std::span<const std::string> l) {
        // The length marks where a list ends; without it, moving a text from the end of one list
        // to the start of the next would leave the hash input the same.
        mix(l.size());
        for (const auto &s : l)
            text(s);
    }
};

} // namespace

bool operator==(const POEntry &a, const POEntry &b) {
    // The id takes part, so two entries with identical texts but different ids are unequal.
    return a.id == b.id && listsEqual(a.translatorComments, b.translatorComments) &&
           listsEqual(a.extractedComments, b.extractedComments) && listsEqual(a.references, b.references) &&
           listsEqual(a.flags, b.flags) && optionalsEqual(a.previousContext, b.previousContext) &&
           optionalsEqual(a.previousMsgid, b.previousMsgid) &&
           optionalsEqual(a.previousMsgidPlural, b.previousMsgidPlural) &&
           listsEqual(a.otherComments, b.otherComments) && optionalsEqual(a.context, b.context) &&
           optionalsEqual(a.domain, b.domain) && textsEqual(a.msgid, b.msgid) &&
           optionalsEqual(a.msgidPlural, b.msgidPlural) && listsEqual(a.translations, b.translations) &&
           a.isObsolete == b.isObsolete;
}

bool POEntry::isFuzzy() const {
    for (const auto &f : flags)
        if (Unicode::caseInsensitiveEquals(f, "fuzzy"))
            return true;
    return false;
}

std::string POEntry::key() const {
    if (!context)
        return msgid;
    std::string k;
    k.reserve(context->size() + 1 + msgid.size());
    // Context "menu" and msgid "Open" give 4 + 1 + 4 = 9 bytes. An empty context still adds the
    // separator, so that key differs from the bare msgid.
    k += *context;
    k += '\x04';
    k += msgid;
    return k;
}

const std::string &POEntry::translation() const {
    // Static, so the returned reference stays valid after the call. A reference to a stored
    // translation lasts only until the list changes.
    static const std::string empty;
    return translations.empty() ? empty : translations.front();
}

// One filled form is enough: a plural entry holding an empty text and "x" counts as translated.
bool POEntry::hasTranslation() const {
    for (const auto &t : translations)
        if (!t.empty())
            return true;
    return false;
}

std::string POEntry::searchableText() const {
    std::string out;
    // A flag rather than a test for empty output, because an empty msgid still has to be followed
    // by a separator.
    bool first = true;
    auto add = [&](const std::string &s) {
        if (!first)
            out += '\n';
        first = false;
        out += s;
    };
    add(msgid);
    if (msgidPlural)
        add(*msgidPlural);
    if (context)
        add(*context);
    if (domain)
        add(*domain);
    for (std::span<const std::string> list :
         {std::span<const std::string>(translations), std::span<const std::string>(translatorComments),
          std::span<const std::string>(extractedComments), std::span<const std::string>(references),
          std::span<const std::string>(flags)})
        for (const auto &s : list)
            add(s);
    return out;
}

// Trims and drops blank flags, but keeps letter case, order and duplicates.
std::vector<std::string> POEntry::normalizedFlags() const {
    std::vector<std::string> out;
    for (const auto &f : flags) {
        auto t = Unicode::trimHorizontalSpace(f);
        if (!t.empty())
            out.emplace_back(t);
    }
    return out;
}

void POEntry::setFlag(std::string_view flag, bool enabled) {
    // Copied before the list is touched, so the argument may be a view into one of the flags about
    // to be erased.
    std::string name = Unicode::lowercased(flag);
    // Removes every matching spelling, so enabling a flag leaves one lower-case copy at the end of
    // the list.
    erase_if(flags, [&](const std::string &f) { return Unicode::caseInsensitiveEquals(f, name); });
    if (enabled)
        flags.push_back(std::move(name));
}

// Pads but never cuts: 1 text with count 3 becomes 3, while 3 texts with count 2 stay 3. A zero or
// negative count still yields at least one text.
std::vector<std::string> POEntry::ensureTranslationCount(std::int64_t count) const {
    std::vector<std::string> out(translations.begin(), translations.end());
    if (out.empty())
        out.emplace_back();
    while (static_cast<std::int64_t>(out.size()) < count)
        out.emplace_back();
    return out;
}

std::vector<std::string> POEntry::commentLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    bool afterCR = false;
    for (char c : text) { // CR and LF are single bytes in UTF-8 and never inside a sequence
        if (c == '\r') {
            lines.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before reuse.
            current.clear();
            afterCR = true;
            continue;
        }
        if (c == '\n') {
            // In "a\r\nb" the CR has already ended the line, so the LF adds nothing. In "a\n\nb"
            // the second LF does add an empty line.
            if (!afterCR) {
                lines.push_back(std::move(current));
                current.clear();
            }
            afterCR = false;
            continue;
        }
        afterCR = false;
        current.push_back(c);
    }
    // Added even when empty: empty text gives one empty line, and "a\n" gives "a" and an empty
    // line.
    lines.push_back(std::move(current));
    return lines;
}

} // namespace VelaCore

std::size_t std::hash<VelaCore::POEntry>::operator()(const VelaCore::POEntry &e) const noexcept {
    // Fields are mixed in the order operator== compares them; the order affects the result.
    VelaCore::Hasher h;
    h.mix(std::hash<VelaCore::Uuid>{}(e.id));
    h.list(e.translatorComments);
    h.list(e.extractedComments);
    h.list(e.references);
    h.list(e.flags);
    h.optional(e.previousContext);
    h.optional(e.previousMsgid);
    h.optional(e.previousMsgidPlural);
    h.list(e.otherComments);
    h.optional(e.context);
    h.optional(e.domain);
    h.text(e.msgid);
    h.optional(e.msgidPlural);
    h.list(e.translations);
    h.mix(e.isObsolete ? 1 : 0);
    return h.h;
}
