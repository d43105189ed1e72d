// Writes small .1CD files into the folder named on the command line, as seeds of the fuzz
// target of the reader: an infobase of each family, 8.3.8 through allocation pages, a table
// of every field type, deleted records and files in parts.

#include "tools/onecdwriter/OneCDWriter.h"

#include <filesystem>
#include <fstream>

using namespace mirovar;
using namespace mirovar::onecdwriter;

static TBytes Text(std::string_view text) {
    return TBytes(text.begin(), text.end());
}

// The tables are the same whichever format the options choose, so the seeds built here differ in
// layout, not in content.
static TBytes Infobase(const TOptions& options) {
    TOneCDWriter w(options);
    auto& config = w.StoredFileTable("CONFIG");
    w.AddStoredFile(config, "root", Text("{2,5e9d1c2a-3f4b-4c6d-8e7f-0a1b2c3d4e5f,}"));
    w.AddStoredFile(config, "version", Text("{{216,0}}"));
    // 700 bytes in parts of 300 give three rows, PARTNO 0, 1 and 2, of 300, 300 and 100 bytes.
    w.AddStoredFile(config, "5e9d1c2a-3f4b-4c6d-8e7f-0a1b2c3d4e5f", TBytes(700, 'x'), 300);
    // The five rows before it are records 1 to 5, so this free record is 6, and record 0 links to
    // it.
    config.DeletedRow();
    auto& params = w.StoredFileTable("Params");
    w.AddStoredFile(params, "DBNames", Text("{1,{0}}"));
    w.Table("_EXTENSIONSINFO", {{"_IDRREF", "B", 16},
                                {"_CONFIGVERSION", "B", 20},
                                {"_EXTNAME", "NVC", 255},
                                {"_EXTSYNONYM", "NT"},
                                {"_SAFEMODE", "L"},
                                {"_UPDATETIME", "DT"},
                                {"_EXTENSIONUSEPURPOSE", "N", 2},
                                {"_VERSION", "RV"}})
        .Row({{"_IDRREF", TBytes(16, 7)},
              {"_EXTNAME", std::string("ext01")},
              {"_EXTSYNONYM", std::string("{\"#\",ru,\"Ext01\"}")},
              {"_UPDATETIME", TDate{2018, 2, 18, 0, 5, 51}},
              {"_EXTENSIONUSEPURPOSE", std::int64_t{1}}});
    return w.Build();
}

// Record lock is on and no field is an RV, so each record gets the hidden version of 8 bytes. The
// last row names no field, which leaves the nullable ones NULL. The 300 bytes of _FLD4 take two
// chunks, of 250 and 50 bytes, after the single chunk of _FLD3.
static TBytes EveryType() {
    TOneCDWriter w({.Later = true, .PageSize = 4096});
    w.Table("_Reference12",
            {{"_IDRREF", "B", 16},
             {"_CODE", "NC", 5, 0, true},
             {"_DESCRIPTION", "NVC", 25},
             {"_FLD1", "N", 15, 2, true},
             {"_FLD2", "VB", 10},
             {"_FLD3", "T"},
             {"_FLD4", "I", 0, 0, true}},
            true)
        .Row({{"_CODE", std::string("00001")},
              {"_DESCRIPTION", std::string("Товар")},
              {"_FLD1", std::int64_t{-12345}},
              {"_FLD2", TBytes{1, 2}},
              {"_FLD3", TBytes{'a'}},
              {"_FLD4", TBytes(300, 1)}})
        .DeletedRow()
        .Row({});
    // Without rows the data object holds just record 0, and the blob object is a header page with
    // no data pages.
    w.StoredFileTable("CONFIG", false);
    w.StoredFileTable("PARAMS");
    return w.Build();
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // A 4096-byte header page can list 1018 data pages itself, more than these tables need, so it
    // takes LevelOne to bring allocation pages into an 8.3.8 seed.
    const std::pair<const char*, TBytes> seeds[] = {
        {"classic", Infobase({.Later = false})},
        {"v80", Infobase({.Later = false, .Version = {8, 0, 3, 0}})},
        {"later", Infobase({.Later = true, .PageSize = 4096})},
        {"later-level1", Infobase({.Later = true, .PageSize = 4096, .LevelOne = true})},
        {"every-type", EveryType()},
    };
    for (const auto& [name, bytes] : seeds)
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    return 0;
}
