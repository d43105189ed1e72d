#pragma once
// The 8-digit hexadecimal fields of block headers.

#include <cstdint>

namespace mirovar {

// '0'-'9', 'A'-'F', 'a'-'f' to 0..15; any other character fails.
int LetterToByte(char c);

// Eight hexadecimal characters, most significant first, summed in a wrapping int32
// ("FFFFFFFF" gives -1).
std::int32_t HexFieldToInt(const char* field);

} // namespace mirovar
