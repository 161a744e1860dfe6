#include "core/checks/POMerger.h"

#include "core/model/POHeader.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace VelaCore::POMerger {

namespace {

constexpr std::int64_t maxPluralForms = 1000;

int duplicateScore(const POEntry &e) {
    return (e.isObsolete ? 0 : 4) + (e.hasTranslation() ? 2 : 0) + (e.isFuzzy() ? 0 : 1);
}

bool sameTranslations(const POEntry &a, const POEntry &b) {
    if (a.translations.size() != b.translations.size())
        return false;
    for (std::size_t i = 0; i < a.translations.size(); ++i)
        if (!Unicode::canonicalEquals(a.translations[i], b.translations[i]))
            return false;
    return true;
}

bool sameOptional(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || Unicode::canonicalEquals(*a, *b);
}

// A translation entry in the index, hashed once by its matching key: domain and key text, compared
// under canonical equivalence. Entries are compared in place, so no key text is copied.
struct KeyRef {
    const POEntry *entry;
    std::size_t hash;
};

std::size_t keyHash(const POEntry &e) {
    std::size_t h = e.context ? Unicode::canonicalHash(e.key()) : Unicode::canonicalHash(e.msgid);
    return e.domain ? (h * 31) ^ (Unicode::canonicalHash(*e.domain) + 0x51ED270B27A3F4C1ULL) : h;
}

struct KeyRefHash {
    std::size_t operator()(const KeyRef &k) const { return k.hash; }
};

struct SameKey {
    bool operator()(const KeyRef &x, const KeyRef &y) const {
        const POEntry &a = *x.entry, &b = *y.entry;
        if (!sameOptional(a.domain, b.domain))
            return false;
        if (!a.context && !b.context)
            return Unicode::canonicalEquals(a.msgid, b.msgid);
        return Unicode::canonicalEquals(a.key(), b.key());
    }
};

bool isFlag(std::string_view flag, std::string_view name) {
    return Unicode::caseInsensitiveEquals(flag, name);
}

bool holdsFlag(const std::vector<std::string> &flags, std::string_view name) {
    return std::any_of(flags.begin(), flags.end(), [&](const std::string &f) { return isFlag(f, name); });
}

// Every format flag, positive or "no-" negated, in any case.
bool isFormatFlag(std::string_view flag) {
    constexpr std::string_view suffix = "-format";
    if (Unicode::isASCII(flag)) {
        if (flag.size() < suffix.size())
            return false;
        auto tail = flag.substr(flag.size() - suffix.size());
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
            if (c != suffix[i])
                return false;
        }
        return true;
    }
    return Unicode::lowercased(flag).ends_with(suffix);
}

// The translation's format flags give way to the template's; the template's other flags join them.
void mergeFlags(std::vector<std::string> &flags, const std::vector<std::string> &templateFlags) {
    std::erase_if(flags, [](const std::string &f) { return isFormatFlag(f); });
    for (const auto &f : templateFlags)
        if (!isFlag(f, "fuzzy") && !holdsFlag(flags, f))
            flags.push_back(f);
    if (holdsFlag(templateFlags, "no-c-format"))
        std::erase_if(flags, [](const std::string &f) { return isFlag(f, "c-format"); });
    else if (holdsFlag(templateFlags, "c-format"))
        std::erase_if(flags, [](const std::string &f) { return isFlag(f, "no-c-format"); });
}

POHeader mergedHeader(const POCatalog &templ, const POCatalog &translation) {
    if (!translation.headerIndex()) {
        POHeader header = templ.header();
        header.removeValue("POT-Creation-Date");
        return header;
    }
    POHeader header = translation.header();
    POHeader templateHeader = templ.header();
    for (std::string_view field : {"Report-Msgid-Bugs-To", "POT-Creation-Date"}) {
        auto value = templateHeader.value(field);
        if (value && !value->empty())
            header.setValue(*value, field);
    }
    return header;
}

std::int64_t pluralFormsFor(const POHeader &header, const POCatalog &translation) {
    auto declared = header.declaredPluralFormCount();
    std::int64_t n = declared ? *declared : translation.pluralFormCount();
    return std::clamp<std::int64_t>(n, 1, maxPluralForms);
}

// One key of the translation: the entry that won it and whether a template message used it.
struct Slot {
    std::size_t entry;
    bool used = false;
};

struct TranslationIndex {
    std::unordered_map<KeyRef, std::size_t, KeyRefHash, SameKey> slotOfKey; // into `slots`
    std::vector<Slot> slots; // in the order keys were first met
    std::vector<POEntry> setAside;
};

TranslationIndex indexTranslation(const std::vector<POEntry> &entries) {
    TranslationIndex index;
    index.slotOfKey.reserve(entries.size());
    index.slots.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const POEntry &later = entries[i];
        if (later.isHeader())
            continue;
        auto [it, inserted] = index.slotOfKey.try_emplace(KeyRef{&later, keyHash(later)}, index.slots.size());
        if (inserted) {
            index.slots.push_back(Slot{i});
            continue;
        }
        Slot &slot = index.slots[it->second];
        const POEntry *loser = &later;
        if (duplicateScore(later) > duplicateScore(entries[slot.entry])) {
            loser = &entries[slot.entry];
            slot.entry = i;
        }
        const POEntry &winner = entries[slot.entry];
        if (loser->hasTranslation() && !sameTranslations(*loser, winner)) {
            POEntry kept = *loser;
            kept.isObsolete = true;
            index.setAside.push_back(std::move(kept));
        }
    }
    return index;
}

