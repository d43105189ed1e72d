// The command-line tool as a user runs it: output, exit status, and nothing half-written.

#include "TestSupport.h"

#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "tests/support/PgTestServer.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tools/demo/TradeCompany.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace mirovar::test {
namespace {

struct TRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TRun Cli(const TTempDir& dir, const std::vector<std::string>& args) {
    std::string command = Quote(MIROVAR_CLI);
    for (const auto& a : args)
        command += " " + Quote(a);
    command += " >" + Quote(dir.Path("stdout")) + " 2>" + Quote(dir.Path("stderr")) + " </dev/null";
    const int raw = std::system(command.c_str());
    TRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(dir.Path("stdout"));
    run.err = ReadFile(dir.Path("stderr"));
    return run;
}

std::string Sample(const TTempDir& dir) {
    TContainerWriter writer;
    writer.Add("root", "{1,abc,}");
    writer.Add(W("Справка"), "текст", true);
    return dir.Write("sample.cf", writer.Save());
}

TEST(CliTest, ListPrintsOneLinePerEntry) {
    TTempDir dir;
    const TRun run = Cli(dir, {"list", Sample(dir)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The writer's layout: the table page (16 + 31 + 512), then per element a header page
    // (31 + 20 + name + 4) and a data page of at least 512 bytes.
    EXPECT_EQ(run.out, "root  [0000022F] [0000026E]\n"
                       "Справка  [0000048D] [000004D2]\n");
}

TEST(CliTest, ExtractWritesRawOrInflatedData) {
    TTempDir dir;
    const std::string file = Sample(dir);
    EXPECT_EQ(Cli(dir, {"extract", file, "ROOT"}).out, "{1,abc,}");
    EXPECT_EQ(Cli(dir, {"extract", file, "Справка", "--inflate"}).out, "текст");
    const std::string out = dir.Path("out.bin");
    const TRun run = Cli(dir, {"extract", file, "--inflate", "Справка", "-o", out});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(out), "текст");
}

TEST(CliTest, ErrorsGoToStandardErrorWithStatusOne) {
    TTempDir dir;
    const std::string file = Sample(dir);
    TRawContainer bad;
    bad.FileHeader(0x7FFFFFFF, 0x100);
    const std::string badFile = dir.Write("bad.cf", bad.bytes);
    const std::string missing = dir.Path("missing.cf");
    struct TCase {
        std::vector<std::string> args;
        std::string message;
    };
    const TCase cases[] = {
        {{"list", missing}, "Не найден файл: " + missing},
        {{"list", badFile}, "Неверный формат файла!"},
        {{"extract", file, "nothing"}, "Не найден элемент nothing"},
        {{"extract", file, "root", "--inflate"}, "data error — байт 4 сжатых данных, элемент root"},
        {{"frobnicate"}, "Неизвестная команда frobnicate (см. mirovar-cli --help)"},
        {{}, "Не указана команда (см. mirovar-cli --help)"},
    };
    for (const TCase& k : cases) {
        const TRun run = Cli(dir, k.args);
        EXPECT_EQ(run.status, 1) << k.message;
        EXPECT_EQ(run.out, "") << k.message;
        EXPECT_EQ(run.err, k.message + "\n");
    }
    // A failed extract leaves no output file behind.
    const std::string out = dir.Path("never.bin");
    Cli(dir, {"extract", file, "root", "--inflate", "-o", out});
    EXPECT_FALSE(std::ifstream(out).good());
}

TEST(CliTest, ListShowsTheMessagesOfMalformedTables) {
    TTempDir dir;
    auto withTocHeader = [](std::string header) {
        TRawContainer c;
        c.FileHeader().Text(header).Zeros(64);
        return c.bytes;
    };
    TRawContainer headerOnly;
    headerOnly.FileHeader();
    TRawContainer cutEntry;
    cutEntry.FileHeader().Header(24, 512, 0x7FFFFFFF).Zeros(4);
    const std::string page = " — страница оглавления по смещению 16";
    const std::pair<TBytes, std::string> cases[] = {
        {headerOnly.bytes, "Длина потока недостаточна для чтения заголовка параграфа!" + page},
        {withTocHeader("\n\r0000000c 00000200 7fffffff \r\n"),
         "Неверная структура поля EOL заголовка элемента" + page},
        {withTocHeader("\r\n0000000c 00000200 7fffffff \n\n"),
         "Неверная структура поля EOL1 заголовка элемента" + page},
        {withTocHeader("\r\n0000000c_00000200 7fffffff \r\n"),
         "Неверная структура заголовка элемента: пробелы" + page},
        {withTocHeader("\r\n0000000c 00000200 7fffffgf \r\n"),
         "Ошибочный символ в массиве: 7fffffgf" + page},
        {cutEntry.bytes, "Длина потока недостаточна для чтения заголовка блока данных! — запись "
                         "оглавления по смещению 47"},
    };
    for (const auto& [bytes, message] : cases) {
        const TRun run = Cli(dir, {"list", dir.Write("bad.cf", bytes)});
        EXPECT_EQ(run.status, 1) << message;
        EXPECT_EQ(run.out, "") << message;
        EXPECT_EQ(run.err, message + "\n");
    }
}

TEST(CliTest, TreeAndDbtreePrintWhatTheWindowsShow) {
    TTempDir dir;
    builder::TConfigBuilder b;
    b.Name("Мини");
    b.Enum("Цвета", {"Белый"}).Guid("cccccccc-0000-4000-8000-000000000001");
    const std::string cf = dir.Write("mini.cf", b.ConfigFile());
    const TBytes nested = b.Container();
    const std::string config = dir.Write("config.bin", DeflateRaw(nested.data(), nested.size()));
    const std::string dbnames = dir.Write(
        "dbnames.txt", Bytes("{1,\r\n{cccccccc-0000-4000-8000-000000000001,\"Enum\",7}\r\n}"));

    const TRun tree = Cli(dir, {"tree", cf});
    EXPECT_EQ(tree.status, 0);
    EXPECT_EQ(tree.err, "");
    EXPECT_EQ(tree.out, "Метаданные\n"
                        "  Задача: Мини\n"
                        "    Синоним: \n"
                        "    Комментарий: \n"
                        "    Краткая инф.: \n"
                        "    Подробная инф.: \n"
                        "    Поставщик: \n"
                        "    Версия: \n"
                        "  Константы\n"
                        "  Перечисления\n"
                        "    Цвета\n"
                        "      Белый\n"
                        "  Документы\n");
    const TRun logged = Cli(dir, {"tree", "--log", cf});
    EXPECT_EQ(logged.out, tree.out);
    EXPECT_NE(logged.err.find("\tОбработка завершена\n"), std::string::npos);

    const TRun db =
        Cli(dir, {"dbtree", "--metadata", config, "--dbnames", dbnames, "--name", "Б", "--json"});
    EXPECT_EQ(db.status, 0);
    EXPECT_EQ(db.err, "");
    EXPECT_EQ(
        db.out.rfind("{\"text\":\"Метаданные: Б\",\"children\":[{\"text\":\"Задача: Мини\",", 0),
        0u);
    EXPECT_NE(
        db.out.find("{\"text\":\"Цвета _Enum7\",\"guid\":\"CCCCCCCC-0000-4000-8000-000000000001\","
                    "\"children\":[{\"text\":\"Значения\",\"children\":[{\"text\":\"Белый\","
                    "\"children\":[]}]}]}"),
        std::string::npos);
    EXPECT_EQ(db.out.back(), '\n');

    const TRun dbLogged = Cli(dir, {"dbtree", "--log", "--metadata", config, "--dbnames", dbnames});
    EXPECT_NE(dbLogged.err.find("\t Информация о планах видов характеристик\n"), std::string::npos);

    struct TCase {
        std::vector<std::string> args;
        std::string message;
    };
    const TCase failures[] = {
        {{"dbtree", "--metadata", config},
         "Команда dbtree ожидает --metadata FILE и --dbnames FILE (см. mirovar-cli --help)"},
        {{"dbtree", "--metadata", dbnames, "--dbnames", dbnames},
         "data error — байт 5 сжатых данных"},
        {{"tree", cf, "--frob"}, "Неизвестный параметр --frob (см. mirovar-cli --help)"},
        {{"tree", dir.Path("no.cf")}, "Не найден файл: " + dir.Path("no.cf")},
    };
    for (const TCase& k : failures) {
        const TRun run = Cli(dir, k.args);
        EXPECT_EQ(run.status, 1) << k.message;
        EXPECT_EQ(run.out, "") << k.message;
        EXPECT_EQ(run.err, k.message + "\n");
    }
}

// The sql command against the test command's PostgreSQL server: the tree dbtree prints for
// the same two values, and the password nowhere in what it wrote.
TEST(CliTest, SqlPrintsWhatDbtreePrintsForTheSameValues) {
    const TPgTestServer* server = TPgTestServer::Get();
    if (!server) {
        if (TPgTestServer::Required()) FAIL() << "the PostgreSQL test server is missing";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
    TTempDir dir;
    builder::TConfigBuilder b;
    demo::DescribeTradeCompany(b);
    const TBytes nested = b.Container();
    builder::TDBNamesWriter names;
    names.AddConfiguration(b);
    const TBytes config = DeflateRaw(nested.data(), nested.size());
    const TBytes dbnames = Bytes(names.Text());
    server->CreateInfobase(W("cli демо"), {config, dbnames});
    const std::string configFile = dir.Write("config.bin", config);
    const std::string dbnamesFile = dir.Write("dbnames.txt", dbnames);

    ::setenv("MIROVAR_PASSWORD", server->Password.c_str(), 1);
    const std::vector<std::string> connect = {"sql",    "--postgresql", "--server", server->Host,
                                              "--port", server->Port,   "--database", "cli демо",
                                              "--user", server->User,   "--name",   "Демо"};
    for (const bool json : {false, true}) {
        std::vector<std::string> dbtree = {"dbtree",    "--metadata", configFile,
                                           "--dbnames", dbnamesFile,  "--name", "Демо"};
        std::vector<std::string> sql = connect;
        if (json) {
            dbtree.push_back("--json");
            sql.push_back("--json");
        }
        const TRun expected = Cli(dir, dbtree);
        const TRun run = Cli(dir, sql);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expected.out);
    }

    std::vector<std::string> dumped = connect;
    dumped.insert(dumped.end(), {"--log", "--dump", dir.Path("dump")});
    const TRun logged = Cli(dir, dumped);
    EXPECT_EQ(logged.status, 0);
    EXPECT_NE(logged.err.find("\t Успешное подключение к серверу\n"), std::string::npos);
    EXPECT_EQ(ReadFile(dir.Path("dump/metadata")), std::string(config.begin(), config.end()));
    EXPECT_EQ(ReadFile(dir.Path("dump/DBNames")), std::string(dbnames.begin(), dbnames.end()));

    const std::string wrong = "p;w}d\"'=1-wrong";
    ::setenv("MIROVAR_PASSWORD", wrong.c_str(), 1);
    const TRun refused = Cli(dir, connect);
    ::unsetenv("MIROVAR_PASSWORD");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("Не удалось соединиться с сервером: ", 0), 0u) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);

