/*
 * Holds a catalog's counts as a plain value that can be compared, hashed and added up.
 */
#pragma once

#include <cstdint>
#include <functional>

namespace VelaCore {

struct CatalogStats {
    std::int64_t total = 0;
    std::int64_t translated = 0;
    std::int64_t fuzzy = 0;
    std::int64_t untranslated = 0;
    std::int64_t obsolete = 0;
    std::int64_t errors = 0;

    // Leaves out obsolete and errors, and does not consult total: 5 translated, 2 fuzzy and 3
    // untranslated give 10.
    std::int64_t activeTotal() const { return translated + fuzzy + untranslated; }
    double progress() const;
    // Whole percentage, rounded down in double precision (29 of 100 gives 28).
    std::int64_t percent() const;
    CatalogStats &operator+=(const CatalogStats &other);

    friend bool operator==(const CatalogStats &, const CatalogStats &) = default;
};

} // namespace VelaCore

template <> struct std::hash<VelaCore::CatalogStats> {
    std::size_t operator()(const VelaCore::CatalogStats &s) const noexcept;
};
