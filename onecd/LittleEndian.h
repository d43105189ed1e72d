#pragma once
// Little-endian numbers at a checked offset of a byte span.

#include "base/Bytes.h"

#include <cstddef>
#include <cstdint>

namespace mirovar {

inline std::uint64_t LeUnsigned(ByteSpan bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    const ByteSpan field = bytes.subspan(at, size); // out of range only on a fault of the caller
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | field[i];
    return value;
}

inline std::uint16_t LeU16(ByteSpan bytes, std::size_t at) {
    return static_cast<std::uint16_t>(LeUnsigned(bytes, at, 2));
}
inline std::uint32_t LeU32(ByteSpan bytes, std::size_t at) {
    return static_cast<std::uint32_t>(LeUnsigned(bytes, at, 4));
}
inline std::uint64_t LeU64(ByteSpan bytes, std::size_t at) {
    return LeUnsigned(bytes, at, 8);
}
inline std::int16_t LeI16(ByteSpan bytes, std::size_t at) {
    return static_cast<std::int16_t>(LeU16(bytes, at));
}
inline std::int32_t LeI32(ByteSpan bytes, std::size_t at) {
    return static_cast<std::int32_t>(LeU32(bytes, at));
}

} // namespace mirovar
