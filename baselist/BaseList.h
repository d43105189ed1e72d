#pragma once
// The list of registered infobases (v8ib.lst of 1C:Enterprise 8.0, ibases.v8i of later
// versions): its reading into records in the order of the list window's tree, and where the
// list is looked for on this system.

#include "sqlbase/BaseInfo.h"
#include "tree/DisplayTree.h"

#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

// The records that enter the tree, each under the group it entered (a record enters at its
// first "OrderInTree=" line, under the group its connection line gave so far), in file order.
struct TBaseList {
    std::vector<TBaseInfo> Server;
    std::vector<TBaseInfo> File;
};

// Reads the text of a list file: lines converted from UTF-8 one by one by the shared
// conversion, trimmed, and handled by the first rule that matches.
TBaseList ParseBaseList(std::string_view text);
// Reads the file; fails with the system's reason when it cannot be read.
TBaseList ReadBaseList(const std::string& path);

// The list window's tree under `root`: "Список ИБ", under it "Серверные ИБ" and "Файловые
// ИБ", under each one node per record with its name.
void AddBaseListTree(const TBaseList& list, TDisplayNode& root);

// "OrderInList="/"OrderInTree=" values: "." is the decimal separator whatever the locale;
// false when the text is no number.
bool ParseListNumber(std::string_view text, double& value);

// Where the list is looked for, in this order: `$USERPROFILE/Application Data/1C/1Cv8/
// v8ib.lst` (a Windows profile, when USERPROFILE is set), `~/.1C/1cestart/ibases.v8i` (the
// list of 1C:Enterprise 8.1+ on Linux), and the Windows profile of a Wine prefix
// (`~/.wine/drive_c/users/$USER/Application Data/1C/1Cv8/v8ib.lst`, then
// `.../AppData/Roaming/1C/1CEStart/ibases.v8i`). Paths in the system's encoding.
struct TBaseListEnvironment {
    std::string Home;
    std::string User;
    std::string UserProfile;
    static TBaseListEnvironment FromProcess();
};
std::vector<std::string> BaseListCandidates(const TBaseListEnvironment& env);
// The first candidate that is a file; empty when there is none.
std::string FindBaseListFile(const TBaseListEnvironment& env);

} // namespace mirovar
