/*
 * Inflates stored elements into zero-terminated buffers or decoded text, and recognises
 * uncompressed containers by their first four bytes.
 */
#include "LaterElements.h"

#include "BlockHeaders.h"

namespace mirovar {

TItemBuffer InflatedElementBuffer(const TElementSet& set, const TElementSet::TElement& element) {
    TItemBuffer buffer;
    buffer.Data = InflateElementData(set, element);
    buffer.Data.push_back(0);
    return buffer;
}

std::string InflatedElementText(const TElementSet& set, const TElementSet::TElement& element) {
    return DecodeMetadataText(InflatedElementBuffer(set, element));
}

bool IsContainerImage(ByteSpan value) {
    // The size test comes first, so a shorter value is never read.
    return value.size() >= 4 && ReadInt32(value, 0) == kNoPage;
}

} // namespace mirovar
