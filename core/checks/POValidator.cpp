/*
 * Checks each translation against its source text, finds keys that several active entries share,
 * and vets the header, giving findings in entry order. Plural data comes from the header first,
 * because the per-entry checks depend on it. Duplicates need a view over all the entries, so their
 * group sizes are worked out from sorted key hashes, while the remaining checks look at one entry
 * at a time and run on parallel ranges. A parsed catalog goes through entryIssues; checkInPieces
 * instead visits the text by pieces, keeps keys, counts and findings, and merges the duplicates in
 * at the end. Both paths share issues, groupEqualKeys and headerFindings.
 */
#include "core/checks/POValidator.h"

#include "core/checks/FormatInspector.h"
#include "core/checks/PluralExpression.h"
#include "core/mo/MOCompiler.h"
#include "core/model/CatalogEntryKey.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"
#include "core/text/Parallel.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace VelaCore {

using Severity = ValidationIssue::Severity;
using Kind = ValidationIssue::Kind;

namespace {

// Active formats as a bit set over POValidator::formatFlags.
using Formats = unsigned;
// Bit i stands for formatFlags[i], so these shifts must follow the order of that array. A flag
// listed there without a constant here still sets its bit and makes the set nonzero, which is
// enough to turn the placeholder checks on.
constexpr Formats cFormat = 1u << 0, objcFormat = 1u << 1, phpFormat = 1u << 2, pythonFormat = 1u << 5,
                  javaFormat = 1u << 6;

// Selects which conversions typeLetter treats as taking the same argument.
enum class ArgumentTypes { printf, python, php };

// Folds the case of `a` alone, so `b` must already be lower case.
bool equalsASCIIIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + ('a' - 'A'));
        if (x != b[i])
            return false;
    }
    return true;
}

// Lower-cased flags name the formats; "no-F" cancels F.
Formats activeFormats(std::span<const std::string> flags) {
    Formats on = 0, off = 0;
    for (const auto &flag : flags) {
        std::string lowered;
        std::string_view text = flag;
        // ASCII flags are compared in place without allocating. Others need real lower-casing,
        // since a non-ASCII letter can become an ASCII one (the Kelvin sign turns into "k").
        // `lowered` is declared outside this block because `text` views it afterwards.
        if (!Unicode::isASCII(flag)) {
            lowered = Unicode::lowercased(flag);
            text = lowered;
        }
        // The length test leaves at least one character after "no-" to compare with a format name.
        bool negated = text.size() > 3 && equalsASCIIIgnoringCase(text.substr(0, 3), "no-");
        for (std::size_t i = 0; i < POValidator::formatFlags.size(); ++i) {
            if (equalsASCIIIgnoringCase(text, POValidator::formatFlags[i]))
                on |= 1u << i;
            else if (negated && equalsASCIIIgnoringCase(text.substr(3), POValidator::formatFlags[i]))
                off |= 1u << i;
        }
    }
    // Cancelling wins whatever the order of the flags: a format and its "no-" form together leave
    // the bit clear.
    return on & ~off;
}

// With several formats active the strictest family wins: C, Objective-C or Java beside Python
// gives printf rules. PHP rules apply when PHP is the single active format, the same test
// printfSpecifiers uses to pick its scanner, so scanner and type table stay in step.
ArgumentTypes argumentTypes(Formats formats) {
    if (formats & (javaFormat | cFormat | objcFormat))
        return ArgumentTypes::printf;
    if (formats == phpFormat)
        return ArgumentTypes::php;
    if (formats & pythonFormat)
        return ArgumentTypes::python;
    return ArgumentTypes::printf;
}

// Whether a printf placeholder carries glibc's "I" flag among its flags.
bool hasLocaleDigitsFlag(std::string_view raw) {
    // Starts after the "%". Digits are skipped as an argument position only when a "$" follows:
    // "%2$Id" resumes at the "I" and answers true, while in "%5d" the scan stays at the "5", which
    // is no flag, and ends with false.
    std::size_t i = 1, digits = 1;
    while (digits < raw.size() && raw[digits] >= '0' && raw[digits] <= '9')
        ++digits;
    if (digits > 1 && digits < raw.size() && raw[digits] == '$')
        i = digits + 1;
    for (; i < raw.size() && std::string_view("-+ #0'I").find(raw[i]) != std::string_view::npos; ++i)
        if (raw[i] == 'I')
            return true;
    return false;
}

// Python knows no "I" flag: "%Id" is no placeholder there, and neither are the "*" arguments before it.
std::vector<FormatSpecifier> withoutLocaleDigitsPlaceholders(std::vector<FormatSpecifier> found) {
    std::vector<FormatSpecifier> kept;
    std::size_t placeholderStart = 0; // where the current placeholder's "*" arguments begin in `kept`
    for (auto &s : found) {
        if (s.raw == "*") {
            kept.push_back(std::move(s));
            continue;
        }
        // The "*" entries come before the conversion they belong to, so dropping a conversion must
        // take them along. For "%d %*Id" the list holds "%d" when placeholderStart is 1; the "*"
        // makes it two long, and the resize cuts it back to "%d". Left in, the "*" would count as
        // an argument of its own.
        if (hasLocaleDigitsFlag(s.raw))
            kept.resize(placeholderStart);
        else
            kept.push_back(std::move(s));
        placeholderStart = kept.size();
    }
    return kept;
}

