#pragma once
// Element payloads: the data page of an element as bytes, inflated bytes or text, and the
// GUID of the metadata description named by the "root" element.

#include "MemoryStream.h"
#include "Paragraphs.h"

#include <string>

namespace mirovar {

// The element's data followed by one zero byte; its length is the data size + 1.
struct TItemBuffer {
    TBytes Data;
    std::size_t Length() const { return Data.size(); }
};

// Errors of these name the element.
TItemBuffer CopyItemData(ByteSpan container, const TDataItem& item);
TBytes InflateItemData(ByteSpan container, const TDataItem& item);
// The same in a stream, which a large element's result needs no copy to get into.
TMemoryStream InflateItemStream(ByteSpan container, const TDataItem& item);
// The element's text, from UTF-8 when it starts with a byte-order mark, else as it is.
std::string ReadItemText(ByteSpan container, const TDataItem& item);
// The same into `text`, whose room is used again.
void ReadItemTextInto(ByteSpan container, const TDataItem& item, std::string& text);
// The same from the element's data themselves.
void ItemDataTextInto(ByteSpan data, std::string& text);
// The metadata description: always taken to start with a byte-order mark.
std::string DecodeMetadataText(const TItemBuffer& buffer);
// Whether the description's bytes are UTF-8: when they are not, DecodeMetadataText gives an
// empty text, and the road that finds no description node can say why.
bool MetadataTextIsUtf8(const TItemBuffer& buffer);
std::string RootStreamGuid(const TItemBuffer& buffer);

} // namespace mirovar
