#include "LaterElements.h"

#include "BlockHeaders.h"
#include "DataItems.h"
#include "base/Errors.h"

namespace mirovar {

TItemBuffer InflatedItemBuffer(ByteSpan container, const TDataItem& item) {
    TItemBuffer buffer;
    buffer.Data = InflateItemData(container, item);
    buffer.Data.push_back(0);
    return buffer;
}

std::string InflatedElementText(ByteSpan container, const TDataItem& item) {
    return DecodeMetadataText(InflatedItemBuffer(container, item));
}

bool IsContainerImage(ByteSpan value) {
    return value.size() >= 4 && ReadInt32(value, 0) == kNoPage;
}

} // namespace mirovar
