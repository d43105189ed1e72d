#pragma once
// The table of contents of a container held in memory: its pages (paragraphs), their
// entries (one per element) and the name index.

#include "MemoryStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

class TDataItem {
public:
    std::int32_t HeaderAddr = 0;
    std::int32_t DataAddr = 0;
    std::int32_t EndMark = 0;
    std::string Name; // Windows-1251; empty for a last entry
    bool IsLast = false;

    TDataItem() = default;
    // Reads the entry at `position` and moves the position past it.
    TDataItem(ByteSpan container, std::size_t& position);
    // Reads an entry from its 12 bytes; the name comes from the container.
    static TDataItem FromEntry(ByteSpan container, const std::uint8_t* entry);
};

class TDataItemList {
public:
    void Add(TDataItem item) { items_.push_back(std::move(item)); }
    std::size_t Count() const { return items_.size(); }
    const TDataItem& Item(std::size_t index) const { return items_.at(index); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TDataItem> items_;
};

class TFileParagraph {
public:
    std::int32_t PageSize = 0;
    std::int32_t DataSize = 0;
    std::int32_t NextPage = 0;    // 0 when the page has no successor
    std::size_t HeaderOffset = 0; // the page's block header in the container
    TDataItemList Items;

    TFileParagraph() = default;
    // Reads the page at `position` with its entries.
    TFileParagraph(ByteSpan container, std::size_t& position);
};

struct TItemNameRelation {
    std::string Name;
    const TDataItem* Item = nullptr;
};

class TItemNameRelationList {
public:
    void Add(TItemNameRelation relation) { relations_.push_back(std::move(relation)); }
    void Sort();
    std::size_t Count() const { return relations_.size(); }
    const TItemNameRelation& Relation(std::size_t index) const { return relations_.at(index); }
    // Binary search as the index is sorted; nullptr when no name compares equal.
    const TItemNameRelation* Find(std::string_view name) const;
    void Reserve(std::size_t n) { relations_.reserve(n); }

private:
    std::vector<TItemNameRelation> relations_;
};

class TFileParagraphList {
public:
    // Reads every page of the table of contents from `position` (16 in a container) on.
    explicit TFileParagraphList(ByteSpan container, std::size_t position = 16);
    TFileParagraphList(const TFileParagraphList&) = delete;
    TFileParagraphList& operator=(const TFileParagraphList&) = delete;
    TFileParagraphList(TFileParagraphList&&) = default;
    TFileParagraphList& operator=(TFileParagraphList&&) = default;

    std::size_t Count() const { return paragraphs_.size(); }
    const TFileParagraph& Paragraph(std::size_t index) const { return paragraphs_.at(index); }
    auto begin() const { return paragraphs_.begin(); }
    auto end() const { return paragraphs_.end(); }
    // Entries of all pages together, last entries included.
    std::size_t ItemCount() const;
    const TItemNameRelationList& Names() const { return names_; }

    const TDataItem* FindItem(std::string_view name) const;

private:
    void ReadPagewise(ByteSpan container, std::size_t position);
    void ReadAsStream(ByteSpan container, std::size_t position, const struct TBlockHeader& first);

    std::vector<TFileParagraph> paragraphs_;
    TItemNameRelationList names_;
};

// The element listing of a container: per entry, in file order, its name, "  [", the header
// offset as 8 upper-case hexadecimal digits, "] [", the data offset, "]", then `lineEnd`.
std::string ElementListing(const TFileParagraphList& paragraphs, std::string_view lineEnd);

} // namespace mirovar
