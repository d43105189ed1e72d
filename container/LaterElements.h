#pragma once
// The elements of a configuration of 8.1 and later: each raw-DEFLATE compressed on its own,
// its text UTF-8 behind a byte-order mark. Shared by the file road and the infobase road.

#include "ConfigVersion.h"
#include "DataItems.h"
#include "MemoryStream.h"
#include "Paragraphs.h"

#include <optional>
#include <string>

namespace mirovar {

// The element's data inflated, with the terminating zero that CopyItemData gives.
TItemBuffer InflatedItemBuffer(ByteSpan container, const TDataItem& item);

// The element's text: inflated, the byte-order mark dropped, in Windows-1251.
std::string InflatedElementText(ByteSpan container, const TDataItem& item);

// The description's identifier that a "root" element of 8.1 and later names; fails with
// "Неверный формат потока root" when its text has no such shape.
std::string LaterDescriptionGuid(ByteSpan container, const TDataItem& root);

// The version an element "version" names, when it is of 8.1 or later; nullopt without the
// element, for 8.0 and for an element that does not inflate to a version.
std::optional<TConfigVersion> LaterVersionOf(ByteSpan container, const TDataItem* item);

// Whether a stored value is a container as it stands, not compressed: a raw DEFLATE stream
// never starts with the container's first bytes (their first block type is reserved).
bool IsContainerImage(ByteSpan value);

} // namespace mirovar
