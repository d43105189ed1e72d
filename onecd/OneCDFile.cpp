/*
 * Opens a 1CD file, builds its table list from the root object, and reads the records and long
 * values of one table at a time. The format is read first, since it decides whether table
 * descriptions lie in objects of their own or in the root's chunk store. Both paths yield UTF-8
 * texts, which one parser turns into tables. A reader then opens a table's objects, and its check
 * for changes belongs after the last read.
 */
#include "onecd/OneCDFile.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "onecd/LittleEndian.h"

#include <algorithm>

namespace mirovar {

namespace {

// Far above any real description, so that a damaged length cannot size the buffer.
constexpr std::size_t kMaxDescriptionLength = 64u << 20;

std::string RootLanguage(ByteSpan head) {
    std::string language(head.begin(), head.end());
    // Cuts the fixed-size field at its first zero byte; with none, find gives npos, the largest
    // value, and the whole field stays.
    language.resize(std::min(language.find('\0'), language.size()));
    return language;
}

// The root begins with the language, the table count, then one number per table.
// The table count of a root whose first bytes are `head`, checked against `size` bytes.
std::uint32_t RootCount(ByteSpan head, std::size_t languageSize, std::uint64_t size,
                        const std::string& what) {
    const std::int32_t count = LeI32(head, languageSize);
    // Callers first make sure that size covers the language and the count, or the subtraction
    // would wrap. With a 32-byte language and 48 bytes in all, 12 remain, enough for 3 tables.
    if (count < 0 || static_cast<std::uint64_t>(count) > (size - languageSize - 4) / 4)
        Fail("Повреждён " + what + ": в нём " + std::to_string(count) +
             " таблиц, а места хватает на " + std::to_string((size - languageSize - 4) / 4));
    return static_cast<std::uint32_t>(count);
}

} // namespace

TOneCDFile::TOneCDFile(const std::string& path) : TOneCDFile(OpenFileSource(path)) {}

// pages_ refers to *source_, so source_ has to be initialised before it.
TOneCDFile::TOneCDFile(std::unique_ptr<TPageSource> source)
    : source_(std::move(source)), pages_{*source_, ReadOneCDFormat(*source_)} {
    ReadTables();
}

void TOneCDFile::ReadTables() {
    TPageClaims claims;
    TObject root(pages_, kRootObjectPage, "корень", claims, true);
    const std::size_t languageSize = pages_.Format.LanguageSize;
    const std::size_t headSize = languageSize + 4;
    std::vector<std::string> texts;
    if (!pages_.Format.Later) {
        // The header pages of the description objects, each a UTF-16LE text.
        if (root.Length() < headSize) root.Damaged("в нём нет списка таблиц");
        TBytes head(headSize);
        root.Read(0, head);
        language_ = RootLanguage(ByteSpan(head).first(languageSize));
        const std::uint32_t count = RootCount(head, languageSize, root.Length(), root.Name());
        TBytes entries(4 * std::size_t{count});
        root.Read(headSize, entries);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t page = LeU32(entries, 4 * i);
            // TObject would refuse these pages too, but testing here blames the root, which holds
            // the bad number.
            if (page < 3 || page >= pages_.Format.PageCount)
                root.Damaged("описание таблицы №" + std::to_string(i + 1) + " на странице " +
                             std::to_string(page) + " вне файла или служебной");
            // Shares the root's claims, so two entries naming the same page fail on the second.
            TObject object(pages_, page, "описание таблицы №" + std::to_string(i + 1), claims);
            if (object.Length() > kMaxDescriptionLength || object.Length() % 2 != 0)
                object.Damaged("неверная длина описания " + std::to_string(object.Length()));
            TBytes text(static_cast<std::size_t>(object.Length()));
            object.Read(0, text);
            texts.push_back(Utf16TextUtf8(text, "описание таблицы №" + std::to_string(i + 1)));
        }
    } else {
        // The root is a chunk store: its list from chunk 1, then one UTF-8 text per table.
        TChunkStore store(root);
        const TBytes head = store.ReadToEnd(1);
        if (head.size() < headSize) root.Damaged("в нём нет списка таблиц");
        language_ = RootLanguage(ByteSpan(head).first(languageSize));
        const std::uint32_t count = RootCount(head, languageSize, head.size(), root.Name());
        for (std::uint32_t i = 0; i < count; ++i) {
            // RootCount was given head.size(), so this entry lies inside head. The store refuses
            // two tables that share a chunk.
            const TBytes text = store.ReadToEnd(LeU32(head, headSize + 4 * std::size_t{i}));
            std::string utf8(text.begin(), text.end());
            if (!IsUtf8(utf8))
                root.Damaged("описание таблицы №" + std::to_string(i + 1) + " не в UTF-8");
            texts.push_back(std::move(utf8));
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        TOneCDTable table = ParseTableDescription(texts[i], i + 1, pages_.Format.PageCount);
        // Looks through the tables added so far, so names that differ only in ASCII case count as
        // duplicates.
        if (FindTable(table.Name))
            Fail("Повреждён список таблиц файла 1CD: таблица " + Win1251ToUtf8(table.Name) +
                 " описана дважды");
        tables_.push_back(std::move(table));
    }
    // Comes last so that a root rewritten while the descriptions were being read is noticed.
    root.CheckUnchanged();
}

// The pointer leads into tables_, so it is valid only as long as this object lives and the list
// does not change.
const TOneCDTable* TOneCDFile::FindTable(std::string_view name) const {
    for (const TOneCDTable& t : tables_)
        if (SameAsciiNoCase(t.Name, name)) return &t;
    return nullptr;
}

// Records and long values are opened on the same claims_, so a page shared by the two is refused.
// claims_ has to be initialised before data_, whose constructor already uses it.
TTableReader::TTableReader(const TOneCDFile& file, const TOneCDTable& table)
    : table_(table), data_(file.Pages(), table.DataObject,
                           "таблица " + Win1251ToUtf8(table.Name) + ", записи", claims_) {
    if (data_.Length() % table.RecordLength != 0)
        Fail("Повреждена таблица " + Win1251ToUtf8(table.Name) + ": длина записей " +
             std::to_string(data_.Length()) + " байт не кратна длине записи " +
             std::to_string(table.RecordLength));
    count_ = data_.Length() / table.RecordLength;
    if (table.BlobObject != 0) {
        blobObject_.emplace(file.Pages(), table.BlobObject,
                            "таблица " + Win1251ToUtf8(table.Name) + ", длинные значения", claims_);
        // The store keeps a reference to *blobObject_, so that object has to be in place first and
        // stay there.
        blobs_.emplace(*blobObject_);
    }
}

bool TTableReader::Read(std::uint64_t index, TBytes& record) {
    record.resize(table_.RecordLength);
    data_.Read(index * table_.RecordLength, record);
    // False for record 0 and for a record whose first byte is not zero, though its bytes are still
    // in `record`. An index at or past the record count does not return false; data_.Read fails.
    return index != 0 && record[0] == 0;
}

TBytes TTableReader::ReadBlob(const TBlobRef& ref) {
    // Comes before the test for a store, so an empty value is fine in a table with no value
    // object. Any other value can be read once per reader, since the store marks its chunks as
    // used.
    if (ref.Length == 0) return {};
    if (!blobs_)
        Fail("Повреждена таблица " + Win1251ToUtf8(table_.Name) +
             ": запись ссылается на значение, а объекта значений у таблицы нет");
    return blobs_->Read(ref.Start, ref.Length);
}

void TTableReader::CheckUnchanged() const {
    data_.CheckUnchanged();
    if (blobObject_) blobObject_->CheckUnchanged();
}

} // namespace mirovar
