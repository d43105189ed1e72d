#pragma once
// The elements of a configuration of 8.1 and later: each raw-DEFLATE compressed on its own,
// its text UTF-8 behind a byte-order mark. Shared by the file road and the infobase road.

#include "DataItems.h"
#include "ElementSet.h"
#include "MemoryStream.h"

#include <string>

namespace mirovar {

// The element's data inflated, with the terminating zero that CopyItemData gives.
TItemBuffer InflatedElementBuffer(const TElementSet& set, const TElementSet::TElement& element);

// The element's text: inflated, the byte-order mark dropped, in Windows-1251.
std::string InflatedElementText(const TElementSet& set, const TElementSet::TElement& element);

// Whether a stored value is a container as it stands, not compressed: a raw DEFLATE stream
// never starts with the container's first bytes (their first block type is reserved).
bool IsContainerImage(ByteSpan value);

} // namespace mirovar
