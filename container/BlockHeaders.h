#pragma once
// The 31-byte header in front of every page of a container, and the page chains that carry
// data larger than one page.

#include "MemoryStream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirovar {

inline constexpr std::size_t kBlockHeaderSize = 31;
inline constexpr std::int32_t kNoPage = 0x7FFFFFFF;
inline constexpr std::size_t kFileHeaderSize = 16;

// The widths of one container form: 8.0 to 8.3.15 write 32-bit offsets and 8-digit header
// fields, 8.3.16+ 64-bit offsets and 16-digit fields; the page logic is the same.
struct TPageLayout {
    std::size_t HeaderSize;     // the page header
    std::size_t Digits;         // hexadecimal digits of each header field
    std::size_t EntrySize;      // one table-of-contents entry: three offsets
    std::int64_t NoPage;        // "no page" in entries and headers
    std::size_t FileHeaderSize; // the container header in front of the table of contents
    bool Wide;
    // An offset or size as the unsigned number of the form's width.
    std::uint64_t Unsigned(std::int64_t v) const {
        return Wide ? static_cast<std::uint64_t>(v) : static_cast<std::uint32_t>(v);
    }
};

inline constexpr TPageLayout kLayout32{kBlockHeaderSize, 8, 12, kNoPage, kFileHeaderSize, false};
inline constexpr TPageLayout kLayout64{55, 16, 24, -1, 20, true};

inline const TPageLayout& LayoutOf(bool wide) {
    return wide ? kLayout64 : kLayout32;
}

// Field values as the form writes them: 32-bit fields sign-extended, so that every check
// of the 32-bit reader sees what it always saw.
struct TBlockHeader {
    std::int64_t DataSize = 0;
    std::int64_t PageSize = 0;
    std::int64_t NextPage = 0; // 0 when the page has no successor
};

// A container file header: 0x7FFFFFFF, or in files saved in place the head of their
// free-page list (an offset within the file), followed by 512.
bool HasContainerHeader(ByteSpan bytes);

// Where a container of the 8.3.16+ format (64-bit offsets) starts, if the bytes hold one:
// such files lead with a small 32-bit placeholder container.
std::optional<std::size_t> FindContainer64(ByteSpan bytes);

// The checks of both readers: the file header, and no 8.3.16+ container inside.
void CheckContainerFile(ByteSpan bytes);

// The container of a configuration file and its layout: the file itself, or the 8.3.16+
// container that its placeholder leads to. Fails as CheckContainerFile when there is neither.
struct TContainerPlace {
    std::size_t Offset = 0;
    const TPageLayout* Layout = &kLayout32;
};
TContainerPlace LocateContainer(ByteSpan bytes);

// The header text of a page, as the writer puts it in front of every page.
std::string FormatBlockHeader(std::int32_t dataSize, std::int32_t pageSize, std::int32_t nextPage);

// 64-bit page header text: "\r\n", three 16-digit fields, " \r\n".
std::string FormatBlockHeader64(std::int64_t dataSize, std::int64_t pageSize,
                                std::int64_t nextPage);

// Little-endian int32 at `offset`; the caller has checked the bounds.
std::int32_t ReadInt32(ByteSpan bytes, std::size_t offset);
// Little-endian int64 at `offset`; the caller has checked the bounds.
std::int64_t ReadInt64(ByteSpan bytes, std::size_t offset);
// An offset of the layout's width, the 32-bit one sign-extended.
std::int64_t ReadOffset(ByteSpan bytes, std::size_t offset, const TPageLayout& layout);
// A header field of the layout's width at `field`, sign-extended as TBlockHeader keeps it.
std::int64_t ReadHeaderField(const char* field, const TPageLayout& layout);

// Reads a page header with every structural check of a table-of-contents page.
TBlockHeader ReadPageHeader(ByteSpan container, std::size_t offset,
                            const TPageLayout& layout = kLayout32);

// The data of an element page: its data-size bytes in place, or, when the data size exceeds
// the page size and the page has a successor, the bytes gathered along the chain.
class TBlockData {
public:
    TBlockData() = default;
    // Bytes kept elsewhere, read in place.
    explicit TBlockData(ByteSpan inPlace) : view_(inPlace) {}
    TBlockData(const TBlockData&) = delete;
    TBlockData& operator=(const TBlockData&) = delete;
    TBlockData(TBlockData&&) = default;
    TBlockData& operator=(TBlockData&&) = default;

    ByteSpan Bytes() const { return view_; }
    std::size_t Size() const { return view_.size(); }

private:
    friend TBlockData ReadBlockData(ByteSpan container, std::int64_t offset,
                                    const TPageLayout& layout);

    ByteSpan view_;
    TBytes joined_;
};

TBlockData ReadBlockData(ByteSpan container, std::int64_t offset,
                         const TPageLayout& layout = kLayout32);

// One page of a chain and the part of the gathered bytes it holds.
struct TChainPage {
    std::size_t Offset = 0;
    TBlockHeader Header;
    std::size_t StreamOffset = 0;
    std::size_t Length = 0;
};

enum class TChainKind { TableOfContents, ElementData };

// Gathers `total` bytes along the chain that starts with the page at `offset`, whose header
// the caller has read already. Each page gives up to its page size. Continuation pages
// are checked like table-of-contents pages; a chain that breaks, loops or leaves the
// container fails. `pages`, when given, receives every page visited.
TBytes GatherChain(ByteSpan container, std::size_t offset, const TBlockHeader& first,
                   std::uint64_t total, TChainKind kind, std::vector<TChainPage>* pages,
                   const TPageLayout& layout = kLayout32);

} // namespace mirovar
