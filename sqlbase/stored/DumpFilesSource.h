#pragma once
// The two dump files of an infobase: `metadata` (the config value as stored, still
// compressed) and `DBNames` (the params value as stored), as a run with the dump option,
// `mirovar-cli sql --dump DIR` or a DBA's own export writes them.

#include "sqlbase/stored/InfobaseSource.h"

#include <string>
#include <vector>

namespace mirovar {

// File names of the dump, inside its folder.
inline constexpr const char* kMetadataDumpName = "metadata";
inline constexpr const char* kDBNamesDumpName = "DBNames";

// Connecting checks that both files can be read.
class TDumpFilesSource : public TInfobaseSource {
public:
    TDumpFilesSource(std::string metadataPath, std::string dbnamesPath);
    // DIR/metadata and DIR/DBNames.
    static TDumpFilesSource InFolder(const std::string& dir);

    void Connect() override;
    bool Connected() const override { return connected_; }
    void Disconnect() override { connected_ = false; }
    TBytes ReadConfigValue() override;
    TBytes ReadDBNamesValue() override;
    // A pair of files holds one infobase: none to list.
    std::vector<std::string> ListDatabases() override { return {}; }

private:
    std::string metadataPath_;
    std::string dbnamesPath_;
    bool connected_ = false;
};

} // namespace mirovar
