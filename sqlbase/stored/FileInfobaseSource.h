#pragma once
// A file infobase (1Cv8.1CD): the stored values read out of its tables CONFIG and PARAMS,
// its data tables' columns from their descriptions, the changes saved and not applied and the
// extensions. The file is opened read-only and without a lock, so a running 1C:Enterprise
// keeps working with it.

#include "sqlbase/stored/InfobaseSource.h"

#include <memory>
#include <string>
#include <vector>

namespace mirovar {

class TFileInfobase;

class TFileInfobaseSource : public TInfobaseSource {
public:
    // `path` names the .1CD file itself, in the system's encoding.
    explicit TFileInfobaseSource(std::string path);
    ~TFileInfobaseSource() override;

    // Opens the file and reads its list of tables; EConnectFailed with the reader's line when
    // the file cannot be read or is no infobase (a configuration repository, say).
    void Connect() override;
    bool Connected() const override { return infobase_ != nullptr; }
    void Disconnect() override;
    // The `metadata` row of CONFIG (8.0), as stored.
    TBytes ReadConfigValue() override;
    // The `DBNames` row of PARAMS, whatever the case of its name (8.0 writes `DBnames`).
    TBytes ReadDBNamesValue() override;
    // The rows of CONFIG without a dot in their names, each file's parts joined by PARTNO.
    std::vector<TConfigElement> ReadConfigElements() override;
    // A file holds one infobase: none to list.
    std::vector<std::string> ListDatabases() override { return {}; }
    // The tables whose names begin with "_", with their fields, in the order and the case of
    // the file's descriptions. The file has no server: the kind is left as it is made.
    std::optional<TColumnCatalog> ReadColumnCatalog() override;
    std::size_t ReadSavedChangeCount() override;
    std::vector<TExtensionInfo> ReadExtensions() override;
    std::vector<TConfigElement> ReadConfigCasRows() override;

    const std::string& Path() const { return path_; }

private:
    const TFileInfobase& Opened() const;

    std::string path_;
    std::unique_ptr<TFileInfobase> infobase_;
};

} // namespace mirovar
