#include "app/state/platform/SystemLibrary.h"

#include "core/text/Localization.h"

#include <dlfcn.h>

#include <utility>

namespace VelaUI {

using VelaCore::tr;

SystemLibrary::SystemLibrary(std::string fileName) : fileName_(std::move(fileName)) {
    // Bound at once: a library whose own dependencies do not fit fails here, not in the middle of a call.
    handle_ = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char *why = dlerror();
        error_ = tr("не вдалося завантажити бібліотеку %@ (%@)", fileName_, std::string(why ? why : ""));
    }
}

void *SystemLibrary::lookup(const char *name) {
    if (!handle_)
        return nullptr;
    dlerror();
    void *symbol = dlsym(handle_, name);
    if (!symbol && error_.empty())
        error_ = tr("у бібліотеці %@ немає функції %@", fileName_, std::string(name));
    return symbol;
}

} // namespace VelaUI
