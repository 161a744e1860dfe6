/*
 * Builds a catalog in which every field follows from the entry's index, so the same count gives
 * the same catalog. Different remainders of the index switch the traits on, which makes them
 * overlap in many combinations; entry 0 is fuzzy, no-wrap, obsolete and untranslated at once.
 */
#include "tests/support/LargeCatalog.h"

#include <string>

namespace TestSupport {

VelaCore::POCatalog largeVariedCatalog(std::size_t count) {
    using VelaCore::POEntry;
    VelaCore::POCatalog catalog;
    catalog.entries.reserve(count + 1);
    POEntry header;
    header.translations = {"Project-Id-Version: sample\nContent-Type: text/plain; charset=ISO-8859-1\n"
                           "Language: uk\nPlural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : "
                           "n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"};
    catalog.entries.push_back(header);
    for (std::size_t n = 0; n < count; ++n) {
        POEntry e;
        const std::string number = std::to_string(n);
        e.references = {"src/module" + std::to_string(n % 7) + "/file.c:" + number};
        if (n % 3 == 0)
            e.extractedComments = {"TRANSLATORS: shown in the status bar"};
        if (n % 11 == 0)
            e.translatorComments = {"перевірити"};
        e.flags = {n % 4 == 0 ? "python-format" : "c-format"};
        if (n % 13 == 0)
            e.flags.push_back("fuzzy");
        if (n % 17 == 0)
            e.flags.push_back("no-wrap");
        // Every 7th key repeats the one 40 entries earlier: duplicates, some across ranges.
        const std::size_t keyNumber = n % 7 == 0 && n >= 40 ? n - 40 : n;
        if (keyNumber % 5 != 0)
            e.context = "menu" + std::to_string(keyNumber % 9);
        // Domains come in runs with gaps, so a run can span the boundary of a range of entries.
        if ((keyNumber / 50) % 3 == 1)
            e.domain = "domain" + std::to_string((keyNumber / 150) % 4);
        e.msgid = "Message " + std::to_string(keyNumber) + " with %d items";
        std::string translation = "Повідомлення " + number + " з %d елементами";
        if (n % 8 == 0) {
            // 40 is a multiple of 8, so a repeat and its source both get this suffix and their
            // keys stay equal, as with entries 56 and 16. Only the key ends in a line break, the
            // translation does not.
            e.msgid += " that goes on long enough to be wrapped at the usual width of seventy-nine columns\n";
            translation +=
                ", яке триває достатньо довго, щоб його перенесли на ширині сімдесят дев'ять колонок";
        }
        // Drops the %d that the key has, and any long suffix added above.
        if (n % 19 == 0)
            translation = "Повідомлення без числа ";
        if (n % 10 == 3) {
            e.msgidPlural = e.msgid + " (plural)";
            // The header declares three forms: entry 13 fills them all, entry 3 is one short.
            e.translations.assign(n % 20 == 3 ? 2 : 3, translation);
        } else {
            e.translations = {translation};
        }
        // Keeps the number of forms and empties each one.
        if (n % 23 == 0)
            e.translations.assign(e.translations.size(), "");
        e.isObsolete = n % 29 == 0;
        catalog.entries.push_back(std::move(e));
    }
    return catalog;
}

} // namespace TestSupport
