// Bytes of a PO or POT file: decoding, repairs and parsing must either give a catalog or raise
// POParseError; a parsed catalog must compile to an MO image that reads back. A text parsed in pieces
// side by side (as large files are) must give exactly what one pass gives.

#include "core/po/POParseError.h"
#include "core/po/POParser.h"
#include "fuzz/CatalogChecks.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>
#include <span>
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

void expectSame(Outcome pieces, const Outcome &whole) {
    if (whole.error != pieces.error || whole.catalog.entries.size() != pieces.catalog.entries.size() ||
        whole.catalog.warnings != pieces.catalog.warnings || whole.catalog.hadBOM != pieces.catalog.hadBOM)
        std::abort();
    for (std::size_t i = 0; i < whole.catalog.entries.size(); ++i) {
        pieces.catalog.entries[i].id = whole.catalog.entries[i].id;
        if (!(pieces.catalog.entries[i] == whole.catalog.entries[i]))
            std::abort();
    }
}

void checkPiecesMatchOnePass(std::span<const std::uint8_t> bytes, std::size_t chunks) {
    expectSame(outcome([&] { return POParser::detail::parseInChunks(bytes, chunks); }),
               outcome([&] { return POParser::detail::parseInChunks(bytes, 1); }));
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    expectSame(outcome([&] { return POParser::detail::parseTextInChunks(text, chunks); }),
               outcome([&] { return POParser::detail::parseTextInChunks(text, 1); }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    checkPiecesMatchOnePass(input.bytes, 2 + size % 5);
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
