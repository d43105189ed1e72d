#pragma once
// Hostile inputs laid out byte by byte: what an attacker hands the readers to make a small
// file cost time or memory, or to make a message or a listing lie. The defaults are the sizes
// that once cost gigabytes; tests pass smaller ones that still cross every limit.

#include "container/MemoryStream.h"

#include <cstdint>
#include <string>

namespace mirovar::hostile {

// Raw DEFLATE (level 9) of `count` zero bytes, compressed piecewise so that the zeros are
// never held whole.
TBytes DeflateZeros(std::uint64_t count);

// A container whose only element "metadata" holds DeflateZeros(count).
TBytes DeflateBomb(std::uint64_t count = 1ULL << 30);

// One table page (data size = page size) of `entries` identical entries that all name one
// element header: 20 zero bytes and a UTF-16LE name of `nameLength` letters "A".
TBytes SharedHeaderToc(std::uint32_t entries = 20000, std::uint32_t nameLength = 100000);

// Entries with headers of their own that overlap: each header's name field runs over the
// headers after it, so every name read is long although the file is not.
TBytes OverlappingHeaderToc(std::uint32_t entries = 20000, std::uint32_t nameBytes = 200000);

// A configuration file with a document of `attributes` attributes whose identifier the
// document section lists `repeats` times more.
TBytes RepeatedObject(int attributes = 1000, int repeats = 5000);

// A configuration file whose metadata description is `depth` opening braces.
TBytes DeepNesting(std::uint64_t depth = 50000000);

// A container whose table page header is `header` (31 bytes), followed by `tail`.
TBytes TocWithHeader(const std::string& header, const std::string& tail = std::string(64, '\0'));

// A container of one live entry whose header address is `headerAddr`, in front of a valid
// element "x".
TBytes EntryWithHeaderAt(std::uint32_t headerAddr);

// A container of one element named `name` (Windows-1251) with a little data.
TBytes NamedElement(const std::string& name);

// A configuration file whose metadata description is `description` (UTF-8, written after a
// byte-order mark).
TBytes ConfigWithDescription(const std::string& description);

} // namespace mirovar::hostile
