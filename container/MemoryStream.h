#pragma once
// A growable byte buffer with a position: containers and inflated payloads live whole in
// one of these and are read in place.

#include "base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace mirovar {

// Bytes in the block that malloc gave them. A large block is shrunk to its bytes in place by
// realloc, so inflation can write into room up to its limit and keep the result without a
// copy, which a vector cannot adopt.
class TByteBlock {
public:
    TByteBlock() = default;
    // Takes over `data`, from malloc, of which `size` bytes are used.
    TByteBlock(std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    TByteBlock(TByteBlock&& other) noexcept
        : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
    TByteBlock& operator=(TByteBlock&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    ByteSpan Bytes() const { return {data_.get(), size_}; }
    std::uint8_t* Data() { return data_.get(); }
    explicit operator bool() const { return data_ != nullptr; }
    // Keeps the first `size` bytes and gives the room after them back.
    void Shrink(std::size_t size);

private:
    struct TFree {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, TFree> data_;
    std::size_t size_ = 0;
};

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(TBytes bytes) : data_(std::move(bytes)) {}
    explicit TMemoryStream(TByteBlock block) : block_(std::move(block)) {}

    std::size_t Size() const { return Bytes().size(); }
    std::size_t Position() const { return position_; }
    void SetPosition(std::size_t position) { position_ = position; }

    // Copies up to `count` bytes from the position on; returns how many were copied.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes at the position, growing the buffer as needed.
    void Write(const void* buffer, std::size_t count);
    void Clear();

    ByteSpan Bytes() const { return block_ ? block_.Bytes() : ByteSpan(data_); }
    // The bytes to change in place, wherever they are held.
    std::uint8_t* MutableData() { return block_ ? block_.Data() : data_.data(); }
    // Keeps the first `size` bytes (no more than there are); a vector keeps its room.
    void Truncate(std::size_t size);
    // Replaces the contents; the position goes to the start.
    void Assign(TBytes bytes);
    // The same, taking the block over as it is.
    void Assign(TByteBlock block);
    // Hands the contents over, leaving the stream empty.
    TBytes Take();
    void Reserve(std::size_t capacity);

private:
    // A block taken over is read in place; the first write moves it into the vector.
    void Own();

    TBytes data_;
    TByteBlock block_;
    std::size_t position_ = 0;
};

} // namespace mirovar
