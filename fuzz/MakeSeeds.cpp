// Writes a small seed corpus for the fuzz targets: containers made by the writer (one page,
// several table pages, chained data, a nested deflated container), brace texts, generated
// configurations, and the hostile inputs that once cost gigabytes or broke messages.

#include "base/Encoding.h"
#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tools/demo/TradeCompany.h"
#include "tools/hostile/HostileFiles.h"
#include "tools/onecdwriter/OneCDWriter.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace mirovar;

static void Write(const std::filesystem::path& path, const TBytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

int main(int argc, char** argv) {
    if (argc != 9) return 2;
    const std::filesystem::path containers = argv[1], texts = argv[2], models = argv[3],
                                dbnames = argv[4], connections = argv[5], lists = argv[6],
                                commands = argv[7], statements = argv[8];
    for (const auto& folder :
         {containers, texts, models, dbnames, connections, lists, commands, statements})
        std::filesystem::create_directories(folder);

    // A whole configuration, and a small one, for the model; their DBnames texts.
    builder::TConfigBuilder demo;
    mirovar::demo::DescribeTradeCompany(demo);
    Write(models / "demo", demo.Container());
    builder::TConfigBuilder small;
    small.Name("Мини");
    auto& goods = small.Catalog("Товары");
    goods.Attribute("Код", builder::TType::String(5));
    goods.TabularPart("Цены").Attribute("Цена", builder::TType::Number(10, 2));
    small.AccumRegister("Остатки").Dimension("Товар", builder::TType::Ref(goods.RefType()));
    small.CharPlan("Свойства").Pattern(builder::TType::String(10)).TypeIds({goods.RefType()});
    Write(models / "small", small.Container());
    // Names and synonyms that a spreadsheet would run as formulas, for the mapping's CSV.
    builder::TConfigBuilder formulas;
    formulas.Name("=1+1");
    auto& hyperlink = formulas.Catalog("Ссылки").Synonym("=HYPERLINK(\"http://x\",\"y\")");
    int attribute = 0;
    for (const char* text : {"+1+1", "-2+3", "@SUM(A1)", "\t=1", "\r=1", "=1,\"2\""})
        hyperlink.Attribute("Р" + std::to_string(++attribute), builder::TType::String(5))
            .Synonym(text);
    Write(models / "formulas", formulas.Container());
    for (const auto* b : {&demo, &small}) {
        builder::TDBNamesWriter names;
        names.AddConfiguration(*b);
        const std::string text = names.Text();
        Write(dbnames / (b == &demo ? "demo" : "small"), TBytes(text.begin(), text.end()));
    }

    const std::string description =
        "\xEF\xBB\xBF{2,{{1,{\"#\",9cd510cd},{0,{0,{0,0,e1cb5f7a-8a39-4a5e-9a3c-3f25a7b1d0e4},"
        "\"Config\",{1,\"ru\",\"" +
        Win1251ToUtf8(Utf8ToWin1251("Конфигурация")) +
        "\"},\"\"}}}},\r\n"
        "{\"a{b}\"\"c\",-1,?}}";
    TContainerWriter nested;
    nested.Add("root", "\xEF\xBB\xBF{2,e1cb5f7a-8a39-4a5e-9a3c-3f25a7b1d0e4,}");
    nested.Add("e1cb5f7a-8a39-4a5e-9a3c-3f25a7b1d0e4", description);
    const TBytes inner = nested.Save();

    TContainerWriter simple;
    simple.Add("metadata", inner, true);
    simple.Add("version", "{{216,0}}");
    Write(containers / "simple", simple.Save());
    Write(containers / "nested", inner);

    TContainerWriter paged({.TocPageSize = 64, .DataPageSize = 48});
    for (int i = 0; i < 20; ++i)
        paged.Add("e" + std::to_string(i), description, i % 2 == 0);
    Write(containers / "paged", paged.Save());
    TContainerWriter wide64({.TocPageSize = 48, .DataPageSize = 64});
    wide64.Add("root", "{2,guid,}", true);
    wide64.Add("version", "{216,0}", true);
    wide64.Add("data", std::string(200, 'w'));
    Write(containers / "wide64", wide64.SaveBehind(simple));
    // The layout of 8.1 and later: no "metadata" element, every element deflated.
    TContainerWriter later;
    later.Add("version", "\xEF\xBB\xBF{\r\n{216,0}\r\n}", true);
    later.Add("root", "\xEF\xBB\xBF{2,e1cb5f7a-8a39-4a5e-9a3c-3f25a7b1d0e4,}", true);
    later.Add("e1cb5f7a-8a39-4a5e-9a3c-3f25a7b1d0e4", "\xEF\xBB\xBF" + description, true);
    Write(models / "later", later.Save());
    // The demo in the layout of 8.3, as a file and an infobase of it hold it, and its DBnames
    // of that version.
    builder::TConfigBuilder demo83;
    mirovar::demo::DescribeTradeCompany(demo83);
    demo83.Format(TConfigVersion::V83);
    Write(models / "demo83", demo83.ConfigFile());
    builder::TDBNamesWriter names83(TConfigVersion::V83);
    names83.AddConfiguration(demo83);
    const std::string text83 = names83.TextOfLaterFormat();
    Write(dbnames / "demo83", TBytes(text83.begin(), text83.end()));

    Write(texts / "description", TBytes(description.begin(), description.end()));
    const std::string example = "{1,{\"S\",10,0},\"Date\",{{2},3}}\r\n";
    Write(texts / "example", TBytes(example.begin(), example.end()));

    const std::string connectionTexts[] = {
        "Provider=SQLOLEDB.1;Password=***;Persist Security Info=True;User ID=sa;Initial "
        "Catalog=\"base\";Data Source=host\\inst",
        "Driver={PostgreSQL Unicode};Server=h;Port=5432;Database={a;b};UID=u;PWD={p}}w}",
        "Data Source='a;b';Integrated Security=SSPI;Initial Catalog=\"x\"\"y\"",
        "[global]\n tds version = 7.4\n[myserver]\n host = h\n",
    };
    int n = 0;
    for (const std::string& text : connectionTexts)
        Write(connections / ("text" + std::to_string(n++)), TBytes(text.begin(), text.end()));

    const std::string list = "\xEF\xBB\xBF[Srv]\r\nConnect=Srvr=\"host\";Ref=\"base\";\r\n"
                             "ID=96485120-9b3e-458f-abd7-03f07bc9a224\r\nOrderInList=1.5\r\n"
                             "Folder=/\r\nOrderInTree=16640\r\n[File]\r\n"
                             "Connect=File=\"C:\\db\";\r\nOrderInTree=2\r\n";
    Write(lists / "list", TBytes(list.begin(), list.end()));

    // Statements as a trace records them: names bare, bracketed, quoted and qualified, in
    // literals and comments too.
    const std::string sqlTexts[] = {
        "SELECT T1._IDRRef, T1._Fld6, T2._Fld7RRef FROM dbo._Reference5 T1 WITH(NOLOCK) "
        "LEFT OUTER JOIN [dbo].[_Reference5_VT8] T2 ON T2.[_Reference5_IDRRef] = T1._IDRRef "
        "WHERE T1._Code = '_Fld6' -- _Fld7\r\n",
        "exec sp_executesql N'SELECT \"_fld6\" FROM \"_reference5\" /* _Fld6 /* nested */ */ "
        "WHERE _Period >= @P1',N'@P1 datetime2(3)','4024-01-01'",
        "select $$_Fld6$$, E'_Fld6\\'' , _Fld60_TYPE, _Fld60_N, _Fld60_S, _Fld60_RRRef "
        "from _InfoReg9 where _Fld999 is null",
    };
    n = 0;
    for (const std::string& text : sqlTexts)
        Write(statements / ("sql" + std::to_string(n++)), TBytes(text.begin(), text.end()));
    // SQL text as DBAs save it: UTF-16 with a byte-order mark either way round (a surrogate
    // pair, an unpaired surrogate), UTF-8 behind its mark.
    const std::string utf16le("\xFF\xFE_\0F\0l\0d\0006\0 \0\x3D\xD8\x00\xDE\x00\xD8", 20);
    const std::string utf16be("\xFE\xFF\0_\0F\0l\0d\0006\x04\x10", 14);
    const std::string utf8bom = "\xEF\xBB\xBFSELECT _Fld6 FROM _Reference5 -- \xD1\x86";
    for (const std::string* text : {&utf16le, &utf16be, &utf8bom})
        Write(statements / ("encoded" + std::to_string(n++)), TBytes(text->begin(), text->end()));

    // The whole command-line road: configuration files and stored values as they come, and
    // the hostile inputs at the sizes that once cost gigabytes.
    Write(commands / "demo.cf", demo.ConfigFile());
    const TBytes demoContainer = demo.Container();
    Write(commands / "demo.config", DeflateRaw(demoContainer.data(), demoContainer.size()));
    Write(commands / "small.cf", small.ConfigFile());
    // What opening errors explain: an empty container, brace text and an archive in its place.
    TBytes emptyContainer = {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x02, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    Write(commands / "empty-container.cf", emptyContainer);
    const std::string braces = "\xEF\xBB\xBF{1,{cccccccc-0000-4000-8000-000000000001,\"Enum\",7}}";
    Write(commands / "braces.cf", TBytes(braces.begin(), braces.end()));
    Write(commands / "archive.cf", TBytes{'P', 'K', 3, 4, 0, 0});
    // The same stored values in file infobases: the demo of 8.0 in its one row, and of 8.3 in
    // a row per element, the larger ones in parts.
    {
        builder::TDBNamesWriter names;
        names.AddConfiguration(demo);
        const std::string text = names.Text();
        onecdwriter::TOneCDWriter w({.Later = false, .Version = {8, 0, 3, 0}});
        w.AddStoredFile(w.StoredFileTable("CONFIG", false), "metadata",
                        DeflateRaw(demoContainer.data(), demoContainer.size()));
        w.AddStoredFile(w.StoredFileTable("PARAMS", false), "DBnames",
                        TBytes(text.begin(), text.end()));
        Write(commands / "demo80.1CD", w.Build());
    }
    {
        const auto deflated = [](const std::string& plain) {
            return DeflateRaw(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
        };
        onecdwriter::TOneCDWriter w({.Later = true, .PageSize = 4096});
        auto& config = w.StoredFileTable("Config");
        for (const auto& [name, element] : demo83.LaterElementTexts())
            w.AddStoredFile(config, name, deflated(element), 2000);
        w.StoredFileTable("ConfigSave");
        w.AddStoredFile(w.StoredFileTable("Params"), "DBNames", deflated(text83));
        Write(commands / "demo83.1CD", w.Build());
    }
    Write(commands / "simple.cf", simple.Save());
    const TBytes zeros = hostile::DeflateZeros(1ULL << 30);
    TContainerWriter bomb;
    bomb.Add("metadata", zeros);
    Write(commands / "bomb.cf", bomb.Save());
    Write(commands / "bomb.config", zeros);
    Write(commands / "shared-header.cf", hostile::SharedHeaderToc());
    Write(commands / "overlapping-headers.cf", hostile::OverlappingHeaderToc());
    Write(commands / "repeated-object.cf", hostile::RepeatedObject());
    Write(commands / "deep.cf", hostile::DeepNesting());
    Write(commands / "deep-just-over.cf", hostile::DeepNesting(10001));
    const std::pair<const char*, TBytes> hostileCases[] = {
        {"page-size-limit", hostile::TocWithHeader("\r\n00000000 80000000 7fffffff \r\n")},
        {"line-break-in-field", hostile::TocWithHeader("\r\n0000\n00g 00000200 7fffffff \r\n")},
        {"header-at-36", hostile::EntryWithHeaderAt(36)},
        {"forged-name", hostile::NamedElement("evil\nmetadata  [00000000] [00000000]")},
        {"escape-name", hostile::NamedElement("\x1b]0;owned\x07x")},
        {"shared-header-small", hostile::SharedHeaderToc(100, 1000)},
        {"overlapping-small", hostile::OverlappingHeaderToc(100, 2000)},
        {"bomb-small", hostile::DeflateBomb(64 << 20)},
    };
    for (const auto& [name, bytes] : hostileCases) {
        Write(containers / name, bytes);
        Write(commands / name, bytes);
    }
    const std::string deepText(20000, '{');
    Write(texts / "deep", TBytes(deepText.begin(), deepText.end()));
    std::string wide;
    for (int i = 0; i < 2000; ++i)
        wide += "{}";
    Write(texts / "wide", TBytes(wide.begin(), wide.end()));
    return 0;
}
