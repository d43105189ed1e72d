#include "MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace mirovar {

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    if (position_ >= data_.size()) return 0;
    const std::size_t n = std::min(count, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return;
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, buffer, count);
    position_ += count;
}

void TMemoryStream::Clear() {
    data_.clear();
    position_ = 0;
}

TBytes TMemoryStream::Take() {
    TBytes bytes = std::move(data_);
    Clear();
    return bytes;
}

void TMemoryStream::Assign(TBytes bytes) {
    data_ = std::move(bytes);
    position_ = 0;
}

} // namespace mirovar
