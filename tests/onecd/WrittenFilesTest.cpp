// Files written by the test writer: the same rows in every layout the reader takes, the
// values of every field type, parts and deleted records, and damaged files.

#include "OneCDTestSupport.h"
#include "base/Files.h"
#include "tools/onecdwriter/OneCDWriter.h"

#include <map>
#include <memory>
#include <set>

namespace mirovar::test {
namespace {

using onecdwriter::TOneCDWriter;
using onecdwriter::TOptions;
using onecdwriter::TValue;

// A linear congruential generator whose unsigned arithmetic wraps modulo 2^32. The same size and
// seed give the same bytes, so tests call it again for the expected value instead of keeping a
// copy.
TBytes Pseudorandom(std::size_t size, std::uint32_t seed) {
    TBytes bytes(size);
    for (std::uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after a few
        // steps. With seed 1 the state becomes 0x41C67EA6 and the first byte is 0xC6.
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

// The name given here is the one that appears in error messages, and the tests of damaged files
// look for it. The bytes are moved into the source, so a caller that needs them afterwards passes
// a copy.
TFileInfobase Open(TBytes bytes) {
    return TFileInfobase(MemorySource(std::move(bytes)), "тест.1CD");
}

struct TLayout {
    const char* Name;
    TOptions Options;
};

// Options not named keep the defaults of TOptions. RealRowsThroughTheWriter picks entries by
// index, so inserting or reordering layouts changes what that test covers.
const TLayout kLayouts[] = {
    {"8.2.14", {.Later = false}},
    {"8.0.3", {.Later = false, .Version = {8, 0, 3, 0}}},
    {"8.1", {.Later = false, .Version = {8, 1, 0, 0}}},
    {"8.3.8 4K", {.PageSize = 4096}},
    {"8.3.8 8K level 1", {.PageSize = 8192, .LevelOne = true}},
    {"8.3.8 16K", {.PageSize = 16384}},
    {"8.3.8 32K level 1", {.PageSize = 32768, .LevelOne = true}},
    {"8.3.8 64K", {.PageSize = 65536}},
};

// The stored files of a small infobase: long files in parts of odd sizes, an empty file, a
// file of more than 4 MB (two allocation pages in the classic layout, level 1 for 4 KB pages
// of 8.3.8), and table names in mixed case.
std::map<std::string, TBytes> WriteInfobase(TOneCDWriter& w) {
    // A chunk holds 250 bytes of data, so the sizes 250 and 251 lie on both sides of its limit.
    // The file of 4,500,000 bytes exceeds the 1023 × 4096 = 4,190,208 bytes that one classic
    // allocation page can reach.
    std::map<std::string, TBytes> config = {
        {"root", Pseudorandom(40, 1)},
        {"version", Pseudorandom(250, 2)},
        {"versions", Pseudorandom(251, 3)},
        {"5e9d1c2a-3f4b-4c6d-8e7f-0a1b2c3d4e5f", Pseudorandom(4'500'000, 4)},
        {"5e9d1c2a-3f4b-4c6d-8e7f-0a1b2c3d4e5f.0", Pseudorandom(10'000, 5)},
        {"empty", {}},
    };
    auto& table = w.StoredFileTable("Config");
    // The map is walked in sorted order, so the first, third and fifth files get parts of 999
    // bytes. The largest file sorts first and becomes 4504 full parts and one of 504 bytes.
    std::size_t n = 0;
    for (const auto& [name, data] : config)
        w.AddStoredFile(table, name, data, ++n % 2 == 0 ? 0 : 999);
    table.DeletedRow();
    // One file without data in it still counts as a file, unlike the table on the next line, which
    // has no rows at all.
    w.AddStoredFile(w.StoredFileTable("ConfigSave"), "root", {}, 0);
    w.StoredFileTable("CONFIGSAVE_EMPTY");
    auto& params = w.StoredFileTable("Params");
    w.AddStoredFile(params, "DBNames", Pseudorandom(3000, 6), 1000);
    // Deleted records between two live ones: the reader must pass over them and still reach
    // locale.inf.
    params.DeletedRow().DeletedRow();
    w.AddStoredFile(params, "locale.inf", Pseudorandom(36, 7));
    // The contents of the other tables are not returned. The test builds DBNames again from its
    // size and seed, 3000 and 6, so the two places must be changed together.
    return config;
}

TEST(OneCDWrittenFiles, SameRowsInEveryLayout) {
    for (const TLayout& layout : kLayouts) {
        SCOPED_TRACE(layout.Name);
        TOneCDWriter w(layout.Options);
        const auto config = WriteInfobase(w);
        const TFileInfobase infobase = Open(w.Build());
        std::map<std::string, TBytes> got;
        for (TStoredFile& f : infobase.ReadStoredFiles("CONFIG"))
            got[f.Name] = std::move(f.Data);
        // The sizes are compared first because got[name] creates an empty value for a missing
        // name, and that would equal the data of the row called empty.
        ASSERT_EQ(got.size(), config.size());
        for (const auto& [name, data] : config)
            EXPECT_TRUE(got[name] == data) << name;

        std::vector<std::string> elements;
        for (const TStoredFile& f : infobase.ReadConfigElements())
            elements.push_back(f.Name);
        // The row whose name ends in .0 is left out, and the vector comparison also fixes the
        // order of the names.
        EXPECT_EQ(elements, (std::vector<std::string>{"5e9d1c2a-3f4b-4c6d-8e7f-0a1b2c3d4e5f",
                                                      "empty", "root", "version", "versions"}));
        const auto dbnames = infobase.ReadStoredFile("PARAMS", "DBnames");
        ASSERT_TRUE(dbnames);
        EXPECT_EQ(dbnames->Name, "DBNames");
        EXPECT_TRUE(dbnames->Data == Pseudorandom(3000, 6));
        // A longer name that begins with DBNames must not match it.
        EXPECT_FALSE(infobase.ReadStoredFile("PARAMS", "DBNamesVersion"));
        // The number is of files: DBNames takes three records of 1000 bytes and two more records
        // are deleted, yet the count is 2.
        EXPECT_EQ(infobase.StoredFileCount("PARAMS"), 2u);
        EXPECT_EQ(infobase.StoredFileCount("configsave"), 1u);
        EXPECT_EQ(infobase.StoredFileCount("CONFIGSAVE_EMPTY"), 0u);
        // A table that is not in the file counts as having no files and reads as an empty list. It
        // is not an error.
        EXPECT_EQ(infobase.StoredFileCount("CONFIGCAS"), 0u);
        EXPECT_TRUE(infobase.ReadStoredFiles("CONFIGCAS").empty());
    }
}

// The rows of a real file, written again in other layouts, read back the same.
TEST(OneCDWrittenFiles, RealRowsThroughTheWriter) {
    REQUIRE_REALDATA(dir);
    const TFileInfobase real(dir + "/1cd/82format-83-fitness.1CD");
    const std::vector<TStoredFile> config = real.ReadStoredFiles("CONFIG");
    const std::vector<TStoredFile> params = real.ReadStoredFiles("PARAMS");
    // The old 8.0.3 format, 4 KB pages of 8.3.8, and 32 KB pages with level 1, which puts the real
    // rows through both families.
    for (const TLayout& layout : {kLayouts[1], kLayouts[3], kLayouts[6]}) {
        SCOPED_TRACE(layout.Name);
        TOneCDWriter w(layout.Options);
        auto& c = w.StoredFileTable("config");
        for (const TStoredFile& f : config)
            w.AddStoredFile(c, f.Name, f.Data, 700);
        auto& p = w.StoredFileTable("PARAMS", false);
        for (const TStoredFile& f : params)
            w.AddStoredFile(p, f.Name, f.Data);
        const TFileInfobase copy = Open(w.Build());
        // Pointers to the lists read at the start, so that the real rows are not copied for each
        // layout.
        const std::pair<const char*, const std::vector<TStoredFile>*> tables[] = {
            {"CONFIG", &config}, {"PARAMS", &params}};
        for (const auto& [table, rows] : tables) {
            const std::vector<TStoredFile> got = copy.ReadStoredFiles(table);
            // The loop below indexes both lists with one counter, so their lengths have to match
            // first. Comparing by position also requires that the order of the files survives the
            // writing.
            ASSERT_EQ(got.size(), rows->size()) << table;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].Name, (*rows)[i].Name);
                EXPECT_TRUE(got[i].Data == (*rows)[i].Data) << got[i].Name;
            }
        }
    }
}

TEST(OneCDWrittenFiles, PartsAreJoinedInOrderOrRefused) {
    using TRow = std::vector<std::pair<std::string, TValue>>;
    // DATASIZE is set to the true length, so a case built with this helper can fail only for its
    // name or its part numbers. The case of a wrong size spells out its row for that reason.
    const auto part = [](const char* name, std::int64_t number, const char* data) {
        const std::string text = data;
        return TRow{{"FILENAME", std::string(name)},
                    {"PARTNO", number},
                    {"DATASIZE", static_cast<std::int64_t>(text.size())},
                    {"BINARYDATA", TBytes(text.begin(), text.end())}};
    };
    struct TCase {
        const char* Name;
        std::vector<TRow> Rows;
        const char* Expected; // the joined data, or a fragment of the error
        bool Fails;
    };
    // Names that differ only in case belong to one file, so the first case gives A, BB and CC in
    // the order 0, 1, 2. By the same rule part 1 of f and part 1 of F are a duplicate.
    const TCase cases[] = {
        {"out of order and in mixed case",
         {part("f", 2, "CC"), part("F", 0, "A"), part("f", 1, "BB")},
         "ABBCC",
         false},
        {"a part missing", {part("f", 0, "A"), part("f", 2, "C")}, "у файла f нет части 1", true},
        {"no part 0", {part("f", 1, "A")}, "у файла f нет части 0", true},
        {"a part twice",
         {part("f", 0, "A"), part("f", 1, "B"), part("F", 1, "B")},
         "часть 1 файла F записана дважды",
         true},
        {"size not the data's",
         {{{"FILENAME", std::string("f")},
           {"DATASIZE", std::int64_t{5}},
           {"BINARYDATA", TBytes{1, 2, 3}}}},
         "Поле DATASIZE (5) не равно длине данных BINARYDATA (3) — таблица CONFIG, запись 2",
         true},
        {"no name", {part("", 0, "A")}, "Пустое имя файла", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOneCDWriter w;
        auto& table = w.StoredFileTable("CONFIG");
        // A deleted record goes before each row. Record 0 of a table is not a row, so the first
        // row here is record 2, the number expected in the message about DATASIZE.
        for (const TRow& row : c.Rows)
            table.DeletedRow().Row(row);
        // An infobase without PARAMS is refused at opening, so the table is written even though
        // nothing reads it here.
        w.StoredFileTable("PARAMS");
        const TFileInfobase infobase = Open(w.Build());
        if (!c.Fails) {
            const auto file = infobase.ReadStoredFile("CONFIG", "f");
            ASSERT_TRUE(file);
            // The file is asked for as f but is returned as F, the spelling in the record of part
            // 0, though that is not the first record of the table.
            EXPECT_EQ(file->Name, "F");
            EXPECT_EQ(std::string(file->Data.begin(), file->Data.end()), c.Expected);
            continue;
        }
        // Counting is enough to find these errors, so parts and sizes are checked even when no
        // data is asked for. The opening stands outside ErrorOf and has to succeed.
        const std::string message = ErrorOf([&] { infobase.StoredFileCount("CONFIG"); });
        EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
    }
}

// Every field type, nullable or not, in both families; locked records without a row version
// carry a hidden one before the other fields.
TEST(OneCDWrittenFiles, FieldValuesOfEveryType) {
    // The fifth value makes a field nullable, which adds one byte before it. Text takes two bytes
    // for each character, and NVC has two more for its length: 1 + 10 = 11 for _CODE, 2 + 50 = 52
    // for _DESCRIPTION. A number packs a sign and its digits at two to a byte: 15 digits take 8
    // bytes and 4 digits take 3. Long values have an 8-byte reference in the record.
    const std::vector<onecdwriter::TField> fields = {
        {"_IDRREF", "B", 16},
        {"_MARKED", "L"},
        {"_CODE", "NC", 5, 0, true},
        {"_DESCRIPTION", "NVC", 25},
        {"_FLD1", "N", 15, 0, true},
        {"_FLD2", "N", 4},
        {"_FLD3", "DT"},
        {"_FLD4", "NT"},
        {"_FLD5", "VB", 10},
        {"_FLD6", "I", 0, 0, true},
        {"_FLD7", "T"},
        {"_VERSION", "RV"},
    };
    // The stored order is not that of the text. Bytes 12 to 15 give f73d6b51, bytes 10 and 11 give
    // 1424, bytes 8 and 9 give 11e8, and bytes 0 to 7 follow as 9468-9344c7f10cc8.
    const TBytes id = {0x94, 0x68, 0x93, 0x44, 0xc7, 0xf1, 0x0c, 0xc8,
                       0x11, 0xe8, 0x14, 0x24, 0xf7, 0x3d, 0x6b, 0x51};
    // The values press on the limits: 15 digits in a field of 15, 9999 in a field of 4, and 600
    // bytes that need three chunks. The clef in the description is one character made of two
    // UTF-16 units.
    const std::vector<std::pair<std::string, TValue>> full = {
        {"_IDRREF", id},
        {"_MARKED", true},
        {"_CODE", std::string("Код")},
        {"_DESCRIPTION", std::string("Товар «Ёж» 𝄞")},
        {"_FLD1", std::int64_t{-123456789012345}},
        {"_FLD2", std::int64_t{9999}},
        {"_FLD3", onecdwriter::TDate{3999, 12, 31, 23, 59, 59}},
        {"_FLD4", std::string("{\"#\",ru,\"Текст\"}")},
        {"_FLD5", TBytes{1, 2, 3}},
        {"_FLD6", Pseudorandom(600, 9)},
        {"_FLD7", TBytes{'a', 'b'}},
    };
    for (const bool later : {false, true}) {
        for (const bool locked : {false, true}) {
            SCOPED_TRACE(std::string(later ? "8.3.8" : "8.2.14") + (locked ? ", locked" : ""));
            TOneCDWriter w({.Later = later});
            std::vector<onecdwriter::TField> tableFields = fields;
            // _VERSION must stay the last field of the list, because this is how it is removed for
            // the table with a hidden version.
            if (locked) tableFields.pop_back();
            // These become records 1, 2 and 3 after the unused record 0. The empty row leaves each
            // field to the writer's default.
            w.Table("_Reference12", tableFields, locked).Row(full).Row({}).DeletedRow();
            w.StoredFileTable("CONFIG");
            w.StoredFileTable("PARAMS");
            const TFileInfobase infobase = Open(w.Build());
            const TOneCDTable& table = *infobase.File().FindTable("_REFERENCE12");
            ASSERT_EQ(table.Fields.size(), tableFields.size());
            const TOneCDField& code = *table.FindField("_code");
            EXPECT_EQ(code.Type, TOneCDType::FixedText);
            EXPECT_TRUE(code.Nullable);
            EXPECT_EQ(code.Length, 5u);
            // The deleted flag, the row version or the hidden one, then 16 + 1 + 11 + 52 + 9 +
            // 3 + 7 + 8 + 12 + 9 + 8 bytes.
            EXPECT_EQ(table.RecordLength, locked ? 1u + 8 + 136 : 1u + 16 + 136);

            TTableReader reader(infobase.File(), table);
            ASSERT_EQ(reader.RecordCount(), 4u);
            TBytes record;
            // Read returns false for a record that holds no row: number 0 and the deleted one at
            // the end are both such.
            EXPECT_FALSE(reader.Read(0, record));
            EXPECT_FALSE(reader.Read(3, record));
            ASSERT_TRUE(reader.Read(1, record));
            // The field is looked up by name and the result is dereferenced unchecked, so the
            // names used below must be in the table.
            const auto f = [&](const char* name) { return *table.FindField(name); };
            EXPECT_EQ(GuidText(*FieldBytes(f("_IDRREF"), record)),
                      "f73d6b51-1424-11e8-9468-9344c7f10cc8");
            EXPECT_EQ(FieldBool(f("_MARKED"), record), true);
            // A field of fixed length keeps its padding: three letters in a field of 5 come back
            // with two spaces.
            EXPECT_EQ(FieldText(f("_CODE"), record), W("Код  "));
            // The surrogate pair of the clef becomes one question mark, not two, because the pair
            // is converted as a single character.
            EXPECT_EQ(FieldText(f("_DESCRIPTION"), record), W("Товар «Ёж» ?"));
            EXPECT_EQ(FieldInteger(f("_FLD1"), record), -123456789012345);
            EXPECT_EQ(FieldInteger(f("_FLD2"), record), 9999);
            EXPECT_EQ(FieldDate(f("_FLD3"), record), (TOneCDDateTime{3999, 12, 31, 23, 59, 59}));
            // The record holds a reference to the long value. FieldBlob takes it out and ReadBlob
            // follows the chunks, which is why the reader is needed as well as the record.
            EXPECT_EQ(Utf16Text(reader.ReadBlob(*FieldBlob(f("_FLD4"), record)), "_FLD4"),
                      W("{\"#\",ru,\"Текст\"}"));
            EXPECT_EQ(FieldBytes(f("_FLD5"), record), (TBytes{1, 2, 3}));
            EXPECT_TRUE(reader.ReadBlob(*FieldBlob(f("_FLD6"), record)) == Pseudorandom(600, 9));
            EXPECT_EQ(reader.ReadBlob(*FieldBlob(f("_FLD7"), record)), (TBytes{'a', 'b'}));

            // The row of defaults: NULLs where the field takes them, zero and empty elsewhere.
            ASSERT_TRUE(reader.Read(2, record));
            // NULL is an empty optional, different from the empty string that _DESCRIPTION and the
            // zero that _FLD2 give below.
            EXPECT_EQ(FieldText(f("_CODE"), record), std::nullopt);
            EXPECT_EQ(FieldInteger(f("_FLD1"), record), std::nullopt);
            EXPECT_EQ(FieldBlob(f("_FLD6"), record), std::nullopt);
            EXPECT_EQ(FieldText(f("_DESCRIPTION"), record), "");
            EXPECT_EQ(FieldInteger(f("_FLD2"), record), 0);
            EXPECT_TRUE(FieldDate(f("_FLD3"), record)->Empty());
            EXPECT_TRUE(reader.ReadBlob(*FieldBlob(f("_FLD4"), record)).empty());
            // A field read as another type is refused.
            EXPECT_NE(ErrorOf([&] { FieldInteger(f("_CODE"), record); }).find("неожиданный тип NC"),
                      std::string::npos);
        }
    }
}

// A source that notes the pages read.
class TWatchedSource : public TPageSource {
public:
    // The set belongs to the test and is held by reference, so it must outlive the source. The
    // infobase owns the source, and the test declares the set before it.
    TWatchedSource(TBytes bytes, std::uint32_t pageSize, std::set<std::uint64_t>& pages)
        : bytes_(std::move(bytes)), pageSize_(pageSize), pages_(pages) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> dest) const override {
        // A read is charged to each page it touches. With pages of 4096 bytes, 200 bytes from
        // offset 4000 end at 4200 and mark pages 0 and 1.
        for (std::uint64_t p = offset / pageSize_; p * pageSize_ < offset + dest.size(); ++p)
            pages_.insert(p);
        // There is no check of the range here: the caller has to stay within Size().
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), dest.size(),
                    dest.begin());
    }

private:
    TBytes bytes_;
    std::uint32_t pageSize_;
    // Being a reference, the set can be changed from ReadAt although that method is const.
    std::set<std::uint64_t>& pages_;
};

// Reading the stored files and the extensions leaves the data tables' pages alone: in a real
// infobase they are nearly all of its gigabytes.
TEST(OneCDWrittenFiles, DataTablesAreNeverRead) {
    for (const bool later : {false, true}) {
        TOneCDWriter w({.Later = later});
        w.AddStoredFile(w.StoredFileTable("CONFIG"), "root", Pseudorandom(100, 1));
        w.AddStoredFile(w.StoredFileTable("PARAMS"), "DBNames", Pseudorandom(100, 2));
        // This table has the name column alone, and one extension must still be returned from it.
        w.Table("_EXTENSIONSINFO", {{"_EXTNAME", "NVC", 255}})
            .Row({{"_EXTNAME", std::string("ext")}});
        // A hundred rows with 1000 bytes of long values each, so that both the records and the
        // values of the table have pages of their own to watch.
        auto& data = w.Table("_Reference12", {{"_DESCRIPTION", "NVC", 100}, {"_FLD1", "I"}});
        for (int i = 0; i < 100; ++i)
            data.Row({{"_DESCRIPTION", std::string("x")}, {"_FLD1", Pseudorandom(1000, 3)}});
        const TBytes file = w.Build();
        // The page numbers are those of the file just built, so they are taken after Build().
        const onecdwriter::TTablePages pages = w.Pages().at("_Reference12");
        std::set<std::uint64_t> read;
        // The page size given to the source has to be the one the writer uses by default for the
        // family, or the offsets would be counted as the wrong pages.
        const TFileInfobase infobase(
            std::make_unique<TWatchedSource>(file, later ? 8192 : 4096, read), "тест.1CD");
        infobase.ReadStoredFiles("CONFIG");
        infobase.ReadStoredFile("PARAMS", "DBNames");
        infobase.StoredFileCount("CONFIGSAVE");
        EXPECT_EQ(infobase.ReadExtensions().size(), 1u);
        // Each object's header page, then its first data page.
        for (const std::uint64_t page : {pages.Blob, pages.Blob + 1, pages.Data, pages.Data + 1})
            EXPECT_FALSE(read.count(page)) << page;
        // The counterpart of the loop above: a page that must be read is in the set, so the
        // absence of the others is not due to a source that notes nothing.
        EXPECT_TRUE(read.count(w.Pages().at("PARAMS").Data));
    }
}

// Values that their type cannot hold, each refused with the field's name.
TEST(OneCDWrittenFiles, ImpossibleValuesAreRefused) {
    // The descriptor is made by hand and no file is involved. The field starts at offset 0 and is
    // 32 bytes long, which is why the records below are extended to 32 bytes.
    const auto field = [](TOneCDType type, std::uint32_t length, bool nullable) {
        TOneCDField f;
        f.Name = "_FLD9";
        f.Type = type;
        f.Length = length;
        f.Nullable = nullable;
        f.Offset = 0;
        f.Size = 32;
        return f;
    };
    struct TCase {
        TOneCDField Field;
        TBytes Record;
        const char* Expected;
    };
    // A number starts with a half-byte for the sign, and its digits follow one to a half-byte.
    // 0x1A is thus a plus and a digit of 10. Nineteen nines are 9999999999999999999, above the
    // 9223372036854775807 that a signed 64-bit integer can hold, though each digit is valid.
    const TCase cases[] = {
        {field(TOneCDType::Numeric, 3, false), {0x1A, 0x00}, "цифра больше 9"},
        {field(TOneCDType::Numeric, 19, false),
         {0x19, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99},
         "число слишком велико"},
        {field(TOneCDType::DateTime, 0, false), {0x20, 0x24, 0x13, 0x01, 0, 0, 0}, "неверная дата"},
        {field(TOneCDType::DateTime, 0, false), {0x20, 0x23, 0x02, 0x29, 0, 0, 0}, "неверная дата"},
        {field(TOneCDType::DateTime, 0, false),
         {0x20, 0x24, 0x01, 0x01, 0x24, 0, 0},
         "неверная дата"},
        {field(TOneCDType::Logical, 0, true), {2, 1}, "признак NULL равен 2"},
        {field(TOneCDType::Logical, 0, false), {2}, "не 0 и не 1"},
        {field(TOneCDType::Text, 2, false), {3, 0, 'a', 0, 'b', 0}, "длина 3 больше объявленной 2"},
        {field(TOneCDType::Text, 2, false), {1, 0, 0x00, 0xDC}, "одиночный суррогат"},
        {field(TOneCDType::FixedText, 2, false), {0x3D, 0xD8, 'a', 0}, "одиночный суррогат"},
    };
    for (const TCase& c : cases) {
        // The case is const and lists just the bytes that matter. The zeros added to this copy
        // keep a read of the whole field inside the buffer.
        TBytes record = c.Record;
        record.resize(32, 0);
        const std::string message = ErrorOf([&] {
            // The reader must match the type of the field. Otherwise the error would be about an
            // unexpected type, not about the value.
            switch (c.Field.Type) {
            case TOneCDType::Numeric:
                FieldInteger(c.Field, record);
                break;
            // Dates are stored as decimal digits, two to a byte: 0x20, 0x24, 0x13, 0x01 is the
            // first day of month 13 of 2024. The others are 29 February of 2023, which is not a
            // leap year, and hour 24.
            case TOneCDType::DateTime:
                FieldDate(c.Field, record);
                break;
            // In a nullable field the first byte is the NULL mark and the value comes after it. So
            // {2, 1} fails on the mark, and {2} in a field that takes no NULL fails on the value
            // itself.
            case TOneCDType::Logical:
                FieldBool(c.Field, record);
                break;
            // Text starts with its length in characters, here 3 against a declared 2. The
            // surrogate cases are a low half 0xDC00 with nothing before it, and a high half 0xD83D
            // followed by a letter.
            default:
                FieldText(c.Field, record);
                break;
            }
        });
        EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
        EXPECT_NE(message.find("_FLD9"), std::string::npos) << message;
    }
    // Zero with either sign, and a negative number.
    const TOneCDField n = field(TOneCDType::Numeric, 3, false);
    // The half-bytes of 0x01, 0x23 are 0, 1, 2, 3. A sign of 0 means minus, so the result is -123,
    // while 0x19, 0x87 starts with 1 and gives 987.
    const auto number = [&](TBytes record) {
        record.resize(32, 0);
        return FieldInteger(n, record);
    };
    EXPECT_EQ(number({0x00, 0x00}), 0);
    EXPECT_EQ(number({0x10, 0x00}), 0);
    EXPECT_EQ(number({0x01, 0x23}), -123);
    EXPECT_EQ(number({0x19, 0x87}), 987);
}

// A small file of each family, damaged in one place; each ends in one line naming what.
TEST(OneCDDamagedFiles, EndInOneCleanError) {
    // The bytes travel with the page numbers of their tables, so a damage can find its place
    // without reading the file through the code under test.
    struct TFixture {
        TBytes File;
        bool Later;
        std::map<std::string, onecdwriter::TTablePages> Pages;
    };
    // Both families are built with the same page size, so that one set of offsets and expected
    // messages serves the two of them.
    constexpr std::uint32_t kPage = 4096;
    // CONFIG records are 301 bytes, FILENAME at 1 and BINARYDATA at 287; PARAMS records
    // (FILENAME, BINARYDATA) are 267 bytes, BINARYDATA at 259.
    constexpr std::size_t kConfigRecord = 301, kConfigBlob = 287, kParamsRecord = 267,
                          kParamsBlob = 259;
    const auto fixture = [](bool later) {
        TOneCDWriter w({.Later = later, .PageSize = kPage});
        auto& config = w.StoredFileTable("CONFIG");
        // 5000 bytes at 250 to a chunk fill 20 chunks, and version takes chunk 21. With chunk 0
        // that makes 22 chunks or 5632 bytes, more than one page. The records are number 0 and two
        // rows, 3 × 301 = 903 bytes. The expected messages below rest on these numbers.
        w.AddStoredFile(config, "root", Pseudorandom(5000, 1)); // chunks 1 to 20
        w.AddStoredFile(config, "version", Pseudorandom(10, 2));
        // PARAMS without DATASIZE, as a description may have it.
        w.Table("PARAMS", {{"FILENAME", "NVC", 128}, {"BINARYDATA", "I"}})
            .Row({{"FILENAME", std::string("DBNames")}, {"BINARYDATA", Pseudorandom(300, 3)}});
        TBytes file = w.Build();
        return TFixture{std::move(file), later, w.Pages()};
    };
    const auto header = [](TFixture& f, const char* table, bool blob) {
        const onecdwriter::TTablePages& pages = f.Pages.at(table);
        return std::size_t{blob ? pages.Blob : pages.Data} * kPage;
    };
    // The file offset of a byte of a table's records or values.
    const auto at = [](TFixture& f, const char* table, bool blob, std::uint64_t offset) {
        const onecdwriter::TTablePages& pages = f.Pages.at(table);
        return ObjectByte(f.File, kPage, f.Later, blob ? pages.Blob : pages.Data, offset);
    };
    // A chunk starts with 4 bytes for the number of the next one and 2 for the bytes used. Setting
    // the link of chunk 3 to 2 makes the chain 1, 2, 3, 2. Setting that of chunk 5 to 0 ends it
    // after 5 × 250 = 1250 bytes.
    const auto chunk = [&](TFixture& f, std::uint64_t index) {
        return at(f, "CONFIG", true, index * 256);
    };
    // The entries of an object's first allocation: the header's (8.3.8) or its first
    // allocation page's.
    const auto entries = [&](TFixture& f, const char* table, bool blob) {
        const std::size_t h = header(f, table, blob) + 24;
        // In the classic layout the header entry names an allocation page, and the data page
        // numbers start after its first 4 bytes.
        return f.Later ? h : static_cast<std::size_t>(GetLe(f.File, h, 4)) * kPage + 4;
    };
    // A negative delta works through unsigned wrap-around: 903 plus the converted -1 is 902 once
    // cut to the size of the field. The delta of 0x7FFFF000 is for a length far beyond the file.
    const auto addLength = [&](TFixture& f, const char* table, bool blob, std::int64_t delta) {
        const std::size_t place = header(f, table, blob) + (f.Later ? 16 : 8);
        const int size = f.Later ? 8 : 4;
        SetLe(f.File, place, GetLe(f.File, place, size) + static_cast<std::uint64_t>(delta), size);
    };
    // Replaces text of CONFIG's description, which is written first, by text as long.
    const auto replace = [](TFixture& f, std::string from, std::string to) {
        // The classic layout keeps table descriptions in UTF-16, so both texts are converted
        // before the search in the bytes.
        if (!f.Later) {
            from = Win1251ToUtf16Le(from);
            to = Win1251ToUtf16Le(to);
        }
        const std::string text(f.File.begin(), f.File.end());
        const std::size_t place = text.find(from);
        // This leaves the lambda alone, so the loop that applies the damage asks HasFatalFailure()
        // and stops the test itself.
        ASSERT_NE(place, std::string::npos) << from;
        // The new text is copied over the old without moving what follows, so the two must be
        // equally long. For example, the five characters of ,0}, a line feed and } are replaced by
        // ,99}}.
        std::copy(to.begin(), to.end(), f.File.begin() + static_cast<std::ptrdiff_t>(place));
    };
    struct TDamage {
        const char* Name;
        // These lambdas capture the helpers above, so a plain function pointer would not hold
        // them.
        std::function<void(TFixture&)> Apply;
        const char* Expected;                  // "" for the intact file
        // A null pointer means the same message for both families, while an empty string means
        // that the classic file still reads without an error. The unknown page size is such a
        // case: the damage does not hinder the reading of a classic file.
        const char* ClassicExpected = nullptr; // where the classic file says otherwise
    };
    const TDamage damages[] = {
        {"intact", [](TFixture&) {}, ""},
        {"not a 1CD file", [](TFixture& f) { f.File[3] = 'X'; }, "нет подписи 1CDBMSV8"},
        {"unknown version", [](TFixture& f) { f.File[10] = 9; },
         "Неизвестная версия формата файла 1CD: 8."},
        {"page size unknown", [](TFixture& f) { SetLe(f.File, 20, 12288, 4); },
         "Неверный размер страницы в заголовке файла 1CD: 12288", ""},
        {"cut inside a page", [](TFixture& f) { f.File.resize(f.File.size() - 100); },
         "не кратна размеру страницы 4096"},
        {"cut at a page", [](TFixture& f) { f.File.resize(f.File.size() - kPage); },
         "Файл 1CD обрезан: в заголовке"},
        {"pages beyond the file", [](TFixture& f) { SetLe(f.File, 12, 0xFFFFFFFF, 4); },
         "Файл 1CD обрезан: в заголовке 4294967295 страниц"},
        {"too few pages", [](TFixture& f) { SetLe(f.File, 12, 2, 4); }, "меньше трёх служебных"},
        {"page out of the file",
         [&](TFixture& f) { SetLe(f.File, header(f, "CONFIG", false) + 24, 0x00FFFFFF, 4); },
         "(таблица CONFIG, записи): номер страницы"},
        {"page of the free list",
         [&](TFixture& f) { SetLe(f.File, entries(f, "CONFIG", true), 1, 4); },
         "(таблица CONFIG, длинные значения): номер страницы данных 1"},
        {"a page of two objects",
         [&](TFixture& f) {
             // The first page of the values becomes the first page of the records. The number is
             // valid in itself, so the fault shows only when the pages of two objects are
             // compared.
             SetLe(f.File, entries(f, "CONFIG", true),
                   GetLe(f.File, entries(f, "CONFIG", false), 4), 4);
         },
         "принадлежит двум объектам, объект"},
        {"a page twice in one object",
         [&](TFixture& f) {
             // CONFIG's values span two pages: the second names the first again.
             const std::size_t e = entries(f, "CONFIG", true);
             // Entries are 4 bytes each, so e + 4 is the second page of the values.
             SetLe(f.File, e + 4, GetLe(f.File, e, 4), 4);
         },
         "(таблица CONFIG, длинные значения): страница"},
        {"huge object length", [&](TFixture& f) { addLength(f, "CONFIG", false, 0x7FFFF000); },
         "(таблица CONFIG, записи): длина"},
        {"records cut short", [&](TFixture& f) { addLength(f, "CONFIG", false, -1); },
         "таблица CONFIG: длина записей 902 байт не кратна длине записи 301"},
        {"values not in chunks", [&](TFixture& f) { addLength(f, "CONFIG", true, -1); },
         "(таблица CONFIG, длинные значения): длина 5631 байт не кратна 256"},
        {"unknown allocation level",
         [&](TFixture& f) { SetLe(f.File, header(f, "CONFIG", false) + 2, 2, 2); },
         "(таблица CONFIG, записи): неизвестный уровень размещения 2",
         "(таблица CONFIG, записи): нет подписи заголовка объекта"},
        {"chain in a loop", [&](TFixture& f) { SetLe(f.File, chunk(f, 3), 2, 4); },
         "с блока 1 зацикливается или проходит через чужой блок 2"},
        {"chain out of the store", [&](TFixture& f) { SetLe(f.File, chunk(f, 3), 60000, 4); },
         "блок 3 ссылается на блок 60000 вне хранилища из 22 блоков"},
        {"chunk overfull", [&](TFixture& f) { SetLe(f.File, chunk(f, 2) + 4, 251, 2); },
         "в блоке 2 занято 251 байт из 250"},
        {"chain shorter than declared", [&](TFixture& f) { SetLe(f.File, chunk(f, 5), 0, 4); },
         "даёт 1250 байт вместо объявленных 5000"},
        {"size not the data's",
         [&](TFixture& f) {
             // Row root is record 1, so its reference lies at 301 + 287, and the length in it 4
             // bytes further, after the number of the first chunk: byte 592 of the records.
             // DATASIZE keeps its 5000.
             SetLe(f.File, at(f, "CONFIG", false, kConfigRecord + kConfigBlob + 4), 4999, 4);
         },
         "Поле DATASIZE (5000) не равно длине данных BINARYDATA (4999) — таблица CONFIG, "
         "запись 1"},
        {"value longer than the store",
         [&](TFixture& f) {
             // The same place in the only row of PARAMS: 267 + 259 + 4 = 530. This table has no
             // DATASIZE to disagree with, so the length has to be checked against the size of the
             // store.
             SetLe(f.File, at(f, "PARAMS", false, kParamsRecord + kParamsBlob + 4), 0xFFFFFFF0, 4);
         },
         "длина значения 4294967280 байт больше всего хранилища — таблица PARAMS, файл DBNames"},
        {"name longer than its field",
         [&](TFixture& f) { SetLe(f.File, at(f, "CONFIG", false, kConfigRecord + 1), 129, 2); },
         "Неверное значение поля FILENAME (NVC): длина 129 больше объявленной 128 — таблица "
         "CONFIG, запись 1"},
        {"description without its fields",
         [&](TFixture& f) { replace(f, "{\"Fields\"", "{\"Fielsd\""); },
         "Неверное описание таблицы CONFIG: нет группы Fields"},
        {"unknown field type", [&](TFixture& f) { replace(f, "\"NVC\"", "\"NVX\""); },
         "Неверное описание таблицы CONFIG, поле FILENAME: неизвестный тип NVX"},
        {"index object out of the file", [&](TFixture& f) { replace(f, ",0}\n}", ",99}}"); },
         "Неверное описание таблицы CONFIG: номер объекта 99 вне файла или служебный"},
        {"description cut", [&](TFixture& f) { replace(f, "\"CONFIG\",0,", "\"CONFIG\"}0,"); },
         "Неверное описание таблицы №1: лишний текст после закрывающей скобки"},
    };
    for (const bool later : {false, true}) {
        for (const TDamage& damage : damages) {
            SCOPED_TRACE(std::string(later ? "8.3.8: " : "8.2.14: ") + damage.Name);
            // Built anew for each damage, since Apply changes its bytes in place.
            TFixture f = fixture(later);
            damage.Apply(f);
            if (HasFatalFailure()) return;
            // Opening and reading both tables are inside, as a damage may show at any of these
            // steps. The file is passed as a copy.
            const std::string message = ErrorOf([&] {
                const TFileInfobase infobase = Open(f.File);
                infobase.ReadStoredFiles("CONFIG");
                infobase.ReadStoredFiles("PARAMS");
            });
            // The test is for a null pointer and not for empty text, so that an empty
            // ClassicExpected still takes the place of Expected.
            const std::string expected =
                !later && damage.ClassicExpected ? damage.ClassicExpected : damage.Expected;
            if (expected.empty()) {
                // The undamaged file goes the same way as the others. It shows that the errors of
                // the other cases come from their damage and not from the fixture.
                EXPECT_EQ(message, "");
                continue;
            }
            EXPECT_NE(message.find(expected), std::string::npos) << message;
            EXPECT_NE(message.find("тест.1CD"), std::string::npos) << message;
        }
    }
}

// A source whose bytes change once the reader has read a page: an object's header is
// written between the opening of a table and the end of its reading.
class TChangingSource : public TPageSource {
public:
    // The watched offset is the start of an object's header page. The reader must ask for exactly
    // this offset for the change to take place.
    TChangingSource(TBytes bytes, std::uint64_t watched)
        : bytes_(std::move(bytes)), watched_(watched) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> dest) const override {
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), dest.size(),
                    dest.begin());
        // The bytes are handed over before the change, so the first read sees the old header and
        // the next one the new. The offset is compared first, so other reads are not counted, and
        // the change is made once.
        if (offset == watched_ && ++reads_ == 1) ++bytes_[watched_ + 12];
    }

