// Bytes of a PO or POT file: decoding, repairs and parsing must either give a catalog or raise
// POParseError; a parsed catalog must compile to an MO image that reads back. A text parsed in pieces
// side by side (as large files are), or read piece by piece, must give exactly what one pass gives.

#include "core/po/POParseError.h"
#include "core/po/POParser.h"
#include "fuzz/CatalogChecks.h"
#include "fuzz/ChunkedParseCheck.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

using namespace VelaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    if (!QuillmarchFuzz::piecesDifferFromOnePass(input.bytes, 2 + size % 5).empty())
        std::abort();
    if (!QuillmarchFuzz::piecesReadInTurnDifferFromOnePass(input.bytes, 1 + size % 97).empty())
        std::abort();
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
