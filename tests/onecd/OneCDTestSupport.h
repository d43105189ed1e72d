#pragma once
// What the tests of the .1CD reader share: the real files, byte patches, the messages.

#include "../TestSupport.h"
#include "base/Encoding.h"
#include "onecd/FileInfobase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace mirovar::test {

inline std::uint64_t GetLe(const TBytes& bytes, std::size_t at, int size) {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return v;
}

inline void SetLe(TBytes& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The file offset of byte `offset` of the object whose header is on page `header`: classic
// (through allocation pages) or 8.3.8 of level 0.
inline std::size_t ObjectByte(const TBytes& file, std::uint32_t pageSize, bool later,
                              std::uint32_t header, std::uint64_t offset) {
    const std::uint64_t k = offset / pageSize;
    std::uint64_t page = 0;
    if (later) {
        page = GetLe(file, header * std::size_t{pageSize} + 24 + 4 * k, 4);
    } else {
        const std::uint64_t allocation =
            GetLe(file, header * std::size_t{pageSize} + 24 + 4 * (k / 1023), 4);
        page = GetLe(file, allocation * pageSize + 4 + 4 * (k % 1023), 4);
    }
    return static_cast<std::size_t>(page * pageSize + offset % pageSize);
}

} // namespace mirovar::test
