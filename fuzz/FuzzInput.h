#pragma once

// Helpers shared by the fuzz targets: the input as bytes and text, and a leading byte that chooses options.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace QuillmarchFuzz {

struct Input {
    std::span<const std::uint8_t> bytes;

    Input(const std::uint8_t *data, std::size_t size) : bytes(data, size) {}

    std::string_view text() const { return {reinterpret_cast<const char *>(bytes.data()), bytes.size()}; }
    // Consumes the first byte as a choice of options (0 when empty).
    std::uint8_t takeSelector() {
        if (bytes.empty())
            return 0;
        const std::uint8_t selector = bytes.front();
        bytes = bytes.subspan(1);
        return selector;
    }
};

} // namespace QuillmarchFuzz