    for (const std::string& text :
         {logged.out, logged.err, refused.err, ReadFile(dir.Path("dump/metadata")),
          ReadFile(dir.Path("dump/DBNames"))}) {
        EXPECT_EQ(text.find(server->Password), std::string::npos);
        EXPECT_EQ(text.find("p;w}d"), std::string::npos);
    }
}

TEST(CliTest, BasesPrintsTheListWindowsTree) {
    TTempDir dir;
    const std::string list = dir.Write(
        "v8ib.lst", Bytes("\xEF\xBB\xBF[Бухгалтерия]\r\nConnect=Srvr=\"srv\";Ref=\"acc\";\r\n"
                          "ID=id-1\r\nOrderInList=2.5\r\nOrderInTree=1\r\n"
                          "[Склад \"1\"]\nConnect=File=\"/srv/1c\\b\";\nOrderInTree=2\n"));
    const TRun text = Cli(dir, {"bases", list});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "Список ИБ\n  Серверные ИБ\n    Бухгалтерия\n  Файловые ИБ\n"
                        "    Склад \"1\"\n");
    const TRun json = Cli(dir, {"bases", "--json", list});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "{\"server\":[{\"name\":\"Бухгалтерия\",\"isServer\":true,\"server\":\"srv\","
              "\"location\":\"acc\",\"orderInList\":2.5,\"orderInTree\":1,\"folder\":\"\","
              "\"id\":\"id-1\"}],\"file\":[{\"name\":\"Склад \\\"1\\\"\",\"isServer\":false,"
              "\"server\":\"\",\"location\":\"/srv/1c\\\\b\",\"orderInList\":0,"
              "\"orderInTree\":2,\"folder\":\"\",\"id\":\"\"}]}\n");

    // Without a file: the places a list is looked for, under an empty home here.
    const std::string command = "HOME=" + Quote(dir.Path("home")) + " USERPROFILE= " +
                                Quote(MIROVAR_CLI) + " bases >" + Quote(dir.Path("out")) +
                                " 2>" + Quote(dir.Path("err"));
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    EXPECT_EQ(ReadFile(dir.Path("err")), "Не обнаружены ИБ 1С v8.0\n");
    EXPECT_EQ(ReadFile(dir.Path("out")), "");
}

TEST(CliTest, HelpDescribesTheCommands) {
    TTempDir dir;
    const TRun run = Cli(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* word :
         {"list FILE", "extract FILE NAME [-o OUT] [--inflate]", "MIROVAR_PASSWORD",
          "exit status is 1"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

} // namespace
} // namespace mirovar::test