private:
    // Both this and the counter are mutable because ReadAt is const in the interface, while here a
    // read alters the source.
    mutable TBytes bytes_;
    std::uint64_t watched_;
    mutable int reads_ = 0;
};

TEST(OneCDDamagedFiles, ChangedWhileReadIsRefused) {
    for (const bool later : {false, true}) {
        TOneCDWriter w({.Later = later});
        w.AddStoredFile(w.StoredFileTable("CONFIG"), "root", Pseudorandom(100, 1));
        // Needed for the opening to succeed; an infobase has to have this table.
        w.StoredFileTable("PARAMS");
        const TBytes file = w.Build();
        // The page number becomes an offset by the default page size of each family, 8192 or 4096.
        // Another size would point at a different page and the change would miss the header.
        const std::uint64_t header =
            std::uint64_t{w.Pages().at("CONFIG").Blob} * (later ? 8192 : 4096);
        const TFileInfobase infobase(std::make_unique<TChangingSource>(file, header), "живой.1CD");
        // The opening is outside ErrorOf, so the error has to come from the reading of CONFIG.
        const std::string message = ErrorOf([&] { infobase.ReadStoredFiles("CONFIG"); });
        EXPECT_NE(message.find("Во время чтения изменился объект"), std::string::npos) << message;
        EXPECT_NE(message.find("таблица CONFIG, длинные значения"), std::string::npos) << message;
    }
}

