#include "tree/TextBlock.h"

#include <limits>
#include <stdexcept>

namespace mirovar {

TTextBlock::TTextBlock(std::initializer_list<std::string_view> texts,
                       std::initializer_list<std::uint8_t> bytes) {
    // Summed in 64 bits: a text near the limit must not wrap the total.
    std::uint64_t size = (texts.size() + 1) * sizeof(std::uint32_t) + bytes.size();
    for (std::string_view text : texts)
        size += text.size();
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("text block too long");
    block_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));

    char* out = block_.get();
    std::uint32_t bound =
        static_cast<std::uint32_t>((texts.size() + 1) * sizeof bound + bytes.size());
    std::memcpy(out, &bound, sizeof bound);
    out += sizeof bound;
    for (std::string_view text : texts) {
        bound += static_cast<std::uint32_t>(text.size());
        std::memcpy(out, &bound, sizeof bound);
        out += sizeof bound;
    }
    for (std::uint8_t byte : bytes)
        *out++ = static_cast<char>(byte);
    for (std::string_view text : texts) {
        // memcpy wants a valid pointer even for nothing; an empty view may have none.
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
        out += text.size();
    }
}

} // namespace mirovar
