/*
 * Reads and formats the page headers of a paged container and joins data that is spread over
 * linked pages. One set of functions serves the 32-bit and the 64-bit form, which differ in the
 * TPageLayout passed in. LocateContainer finds where the container starts and which layout
 * applies; the page readers then count offsets from the start of the span they are given.
 * ReadBlockData reads an element's first header leniently and hands chained data to GatherChain,
 * which checks continuation pages strictly through ReadPageHeader. Malformed input ends in Fail,
 * and no state is kept between calls.
 */
#include "BlockHeaders.h"

#include "HexFields.h"
#include "base/Errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace mirovar {

namespace {

const char* HeaderChars(ByteSpan container, std::size_t offset) {
    return reinterpret_cast<const char*>(container.data() + offset);
}

// Subtracting from the container size, once the offset is known to lie within it, avoids a sum
// that could wrap around. In 100 bytes, offset 90 with length 20 fails because only 10 bytes
// remain.
bool FitsIn(ByteSpan container, std::uint64_t offset, std::uint64_t length) {
    return offset <= container.size() && length <= container.size() - offset;
}

// Zero can stand for the end of a chain because the container header occupies offset 0, so no page
// starts there. A field that already holds 0 ends the chain too.
std::int64_t NextOrZero(std::int64_t next, const TPageLayout& layout) {
    return next == layout.NoPage ? 0 : next;
}

[[noreturn]] void FailOutside(TChainKind kind) {
    if (kind == TChainKind::TableOfContents)
        Fail("Страница оглавления выходит за границы контейнера");
    Fail("Данные элемента выходят за границы контейнера");
}

} // namespace

std::int32_t ReadInt32(ByteSpan bytes, std::size_t offset) {
    // Each byte is widened to unsigned before the shift, as a promoted signed int could overflow
    // when a byte of 0x80 or more moves up by 24. The bytes 00 02 00 00 give 512.
    const std::uint32_t v = static_cast<std::uint32_t>(bytes[offset]) |
                            static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                            static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                            static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    return static_cast<std::int32_t>(v);
}

std::int64_t ReadInt64(ByteSpan bytes, std::size_t offset) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i)
        v |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return static_cast<std::int64_t>(v);
}

std::int64_t ReadOffset(ByteSpan bytes, std::size_t offset, const TPageLayout& layout) {
    return layout.Wide ? ReadInt64(bytes, offset) : ReadInt32(bytes, offset);
}

std::int64_t ReadHeaderField(const char* field, const TPageLayout& layout) {
    return layout.Wide ? HexFieldToInt64(field) : HexFieldToInt(field);
}

bool HasContainerHeader(ByteSpan bytes) {
    if (bytes.size() < kFileHeaderSize) return false;
    const std::int32_t first = ReadInt32(bytes, 0);
    // A 64-bit container without a free page starts with FF FF FF FF, which reads as -1 here and
    // matches neither case, so it does not pass for a 32-bit one.
    const bool firstOk = first == kNoPage || (first >= static_cast<std::int32_t>(kFileHeaderSize) &&
                                              static_cast<std::size_t>(first) < bytes.size());
    return firstOk && ReadInt32(bytes, 4) == 512;
}

namespace {

bool IsHexDigits(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(p[i]);
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) return false;
    }
    return true;
}

// The 8.3.16+ header: int64 free-page head (-1 when none), page size, two more int32,
// then the 55-byte page header "\r\n" + three 16-digit fields + " \r\n".
bool IsContainer64At(ByteSpan bytes, std::size_t at) {
    constexpr std::size_t kHeader = 20, kPage = 55;
    // The eight leading 0xFF bytes are not tested here; FindContainer64 passes only positions
    // where they are present.
    if (!FitsIn(bytes, at, kHeader + kPage)) return false;
    const std::uint8_t* h = bytes.data() + at + kHeader;
    return h[0] == '\r' && h[1] == '\n' && IsHexDigits(h + 2, 16) && h[18] == ' ' &&
           IsHexDigits(h + 19, 16) && h[35] == ' ' && IsHexDigits(h + 36, 16) && h[52] == ' ' &&
           h[53] == '\r' && h[54] == '\n';
}

} // namespace