TEST(OneCDDamagedFiles, NotAnInfobase) {
    // The tables have one field and no rows. The refusals below are therefore decided by the names
    // of the tables and not by what they contain.
    const auto tables = [](std::vector<const char*> names) {
        TOneCDWriter w;
        for (const char* name : names)
            w.Table(name, {{"_ID", "B", 16}});
        return w.Build();
    };
    // The order of the checks shows in the messages. A repository is named as such although it
    // also lacks CONFIG, a missing CONFIG is reported before a missing PARAMS, and a repeated
    // name, compared without case, comes before either. The last file has a valid signature but
    // ends after its 8 bytes.
    const std::pair<TBytes, const char*> cases[] = {
        {tables({"DEPOT", "USERS", "OBJECTS", "VERSIONS", "LABELS", "HISTORY"}),
         "Это хранилище конфигурации, а не информационная база 1С:Предприятия — файл тест.1CD"},
        {tables({"CONFIG", "DBSCHEMA"}), "в файле нет таблицы PARAMS"},
        {tables({"_Reference1"}), "в файле нет таблицы CONFIG"},
        {tables({"CONFIG", "config"}), "таблица config описана дважды"},
        {Bytes("1CDBMSV8"), "слишком короткий"},
    };
    for (const auto& [file, expected] : cases) {
        const std::string message = ErrorOf([&] { Open(file); });
        EXPECT_NE(message.find(expected), std::string::npos) << message;
    }
    TTempDir temp;
    // A name that does not exist in the folder and, below, a path that is not a file get different
    // messages.
    EXPECT_NE(ErrorOf([&] { TFileInfobase{temp.Path("нет.1CD")}; }).find("Не удается открыть файл"),
              std::string::npos);
    EXPECT_NE(ErrorOf([&] { TFileInfobase{temp.Path("")}; }).find("Не является файлом"),
              std::string::npos);
}

} // namespace
} // namespace mirovar::test
