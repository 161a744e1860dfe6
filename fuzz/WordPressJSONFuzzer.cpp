// A block.json or theme.json text: reading either gives entries or raises SourceExtractionError.

#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/WordPressJSON.h"
#include "fuzz/FuzzInput.h"

using namespace VelaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    const auto &schema = input.takeSelector() & 1 ? WordPressJSON::theme() : WordPressJSON::block();
    try {
        (void)WordPressJSON::entries(input.text(), schema);
    } catch (const SourceExtractionError &) {
    }
    return 0;
}
