#pragma once
// The same rows of an infobase behind each source of stored values, for the tests that run
// one body over all of them: the dump files, the folder form of the tables, a file infobase
// written by the test writer and a real PostgreSQL server.

#include "tests/TestSupport.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/RequireServer.h"
#include "tools/onecdwriter/OneCDWriter.h"

#include "base/Files.h"
#include "sqlbase/stored/DumpFilesSource.h"
#include "sqlbase/stored/FileInfobaseSource.h"
#include "sqlbase/stored/FolderSource.h"
#include "sqlbase/stored/OdbcSource.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace mirovar::test {

// The tables kept as folders, one file per row (parts joined in order).
inline void WriteInfobaseFolder(const std::string& dir, const TInfobaseRows& rows) {
    std::filesystem::create_directories(dir + "/config");
    std::filesystem::create_directories(dir + "/params");
    std::vector<TConfigRow> sorted = rows.Elements;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TConfigRow& a, const TConfigRow& b) {
        return a.FileName == b.FileName ? a.PartNo < b.PartNo : a.FileName < b.FileName;
    });
    std::map<std::string, TBytes> files;
    for (const TConfigRow& row : sorted)
        files[row.FileName].insert(files[row.FileName].end(), row.Data.begin(), row.Data.end());
    for (const auto& [name, data] : files)
        WriteWholeFile(dir + "/config/" + name, data);
    if (rows.Config) WriteWholeFile(dir + "/config/metadata", *rows.Config);
    if (rows.DBNames) WriteWholeFile(dir + "/params/DBNames", *rows.DBNames);
}

// The rows as a file infobase keeps them: 8.3.8 with PARTNO for the rows of 8.3, 8.0.3 for
// the `metadata` row of 8.0, else 8.2.14; without PARTNO the PARAMS row is "DBnames" as 8.0
// writes it. The element rows go in the order given, parts out of order where the rows are;
// a NULL value is an empty one.
inline TBytes InfobaseFile(const TInfobaseRows& rows) {
    onecdwriter::TOptions options{.Later = rows.WithPartNo};
    if (!rows.WithPartNo && rows.Config) options.Version = {8, 0, 3, 0};
    onecdwriter::TOneCDWriter w(options);
    onecdwriter::TTable& config =
        w.StoredFileTable(rows.WithPartNo ? "Config" : "CONFIG", rows.WithPartNo);
    if (rows.Config) w.AddStoredFile(config, "metadata", *rows.Config);
    for (const TConfigRow& row : rows.Elements) {
        std::vector<std::pair<std::string, onecdwriter::TValue>> values = {
            {"FILENAME", Win1251ToUtf8(row.FileName)},
            {"DATASIZE", static_cast<std::int64_t>(row.Data.size())},
            {"BINARYDATA", row.Data},
        };
        if (rows.WithPartNo) values.emplace_back("PARTNO", std::int64_t{row.PartNo});
        config.Row(std::move(values));
    }
    config.DeletedRow();
    w.StoredFileTable("CONFIGSAVE", rows.WithPartNo);
    if (rows.WithParamsTable) {
        onecdwriter::TTable& params = w.StoredFileTable("PARAMS", rows.WithPartNo);
        if (rows.DBNames)
            w.AddStoredFile(params, rows.WithPartNo ? "DBNames" : "DBnames", *rows.DBNames);
    }
    return w.Build();
}

// The source of one kind holding `rows`: "files", "folder", "onecd" or "postgresql"; each
// under a name of its own. The PostgreSQL kind needs the test command's server.
class TStoredSources {
public:
    explicit TStoredSources(std::string kind) : kind_(std::move(kind)) {}

    std::unique_ptr<TInfobaseSource> Make(const std::string& name, const TInfobaseRows& rows) {
        const std::string dir = dir_.Path(name);
        if (kind_ == "files") {
            std::filesystem::create_directories(dir);
            if (rows.Config) WriteWholeFile(dir + "/" + kMetadataDumpName, *rows.Config);
            if (rows.DBNames) WriteWholeFile(dir + "/" + kDBNamesDumpName, *rows.DBNames);
            return std::make_unique<TDumpFilesSource>(TDumpFilesSource::InFolder(dir));
        }
        if (kind_ == "folder") {
            WriteInfobaseFolder(dir, rows);
            return std::make_unique<TInfobaseFolderSource>(dir);
        }
        if (kind_ == "onecd") {
            WriteWholeFile(dir + ".1CD", InfobaseFile(rows));
            return std::make_unique<TFileInfobaseSource>(dir + ".1CD");
        }
        const TPgTestServer& server = *TPgTestServer::Get();
        server.CreateInfobase(W(name), rows);
        return std::make_unique<TOdbcSource>(server.OdbcConnectionString(W(name)));
    }

private:
    std::string kind_;
    TTempDir dir_;
};

// The kind of a parametrised test, named as the test is.
inline std::string SourceKindName(const testing::TestParamInfo<std::string>& param) {
    return param.param;
}

} // namespace mirovar::test