std::optional<std::size_t> FindContainer64(ByteSpan bytes) {
    // Every run of eight or more 0xFF bytes is a candidate for the int64 -1 that leads
    // the header; each candidate costs a constant check, so the scan stays linear.
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* end = begin + bytes.size();
    const std::uint8_t* p = begin;
    while (p < end) {
        p = static_cast<const std::uint8_t*>(
            std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        if (!p) break;
        const std::uint8_t* runEnd = p;
        while (runEnd < end && *runEnd == 0xFF)
            ++runEnd;
        // Bytes in front of the header may be 0xFF as well, so it can start inside a run: a run of
        // 10 gives the starts 0, 1 and 2.
        for (const std::uint8_t* at = p; at + 8 <= runEnd; ++at)
            if (IsContainer64At(bytes, static_cast<std::size_t>(at - begin))) return at - begin;
        p = runEnd;
    }
    return std::nullopt;
}

void CheckContainerFile(ByteSpan bytes) {
    // The 64-bit search has to come first: the placeholder in front of such a container passes
    // HasContainerHeader and would be accepted as the whole file.
    if (FindContainer64(bytes))
        Fail("Файл в формате 8.3.16+ (64-разрядный контейнер): этот формат не поддерживается");
    if (!HasContainerHeader(bytes)) Fail("Неверный формат файла!");
}

TContainerPlace LocateContainer(ByteSpan bytes) {
    // The placeholder is an ordinary container itself; the real one follows it.
    if (HasContainerHeader(bytes))
        if (const auto at = FindContainer64(bytes)) return {*at, &kLayout64};
    // Without a 32-bit header this call fails with the message that fits. A plain 32-bit container
    // passes, and the default place then means offset 0 with kLayout32.
    CheckContainerFile(bytes);
    return {};
}

std::string FormatBlockHeader64(std::int64_t dataSize, std::int64_t pageSize,
                                std::int64_t nextPage) {
    // Room for 55 characters and the null that snprintf adds, which the returned string leaves
    // out. A next page of -1 prints as sixteen F digits.
    char text[56];
    std::snprintf(text, sizeof text, "\r\n%016llX %016llX %016llX \r\n",
                  static_cast<unsigned long long>(dataSize),
                  static_cast<unsigned long long>(pageSize),
                  static_cast<unsigned long long>(nextPage));
    return std::string(text, 55);
}

std::string FormatBlockHeader(std::int32_t dataSize, std::int32_t pageSize, std::int32_t nextPage) {
    char text[kBlockHeaderSize + 1];
    // Sizes 5 and 512 with kNoPage give 00000005 00000200 7fffffff between the line breaks.
    std::snprintf(text, sizeof text, "\r\n%08x %08x %08x \r\n",
                  static_cast<std::uint32_t>(dataSize), static_cast<std::uint32_t>(pageSize),
                  static_cast<std::uint32_t>(nextPage));
    return std::string(text, kBlockHeaderSize);
}

TBlockHeader ReadPageHeader(ByteSpan container, std::size_t offset, const TPageLayout& layout) {
    if (!FitsIn(container, offset, layout.HeaderSize))
        Fail("Длина потока недостаточна для чтения заголовка параграфа!");
    const std::uint8_t* h = container.data() + offset;
    // With d digits the fields start at 2, 3 + d and 4 + 2d, a space follows each, and the closing
    // line break is at 5 + 3d. That is 2, 11, 20 and 29 for 8 digits, and 2, 19, 36 and 53 for 16.
    const std::size_t d = layout.Digits;
    if (h[0] != '\r' || h[1] != '\n') Fail("Неверная структура поля EOL заголовка элемента");
    if (h[5 + 3 * d] != '\r' || h[6 + 3 * d] != '\n')
        Fail("Неверная структура поля EOL1 заголовка элемента");
    if (h[2 + d] != ' ' || h[3 + 2 * d] != ' ' || h[4 + 3 * d] != ' ')
        Fail("Неверная структура заголовка элемента: пробелы");
    TBlockHeader header;
    const char* chars = HeaderChars(container, offset);
    header.DataSize = ReadHeaderField(chars + 2, layout);
    header.NextPage = NextOrZero(ReadHeaderField(chars + 4 + 2 * d, layout), layout);
    header.PageSize = ReadHeaderField(chars + 3 + d, layout);
    return header;
}

TBytes GatherChain(ByteSpan container, std::size_t offset, const TBlockHeader& first,
                   std::uint64_t total, TChainKind kind, std::vector<TChainPage>* pages,
                   const TPageLayout& layout) {
    // Pages are distinct regions of the container, so no chain carries more than it holds.
    if (total > container.size()) FailOutside(kind);
    TBytes bytes;
    bytes.reserve(total);
    std::unordered_set<std::size_t> visited;
    std::size_t page = offset;
    TBlockHeader header = first;
    bool isFirst = true;
    // A total of 0 skips the loop, so the result is empty and no page is recorded, not even the
    // first.
    while (bytes.size() < total) {
        if (!isFirst) {
            if (page == 0) {
                if (kind == TChainKind::TableOfContents)
                    Fail("Цепочка страниц оглавления обрывается");
                Fail("Цепочка страниц данных элемента обрывается");
            }
            header = ReadPageHeader(container, page, layout);
        }
        // A page size of 0 adds no bytes but still moves on to the successor, so the byte count
        // alone would not end a cycle of such pages; the visited set does.
        if (!visited.insert(page).second) {
            if (kind == TChainKind::TableOfContents) Fail("Цепочка страниц оглавления зациклена");
            Fail("Цепочка страниц данных элемента зациклена");
        }
        const std::uint64_t capacity = layout.Unsigned(header.PageSize);
        // The bytes still needed limit the final page, so its padding is left out: a total of 1300
        // over 512-byte pages takes 512, 512 and 276.
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(capacity, total - bytes.size()));
        if (!FitsIn(container, std::uint64_t{page} + layout.HeaderSize, take)) FailOutside(kind);
        if (pages) pages->push_back({page, header, bytes.size(), take});
        const auto* begin = container.data() + page + layout.HeaderSize;
        bytes.insert(bytes.end(), begin, begin + take);
        // A successor beyond the container fails as its header is read.
        const std::uint64_t next = layout.Unsigned(header.NextPage);
        page = next > container.size() ? container.size() : static_cast<std::size_t>(next);
        isFirst = false;
    }
    return bytes;
}

