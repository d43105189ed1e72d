#include "LaterElements.h"

#include "DataItems.h"
#include "Errors.h"

namespace mirovar {

std::string InflatedElementText(ByteSpan container, const TDataItem& item) {
    TItemBuffer buffer;
    buffer.Data = InflateItemData(container, item);
    buffer.Data.push_back(0);
    return DecodeMetadataText(buffer);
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
    return value.size() >= 4 && value[0] == 0xFF && value[1] == 0xFF && value[2] == 0xFF &&
           value[3] == 0x7F;
}

} // namespace mirovar
