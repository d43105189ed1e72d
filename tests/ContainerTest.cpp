/*
 * Exercises the element container from raw bytes up to whole files: parsing its table of contents,
 * writing it, loading it through the readers, and the file-writing helpers beside them. Images
 * come from TRawContainer piece by piece, from TContainerWriter or from the hostile builders;
 * TFileParagraphList parses them directly or inside TFileReader and TSQLReader, and its items then
 * lead to the element data. Offsets in the 32-bit images follow from a 16-byte file header,
 * 31-byte page headers and 12-byte entries; the 64-bit form uses 20, 55 and 24. Failures are
 * compared by exact message, in many tests together with the place they report.
 */
#include "TestSupport.h"

#include "base/Files.h"
#include "container/BlockHeaders.h"
#include "container/ContainerWriter.h"
#include "container/DataItems.h"
#include "container/ElementSet.h"
#include "container/FileProcessor.h"
#include "container/HexFields.h"
#include "container/Inflate.h"
#include "container/Paragraphs.h"
#include "container/SQLConfigProcessor.h"
#include "tools/hostile/HostileFiles.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirovar::test {
namespace {

// The eight digits are the bits of a signed 32-bit number, so FFFFFFFF, 4294967295 unsigned, reads
// as 4294967295 - 2^32 = -1, and ABCD0123 is negative as well. A bad digit raises an error in both
// functions: LetterToByte names the single character, HexFieldToInt quotes the eight characters it
// was given.
TEST(HexFieldsTest, ConvertsDigitsAndReportsTheWholeField) {
    EXPECT_EQ(LetterToByte('0'), 0);
    EXPECT_EQ(LetterToByte('f'), 15);
    EXPECT_EQ(LetterToByte('C'), 12);
    EXPECT_EQ(ErrorOf([] { LetterToByte('g'); }), "Неверный символ в LetterToByte: [g]");
    EXPECT_EQ(HexFieldToInt("0000001F"), 31);
    EXPECT_EQ(HexFieldToInt("7fffffff"), 0x7FFFFFFF);
    EXPECT_EQ(HexFieldToInt("FFFFFFFF"), -1);
    EXPECT_EQ(HexFieldToInt("aBcD0123"), static_cast<std::int32_t>(0xABCD0123));
    EXPECT_EQ(ErrorOf([] { HexFieldToInt("0000g000"); }), "Ошибочный символ в массиве: 0000g000");
}

// A one-page table of contents at 16 with the given entries, followed by the element pages.
TRawContainer OnePageToc(const std::vector<std::string>& names) {
    // The page body is 512 bytes, room for 42 entries of 12 bytes (504). With more names the later
    // entries would be copied over the pages that follow the table.
    TRawContainer c;
    c.FileHeader();
    const auto tocAt = c.Here();
    // The data size counts just the bytes in use, 12 for each name, while the page size fixes the
    // space reserved. The body is zeroed first because the element offsets are not known until
    // their pages have been appended.
    c.Header(static_cast<std::int32_t>(names.size() * 12), 512, 0x7FFFFFFF).Zeros(512);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto header = c.Here();
        c.NamePage(names[i]);
        const auto data = c.Here();
        c.DataPage("data of " + names[i]);
        TRawContainer entry;
        entry.Entry(header, data);
        // Entry i lies behind the 31-byte page header at tocAt + 31 + i * 12; with tocAt = 16 the
        // second entry starts at 16 + 31 + 12 = 59. Copying over the reserved zeros keeps the
        // file's length, so offsets already taken with Here() stay right.
        std::copy(entry.bytes.begin(), entry.bytes.end(), c.bytes.begin() + tocAt + 31 + i * 12);
    }
    return c;
}

TEST(ParagraphsTest, ReadsEntriesNamesAndFindsThemIgnoringAsciiCase) {
    const TRawContainer c = OnePageToc({"root", "version", W("Справка")});
    const TFileParagraphList toc(c.Span());
    ASSERT_EQ(toc.Count(), 1u);
    const TFileParagraph& page = toc.Paragraph(0);
    EXPECT_EQ(page.DataSize, 36);
    EXPECT_EQ(page.PageSize, 512);
    // The header holds 7FFFFFFF as its successor, and the parsed page gives that end mark as 0.
    EXPECT_EQ(page.NextPage, 0);
    ASSERT_EQ(page.Items.Count(), 3u); // data size 36: three entries, no last entry
    EXPECT_FALSE(page.Items.Item(2).IsLast);
    EXPECT_EQ(page.Items.Item(2).Name, W("Справка"));
    const TDataItem* root = toc.FindItem("ROOT");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name, "root");
    // FindItem returns a pointer to the entry held by the list itself, not to a copy, so the
    // address can be compared and is tied to the list's lifetime.
    EXPECT_EQ(toc.FindItem("Version"), &page.Items.Item(1));
    EXPECT_EQ(toc.FindItem(W("справка")), nullptr); // Cyrillic is not folded
    EXPECT_EQ(toc.FindItem("roo"), nullptr);
}

