#pragma once

// Checks shared by the targets that read whole catalogs.

#include "core/mo/MOCompiler.h"
#include "core/mo/MOReader.h"

#include <cstdlib>

namespace QuillmarchFuzz {

// Whatever was read must count, and compile to an MO image that reads back: our own files always open.
inline void checkReadCatalog(const VelaCore::POCatalog &catalog) {
    (void)catalog.baseStats();
    const auto compiled = VelaCore::MOCompiler::compile(catalog);
    try {
        (void)VelaCore::MOReader::parse(compiled.data, std::nullopt);
    } catch (const VelaCore::MOReadError &) {
        std::abort();
    }
}

} // namespace QuillmarchFuzz
