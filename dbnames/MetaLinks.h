#pragma once
// The DBnames stream of an infobase as sorted links: metadata identifier + kind -> the number
// that 1C:Enterprise put into the name of the table or column ("_" + kind + number).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

// One link, as views of the text its list keeps: valid until the list next changes.
struct TParamInfo {
    std::string_view Key;    // identifier (canonical, no braces) followed by Kind; the sort key
    std::string_view Extra;  // always empty here
    std::string_view Kind;   // as the stream writes it: "Fld", "VT", "Reference", ...
    std::string_view Number; // the digits as the stream writes them, not re-formatted
};

// Links in ascending key order (CompareAsciiNoCase); links with equal keys stay in the order
// they were added. The texts of the links stay where they were added, in chunks: one per
// array given to AddLinks and per part of a parsed text, which go in without being moved; a
// single link joins the last chunk. A chunk keeps its links' texts end to end in one string
// and a record of offsets and sizes per link, so that a link costs its text and 40 bytes. The
// order is a separate array of small slots, so that sorting moves 16 bytes per link and a
// search touches little memory.
class TLinksList {
    struct TSlot {
        std::uint64_t prefix; // the key's first 8 bytes, letters folded, big-endian, zero-padded
        std::uint32_t chunk;  // into chunks_; with index, the order added
        std::uint32_t index;  // into that chunk
    };
    // Where a link's texts lie in its chunk's text: the key, then the number, then the extra
    // text; the kind ends the key, or follows the extra text when it does not.
    struct TRecord {
        std::uint64_t offset;
        std::uint32_t keySize;
        std::uint32_t numberSize;
        std::uint32_t extraSize;
        std::uint32_t kindSize : 31;
        std::uint32_t kindApart : 1;
    };
    struct TChunk {
        std::string text;
        std::vector<TRecord> records;
        // A link whose key is `front`, followed by `kind` when `kindInKey`.
        void Add(std::string_view front, std::string_view kind, std::string_view extra,
                 std::string_view number, bool kindInKey);
        TParamInfo At(std::size_t index) const;
    };

public:
    class TIterator {
    public:
        // A link is made on reading: the iterator hands out values.
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = TParamInfo;
        using difference_type = std::ptrdiff_t;
        using reference = TParamInfo;

        TIterator() = default;
        reference operator*() const { return (*chunks_)[slot_->chunk].At(slot_->index); }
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
        TIterator(const std::vector<TChunk>* chunks, const TSlot* slot)
            : chunks_(chunks), slot_(slot) {}
        const std::vector<TChunk>* chunks_ = nullptr;
        const TSlot* slot_ = nullptr;
    };

    // Goes after every link whose key compares less or equal. O(n) per call (a shift of
    // slots); many links at once go through AddLinks.
    void AddLink(std::string_view identifier, std::string_view kind, std::string_view extra,
                 std::string_view number);
    // The same list as AddLink for each record in turn, in O((n + m) log(n + m)); the list
    // copies the texts.
    void AddLinks(const std::vector<TParamInfo>& links);

    // Binary search with the probe sequence low/high/middle = (low + high) / 2; among equal
    // keys it returns the one met first. -1 when no key equals identifier + kind.
    int IndexOfLink(std::string_view identifier, std::string_view kind) const;

    std::size_t Count() const { return order_.size(); }
    TParamInfo Item(std::size_t index) const { return Record(order_.at(index)); }
    TParamInfo operator[](std::size_t index) const { return Record(order_[index]); }
    TIterator begin() const { return {&chunks_, order_.data()}; }
    TIterator end() const { return {&chunks_, order_.data() + order_.size()}; }
    void Clear() {
        chunks_.clear();
        order_.clear();
        buckets_.clear();
    }

private:
    friend void ParseDBNames(std::string_view text, TLinksList& links);

    static bool ParseLine(std::string_view line, TChunk& parsed);
    static void ParseLines(std::string_view text, TChunk& parsed);
    TParamInfo Record(const TSlot& slot) const { return chunks_[slot.chunk].At(slot.index); }
    bool Less(const TSlot& a, const TSlot& b) const;
    // The slots of a chunk's records, sorted; `chunk` is the number it has or will have.
    static std::vector<TSlot> SortedSlots(const TChunk& records, std::uint32_t chunk);
    // Takes the chunks over, each with its sorted slots, in the order given.
    void AddSortedChunks(std::vector<TChunk>& chunks, std::vector<std::vector<TSlot>>& slots);

    // The keys that start with four hexadecimal digits (identifiers do) stand together by
    // those four: the range of each in order_, so that a search touches the slots of its range
    // alone. Empty for a short list, or when there was no room for it.
    static constexpr std::size_t kBuckets = 1 << 16;
    static constexpr std::size_t kBucketsFrom = 4096; // slots
    static std::optional<std::uint32_t> BucketOf(std::uint64_t prefix);
    void IndexBuckets() noexcept;

    std::vector<TChunk> chunks_;         // in the order added
    std::vector<TSlot> order_;           // in key order, then in the order added
    std::vector<std::uint32_t> buckets_; // begin and end of each, side by side
};

// Adds the links of a DBnames text (single-byte, already in Windows-1251) to `links`.
// Malformed lines are skipped silently; nothing is thrown for bad input.
void ParseDBNames(std::string_view text, TLinksList& links);

} // namespace mirovar
