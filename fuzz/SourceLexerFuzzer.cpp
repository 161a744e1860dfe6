// Source text in any of the lexer's languages: cutting it either gives tokens or raises
// SourceExtractionError.

#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/SourceLexer.h"
#include "fuzz/FuzzInput.h"

using namespace VelaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    constexpr SourceLanguage languages[] = {SourceLanguage::php,    SourceLanguage::javascript,
                                            SourceLanguage::python, SourceLanguage::twig,
                                            SourceLanguage::c,      SourceLanguage::lua};
    // One selector sets three things: its remainder by 6 picks the language, bit 3 allows JSX and
    // bit 4 sets the PHP state. 26 (0x1A), for example, gives 26 % 6 = 2, Python, with both flags
    // on. The low three bits leave the flags alone, so each language can meet each pair of flags.
    const std::uint8_t selector = input.takeSelector();
    const SourceLanguage language = languages[selector % 6];
    const bool allowJSX = selector & 0x08;
    const bool phpActive = selector & 0x10;
    SourceLexer lexer(input.text(), language, allowJSX, 1, phpActive);
    try {
        (void)lexer.tokens();
    } catch (const SourceExtractionError &) {
    }
    return 0;
}