// Chooses the scanner by the active formats. Java is tested first and so wins over any other flag,
// while PHP needs to stand alone. Source texts and translations must be scanned with the same
// `formats`, or their lists cannot be compared.
std::vector<FormatSpecifier> printfSpecifiers(std::string_view text, Formats formats) {
    if (formats == 0)
        return {};
    if (formats & javaFormat)
        return FormatInspector::javaSpecifiers(text);
    if (formats == phpFormat)
        return FormatInspector::phpSpecifiers(text);
    auto found = FormatInspector::specifiers(text);
    // Looking for an "I" first spares most texts the rebuilding of the list.
    if (argumentTypes(formats) == ArgumentTypes::python && text.find('I') != std::string_view::npos)
        found = withoutLocaleDigitsPlaceholders(std::move(found));
    // Length modifiers matter to C and Objective-C alone. With them cleared, "%ld" and "%d" have
    // equal types in a Python text.
    if (!(formats & (cFormat | objcFormat)))
        for (auto &s : found)
            s.lengthModifier.clear();
    return found;
}

// Gives one letter to all conversions that accept the same argument, or 0 when the conversion
// belongs to no group and argumentMap must compare it as written. Under printf "%d" and "%u"
// differ but "%u" and "%x" agree; under Python "%d" and "%x" agree as well.
char typeLetter(char conversion, ArgumentTypes mode) {
    auto among = [conversion](std::string_view set) {
        return set.find(conversion) != std::string_view::npos;
    };
    switch (mode) {
    case ArgumentTypes::printf:
        if (among("di"))
            return 'd';
        if (among("ouxX"))
            return 'u';
        if (among("eEfFgGaA"))
            return 'f';
        break;
    case ArgumentTypes::python:
        if (among("sra"))
            return 's';
        if (among("diuoxX"))
            return 'd';
        if (among("eEfFgG"))
            return 'f';
        break;
    case ArgumentTypes::php:
        if (among("bdouxX"))
            return 'd';
        if (among("eEfFgG"))
            return 'f';
        break;
    }
    return 0;
}

// Argument key to argument type; absent when one argument is used with two types.
std::optional<std::map<std::string, std::string>> argumentMap(const std::vector<FormatSpecifier> &list,
                                                              ArgumentTypes mode) {
    std::map<std::string, std::string> map;
    // Numbers the arguments that have neither name nor position, starting at 1 as explicit
    // positions do. So "%d %s" and "%2$s %1$d" both give pos:1 as d and pos:2 as s, and a
    // reordered translation compares equal.
    std::int64_t counter = 1;
    for (const auto &s : list) {
        std::string key;
        if (s.name)
            key = "name:" + *s.name;
        else if (s.position)
            key = "pos:" + std::to_string(*s.position);
        else
            key = "pos:" + std::to_string(counter++);
        char letter = s.conversion.size() == 1 ? typeLetter(s.conversion[0], mode) : 0;
        std::string type = s.lengthModifier;
        // "%lf" and "%f" take the same argument.
        if (type == "l" && s.conversion.size() == 1 &&
            std::string_view("fFeEgGaA").find(s.conversion[0]) != std::string_view::npos)
            type.clear();
        if (letter)
            type += letter;
        else
            type += s.conversion;
        // Repeating an argument with the same type changes nothing, so "%1$s %1$s" equals "%1$s".
        // A conflict of types leaves no map, and formatMismatch takes a missing map as
        // disagreement.
        auto [it, inserted] = map.emplace(std::move(key), type);
        if (!inserted && it->second != type)
            return std::nullopt;
    }
    return map;
}

// Named and numbered arguments have different keys, so the maps of two texts cannot be equal when
// one of them has names and the other has none. formatMismatch uses this to skip building them.
bool hasName(const std::vector<FormatSpecifier> &list) {
    for (const auto &s : list)
        if (s.name)
            return true;
    return false;
}

// The placeholders as a finding lists them; a text may hold thousands.
std::string described(const std::vector<FormatSpecifier> &list) {
    return Unicode::excerpt(FormatInspector::describe(list));
}

// Whether every argument of `part` is one of `whole`'s, with the same type.
bool isSubset(const std::map<std::string, std::string> &part,
              const std::map<std::string, std::string> &whole) {
    return std::all_of(part.begin(), part.end(), [&](const auto &argument) {
        auto found = whole.find(argument.first);
        return found != whole.end() && found->second == argument.second;
    });
}

// Nothing when the placeholders agree, else the message. With `mayOmit` the translation may leave out
// some of the source's placeholders.
std::optional<std::string> formatMismatch(const std::vector<FormatSpecifier> &source,
                                          const std::vector<FormatSpecifier> &translation, ArgumentTypes mode,
                                          bool mayOmit = false) {
    // The empty lists are settled first so that each gets its own message. An added placeholder is
    // reported even with `mayOmit`, which permits leaving out but not adding.
    if (!source.empty() && translation.empty()) {
        if (mayOmit)
            return std::nullopt;
        return tr("У перекладі відсутні специфікатори формату (%@).", described(source));
    }
    if (source.empty() && !translation.empty())
        return tr("У перекладі є специфікатори формату (%@), яких немає в оригіналі.",
                  described(translation));
    if (source.empty())
        return std::nullopt;
    bool agree = false;
    if (mayOmit) {
        // Leaving out an earlier placeholder shifts the numbering of the later ones. For the
        // source "%d files in %s" a translation with just "%s" reads it as pos:1, which is d in
        // the source, and fails; "%2$s" keeps its place and passes.
        auto a = argumentMap(source, mode);
        auto b = argumentMap(translation, mode);
        agree = a && b && isSubset(*b, *a);
    } else if (hasName(source) == hasName(translation)) {
        auto a = argumentMap(source, mode);
        auto b = argumentMap(translation, mode);
        agree = a && b && *a == *b;
    }
    if (agree)
        return std::nullopt;
    return tr("Специфікатори формату не збігаються: оригінал %@, переклад %@.", described(source),
              described(translation));
}

