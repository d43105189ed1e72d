/*
 * Opens a file infobase, checks that it is one, and reads from it stored files, which may be split
 * over several rows, and the records of extensions. Reading a stored file goes in two passes: the
 * rows are first collected, sorted and checked without their data, then the blobs of the wanted
 * files are read and joined. Each read ends with CheckUnchanged before its result is handed out.
 * Errors gain their place from nested WithWhere calls: the file outside, the table and record or
 * stored file inside.
 */
#include "onecd/FileInfobase.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>

namespace mirovar {

namespace {

// One row of a stored-file table, its data not yet read.
struct TPart {
    std::string Name;
    std::string Key; // the name in capitals, for grouping
    std::int64_t Number = 0;
    TBlobRef Ref;
};

// The place is composed in Windows-1251, the encoding of table.Name, so the literals are converted
// before joining; the texts given to Fail are UTF-8 and convert the name instead.
std::string Where(const TOneCDTable& table, std::uint64_t record) {
    return Utf8ToWin1251("таблица ") + table.Name + Utf8ToWin1251(", запись ") +
           std::to_string(record);
}

const TOneCDField& NeedField(const TOneCDTable& table, std::string_view name) {
    const TOneCDField* field = table.FindField(name);
    if (!field) Fail("В таблице " + Win1251ToUtf8(table.Name) + " нет поля " + std::string(name));
    return *field;
}

// Only ASCII letters change, so names that differ in the case of Cyrillic letters stay separate
// files.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = AsciiUpper(c);
    return upper;
}

// The rows of the table, ordered by name and part, each file's parts checked to run 0, 1, 2...
std::vector<TPart> ReadParts(TTableReader& reader) {
    const TOneCDTable& table = reader.Table();
    const TOneCDField& name = NeedField(table, "FILENAME");
    const TOneCDField& data = NeedField(table, "BINARYDATA");
    const TOneCDField* number = table.FindField("PARTNO");
    const TOneCDField* size = table.FindField("DATASIZE");
    std::vector<TPart> parts;
    TBytes record;
    // Counting starts at 1: record 0 is never taken for a row.
    for (std::uint64_t r = 1; r < reader.RecordCount(); ++r) {
        if (!reader.Read(r, record)) continue;
        WithWhere([&] { return Where(table, r); },
                  [&] {
                      TPart part;
                      const auto text = FieldText(name, record);
                      if (!text || text->empty()) Fail("Пустое имя файла в поле FILENAME");
                      part.Name = *text;
                      part.Key = Upper(part.Name);
                      // Without a PARTNO column every row stays part 0, so a name that occurs
                      // twice is reported below as a part written twice.
                      if (number) {
                          const auto n = FieldInteger(*number, record);
                          if (!n) Fail("Пустой номер части в поле PARTNO");
                          part.Number = *n;
                      }
                      // A null BINARYDATA becomes a default reference instead of an error, and a
                      // null DATASIZE counts as 0 in the comparison.
                      part.Ref = FieldBlob(data, record).value_or(TBlobRef{});
                      if (size) {
                          const auto declared = FieldInteger(*size, record).value_or(0);
                          if (declared != part.Ref.Length)
                              Fail("Поле DATASIZE (" + std::to_string(declared) +
                                   ") не равно длине данных BINARYDATA (" +
                                   std::to_string(part.Ref.Length) + ")");
                      }
                      parts.push_back(std::move(part));
                  });
    }
    // Sorting by Key first puts the parts of one file side by side, which both the check below and
    // ForEachFile rely on.
    std::sort(parts.begin(), parts.end(), [](const TPart& a, const TPart& b) {
        return a.Key != b.Key ? a.Key < b.Key : a.Number < b.Number;
    });
    // Parts 0, 1, 3 stop at the 3, where 2 was expected, and part 2 is reported missing. Parts 0,
    // 1, 1 stop at the second 1: expected is again 2, but the number equals the one before, so
    // part 1 is reported as written twice. A file that starts at 1 lacks part 0.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool first = i == 0 || parts[i].Key != parts[i - 1].Key;
        const std::int64_t expected = first ? 0 : parts[i - 1].Number + 1;
        if (parts[i].Number == expected) continue;
        const std::string file = Win1251ToUtf8(parts[i].Name);
        if (!first && parts[i].Number == parts[i - 1].Number)
            Fail("Повреждена таблица " + Win1251ToUtf8(table.Name) + ": часть " +
                 std::to_string(expected - 1) + " файла " + file + " записана дважды");
        Fail("Повреждена таблица " + Win1251ToUtf8(table.Name) + ": у файла " + file +
             " нет части " + std::to_string(expected));
    }
    return parts;
}

