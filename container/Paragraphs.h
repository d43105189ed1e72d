#pragma once
// The table of contents of a container held in memory: its pages (paragraphs), their
// entries (one per element) and the name index.

#include "MemoryStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mirovar {

// What the live entries of one table of contents claim together: each its own element
// header, and names that fit in the container. Real tables meet both; a table that names one
// header thousands of times, or headers whose name fields overlap, would otherwise cost
// memory out of all proportion to the file.
class TEntryHeaders {
public:
    explicit TEntryHeaders(ByteSpan container) : budget_(container.size()) {}
    // Records the header of an entry and the size of its name field, before the name is read.
    void Claim(std::uint64_t headerAddr, std::uint64_t nameBytes);

private:
    std::unordered_set<std::uint64_t> claimed_;
    std::uint64_t budget_;
};

struct TPageLayout;

class TDataItem {
public:
    // Offsets as the entry holds them, 32-bit ones sign-extended.
    std::int64_t HeaderAddr = 0;
    std::int64_t DataAddr = 0;
    std::int64_t EndMark = 0;
    std::string Name; // Windows-1251; empty for a last entry
    bool IsLast = false;
    bool Wide = false; // an entry of the 8.3.16+ form

    TDataItem() = default;
    // Reads the entry at `position` and moves the position past it.
    TDataItem(ByteSpan container, std::size_t& position, TEntryHeaders* headers = nullptr,
              const TPageLayout* layout = nullptr);
    // Reads an entry from its bytes (12, or 24 in the 8.3.16+ form); the name comes from the
    // container. `headers`, when given, holds what the other entries of the table claimed.
    static TDataItem FromEntry(ByteSpan container, const std::uint8_t* entry,
                               TEntryHeaders* headers = nullptr,
                               const TPageLayout* layout = nullptr);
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
    std::int64_t PageSize = 0;
    std::int64_t DataSize = 0;
    std::int64_t NextPage = 0;    // 0 when the page has no successor
    std::size_t HeaderOffset = 0; // the page's block header in the container
    TDataItemList Items;

    TFileParagraph() = default;
    // Reads the page at `position` with its entries.
    TFileParagraph(ByteSpan container, std::size_t& position, TEntryHeaders* headers = nullptr,
                   const TPageLayout* layout = nullptr);
};

struct TItemNameRelation {
    std::string Name;
    const TDataItem* Item = nullptr;
};

class TItemNameRelationList {
public:
    void Add(TItemNameRelation relation) {
        relations_.push_back(std::move(relation));
        prefixes_.clear();
    }
    void Sort();
    std::size_t Count() const { return relations_.size(); }
    const TItemNameRelation& Relation(std::size_t index) const { return relations_.at(index); }
    // Binary search as the index is sorted; nullptr when no name compares equal.
    const TItemNameRelation* Find(std::string_view name) const;
    void Reserve(std::size_t n) { relations_.reserve(n); }

private:
    std::vector<TItemNameRelation> relations_;
    // The sorted names' first eight bytes folded, side by side: a search compares them and
    // reads a name itself only where they are the same, not a string of the heap per step.
    std::vector<std::uint64_t> prefixes_;
};

class TFileParagraphList {
public:
    // Reads every page of the table of contents from `position` (16 in a container) on;
    // `layout` null for the 32-bit form.
    explicit TFileParagraphList(ByteSpan container, std::size_t position = 16,
                                const TPageLayout* layout = nullptr);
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
    void ReadPagewise(ByteSpan container, std::size_t position, TEntryHeaders& headers,
                      const TPageLayout& layout);
    void ReadAsStream(ByteSpan container, std::size_t position, const struct TBlockHeader& first,
                      TEntryHeaders& headers, const TPageLayout& layout);

    std::vector<TFileParagraph> paragraphs_;
    TItemNameRelationList names_;
};

// The element listing of a container: per entry, in file order, its name (control characters
// escaped), "  [", the header offset as 8 upper-case hexadecimal digits, "] [", the data offset,
// "]", then `lineEnd`.
std::string ElementListing(const TFileParagraphList& paragraphs, std::string_view lineEnd);

} // namespace mirovar