// Line feeds that stand alone: a carriage return before one makes a single "\r\n" character.
std::int64_t lineFeedCount(std::string_view text) {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            ++count;
    return count;
}

// Empty text has no scalar to decode and counts as not starting with white space, so a source that
// is empty differs from a translation that begins with a space.
bool startsWithWhiteSpace(std::string_view text) {
    if (text.empty())
        return false;
    std::size_t pos = 0;
    return Unicode::isWhiteSpace(Unicode::decodeScalar(text, pos));
}

// A character is white when its first scalar is.
bool endsWithWhiteSpace(std::string_view text) {
    return startsWithWhiteSpace(Unicode::lastGrapheme(text));
}

// "Форма N: " before the messages of a plural entry's form, looked up only when a message needs it.
class FormLabel {
public:
    // `index` counts from 0, as the N in msgstr[N] does, and shows in the message unchanged. For
    // an entry without plural forms it is ignored.
    FormLabel(bool plural, std::size_t index) : plural_(plural), index_(index) {}
    std::string operator+(const std::string &message) {
        if (!plural_)
            return message;
        // The translated prefix is kept after the first use, so several findings on one form cost
        // a single lookup. That is why the operator is not const.
        if (!text_)
            text_ = tr("Форма %lld: ", static_cast<std::int64_t>(index_));
        return *text_ + message;
    }

private:
    bool plural_;
    std::size_t index_;
    std::optional<std::string> text_;
};

// Compares line feeds and outer white space of one form with its source text. The checks are
// independent and their findings add up: a translation "a" for the source "a\n" gets an error for
// the missing final line feed, a warning for the count of 0 against 1, and a warning for the white
// space at the end.
void checkForm(std::vector<ValidationIssue> &out, FormLabel &label, std::string_view source,
               std::string_view translation) {
    auto add = [&](Severity severity, Kind kind, const std::string &message) {
        out.push_back({severity, kind, label + message});
    };
    bool sourceLeading = !source.empty() && source.front() == '\n';
    bool translationLeading = !translation.empty() && translation.front() == '\n';
    if (sourceLeading != translationLeading)
        add(Severity::error, Kind::newline,
            sourceLeading ? tr("Оригінал починається з перенесення рядка, а переклад — ні.")
                          : tr("Переклад починається з перенесення рядка, а оригінал — ні."));
    // A final "\r\n" ends with a line feed too, as GNU msgfmt sees it.
    bool sourceTrailing = !source.empty() && source.back() == '\n';
    bool translationTrailing = !translation.empty() && translation.back() == '\n';
    if (sourceTrailing != translationTrailing)
        add(Severity::error, Kind::newline,
            sourceTrailing ? tr("Оригінал закінчується перенесенням рядка, а переклад — ні.")
                           : tr("Переклад закінчується перенесенням рядка, а оригінал — ні."));
    // The count differs from the two tests above in its view of "\r\n", which it leaves out. The
    // source "a\nb" and the translation "a\r\nb" pass both of those and are reported here as 1
    // against 0.
    std::int64_t sourceCount = lineFeedCount(source), translationCount = lineFeedCount(translation);
    if (sourceCount != translationCount)
        add(Severity::warning, Kind::newline,
            tr("Кількість перенесень рядка відрізняється: в оригіналі %lld, у перекладі %lld.", sourceCount,
               translationCount));
    if (startsWithWhiteSpace(source) != startsWithWhiteSpace(translation) ||
        endsWithWhiteSpace(source) != endsWithWhiteSpace(translation))
        add(Severity::warning, Kind::whitespace,
            tr("Пробіли на початку або в кінці перекладу відрізняються від оригіналу."));
}

// The finding of an active entry whose key `size` active entries share (at least 2).
ValidationIssue duplicateIssue(bool hasContext, std::int64_t size, bool isTemplate) {
    // `hasContext` changes the wording alone. The severity depends on the kind of file: the same
    // repetition is a warning in a template and an error in a translation.
    std::string message =
        hasContext ? tr("Дубльований ключ: цей msgid із msgctxt повторюється у файлі. Записів: %lld.", size)
                   : tr("Дубльований ключ: цей msgid повторюється у файлі. Записів: %lld.", size);
    return {isTemplate ? Severity::warning : Severity::error, Kind::duplicate, std::move(message)};
}

// The duplicate-key hash of an active entry: the canonical hash of its key, mixed with its domain's.
// `buffer` holds the key of an entry with a context, reused so that no entry allocates.
std::size_t keyHash(const POEntry &e, std::string &buffer) {
    // Entries with equal keys must get equal hashes, because groupEqualKeys compares keys only
    // within a run of one hash. The reverse is not needed: a collision costs a comparison and does
    // not merge two keys.
    std::size_t hash;
    if (e.context) {
        // The context and msgid are joined by U+0004, as gettext joins them in MO files.
        // checkRange builds its kept keys with the same separator; the two must stay alike, or the
        // hash and the later comparison would be about different texts.
        buffer.assign(*e.context);
        buffer += '\x04';
        buffer += e.msgid;
        hash = Unicode::canonicalHash(buffer);
    } else {
        hash = Unicode::canonicalHash(e.msgid); // without a context the key is the msgid itself
    }
    // The added constant changes the hash even when the domain's own hash is 0, so an entry in a
    // domain does not simply fall in with the entries that have none.
    if (e.domain)
        hash ^= Unicode::canonicalHash(*e.domain) * 0x9E3779B97F4A7C15ULL + 0x51ED270B27A3F4C1ULL;
    return hash;
}

struct Keyed {
    std::size_t hash;
    std::size_t index;
};