// Calls `each` with the parts of every file: [begin, end) of `parts`.
template <class F> void ForEachFile(const std::vector<TPart>& parts, F&& each) {
    for (std::size_t begin = 0; begin < parts.size();) {
        std::size_t end = begin + 1;
        while (end < parts.size() && parts[end].Key == parts[begin].Key)
            ++end;
        each(begin, end);
        begin = end;
    }
}

// Two digits a byte, the high half first: 0x0A gives "0a".
std::string Hex(const TBytes& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

} // namespace

// The return type is deduced, so this definition has to stand before the first use of InFile.
template <class TAction> decltype(auto) TFileInfobase::InFile(TAction&& action) const {
    return WithWhere([&] { return where_; }, action);
}

// where_ is already needed while file_ is being opened, so the class must declare it before file_:
// members are initialised in the order of declaration.
TFileInfobase::TFileInfobase(const std::string& path)
    : where_(Utf8ToWin1251Lossy("файл " + path)),
      file_(WithWhere([&] { return where_; }, [&] { return TOneCDFile(path); })) {
    InFile([&] { CheckInfobase(); });
}

// Takes over the page source; `name` serves only to name the file in errors.
TFileInfobase::TFileInfobase(std::unique_ptr<TPageSource> source, const std::string& name)
    : where_(Utf8ToWin1251Lossy("файл " + name)),
      file_(WithWhere([&] { return where_; }, [&] { return TOneCDFile(std::move(source)); })) {
    InFile([&] { CheckInfobase(); });
}

// Both tables are required. When both are missing and the file is no repository either, CONFIG is
// the one named.
void TFileInfobase::CheckInfobase() const {
    if (HasTable("CONFIG") && HasTable("PARAMS")) return;
    // A repository keeps its versions in tables of its own and none of an infobase's.
    if (HasTable("DEPOT") && HasTable("VERSIONS") && HasTable("OBJECTS"))
        Fail("Это хранилище конфигурации, а не информационная база 1С:Предприятия");
    Fail(std::string("Это не информационная база 1С:Предприятия: в файле нет таблицы ") +
         (HasTable("CONFIG") ? "PARAMS" : "CONFIG"));
}

// A missing table gives an empty result, not an error. Part numbers are checked for the whole
// table before the filter runs, so a damaged file fails the call even when it is not wanted.
std::vector<TStoredFile> TFileInfobase::ReadStoredFiles(std::string_view table,
                                                        const TStoredFileFilter& wanted) const {
    return InFile([&] {
        std::vector<TStoredFile> files;
        const TOneCDTable* description = file_.FindTable(table);
        if (!description) return files;
        TTableReader reader(file_, *description);
        const std::vector<TPart> parts = ReadParts(reader);
        ForEachFile(parts, [&](std::size_t begin, std::size_t end) {
            // The filter sees the name as its first part spells it, before any blob of the file is
            // read. The return leaves only this lambda, and the next file follows.
            if (wanted && !wanted(parts[begin].Name)) return;
            TStoredFile file{parts[begin].Name, {}};
            for (std::size_t i = begin; i < end; ++i) {
                TBytes data = WithWhere(
                    [&] {
                        return Utf8ToWin1251("таблица ") + description->Name +
                               Utf8ToWin1251(", файл ") + parts[i].Name;
                    },
                    [&] { return reader.ReadBlob(parts[i].Ref); });
                // The first part is moved, so a file kept in one part is not copied; later parts
                // are appended in order of number.
                if (i == begin)
                    file.Data = std::move(data);
                else
                    file.Data.insert(file.Data.end(), data.begin(), data.end());
            }
            files.push_back(std::move(file));
        });
        // Stands after the last blob read, so that the check covers the data as well as the rows.
        reader.CheckUnchanged();
        // The files come in order of their capitalised keys, which can differ from the order of
        // names: "b" comes before "C" by key, but after it by its bytes.
        std::sort(files.begin(), files.end(),
                  [](const TStoredFile& a, const TStoredFile& b) { return a.Name < b.Name; });
        return files;
    });
}

