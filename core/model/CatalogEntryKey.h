/*
 * Pairs an optional domain with a key for lookup in hashed containers; equality and hash both work
 * on canonical text, so that keys that compare equal also hash alike.
 */
#pragma once

#include "core/text/Unicode.h"

#include <functional>
#include <optional>
#include <string>

namespace VelaCore {

// The identity under which entries are matched across catalogs; texts compare canonically.
struct CatalogEntryKey {
    std::optional<std::string> domain;
    std::string key;

    friend bool operator==(const CatalogEntryKey &a, const CatalogEntryKey &b) {
        if (a.domain.has_value() != b.domain.has_value())
            return false;
        if (a.domain && !Unicode::canonicalEquals(*a.domain, *b.domain))
            return false;
        return Unicode::canonicalEquals(a.key, b.key);
    }
};

} // namespace VelaCore

template <> struct std::hash<VelaCore::CatalogEntryKey> {
    std::size_t operator()(const VelaCore::CatalogEntryKey &k) const noexcept {
        // An absent domain starts from a constant of its own, because operator== keeps it apart
        // from an empty one.
        std::size_t h = k.domain ? 0x51ED270B27A3F4C1ULL ^ VelaCore::Unicode::canonicalHash(*k.domain) : 0x2545F491ULL;
        return h * 31 + VelaCore::Unicode::canonicalHash(k.key);
    }
};