// Sorts `items` (each with a `hash` and an `index`) by hash, then index, and tells onMember(item, size) the
// size of each item's group of equal keys. keyOf(item) gives what is compared, only for items whose hash is
// shared.
template <typename Item, typename KeyOf, typename OnMember>
void groupEqualKeys(std::vector<Item> &items, KeyOf &&keyOf, OnMember &&onMember) {
    // Sorting brings equal hashes together in one run. The index as second key makes the order,
    // and so the order of the onMember calls, independent of how the items were gathered.
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    for (std::size_t begin = 0; begin < items.size();) {
        std::size_t end = begin + 1;
        while (end < items.size() && items[end].hash == items[begin].hash)
            ++end;
        // A hash nobody else has proves the key unique, so its text is not needed. This is the
        // usual case and the reason that keys are built so rarely.
        if (end - begin == 1) {
            onMember(items[begin], std::int64_t{1});
        } else {
            // Equal hashes: split the run into groups of equal keys.
            std::vector<decltype(keyOf(items[begin]))> keys;
            keys.reserve(end - begin);
            for (std::size_t k = begin; k < end; ++k)
                keys.push_back(keyOf(items[k]));
            std::vector<bool> done(end - begin, false);
            // Takes the first key not yet placed and collects its equals from the rest of the run.
            // For the keys A, B, A it reports both A entries with size 2, then B with size 1, and
            // skips the last place as done. Each item is reported once. The work grows with the
            // run's length times its number of distinct keys.
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (done[k])
                    continue;
                std::vector<std::size_t> members{k};
                for (std::size_t j = k + 1; j < keys.size(); ++j)
                    if (!done[j] && keys[j] == keys[k])
                        members.push_back(j);
                for (std::size_t m : members) {
                    done[m] = true;
                    onMember(items[begin + m], static_cast<std::int64_t>(members.size()));
                }
            }
        }
        begin = end;
    }
}

// For every active entry the number of active entries with the same CatalogEntryKey; 0 for the others.
// Sorting hashes keeps this to one allocation-light pass. With several workers each hashes a range of
// entries into buckets by the hash's top bits; then each bucket is sorted and grouped on its own (equal keys
// share a bucket, and every entry is in one bucket, so the workers write disjoint sizes).
std::vector<std::int64_t> duplicateGroupSizes(const std::vector<POEntry> &entries, std::size_t workers) {
    const std::size_t count = entries.size();
    // At least one worker even for an empty catalog, and otherwise no more than one per entry. The
    // inner max keeps the upper bound of the clamp from falling below the lower one.
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(count, 1));
    const std::size_t buckets = workers;
    auto bucketOf = [buckets](std::size_t hash) {
        // Scales the hash, read as a fraction of 2^64, to the range from 0 to buckets - 1. With 4
        // buckets a hash whose top two bits are 11 lands in bucket 3. The 128-bit product is
        // needed because the plain one would overflow.
        return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * buckets) >> 64);
    };
    // hashed[worker][bucket]
    std::vector<std::vector<std::vector<Keyed>>> hashed(workers, std::vector<std::vector<Keyed>>(buckets));
    Parallel::forEachIndex(workers, [&](std::size_t part) {
        // Consecutive ranges that cover every entry once: 10 entries on 3 workers give 0 to 3, 3
        // to 6 and 6 to 10. Each worker fills its own row of `hashed`, so no lock is needed.
        const std::size_t begin = count * part / workers, end = count * (part + 1) / workers;
        auto &mine = hashed[part];
        // Room for an even share plus an eighth and a few more, so that ordinary unevenness
        // between buckets does not cause a reallocation.
        for (auto &bucket : mine)
            bucket.reserve((end - begin) / buckets + (end - begin) / (buckets * 8) + 16);
        std::string buffer;
        for (std::size_t i = begin; i < end; ++i) {
            const POEntry &e = entries[i];
            if (e.isObsolete || e.isHeader())
                continue;
            const std::size_t hash = keyHash(e, buffer);
            mine[bucketOf(hash)].push_back({hash, i});
        }
    });

    // The 0 left at obsolete entries and the header is what tells entryIssues to pass over them;
    // an active entry gets 1 or more.
    std::vector<std::int64_t> sizes(count, 0);
    Parallel::forEachIndex(buckets, [&](std::size_t bucket) {
        std::vector<Keyed> keyed;
        if (workers == 1) {
            keyed = std::move(hashed[0][bucket]);
        } else {
            std::size_t total = 0;
            for (const auto &perWorker : hashed)
                total += perWorker[bucket].size();
            keyed.reserve(total);
            for (auto &perWorker : hashed) {
                keyed.insert(keyed.end(), perWorker[bucket].begin(), perWorker[bucket].end());
                // Swapping with an empty vector gives the memory back at once, where clear would
                // keep the capacity. Each bucket index belongs to one worker here, so nobody else
                // reads this part.
                std::vector<Keyed>().swap(perWorker[bucket]);
            }
        }
        groupEqualKeys(
            keyed,
            [&](const Keyed &k) {
                return CatalogEntryKey{entries[k.index].domain, entries[k.index].key()};
            },
            [&](const Keyed &k, std::int64_t size) { sizes[k.index] = size; });
    });
    return sizes;
}

} // namespace

