#pragma once
// The record of a configuration extension as a file infobase keeps it, apart from the reader
// so that what only passes it on needs no more of the reader.

#include "onecd/Tables.h"

#include <cstdint>
#include <string>

namespace mirovar {

// One row of _EXTENSIONSINFO; a column the file lacks leaves its default.
struct TExtensionInfo {
    std::string Id;            // _IDRREF as 1C writes an identifier
    std::string ConfigVersion; // _CONFIGVERSION in lowercase hex: the name of its CONFIGCAS row
    std::int64_t Order = 0;
    std::string Name;    // Windows-1251, like the texts below
    std::string Synonym; // brace text such as {"#",<guid>,{1,"ru","Ext01"}}
    std::string Version;
    bool SafeMode = false;
    std::string SecurityProfile;
    TOneCDDateTime UpdateTime;
    std::int64_t Purpose = 0;
};

} // namespace mirovar
