// The real file infobases: their rows against the folder forms read out of them, the
// content-addressed rows, the extension, names in mixed case, the repository, and copies
// damaged in a temporary folder.

#include "OneCDTestSupport.h"
#include "base/Files.h"
#include "container/Inflate.h"

#include <array>
#include <map>

namespace mirovar::test {
namespace {

// SHA-1, for the names of CONFIGCAS rows, which are the hash of their data.
std::string Sha1Hex(const TBytes& data) {
    // The five state words start from the standard SHA-1 values. Each 64-byte block below is mixed
    // into them, so the result depends on the order of blocks as well as on their bytes.
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    TBytes m = data;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    // Padding is one 0x80 byte, then zeros up to 56 modulo 64, which leaves exactly 8 bytes in the
    // last block for the bit length. For 100 bytes of data that is 101, then 120, then 128 bytes:
    // two blocks. The length in bits is taken from data before this, as m grows here.
    m.push_back(0x80);
    while (m.size() % 64 != 56)
        m.push_back(0);
    // The length goes in with its highest byte first, as the words of a block are read below.
    for (int i = 7; i >= 0; --i)
        m.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    // The count must stay between 1 and 31, because a shift of a 32-bit value by 32 is undefined.
    // The counts used here are 1, 5 and 30.
    const auto rotl = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (std::size_t block = 0; block < m.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(m[block + 4 * i]) << 24 |
                   static_cast<std::uint32_t>(m[block + 4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(m[block + 4 * i + 2]) << 8 | m[block + 4 * i + 3];
        // Each further word depends on words 3, 8, 14 and 16 places back, so the first sixteen
        // must be filled before this loop.
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            const std::uint32_t f = i < 20   ? ((b & c) | (~b & d))
                                    : i < 40 ? (b ^ c ^ d)
                                    : i < 60 ? ((b & c) | (b & d) | (c & d))
                                             : (b ^ c ^ d);
            const std::uint32_t k = i < 20   ? 0x5A827999
                                    : i < 40 ? 0x6ED9EBA1
                                    : i < 60 ? 0x8F1BBCDC
                                             : 0xCA62C1D6;
            // The sum wraps modulo 2^32, which the algorithm relies on; that is why the types here
            // are uint32_t throughout. It has to be taken before the shift of a to e below
            // overwrites its operands.
            const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // Eight digits for each word, highest four bits first, give 40 characters. The digits are
    // lower case because the result is compared with row names by exact equality.
    for (const std::uint32_t word : h)
        for (int i = 28; i >= 0; i -= 4)
            text += kHex[(word >> i) & 0xF];
    return text;
}

// Keyed by the bare file name, since the folder forms keep one row in one file of that name. The
// map also sorts, which removes the unspecified order of directory_iterator.
std::map<std::string, TBytes> FolderRows(const std::string& dir) {
    std::map<std::string, TBytes> rows;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        rows[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    return rows;
}

// Names are kept as the reader returned them, with their case. If two files had exactly the same
// name, the later would replace the earlier and the names compared would not show it.
std::map<std::string, TBytes> Rows(const std::vector<TStoredFile>& files) {
    std::map<std::string, TBytes> rows;
    for (const TStoredFile& f : files)
        rows[f.Name] = f.Data;
    return rows;
}

// Names only, so that a difference is shown without megabytes of bytes.
std::vector<std::string> Names(const std::map<std::string, TBytes>& rows) {
    std::vector<std::string> names;
    for (const auto& [name, data] : rows)
        names.push_back(name);
    return names;
}

void ExpectSameRows(const std::map<std::string, TBytes>& got,
                    const std::map<std::string, TBytes>& expected) {
    // Both maps are sorted by name, so equal name lists mean equal sets of rows. It must be an
    // ASSERT: at() below throws for a name that got does not have. The ASSERT leaves this helper
    // alone, and the calling test goes on.
    ASSERT_EQ(Names(got), Names(expected));
    for (const auto& [name, data] : expected)
        EXPECT_TRUE(got.at(name) == data) << name;
}

// The GUID that CONFIG's root names, from its packed text {2,<guid>,...}.
std::string RootGuid(const TBytes& packed) {
    // The row is raw deflate data without a zlib header. After inflating, the GUID is the 36
    // characters that follow the three of {2, in the text. An empty string comes back when the
    // mark is not found, and the caller then fails to find an element of that name.
    const TBytes text = InflateRawBuffer(packed.data(), packed.size());
    const std::string s(text.begin(), text.end());
    const std::size_t at = s.find("{2,");
    return at == std::string::npos ? std::string() : s.substr(at + 3, 36);
}

// The repository file is left out on purpose: opening it as an infobase is an error, which
// RepositoryIsRefused checks.
constexpr const char* kInfobases[] = {"82-bar.1CD", "82format-83-fitness.1CD",
                                      "82format-depotv6.1CD", "838-db01-extension.1CD",
                                      "838-depotv5-mixedcase.1CD"};

TEST(OneCDRealFiles, RowsEqualTheFolderForms) {
    REQUIRE_REALDATA(dir);
    const std::pair<const char*, const char*> forms[] = {
        {"82-bar.1CD", "82-bar-infobase"}, {"82format-83-fitness.1CD", "83-fitness-infobase"}};
    for (const auto& [file, folder] : forms) {
        SCOPED_TRACE(file);
        const TFileInfobase infobase(dir + "/1cd/" + file);
        const auto expected = FolderRows(dir + "/" + folder + "/config");
        ExpectSameRows(Rows(infobase.ReadStoredFiles("CONFIG")), expected);

        std::map<std::string, TBytes> elements;
        // An element is a row whose name has no dot. A row such as <guid>.0 is present in the full
        // comparison above and must be absent from ReadConfigElements().
        for (const auto& [name, data] : expected)
            if (name.find('.') == std::string::npos) elements[name] = data;
        ExpectSameRows(Rows(infobase.ReadConfigElements()), elements);

        const TBytes dbnames = ReadWholeFile(dir + "/" + folder + "/params/DBNames");
        // Row names are looked up without regard to case, but the row returned carries the name as
        // stored. Both spellings must therefore give DBNames and the same bytes.
        for (const char* name : {"DBNames", "DBnames"}) {
            const auto row = infobase.ReadStoredFile("PARAMS", name);
            ASSERT_TRUE(row) << name;
            EXPECT_EQ(row->Name, "DBNames");
            EXPECT_TRUE(row->Data == dbnames) << name;
        }
    }
}

// The files without a folder form: every root names a row that exists, DBNames is there,
// and every content-addressed row is named by the hash of what was read.
TEST(OneCDRealFiles, EveryInfobaseGivesItsConfiguration) {
    REQUIRE_REALDATA(dir);
    for (const char* file : kInfobases) {
        SCOPED_TRACE(file);
        const TFileInfobase infobase(dir + "/1cd/" + file);
        const auto elements = Rows(infobase.ReadConfigElements());
        // Checked first because at("root") below would throw on a missing row and hide which
        // infobase lacks it.
        ASSERT_TRUE(elements.count("root") && elements.count("version"));
        const std::string guid = RootGuid(elements.at("root"));
        EXPECT_TRUE(elements.count(guid)) << guid;
        const auto dbnames = infobase.ReadStoredFile("Params", "dbnames");
        ASSERT_TRUE(dbnames);
        // DBNames is kept packed, so reading it as raw deflate data and getting some text out
        // shows that its bytes were joined properly.
        EXPECT_FALSE(InflateRawBuffer(dbnames->Data.data(), dbnames->Data.size()).empty());
        // An infobase without the table gives an empty list here, so the loop does nothing for it.
        // Where rows exist, one wrong or misplaced byte changes the hash, which checks contents
        // without a folder form to compare with.
        for (const TStoredFile& row : infobase.ReadStoredFiles("CONFIGCAS"))
            EXPECT_EQ(Sha1Hex(row.Data), row.Name);
    }
}

TEST(OneCDRealFiles, TableNamesInMixedCase) {
    REQUIRE_REALDATA(dir);
    const TFileInfobase infobase(dir + "/1cd/838-depotv5-mixedcase.1CD");
    const std::pair<const char*, const char*> names[] = {{"CONFIG", "Config"},
                                                         {"params", "Params"},
                                                         {"_EXTENSIONSINFO", "_ExtensionsInfo"},
                                                         {"V8USERS", "v8users"},
                                                         {"ConfigCas", "ConfigCAS"}};
    for (const auto& [asked, written] : names) {
        // The ASSERT protects the next line, which dereferences the result of FindTable.
        ASSERT_TRUE(infobase.HasTable(asked)) << asked;
        EXPECT_EQ(infobase.File().FindTable(asked)->Name, written);
    }
    // One letter more than CONFIG: the lookup has to compare whole names and not their beginnings.
    EXPECT_FALSE(infobase.HasTable("CONFIGS"));
    EXPECT_EQ(infobase.ReadConfigElements().size(), 8u);
    EXPECT_EQ(infobase.StoredFileCount("configsave"), 0u);
    EXPECT_TRUE(infobase.ReadExtensions().empty());
}

TEST(OneCDRealFiles, TheExtensionAndItsSavedChanges) {
    REQUIRE_REALDATA(dir);
    const TFileInfobase infobase(dir + "/1cd/838-db01-extension.1CD");
    EXPECT_EQ(infobase.File().Format().VersionText(), "8.3.8.0");
    EXPECT_EQ(infobase.File().Format().PageSize, 8192u);
    EXPECT_EQ(infobase.StoredFileCount("CONFIG"), 6u);
    // The count and the list read on the next line must agree, as both are in files and not in
    // records.
    EXPECT_EQ(infobase.StoredFileCount("CONFIGSAVE"), 4u);
    EXPECT_EQ(infobase.ReadStoredFiles("CONFIGSAVE").size(), 4u);

    const std::vector<TExtensionInfo> extensions = infobase.ReadExtensions();
    ASSERT_EQ(extensions.size(), 1u);
    const TExtensionInfo& e = extensions[0];
    EXPECT_EQ(e.Id, "f73d6b51-1424-11e8-9468-9344c7f10cc8");
    EXPECT_EQ(e.Name, "ext01");
    // The first 44 characters are 5 of the opening, 36 of the GUID, then a comma, a line feed and
    // a brace. The synonym is returned as its raw serialized text, line feed included, and is not
    // reduced to the caption.
    EXPECT_EQ(e.Synonym.substr(0, 44), "{\"#\",87024738-fc2a-4436-ada1-df79d395c424,\n{");
    EXPECT_NE(e.Synonym.find("{1,\"ru\",\"Ext01\"}"), std::string::npos);
    EXPECT_EQ(e.Version, "");
    EXPECT_EQ(e.Order, 1);
    EXPECT_TRUE(e.SafeMode);
    EXPECT_EQ(e.Purpose, 1);
    EXPECT_EQ(e.UpdateTime, (TOneCDDateTime{2018, 2, 18, 0, 5, 51}));
    // The hash names the extension's row among the content-addressed ones.
    const auto cas = infobase.ReadStoredFile("CONFIGCAS", e.ConfigVersion);
    ASSERT_TRUE(cas);
    EXPECT_EQ(Sha1Hex(cas->Data), e.ConfigVersion);
}

TEST(OneCDRealFiles, RepositoryIsRefused) {
    REQUIRE_REALDATA(dir);
    const std::string path = dir + "/1cd/82format-repository-1cv8ddb.1CD";
    // Constructing the object is enough to raise the error; no table has to be read. The message
    // must also hold the name of the file.
    const std::string message = ErrorOf([&] { TFileInfobase{path}; });
    EXPECT_NE(message.find("хранилище конфигурации"), std::string::npos) << message;
    EXPECT_NE(message.find("82format-repository-1cv8ddb.1CD"), std::string::npos) << message;
    // The same file opens as a .1CD file, with a repository's tables.
    const TOneCDFile file(path);
    EXPECT_TRUE(file.FindTable("DEPOT") && file.FindTable("VERSIONS"));
}

// Copies of a classic and an 8.3.8 file, damaged: each ends in one line that names what.
TEST(OneCDRealFiles, DamagedCopiesEndInOneCleanError) {
    REQUIRE_REALDATA(dir);
    struct TDamage {
        const char* Name;
        // A plain function pointer suffices because the lambdas below capture nothing: what they
        // need comes as arguments. The config argument is taken from the intact file and gives the
        // header pages of the table's objects.
        void (*Apply)(TBytes& file, std::uint32_t pageSize, bool later, const TOneCDTable& config);
        const char* Expected;
    };
    const TDamage damages[] = {
        {"cut inside a page",
         [](TBytes& f, std::uint32_t p, bool, const TOneCDTable&) { f.resize(f.size() - p / 2); },
         "не кратна размеру страницы"},
        {"cut at a page",
         [](TBytes& f, std::uint32_t p, bool, const TOneCDTable&) { f.resize(f.size() - 3 * p); },
         "Файл 1CD обрезан"},
        {"page of CONFIG's records out of the file",
         [](TBytes& f, std::uint32_t p, bool later, const TOneCDTable& t) {
             // The first data page (8.3.8) or allocation page (classic) of the records.
             SetLe(f, t.DataObject * std::size_t{p} + 24, 0x00FFFFFF, 4);
             (void)later;
         },
         "(таблица CONFIG, записи): номер страницы"},
        {"CONFIG's values in a loop",
         [](TBytes& f, std::uint32_t p, bool later, const TOneCDTable& t) {
             // Every chunk after the first points back at chunk 1.
             const std::size_t header = t.BlobObject * std::size_t{p};
             // The object's length is 8 bytes at offset 16 of its header in 8.3.8 and 4 bytes at
             // offset 8 in the classic layout. Divided by the 256 bytes of a chunk it gives the
             // count: 5632 bytes are 22 chunks.
             const std::uint64_t chunks =
                 (later ? GetLe(f, header + 16, 8) : GetLe(f, header + 8, 4)) / 256;
             // The first 4 bytes of a chunk hold the number of the next one. A value that begins
             // in chunk 1 and goes on to another chunk comes back to chunk 1, so following the
             // links would not end.
             for (std::uint64_t chunk = 2; chunk < chunks; ++chunk)
                 SetLe(f, ObjectByte(f, p, later, t.BlobObject, chunk * 256), 1, 4);
         },
         "(таблица CONFIG, длинные значения): цепочка блоков"},
        {"huge length of CONFIG's records",
         [](TBytes& f, std::uint32_t p, bool later, const TOneCDTable& t) {
             // Both lengths are far more than the file can hold: 2^40 bytes, and just under 4 GiB,
             // which is near the limit of the classic 4-byte field.
             if (later)
                 SetLe(f, t.DataObject * std::size_t{p} + 16, 1ULL << 40, 8);
             else
                 SetLe(f, t.DataObject * std::size_t{p} + 8, 0xFFFFFF00, 4);
         },
         "(таблица CONFIG, записи): длина"},
    };
    TTempDir temp;
    for (const char* name : {"82-bar.1CD", "838-db01-extension.1CD"}) {
        const std::string path = dir + "/1cd/" + name;
        // The undamaged file supplies the page size, the family and the header pages. They cannot
        // be taken from the copy, which may no longer open.
        const TOneCDFile intact(path);
        const TOneCDTable config = *intact.FindTable("CONFIG");
        for (const TDamage& damage : damages) {
            SCOPED_TRACE(std::string(name) + ": " + damage.Name);
            // Read anew for each damage, so that damages do not add up.
            TBytes bytes = ReadWholeFile(path);
            damage.Apply(bytes, intact.Format().PageSize, intact.Format().Later, config);
            // Each round writes to the same name in the temporary folder. The infobase of the
            // round before lived inside its lambda and is already destroyed by then.
            const std::string copy = temp.Write(name, bytes);
            // Opening and reading share one lambda, so the message is checked in the same way
            // whichever of the two raises the error.
            const std::string message = ErrorOf([&] {
                const TFileInfobase infobase(copy);
                infobase.ReadStoredFiles("CONFIG");
            });
            EXPECT_NE(message.find(damage.Expected), std::string::npos) << message;
            EXPECT_NE(message.find(copy), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

} // namespace
} // namespace mirovar::test