namespace POValidator {

// The order of the tests ranks the states. An error comes before a missing translation, so an
// untranslated entry with a duplicated key in a translation file shows as an error; an obsolete
// entry stays obsolete whatever its findings say.
EntryStatus status(const POEntry &entry, const std::vector<ValidationIssue> &issues) {
    if (entry.isObsolete)
        return EntryStatus::obsolete;
    for (const auto &issue : issues)
        if (issue.severity == Severity::error)
            return EntryStatus::error;
    if (!entry.hasTranslation())
        return EntryStatus::untranslated;
    if (entry.isFuzzy())
        return EntryStatus::fuzzy;
    return EntryStatus::translated;
}

PluralForms PluralForms::of(const POCatalog &catalog) {
    PluralForms forms(catalog.pluralFormCount());
    const POHeader header = catalog.header();
    const auto formula = header.value("Plural-Forms");
    // On this and the later early returns the result holds the count but no singleNumber data. A
    // formula is trusted to say which form serves a single number only when its declared count is
    // the one the catalog works with.
    if (!formula || header.declaredPluralFormCount() != forms.count)
        return forms;
    try {
        const PluralExpression expression(*formula);
        if (expression.formCount() != forms.count || expression.firstProblem(1000))
            return forms;
        // The header check vets the same range of n.
        std::vector<int> uses(static_cast<std::size_t>(forms.count), 0);
        // Counts how many n from 0 to 1000 select each form, stopping at 2 because only "exactly
        // one" matters. For "nplurals=2; plural=n != 1" form 0 is used by n = 1 alone and form 1
        // by all the others, so the result is true, false. The checks above must come first, as
        // the index is used as a subscript.
        for (std::int64_t n = 0; n <= 1000; ++n) {
            int &used = uses[static_cast<std::size_t>(expression.index(n))];
            used = std::min(used + 1, 2);
        }
        forms.singleNumber.resize(uses.size());
        for (std::size_t form = 0; form < uses.size(); ++form)
            forms.singleNumber[form] = uses[form] == 1;
    } catch (const PluralExpressionError &) {
    }
    return forms;
}

// Looks at a single entry without its neighbours, so it can run on several threads and again after
// an edit. Duplicate keys are therefore not found here.
std::vector<ValidationIssue> issues(const POEntry &entry, const PluralForms &plurals) {
    const std::int64_t nplurals = plurals.count;
    std::vector<ValidationIssue> out;
    if (entry.isObsolete || (!entry.context && entry.msgid.empty()) || !entry.hasTranslation() ||
        entry.isFuzzy())
        return out;
    const auto &translations = entry.translations;
    const bool plural = entry.msgidPlural.has_value();
    if (plural) {
        // An nplurals below 2 means one form. The number of forms is compared before the number
        // filled in, so an entry gets one of the two warnings at most: two filled forms out of
        // three with nplurals 3 are reported as 2 of 3.
        const std::int64_t expected = nplurals >= 2 ? nplurals : 1;
        const auto count = static_cast<std::int64_t>(translations.size());
        std::int64_t filled = 0;
        for (const auto &t : translations)
            filled += !t.empty();
        if (count != expected)
            out.push_back({Severity::warning, Kind::plural,
                           tr("Кількість форм (%lld) не збігається з nplurals (%lld).", count, expected)});
        else if (filled < expected)
            out.push_back({Severity::warning, Kind::plural,
                           tr("Заповнено %lld з %lld форм множини.", filled, expected)});
    }

    const Formats formats = activeFormats(entry.flags);
    const ArgumentTypes mode = argumentTypes(formats);
    // The source texts are scanned once here and compared with each form in the loop below.
    std::vector<FormatSpecifier> singularSpecifiers, pluralSpecifiers;
    if (formats) {
        singularSpecifiers = printfSpecifiers(entry.msgid, formats);
        if (plural)
            pluralSpecifiers = printfSpecifiers(*entry.msgidPlural, formats);
    }

    for (std::size_t i = 0; i < translations.size(); ++i) {
        const std::string &text = translations[i];
        // An empty form has nothing to compare, and the plural check above has already taken it
        // into account.
        if (text.empty())
            continue;
        // Form 0 is measured against msgid and the later forms against msgid_plural, both for line
        // feeds and white space and for the choice of format message.
        const bool usesPlural = plural && i > 0;
        const std::string &source = usesPlural ? *entry.msgidPlural : entry.msgid;
        FormLabel label(plural, i);
        if (formats) {
            // With one form only, that form stands for every n.
            const bool mayOmit = plural && translations.size() > 1 && plurals.isSingleNumber(i);
            auto found = printfSpecifiers(text, formats);
            auto againstSingular = formatMismatch(singularSpecifiers, found, mode, mayOmit);
            // With the sources "One file" and "%d files", form 0 translated with a "%d" disagrees
            // with the first and agrees with the second, so nothing is reported. Only a form that
            // fails against both gets an error, worded for the source it belongs to.
            if (againstSingular && plural) {
                // A form passes when it agrees with either source text.
                auto againstPlural = formatMismatch(pluralSpecifiers, found, mode, mayOmit);
                if (againstPlural)
                    out.push_back({Severity::error, Kind::format,
                                   label + (usesPlural ? *againstPlural : *againstSingular)});
            } else if (againstSingular) {
                out.push_back({Severity::error, Kind::format, label + *againstSingular});
            }
        }
        checkForm(out, label, source, text);
    }
    // Reported once for the whole entry, which is why the message carries no form label.
    if (!entry.translation().empty() && MOCompiler::breaksFormat(entry))
        out.push_back({Severity::error, Kind::other,
                       tr("Запис містить символ U+0000 або U+0004, який неможливо записати в MO: під час "
                          "компіляції запис пропускається.")});
    return out;
}

std::vector<EntryIssues> entryIssues(const POCatalog &catalog, bool isTemplate) {
    return detail::entryIssues(catalog, isTemplate,
                               Parallel::workerCount(catalog.entries.size(), detail::entriesPerWorker));
}

// Gives the findings by entry id instead of position. Entries without findings are absent, so a
// lookup that fails means there is nothing to report.
CatalogIssues catalogIssues(const POCatalog &catalog, bool isTemplate) {
    CatalogIssues result;
    std::vector<EntryIssues> found = entryIssues(catalog, isTemplate);
    result.reserve(found.size());
    for (auto &item : found)
        result.emplace(catalog.entries[item.index].id, std::move(item.issues));
    return result;
}

// Repeats the checks that depend on the entry alone and carries the duplicate finding over from
// `previous`. This holds as long as no edit changed a key or made an entry active or obsolete;
// after such a change the group sizes are out of date and the whole catalog must be checked.
std::vector<ValidationIssue> recheckedIssues(const POEntry &entry, const PluralForms &plurals,
                                             bool isTemplate, const std::vector<ValidationIssue> &previous) {
    std::vector<ValidationIssue> out;
    if (!isTemplate)
        out = issues(entry, plurals);
    // entryIssues appends the duplicate finding after the entry's own.
    for (const auto &issue : previous)
        if (issue.kind == Kind::duplicate)
            out.push_back(issue);
    return out;
}

// Counts entries rather than issues: an entry with three errors adds 1.
std::int64_t errorCount(const std::vector<EntryIssues> &found) {
    std::int64_t count = 0;
    for (const auto &item : found)
        count += std::any_of(item.issues.begin(), item.issues.end(),
                             [](const ValidationIssue &issue) { return issue.severity == Severity::error; });
    return count;
}

std::vector<EntryIssues> detail::entryIssues(const POCatalog &catalog, bool isTemplate, std::size_t workers) {
    const auto &entries = catalog.entries;
    const PluralForms plurals = PluralForms::of(catalog);
    const std::size_t count = entries.size();
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(count, 1));