// Built field by field: the template's texts and the translator's work, each copied once.
POEntry mergedEntry(const POEntry &found, const POEntry &tmpl, std::int64_t nplurals, bool &pluralChanged) {
    pluralChanged = !sameOptional(found.msgidPlural, tmpl.msgidPlural);
    // A fuzzy entry keeps what it was compared against; a changed plural records the old texts.
    const bool keepPrevious = found.isFuzzy();
    const std::optional<std::string> none;
    POEntry m{.id = found.id,
              .translatorComments = found.translatorComments,
              .extractedComments = tmpl.extractedComments,
              .references = tmpl.references,
              .flags = found.flags,
              .previousContext = pluralChanged || keepPrevious ? found.previousContext : none,
              .previousMsgid = pluralChanged  ? std::optional(found.msgid)
                               : keepPrevious ? found.previousMsgid
                                              : none,
              .previousMsgidPlural = pluralChanged  ? found.msgidPlural
                                     : keepPrevious ? found.previousMsgidPlural
                                                    : none,
              .otherComments = found.otherComments,
              .context = tmpl.context,
              .domain = tmpl.domain,
              .msgid = tmpl.msgid,
              .msgidPlural = tmpl.msgidPlural,
              .translations = {},
              .isObsolete = false};
    if (pluralChanged)
        m.setFlag("fuzzy", true);

    if (!tmpl.msgidPlural)
        m.translations.assign(1, found.translation());
    else if (!found.msgidPlural && found.hasTranslation())
        m.translations.assign(static_cast<std::size_t>(nplurals), found.translation());
    else
        m.translations = found.ensureTranslationCount(nplurals);

    mergeFlags(m.flags, tmpl.flags);
    return m;
}

POEntry addedEntry(const POEntry &tmpl, std::int64_t nplurals) {
    POEntry a = tmpl;
    a.id = Uuid::random();
    a.isObsolete = false;
    a.translations.assign(tmpl.msgidPlural ? static_cast<std::size_t>(nplurals) : 1, std::string());
    a.previousContext.reset();
    a.previousMsgid.reset();
    a.previousMsgidPlural.reset();
    std::erase_if(a.flags, [](const std::string &f) { return isFlag(f, "fuzzy"); });
    return a;
}

POEntry headerEntry(const POCatalog &templ, const POCatalog &translation, const POHeader &header) {
    POEntry h;
    if (auto i = translation.headerIndex())
        h = translation.entries[*i];
    else if (auto j = templ.headerIndex())
        h = templ.entries[*j];
    h.translations.assign(1, header.text());
    return h;
}

} // namespace

Result merge(const POCatalog &templ, const POCatalog &translation, std::chrono::system_clock::time_point) {
    Result result;
    MergeSummary &summary = result.summary;

    const POHeader header = mergedHeader(templ, translation);
    const std::int64_t nplurals = pluralFormsFor(header, translation);
    TranslationIndex index = indexTranslation(translation.entries);

    std::vector<POEntry> &out = result.catalog.entries;
    out.reserve(1 + templ.entries.size() + index.slots.size() + index.setAside.size());
    out.push_back(headerEntry(templ, translation, header));

    for (const POEntry &tmpl : templ.entries) {
        if (tmpl.isObsolete || tmpl.isHeader())
            continue;
        auto it = index.slotOfKey.find(KeyRef{&tmpl, keyHash(tmpl)});
        if (it == index.slotOfKey.end()) {
            out.push_back(addedEntry(tmpl, nplurals));
            ++summary.added;
            continue;
        }
        Slot &slot = index.slots[it->second];
        const POEntry &found = translation.entries[slot.entry];
        bool pluralChanged = false;
        POEntry m = mergedEntry(found, tmpl, nplurals, pluralChanged);
        // A template that repeats a key would otherwise give two entries one identity.
        if (slot.used)
            m.id = Uuid::random();
        slot.used = true;
        if (found.isObsolete)
            ++summary.revived;
        else if (pluralChanged)
            ++summary.updated;
        else
            ++summary.unchanged;
        out.push_back(std::move(m));
    }

    for (const Slot &slot : index.slots) {
        if (slot.used)
            continue;
        POEntry e = translation.entries[slot.entry];
        if (!e.isObsolete) {
            e.isObsolete = true;
            e.references.clear();
            e.extractedComments.clear();
            ++summary.obsoleted;
        }
        out.push_back(std::move(e));
    }

    for (POEntry &e : index.setAside)
        out.push_back(std::move(e));

    result.catalog.lineEnding = translation.lineEnding;
    result.catalog.domainHint = translation.domainHint ? translation.domainHint : templ.domainHint;
    return result;
}

} // namespace VelaCore::POMerger