// Any one of three signs makes an entry the last of its page: header offset 0, header offset
// 7FFFFFFF, or an end mark other than 7FFFFFFF. Such an entry is kept in the list with an empty
// name, so it counts as an item and a search for "" returns it.
TEST(ParagraphsTest, LastEntriesEndTheirPageAndAreFoundByEmptyName) {
    struct TCase {
        const char* name;
        std::uint32_t header, mark;
    };
    for (const TCase& k : {TCase{"header offset 0", 0, 0x7FFFFFFF},
                           TCase{"header offset 7FFFFFFF", 0x7FFFFFFF, 0x7FFFFFFF},
                           TCase{"end mark not 7FFFFFFF", 600, 0}}) {
        TRawContainer c;
        // Data size 48 announces four entries. Entry 1 is the last one, so the count must be 2:
        // the valid entry written behind it, and the zeros after that, are not read even though
        // the data size covers them.
        c.FileHeader().Header(48, 512, 0x7FFFFFFF);
        const std::size_t tocData = c.Here();
        c.Zeros(512);
        const auto header = c.Here();
        c.NamePage("a").DataPage("x");
        TRawContainer entries;
        // In the third case the header offset 600 would be an ordinary one; the mark 0 alone ends
        // the page, and the name stays empty instead of being looked up at 600.
        entries.Entry(header, header).Entry(k.header, 0, k.mark).Entry(header, header);
        std::copy(entries.bytes.begin(), entries.bytes.end(), c.bytes.begin() + tocData);
        const TFileParagraphList toc(c.Span());
        const TDataItemList& items = toc.Paragraph(0).Items;
        ASSERT_EQ(items.Count(), 2u) << k.name;
        EXPECT_TRUE(items.Item(1).IsLast) << k.name;
        EXPECT_EQ(items.Item(1).Name, "") << k.name;
        EXPECT_EQ(toc.FindItem(""), &items.Item(1)) << k.name;
        EXPECT_EQ(toc.ItemCount(), 2u) << k.name;
    }
}

// Each page here has a data size of its own, 12, so it is read by itself. The last entry on the
// first page ends that page but not the chain, which gives two pages with one item each.
TEST(ParagraphsTest, PagewiseChainEndsOnEitherNoPageMark) {
    for (const char* end : {"7fffffff", "00000000"}) {
        TRawContainer c;
        c.FileHeader();
        // The second page starts right behind the first: 16 bytes of file header, 31 of page
        // header and a 12-byte body put it at 59. The first header must carry this number before
        // the second page exists, so it is computed rather than taken with Here().
        const auto second = 16 + 31 + 12;
        c.Header(12, 12, second).Entry(0, 0); // a page with one last entry
        c.Text("\r\n0000000c 0000000c ").Text(end).Text(" \r\n").Entry(0, 0);
        const TFileParagraphList toc(c.Span());
        EXPECT_EQ(toc.Count(), 2u) << end;
        EXPECT_EQ(toc.ItemCount(), 2u) << end;
    }
}

// With data size 0 on a table's first page, the entries begin four bytes into the body and the
// page size bounds the reading. The marker DEADBEEF fills those four bytes; read as an entry's
// header offset, it would shift every following field.
TEST(ParagraphsTest, PageWithDataSizeZeroReadsFromFourBytesOn) {
    TRawContainer c;
    c.FileHeader().Header(0, 512, 0x7FFFFFFF);
    const std::size_t body = c.Here();
    c.Zeros(512);
    const auto header = c.Here();
    c.NamePage("meta");
    const auto second = c.Here();
    c.NamePage("more").DataPage("1");
    TRawContainer entries;
    entries.Int32(0xDEADBEEF).Entry(header, header).Entry(second, header);
    std::copy(entries.bytes.begin(), entries.bytes.end(), c.bytes.begin() + body);
    const TFileParagraphList toc(c.Span());
    const TDataItemList& items = toc.Paragraph(0).Items;
    ASSERT_EQ(items.Count(), 3u); // two live entries, then zeros: a last entry
    EXPECT_EQ(items.Item(0).Name, "meta");
    EXPECT_TRUE(items.Item(2).IsLast);
}

// A 16-byte name field is too short to hold a name. This is no error: the name comes out empty,
// yet the entry is not a last one, because its header offset and end mark are ordinary. An empty
// name therefore does not prove that IsLast is set.
TEST(ParagraphsTest, ShortNameFieldGivesAnEmptyName) {
    TRawContainer c;
    c.FileHeader().Header(12, 512, 0x7FFFFFFF);
    const std::size_t body = c.Here();
    c.Zeros(512);
    const auto header = c.Here();
    c.Header(16, 16, 0x7FFFFFFF).Zeros(16);
    TRawContainer entry;
    entry.Entry(header, header);
    std::copy(entry.bytes.begin(), entry.bytes.end(), c.bytes.begin() + body);
    const TFileParagraphList toc(c.Span());
    EXPECT_EQ(toc.Paragraph(0).Items.Item(0).Name, "");
    EXPECT_FALSE(toc.Paragraph(0).Items.Item(0).IsLast);
}

