// What a file infobase tells beyond the two stored values (its data tables' columns, the
// changes saved and not applied, the extensions), how it refuses what is no infobase, and
// which source a path given as an infobase names.

#include "StoredSources.h"

#include "sqlbase/stored/OpenStoredValues.h"

#include <filesystem>
#include <optional>

namespace mirovar::test {
namespace {

using onecdwriter::TOneCDWriter;

// Builds the bytes of an infobase whose only filled row is the DBNames value; the caller writes
// them to disk. Config is left unset, which the reopening test relies on when it expects no
// elements and an empty config value.
TBytes InfobaseWithDBNames(const std::string& dbnames) {
    TInfobaseRows rows;
    rows.Params = {{"DBnames", Bytes(dbnames)}};
    return InfobaseFile(rows);
}

// Builds one base by hand so that each answer has something to leave out: service tables for the
// column catalog, a split file for the change count.
TEST(FileInfobaseSourceTest, DataTablesSavedChangesAndExtensions) {
    TOneCDWriter w;
    w.StoredFileTable("CONFIG");
    w.StoredFileTable("PARAMS");
    auto& saved = w.StoredFileTable("ConfigSave");
    w.AddStoredFile(saved, "root", Bytes("saved root"));
    // The text is 12 bytes, so a part size of 6 stores it in two parts. With "root" that makes
    // three parts but two files, and the count expected below is 2.
    w.AddStoredFile(saved, "4f1e0c1a-0000-4000-8000-000000000001", Bytes("in two parts"), 6);
    // Declared order, not the order of the record, where the row version comes first.
    w.Table("_Reference8", {{"_IDRREF", "B", 16}, {"_VERSION", "RV"}, {"_CODE", "NVC", 9}});
    w.Table("_InfoRg12", {{"_Period", "DT"}, {"_Fld13", "N", 10}});
    // Has columns like the data tables, yet is missing from the expected catalog, as are CONFIG,
    // PARAMS and ConfigSave.
    w.Table("IBVERSION", {{"IBVERSION", "N", 10}});
    // Serves two checks: its columns appear in the catalog, and its single row is what
    // ReadExtensions returns.
    w.Table("_ExtensionsInfo", {{"_EXTNAME", "NVC", 255}, {"_EXTENSIONORDER", "N", 9}})
        .Row({{"_EXTNAME", std::string("Расширение1")}, {"_EXTENSIONORDER", std::int64_t{2}}});
    TTempDir dir;
    TFileInfobaseSource source(dir.Write("base.1CD", w.Build()));
    source.Connect();

    const std::optional<TColumnCatalog> catalog = source.ReadColumnCatalog();
    // The catalog is optional, and the loop below dereferences it, so the test stops here if there
    // is none.
    ASSERT_TRUE(catalog);
    // Flattened into plain pairs so that one comparison covers table names, column names and the
    // order of both.
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    for (const TTableColumns& t : catalog->Tables)
        tables.emplace_back(t.Table, t.Columns);
    EXPECT_EQ(tables, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                          {"_Reference8", {"_IDRREF", "_VERSION", "_CODE"}},
                          {"_InfoRg12", {"_Period", "_Fld13"}},
                          {"_ExtensionsInfo", {"_EXTNAME", "_EXTENSIONORDER"}}}));

    EXPECT_EQ(source.ReadSavedChangeCount(), 2u);
    const std::vector<TExtensionInfo> extensions = source.ReadExtensions();
    // Stops the test before extensions[0] is touched on an empty list.
    ASSERT_EQ(extensions.size(), 1u);
    EXPECT_EQ(Win1251ToUtf8(extensions[0].Name), "Расширение1");
    EXPECT_EQ(extensions[0].Order, 2);

    // Sources that cannot tell say none.
    TInfobaseFolderSource folder(dir.Path("none"));
    EXPECT_EQ(folder.ReadSavedChangeCount(), 0u);
    EXPECT_TRUE(folder.ReadExtensions().empty());
}

