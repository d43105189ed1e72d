#pragma once
// The texts of one object in one heap block of its own, sized exactly: a model of many small
// objects pays one allocation per object for its texts, not a string of 32 bytes for each text
// and a heap block more for each one longer than 15 bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace mirovar {

// Built once from its texts and a few bytes of its owner's, and never changed: the views it
// gives are valid as long as it lives. The block holds the bounds of the texts as 32-bit
// offsets from its start (one more than there are texts), the owner's bytes, then the texts
// back to back. Text i lies between bounds i and i + 1, so a class that knows only the first
// texts of its block reads them without knowing how many follow.
class TTextBlock {
public:
    // Fails with std::length_error when the whole would not fit in 32-bit offsets.
    TTextBlock(std::initializer_list<std::string_view> texts,
               std::initializer_list<std::uint8_t> bytes = {});

    std::string_view Text(std::size_t index) const {
        const std::uint32_t begin = Bound(index);
        return {block_.get() + begin, Bound(index + 1) - begin};
    }
    // The owner's byte `index`, in a block of `texts` texts.
    std::uint8_t Byte(std::size_t texts, std::size_t index) const {
        return static_cast<std::uint8_t>(block_[(texts + 1) * sizeof(std::uint32_t) + index]);
    }

private:
    std::uint32_t Bound(std::size_t index) const {
        std::uint32_t bound;
        std::memcpy(&bound, block_.get() + index * sizeof bound, sizeof bound);
        return bound;
    }

    std::unique_ptr<char[]> block_;
};

} // namespace mirovar