TEST(ParagraphsTest, MalformedTablesFailWithTheirMessages) {
    auto withTocHeader = [](std::string header) {
        TRawContainer c;
        c.FileHeader().Text(header).Zeros(64);
        return c;
    };
    // The table fills bytes 16 to 58, so the element header lands at 59. A negative nameSize
    // leaves that header out, for the case whose entry points past the end of the file; with 100,
    // just 8 bytes follow the header, so the name field runs out of the container.
    auto pointingTo = [](std::uint32_t header, std::int32_t nameSize) {
        TRawContainer c;
        c.FileHeader().Header(12, 12, 0x7FFFFFFF).Entry(header, 0);
        if (nameSize >= 0) c.Header(nameSize, nameSize, 0x7FFFFFFF).Zeros(8);
        return c;
    };
    TRawContainer cutEntry;
    // Two entries are announced but 4 bytes follow the page header, so the first entry, at 16 + 31
    // = 47, is already cut off.
    cutEntry.FileHeader().Header(24, 512, 0x7FFFFFFF).Zeros(4);
    TRawContainer loop;
    // The page names offset 16, its own header, as its successor.
    loop.FileHeader().Header(12, 12, 16).Entry(0, 0);
    TRawContainer headerOnly;
    headerOnly.FileHeader();

    // The page or entry where the table breaks is the error's place.
    const TErrorPlace page{.OffsetIn = TOffsetIn::TocPage, .Offset = 16};
    const auto header = [](std::uint64_t offset) {
        return TErrorPlace{.OffsetIn = TOffsetIn::ElementHeader, .Offset = offset};
    };
    struct TCase {
        const char* name;
        TRawContainer container;
        std::string message;
        TErrorPlace place;
    };
    // Unprintable bytes appear escaped in the messages, a line feed as \n. The entry pointing at
    // 36 takes the middle of the table's page header for an element header: the digits of a header
    // start 2 bytes in, so bytes 38 to 45 are read, giving "ffffff", a space and a carriage
    // return. The digits are reported there although the two bytes before them are no CR LF
    // either. The looping chain reports no place, hence the empty braces.
    const TCase cases[] = {
        {"no page header", headerOnly, "Длина потока недостаточна для чтения заголовка параграфа!",
         page},
        {"no CR LF at the start", withTocHeader("\n\r0000000c 00000200 7fffffff \r\n"),
         "Неверная структура поля EOL заголовка элемента", page},
        {"no CR LF at the end", withTocHeader("\r\n0000000c 00000200 7fffffff \n\n"),
         "Неверная структура поля EOL1 заголовка элемента", page},
        {"a space missing", withTocHeader("\r\n0000000c_00000200 7fffffff \r\n"),
         "Неверная структура заголовка элемента: пробелы", page},
        {"letter g in the data size", withTocHeader("\r\n0000000g 00000200 7fffffff \r\n"),
         "Ошибочный символ в массиве: 0000000g", page},
        {"a line break in the data size", withTocHeader("\r\n0000\n00g 00000200 7fffffff \r\n"),
         "Ошибочный символ в массиве: 0000\\n00g", page},
        {"entry cut off",
         cutEntry,
         "Длина потока недостаточна для чтения заголовка блока данных!",
         {.OffsetIn = TOffsetIn::TocEntry, .Offset = 47}},
        {"element header outside", pointingTo(5000, -1),
         "Заголовок элемента выходит за границы контейнера", header(5000)},
        {"name field outside", pointingTo(59, 100), "Имя элемента выходит за границы контейнера",
         header(59)},
        {"element header inside the table's page header",
         TRawContainer{hostile::EntryWithHeaderAt(36)}, "Ошибочный символ в массиве: ffffff \\r",
         header(36)},
        {"chain back to a page read", loop, "Цепочка страниц оглавления зациклена", {}},
    };
    for (const TCase& k : cases)
        EXPECT_EQ(RaisedOf([&] { TFileParagraphList toc(k.container.Span()); }),
                  (TRaised{k.message, k.place}))
            << k.name;
}

// Entries may not claim more than the file holds: one header named by many entries, or
// headers whose name fields overlap, would cost memory many times the file's size.
TEST(ParagraphsTest, EntriesClaimHeadersOfTheirOwn) {
    struct TCase {
        const char* name;
        TBytes bytes;
        std::string message;
        std::uint64_t header; // the header it fails at
    };
    // The shared header sits right behind the table: three entries of 12 bytes from offset 47 end
    // at 83, the offset the error reports.
    const TCase cases[] = {
        {"one header for every entry", hostile::SharedHeaderToc(3, 10),
         "Несколько записей оглавления указывают на один заголовок элемента", 83},
        {"overlapping name fields", hostile::OverlappingHeaderToc(40, 4000),
         "Заголовки элементов перекрываются: их имена не умещаются в контейнере", 535},
    };
    for (const TCase& k : cases)
        EXPECT_EQ(RaisedOf([&] { TFileParagraphList toc(k.bytes); }),
                  (TRaised{k.message, {.OffsetIn = TOffsetIn::ElementHeader, .Offset = k.header}}))
            << k.name;
}

