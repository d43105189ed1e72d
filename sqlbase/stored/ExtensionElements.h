#pragma once
// The elements of a configuration extension as the content-addressed store CONFIGCAS keeps
// them: the extension's row there (named by _CONFIGVERSION) lists, beside its version and
// root blocks, its elements by name, each with the hash that names the row holding it.

#include "sqlbase/stored/InfobaseSource.h"

#include <string_view>
#include <vector>

namespace mirovar {

// The extension's elements by name, as table `config` would hold them: "version" and
// "root" made from its listing, then every listed element with its row's data as stored.
// `rows` are the rows of CONFIGCAS by their hashes. Fails with one line when the listing is
// missing or has no such shape; a listed element without its row is left out, for the
// opening to report.
std::vector<TConfigElement> ExtensionElements(const std::vector<TConfigElement>& rows,
                                              std::string_view configVersion);

} // namespace mirovar
