// A source file of any kind the extractor reads: scanning it with the default keywords either gives
// entries and warnings or raises SourceExtractionError.

#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/SourceExtractor.h"
#include "fuzz/FuzzInput.h"

using namespace VelaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    static constexpr std::string_view extensions[] = {"php", "blade.php", "twig", "js",   "jsx", "ts",
                                                      "tsx", "py",        "lua",  "c",    "cpp", "java",
                                                      "cs",  "vala",      "h",    "phtml"};
    const std::string_view extension = extensions[input.takeSelector() % std::size(extensions)];
    static const KeywordTable keywords = [] {
        std::vector<std::string> warnings;
        return SourceExtractor::keywordMap(SourceSettings{}, warnings);
    }();
    try {
        (void)SourceExtractor::scan(input.text(), extension, keywords);
    } catch (const SourceExtractionError &) {
    }
    return 0;
}