    // Must be complete before the ranges start, because the two members of a duplicate pair may
    // lie in different ranges.
    const std::vector<std::int64_t> groupSizes = duplicateGroupSizes(entries, workers);
    // Each worker checks a range of entries; the ranges' findings are joined in entry order.
    std::vector<std::vector<EntryIssues>> parts(workers);
    Parallel::forEachIndex(workers, [&](std::size_t part) {
        const std::size_t begin = count * part / workers, end = count * (part + 1) / workers;
        for (std::size_t i = begin; i < end; ++i) {
            if (groupSizes[i] == 0)
                continue;
            const POEntry &e = entries[i];
            std::vector<ValidationIssue> found;
            // A template has no translations to compare, so its entries can get duplicate findings
            // alone.
            if (!isTemplate)
                found = issues(e, plurals);
            if (std::int64_t size = groupSizes[i]; size >= 2)
                found.push_back(duplicateIssue(e.context.has_value(), size, isTemplate));
            if (!found.empty())
                parts[part].push_back({i, std::move(found)});
        }
    });
    if (workers == 1)
        return std::move(parts.front());
    // The ranges were in entry order and each part was filled in order, so joining the parts one
    // after another needs no sort, and the result is the same for any number of workers.
    std::size_t total = 0;
    for (const auto &part : parts)
        total += part.size();
    std::vector<EntryIssues> result;
    result.reserve(total);
    for (auto &part : parts)
        std::move(part.begin(), part.end(), std::back_inserter(result));
    return result;
}

namespace {

// headerIssues, told by `anyActivePlural` whether a plural entry that is not obsolete exists, asked only when
// it matters.
std::vector<ValidationIssue> headerFindings(const POCatalog &catalog, bool isTemplate,
                                            const std::function<bool()> &anyActivePlural) {
    std::vector<ValidationIssue> out;
    // Everything below reads the header, so a missing one is the single finding.
    if (!catalog.headerIndex()) {
        out.push_back({Severity::warning, Kind::header,
                       tr("Файл не містить заголовка (msgid \"\"). Він буде створений під час збереження.")});
        return out;
    }
    const POHeader header = catalog.header();
    if (!isTemplate) {
        auto language = header.value("Language");
        if (!language || language->empty())
            out.push_back(
                {Severity::warning, Kind::header, tr("У заголовку не вказано мову перекладу (Language).")});
    }
    const auto pluralForms = header.value("Plural-Forms");
    // The order of the operands matters for cost: anyActivePlural may scan the whole catalog and
    // is called only when Plural-Forms is absent.
    if (!pluralForms && anyActivePlural())
        out.push_back({Severity::warning, Kind::header,
                       tr("Є записи з формами множини, але заголовок не містить Plural-Forms.")});
    // Charset and plural formula are not judged in a template, where gettext tools leave
    // placeholders such as CHARSET and nplurals=INTEGER until a translation is started.
    if (isTemplate)
        return out;

    if (auto charset = header.charset()) {
        std::string upper = Unicode::uppercased(*charset);
        if (upper != "UTF-8" && upper != "UTF8")
            out.push_back(
                {Severity::info, Kind::header,
                 tr("Заголовок оголошує кодування %@. Під час збереження файл буде перекодовано в UTF-8.",
                    Unicode::excerpt(*charset))});
    }
    if (pluralForms) {
        auto declared = header.declaredPluralFormCount();
        // The count is tested before the formula is parsed, so a bad nplurals gives its own
        // message and no second one about the expression.
        if (declared && *declared >= 1 && *declared <= 1000) {
            try {
                PluralExpression expression(*pluralForms);
                if (auto problem = expression.firstProblem(1000))
                    out.push_back({Severity::error, Kind::header, problem->message()});
            } catch (const PluralExpressionError &error) {
                out.push_back({Severity::error, Kind::header,
                               tr("Некоректний вираз у Plural-Forms: %@", error.description())});
            }
        } else {
            out.push_back(
                {Severity::error, Kind::header, tr("Некоректне значення nplurals у Plural-Forms.")});
        }
    }
    return out;
}

} // namespace

