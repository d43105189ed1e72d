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
// Web infobases (`Connect=ws=`) are neither server nor file ones: they have a group of their
// own, their address in `Location`. The folders of the list (sections of 8.1+ with a "Folder="
// line and no connection line) are no infobases and enter no group; the records' "Folder="
// paths place them in the tree.
struct TBaseList {
    std::vector<TBaseInfo> Server;
    std::vector<TBaseInfo> File;
    std::vector<TBaseInfo> Web;
};

// Reads the text of a list file: lines converted from UTF-8 one by one by the shared
// conversion, trimmed, and handled by the first rule that matches. A connection line is read
// as `key="value"` pairs separated by ";" (a quote doubled inside a value, a value without
// quotes ending at the next ";"): `Srvr` and `Ref` give a server infobase, `File` a file one,
// `ws` a web one; a server without `Ref` leaves server and location empty.
TBaseList ParseBaseList(std::string_view text);

// The pairs of a connection text (what follows "Connect="), keys as written, in order.
struct TConnectionPair {
    std::string Key;
    std::string Value;
};
std::vector<TConnectionPair> ParseConnectionPairs(std::string_view text);

// One row of a group in the tree, in the order shown: a folder (Record < 0) or a record
// (its index in the group), Depth levels below the group. A record's "Folder=" path
// ("/A/B") nests it in folder A, in it folder B; folders stand where their first record
// would, and records keep their file order among each folder's rows. Folders deeper than
// kMaxFolderDepth hold their records in the folder of that depth.
struct TBaseListRow {
    int Depth = 0;
    std::string Text;
    int Record = -1;
};
inline constexpr int kMaxFolderDepth = 32;
std::vector<TBaseListRow> BaseGroupRows(const std::vector<TBaseInfo>& records);

// Reads the file; fails with the system's reason when it cannot be read.
TBaseList ReadBaseList(const std::string& path);

// The captions of the tree's top node and groups, UTF-8.
inline constexpr const char* kBaseListTop = "Список ИБ";
inline constexpr const char* kServerGroup = "Серверные ИБ";
inline constexpr const char* kFileGroup = "Файловые ИБ";
inline constexpr const char* kWebGroup = "ИБ на веб-серверах";

// The list window's tree under `root`: "Список ИБ", under it the groups of server and file
// infobases and, when the list has any, of web ones; under each the rows of BaseGroupRows.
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
