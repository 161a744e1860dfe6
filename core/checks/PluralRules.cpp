/*
 * Keeps a fixed table of languages with their Plural-Forms values and answers questions about it:
 * the rule for a language code, the number of forms, the name to show, and the list sorted by that
 * name. The table is built on first use and not changed afterwards; lookups and sorting hand out
 * copies of its rows. A code is normalized first, then looked up whole, then by its language part
 * alone.
 */
#include "core/checks/PluralRules.h"

#include "core/text/LocaleText.h"
#include "core/text/Localization.h"
#include "core/text/Numbers.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace VelaCore {

// Finds the number by searching the text, without parsing the formula, so it gives an answer even
// for an expression that cannot be evaluated. Without the word, or without a readable number after
// it, the answer is 2.
std::int64_t PluralRule::formCount() const {
    auto at = expression.find("nplurals");
    if (at == std::string::npos)
        return 2;
    // Skips the eight letters of "nplurals". For "nplurals=6; plural=…" the rest starts with
    // "=6;", and the run found below is "6".
    std::string_view rest = std::string_view(expression).substr(at + 8);
    // The first numeric scalar starts the run; the run is every numeric scalar that follows it.
    std::size_t pos = 0, runStart = std::string_view::npos, runEnd = 0;
    while (pos < rest.size()) {
        std::size_t start = pos;
        // Decoding moves `pos` past the scalar, so `start` is its first byte and `pos` one past
        // its last. That keeps the run on whole scalars.
        char32_t c = Unicode::decodeScalar(rest, pos);
        bool numeric = c < 0x80 ? (c >= '0' && c <= '9') : Unicode::isNumeric(c);
        if (numeric) {
            if (runStart == std::string_view::npos)
                runStart = start;
            runEnd = pos;
        } else if (runStart != std::string_view::npos) {
            break;
        }
    }
    if (runStart == std::string_view::npos)
        return 2;
    // A numeric scalar that is not an ASCII digit makes the run unreadable.
    return parseInt64(rest.substr(runStart, runEnd - runStart)).value_or(2);
}

std::string PluralRule::localizedName() const {
    return localizedName(Localization::interfaceLanguage());
}

// The table's names are Ukrainian, so an interface language such as "uk" or "uk_UA" takes them
// directly. For others the name comes from LocaleText, with its first letter raised to match the
// table's style; the Ukrainian name stands in when there is none.
std::string PluralRule::localizedName(std::string_view interfaceLanguage) const {
    if (interfaceLanguage.starts_with("uk"))
        return name;
    auto display = LocaleText::languageDisplayName(code, interfaceLanguage);
    if (!display || display->empty())
        return name;
    return LocaleText::uppercasingFirstCharacter(*display, interfaceLanguage);
}

