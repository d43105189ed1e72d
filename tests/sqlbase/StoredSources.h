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

// The rows of one table joined by name, parts in order; a NULL value is an empty one.
inline std::map<std::string, TBytes> JoinedRows(const std::vector<TConfigRow>& rows) {
    std::vector<const TConfigRow*> sorted;
    for (const TConfigRow& row : rows)
        sorted.push_back(&row);
    std::stable_sort(sorted.begin(), sorted.end(), [](const TConfigRow* a, const TConfigRow* b) {
        return a->FileName == b->FileName ? a->PartNo < b->PartNo : a->FileName < b->FileName;
    });
    std::map<std::string, TBytes> files;
    for (const TConfigRow* row : sorted) {
        TBytes& file = files[row->FileName];
        if (row->Data) file.insert(file.end(), row->Data->begin(), row->Data->end());
    }
    return files;
}

// The tables kept as folders, one file per row under its own name (parts joined in order).
inline void WriteInfobaseFolder(const std::string& dir, const TInfobaseRows& rows) {
    std::filesystem::create_directories(dir + "/config");
    std::filesystem::create_directories(dir + "/params");
    for (const auto& [name, data] : JoinedRows(rows.Config))
        WriteWholeFile(dir + "/config/" + name, data);
    for (const auto& [name, data] : JoinedRows(rows.Params))
        WriteWholeFile(dir + "/params/" + name, data);
}

// The rows as a file infobase keeps them, under their own names: 8.3.8 with PARTNO for the
// rows of 8.3, 8.0.3 for an infobase with a `metadata` row, else 8.2.14. The rows go in the
// order given, parts out of order where the rows are; a NULL value is an empty one.
inline TBytes InfobaseFile(const TInfobaseRows& rows) {
    const bool eighty =
        std::any_of(rows.Config.begin(), rows.Config.end(),
                    [](const TConfigRow& row) { return row.FileName == "metadata"; });
    onecdwriter::TOptions options{.Later = rows.WithPartNo};
    if (!rows.WithPartNo && eighty) options.Version = {8, 0, 3, 0};
    onecdwriter::TOneCDWriter w(options);
    const auto addRows = [&](onecdwriter::TTable& table, const std::vector<TConfigRow>& list) {
        for (const TConfigRow& row : list) {
            const TBytes data = row.Data ? *row.Data : TBytes{};
            std::vector<std::pair<std::string, onecdwriter::TValue>> values = {
                {"FILENAME", Win1251ToUtf8(row.FileName)},
                {"DATASIZE", static_cast<std::int64_t>(data.size())},
                {"BINARYDATA", data},
            };
            if (rows.WithPartNo) values.emplace_back("PARTNO", std::int64_t{row.PartNo});
            table.Row(std::move(values));
        }
    };
    onecdwriter::TTable& config =
        w.StoredFileTable(rows.WithPartNo ? "Config" : "CONFIG", rows.WithPartNo);
    addRows(config, rows.Config);
    config.DeletedRow();
    w.StoredFileTable("CONFIGSAVE", rows.WithPartNo);
    if (rows.WithParamsTable) addRows(w.StoredFileTable("PARAMS", rows.WithPartNo), rows.Params);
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
            // The dump files hold the values of the one `metadata` and `DBnames` rows.
            std::filesystem::create_directories(dir);
            if (!rows.Config.empty() && rows.Config[0].Data)
                WriteWholeFile(dir + "/" + kMetadataDumpName, *rows.Config[0].Data);
            if (!rows.Params.empty() && rows.Params[0].Data)
                WriteWholeFile(dir + "/" + kDBNamesDumpName, *rows.Params[0].Data);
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
