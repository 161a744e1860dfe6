/*
 * Builds PO catalogs in memory and renders them as PO text, so one catalog can go both to the code
 * under test and to msgfmt. The fixed header and the random entries share the same entry type, and
 * a random catalog puts its header first, then adds unique entries until the requested number is
 * reached. Rendering walks the entries in catalog order and passes their contexts, ids and
 * translations through one quoting function. The random path depends only on its seed and count,
 * so a failing catalog can be built again from those two numbers.
 */
#pragma once

// Catalog builders and a plain PO rendering for feeding catalogs to GNU msgfmt in the MO tests.

#include "core/model/POCatalog.h"

#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace MOTestSupport {

inline std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}
inline std::string text(const std::vector<std::uint8_t> &b) {
    return {b.begin(), b.end()};
}

// The strings are taken by value and moved into the entry. The context comes before the plural id,
// so a plural entry without a context must pass std::nullopt in third place.
inline VelaCore::POEntry entry(std::string msgid, std::vector<std::string> translations,
                               std::optional<std::string> context = std::nullopt,
                               std::optional<std::string> msgidPlural = std::nullopt) {
    VelaCore::POEntry e;
    e.msgid = std::move(msgid);
    e.translations = std::move(translations);
    e.context = std::move(context);
    e.msgidPlural = std::move(msgidPlural);
    return e;
}

inline VelaCore::POCatalog catalogOf(std::vector<VelaCore::POEntry> entries) {
    VelaCore::POCatalog c;
    c.entries = std::move(entries);
    return c;
}

// In the PO format the entry with an empty msgid and no context is the header, and its fields are
// the text of its only translation.
inline VelaCore::POEntry header(std::string text) {
    return entry("", {std::move(text)});
}

// A header that the compiler leaves as it is, so msgfmt sees the same text.
inline const std::string &utf8Header() {
    static const std::string h = "Project-Id-Version: test 1.0\n"
                                 "Language: uk\n"
                                 "MIME-Version: 1.0\n"
                                 "Content-Type: text/plain; charset=UTF-8\n"
                                 "Content-Transfer-Encoding: 8bit\n"
                                 "Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
                                 "n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n";
    return h;
}

// Works byte by byte: multi-byte UTF-8 text goes through the default branch unchanged. A text of
// a, a quote and a line feed comes out as "a\"\n", quotes included, on a single line.
inline std::string poQuoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// PO text of a catalog without domains, one string per line; enough for msgfmt.
inline std::string poText(const VelaCore::POCatalog &catalog) {
    std::string out;
    for (const auto &e : catalog.entries) {
        // An obsolete entry carries this mark on each of its keyword lines; the flags line is
        // written without it.
        const std::string p = e.isObsolete ? "#~ " : "";
        if (!e.flags.empty()) {
            out += "#,";
            // The first flag follows a space and later ones a comma, so c-format and fuzzy give
            // "#, c-format, fuzzy".
            for (std::size_t i = 0; i < e.flags.size(); ++i)
                out += (i > 0 ? ", " : " ") + e.flags[i];
            out += "\n";
        }
        // Tests presence, not emptiness: an empty context still writes msgctxt "", which is a
        // different key from no context.
        if (e.context)
            out += p + "msgctxt " + poQuoted(*e.context) + "\n";
        out += p + "msgid " + poQuoted(e.msgid) + "\n";
        if (e.msgidPlural) {
            out += p + "msgid_plural " + poQuoted(*e.msgidPlural) + "\n";
            for (std::size_t i = 0; i < e.translations.size(); ++i)
                out += p + "msgstr[" + std::to_string(i) + "] " + poQuoted(e.translations[i]) + "\n";
        } else {
            out += p + "msgstr " + poQuoted(e.translations.empty() ? "" : e.translations[0]) + "\n";
        }
        out += "\n";
    }
    return out;
}

// A deterministic catalog of `count` entries with unique keys: contexts (some empty), plurals with
// some empty later forms, fuzzy, untranslated and obsolete entries, and multi-byte text.
inline VelaCore::POCatalog randomCatalog(std::uint32_t seed, std::size_t count) {
    // Mixes characters that must be escaped with UTF-8 sequences of one to four bytes.
    static const std::vector<std::string> pieces = {"a", "b",  "z",  "A",  "Z",  " ",  "é", "я", "中",
                                                    "😀", "\n", "\"", "\\", "%s", "\t", "~", "0", "ß"};
    // The standard fixes the output of mt19937, and plain remainders are used instead of library
    // distributions, whose results may differ between platforms.
    std::mt19937 rng(seed);
    // Gives 0 to n - 1; n must be positive.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto word = [&](int maxLen) {
        std::string s;
        int len = 1 + pick(maxLen);
        for (int i = 0; i < len; ++i)
            s += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
        // msgfmt insists that msgid and msgstr agree on leading and trailing line feeds.
        return "w" + s + "w";
    };
    VelaCore::POCatalog catalog;
    catalog.entries.push_back(header(utf8Header()));
    std::set<std::string> keys;
    // The extra one is the header. A rejected duplicate adds nothing, so the loop goes on until
    // count entries are in.
    while (catalog.entries.size() < count + 1) {
        VelaCore::POEntry e;
        // Out of 20 values, 0 to 2 give a context with text, 3 an empty one, and the rest none.
        int c = pick(20);
        if (c < 3)
            e.context = word(6);
        else if (c == 3)
            e.context = "";
        e.msgid = word(12);
        if (!keys.insert(e.key()).second)
            continue;
        // One entry in five is plural, with three forms to match nplurals=3 in the header. Only
        // the middle form may be empty here.
        if (pick(5) == 0) {
            e.msgidPlural = word(12);
            e.translations = {word(10), pick(4) == 0 ? "" : word(10), word(10)};
        } else {
            e.translations = {word(20)};
        }
        int kind = pick(30);
        if (kind == 0)
            e.flags = {"fuzzy"};
        else if (kind == 1)
            e.flags = {"c-format", "fuzzy"};
        else if (kind == 2)
            e.translations[0].clear();
        else if (kind == 3)
            e.isObsolete = true;
        catalog.entries.push_back(std::move(e));
    }
    return catalog;
}

} // namespace MOTestSupport
