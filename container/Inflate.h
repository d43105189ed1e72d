#pragma once
// Raw DEFLATE (no zlib header, no checksum) as 1C:Enterprise stores element data and
// streams. zlib's message texts become the messages of the errors raised.

#include "MemoryStream.h"

#include <cstddef>
#include <cstdint>

namespace mirovar {

// Inflates one whole raw DEFLATE stream; bytes after its end are ignored.
TBytes InflateRawBuffer(const std::uint8_t* input, std::size_t length,
                        std::size_t expectedLength = 0);

// Appends the inflation of `source`, from its position to its end, to `destination`
// at its position. Bytes after the end of the DEFLATE stream are ignored.
void InflateRawStream(TMemoryStream& source, TMemoryStream& destination);

// The reverse, for fixtures and the demo configuration.
TBytes DeflateRaw(const std::uint8_t* input, std::size_t length, int level = 6);

} // namespace mirovar
