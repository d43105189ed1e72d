#pragma once
// A growable byte buffer with a position: containers and inflated payloads live whole in
// one of these and are read in place.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mirovar {

using ByteSpan = std::span<const std::uint8_t>;
using TBytes = std::vector<std::uint8_t>;

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(TBytes bytes) : data_(std::move(bytes)) {}

    std::size_t Size() const { return data_.size(); }
    std::size_t Position() const { return position_; }
    void SetPosition(std::size_t position) { position_ = position; }

    // Copies up to `count` bytes from the position on; returns how many were copied.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes at the position, growing the buffer as needed.
    void Write(const void* buffer, std::size_t count);
    void Clear();

    ByteSpan Bytes() const { return data_; }
    const TBytes& Data() const { return data_; }
    // Replaces the contents; the position goes to the start.
    void Assign(TBytes bytes);
    // Hands the contents over, leaving the stream empty.
    TBytes Take();
    void Reserve(std::size_t capacity) { data_.reserve(capacity); }

private:
    TBytes data_;
    std::size_t position_ = 0;
};

} // namespace mirovar
