#pragma once

// Reads GNU MO files of either byte order back into a catalog.

#include "core/model/POCatalog.h"
#include "core/text/Error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace VelaCore {

class MOReadError : public Error {
public:
    enum class Kind { unsupportedRevision, invalidMagic, truncated, invalidTable, invalidEncoding };
    explicit MOReadError(Kind kind, std::uint32_t revision = 0);
    Kind kind;
    std::uint32_t revision; // meaningful for unsupportedRevision
};

namespace MOReader {

// True when the data starts with the MO magic number in either byte order.
bool looksLikeMO(std::span<const std::uint8_t> data);

// Throws MOReadError; never returns a partial catalog.
POCatalog parse(std::span<const std::uint8_t> data, std::optional<std::string> domainHint);

} // namespace MOReader

} // namespace VelaCore
