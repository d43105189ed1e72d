/*
 * Builds, in memory, containers and configuration files that are small or simple to write but
 * costly or odd to read: long inflated data, shared or overlapping headers, repeated objects, deep
 * nesting and chosen addresses. Some go through TContainerWriter or TConfigBuilder, which lay out
 * the frame. The others append bytes by hand with the Put helpers, so the offsets worked out
 * beforehand must match the order and size of what is appended.
 */
#include "HostileFiles.h"

#include "base/Encoding.h"
#include "container/BlockHeaders.h"
#include "container/ContainerWriter.h"
#include "tools/configbuilder/ConfigBuilder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <zlib.h>

namespace mirovar::hostile {

namespace {

// Lowest byte first: 512 becomes 00 02 00 00.
void PutInt32(TBytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutText(TBytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void PutHeader(TBytes& out, std::uint32_t dataSize, std::uint32_t pageSize) {
    PutText(out, FormatBlockHeader(static_cast<std::int32_t>(dataSize),
                                   static_cast<std::int32_t>(pageSize), kNoPage));
}

void PutFileHeader(TBytes& out) {
    PutInt32(out, static_cast<std::uint32_t>(kNoPage));
    PutInt32(out, 512);
    PutInt32(out, 0);
    PutInt32(out, 0);
}

void PutDataPage(TBytes& out, std::string_view data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    PutHeader(out, size, size);
    PutText(out, data);
}

std::uint32_t Here(const TBytes& out) {
    return static_cast<std::uint32_t>(out.size());
}

// A table of `entries` entries that all point at the same data page and at the header
// `headerOf(i)`; the caller appends the headers and the data page at the offsets it chose.
TBytes TocOf(std::uint32_t entries, std::uint32_t dataAddr, auto headerOf) {
    // Three numbers of 4 bytes make an entry, hence the 12. The result ends at kFileHeaderSize +
    // kBlockHeaderSize + entries * 12, where the caller's first append lands.
    TBytes out;
    PutFileHeader(out);
    PutHeader(out, entries * 12, entries * 12);
    for (std::uint32_t i = 0; i < entries; ++i) {
        PutInt32(out, headerOf(i));
        PutInt32(out, dataAddr);
        PutInt32(out, static_cast<std::uint32_t>(kNoPage));
    }
    return out;
}

} // namespace

// Makes a raw DEFLATE stream (window bits -15, no zlib header) from one reused block of zeros, so
// the input is never held whole. For 100000 zeros it feeds 65536, then 34464 with Z_FINISH; a
// count of 0 gives a valid empty stream.
TBytes DeflateZeros(std::uint64_t count) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    static const std::uint8_t zeros[1 << 16] = {};
    TBytes out;
    std::uint8_t chunk[1 << 16];
    std::uint64_t left = count;
    int rc = Z_OK;
    do {
        const auto feed = static_cast<uInt>(std::min<std::uint64_t>(left, sizeof zeros));
        z.next_in = const_cast<std::uint8_t*>(zeros);
        z.avail_in = feed;
        left -= feed;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output chunk may mean that more is waiting, so deflate is called again before new
        // input is given.
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            rc = deflate(&z, flush);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0);
    } while (left > 0 || rc != Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

TBytes DeflateBomb(std::uint64_t count) {
    TContainerWriter writer;
    writer.Add("metadata", DeflateZeros(count));
    return writer.Save();
}

// All entries share one name header and one data page, so another entry adds only 12 bytes. With
// nameLength 3 the header's data is 20 + 6 = 26 bytes.
TBytes SharedHeaderToc(std::uint32_t entries, std::uint32_t nameLength) {
    const std::uint32_t header =
        static_cast<std::uint32_t>(kFileHeaderSize + kBlockHeaderSize) + entries * 12;
    const std::uint32_t nameSize = 20 + 2 * nameLength;
    const std::uint32_t data = header + static_cast<std::uint32_t>(kBlockHeaderSize) + nameSize;
    TBytes out = TocOf(entries, data, [&](std::uint32_t) { return header; });
    PutHeader(out, nameSize, nameSize);
    out.resize(out.size() + 20, 0);
    PutText(out, Win1251ToUtf16Le(std::string(nameLength, 'A')));
    PutDataPage(out, "{}");
    return out;
}

TBytes OverlappingHeaderToc(std::uint32_t entries, std::uint32_t nameBytes) {
    // A run of one 8-byte pattern: read from any multiple of 8 within it, the data-size field
    // (bytes 2 to 9) is the hexadecimal text of nameBytes + 16.
    char size[16];
    std::snprintf(size, sizeof size, "%08x", nameBytes + 16);
    const std::string field(size, 8);
    // For nameBytes 16 the size is 32, the field "00000020" and the pattern "20000000"; two bytes
    // into the repeated pattern the field reads "00000020" again.
    const std::string pattern = field.substr(6, 2) + field.substr(0, 6);
    const std::uint32_t first =
        static_cast<std::uint32_t>(kFileHeaderSize + kBlockHeaderSize) + entries * 12;
    const std::uint32_t run =
        entries * 8 + static_cast<std::uint32_t>(kBlockHeaderSize) + 16 + nameBytes;
    // Rounded up to whole patterns, so the filling loop stops exactly at the data page's address.
    const std::uint32_t data = first + (run + 7) / 8 * 8;
    TBytes out = TocOf(entries, data, [&](std::uint32_t i) { return first + 8 * i; });
    while (Here(out) < data)
        PutText(out, pattern);
    PutDataPage(out, "{}");
    return out;
}

// Lists one document's identifier `repeats` times under a matching count, so its attributes are
// stored once however often it is named.
TBytes RepeatedObject(int attributes, int repeats) {
    builder::TConfigBuilder b;
    b.Name("Повторы");
    auto& doc = b.Document("Документ");
    for (int i = 0; i < attributes; ++i)
        doc.Attribute("Реквизит" + std::to_string(i), builder::TType::String(10));
    std::string section = "{061d872a-5787-460e-95ac-ed74ea3a3e84," + std::to_string(repeats);
    for (int i = 0; i < repeats; ++i)
        section += "," + doc.Id();
    b.RawSection(builder::TPlace::Objects, section + "}");
    return b.ConfigFile();
}

TBytes ConfigWithDescription(const std::string& description) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string guid = "d0d0d0d0-0000-4000-8000-000000000001";
    TContainerWriter nested;
    // The root names the element that holds the description, so both must use the same guid.
    nested.Add("root", bom + "{1," + guid + ",0}");
    nested.Add(guid, bom + description);
    TContainerWriter file;
    file.Add("metadata", nested.Save(), true);
    return file.Save();
}

TBytes DeepNesting(std::uint64_t depth) {
    return ConfigWithDescription(std::string(depth, '{'));
}

TBytes TocWithHeader(const std::string& header, const std::string& tail) {
    TBytes out;
    PutFileHeader(out);
    PutText(out, header);
    PutText(out, tail);
    return out;
}

TBytes EntryWithHeaderAt(std::uint32_t headerAddr) {
    TContainerWriter writer;
    writer.Add("x", "{}");
    TBytes out = writer.Save();
    // The writer's first entry stands right after the table page header.
    const std::size_t entry = kFileHeaderSize + kBlockHeaderSize;
    // The header address is the first field of an entry; its data address stays as written.
    for (int i = 0; i < 4; ++i)
        out[entry + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(headerAddr >> (8 * i));
    return out;
}

TBytes NamedElement(const std::string& name) {
    TContainerWriter writer;
    writer.Add(name, "{}");
    return writer.Save();
}

} // namespace mirovar::hostile
