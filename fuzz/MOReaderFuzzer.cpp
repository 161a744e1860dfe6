// Bytes of an MO file: reading must either give a catalog or raise MOReadError, and a catalog read must
// compile to an image that reads back.

#include "core/mo/MOReader.h"
#include "fuzz/CatalogChecks.h"
#include "fuzz/FuzzInput.h"

using namespace VelaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    (void)MOReader::looksLikeMO(input.bytes);
    POCatalog catalog;
    try {
        catalog = MOReader::parse(input.bytes, "fuzz");
    } catch (const MOReadError &) {
        return 0;
    }
    QuillmarchFuzz::checkReadCatalog(catalog);
    return 0;
}
