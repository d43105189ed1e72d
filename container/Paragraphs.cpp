#include "Paragraphs.h"

#include "BlockHeaders.h"
#include "HexFields.h"
#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>

namespace mirovar {

namespace {

// Bytes of an element header's data in front of its name field: two time stamps.
constexpr std::size_t kNameFieldStart = 16;

const TPageLayout& Or32(const TPageLayout* layout) {
    return layout ? *layout : kLayout32;
}

// The name field is UTF-16LE. Real files lead it with a zero attribute word, and leave
// bytes after its terminator, so the name is the run of code units after leading NULs.
std::string ReadElementName(ByteSpan container, std::uint64_t headerAddr, TEntryHeaders* headers,
                            const TPageLayout& layout) {
    if (headerAddr > container.size() || container.size() - headerAddr < layout.HeaderSize)
        Fail("Заголовок элемента выходит за границы контейнера");
    const auto* chars = reinterpret_cast<const char*>(container.data() + headerAddr);
    const std::int64_t size = ReadHeaderField(chars + 2, layout);
    if (size <= 16) return {};
    const std::int64_t n = size - 16;
    const std::uint64_t start = headerAddr + layout.HeaderSize + kNameFieldStart;
    if (start > container.size() || static_cast<std::uint64_t>(n) > container.size() - start)
        Fail("Имя элемента выходит за границы контейнера");
    if (headers) headers->Claim(headerAddr, static_cast<std::uint64_t>(n));
    auto field = container.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(n));
    std::size_t skip = 0;
    while (skip + 1 < field.size() && field[skip] == 0 && field[skip + 1] == 0)
        skip += 2;
    return Utf16LeToWin1251(field.subspan(skip));
}

} // namespace

void TEntryHeaders::Claim(std::uint64_t headerAddr, std::uint64_t nameBytes) {
    if (!claimed_.insert(headerAddr).second)
        Fail("Несколько записей оглавления указывают на один заголовок элемента");
    if (nameBytes > budget_)
        Fail("Заголовки элементов перекрываются: их имена не умещаются в контейнере");
    budget_ -= nameBytes;
}

TDataItem TDataItem::FromEntry(ByteSpan container, const std::uint8_t* entry,
                               TEntryHeaders* headers, const TPageLayout* layoutOrNull) {
    const TPageLayout& layout = Or32(layoutOrNull);
    TDataItem item;
    item.Wide = layout.Wide;
    const std::size_t w = layout.EntrySize / 3;
    const ByteSpan bytes(entry, layout.EntrySize);
    item.HeaderAddr = ReadOffset(bytes, 0, layout);
    item.DataAddr = ReadOffset(bytes, w, layout);
    item.EndMark = ReadOffset(bytes, 2 * w, layout);
    if (item.HeaderAddr == layout.NoPage || item.HeaderAddr == 0 || item.EndMark != layout.NoPage) {
        item.IsLast = true;
        return item;
    }
    const std::uint64_t header = layout.Unsigned(item.HeaderAddr);
    item.Name = AtOffset(TOffsetIn::ElementHeader, header,
                         [&] { return ReadElementName(container, header, headers, layout); });
    return item;
}

TDataItem::TDataItem(ByteSpan container, std::size_t& position, TEntryHeaders* headers,
                     const TPageLayout* layout) {
    const std::size_t kEntrySize = Or32(layout).EntrySize;
    if (position > container.size() || container.size() - position < kEntrySize) {
        EMirovarError error(
            Utf8ToWin1251("Длина потока недостаточна для чтения заголовка блока данных!"));
        error.AddOffset(TOffsetIn::TocEntry, position);
        throw error;
    }
    *this = FromEntry(container, container.data() + position, headers, layout);
    position += kEntrySize;
}

TFileParagraph::TFileParagraph(ByteSpan container, std::size_t& position, TEntryHeaders* headers,
                               const TPageLayout* layoutOrNull) {
    const TPageLayout& layout = Or32(layoutOrNull);
    HeaderOffset = position;
    const std::size_t at = position;
    const TBlockHeader header =
        AtOffset(TOffsetIn::TocPage, at, [&] { return ReadPageHeader(container, at, layout); });
    DataSize = header.DataSize;
    NextPage = header.NextPage;
    PageSize = header.PageSize;
    position += layout.HeaderSize;

    // A page size near the width's limit must not wrap into a count of entries; in the
    // 64-bit form no page holds more entries than the container has bytes.
    const std::uint64_t cap = layout.Wide ? container.size() : ~std::uint64_t{0};
    std::int64_t count = static_cast<std::int64_t>(
        std::min({layout.Unsigned(DataSize), layout.Unsigned(PageSize), cap}));
    if (count == 0) {
        // A page whose data size is 0 starts its entries 4 bytes after its header.
        position += 4;
        count = layout.Wide
                    ? static_cast<std::int64_t>(std::min(layout.Unsigned(PageSize), cap)) - 4
                    : PageSize - 4;
    }
    std::optional<TEntryHeaders> own;
    if (!headers) headers = &own.emplace(container);
    const auto entrySize = static_cast<std::int64_t>(layout.EntrySize);
    for (std::int64_t stepped = 0; stepped < count; stepped += entrySize) {
        TDataItem item(container, position, headers, &layout);
        const bool last = item.IsLast;
        Items.Add(std::move(item));
        if (last) break;
    }
}

