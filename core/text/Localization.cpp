/*
 * Holds the process-wide translation table and interface language, and fills the placeholders of
 * translated texts. Both settings are atomic shared pointers to constant data: a writer swaps the
 * pointer, and a reader works on the copy it loaded. A text passes from lookup, which finds the
 * translation or returns the key, to format, which puts the TrArg values in. Inserted values are
 * not scanned for placeholders again.
 */
#include "core/text/Localization.h"

#include <atomic>

namespace VelaCore {

void TrArg::appendTo(std::string &out) const {
    if (const auto *n = std::get_if<std::int64_t>(&value_))
        out += std::to_string(*n);
    else
        out += std::get<std::string>(value_);
}

namespace Localization {

namespace {
// Written once by the application before any lookup matters; readers take a snapshot.
std::atomic<std::shared_ptr<const Table>> &installedTable() {
    // A function-local static is built at first use, so the order in which other translation units
    // initialize does not matter.
    static std::atomic<std::shared_ptr<const Table>> table;
    return table;
}

std::atomic<std::shared_ptr<const std::string>> &installedLanguage() {
    static std::atomic<std::shared_ptr<const std::string>> language;
    return language;
}
} // namespace

void install(std::shared_ptr<const Table> table) {
    installedTable().store(std::move(table));
}

void setInterfaceLanguage(std::string language) {
    // Each call makes a new string, so a reader still holding the previous one sees no change.
    installedLanguage().store(std::make_shared<const std::string>(std::move(language)));
}

std::string interfaceLanguage() {
    auto language = installedLanguage().load();
    return language && !language->empty() ? *language : std::string("uk");
}

std::string lookup(std::string_view key) {
    // The local pointer keeps this table alive through the search and the copy of the result, even
    // if install() swaps in another meanwhile.
    auto table = installedTable().load();
    if (table) {
        // The map's find takes a std::string, hence the temporary.
        auto it = table->find(std::string(key));
        if (it != table->end())
            return it->second;
    }
    return std::string(key);
}

// With the arguments 5 and "a", "%2$@: %lld%%" gives "a: 5%": the positional form picks the second
// argument without moving `next`, so "%lld" still takes the first.
std::string format(std::string_view fmt, std::initializer_list<TrArg> args) {
    std::string out;
    out.reserve(fmt.size() + 16);
    const TrArg *argv = args.begin();
    std::size_t argc = args.size(), next = 0;
    // A placeholder without a matching argument prints nothing.
    auto emit = [&](std::size_t index) {
        if (index < argc)
            argv[index].appendTo(out);
    };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        // A "%" in the last place is plain text; past this test `rest` holds at least one
        // character.
        if (c != '%' || i + 1 >= fmt.size()) {
            out.push_back(c);
            continue;
        }
        std::string_view rest = fmt.substr(i + 1);
        if (rest[0] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // Optional position "N$".
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        std::size_t position = 0;
        // Digits count as a position only when "$" follows them; the "%5" in "%5 items" therefore
        // stays as written.
        bool positional = digits > 0 && digits < rest.size() && rest[digits] == '$';
        std::string_view spec = rest;
        if (positional) {
            position = std::stoul(std::string(rest.substr(0, digits)));
            spec = rest.substr(digits + 1);
        }
        std::size_t specLen = 0;
        if (spec.starts_with("lld"))
            specLen = 3;
        else if (spec.starts_with("@"))
            specLen = 1;
        // Only the "%" is copied here, and the characters behind it go through the loop in turn.
        // Refusing position 0 also keeps `position - 1` from wrapping round.
        if (specLen == 0 || (positional && position == 0)) {
            out.push_back(c);
            continue;
        }
        emit(positional ? position - 1 : next++);
        // For "%12$lld" this adds 2 + 1 + 3 = 6, and the loop's own increment covers the "%".
        i += (positional ? digits + 1 : 0) + specLen;
    }
    return out;
}

} // namespace Localization
} // namespace VelaCore
