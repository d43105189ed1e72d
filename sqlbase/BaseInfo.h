#pragma once
// One registered infobase, as the infobase list reads it and the SQL window receives it.

#include <string>

namespace mirovar {

struct TBaseInfo {
    std::string Name;
    bool IsServer = false;
    std::string Server;
    // The database name of a server infobase, the folder of a file infobase.
    std::string Location;
    double OrderInList = 0;
    double OrderInTree = 0;
    std::string Folder;
    std::string ID;
};

} // namespace mirovar
