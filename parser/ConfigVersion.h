#pragma once
// The version of a configuration as its "version" element tells it, and the element
// names of the description in the layouts of 8.1 and later.

#include "container/ElementSet.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirovar {

enum class TConfigVersion { V80, V81, V82, V83 };

// From the text of the "version" element, byte-order mark dropped: {6,0} 8.0, {106,0} 8.1,
// {216,0} 8.2, {216,0,{…}} and {217,…} 8.3. Empty for any other text.
std::optional<TConfigVersion> ConfigVersionOf(std::string_view text);

// "8.0", "8.1", "8.2" or "8.3".
std::string VersionName(TConfigVersion version);

// The description's identifier from the text of the top container's "root" element of 8.1+,
// {2,<guid>} with 8.2's trailing comma or 8.3's signature after it. Empty when the text has
// no such shape.
std::string DescriptionGuidOf(std::string_view rootText);

// The description's identifier that a "root" element of 8.1 and later names; fails with
// "Неверный формат потока root" when its text has no such shape.
std::string LaterDescriptionGuid(const TElementSet& elements, const TElementSet::TElement& root);

// The version the set's element "version" names, when it is of 8.1 or later; nullopt without
// the element, for 8.0 and for an element that does not inflate to a version.
std::optional<TConfigVersion> LaterVersionOf(const TElementSet& elements);

} // namespace mirovar
