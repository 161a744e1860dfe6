// Bytes of a PO or POT file: decoding, repairs and parsing must either give a catalog or raise
// POParseError; a parsed catalog must compile to an MO image that reads back.

#include "core/mo/MOCompiler.h"
#include "core/mo/MOReader.h"
#include "core/po/POParseError.h"
#include "core/po/POParser.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

using namespace VelaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    POCatalog catalog;
    try {
        catalog = POParser::parse(input.bytes, "fuzz");
    } catch (const POParseError &) {
        return 0;
    }
    (void)catalog.baseStats();
    (void)catalog.header().pluralFormCount();
    for (const POEntry &entry : catalog.entries)
        (void)entry.key();
    const auto compiled = MOCompiler::compile(catalog);
    try {
        (void)MOReader::parse(compiled.data, std::nullopt);
    } catch (const MOReadError &) {
        std::abort(); // our own image must always read back
    }
    return 0;
}