TBlockData ReadBlockData(ByteSpan container, std::int64_t offset, const TPageLayout& layout) {
    if (offset < 0 || !FitsIn(container, static_cast<std::uint64_t>(offset), layout.HeaderSize))
        Fail("Заголовок данных элемента выходит за границы контейнера");
    const auto start = static_cast<std::size_t>(offset);
    const char* chars = HeaderChars(container, start);
    const std::size_t d = layout.Digits;
    // Taken as unsigned, a 32-bit field of FFFFFFFF means 4294967295 bytes rather than -1, and has
    // to pass the bounds checks below at that size.
    const std::uint64_t dataSize = layout.Unsigned(ReadHeaderField(chars + 2, layout));

    // Only the data size is required; page size and successor matter only for data that
    // does not fit its first page, so fields that do not parse mean a single page.
    TBlockHeader first;
    first.DataSize = static_cast<std::int64_t>(dataSize);
    bool chained = false;
    try {
        first.PageSize = ReadHeaderField(chars + 3 + d, layout);
        first.NextPage = NextOrZero(ReadHeaderField(chars + 4 + 2 * d, layout), layout);
        chained = dataSize > layout.Unsigned(first.PageSize) && first.NextPage != 0;
    } catch (const EMirovarError&) {
        chained = false;
    }

    TBlockData data;
    if (chained) {
        data.joined_ = GatherChain(container, start, first, dataSize, TChainKind::ElementData,
                                   nullptr, layout);
        // The view points into joined_'s own buffer, so it is set only after the gathering is
        // done.
        data.view_ = data.joined_;
    } else {
        // Data larger than its page but without a successor is read straight on past the page
        // size, limited by the end of the container.
        if (!FitsIn(container, std::uint64_t{start} + layout.HeaderSize, dataSize))
            FailOutside(TChainKind::ElementData);
        // Nothing is copied here: the result refers to the container's bytes, which must outlive
        // it.
        data.view_ =
            container.subspan(start + layout.HeaderSize, static_cast<std::size_t>(dataSize));
    }
    return data;
}

} // namespace mirovar