namespace PluralRules {

// The static local is initialized once, even when several threads call at the same time, and the
// reference stays valid for later callers. Codes must be unique, because a lookup returns the
// first match. Each nplurals must exceed the largest index its formula yields.
const std::vector<PluralRule> &rules() {
    static const std::vector<PluralRule> table = [] {
        // Form 0 for 1, 21 and 31 but not 11; form 1 for 2 to 4 and 22 to 24 but not 12 to 14;
        // form 2 for the rest. For n=12, n%10 is 2, but n%100 is 12, neither below 10 nor from 20
        // up, so the result is 2.
        const std::string eastSlavic = "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
                                       "(n%100<10 || n%100>=20) ? 1 : 2);";
        const std::string notOne = "nplurals=2; plural=(n != 1);";
        // Differs from notOne only at zero: n=0 gives form 0 here and form 1 there.
        const std::string moreThanOne = "nplurals=2; plural=(n > 1);";
        // Unlike eastSlavic this looks at n itself, not its last digits: 2 to 4 give form 1, while
        // 22 gives form 2.
        const std::string czech = "nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;";
        const std::string single = "nplurals=1; plural=0;";
        return std::vector<PluralRule>{
            {"uk", "Українська", eastSlavic},
            {"en", "Англійська", notOne},
            {"de", "Німецька", notOne},
            {"nl", "Нідерландська", notOne},
            {"sv", "Шведська", notOne},
            {"da", "Данська", notOne},
            {"nb", "Норвезька (букмол)", notOne},
            {"nn", "Норвезька (нюношк)", notOne},
            {"fi", "Фінська", notOne},
            {"et", "Естонська", notOne},
            {"el", "Грецька", notOne},
            {"hu", "Угорська", notOne},
            {"it", "Італійська", notOne},
            {"es", "Іспанська", notOne},
            {"pt", "Португальська", notOne},
            {"pt_BR", "Португальська (Бразилія)", moreThanOne},
            {"fr", "Французька", moreThanOne},
            {"fa", "Перська", moreThanOne},
            {"hi", "Гінді", notOne},
            {"he", "Іврит", notOne},
            {"is", "Ісландська", "nplurals=2; plural=(n%10!=1 || n%100==11);"},
            {"mk", "Македонська", "nplurals=2; plural=(n==1 || n%10==1) ? 0 : 1;"},
            {"ru", "Російська", eastSlavic},
            {"be", "Білоруська", eastSlavic},
            {"sr", "Сербська", eastSlavic},
            {"hr", "Хорватська", eastSlavic},
            {"bs", "Боснійська", eastSlavic},
            {"pl", "Польська",
             "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);"},
            {"cs", "Чеська", czech},
            {"sk", "Словацька", czech},
            {"lt", "Литовська",
             "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && (n%100<10 || n%100>=20) ? 1 : 2);"},
            {"lv", "Латвійська", "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2);"},
            {"ro", "Румунська",
             "nplurals=3; plural=(n==1 ? 0 : (n==0 || (n%100 > 0 && n%100 < 20)) ? 1 : 2);"},
            {"sl", "Словенська",
             "nplurals=4; plural=(n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3);"},
            {"cy", "Валлійська", "nplurals=4; plural=(n==1) ? 0 : (n==2) ? 1 : (n != 8 && n != 11) ? 2 : 3;"},
            {"mt", "Мальтійська",
             "nplurals=4; plural=(n==1 ? 0 : n==0 || (n%100>1 && n%100<11) ? 1 : (n%100>10 && n%100<20) ? 2 "
             ": 3);"},
            {"ga", "Ірландська", "nplurals=5; plural=(n==1 ? 0 : n==2 ? 1 : n<7 ? 2 : n<11 ? 3 : 4);"},
            {"ar", "Арабська",
             "nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 "
             ": 5);"},
            {"ja", "Японська", single},
            {"zh", "Китайська", single},
            {"ko", "Корейська", single},
            {"vi", "В'єтнамська", single},
            {"th", "Тайська", single},
            {"id", "Індонезійська", single},
            {"ms", "Малайська", single},
            {"tr", "Турецька", notOne},
        };
    }();
    return table;
}

namespace {
// `lowered` must already be in lower case, as only the table's side is converted here: "pt_br"
// finds "pt_BR", but "pt_BR" would not. The length test also keeps the indexing within both
// strings.
std::optional<PluralRule> findCode(std::string_view lowered) {
    // Table codes are ASCII, so their lower-case forms are computed here without ICU.
    for (const auto &r : rules()) {
        if (r.code.size() != lowered.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < lowered.size() && same; ++i) {
            char c = r.code[i];
            same = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) == lowered[i];
        }
        if (same)
            return r;
    }
    return std::nullopt;
}
} // namespace

std::optional<PluralRule> rule(std::string_view code) {
    std::string normalized(Unicode::trimWhitespaceAndNewlines(code));
    std::replace(normalized.begin(), normalized.end(), '-', '_');
    normalized = Unicode::lowercased(normalized);
    if (normalized.empty())
        return std::nullopt;
    // The whole code goes first, so "pt-BR" reaches its own row and not the one for "pt". "de_AT"
    // has no row and falls back to "de" below.
    if (auto found = findCode(normalized))
        return found;
    std::string_view piece = normalized;
    // Leading underscores are skipped, so "_uk_UA" still gives "uk". A code of underscores alone
    // stays as it is and matches nothing.
    auto first = piece.find_first_not_of('_');
    if (first != std::string_view::npos) {
        piece = piece.substr(first);
        piece = piece.substr(0, piece.find('_'));
    }
    return findCode(piece);
}

// A regional code without its own row gets the name of the plain language; an unknown code gets
// none.
std::optional<std::string> displayName(std::string_view code) {
    if (auto found = rule(code))
        return found->localizedName();
    return std::nullopt;
}

std::vector<PluralRule> sortedByName() {
    return sortedByName(Localization::interfaceLanguage());
}

// Names are worked out once per rule, and positions are sorted instead of rules, so comparisons
// build no strings and each name stays lined up with its row. The stable sort leaves rules with
// equal names in table order.
std::vector<PluralRule> sortedByName(std::string_view interfaceLanguage) {
    const auto &table = rules();
    std::vector<std::string> names;
    names.reserve(table.size());
    for (const auto &r : table)
        names.push_back(r.localizedName(interfaceLanguage));
    std::vector<std::size_t> order(table.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    LocaleText::NameCollator collator(interfaceLanguage);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return collator.compare(names[a], names[b]) < 0; });
    std::vector<PluralRule> sorted;
    sorted.reserve(table.size());
    for (auto i : order)
        sorted.push_back(table[i]);
    return sorted;
}

} // namespace PluralRules

} // namespace VelaCore

// Each step multiplies before the exclusive or, so the order of the fields matters and swapping
// two values normally changes the hash. Overflow just wraps. Rules that compare equal must agree
// in all three fields, or hashed containers would miss them.
std::size_t std::hash<VelaCore::PluralRule>::operator()(const VelaCore::PluralRule &r) const noexcept {
    std::size_t h = std::hash<std::string>{}(r.code);
    h = h * 1000003ULL ^ std::hash<std::string>{}(r.name);
    return h * 1000003ULL ^ std::hash<std::string>{}(r.expression);
}
