#pragma once
// Where the stored values of an infobase come from: the `metadata` row of table `config`
// (8.0) or its rows of one element each (8.1 and later), the `DBnames` row of table
// `params`, plus, for the database picker, the databases of a server. Each source is a
// file of its own: an ODBC connection (OdbcSource.h), the two dump files a run or a DBA's
// own export writes (DumpFilesSource.h), an infobase's tables kept as folders
// (FolderSource.h) and a file infobase, 1Cv8.1CD (FileInfobaseSource.h); OpenStoredValues.h
// picks the one a path names.

#include "base/Errors.h"
#include "container/MemoryStream.h"
#include "mapping/ColumnCatalog.h"
#include "onecd/ExtensionInfo.h"
#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/odbc/DiagRecord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirovar {

// The connection could not be opened; the message is the driver's (Windows-1251). A run
// logs it and ends quietly, every other error ends the run with the error box.
class EConnectFailed : public EMirovarError {
public:
    explicit EConnectFailed(const std::string& message, std::vector<odbc::TDiagRecord> records = {})
        : EMirovarError(message), records_(std::move(records)) {}

    // What the driver said, record by record (SQLSTATE, native code, text), for a caller
    // that acts on the kind of failure; empty when no driver spoke (a missing file, no
    // driver manager).
    const std::vector<odbc::TDiagRecord>& Records() const { return records_; }

private:
    std::vector<odbc::TDiagRecord> records_;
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

    // How many files table `configsave` holds: configuration changes saved in the designer
    // and not yet applied to the database. 0 from a source that does not tell.
    virtual std::size_t ReadSavedChangeCount() { return 0; }
    // The records of the configuration extensions; none from a source that does not tell.
    virtual std::vector<TExtensionInfo> ReadExtensions() { return {}; }
    // The rows of table `configcas`, the extensions' elements by the hashes of their data;
    // none from a source that has no such table.
    virtual std::vector<TConfigElement> ReadConfigCasRows() { return {}; }
};

} // namespace mirovar