// Each kind of refusal has to give one line naming the path and the reason, and leave the source
// closed.
TEST(FileInfobaseSourceTest, WhatIsNoInfobaseFailsTheConnectionInOneLine) {
    TTempDir dir;
    TOneCDWriter repository;
    // The same writer makes valid infobases in the other tests, so this file is well formed and
    // has to be recognised by its tables rather than by a broken format.
    for (const char* table : {"DEPOT", "USERS", "OBJECTS", "VERSIONS", "LABELS", "HISTORY"})
        repository.Table(table, {{"ID", "N", 10}});
    const struct {
        const char* name;
        TBytes bytes;
        std::string expected;
    } cases[] = {
        {"1cv8ddb.1CD", repository.Build(), "хранилище конфигурации"},
        {"text.1CD", Bytes("not a database at all, and short"), "нет подписи 1CDBMSV8"},
        {"empty.1CD", {}, "слишком короткий"},
    };
    for (const auto& k : cases) {
        const std::string path = dir.Write(k.name, k.bytes);
        TFileInfobaseSource source(path);
        // Stays empty if Connect succeeds, and the searches below then fail, so a wrongly accepted
        // file cannot pass. An exception of another type is not caught and fails the test as well.
        std::string message;
        try {
            source.Connect();
        } catch (const EConnectFailed& e) {
            message = Win1251ToUtf8(e.what());
        }
        EXPECT_NE(message.find(k.expected), std::string::npos) << k.name << ": " << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_FALSE(source.Connected());
        // A read after the failed connection must report that the base is not open instead of
        // returning an empty value.
        EXPECT_NE(ErrorOf([&] { source.ReadDBNamesValue(); }).find("не открыт"), std::string::npos);
    }
}

TEST(FileInfobaseSourceTest, ClosedOnDisconnectAndOpenedAgain) {
    TTempDir dir;
    TFileInfobaseSource source(dir.Write("base.1CD", InfobaseWithDBNames("{names}")));
    source.Connect();
    EXPECT_TRUE(source.Connected());
    source.Disconnect();
    EXPECT_FALSE(source.Connected());
    // Nothing read earlier may be served after Disconnect: reading is an error until the next
    // Connect on the same object.
    EXPECT_NE(ErrorOf([&] { source.ReadConfigElements(); }), "");
    source.Connect();
    EXPECT_EQ(source.ReadDBNamesValue(), Bytes("{names}"));
    // The base was built without config rows. Both reads give an empty result and no error.
    EXPECT_TRUE(source.ReadConfigElements().empty());
    EXPECT_EQ(source.ReadConfigValue(), TBytes{});
}

// The stored value doubles as a marker: "{form}" or "{file}" coming back tells which kind of
// source answered for the path.
TEST(OpenStoredValuesTest, APathNamesItsSource) {
    TTempDir dir;
    // Writes the folder form with no config value, only DBNames.
    const auto form = [&](const std::string& name) {
        WriteInfobaseFolder(dir.Path(name), {std::nullopt, Bytes("{form}")});
    };
    const auto file = [&](const std::string& name) {
        // "ib" and "copied" do not exist yet, so the parent is created first. For "base.1CD" the
        // parent is the temporary folder itself and the call does nothing.
        std::filesystem::create_directories(std::filesystem::path(dir.Path(name)).parent_path());
        WriteWholeFile(dir.Path(name), InfobaseWithDBNames("{file}"));
    };
    form("form");
    file("base.1CD");
    file("named/other.bin");
    file("ib/1Cv8.1CD");
    // Differs from the file in "ib" only by the capital V, and must still be found when just the
    // folder is given.
    file("copied/1CV8.1CD");
    form("both");
    // This folder now holds both forms, and the table expects the folder form to win.
    file("both/1Cv8.1CD");
    std::filesystem::create_directories(dir.Path("empty"));
    const struct {
        std::string path;
        std::string dbnames; // or the connection's error
    } cases[] = {
        {"form", "{form}"},
        {"base.1CD", "{file}"},
        {"named/other.bin", "{file}"},
        {"ib", "{file}"},
        {"copied", "{file}"},
        {"both", "{form}"},
        {"absent.1CD", "Не найден файл: " + dir.Path("absent.1CD")},
        {"absent", "Не найдена папка таблицы config: " + dir.Path("absent") + "/config"},
        {"empty", "Не найдена папка таблицы config: " + dir.Path("empty") + "/config"},
    };
    for (const auto& k : cases) {
        // Called outside ErrorOf, so even an absent path has to yield a source; the failure comes
        // from Connect. For a path that does not exist the extension decides the message:
        // "absent.1CD" is a missing file, "absent" a missing config folder.
        const std::unique_ptr<TInfobaseSource> source = OpenStoredValues(dir.Path(k.path));
        std::string got = ErrorOf([&] { source->Connect(); });
        // got holds either the connection error or the value. The value is read only after a
        // successful Connect, so one comparison serves both kinds of row.
        if (got.empty()) {
            const TBytes value = source->ReadDBNamesValue();
            got.assign(value.begin(), value.end());
        }
        EXPECT_EQ(got, k.dbnames) << k.path;
    }
}

} // namespace
} // namespace mirovar::test
