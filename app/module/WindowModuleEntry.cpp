// The entry of the window's module: the executable opens the module only when it starts the window, so a
// batch command never loads the graphical libraries.

#include "app/facts/InterfaceLanguage.h"
#include "app/shell/PublicAPI.h"

extern "C" __attribute__((visibility("default"))) int quillmarchWindowMain(int argc, char **argv) {
    // The module keeps its own copy of the translation table.
    VelaUI::InterfaceLanguage::installAtLaunch();
    return VelaUI::run(argc, argv);
}
