#pragma once
// The source of the stored values that a path names, as the command line and the infobase
// list give one: an infobase's tables in folder form (DIR/config, DIR/params), a file
// infobase (a .1CD file), or the folder of a file infobase, which holds its 1Cv8.1CD (what
// the infobase list's File="..." names).

#include "sqlbase/stored/InfobaseSource.h"

#include <memory>
#include <string>

namespace mirovar {

// The name 1C:Enterprise gives the file of a file infobase inside its folder.
inline constexpr const char* kFileInfobaseName = "1Cv8.1CD";

// The source for `path` (the system's encoding), not yet connected. The folder form wins
// where a folder holds both; a path that names nothing is taken as the folder form, or as a
// file when it ends in ".1CD", so that connecting names what is missing.
std::unique_ptr<TInfobaseSource> OpenStoredValues(const std::string& path);

} // namespace mirovar
