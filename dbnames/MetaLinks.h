#pragma once
// The DBnames stream of an infobase as sorted links: metadata identifier + kind -> the number
// that 1C:Enterprise put into the name of the table or column ("_" + kind + number).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

struct TParamInfo {
    std::string Key;    // identifier (canonical, no braces) followed by Kind; the sort key
    std::string Extra;  // always empty here
    std::string Kind;   // as the stream writes it: "Fld", "VT", "Reference", ...
    std::string Number; // the digits as the stream writes them, not re-formatted
};

// One link; `identifier` is in braces, which the key drops.
TParamInfo MakeLink(std::string_view identifier, std::string_view kind, std::string_view extra,
                    std::string_view number);

// Links in ascending key order (CompareAsciiNoCase); links with equal keys stay in the order
// they were added. The records stay where they were added, in chunks: one per array given to
// AddLinks and per part of a parsed text, which go in without being moved; a single link
// joins the last chunk. The order is a separate array of small slots, so that sorting moves
// 16 bytes per link and a search touches little memory.
class TLinksList {
    struct TSlot {
        std::uint64_t prefix; // the key's first 8 bytes, letters folded, big-endian, zero-padded
        std::uint32_t chunk;  // into chunks_; with index, the order added
        std::uint32_t index;  // into that chunk
    };

public:
    class TIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TParamInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = const TParamInfo*;
        using reference = const TParamInfo&;

        TIterator() = default;
        reference operator*() const { return (*chunks_)[slot_->chunk][slot_->index]; }
        pointer operator->() const { return &**this; }
        TIterator& operator++() {
            ++slot_;
            return *this;
        }
        TIterator operator++(int) {
            TIterator was = *this;
            ++slot_;
            return was;
        }
        bool operator==(const TIterator& other) const { return slot_ == other.slot_; }

    private:
        friend class TLinksList;
        TIterator(const std::vector<std::vector<TParamInfo>>* chunks, const TSlot* slot)
            : chunks_(chunks), slot_(slot) {}
        const std::vector<std::vector<TParamInfo>>* chunks_ = nullptr;
        const TSlot* slot_ = nullptr;
    };

    // Goes after every link whose key compares less or equal. O(n) per call (a shift of
    // slots); many links at once go through AddLinks.
    void AddLink(std::string_view identifier, std::string_view kind, std::string_view extra,
                 std::string_view number);
    // The same list as AddLink for each record in turn, in O((n + m) log(n + m)).
    void AddLinks(std::vector<TParamInfo> links);

    // Binary search with the probe sequence low/high/middle = (low + high) / 2; among equal
    // keys it returns the one met first. -1 when no key equals identifier + kind.
    int IndexOfLink(std::string_view identifier, std::string_view kind) const;

    std::size_t Count() const { return order_.size(); }
    const TParamInfo& Item(std::size_t index) const { return Record(order_.at(index)); }
    const TParamInfo& operator[](std::size_t index) const { return Record(order_[index]); }
    TIterator begin() const { return {&chunks_, order_.data()}; }
    TIterator end() const { return {&chunks_, order_.data() + order_.size()}; }
    void Clear() {
        chunks_.clear();
        order_.clear();
    }

private:
    friend void ParseDBNames(std::string_view text, TLinksList& links);

    const TParamInfo& Record(const TSlot& slot) const { return chunks_[slot.chunk][slot.index]; }
    bool Less(const TSlot& a, const TSlot& b) const;
    // The slots of a chunk's records, sorted; `chunk` is the number it has or will have.
    static std::vector<TSlot> SortedSlots(const std::vector<TParamInfo>& records,
                                          std::uint32_t chunk);
    // Takes the chunks over, each with its sorted slots, in the order given.
    void AddSortedChunks(std::vector<std::vector<TParamInfo>>& chunks,
                         std::vector<std::vector<TSlot>>& slots);

    std::vector<std::vector<TParamInfo>> chunks_; // in the order added
    std::vector<TSlot> order_;                    // in key order, then in the order added
};

// Adds the links of a DBnames text (single-byte, already in Windows-1251) to `links`.
// Malformed lines are skipped silently; nothing is thrown for bad input.
void ParseDBNames(std::string_view text, TLinksList& links);

} // namespace mirovar
