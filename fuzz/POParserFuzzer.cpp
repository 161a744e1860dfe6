// Bytes of a PO or POT file: decoding, repairs and parsing must either give a catalog or raise
// POParseError; a parsed catalog must compile to an MO image that reads back. A text parsed in pieces
// side by side (as large files are) must give exactly what one pass gives.

#include "core/po/POParseError.h"
#include "core/po/POParser.h"
#include "fuzz/CatalogChecks.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>
#include <string>
#include <string_view>

using namespace VelaCore;

namespace {

struct Outcome {
    POCatalog catalog;
    std::string error;
};

template <class Parse> Outcome outcome(Parse parse) {
    try {
        return {parse(), {}};
    } catch (const POParseError &e) {
        return {{}, e.description()};
    }
}

void checkPiecesMatchOnePass(std::string_view text, std::size_t chunks) {
    Outcome whole = outcome([&] { return POParser::parseText(text); });
    Outcome pieces = outcome([&] { return POParser::detail::parseTextInChunks(text, chunks); });
    if (whole.error != pieces.error || whole.catalog.entries.size() != pieces.catalog.entries.size() ||
        whole.catalog.warnings != pieces.catalog.warnings)
        std::abort();
    for (std::size_t i = 0; i < whole.catalog.entries.size(); ++i) {
        pieces.catalog.entries[i].id = whole.catalog.entries[i].id;
        if (!(pieces.catalog.entries[i] == whole.catalog.entries[i]))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    checkPiecesMatchOnePass(input.text(), 2 + size % 5);
    POCatalog catalog;
    try {
        catalog = POParser::parse(input.bytes, "fuzz");
    } catch (const POParseError &) {
        return 0;
    }
    (void)catalog.header().pluralFormCount();
    for (const POEntry &entry : catalog.entries)
        (void)entry.key();
    QuillmarchFuzz::checkReadCatalog(catalog);
    return 0;
}
