// A Twig template or Blade page: the region finders either give regions or raise SourceExtractionError,
// and the lexer copes with every region they give.

#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/SourceLexer.h"
#include "core/extraction/TemplateRegions.h"
#include "fuzz/FuzzInput.h"

using namespace VelaCore;

namespace {

void lex(std::string_view text, SourceLanguage language, std::int64_t line, bool phpActive) {
    SourceLexer lexer(text, language, false, line, phpActive);
    try {
        (void)lexer.tokens();
    } catch (const SourceExtractionError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    const bool twig = input.takeSelector() & 1;
    SourceExtractionResult result;
    try {
        if (twig) {
            for (const auto &[text, line] : SourceExtractor::twigRegions(input.text(), result))
                lex(text, SourceLanguage::twig, line, false);
        } else {
            for (const SourceRegion &region : SourceExtractor::bladeRegions(input.text(), result))
                lex(region.text, SourceLanguage::php, region.line, region.phpActive.value_or(true));
        }
    } catch (const SourceExtractionError &) {
    }
    return 0;
}