std::vector<ValidationIssue> headerIssues(const POCatalog &catalog, bool isTemplate) {
    return headerFindings(catalog, isTemplate, [&] {
        return std::any_of(catalog.entries.begin(), catalog.entries.end(),
                           [](const POEntry &e) { return !e.isObsolete && e.msgidPlural; });
    });
}

CheckedCatalog check(const POCatalog &catalog, bool isTemplate) {
    CheckedCatalog out;
    std::vector<EntryIssues> found = entryIssues(catalog, isTemplate);
    out.stats = catalog.baseStats();
    // Counted before the loop below moves the issues out of `found`; afterwards there would be
    // none left to count.
    out.stats.errors = errorCount(found);
    out.findings.reserve(found.size());
    for (auto &f : found)
        out.findings.push_back({f.index, catalog.entries[f.index].msgid, std::move(f.issues)});
    out.headerIssues = headerIssues(catalog, isTemplate);
    out.warnings = catalog.warnings;
    return out;
}

namespace {

// A key compared as the duplicate check compares keys.
struct KeyText {
    std::string_view text;
    friend bool operator==(KeyText a, KeyText b) { return Unicode::canonicalEquals(a.text, b.text); }
};

// An active entry's key, kept for the duplicate check after its piece is gone.
struct KeptKey {
    std::size_t hash = 0;
    // Counted from the start of the piece at first; checkInPieces shifts it to the position in the
    // whole text before duplicatedKeys sorts by it.
    std::size_t index = 0;
    std::string_view key;        // in one of the blocks of kept keys
    // For the context "menu" and the msgid "Open" the key is nine bytes long and this is 5, past
    // the separator. Without a context it is 0. It lets a finding show the msgid without storing
    // it twice.
    std::uint32_t msgidFrom = 0; // where the msgid begins in the key
    bool hasContext = false;
};

// What one piece's entries give.
struct RangeChecks {
    CatalogStats stats;
    bool anyActivePlural = false;
    std::vector<CheckedCatalog::Finding> findings;
    // Owns the bytes that the views in `keys` point into, so this object must stay where it is,
    // with its block unchanged, for as long as the keys are used.
    std::string keyBlock;
    std::vector<KeptKey> keys;
};

// Counts and checks a piece's entries, numbered from 0.
void checkRange(std::span<const POEntry> entries, const PluralForms &plurals, bool isTemplate,
                RangeChecks &out) {
    // Sums the whole size beforehand, with one byte for each separator. Obsolete entries and the
    // header are included though their keys are not kept, so the sum is an upper bound. Appending
    // beyond it could move the block and leave earlier views dangling.
    std::size_t keyBytes = 0;
    for (const POEntry &e : entries)
        keyBytes += e.msgid.size() + (e.context ? e.context->size() + 1 : 0);
    out.keyBlock.reserve(keyBytes);
    out.keys.reserve(entries.size());
    std::string buffer;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const POEntry &e = entries[i];
        out.anyActivePlural = out.anyActivePlural || (!e.isObsolete && e.msgidPlural);
        // Comes before the skip below because the statistics and the plural flag take in entries
        // that are not checked.
        POCatalog::count(out.stats, e);
        if (e.isObsolete || e.isHeader())
            continue;

        KeptKey kept;
        kept.hash = keyHash(e, buffer);
        kept.index = i;
        kept.hasContext = e.context.has_value();
        const std::size_t from = out.keyBlock.size();
        if (e.context) {
            out.keyBlock += *e.context;
            out.keyBlock += '\x04';
        }
        kept.msgidFrom = static_cast<std::uint32_t>(out.keyBlock.size() - from);
        out.keyBlock += e.msgid;
        // The block was reserved whole: views into it stay valid.
        kept.key = std::string_view(out.keyBlock).substr(from);
        out.keys.push_back(kept);

        if (!isTemplate)
            if (auto found = issues(e, plurals); !found.empty())
                out.findings.push_back({kept.index, e.msgid, std::move(found)});
    }
}

// For every kept key shared by two or more active entries: the key and the group's size, in entry order.
// Keys are split into buckets by hash, and each bucket is gathered, sorted and grouped on its own thread.
std::vector<std::pair<const KeptKey *, std::int64_t>> duplicatedKeys(const std::vector<RangeChecks *> &ranges,
                                                                     std::size_t count) {
    // Carries the hash and index that groupEqualKeys sorts by, with a pointer to the kept key, so
    // that sorting moves small items.
    struct Sorted {
        std::size_t hash;
        std::size_t index;
        const KeptKey *key;
    };
    const std::size_t buckets = Parallel::workerCount(count, detail::entriesPerWorker);
    auto bucketOf = [buckets](std::size_t hash) {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * buckets) >> 64);
    };
    std::vector<std::vector<std::pair<const KeptKey *, std::int64_t>>> found(buckets);
    Parallel::forEachIndex(buckets, [&](std::size_t b) {
        std::vector<Sorted> keys;
        keys.reserve(count / buckets + count / (buckets * 8) + 16);
        // Each thread reads all the kept keys and picks those of its own bucket. The keys are not
        // changed meanwhile, and each thread writes its own element of `found`, so no lock is
        // needed.
        for (const RangeChecks *range : ranges)
            for (const KeptKey &k : range->keys)
                if (bucketOf(k.hash) == b)
                    keys.push_back({k.hash, k.index, &k});
        groupEqualKeys(
            keys, [](const Sorted &k) { return KeyText{k.key->key}; },
            [&](const Sorted &k, std::int64_t size) {
                if (size >= 2)
                    found[b].emplace_back(k.key, size);
            });
    });
    std::vector<std::pair<const KeptKey *, std::int64_t>> all;
    for (auto &part : found)
        all.insert(all.end(), part.begin(), part.end());
    // Each bucket's groups come out in hash order, so entry order is restored here; the merge in
    // checkInPieces relies on it. Indexes must therefore already count from the start of the text.
    std::sort(all.begin(), all.end(),
              [](const auto &a, const auto &b) { return a.first->index < b.first->index; });
    return all;
}

} // namespace

