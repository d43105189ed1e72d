#pragma once
// Where the stored values of an infobase come from: the `metadata` row of table `config`
// (8.0) or its rows of one element each (8.1 and later), the `DBnames` row of table
// `params`, plus, for the database picker, the databases of a server. An ODBC connection
// (OdbcInfobase.h), the two dump files a run or a DBA's own export writes
// (TDumpFilesSource) and an infobase's tables kept as folders (TInfobaseFolderSource)
// stand behind it.

#include "base/Errors.h"
#include "container/MemoryStream.h"
#include "mapping/ColumnCatalog.h"
#include "sqlbase/odbc/ConnectionString.h"

#include <optional>
#include <string>
#include <vector>

namespace mirovar {

// The connection could not be opened; the message is the driver's (Windows-1251). A run
// logs it and ends quietly, every other error ends the run with the error box.
class EConnectFailed : public EMirovarError {
public:
    using EMirovarError::EMirovarError;
};

// One row of table `config` of 8.1 and later, its parts joined in order: the element's name
// (`filename`) and its data as stored (raw DEFLATE).
struct TConfigElement {
    std::string Name;
    TBytes Data;
};

class TInfobaseSource {
public:
    virtual ~TInfobaseSource() = default;

    // Opens the connection; EConnectFailed when it cannot.
    virtual void Connect() = 0;
    virtual bool Connected() const = 0;
    // Harmless when not connected.
    virtual void Disconnect() = 0;

    // The values as stored, read whole; an SQL NULL or a missing row is an empty value.
    // A failing statement (no such table, say) is an EMirovarError with the driver's message.
    virtual TBytes ReadConfigValue() = 0;
    virtual TBytes ReadDBNamesValue() = 0;
    // The rows of table `config` that a tree needs in 8.1 and later: those whose names hold
    // no dot (root, version, the description and one per object; not the modules and forms
    // of `<guid>.N`), by name. Empty from a source that has none.
    virtual std::vector<TConfigElement> ReadConfigElements() { return {}; }

    // The databases of the server, by name, without the system ones; a database in
    // single-user mode has " (монопольно)" after its name (Windows-1251).
    virtual std::vector<std::string> ListDatabases() = 0;

    // The columns of the tables, read from INFORMATION_SCHEMA while connected; nullopt from
    // a source without a database behind it.
    virtual std::optional<TColumnCatalog> ReadColumnCatalog() { return std::nullopt; }
};

// The two dump files: `metadata` (the config value as stored, still compressed) and
// `DBNames` (the params value as stored). Connecting checks that both can be read.
class TDumpFilesSource : public TInfobaseSource {
public:
    TDumpFilesSource(std::string metadataPath, std::string dbnamesPath);
    // DIR/metadata and DIR/DBNames, as a run with the dump option and `mirovar-cli sql
    // --dump DIR` write them.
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

// An infobase's tables kept as folders, one file per row named by its `filename`:
// DIR/config/<filename> (its `binarydata` as stored, parts joined) and DIR/params/DBNames.
// A missing `metadata` or `DBNames` file is an empty value, as a missing row is.
class TInfobaseFolderSource : public TInfobaseSource {
public:
    explicit TInfobaseFolderSource(std::string dir);

    // Fails when DIR/config is not a folder.
    void Connect() override;
    bool Connected() const override { return connected_; }
    void Disconnect() override { connected_ = false; }
    TBytes ReadConfigValue() override;
    TBytes ReadDBNamesValue() override;
    std::vector<TConfigElement> ReadConfigElements() override;
    std::vector<std::string> ListDatabases() override { return {}; }

private:
    std::string dir_;
    bool connected_ = false;
};

// File names of the dump, inside its folder.
inline constexpr const char* kMetadataDumpName = "metadata";
inline constexpr const char* kDBNamesDumpName = "DBNames";

} // namespace mirovar
