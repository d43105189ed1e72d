#pragma once
// A file infobase (1Cv8.1CD) as the stored values are read from it: the files kept in the
// tables CONFIG, CONFIGSAVE, PARAMS and CONFIGCAS, and the list of extensions. A
// configuration repository, which has the same header, is refused at opening.

#include "onecd/ExtensionInfo.h"
#include "onecd/OneCDFile.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

// One file of a stored-file table: its rows joined by PARTNO.
struct TStoredFile {
    std::string Name; // FILENAME of part 0, Windows-1251
    TBytes Data;      // BINARYDATA as stored (packed or not), the parts joined in order
};

// Receives a FILENAME (Windows-1251) and says whether that file is wanted.
using TStoredFileFilter = std::function<bool(std::string_view name)>;

class TFileInfobase {
public:
    // Opens the file read-only and reads its list of tables; fails unless it is an infobase.
    explicit TFileInfobase(const std::string& path);
    // Bytes from elsewhere; `name` (UTF-8) stands for the path in messages.
    TFileInfobase(std::unique_ptr<TPageSource> source, const std::string& name);

    const TOneCDFile& File() const { return file_; }
    const std::vector<TOneCDTable>& Tables() const { return file_.Tables(); }
    bool HasTable(std::string_view name) const { return file_.FindTable(name) != nullptr; }

    // The files of a stored-file table, by name; only the wanted ones have their data read.
    // Empty when the file has no such table.
    std::vector<TStoredFile> ReadStoredFiles(std::string_view table,
                                             const TStoredFileFilter& wanted = {}) const;
    // One file, its name compared ignoring case (PARAMS "DBNames" is "DBnames" in 8.0).
    std::optional<TStoredFile> ReadStoredFile(std::string_view table, std::string_view name) const;
    // The files of CONFIG whose names hold no dot: root, version, versions, the description
    // and one per object.
    std::vector<TStoredFile> ReadConfigElements() const;
    // How many files a stored-file table holds (CONFIGSAVE: 0 when nothing is saved and not
    // applied); no data is read.
    std::size_t StoredFileCount(std::string_view table) const;
    std::vector<TExtensionInfo> ReadExtensions() const;

private:
    // Runs `action`, its errors naming the file.
    template <class TAction> decltype(auto) InFile(TAction&& action) const;
    void CheckInfobase() const;

    std::string where_;
    TOneCDFile file_;
};

} // namespace mirovar
