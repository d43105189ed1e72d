#pragma once
// The elements of a configuration by name, wherever they are kept: the entries of a container
// in memory (TContainerElements), or elements each with bytes of its own (TNamedElements), as
// table `config` of an infobase of 8.1 and later holds them, a row each. The opening of a
// configuration and its model read both alike, in place.

#include "BlockHeaders.h"
#include "DataItems.h"
#include "MemoryStream.h"
#include "Paragraphs.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

class TElementSet {
public:
    // One element of a set, read through the set that found it.
    struct TElement {
        std::string_view Name; // as the set spells it, Windows-1251
        // The same for two names whose data are one: entries of a container may share them.
        std::int64_t Key = 0;
    };

    virtual ~TElementSet() = default;

    // By name, ASCII letters in any case; nullptr when there is none. Safe on any thread.
    virtual const TElement* Find(std::string_view name) const = 0;
    // The element's data as stored, in place where they stand whole; errors name the element.
    virtual TBlockData Data(const TElement& element) const = 0;
};

// The entries of a container; the set reads the list and the bytes, which outlive it.
class TContainerElements final : public TElementSet {
public:
    TContainerElements(const TFileParagraphList& paragraphs, ByteSpan container);

    const TElement* Find(std::string_view name) const override;
    TBlockData Data(const TElement& element) const override;

private:
    struct TEntry : TElement {
        const TDataItem* Item = nullptr;
    };

    const TFileParagraphList& paragraphs_;
    ByteSpan container_;
    std::vector<TEntry> entries_; // in the order of the list's name index
};

// Elements handed over with their bytes, which outlive the set. A name given twice is found
// as a container written in the same order would find it.
class TNamedElements final : public TElementSet {
public:
    struct TNamed {
        std::string_view Name;
        ByteSpan Data;
    };
    explicit TNamedElements(const std::vector<TNamed>& elements);

    const TElement* Find(std::string_view name) const override;
    TBlockData Data(const TElement& element) const override;

private:
    struct TEntry : TElement {
        ByteSpan Bytes;
    };

    std::vector<TEntry> entries_; // sorted by name
};

// The element's data as stored followed by one zero byte, as CopyItemData gives them.
TItemBuffer CopyElementData(const TElementSet& set, const TElementSet::TElement& element);
// The element's text as stored (ReadItemText), into `text`, whose room is used again.
void ElementTextInto(const TElementSet& set, const TElementSet::TElement& element,
                     std::string& text);
// The element's data inflated (raw DEFLATE); errors name the element.
TBytes InflateElementData(const TElementSet& set, const TElementSet::TElement& element);
// The same in a stream, which keeps the block they were inflated into, without a copy.
TMemoryStream InflateElementStream(const TElementSet& set, const TElementSet::TElement& element);

} // namespace mirovar
