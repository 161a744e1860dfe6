#pragma once

#include "core/model/POCatalog.h"

#include <cstddef>

namespace TestSupport {

// A deterministic catalog of `count` entries after a header, varied enough that every part of writing,
// checking and compiling has work in it: contexts, domains in runs, plurals, fuzzy and no-wrap flags,
// placeholder and line-break mismatches, duplicate keys, obsolete, untranslated and long wrapped entries,
// non-ASCII text. Used to compare a large catalog's parallel results with the one-thread ones.
VelaCore::POCatalog largeVariedCatalog(std::size_t count);

} // namespace TestSupport