// A page size at the 32-bit limit must not wrap into a count of entries.
TEST(ParagraphsTest, PageSizeAtTheLimitReadsNoEntries) {
    // Read as a signed 32-bit number, 80000000 is -2147483648. Data size 0 makes the entries start
    // four bytes in, and -2147483648 - 4 wraps in 32 bits to 2147483644, which would pass for
    // about 179 million entries. The page itself is still listed, with none.
    const TBytes bytes = hostile::TocWithHeader("\r\n00000000 80000000 7fffffff \r\n");
    const TFileParagraphList toc(bytes);
    ASSERT_EQ(toc.Count(), 1u);
    EXPECT_EQ(toc.ItemCount(), 0u);
}

// Thousands of elements over pages of several sizes, including sizes that split entries.
TEST(ParagraphsTest, TableOverManyPagesIsOneStream) {
    // None of these sizes is a multiple of 12: 512 holds 42 entries and 8 bytes of the next, 100
    // holds 8 and 4 bytes, 4096 holds 341 and 4 bytes. Entries that cross a page boundary must be
    // joined from both pages.
    for (std::uint32_t pageSize : {512u, 100u, 4096u}) {
        TContainerWriter writer({.TocPageSize = pageSize});
        const int count = 3000;
        for (int i = 0; i < count; ++i)
            writer.Add("element-" + std::to_string(i), "#" + std::to_string(i));
        const TBytes bytes = writer.Save();
        const TFileParagraphList toc(bytes);
        // The division rounds up: 3000 entries take 36000 bytes, which makes 71 pages of 512, 360
        // of 100 or 9 of 4096.
        EXPECT_EQ(toc.Count(), (count * 12 + pageSize - 1) / pageSize) << pageSize;
        ASSERT_EQ(toc.ItemCount(), static_cast<std::size_t>(count)) << pageSize;
        int index = 0;
        for (const TFileParagraph& page : toc)
            for (const TDataItem& item : page.Items)
                ASSERT_EQ(item.Name, "element-" + std::to_string(index++)) << pageSize;
        // With 512-byte pages entry 42 covers stream bytes 504 to 515 and is split between the
        // first two pages, while 43 is the first to lie wholly in the second.
        for (int i : {0, 42, 43, 1000, count - 1}) {
            const TDataItem* item = toc.FindItem("ELEMENT-" + std::to_string(i));
            ASSERT_NE(item, nullptr) << pageSize << " " << i;
            const TItemBuffer data = CopyItemData(bytes, *item);
            // CopyItemData returns one byte more than the element's data, so the last byte is
            // dropped before comparing.
            EXPECT_EQ(std::string(data.Data.begin(), data.Data.end() - 1), "#" + std::to_string(i));
        }
        EXPECT_EQ(toc.Paragraph(1).DataSize, 0) << "continuation pages carry data size 0";
    }
}

TEST(ParagraphsTest, BrokenStreamChainsFail) {
    TContainerWriter writer;
    for (int i = 0; i < 100; ++i)
        writer.Add("e" + std::to_string(i), "x");
    const TBytes good = writer.Save();
    // The temporary list is gone after this statement; the offset has been copied out by then.
    const std::size_t second = TFileParagraphList(good).Paragraph(1).HeaderOffset;
    auto withNext = [&](std::size_t page, const char* next) {
        TBytes bytes = good;
        // The successor field starts 20 bytes into the header, after CR LF, two 8-digit fields and
        // their two spaces. Exactly 8 characters are copied, so the string's terminator does not
        // overwrite the space behind it.
        std::copy(next, next + 8, bytes.begin() + page + 20);
        return bytes;
    };
    // Hexadecimal 10 is offset 16, the first page again.
    const TBytes loops = withNext(second, "00000010");
    EXPECT_EQ(ErrorOf([&] { TFileParagraphList toc(loops); }),
              "Цепочка страниц оглавления зациклена");
    // The first page's data size covers 100 entries, 1200 bytes. An end mark on the second page
    // stops the chain before that many bytes have been gathered, which is an error and not a
    // shorter table.
    const TBytes ends = withNext(second, "7fffffff");
    EXPECT_EQ(ErrorOf([&] { TFileParagraphList toc(ends); }),
              "Цепочка страниц оглавления обрывается");
    const TBytes outside = withNext(16, "7ffffff0");
    EXPECT_EQ(ErrorOf([&] { TFileParagraphList toc(outside); }),
              "Длина потока недостаточна для чтения заголовка параграфа!");
}

