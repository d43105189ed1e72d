// Writes the demo configuration: the configuration file, the stored "metadata" value of
// table config (the nested container, raw DEFLATE), the matching DBnames text, and the
// statements that create the infobase's (empty) data tables on PostgreSQL, and the file
// infobase of 8.0 holding the two stored values.
// Usage: MakeDemo FOLDER

#include "DataTables.h"
#include "TradeCompany.h"

#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "sqlbase/SQLBaseRun.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tools/onecdwriter/OneCDWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace mirovar;

static bool Write(const std::filesystem::path& path, const TBytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: MakeDemo FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    builder::TConfigBuilder b;
    demo::DescribeTradeCompany(b);
    const TBytes nested = b.Container();

    TContainerWriter file;
    file.Add("metadata", nested, /*deflate=*/true);
    file.Add("version", std::string_view("\xEF\xBB\xBF{{216,0}}"));
    file.Add("versions", std::string_view("\xEF\xBB\xBF{1,\"metadata\",1}"));

    builder::TDBNamesWriter names;
    names.AddConfiguration(b);
    const std::string text = names.Text();
    const TBytes stored = DeflateRaw(nested.data(), nested.size());

    TSQLBaseRun run({});
    run.ProcessStoredValues(stored, TBytes(text.begin(), text.end()));
    std::string tables;
    for (const std::string& statement : demo::DataTableStatements(*run.Mapping()))
        tables += statement + ";\n";

    // As 8.0 keeps them: CONFIG's `metadata`, PARAMS' `DBnames`, nothing saved and not applied.
    onecdwriter::TOneCDWriter infobase({.Later = false, .Version = {8, 0, 3, 0}});
    infobase.AddStoredFile(infobase.StoredFileTable("CONFIG", false), "metadata", stored);
    infobase.StoredFileTable("CONFIGSAVE", false);
    infobase.AddStoredFile(infobase.StoredFileTable("PARAMS", false), "DBnames",
                           TBytes(text.begin(), text.end()));

    const bool ok = Write(folder / "demo.cf", file.Save()) &&
                    Write(folder / "demo.1CD", infobase.Build()) &&
                    Write(folder / "demo.config", stored) &&
                    Write(folder / "demo.dbnames", TBytes(text.begin(), text.end())) &&
                    Write(folder / "demo.tables.sql", TBytes(tables.begin(), tables.end()));
    if (!ok) {
        std::fprintf(stderr, "MakeDemo: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