// Ignores ASCII case, as the grouping of parts does. A missing table and a missing file both give
// nullopt.
std::optional<TStoredFile> TFileInfobase::ReadStoredFile(std::string_view table,
                                                         std::string_view name) const {
    std::vector<TStoredFile> files = ReadStoredFiles(
        table, [&](std::string_view candidate) { return SameAsciiNoCase(candidate, name); });
    if (files.empty()) return std::nullopt;
    return std::move(files.front());
}

// Keeps names without a dot: "abc" is taken, "abc.0" is not.
std::vector<TStoredFile> TFileInfobase::ReadConfigElements() const {
    return ReadStoredFiles(
        "CONFIG", [](std::string_view name) { return name.find('.') == std::string_view::npos; });
}

// Counts files, not rows: one in three parts counts once. No blob is read, but broken part
// numbering still fails.
std::size_t TFileInfobase::StoredFileCount(std::string_view table) const {
    return InFile([&] {
        const TOneCDTable* description = file_.FindTable(table);
        if (!description) return std::size_t{0};
        TTableReader reader(file_, *description);
        std::size_t count = 0;
        ForEachFile(ReadParts(reader), [&](std::size_t, std::size_t) { ++count; });
        reader.CheckUnchanged();
        return count;
    });
}

// Extensions come in the order of their records; they are not sorted by Order. A missing table
// gives an empty list.
std::vector<TExtensionInfo> TFileInfobase::ReadExtensions() const {
    return InFile([&] {
        std::vector<TExtensionInfo> extensions;
        const TOneCDTable* table = file_.FindTable("_EXTENSIONSINFO");
        if (!table) return extensions;
        TTableReader reader(file_, *table);
        // Columns are looked up once, before the loop. One the table lacks is a null pointer,
        // tested for each row below.
        const auto field = [&](std::string_view name) { return table->FindField(name); };
        const TOneCDField* id = field("_IDRREF");
        const TOneCDField* version = field("_CONFIGVERSION");
        const TOneCDField* order = field("_EXTENSIONORDER");
        const TOneCDField* name = field("_EXTNAME");
        const TOneCDField* synonym = field("_EXTSYNONYM");
        const TOneCDField* extVersion = field("_EXTVERSION");
        const TOneCDField* safe = field("_SAFEMODE");
        const TOneCDField* profile = field("_SECURITYPROFILENAME");
        const TOneCDField* updated = field("_UPDATETIME");
        const TOneCDField* purpose = field("_EXTENSIONUSEPURPOSE");
        TBytes record;
        for (std::uint64_t r = 1; r < reader.RecordCount(); ++r) {
            if (!reader.Read(r, record)) continue;
            WithWhere([&] { return Where(*table, r); },
                      [&] {
                          TExtensionInfo e;
                          if (id) e.Id = GuidText(FieldBytes(*id, record).value_or(TBytes{}));
                          if (version)
                              e.ConfigVersion =
                                  Hex(FieldBytes(*version, record).value_or(TBytes{}));
                          if (order) e.Order = FieldInteger(*order, record).value_or(0);
                          if (name) e.Name = FieldText(*name, record).value_or("");
                          // The synonym's text lies outside the record, so it takes a second read
                          // through its blob reference; a null reference leaves it empty.
                          if (synonym)
                              if (const auto ref = FieldBlob(*synonym, record))
                                  e.Synonym = Utf16Text(reader.ReadBlob(*ref), "_EXTSYNONYM");
                          if (extVersion) e.Version = FieldText(*extVersion, record).value_or("");
                          if (safe) e.SafeMode = FieldBool(*safe, record).value_or(false);
                          if (profile) e.SecurityProfile = FieldText(*profile, record).value_or("");
                          if (updated)
                              e.UpdateTime = FieldDate(*updated, record).value_or(TOneCDDateTime{});
                          if (purpose) e.Purpose = FieldInteger(*purpose, record).value_or(0);
                          extensions.push_back(std::move(e));
                      });
        }
        reader.CheckUnchanged();
        return extensions;
    });
}

} // namespace mirovar