void TItemNameRelationList::Sort() {
    // The same order as comparing the names alone (the prefixes order them where they
    // differ), stable, with the names read only where the prefixes are the same.
    struct TKey {
        std::uint64_t Prefix;
        std::size_t Index;
    };
    std::vector<TKey> keys(relations_.size());
    for (std::size_t i = 0; i < relations_.size(); ++i)
        keys[i] = {AsciiNoCasePrefix(relations_[i].Name), i};
    std::stable_sort(keys.begin(), keys.end(), [this](const TKey& a, const TKey& b) {
        if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
        return CompareAsciiNoCase(relations_[a.Index].Name, relations_[b.Index].Name) < 0;
    });
    std::vector<TItemNameRelation> sorted;
    sorted.reserve(relations_.size());
    prefixes_.resize(relations_.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        sorted.push_back(std::move(relations_[keys[i].Index]));
        prefixes_[i] = keys[i].Prefix;
    }
    relations_.swap(sorted);
}

const TItemNameRelation* TItemNameRelationList::Find(std::string_view name) const {
    const bool byPrefix = prefixes_.size() == relations_.size();
    const std::uint64_t prefix = byPrefix ? AsciiNoCasePrefix(name) : 0;
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = static_cast<std::ptrdiff_t>(relations_.size()) - 1;
    while (low <= high) {
        const std::ptrdiff_t mid = (low + high) / 2;
        // Where the prefixes differ they order the names as the whole comparison does, so
        // the search takes the same steps and finds the same one of names given twice.
        const std::uint64_t at = byPrefix ? prefixes_[static_cast<std::size_t>(mid)] : 0;
        const int c =
            at != prefix ? (at < prefix ? -1 : 1) : CompareAsciiNoCase(relations_[mid].Name, name);
        if (c == 0) return &relations_[mid];
        if (c < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

TFileParagraphList::TFileParagraphList(ByteSpan container, std::size_t position,
                                       const TPageLayout* layoutOrNull) {
    const TPageLayout& layout = Or32(layoutOrNull);
    const TBlockHeader first = AtOffset(
        TOffsetIn::TocPage, position, [&] { return ReadPageHeader(container, position, layout); });
    TEntryHeaders headers(container);
    // A table larger than its first page is one stream across its page chain; the
    // first page's data size is the length of the whole table.
    if (layout.Unsigned(first.DataSize) > layout.Unsigned(first.PageSize) && first.NextPage != 0)
        ReadAsStream(container, position, first, headers, layout);
    else
        ReadPagewise(container, position, headers, layout);

    names_.Reserve(ItemCount());
    for (const auto& paragraph : paragraphs_)
        for (const auto& item : paragraph.Items)
            names_.Add({item.Name, &item});
    names_.Sort();
}

void TFileParagraphList::ReadPagewise(ByteSpan container, std::size_t position,
                                      TEntryHeaders& headers, const TPageLayout& layout) {
    std::unordered_set<std::size_t> visited;
    while (true) {
        if (!visited.insert(position).second) Fail("Цепочка страниц оглавления зациклена");
        paragraphs_.emplace_back(container, position, &headers, &layout);
        const std::int64_t next = paragraphs_.back().NextPage;
        if (next == 0) break;
        // A successor beyond the container fails as its header is read.
        const std::uint64_t to = layout.Unsigned(next);
        position = to > container.size() ? container.size() : static_cast<std::size_t>(to);
    }
}

void TFileParagraphList::ReadAsStream(ByteSpan container, std::size_t position,
                                      const TBlockHeader& first, TEntryHeaders& headers,
                                      const TPageLayout& layout) {
    std::vector<TChainPage> pages;
    const std::uint64_t total = layout.Unsigned(first.DataSize);
    const TBytes table =
        GatherChain(container, position, first, total, TChainKind::TableOfContents, &pages, layout);

    for (const auto& page : pages) {
        TFileParagraph paragraph;
        paragraph.HeaderOffset = page.Offset;
        paragraph.DataSize = page.Header.DataSize;
        paragraph.PageSize = page.Header.PageSize;
        paragraph.NextPage = page.Header.NextPage;
        paragraphs_.push_back(std::move(paragraph));
    }
    // Each entry belongs to the page that holds its first byte.
    std::size_t pageIndex = 0;
    const std::size_t entrySize = layout.EntrySize;
    for (std::size_t at = 0; at + entrySize <= table.size(); at += entrySize) {
        while (pageIndex + 1 < pages.size() && at >= pages[pageIndex + 1].StreamOffset)
            ++pageIndex;
        TDataItem item = TDataItem::FromEntry(container, table.data() + at, &headers, &layout);
        const bool last = item.IsLast;
        paragraphs_[pageIndex].Items.Add(std::move(item));
        if (last) break;
    }
}

std::size_t TFileParagraphList::ItemCount() const {
    std::size_t n = 0;
    for (const auto& paragraph : paragraphs_)
        n += paragraph.Items.Count();
    return n;
}

const TDataItem* TFileParagraphList::FindItem(std::string_view name) const {
    const TItemNameRelation* relation = names_.Find(name);
    return relation ? relation->Item : nullptr;
}

std::string ElementListing(const TFileParagraphList& paragraphs, std::string_view lineEnd) {
    std::string out;
    char offsets[48];
    for (const TFileParagraph& paragraph : paragraphs)
        for (const TDataItem& item : paragraph.Items) {
            const TPageLayout& layout = LayoutOf(item.Wide);
            std::snprintf(offsets, sizeof offsets, "  [%08llX] [%08llX]",
                          static_cast<unsigned long long>(layout.Unsigned(item.HeaderAddr)),
                          static_cast<unsigned long long>(layout.Unsigned(item.DataAddr)));
            // A name from the file must not forge a line of its own or steer a terminal.
            out += EscapeControls(item.Name);
            out += offsets;
            out += lineEnd;
        }
    return out;
}

} // namespace mirovar