TEST(ContainerWriterTest, RoundTripKeepsNamesAndData) {
    // At 64 bytes a page, the 5000-byte text needs 79 pages, so reading it back means following a
    // chain and cutting the last page at the data size.
    for (std::uint32_t dataPage : {0u, 64u}) {
        TContainerWriter writer({.TocPageSize = 512, .DataPageSize = dataPage});
        std::string big(5000, 'z');
        // The letters repeat every 26 bytes, and 64 is not a multiple of 26, so neighbouring
        // 64-byte pages differ. Two of them exchanged, or one read twice, would show in the
        // comparison.
        for (std::size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>('a' + i * 7 % 26);
        writer.Add("root", "{1,guid,}");
        writer.Add(W("Имя с пробелом"), big);
        writer.Add("metadata", big, /*deflate=*/true);
        writer.Add("empty", "");
        const TBytes bytes = writer.Save();
        TMemoryStream stream(bytes);
        // Built from an lvalue, the reader leaves the stream its bytes, which the moving reader
        // below still needs. The toc reference points into this reader and is valid while it
        // lives.
        const TSQLReader reader(stream);
        const TFileParagraphList& toc = reader.Paragraphs();
        ASSERT_EQ(toc.ItemCount(), 4u);
        auto data = [&](const std::string& name) {
            const TItemBuffer b = CopyItemData(reader.Memory(), *toc.FindItem(name));
            return std::string(b.Data.begin(), b.Data.end() - 1);
        };
        EXPECT_EQ(data("root"), "{1,guid,}");
        EXPECT_EQ(data(W("Имя с пробелом")), big) << dataPage;
        EXPECT_EQ(data("empty"), "");
        const TBytes inflated = InflateItemData(reader.Memory(), *toc.FindItem("metadata"));
        EXPECT_EQ(std::string(inflated.begin(), inflated.end()), big);
        // Taken over instead of copied: the same bytes and table, the stream left empty.
        const TSQLReader taken(std::move(stream));
        // Looking at the stream after the move is intended: being left empty is part of what the
        // moving constructor promises here.
        EXPECT_EQ(stream.Size(), 0u);
        EXPECT_TRUE(
            std::equal(taken.Memory().begin(), taken.Memory().end(), bytes.begin(), bytes.end()));
        EXPECT_EQ(ElementListing(taken.Paragraphs(), "\n"), ElementListing(toc, "\n"));
    }
}

TEST(ReadersTest, FileHeaderChecks) {
    TTempDir dir;
    TRawContainer fifteen;
    // FileHeader() returns the container itself, so the resize cuts this object one byte short of
    // a full file header.
    fifteen.FileHeader().bytes.resize(15);
    TRawContainer secondIs256;
    secondIs256.FileHeader(0x7FFFFFFF, 0x100);
    TRawContainer sixteen;
    sixteen.FileHeader();
    TRawContainer freeListBeyond = OnePageToc({"a"});
    // The file's first value is little-endian. With these bytes it is at least FFF0, or 65520,
    // whatever the untouched third byte holds, and so lies beyond this small file.
    freeListBeyond.bytes[0] = 0xF0, freeListBeyond.bytes[1] = 0xFF, freeListBeyond.bytes[3] = 0;
    TRawContainer savedInPlace = OnePageToc({"a"});
    // The first value becomes 40 hexadecimal, offset 64, which is inside the file and therefore
    // accepted.
    savedInPlace.bytes[0] = 0x40, savedInPlace.bytes[1] = 0, savedInPlace.bytes[2] = 0;
    savedInPlace.bytes[3] = 0;

    struct TCase {
        const char* name;
        TBytes bytes;
        TRaised error;
    };
    const TCase cases[] = {
        {"15 bytes", fifteen.bytes, {"Неверный формат файла!"}},
        {"second value 0x100", secondIs256.bytes, {"Неверный формат файла!"}},
        {"header alone",
         sixteen.bytes,
         {"Длина потока недостаточна для чтения заголовка параграфа!",
          {.OffsetIn = TOffsetIn::TocPage, .Offset = 16}}},
        {"free-list head outside the file", freeListBeyond.bytes, {"Неверный формат файла!"}},
        {"free-list head inside the file", savedInPlace.bytes, {}},
    };
    for (const TCase& k : cases) {
        const std::string path = dir.Write("file.cf", k.bytes);
        // The constructor does not look at the contents; the checks happen in Load(), so only that
        // call is expected to raise.
        TFileReader reader(path);
        EXPECT_EQ(RaisedOf([&] { reader.Load(); }), k.error) << k.name;
        // An empty message in a case stands for success, so Loaded() must be true exactly for
        // those cases and stay false after a failed load.
        EXPECT_EQ(reader.Loaded(), k.error.Message.empty()) << k.name;
        TMemoryStream stream(k.bytes);
        EXPECT_EQ(RaisedOf([&] { TSQLReader sql(stream); }), k.error) << k.name;
        // The readers that take the bytes over check them alike.
        EXPECT_EQ(RaisedOf([&] { TSQLReader sql(TMemoryStream(k.bytes)); }), k.error) << k.name;
        // The bytes are copied into a temporary first, because this constructor takes over what it
        // is given and the case is still in use.
        EXPECT_EQ(RaisedOf([&] { TSQLReader sql(TBytes(k.bytes)); }), k.error) << k.name;
    }
}

TEST(ReadersTest, MissingUnreadableAndReloadedFiles) {
    TTempDir dir;
    const std::string missing = dir.Path("нет.cf");
    EXPECT_EQ(ErrorOf([&] { TFileReader reader(missing); }), "Не найден файл: " + missing);

    // A folder exists, so the constructor accepts it and the failure comes from Load(). The
    // message is checked by a fragment, as its remainder is not fixed here. After the failure the
    // table of contents is refused too.
    TFileReader folder(dir.Path(""));
    EXPECT_NE(ErrorOf([&] { folder.Load(); }).find("Не удается"), std::string::npos);
    EXPECT_FALSE(folder.Loaded());
    EXPECT_EQ(ErrorOf([&] { folder.Paragraphs(); }), "Файл не загружен");

    TContainerWriter writer;
    writer.Add("root", "{}");
    const std::string path = dir.Write("a.cf", writer.Save());
    TFileReader reader(path);
    reader.Load();
    // The writer keeps its elements after Save(), so the second image holds root and version. It
    // goes to the same path, where the reader must pick it up on its next Load().
    writer.Add("version", "{}");
    dir.Write("a.cf", writer.Save());
    reader.Load(); // a second load replaces memory and table of contents
    EXPECT_TRUE(reader.Loaded());
    EXPECT_EQ(reader.Paragraphs().ItemCount(), 2u);
    EXPECT_TRUE(reader.HasContainerHeader());
    EXPECT_NE(reader.Paragraphs().FindItem("version"), nullptr);
}

// A write that the process does not live to finish leaves no temporary file: a write past the
// file size limit here raises SIGTERM in the middle of it.
TEST(FileWritingTest, AStoppedWriteLeavesNothingBehind) {
    TTempDir dir;
    const std::string out = dir.Write("out", Bytes("old"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction onLimit {};
        // By default SIGXFSZ would end the process on its own. Turning it into SIGTERM, raised
        // from inside the write call, tests how the writer cleans up when it is terminated
        // halfway.
        onLimit.sa_handler = [](int) { ::raise(SIGTERM); };
        ::sigaction(SIGXFSZ, &onLimit, nullptr);
        // The limit of 4096 bytes is far below the 1 MiB written, so the signal arrives after part
        // of the data is already on disk. Both the signal handler and the limit belong to the
        // child; the test process keeps its own.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const TBytes data(1 << 20, 'x');
        // No exception may leave this block: unwinding the child through the test would run the
        // destructor of dir and remove the folder that the parent still examines. _exit skips
        // destructors and exit handlers for the same reason, and its status 0 fails the parent's
        // check that a signal ended the child.
        try {
            WriteWholeFile(out, data);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The cleanup must not swallow the signal: the parent has to see SIGTERM as the cause of
    // death, not an ordinary exit.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
        names.push_back(entry.path().filename().string());
    // The folder must hold the target alone, and that with its old text: new data may not reach
    // the target before the write is complete.
    EXPECT_EQ(names, std::vector<std::string>{"out"});
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

// The listing's private folder and file: created for the owner alone, an open folder closed,
// no symbolic link followed, neither for the folder nor for the file.
TEST(FileWritingTest, PrivateFilesFollowNoLinks) {
    TTempDir dir;
    // lstat describes a link itself rather than what it points to, so a link put in place of the
    // folder or file could not pass with its target's mode.
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode;
    };
    // The parent folder data does not exist yet either, so the first write has to create both
    // levels.
    const std::string folder = dir.Path("data/Mirovar");
    WritePrivateFile(folder, "listing.txt", Bytes("one"));
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);
    EXPECT_EQ(modeOf(folder + "/listing.txt") & 0777, 0600u);
    ::chmod(folder.c_str(), 0755);
    // The folder was opened to 0755 just above; writing into an existing folder must bring it back
    // to 0700, not merely set the mode on creation.
    WritePrivateFile(folder, "listing.txt", Bytes("two"));
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);
    std::ifstream in(folder + "/listing.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two");

    const std::string victim = dir.Write("victim", Bytes("keep"));
    ::symlink(victim.c_str(), (folder + "/linked.txt").c_str());
    EXPECT_EQ(ErrorOf([&] { WritePrivateFile(folder, "linked.txt", Bytes("x")); }),
              "Не удалось записать файл " + folder + "/linked.txt: это символьная ссылка");
    const std::string elsewhere = dir.Path("elsewhere");
    ::mkdir(elsewhere.c_str(), 0755);
    const std::string linkedFolder = dir.Path("data/Linked");
    ::symlink(elsewhere.c_str(), linkedFolder.c_str());
    EXPECT_EQ(ErrorOf([&] { WritePrivateFile(linkedFolder, "listing.txt", Bytes("x")); }),
              "Не удалось записать файл " + linkedFolder +
                  "/listing.txt: папка файла — символьная ссылка");
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    // The mode is checked as well as the contents: tightening the folder's permissions before
    // noticing the link would have changed the link's target to 0700.
    EXPECT_EQ(modeOf(elsewhere) & 0777, 0755u);
}

TEST(ReadersTest, TheSixtyFourBitFormatIsNamedNotRead) {
    TContainerWriter placeholder;
    placeholder.Add("version", "{}");
    TRawContainer c;
    c.bytes = placeholder.Save();
    // Seven bytes of padding put the 64-bit header right behind neither the placeholder nor a
    // round offset, so it has to be searched for.
    c.Zeros(7);
    // The 8.3.16+ header: int64 -1, page size, two more int32, then a 55-byte page header.
    c.Int32(0xFFFFFFFF).Int32(0xFFFFFFFF).Int32(512).Int32(0x3F).Int32(0);
    c.Text("\r\n00000000000005E8 0000000000010000 FFFFFFFFFFFFFFFF \r\n").Zeros(64);
    const std::string expected =
        "Файл в формате 8.3.16+ (64-разрядный контейнер): этот формат не поддерживается";
    TMemoryStream stream(c.bytes);
    EXPECT_EQ(ErrorOf([&] { TSQLReader sql(stream); }), expected);
    // Eight 0xFF bytes alone are no such header.
    TRawContainer ordinary = OnePageToc({"a"});
    // The zeros leave room for a complete header, so the search must reject these bytes for
    // lacking a page header, not for running out of data.
    ordinary.Int32(0xFFFFFFFF).Int32(0xFFFFFFFF).Zeros(100);
    EXPECT_FALSE(FindContainer64(ordinary.bytes).has_value());
}

// Elements handed over with bytes of their own are found, read and named in errors as the
// entries of a container written from them in the same order are, a name given twice too.
TEST(ElementSetTest, ElementsOfTheirOwnAreFoundAndReadAsTheirContainersEntries) {
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"root", "{2,x}"}, {"Version", "v"},       {"abc", "first"}, {"ABC", "second"},
        {"abc", "third"},  {"broken", "\xFF\xFF"}, {"empty", ""},    {"x.0", "a module"},
    };
    TContainerWriter writer;
    std::vector<TNamedElements::TNamed> named;
    for (const auto& [name, data] : stored) {
        writer.Add(name, data);
        // The span points into the string held by stored, which must outlive named and rows.
        // Taking it from a copy of the pair would leave it dangling after the loop step.
        named.push_back(
            {name, ByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())});
    }
    const TBytes image = writer.Save();
    const TFileParagraphList toc(image);
    const TContainerElements container(toc, image);
    const TNamedElements rows(named);
    // Puts the outcome of a lookup into one string: the name as stored, the plain bytes, and the
    // message from inflating them. Comparing these strings checks both kinds of set at once,
    // including which of the entries abc, ABC and abc a search picks, without fixing that choice
    // here.
    const auto read = [](const TElementSet& set, std::string_view name) -> std::string {
        const TElementSet::TElement* element = set.Find(name);
        if (!element) return "none";
        std::string text;
        ElementTextInto(set, *element, text);
        const std::string inflated = ErrorOf([&] { InflateElementData(set, *element); });
        // The stream that keeps its block says the same.
        EXPECT_EQ(ErrorOf([&] { InflateElementStream(set, *element); }), inflated) << name;
        return std::string(element->Name) + ": " + text + " | " + inflated;
    };
    for (const char* name :
         {"root", "ROOT", "version", "abc", "Abc", "broken", "empty", "x.0", "x", "missing", ""})
        EXPECT_EQ(read(rows, name), read(container, name)) << name;
    // The search ignores case, but the result and the error name the element as stored, Version.
    // Its data, the letter v, was added without deflating, so inflating it fails while the plain
    // text is still returned.
    EXPECT_EQ(read(rows, "VERSION"),
              "Version: v | data error — байт 1 сжатых данных, элемент Version");
}

} // namespace
} // namespace mirovar::test

