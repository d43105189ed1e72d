#pragma once
// Bytes as every layer passes them: a view of bytes held elsewhere, or bytes of one's own.

#include <cstdint>
#include <span>
#include <vector>

namespace mirovar {

using ByteSpan = std::span<const std::uint8_t>;
using TBytes = std::vector<std::uint8_t>;

} // namespace mirovar
