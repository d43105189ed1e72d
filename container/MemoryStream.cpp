/*
 * Holds a stream's bytes either in a vector or in an adopted malloc block, which takes precedence
 * while set. Reading and truncating work on whichever is active; Write, Reserve and Take first
 * call Own, which copies the block into the vector.
 */
#include "MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace mirovar {

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    const ByteSpan bytes = Bytes();
    // The position may lie past the end, where the subtraction below would wrap.
    if (position_ >= bytes.size()) return 0;
    const std::size_t n = std::min(count, bytes.size() - position_);
    std::memcpy(buffer, bytes.data() + position_, n);
    position_ += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return;
    Own();
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, buffer, count);
    position_ += count;
}

void TMemoryStream::Clear() {
    data_ = TBytes(); // the room too: a cleared stream may have held a whole configuration
    block_ = TByteBlock();
    position_ = 0;
}

TBytes TMemoryStream::Take() {
    Own();
    TBytes bytes = std::move(data_);
    Clear();
    return bytes;
}

void TMemoryStream::Assign(TBytes bytes) {
    data_ = std::move(bytes);
    block_ = TByteBlock();
    position_ = 0;
}

void TMemoryStream::Assign(TByteBlock block) {
    block_ = std::move(block);
    TBytes().swap(data_);
    position_ = 0;
}

// Shrinking to 0 still asks realloc for one byte, since a zero size may free the block and return
// null.
void TByteBlock::Shrink(std::size_t size) {
    if (size >= size_) return;
    // Shrinking keeps the bytes where they are; should it fail, the block stays larger.
    if (auto* shrunk =
            static_cast<std::uint8_t*>(std::realloc(data_.get(), std::max<std::size_t>(size, 1)))) {
        (void)data_.release();
        // realloc has already dealt with the old pointer; without the release before it, reset
        // would free that again.
        data_.reset(shrunk);
    }
    size_ = size;
}

void TMemoryStream::Truncate(std::size_t size) {
    if (block_)
        block_.Shrink(size);
    else if (size < data_.size())
        data_.resize(size);
    position_ = std::min(position_, size);
}

void TMemoryStream::Reserve(std::size_t capacity) {
    Own();
    data_.reserve(capacity);
}

void TMemoryStream::Own() {
    if (!block_) return;
    const ByteSpan bytes = block_.Bytes();
    data_.assign(bytes.begin(), bytes.end());
    // Dropped only after the copy, because `bytes` views the block.
    block_ = TByteBlock();
}

} // namespace mirovar
