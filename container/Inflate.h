#pragma once
// Raw DEFLATE (no zlib header, no checksum) as 1C:Enterprise stores element data and
// streams. zlib's message texts become the messages of the errors raised.

#include "MemoryStream.h"

#include <cstddef>
#include <cstdint>

namespace mirovar {

// How far inflation may go. Real configurations inflate 5 to 10 times their stored size and
// an 8.0 container cannot address more than 2 GiB, while a deflate bomb inflates a thousand
// times: anything beyond kMaxInflateRatio times the input (or kMinInflateLimit for small
// inputs) is refused while it is inflated, before it costs the memory.
inline constexpr std::uint64_t kMaxInflateRatio = 100;
inline constexpr std::uint64_t kMinInflateLimit = 16ULL << 20;
inline constexpr std::uint64_t kMaxInflated = 2ULL << 30;
std::uint64_t InflateLimit(std::uint64_t inputLength);

// Inflates one whole raw DEFLATE stream; bytes after its end are ignored. It fails beyond
// InflateLimit (length). libdeflate inflates inputs of up to a megabyte (the elements of
// later configurations); larger ones, and whatever libdeflate refuses, zlib inflates, whose
// result or message stands, so that every message is zlib's.
TBytes InflateRawBuffer(const std::uint8_t* input, std::size_t length,
                        std::size_t expectedLength = 0);
// The same with zlib alone: the reference that the faster inflater must agree with.
TBytes InflateRawBufferWithZlib(const std::uint8_t* input, std::size_t length,
                                std::size_t expectedLength = 0);
// As InflateRawBuffer, into a stream of its own, which takes the block libdeflate inflated
// into over without a copy: so large inputs too are inflated by libdeflate.
TMemoryStream InflateRawBufferToStream(const std::uint8_t* input, std::size_t length);

// Appends the inflation of `source`, from its position to its end, to `destination`
// at its position. Bytes after the end of the DEFLATE stream are ignored. It fails beyond
// InflateLimit of the input. An empty destination takes the result over as
// InflateRawBufferToStream gives it; behind what it holds, a large input is inflated by zlib.
void InflateRawStream(TMemoryStream& source, TMemoryStream& destination);
// The same from bytes in place, without a stream around them to copy them into.
void InflateRawStream(ByteSpan source, TMemoryStream& destination);

// The reverse, for fixtures and the demo configuration.
TBytes DeflateRaw(const std::uint8_t* input, std::size_t length, int level = 6);

} // namespace mirovar