std::optional<CheckedCatalog> checkInPieces(std::string_view text, bool isTemplate,
                                            const std::function<void(std::size_t, std::size_t)> &release,
                                            std::size_t pieceBytes) {
    // Division rounds down, so pieces are rather larger than asked for: 10 MB at 4 MB a piece
    // makes 2. A short text still makes one piece, and a pieceBytes of 0 is read as 1.
    const std::size_t pieces = std::max<std::size_t>(text.size() / std::max<std::size_t>(pieceBytes, 1), 1);
    // Sized in advance and not resized later, which keeps each element and the key views into it
    // in place. A piece writes to its own element.
    std::vector<RangeChecks> checked(pieces);
    std::optional<POCatalog> first; // the header's entry
    // The starting count stays in use for a template, whose entries are not compared with it. A
    // translation gets the header's values when piece 0 is visited, and later pieces read them, so
    // piece 0 has to be finished before the others are checked.
    PluralForms plurals(2);
    auto visit = [&](std::size_t piece, std::vector<POEntry> &entries) {
        if (piece == 0) {
            const auto header =
                std::find_if(entries.begin(), entries.end(), [](const POEntry &e) { return e.isHeader(); });
            // Without the header in the first piece the plural count would be unknown while
            // checking the entries, so the attempt ends and the caller gets no result.
            if (header == entries.end())
                return false;
            // The header entry is copied into a catalog of its own because the piece's entries do
            // not last, while the header checks at the end still need it.
            first.emplace();
            first->entries.push_back(*header);
            // A template's entries have no checks of their own, so its count does not matter. Otherwise one
            // not declared, or out of range, depends on every plural entry.
            if (!isTemplate) {
                const auto declared = first->header().declaredPluralFormCount();
                if (!declared || *declared < 1 || *declared > 1000)
                    return false;
                plurals = PluralForms::of(*first);
            }
        }
        checkRange(entries, plurals, isTemplate, checked[piece]);
        return true;
    };
    std::optional<POParser::VisitedText> visited =
        POParser::visitInChunks(text, pieces, visit, release, POParser::Notes::drop);
    // Entries after a domain statement belong to that domain, which the keys of later chunks do not know.
    if (!visited || visited->hasDomainStatement)
        return std::nullopt;

    CheckedCatalog result;
    result.warnings = std::move(visited->warnings);
    bool anyActivePlural = false;
    std::size_t count = 0;
    std::vector<RangeChecks *> ranges;
    for (std::size_t k = 0; k < visited->entryCounts.size(); ++k) {
        RangeChecks &range = checked[k];
        // Numbered within their piece until the pieces before it were counted.
        for (auto &finding : range.findings)
            finding.index += count;
        for (auto &key : range.keys)
            key.index += count;
        count += visited->entryCounts[k];
        result.stats += range.stats;
        anyActivePlural = anyActivePlural || range.anyActivePlural;
        std::move(range.findings.begin(), range.findings.end(), std::back_inserter(result.findings));
        ranges.push_back(&range);
    }

    // The duplicate findings go after each entry's own, as entryIssues puts them.
    const auto duplicates = duplicatedKeys(ranges, count);
    // Taken out so that the result can be rebuilt by merging two lists sorted by index. With own
    // findings at 2 and 5 and duplicates at 3 and 5, the result has 2 as it was, 3 with the
    // duplicate alone, and 5 with its own issues followed by the duplicate.
    std::vector<CheckedCatalog::Finding> own = std::move(result.findings);
    result.findings.clear();
    result.findings.reserve(own.size() + duplicates.size());
    auto next = own.begin();
    for (const auto &[key, size] : duplicates) {
        for (; next != own.end() && next->index < key->index; ++next)
            result.findings.push_back(std::move(*next));
        // An entry whose one finding is the duplicate has no element yet. Its msgid is cut from
        // the kept key, because the parsed entry is gone by now.
        if (next == own.end() || next->index != key->index)
            result.findings.push_back({key->index, std::string(key->key.substr(key->msgidFrom)), {}});
        else
            result.findings.push_back(std::move(*next++));
        result.findings.back().issues.push_back(duplicateIssue(key->hasContext, size, isTemplate));
    }
    for (; next != own.end(); ++next)
        result.findings.push_back(std::move(*next));

    // Counted after the merge so that duplicate errors are included, and an entry with both kinds
    // still adds 1.
    for (const auto &finding : result.findings)
        result.stats.errors +=
            std::any_of(finding.issues.begin(), finding.issues.end(),
                        [](const auto &issue) { return issue.severity == Severity::error; });
    // The plural flag was gathered from all the pieces, since the small catalog in `first` holds
    // the header alone and could not answer the question.
    result.headerIssues = headerFindings(*first, isTemplate, [&] { return anyActivePlural; });
    return result;
}

} // namespace POValidator

// Adds the number of entries with at least one error to the basic statistics, looking the findings
// up by entry id.
CatalogStats POCatalog::stats(const CatalogIssues &issues) const {
    CatalogStats stats = baseStats();
    for (const auto &e : entries) {
        // Findings still stored for an entry that has since become obsolete are not counted.
        if (e.isObsolete || e.isHeader())
            continue;
        auto it = issues.find(e.id);
        if (it == issues.end())
            continue;
        for (const auto &issue : it->second) {
            if (issue.severity == Severity::error) {
                ++stats.errors;
                // One error is enough for the entry, so further ones do not raise the count.
                break;
            }
        }
    }
    return stats;
}

} // namespace VelaCore
