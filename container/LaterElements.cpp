#include "LaterElements.h"

#include "BlockHeaders.h"
#include "DataItems.h"
#include "Errors.h"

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

std::string LaterDescriptionGuid(ByteSpan container, const TDataItem& root) {
    std::string guid = DescriptionGuidOf(InflatedElementText(container, root));
    if (guid.empty()) Fail("Неверный формат потока root");
    return guid;
}

std::optional<TConfigVersion> LaterVersionOf(ByteSpan container, const TDataItem* item) {
    if (!item) return std::nullopt;
    std::optional<TConfigVersion> version;
    try {
        version = ConfigVersionOf(InflatedElementText(container, *item));
    } catch (const EMirovarError&) {
        return std::nullopt;
    }
    if (version == TConfigVersion::V80) return std::nullopt;
    return version;
}

bool IsContainerImage(ByteSpan value) {
    return value.size() >= 4 && ReadInt32(value, 0) == kNoPage;
}

} // namespace mirovar
