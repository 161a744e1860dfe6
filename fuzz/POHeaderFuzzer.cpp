// A header text: every reader of POHeader and the catalog's header members and checks must cope with it.

#include "core/checks/POValidator.h"
#include "core/model/POCatalog.h"
#include "core/model/POHeader.h"
#include "fuzz/FuzzInput.h"

using namespace VelaCore;

// Nothing is caught here, so an exception that escapes any of these calls ends the run as a
// failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    // Must come before input.text(): it consumes the first byte, and only the bytes after it form
    // the header.
    const bool isTemplate = input.takeSelector() & 1;
    POHeader header = POHeader::fromText(input.text());
    (void)header.text();
    (void)header.line("Content-Type");
    (void)header.language();
    (void)header.charset();
    (void)header.declaredPluralFormCount();
    (void)header.pluralFormula();
    (void)header.nonEmptyLines();
    (void)header.primaryFields();
    (void)header.extraFields();

    POCatalog catalog;
    POEntry entry;
    // The same text goes in as the only entry's translation, with its other members left at their
    // defaults.
    entry.translations = {std::string(input.text())};
    catalog.entries.push_back(entry);
    (void)catalog.language();
    (void)catalog.pluralFormCount();
    (void)POValidator::headerIssues(catalog, isTemplate);
    catalog.normalizeCharsetToUTF8();
    (void)catalog.header().charset();

    // The edits come after the getters, so those have already run on the header as parsed from the
    // raw input.
    header.setCharsetUTF8();
    header.setValue("2; plural=n != 1;", "Plural-Forms");
    header.removeValue("Language");
    (void)(header == POHeader::fromText(header.text()));
    return 0;
}
