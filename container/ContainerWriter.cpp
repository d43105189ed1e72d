/*
 * Builds a container in memory from named elements, in the 32-bit or the 64-bit page form as
 * options_.Wide says. Add queues the elements, and Save lays them out in that order: container
 * header, room for the first table-of-contents page, a header page and data pages per element,
 * then the part of the table that did not fit. The first table page is filled in last, because its
 * entries hold offsets known only after the elements are written. PutChain writes the other pages,
 * and offsets count from the start of the container's own buffer.
 */
#include "ContainerWriter.h"

#include "BlockHeaders.h"
#include "Inflate.h"
#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace mirovar {

namespace {

constexpr std::uint32_t kMinPage = 512;
// Creation and modification time of every element: fixed, so that output is reproducible.
constexpr std::uint64_t kElementTime = 0x00023FFBF1E095F0ULL;

// The low byte goes first whatever the platform's byte order, as ReadInt32 expects: 512 becomes 00
// 02 00 00.
void PutInt32(TBytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutInt64(TBytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutOffset(TBytes& out, std::uint64_t v, bool wide) {
    if (wide)
        PutInt64(out, v);
    else
        PutInt32(out, static_cast<std::uint32_t>(v));
}

// The page header of the form; `nextPage` kNoPage for none.
std::string PageHeader(bool wide, std::uint32_t dataSize, std::uint32_t pageSize,
                       std::uint32_t nextPage) {
    if (!wide)
        return FormatBlockHeader(static_cast<std::int32_t>(dataSize),
                                 static_cast<std::int32_t>(pageSize),
                                 static_cast<std::int32_t>(nextPage));
    // Callers pass kNoPage for both forms, but the 64-bit form ends a chain with -1, so the marker
    // is translated here.
    return FormatBlockHeader64(dataSize, pageSize,
                               nextPage == static_cast<std::uint32_t>(kNoPage)
                                   ? std::int64_t{-1}
                                   : std::int64_t{nextPage});
}

void PutText(TBytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Gives the position where the next byte will land and enforces the size limit on the way. Offsets
// are held in 32 bits even for the 64-bit form, so the limit applies to both.
std::uint32_t Offset(const TBytes& out) {
    if (out.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        Fail("Контейнер превышает 2 ГБ");
    return static_cast<std::uint32_t>(out.size());
}

// Writes `data` as a chain of pages of `capacity` bytes each (one page of at least `minPage`
// when the data fit or `capacity` is 0) and returns the offset of its first page. The first page
// carries the whole data size (or `firstDataSize`), continuation pages 0, as 1C:Enterprise writes
// them.
std::uint32_t PutChain(TBytes& out, const TBytes& data, std::uint32_t capacity,
                       std::uint32_t minPage,
                       std::optional<std::uint32_t> firstDataSize = std::nullopt,
                       bool wide = false) {
    const auto size = static_cast<std::uint32_t>(data.size());
    const std::uint32_t firstSize = firstDataSize.value_or(size);
    const std::size_t headerSize = LayoutOf(wide).HeaderSize;
    if (capacity == 0 || size <= capacity) {
        // With capacity 0 and a minimum of 512, 100 bytes get a 512-byte page and 700 bytes a
        // 700-byte one. With a nonzero capacity the page is exactly that size.
        const std::uint32_t page = std::max(size, capacity == 0 ? minPage : capacity);
        const std::uint32_t at = Offset(out);
        PutText(out, PageHeader(wide, firstSize, page, static_cast<std::uint32_t>(kNoPage)));
        out.insert(out.end(), data.begin(), data.end());
        out.resize(out.size() + (page - size), 0);
        return at;
    }
    // The division rounds up: 1300 bytes at capacity 512 make 3 pages, the last with 276 bytes and
    // 236 of padding. As each page is padded to full capacity, a successor's offset can be
    // computed before it is written; with 31-byte headers the pages start 543 bytes apart.
    const std::size_t pages = (data.size() + capacity - 1) / capacity;
    const std::uint32_t first = Offset(out);
    const std::size_t pageBytes = headerSize + capacity;
    for (std::size_t i = 0; i < pages; ++i) {
        const bool last = i + 1 == pages;
        const std::uint32_t next = last ? static_cast<std::uint32_t>(kNoPage)
                                        : static_cast<std::uint32_t>(first + (i + 1) * pageBytes);
        PutText(out, PageHeader(wide, i == 0 ? firstSize : 0, capacity, next));
        const std::size_t from = i * capacity;
        const std::size_t n = std::min<std::size_t>(capacity, data.size() - from);
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                   data.begin() + static_cast<std::ptrdiff_t>(from + n));
        out.resize(out.size() + (capacity - n), 0);
    }
    // Called for its check alone: the successor offsets above are computed without one, so a chain
    // that runs past the limit fails here.
    Offset(out);
    return first;
}

// Two equal 8-byte times, the attributes, the name in UTF-16 and the terminator: a name of four
// characters gives 16 + 4 + 8 + 4 = 32 bytes.
TBytes ElementHeader(const std::string& name) {
    TBytes header;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 8; ++i)
            header.push_back(static_cast<std::uint8_t>(kElementTime >> (8 * i)));
    PutInt32(header, 0); // attributes
    PutText(header, Win1251ToUtf16Le(name));
    PutInt32(header, 0); // terminator
    return header;
}

} // namespace

void TContainerWriter::Add(std::string name, TBytes data, bool deflate) {
    // Compressing before queuing means that Save takes page counts and data sizes from the
    // compressed bytes. Names are not compared, so adding one twice writes two elements.
    if (deflate) data = DeflateRaw(data.data(), data.size());
    elements_.push_back({std::move(name), std::move(data)});
}

void TContainerWriter::Add(std::string name, std::string_view data, bool deflate) {
    Add(std::move(name), TBytes(data.begin(), data.end()), deflate);
}

TBytes TContainerWriter::Save() const {
    const bool wide = options_.Wide;
    const TPageLayout& layout = LayoutOf(wide);
    TBytes out;
    if (wide) {
        // As 1C:Enterprise writes it: no free page, page size, a revision word, a reserve.
        PutInt64(out, ~std::uint64_t{0});
        PutInt32(out, 512);
        PutInt32(out, 0x3F);
    } else {
        PutInt32(out, static_cast<std::uint32_t>(kNoPage));
        PutInt32(out, 512);
        PutInt32(out, static_cast<std::uint32_t>(elements_.size()));
    }
    PutInt32(out, 0);
    const std::size_t tocAt = out.size();

    // The table of contents is written last, once the element offsets are known; its first
    // page stays right after the header, so reserve that page now.
    const std::uint32_t tocCapacity =
        std::max<std::uint32_t>(options_.TocPageSize, static_cast<std::uint32_t>(layout.EntrySize));
    // The capacity holds at least one entry even when TocPageSize is 0; a capacity of 0 would
    // switch PutChain to its single-page mode.
    const std::size_t tocBytes = elements_.size() * layout.EntrySize;
    const std::size_t firstTocPage = layout.HeaderSize + tocCapacity;
    out.resize(out.size() + firstTocPage, 0);

    TBytes toc;
    toc.reserve(tocBytes);
    const auto none = static_cast<std::uint64_t>(layout.NoPage);
    for (const auto& element : elements_) {
        // Capacity and minimum of 0 give the element header one page of exactly its own length.
        // The data below use DataPageSize, or a single page of at least kMinPage when that is 0.
        const std::uint32_t header =
            PutChain(out, ElementHeader(element.Name), 0, 0, std::nullopt, wide);
        const std::uint32_t data =
            PutChain(out, element.Data, options_.DataPageSize, kMinPage, std::nullopt, wide);
        PutOffset(toc, header, wide);
        PutOffset(toc, data, wide);
        PutOffset(toc, wide ? none : static_cast<std::uint32_t>(kNoPage), wide);
    }

    const auto total = static_cast<std::uint32_t>(tocBytes);
    std::string first;
    if (tocBytes <= tocCapacity) {
        first = PageHeader(wide, total, tocCapacity, static_cast<std::uint32_t>(kNoPage));
        std::copy(toc.begin(), toc.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(tocAt + layout.HeaderSize));
    } else {
        // Continuation pages follow the elements; the first page holds the head of the table.
        const TBytes rest(toc.begin() + tocCapacity, toc.end());
        // The data size of 0 marks this as a continuation page, since the full size stands in the
        // first page. The table is cut by bytes, not entries: 50 entries of 12 bytes take 600, so
        // a 512-byte first page ends inside the 43rd and 88 bytes go here.
        const std::uint32_t next = PutChain(out, rest, tocCapacity, kMinPage, 0, wide);
        first = PageHeader(wide, total, tocCapacity, next);
        std::copy(toc.begin(), toc.begin() + tocCapacity,
                  out.begin() + static_cast<std::ptrdiff_t>(tocAt + layout.HeaderSize));
    }
    // Iterators into the buffer are taken only after the last append, because growing it can move
    // its storage.
    std::copy(first.begin(), first.end(), out.begin() + static_cast<std::ptrdiff_t>(tocAt));
    return out;
}

// Setting Wide on a copy leaves this writer's options unchanged. The real container is saved to
// its own buffer, so its offsets count from its own start, the position LocateContainer reports.
// The placeholder keeps its own options and must be 32-bit for LocateContainer to accept the
// result.
TBytes TContainerWriter::SaveBehind(const TContainerWriter& placeholder) const {
    TContainerWriter wide(*this);
    wide.options_.Wide = true;
    TBytes out = placeholder.Save();
    const TBytes real = wide.Save();
    out.insert(out.end(), real.begin(), real.end());
    return out;
}

} // namespace mirovar
