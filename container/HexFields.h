#pragma once
// The 8-digit hexadecimal fields of block headers.

#include <cstdint>

namespace mirovar {

// '0'-'9', 'A'-'F', 'a'-'f' to 0..15; any other character fails.
int LetterToByte(char c);

// Eight hexadecimal characters, most significant first, summed in a wrapping int32
// ("FFFFFFFF" gives -1).
std::int32_t HexFieldToInt(const char* field);

// Sixteen hexadecimal characters, the fields of the 8.3.16+ form, in a wrapping int64.
std::int64_t HexFieldToInt64(const char* field);

} // namespace mirovar