namespace mirovar::test {
namespace {

TEST(WideContainerTest, TheFileReaderReadsTheContainerBehindThePlaceholder) {
    TContainerWriter::TOptions options;
    options.TocPageSize = 48; // two entries a page: the table chains its pages
    options.DataPageSize = 512;
    TContainerWriter writer(options);
    const std::string big(3000, 'q');
    writer.Add("root", "{2,guid,}", /*deflate=*/true);
    writer.Add(W("Справка"), big);
    writer.Add("version", "{216,0}", /*deflate=*/true);
    TContainerWriter placeholder;
    placeholder.Add("version", "{}");
    TTempDir dir;
    // SaveBehind writes the 64-bit container after the placeholder's image, so the file begins as
    // an ordinary 32-bit one.
    TFileReader reader(dir.Write("wide.cf", writer.SaveBehind(placeholder)));
    reader.Load();
    EXPECT_TRUE(reader.Wide());
    const TFileParagraphList& toc = reader.Paragraphs();
    ASSERT_EQ(toc.ItemCount(), 3u);
    // Three 24-byte entries take 72 bytes, more than one page of 48, so the table spans at least
    // two pages.
    EXPECT_GT(toc.Count(), 1u);
    const TBytes root = InflateItemData(reader.Memory(), *toc.FindItem("ROOT"));
    EXPECT_EQ(std::string(root.begin(), root.end()), "{2,guid,}");
    const TItemBuffer help = CopyItemData(reader.Memory(), *toc.FindItem(W("Справка")));
    EXPECT_EQ(std::string(help.Data.begin(), help.Data.end() - 1), big);
    // The listing gives offsets within the 64-bit container.
    const std::string listing = ElementListing(toc, "\n");
    EXPECT_EQ(listing.substr(0, 6), "root  ");
    // The name and two spaces fill six characters, so the bracket with the offset must open at
    // index 6.
    EXPECT_EQ(listing.find("[0000"), 6u) << listing;

    // The same file without its real container is the placeholder alone, of the 32-bit form.
    TFileReader ordinary(dir.Write("plain.cf", placeholder.Save()));
    ordinary.Load();
    EXPECT_FALSE(ordinary.Wide());
    EXPECT_NE(ordinary.Paragraphs().FindItem("version"), nullptr);
}

TEST(WideContainerTest, MalformedWideTablesFailAsThe32BitOnesDo) {
    TContainerWriter::TOptions options;
    options.TocPageSize = 48;
    options.Wide = true;
    TContainerWriter writer(options);
    for (int i = 0; i < 6; ++i)
        writer.Add("e" + std::to_string(i), "x");
    const TBytes good = writer.Save();
    // Here the 64-bit container stands alone: its table starts right after its own 20-byte header,
    // and the layout argument selects the wide field widths.
    const TFileParagraphList toc(good, 20, &kLayout64);
    ASSERT_EQ(toc.ItemCount(), 6u);
    // Six entries of 24 bytes fill three pages of 48, so ending the chain at this second page
    // leaves entries unread.
    const std::size_t second = toc.Paragraph(1).HeaderOffset;
    // Field offsets in a 55-byte header: data size at 2, page size at 19, successor at 36.
    auto with = [&](std::size_t at, const char* field) {
        TBytes bytes = good;
        // The length comes from the field itself, so the same helper can replace a 16-digit number
        // or the single space at offset 18.
        std::copy(field, field + std::strlen(field),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    const TErrorPlace first{.OffsetIn = TOffsetIn::TocPage, .Offset = 20};
    const struct {
        const char* name;
        TBytes bytes;
        TRaised error;
    } cases[] = {
        {"loop", with(second + 36, "0000000000000014"), {"Цепочка страниц оглавления зациклена"}},
        {"end", with(second + 36, "FFFFFFFFFFFFFFFF"), {"Цепочка страниц оглавления обрывается"}},
        {"outside",
         with(20 + 36, "7FFFFFFFFFFFFFF0"),
         {"Длина потока недостаточна для чтения заголовка параграфа!"}},
        {"spaces", with(20 + 18, "x"), {"Неверная структура заголовка элемента: пробелы", first}},
        {"digits",
         with(20 + 2, "00000000000000g0"),
         {"Ошибочный символ в массиве: 00000000000000g0", first}},
        {"huge size",
         with(20 + 2, "FFFFFFFFFFFFFFF0"),
         {"Страница оглавления выходит за границы контейнера"}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(RaisedOf([&] { TFileParagraphList t(k.bytes, 20, &kLayout64); }), k.error)
            << k.name;

    // An element whose data run past the container.
    TContainerWriter one(TContainerWriter::TOptions{512, 0, true});
    one.Add("a", "abc");
    TBytes bytes = one.Save();
    // The table is read while the image is still sound. The damage comes afterwards and in place,
    // so the image is neither moved nor resized and item stays usable.
    const TFileParagraphList single(bytes, 20, &kLayout64);
    const TDataItem& item = *single.FindItem("a");
    // The digits go to offset 2 of the data header, its data size, and make it 4294967295. Cut to
    // 32 bits that would be -1, so the bounds check has to work on the full 64-bit value.
    const std::string huge = "00000000FFFFFFFF";
    std::copy(huge.begin(), huge.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(item.DataAddr + 2));
    EXPECT_EQ(RaisedOf([&] { CopyItemData(bytes, item); }),
              (TRaised{"Данные элемента выходят за границы контейнера", {.Element = "a"}}));
}

} // namespace
} // namespace mirovar::test
