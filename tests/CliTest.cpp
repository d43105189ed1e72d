// The command-line tool as a user runs it: output, exit status, and nothing half-written.

#include "TestSupport.h"

#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "mapping/MappingFile.h"
#include "mapping/ViewScript.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/stored/OdbcSource.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/RequireServer.h"
#include "tests/support/TdsResponder.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tools/demo/TradeCompany.h"
#include "tools/fixtures/StoredValues.h"
#include "tools/hostile/HostileFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mirovar::test {
namespace {

// The result of one run of the tool. A status of -1 stands for a run that did not end by an
// ordinary exit, so it matches neither 0 (success), 1 (failure) nor 2 (usage error), the values
// the tests expect. Both streams are kept apart because many tests demand that one of them be
// exactly empty.
struct TRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Sanitizers reserve terabytes of address space: a limit on it would stop them, not the tool.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The `__has_feature` call has an `#if` of its own: a preprocessor without it could not parse the
// call, even when a `defined` test joined by `&&` came first.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// `shell` runs before the tool in the same shell: a limit, a user to run as.
TRun Cli(const TTempDir& dir, const std::vector<std::string>& args, const std::string& shell = "") {
    // The prefix goes in unquoted, so a caller must end it so that the tool's path can follow:
    // "ulimit -v 524288; " closes a command of its own, while "LC_ALL=C " is an assignment for the
    // tool alone. The path and the arguments are quoted, which lets Cyrillic names, spaces and
    // quotes reach the tool unchanged.
    std::string command = shell + ShellQuote(MIROVAR_CLI);
    for (const auto& a : args)
        command += " " + ShellQuote(a);
    // Both captures lie in the test's folder under fixed names and are overwritten by the next
    // call, so tests must not name their own files `stdout` or `stderr`. Standard input is empty:
    // a command that reads it meets the end of input instead of waiting on a terminal.
    command += " >" + ShellQuote(dir.Path("stdout")) + " 2>" + ShellQuote(dir.Path("stderr")) +
               " </dev/null";
    const int raw = std::system(command.c_str());
    TRun run;
    // `std::system` returns a wait status, not an exit code; the macros take it apart. Without
    // `WIFEXITED` a run ended by a signal could pass for an ordinary failure.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadText(dir.Path("stdout"));
    run.err = ReadText(dir.Path("stderr"));
    return run;
}

// Writes the container that several tests share. `root` is stored as plain text and `Справка`
// deflated, so a test has one element that `--inflate` restores and one on which it fails. The
// element offsets that the list test expects depend on this order, these names and these sizes.
std::string Sample(const TTempDir& dir) {
    TContainerWriter writer;
    writer.Add("root", "{1,abc,}");
    writer.Add(W("Справка"), "текст", true);
    return dir.Write("sample.cf", writer.Save());
}

// The expected offsets can be recomputed. The table page ends at 16 + 31 + 512 = 559, or 0x22F,
// where the header of `root` starts. That header takes 31 + 20 + 8 + 4 = 63 bytes, the name being
// UTF-16, so its data starts at 0x26E. The data page adds 31 + 512 = 543, giving 0x48D; the header
// of `Справка`, with 14 bytes of name, takes 69 and leads to 0x4D2.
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
    // `ROOT` finds the element stored as `root`: names are matched without regard to case. The
    // output is compared whole, so a line break added after the data would fail here.
    EXPECT_EQ(Cli(dir, {"extract", file, "ROOT"}).out, "{1,abc,}");
    EXPECT_EQ(Cli(dir, {"extract", file, "Справка", "--inflate"}).out, "текст");
    const std::string out = dir.Path("out.bin");
    // Here `--inflate` comes before the element name and `-o` after it, where the call above has
    // the option last: options may stand among the positional arguments. With `-o` the data goes
    // to the file and standard output stays empty.
    const TRun run = Cli(dir, {"extract", file, "--inflate", "Справка", "-o", out});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadText(out), "текст");
}

TEST(CliTest, ErrorsGoToStandardErrorWithTheirStatus) {
    TTempDir dir;
    const std::string file = Sample(dir);
    TRawContainer bad;
    // Just the file header is written, with nothing after it. With these two values the tool says
    // the file is no container at all, whereas the default header, used alone in the malformed
    // table test, is reported as an empty container.
    bad.FileHeader(0x7FFFFFFF, 0x100);
    const std::string badFile = dir.Write("bad.cf", bad.bytes);
    const std::string missing = dir.Path("missing.cf");
    const std::string folder = std::filesystem::path(missing).parent_path().string();
    // `message` is compared with the whole of standard error after one line break is added, so a
    // second line of advice is part of it, set off by `\n`. The status defaults to 1; rows for a
    // wrong command line give 2.
    struct TCase {
        std::vector<std::string> args;
        std::string message; // the line of what to do after it, where there is one
        int status = 1;
    };
    // The row that inflates `root` fails because Sample stored that element as plain text: its
    // bytes are handed to the decompressor and break as compressed data, and the message names
    // both the byte and the element.
    const TCase cases[] = {
        {{"list", missing},
         "Не найден файл: " + missing + "\nВ папке " + folder +
             " нет файла missing.cf: проверьте имя файла"},
        {{"list", badFile},
         "Неверный формат файла!\nФайл " + badFile +
             ": это не контейнер 1С:Предприятия 8; откройте файл конфигурации (*.cf), внешней "
             "обработки (*.epf) или отчёта (*.erf)"},
        {{"extract", file, "nothing"}, "Не найден элемент nothing"},
        {{"extract", file, "root", "--inflate"}, "data error — байт 4 сжатых данных, элемент root"},
        {{"frobnicate"}, "Неизвестная команда frobnicate (см. mirovar-cli --help)", 2},
        {{}, "Не указана команда (см. mirovar-cli --help)", 2},
    };
    for (const TCase& k : cases) {
        const TRun run = Cli(dir, k.args);
        EXPECT_EQ(run.status, k.status) << k.message;
        EXPECT_EQ(run.out, "") << k.message;
        EXPECT_EQ(run.err, k.message + "\n");
    }
    // A failed extract leaves no output file behind.
    const std::string out = dir.Path("never.bin");
    Cli(dir, {"extract", file, "root", "--inflate", "-o", out});
    // Opening for reading does not create a file, so a stream that is not good shows that
    // `never.bin` is absent. A file created before the data had been inflated would be left
    // behind, empty or cut short, and be found here.
    EXPECT_FALSE(std::ifstream(out).good());
}

TEST(CliTest, ListShowsTheMessagesOfMalformedTables) {
    TTempDir dir;
    // Builds a file whose table page header, placed right after the 16 bytes of the file header,
    // is the given text. A well-formed one has 31 characters: a line break, three fields of eight
    // hex digits with a space after each, and a line break. Each caller spoils one part, so each
    // message can be tied to one check; the zeros keep the file from ending too soon.
    auto withTocHeader = [](std::string header) {
        TRawContainer c;
        c.FileHeader().Text(header).Zeros(64);
        return c.bytes;
    };
    TRawContainer headerOnly;
    headerOnly.FileHeader();
    TRawContainer cutEntry;
    // The header promises 24 bytes of table but 4 follow it. Reading the first entry, at 16 + 31 =
    // 47, therefore runs out of data, and 47 is the offset the message gives.
    cutEntry.FileHeader().Header(24, 512, 0x7FFFFFFF).Zeros(4);
    const std::string page = " — страница оглавления по смещению 16";
    const std::pair<TBytes, std::string> cases[] = {
        {headerOnly.bytes, "Длина потока недостаточна для чтения заголовка параграфа!" + page +
                               "\nФайл " + dir.Path("bad.cf") +
                               " — пустой контейнер: в нём нет ни одного элемента, открывать "
                               "нечего; сохраните конфигурацию заново"},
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
        // Each case is written over the same `bad.cf`. The expected text for the empty container
        // already holds that path, so the name here and the one in the table must stay equal.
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
    // The identifier is fixed rather than generated because the DBNames text below has to refer to
    // the same object; that pairing is what later yields `_Enum7`.
    b.Enum("Цвета", {"Белый"}).Guid("cccccccc-0000-4000-8000-000000000001");
    const std::string cf = dir.Write("mini.cf", b.ConfigFile());
    // The same configuration is needed in two forms: `tree` takes a whole configuration file,
    // while `dbtree` takes the stored value, which is the nested container compressed as raw
    // deflate data.
    const TBytes nested = b.Container();
    const std::string config = dir.Write("config.bin", DeflateRaw(nested.data(), nested.size()));
    // DBNames is given as plain text here, while StoredAsInfobase writes it deflated and with a
    // byte order mark; `dbtree` accepts both forms.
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
    // With `--all` the tree also has the empty section `Справочники`, and the values of an
    // enumeration move under a node `Значения`. In the plain tree above, `Белый` hangs directly
    // from `Цвета`.
    const TRun all = Cli(dir, {"tree", "--all", cf});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("\n  Справочники\n  Перечисления\n    Цвета\n      Значения\n"),
              std::string::npos)
        << all.out;
    // The log goes to standard error, so standard output must stay the same as without `--log`;
    // otherwise a script reading the tree would have to know about the option.
    const TRun logged = Cli(dir, {"tree", "--log", cf});
    EXPECT_EQ(logged.out, tree.out);
    EXPECT_NE(logged.err.find("\tОбработка завершена\n"), std::string::npos);

    const TRun db =
        Cli(dir, {"dbtree", "--metadata", config, "--dbnames", dbnames, "--name", "Б", "--json"});
    EXPECT_EQ(db.status, 0);
    EXPECT_EQ(db.err, "");
    // `rfind` with position 0 can match at the start only, so a result of 0 means "begins with".
    // The same idiom checks the openings of messages in later tests.
    EXPECT_EQ(
        db.out.rfind("{\"text\":\"Метаданные: Б\",\"children\":[{\"text\":\"Задача: Мини\",", 0),
        0u);
    // `_Enum7` is put together from the kind and the number in the DBNames entry, "Enum" and 7. It
    // shows up twice: appended to the label for reading, and alone as `dbname` for programs.
    EXPECT_NE(
        db.out.find("{\"text\":\"Цвета _Enum7\",\"id\":\"cccccccc-0000-4000-8000-000000000001\","
                    "\"dbname\":\"_Enum7\","
                    "\"children\":[{\"text\":\"Значения\",\"children\":[{\"text\":\"Белый\","
                    "\"children\":[]}]}]}"),
        std::string::npos);
    EXPECT_EQ(db.out.back(), '\n');

    const TRun dbLogged = Cli(dir, {"dbtree", "--log", "--metadata", config, "--dbnames", dbnames});
    EXPECT_NE(dbLogged.err.find("\t Информация о планах видов характеристик\n"), std::string::npos);

    struct TCase {
        std::vector<std::string> args;
        std::string message;
        int status = 1;
    };
    // In the second row the DBNames file is passed as the metadata too. It is plain text and not
    // deflated, so the run fails on the data with status 1, while an incomplete or unknown option
    // is a usage error with status 2.
    const TCase failures[] = {
        {{"dbtree", "--metadata", config},
         "Команда dbtree ожидает --metadata FILE и --dbnames FILE или --infobase DIR (см. "
         "mirovar-cli --help)",
         2},
        {{"dbtree", "--metadata", dbnames, "--dbnames", dbnames},
         "data error — байт 5 сжатых данных, значение metadata из файла " + dbnames},
        {{"tree", cf, "--frob"}, "Неизвестный параметр --frob (см. mirovar-cli --help)", 2},
        {{"tree", dir.Path("no.cf")},
         "Не найден файл: " + dir.Path("no.cf") + "\nВ папке " +
             std::filesystem::path(cf).parent_path().string() +
             " нет файла no.cf: проверьте имя файла"},
    };
    for (const TCase& k : failures) {
        const TRun run = Cli(dir, k.args);
        EXPECT_EQ(run.status, k.status) << k.message;
        EXPECT_EQ(run.out, "") << k.message;
        EXPECT_EQ(run.err, k.message + "\n");
    }
}

// The sql command against the test command's PostgreSQL server: the tree dbtree prints for
// the same two values, and the password nowhere in what it wrote.
TEST(CliTest, SqlPrintsWhatDbtreePrintsForTheSameValues) {
    // A null server means that none could be had. `Required()` then decides between a failure and
    // a skip, so a run that insists on the server cannot pass by silently leaving this test out.
    const TPgTestServer* server = TPgTestServer::Get();
    if (!server) {
        if (TPgTestServer::Required()) FAIL() << "the PostgreSQL test server is missing";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
    TTempDir dir;
    builder::TConfigBuilder b;
    demo::DescribeTradeCompany(b);
    const TBytes nested = b.Container();
    // The names are made from the same builder as the configuration, so the identifiers in the two
    // values agree and the tree can pair objects with tables.
    builder::TDBNamesWriter names;
    names.AddConfiguration(b);
    const TBytes config = DeflateRaw(nested.data(), nested.size());
    const TBytes dbnames = Bytes(names.Text());
    // The name is handed over in Windows-1251 here, while the command line below gives it in
    // UTF-8. The space and the Cyrillic letters show that the name survives quoting, conversion
    // and the connection.
    server->CreateInfobase(W("cli демо"), {config, dbnames});
    const std::string configFile = dir.Write("config.bin", config);
    const std::string dbnamesFile = dir.Write("dbnames.txt", dbnames);

    ::setenv("MIROVAR_PASSWORD", server->Password.c_str(), 1);
    // The arguments hold no password: the tool takes it from MIROVAR_PASSWORD, which the shell
    // started by `std::system` inherits from this process. The variable therefore has to be set
    // before Cli is called. `--name` gives the tree the same heading as the `dbtree` run it is
    // compared with.
    const std::vector<std::string> connect = {"sql",    "--postgresql", "--server",   server->Host,
                                              "--port", server->Port,   "--database", "cli демо",
                                              "--user", server->User,   "--name",     "Демо"};
    for (const bool json : {false, true}) {
        std::vector<std::string> dbtree = {"dbtree",    "--metadata", configFile, "--dbnames",
                                           dbnamesFile, "--name",     "Демо"};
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

    // `--dump` must write the values exactly as stored: `metadata` is compared with the bytes
    // still compressed, not with the container inside them.
    std::vector<std::string> dumped = connect;
    dumped.insert(dumped.end(), {"--log", "--dump", dir.Path("dump")});
    const TRun logged = Cli(dir, dumped);
    EXPECT_EQ(logged.status, 0);
    EXPECT_NE(logged.err.find("\t Успешное подключение к серверу\n"), std::string::npos);
    EXPECT_EQ(ReadText(dir.Path("dump/metadata")), std::string(config.begin(), config.end()));
    EXPECT_EQ(ReadText(dir.Path("dump/DBNames")), std::string(dbnames.begin(), dbnames.end()));

    // The wrong password is made of characters that have a meaning in an ODBC connection string: a
    // semicolon ends a pair and a closing brace ends a braced value. Pasted in without escaping,
    // it could break the string apart and produce some error other than a refused login.
    const std::string wrong = "p;w}d\"'=1-wrong";
    ::setenv("MIROVAR_PASSWORD", wrong.c_str(), 1);
    const TRun refused = Cli(dir, connect);
    ::unsetenv("MIROVAR_PASSWORD");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("Не удалось соединиться с сервером: ", 0), 0u) << refused.err;
    // Driver messages may hold line breaks of their own; exactly one in the whole text means that
    // the error was brought down to a single line.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);

    // Output, log, error and dumped files are searched for both passwords. For the wrong one its
    // first five characters are enough, so a message that cuts the password at some later
    // character is caught as well.
    for (const std::string& text :
         {logged.out, logged.err, refused.err, ReadText(dir.Path("dump/metadata")),
          ReadText(dir.Path("dump/DBNames"))}) {
        EXPECT_EQ(text.find(server->Password), std::string::npos);
        EXPECT_EQ(text.find("p;w}d"), std::string::npos);
    }
}

// The real infobases loaded into PostgreSQL as the platform stores them, every row under its
// own name (`DBNames` of 8.1 and later), one of them in parts stored out of order: sql prints
// what dbtree prints for their folders, and the folder of 8.0 finds its `DBnames`.
TEST(CliTest, SqlOnRealRowsPrintsWhatDbtreePrintsForTheirFolders) {
    // The macro supplies the variable `realdata`, the folder from which the paths below are built.
    REQUIRE_REALDATA(realdata);
    REQUIRE_SERVER();
    // The pointer is dereferenced without a null test of its own, which holds only because
    // REQUIRE_SERVER stands before it. Keep that order.
    const TPgTestServer& server = *TPgTestServer::Get();
    ::setenv("MIROVAR_PASSWORD", server.Password.c_str(), 1);
    TTempDir dir;
    for (const std::string name : {"82-bar-infobase", "83-fitness-infobase"}) {
        const std::string folder = realdata + "/" + name;
        TInfobaseRows rows = TPgTestServer::RowsOfFolder(folder);
        // One of the two infobases gets its rows cut into parts stored out of order, so the run
        // must put them together by part and not by the order of arrival. The other keeps whole
        // rows, and both forms stay covered.
        if (name.starts_with("83")) rows = SplitOutOfOrder(std::move(rows));
        server.CreateInfobase(name, rows);
        server.CreateTablesOf(name, folder + "/tables.json");
        const TRun expected = Cli(dir, {"dbtree", "--infobase", folder});
        ASSERT_EQ(expected.status, 0) << expected.err;
        // A node whose database name is unknown is printed with " ? ", as the test without
        // database names shows. Checking the expected output first keeps two equally unresolved
        // trees from counting as a match.
        EXPECT_EQ(expected.out.find(" ? "), std::string::npos) << name;
        const TRun run = Cli(dir, {"sql", "--postgresql", "--server", server.Host, "--port",
                                   server.Port, "--database", name, "--user", server.User});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << name;
        EXPECT_EQ(run.out, expected.out) << name;
    }
    ::unsetenv("MIROVAR_PASSWORD");

    const std::string old = dir.Path("80");
    std::filesystem::create_directories(old + "/config");
    std::filesystem::create_directories(old + "/params");
    // The layout has a row per file in `config` and `params`. The spelling `DBnames` matters: on a
    // file system that tells case apart, a lookup of `DBNames` alone would miss it.
    dir.Write("80/config/metadata", DemoStoredValues().Config);
    dir.Write("80/params/DBnames", DemoStoredValues().DBNames);
    const TRun run = Cli(dir, {"dbtree", "--infobase", old});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("_Reference"), std::string::npos);
    EXPECT_EQ(run.out.find(" ? "), std::string::npos);
}

// A real configuration stored as an infobase keeps it: one row per element in config, and a
// DBNames of the given entries ("{guid,\"Kind\",N},\r\n" each). Empty when it fails.
std::string StoredAsInfobase(const TTempDir& dir, const std::string& cf,
                             const std::string& entries) {
    // The element names are taken from the tool's own listing. The checks here are EXPECT with an
    // explicit return because GoogleTest's ASSERT macros work only in functions that return void;
    // callers must therefore test the result for being empty before they go on.
    const TRun list = Cli(dir, {"list", cf});
    EXPECT_EQ(list.status, 0) << list.err;
    if (list.status != 0) return {};
    std::filesystem::create_directories(dir.Path("ib/config"));
    std::filesystem::create_directories(dir.Path("ib/params"));
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        // The name ends at the two spaces before the offsets: "root  [0000022F] [0000026E]" gives
        // "root". A single space inside a name is kept.
        const std::string name = line.substr(0, line.find("  "));
        // Without `--inflate` the element is copied as it is stored, still compressed, which is
        // the form a row of an infobase has.
        const TRun element = Cli(dir, {"extract", cf, name, "-o", dir.Path("ib/config/" + name)});
        EXPECT_EQ(element.status, 0) << name << ": " << element.err;
        if (element.status != 0) return {};
    }
    // The count at the head of DBNames comes from the line breaks, so each entry passed in must
    // end in exactly one. Three entries give "{3," before the list. A comma after the last entry
    // is optional: one caller leaves it out and another writes it.
    const long count = std::count(entries.begin(), entries.end(), '\n');
    const std::string dbnames =
        "\xEF\xBB\xBF{" + std::to_string(count) + ",\r\n" + entries + "}\r\n";
    dir.Write("ib/params/DBNames",
              DeflateRaw(reinterpret_cast<const std::uint8_t*>(dbnames.data()), dbnames.size()));
    return dir.Path("ib");
}

// The exchange plan of a real 8.3 configuration, stored as an infobase keeps it (one row per
// element) with a DBNames naming its table, attribute and tabular part: the tree, the
// mapping and the views show it as they show a catalog; a reference names what it points to.
TEST(CliTest, AnExchangePlanHasItsTablesInTheTreeTheMappingAndTheViews) {
    REQUIRE_REALDATA(realdata);
    TTempDir dir;
    // The identifiers belong to objects in that file, while the numbers 12 to 14 are free choices
    // that reappear in the expected names. A tabular part takes its owner's table as prefix, hence
    // `_Node12_VT14` and not `_VT14`.
    const std::string ib =
        StoredAsInfobase(dir, realdata + "/83-1Cv8-multipage-toc.cf",
                         "{81c51539-ac43-4632-a414-01b8250f5b3d,\"Node\",12},\r\n"
                         "{234dc9cd-5ad9-4a63-a00f-31cba31b666e,\"Fld\",13},\r\n"
                         "{8ec5d02e-a2bb-493a-a537-b9dad0860cc4,\"VT\",14}\r\n");
    // A failed preparation has already been reported by the helper; stopping here avoids a string
    // of further failures that say nothing new.
    ASSERT_FALSE(ib.empty());

    const TRun tree = Cli(dir, {"dbtree", "--infobase", ib});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_NE(tree.out.find("\n  Планы обмена\n    ПланОбмена1 _Node12\n      Реквизиты\n"
                            "        Реквизит1 _Fld13\n"),
              std::string::npos)
        << tree.out;
    EXPECT_NE(tree.out.find("\n        ТабличнаяЧасть1 _Node12_VT14\n"), std::string::npos);

    const TRun map = Cli(dir, {"map", "--infobase", ib});
    EXPECT_EQ(map.status, 0) << map.err;
    // The rows begin and end with a line break, so a whole line of the table must match and not
    // just part of one. The column field is filled for the attribute alone, together with its
    // type; the plan and the tabular part have a table and no column.
    for (const char* row :
         {"\r\nПлан обмена,ПланОбмена.ПланОбмена1,,81c51539-ac43-4632-a414-01b8250f5b3d,_Node12,,"
          "\r\n",
          "\r\nРеквизит плана обмена,ПланОбмена.ПланОбмена1.Реквизит.Реквизит1,,"
          "234dc9cd-5ad9-4a63-a00f-31cba31b666e,_Node12,_Fld13,Строка(10)\r\n",
          "\r\nТабл. часть плана обмена,ПланОбмена.ПланОбмена1.ТабличнаяЧасть.ТабличнаяЧасть1,,"
          "8ec5d02e-a2bb-493a-a537-b9dad0860cc4,_Node12_VT14,,\r\n"})
        EXPECT_NE(map.out.find(row), std::string::npos) << row << map.out;

    const TRun views = Cli(dir, {"views", "--infobase", ib});
    EXPECT_EQ(views.status, 0) << views.err;
    // The expected view lists the standard columns first and then the attribute under its own
    // name. `_Fld13` gets there through the DBNames entry, while the standard columns have no
    // entry and come from the kind of the object.
    EXPECT_NE(views.out.find("CREATE OR ALTER VIEW [ПланОбмена.ПланОбмена1] AS\nSELECT\n"
                             "    [_IDRRef] AS [Ссылка],\n    [_Version] AS [ВерсияДанных],\n"
                             "    [_Marked] AS [ПометкаУдаления],\n    [_Code] AS [Код],\n"
                             "    [_Description] AS [Наименование],\n"
                             "    [_SentNo] AS [НомерОтправленного],\n"
                             "    [_ReceivedNo] AS [НомерПринятого],\n"
                             "    [_Fld13] AS [Реквизит1]\nFROM [_Node12]\n"),
              std::string::npos)
        << views.out;
}

// The business process and the task of a real 8.3 configuration, stored as an infobase with a
// DBNames naming their tables: the trees, the mapping and the views show them with their
// standard columns, and the log no longer counts their sections among those not shown.
TEST(CliTest, BusinessProcessesAndTasksHaveTheirTablesInTheTreeTheMappingAndTheViews) {
    REQUIRE_REALDATA(realdata);
    TTempDir dir;
    const std::string cf = realdata + "/83-1Cv8-multipage-toc.cf";
    // Just the two main tables are named, with the numbers 15 and 16 chosen here. They return as
    // `_BPr15` and `_Task16` in the tree, the mapping and the views.
    const std::string ib =
        StoredAsInfobase(dir, cf,
                         "{f4f4978a-5f27-45e7-93f9-9cebb82b5468,\"BPr\",15},\r\n"
                         "{667c6034-0f69-44d4-b7ac-904326456a76,\"Task\",16},\r\n");
    ASSERT_FALSE(ib.empty());

    // This run reads the configuration file itself, without any DBNames, so the objects appear
    // under their plain names; `--all` brings in the empty groups below them.
    const TRun plain = Cli(dir, {"tree", cf, "--all", "--log"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("\n  Бизнес-процессы\n    БизнесПроцесс1\n      Реквизиты\n"
                             "      Табличные части\n  Задачи\n    Задача1\n      Реквизиты\n"
                             "      Табличные части\n      Реквизиты адресации\n"),
              std::string::npos)
        << plain.out;
    for (const char* id : {"FCD3404E", "3E63355C"})
        EXPECT_EQ(plain.out.find(std::string("Не показан раздел ") + id), std::string::npos) << id;

    const TRun tree = Cli(dir, {"dbtree", "--infobase", ib});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_NE(tree.out.find("\n  Бизнес-процессы\n    БизнесПроцесс1 _BPr15\n      Реквизиты\n"
                            "      Табличные части\n  Задачи\n    Задача1 _Task16\n"),
              std::string::npos)
        << tree.out;

    const TRun map = Cli(dir, {"map", "--infobase", ib});
    EXPECT_EQ(map.status, 0) << map.err;
    for (const char* row :
         {"\r\nБизнес-процесс,БизнесПроцесс.БизнесПроцесс1,,f4f4978a-5f27-45e7-93f9-9cebb82b5468,"
          "_BPr15,,\r\n",
          "\r\nЗадачи,Задача.Задача1,,667c6034-0f69-44d4-b7ac-904326456a76,_Task16,,\r\n"})
        EXPECT_NE(map.out.find(row), std::string::npos) << row << map.out;

    const TRun views = Cli(dir, {"views", "--infobase", ib});
    EXPECT_EQ(views.status, 0) << views.err;
    // The two views share their first columns and then part: a business process has `_Started` and
    // `_Completed`, a task has `_Description` and `_Executed`. Matching from the CREATE line down
    // to the FROM clause fixes the order of the columns as well as their names.
    for (const char* view : {"CREATE OR ALTER VIEW [БизнесПроцесс.БизнесПроцесс1] AS\nSELECT\n"
                             "    [_IDRRef] AS [Ссылка],\n    [_Version] AS [ВерсияДанных],\n"
                             "    [_Marked] AS [ПометкаУдаления],\n    [_Date_Time] AS [Дата],\n"
                             "    [_Number] AS [Номер],\n    [_Started] AS [Стартован],\n"
                             "    [_Completed] AS [Завершен]\nFROM [_BPr15]\n",
                             "CREATE OR ALTER VIEW [Задача.Задача1] AS\nSELECT\n"
                             "    [_IDRRef] AS [Ссылка],\n    [_Version] AS [ВерсияДанных],\n"
                             "    [_Marked] AS [ПометкаУдаления],\n    [_Date_Time] AS [Дата],\n"
                             "    [_Number] AS [Номер],\n    [_Description] AS [Наименование],\n"
                             "    [_Executed] AS [Выполнена]\nFROM [_Task16]\n"})
        EXPECT_NE(views.out.find(view), std::string::npos) << view << views.out;
}

// The real infobases served by the scripted Microsoft SQL Server through FreeTDS: sql prints
// what dbtree prints for their folders.
TEST(CliTest, SqlOnSqlServerPrintsWhatDbtreePrintsForTheFolders) {
    REQUIRE_REALDATA(realdata);
    // An empty string means that the scripted server can run here; otherwise the string is the
    // reason. As with PostgreSQL, `Required()` turns the skip into a failure.
    if (const std::string why = TTdsResponder::Unavailable(); !why.empty()) {
        if (TTdsResponder::Required()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    TTempDir dir;
    for (const std::string name : {"82-bar-infobase", "83-fitness-infobase"}) {
        const std::string folder = realdata + "/" + name;
        // The responder lives for one pass of the loop and serves one folder. Its port is asked
        // for anew in each pass, and its password has to be put into the environment before `sql`
        // is run.
        const TTdsResponder responder({folder, "base"});
        ::setenv("MIROVAR_PASSWORD", responder.Options().Password.c_str(), 1);
        const TRun expected = Cli(dir, {"dbtree", "--infobase", folder});
        ASSERT_EQ(expected.status, 0) << expected.err;
        // Leaving out `--postgresql` selects Microsoft SQL Server, the default of the command.
        const TRun run =
            Cli(dir, {"sql", "--server", "127.0.0.1", "--port", std::to_string(responder.Port()),
                      "--database", "base", "--user", responder.Options().User});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << name;
        EXPECT_EQ(run.out, expected.out) << name;
    }
    ::unsetenv("MIROVAR_PASSWORD");
}

// A tree without database names is printed, then the command fails with the run's warning.
TEST(CliTest, ATreeWithoutDatabaseNamesIsPrintedAndFails) {
    TTempDir dir;
    const std::string config = dir.Write("metadata", DemoStoredValues().Config);
    // The DBNames file exists but is empty, which is a different case from a path that cannot be
    // opened: the configuration can still be read, so there is a tree to print. That is why this
    // test expects output together with status 1, where other failures demand that standard output
    // be empty.
    const TRun run = Cli(dir, {"dbtree", "--metadata", config, "--dbnames", dir.Write("n", {})});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(" ? "), std::string::npos);
    EXPECT_EQ(run.err, "Внимание: DBNames не найден или пуст — имена таблиц и полей неизвестны "
                       "(прочитано связей: 0)\n");
}

TEST(CliTest, BasesPrintsTheListWindowsTree) {
    TTempDir dir;
    // The list mixes what real ones may contain: a byte order mark, CRLF in one section and LF in
    // the next, a fractional order, quotes in a section name and a backslash in a path. The second
    // section has no `ID` and no `OrderInList`, so the JSON below must show its defaults, an empty
    // string and 0.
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
              "{\"server\":[{\"name\":\"Бухгалтерия\",\"is_server\":true,\"server\":\"srv\","
              "\"location\":\"acc\",\"order_in_list\":2.5,\"order_in_tree\":1,\"folder\":\"\","
              "\"id\":\"id-1\"}],\"file\":[{\"name\":\"Склад \\\"1\\\"\",\"is_server\":false,"
              "\"server\":\"\",\"location\":\"/srv/1c\\\\b\",\"order_in_list\":0,"
              "\"order_in_tree\":2,\"folder\":\"\",\"id\":\"\"}],\"web\":[]}\n");

    // Without a file: the places a list is looked for, under an empty home here.
    const std::string command = "HOME=" + ShellQuote(dir.Path("home")) +
                                " USERPROFILE= " + ShellQuote(MIROVAR_CLI) + " bases >" +
                                ShellQuote(dir.Path("out")) + " 2>" + ShellQuote(dir.Path("err"));
    // This run has its own command line because HOME and USERPROFILE must be set for the tool, and
    // it captures into `out` and `err`. The home folder named there is never created by the test,
    // so no list is found under it.
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    EXPECT_EQ(ReadText(dir.Path("err")), "Не обнаружены ИБ 1С v8.0\n");
    EXPECT_EQ(ReadText(dir.Path("out")), "");
}

// A list of 8.3 with folders, nested ones among them, and web infobases: the tree groups them
// as the window does; the JSON keeps web infobases apart and reads each connection line as
// its pairs, a doubled quote inside a value and pairs after the reference included.
TEST(CliTest, BasesGroupsFoldersAndWebInfobases) {
    TTempDir dir;
    const std::string list = std::string(MIROVAR_BASELIST_FILES) + "/web-and-folders.v8i";
    // The folder `Учет` is expected twice, under the server and under the file infobases: folders
    // are grouped within each kind of infobase, and one that holds both kinds shows up in both
    // branches.
    const TRun text = Cli(dir, {"bases", list});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "Список ИБ\n"
                        "  Серверные ИБ\n    Учет\n      Бухгалтерия\n    Склад\n"
                        "  Файловые ИБ\n    Учет\n      Архив\n        Бухгалтерия 2019\n"
                        "    Демо\n"
                        "  ИБ на веб-серверах\n    Сеть\n      Торговля через веб\n    Касса\n");

    const TRun json = Cli(dir, {"bases", "--json", list});
    EXPECT_EQ(json.status, 0);
    // Tells whether `value` occurs somewhere after the first `from`. The search does not stop at
    // the end of a record, so the values passed in should be ones found nowhere else later in the
    // output.
    const auto field = [&](std::string_view from, std::string_view value) {
        const std::size_t at = json.out.find(from);
        return at != std::string::npos && json.out.find(value, at) != std::string::npos;
    };
    // Checks that the parts occur in the given order. Each search starts where the previous match
    // began, not behind it, so the same text twice in a row would match one place. The first
    // missing part ends the check.
    const auto order = [&](std::initializer_list<std::string_view> parts) {
        std::size_t at = 0;
        for (std::string_view part : parts) {
            at = json.out.find(part, at);
            if (at == std::string::npos) return false;
        }
        return true;
    };
    // The groups in order, each with its records.
    EXPECT_TRUE(order({"\"server\":", "Бухгалтерия\"", "\"acc\"", "Склад",
                       "\"file\":", "Бухгалтерия 2019", "Демо", "\"web\":", "Торговля через веб",
                       "https://1c.example.com/trade/", "Касса", "http://localhost/cash/"}))
        << json.out;
    // In the list the quotes around "main" are doubled inside a quoted value. Reading them must
    // halve them again, and JSON then escapes each with a backslash.
    EXPECT_TRUE(field("\"Склад\"", "\"stock \\\"main\\\"\"")) << json.out;
    EXPECT_TRUE(field("\"Бухгалтерия 2019\"", "/Учет/Архив")) << json.out;
    // The folders' own sections are no infobases.
    EXPECT_EQ(json.out.find("\"Архив\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"Сеть\""), std::string::npos) << json.out;
}

// The address space a command may use on hostile input: a few hundred MB, where these files
// once cost gigabytes.
std::string MemoryLimit() {
    // `ulimit -v` counts in units of 1024 bytes, so 524288 is 512 MB of address space. The limit
    // binds only the shell started for this run and the tool in it, not the test process. The
    // closing "; " is what Cli needs from a prefix.
    return kSanitized ? "" : "ulimit -v 524288; ";
}

using builder::TConfigBuilder;

// Accepts text that ends in a line break and has no control character before it. A second line
// fails through its extra line break, and tabs and escape bytes fail too.
bool IsOneCleanLine(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    // The range leaves out the final line break, which the check above guarantees to exist. The
    // cast matters where `char` is signed: the bytes of Cyrillic letters in UTF-8 would be
    // negative there and be taken for control characters.
    return std::none_of(text.begin(), text.end() - 1, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// Small files built to cost memory or time: each ends at once, within the memory limit, with
// exit status 1 and one line saying why, or (a repeated object) with the object shown once.
TEST(CliTest, HostileInputsEndInOneLineWithinBoundedMemory) {
    TTempDir dir;
    // 128 << 20 is 134217728, or 128 MB. The same amount is tried as an element in a configuration
    // file and as a bare stored value, because `tree`, `extract` and `dbtree` reach the
    // decompression by different ways and must all refuse it.
    const std::string bomb = dir.Write("bomb.cf", hostile::DeflateBomb(128 << 20));
    const std::string storedBomb = dir.Write("bomb.config", hostile::DeflateZeros(128 << 20));
    const std::string empty = dir.Write("empty.dbnames", {});
    const std::string shared = dir.Write("shared.cf", hostile::SharedHeaderToc());
    const std::string overlapping = dir.Write("overlap.cf", hostile::OverlappingHeaderToc());
    // The two depths run into different limits. 20000 levels still pass the limit on decompressed
    // size and are stopped at 10000 levels, while the default depth is refused for its size before
    // any nesting is looked at.
    const std::string deep = dir.Write("deep.cf", hostile::DeepNesting(20000));
    const std::string deeper = dir.Write("deeper.cf", hostile::DeepNesting());
    const std::string repeated = dir.Write("repeated.cf", hostile::RepeatedObject());
    const std::string tooLarge = "Данные распаковываются в недопустимо большой объём: более ";
    struct TCase {
        std::vector<std::string> args;
        std::string error; // the start of the one line on standard error
    };
    const TCase cases[] = {
        {{"tree", bomb}, tooLarge},
        {{"extract", bomb, "metadata", "--inflate"}, tooLarge},
        {{"dbtree", "--metadata", storedBomb, "--dbnames", empty}, tooLarge},
        {{"list", shared}, "Несколько записей оглавления указывают на один заголовок элемента"},
        {{"tree", shared}, "Несколько записей оглавления указывают на один заголовок элемента"},
        {{"list", overlapping}, "Заголовки элементов перекрываются"},
        {{"tree", deep},
         "Группы метаданных вложены глубже 10000 уровней — символ 10001, описание метаданных"},
        {{"tree", deeper}, tooLarge},
    };
    for (const TCase& k : cases) {
        // With the limit in force, a command that tried to hold the whole expansion would run out
        // of memory and print another message, so the check of the message is also a check on
        // memory.
        const TRun run = Cli(dir, k.args, MemoryLimit());
        EXPECT_EQ(run.status, 1) << k.args[0] << " " << k.args[1] << ": " << run.err;
        EXPECT_EQ(run.out, "") << k.args[1];
        EXPECT_TRUE(IsOneCleanLine(run.err)) << run.err;
        EXPECT_EQ(run.err.rfind(k.error, 0), 0u) << run.err;
    }

    // Repetition is no error: the run succeeds and prints the object. `find` and `rfind` give the
    // same offset when a line occurs once, and the search for `Реквизит999` shows that the object
    // was printed with its contents.
    const TRun once = Cli(dir, {"tree", "--log", repeated}, MemoryLimit());
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out.find("    Документ\n"), once.out.rfind("    Документ\n"));
    EXPECT_NE(once.out.find("      Реквизит999\n"), std::string::npos);
    std::size_t repetitions = 0;
    // Stepping one character past each match keeps the loop from finding the same one for ever.
    // The pattern starts with a line break, so only messages at the start of a log line are
    // counted.
    for (std::size_t at = 0; (at = once.err.find("\nПовторный элемент ", at)) != std::string::npos;
         ++at)
        ++repetitions;
    EXPECT_EQ(repetitions, 5000u);
}

// Every message is one line without control bytes, and says where: the page, entry or header,
// the element, the offset in compressed data.
TEST(CliTest, MessagesAreOneLineAndSayWhere) {
    TTempDir dir;
    TConfigBuilder b;
    // 0xFF never occurs in UTF-8, so the text cannot be decoded even though it starts with a byte
    // order mark. `Id()` returns the identifier of the spoiled element, which the expected message
    // has to name; the other builders below are used in the same way.
    const std::string notUtf8 = b.Document("Д1").ElementText("\xEF\xBB\xBF{\xFF}").Id();
    TConfigBuilder empty;
    const std::string braces = empty.Catalog("К").ElementText("{}").Id();
    TConfigBuilder number;
    // `1A` stands where the reader expects the number of items in a group. The description before
    // it is well formed, so the reader gets that far before it fails.
    const std::string notNumber =
        number.Catalog("К")
            .ElementText("{1,{0,{0," + TConfigBuilder::DescriptionGroup({"a", "К", "", ""}) +
                         "}},{cf4abea7-37b2-11d4-940f-008048da11f9,1A}}")
            .Id();
    TConfigBuilder quoted;
    // The fault is the `y` right after the closing quote. The message quotes the text before it,
    // cut to 80 characters: the opening quote and 79 of the 800 letters, then an ellipsis. Without
    // the cut, a file could fill the screen through an error message.
    const std::string longText =
        quoted.Report("О").ElementText("{1,{0,{0,{\"" + std::string(800, 'x') + "\"y}}}}").Id();
    // `Add` is called without the third argument, so the element stays uncompressed, and `tree`
    // fails when it tries to inflate it.
    TContainerWriter undeflated;
    undeflated.Add("metadata", "not deflated");

    struct TCase {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    };
    const auto file = [&](const char* name, const TBytes& bytes) { return dir.Write(name, bytes); };
    // The second row can be traced. The table's page header covers offsets 16 to 46, and a header
    // said to start at 36 has its first hex field two bytes on, at 38. The eight bytes from there
    // are the last six digits of the table's third field, a space and a carriage return, hence
    // "ffffff \r". Control characters are shown escaped, which keeps the message on one line.
    const TCase cases[] = {
        {"a line break in a hex field",
         {"list", file("lf.cf", hostile::TocWithHeader("\r\n0000\n00g 00000200 7fffffff \r\n"))},
         "Ошибочный символ в массиве: 0000\\n00g — страница оглавления по смещению 16"},
        {"a header inside the table's page header",
         {"list", file("h36.cf", hostile::EntryWithHeaderAt(36))},
         "Ошибочный символ в массиве: ffffff \\r — заголовок элемента по смещению 36"},
        {"an element that is not UTF-8",
         {"tree", file("u.cf", b.ConfigFile())},
         "Invalid index — элемент " + notUtf8},
        {"an element of empty braces",
         {"tree", file("e.cf", empty.ConfigFile())},
         "List index out of bounds (0) — элемент " + braces},
        {"a count that is no number",
         {"tree", file("n.cf", number.ConfigFile())},
         "'1A' is not a valid integer value — элемент " + notNumber},
        {"a long quoted text",
         {"tree", file("q.cf", quoted.ConfigFile())},
         "Неверный символ в потоке: [y] [\"" + std::string(79, 'x') + "…] — элемент " + longText},
        {"zlib's data error",
         {"tree", file("z.cf", undeflated.Save())},
         "data error — байт 1 сжатых данных, элемент metadata"},
    };
    for (const TCase& k : cases) {
        const TRun run = Cli(dir, k.args);
        EXPECT_EQ(run.status, 1) << k.name;
        EXPECT_EQ(run.out, "") << k.name;
        EXPECT_EQ(run.err, k.error + "\n") << k.name;
    }

    // A page size at the 32-bit limit lists no entry at all, bogus or not.
    const TRun huge = Cli(
        dir, {"list", file("p.cf", hostile::TocWithHeader("\r\n00000000 80000000 7fffffff \r\n"))});
    EXPECT_EQ(huge.status, 0);
    EXPECT_EQ(huge.out, "");

    // The shared conversion empties a description with one bad byte; the log says so.
    const TRun badText =
        Cli(dir, {"tree", "--log", file("d.cf", hostile::ConfigWithDescription("{2,\xFF}"))});
    EXPECT_EQ(badText.status, 1);
    EXPECT_NE(badText.err.find("\nОписание метаданных не является текстом UTF-8\n"),
              std::string::npos);
    EXPECT_NE(badText.err.find("\nНе найден узел описания задачи!\nВ описании метаданных нет "
                               "конфигурации: "),
              std::string::npos);

    // Running out of memory is one Russian line, not "std::bad_alloc".
    if (!kSanitized) {
        // The stream creates the file because `truncate` needs an existing one. Extending it to
        // 256 << 20 bytes, 256 MB, usually takes no disk blocks. The run may use 131072 units of
        // 1024 bytes, or 128 MB, so the file cannot be held in memory.
        const std::string big = dir.Path("big.cf");
        std::ofstream(big).close();
        ASSERT_EQ(::truncate(big.c_str(), 256 << 20), 0);
        const TRun starved = Cli(dir, {"list", big}, "ulimit -v 131072; ");
        EXPECT_EQ(starved.status, 1);
        EXPECT_EQ(starved.err,
                  "Файл слишком велик или повреждён: не хватает памяти для его чтения\n");
    }
}

// A tree that stops at its top node is a failure on the command line: the reason on standard
// error, nothing on standard output.
TEST(CliTest, ATreeWithoutModelFailsWithItsReason) {
    TTempDir dir;
    // The three containers stop the reader at successive steps: there is no `metadata` element,
    // there is one but no `root` inside it, and there is a `root` whose identifier leads to no
    // element.
    TContainerWriter noMetadata;
    noMetadata.Add("version", "{}");
    TContainerWriter noRoot;
    noRoot.Add("other", "{}");
    TContainerWriter noDescription;
    noDescription.Add("root", "{1,0cb1a1e4-1d16-4c6e-b4d0-4d3d0f3f9a57,}");
    // Wraps a container for `tree`: it becomes the compressed `metadata` element of an outer file.
    // `stored` below gives the same container as a bare compressed value for `dbtree`, so both
    // commands must fail with the same reason.
    const auto inFile = [](const TContainerWriter& nested) {
        TContainerWriter file;
        file.Add("metadata", nested.Save(), true);
        return file.Save();
    };
    const auto stored = [](const TContainerWriter& nested) {
        const TBytes bytes = nested.Save();
        return DeflateRaw(bytes.data(), bytes.size());
    };
    const std::string names = dir.Write("names", {});
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"tree", dir.Write("a.cf", noMetadata.Save())},
         "Не найден элемент metadata: в файле нет метаданных конфигурации 1С:Предприятия 8.0"},
        {{"tree", dir.Write("b.cf", inFile(noRoot))}, "Не найден корневой блок"},
        {{"tree", "--json", dir.Write("c.cf", inFile(noDescription))},
         "Не найдено описание метаданных"},
        {{"dbtree", "--metadata", dir.Write("d", stored(noRoot)), "--dbnames", names},
         "Не найден корневой блок"},
        {{"dbtree", "--json", "--metadata", dir.Write("e", stored(noDescription)), "--dbnames",
          names},
         "Не найдено описание метаданных"},
    };
    for (const auto& [args, reason] : cases) {
        const TRun run = Cli(dir, args);
        EXPECT_EQ(run.status, 1) << reason;
        EXPECT_EQ(run.out, "") << reason;
        // The DBNames file of the `dbtree` rows is empty, yet its warning must not appear: with no
        // model there is no tree to warn about, and the reason stands alone.
        EXPECT_EQ(run.err, reason + "\n");
    }
}

// An empty configuration value is told and then fails, as the SQL window tells it; on the
// command line both are the one line of the error.
TEST(CliTest, AnEmptyConfigurationValueIsOneLineOfError) {
    TTempDir dir;
    const std::string empty = dir.Write("empty", {});
    const std::string names =
        dir.Write("names", Bytes("{1,\r\n{" + std::string(36, '0') + ",\"Fld\",1}\r\n}\r\n"));
    const std::vector<std::string> cases[] = {
        {"dbtree", "--metadata", empty, "--dbnames", names},
        {"dbtree", "--json", "--log", "--metadata", empty, "--dbnames", empty},
        {"map", "--metadata", empty, "--dbnames", names},
        {"views", "--metadata", empty, "--dbnames", names},
    };
    for (const auto& args : cases) {
        const TRun run = Cli(dir, args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.out, "") << args[0];
        // Takes the last line. The text ends in a line break, so the search starts one character
        // before it and finds the end of the line above. With a single line `rfind` gives `npos`,
        // and adding 1 wraps to 0, which keeps the whole text.
        const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
        EXPECT_EQ(last, "Возможно, в поставку конфигурации не включены исходные модули! "
                        "Неверный формат файла!\n")
            << args[0];
        // Without --log the error is all there is.
        if (args[1] != "--json") {
            EXPECT_EQ(run.err, last) << args[0];
        }
    }
}

// Names from the file reach no output raw: a line break cannot forge a line of the listing,
// an escape sequence cannot reach the terminal.
TEST(CliTest, ControlCharactersInNamesAreEscaped) {
    TTempDir dir;
    // Printed raw, the line break in this name would add a second line to the listing that looks
    // just like a genuine entry for `metadata`.
    const std::string forged =
        dir.Write("f.cf", hostile::NamedElement("evil\nmetadata  [00000000] [00000000]"));
    // The bytes form the terminal sequence that sets the window title: escape, "]0;", the text and
    // a bell.
    const std::string titled = dir.Write("t.cf", hostile::NamedElement("\x1b]0;owned\x07x"));
    // The pairs show the two escaped forms: a line break becomes `\n`, and other control
    // characters become `\x` with two hex digits.
    for (const auto& [path, name] : {std::pair{forged, "evil\\nmetadata  [00000000] [00000000]"},
                                     std::pair{titled, "\\x1b]0;owned\\x07x"}}) {
        const std::string out = Cli(dir, {"list", path}).out;
        // The first header offset is 0000022F as in Sample, because the one table page has the
        // same size. The match from the start shows that the escaped name and the offset stand on
        // the same line.
        EXPECT_EQ(out.rfind(std::string(name) + "  [0000022F] [", 0), 0u) << out;
        EXPECT_TRUE(IsOneCleanLine(out)) << out;
    }

    TConfigBuilder b;
    b.Name("Имя\x1b[2J");
    // The literal is split because `b` is a hex digit: written together, `\x1fb` would be read as
    // one escape with three digits and not as 0x1F followed by a letter.
    b.Enum("Цвета", {"a\x1f"
                     "b"});
    const std::string cf = dir.Write("e.cf", b.ConfigFile());
    const std::string text = Cli(dir, {"tree", cf}).out;
    EXPECT_NE(text.find("  Задача: Имя\\x1b[2J\n"), std::string::npos) << text;
    EXPECT_NE(text.find("      a\\x1fb\n"), std::string::npos) << text;
    const std::string json = Cli(dir, {"tree", "--json", cf}).out;
    EXPECT_NE(json.find("\"Задача: Имя\\u001b[2J\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"a\\u001fb\""), std::string::npos) << json;
}

// extract -o writes what OUT is as cp would: a file keeps its mode and its links, a symbolic
// link leads to its target, a device or FIFO is written through; nothing is replaced that the
// user may not write, and a failure leaves OUT as it was.
TEST(CliTest, ExtractWritesThroughWhatOutIs) {
    TTempDir dir;
    const std::string file = Sample(dir);
    const auto extract = [&](const std::string& out, const std::string& shell = "") {
        return Cli(dir, {"extract", file, "root", "-o", out}, shell);
    };
    // `lstat` describes a symbolic link itself, where `stat` would follow it to the target; the
    // check that the link is still a link depends on that. If the path does not exist, the mode
    // stays 0 and matches no file type.
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode;
    };
    const std::string data = "{1,abc,}";

    const std::string fresh = dir.Path("fresh");
    // A new file is created as the user's mask asks: 0666 without the bits of 027 leaves 0640. A
    // temporary file made with mode 0600 and renamed into place would show up here.
    EXPECT_EQ(extract(fresh, "umask 027; ").status, 0);
    EXPECT_EQ(ReadText(fresh), data);
    EXPECT_EQ(modeOf(fresh) & 0777, 0640u);

    const std::string secret = dir.Write("secret", Bytes("old"));
    ::chmod(secret.c_str(), 0600);
    EXPECT_EQ(extract(secret).status, 0);
    EXPECT_EQ(ReadText(secret), data);
    EXPECT_EQ(modeOf(secret) & 0777, 0600u);

    // Two names for one file. If the tool wrote a new file and renamed it over `linked`, the
    // second name would still lead to the old data, so reading through `other` proves that the
    // contents were replaced in place.
    const std::string linked = dir.Write("linked", Bytes("old"));
    const std::string other = dir.Path("other-link");
    ASSERT_EQ(::link(linked.c_str(), other.c_str()), 0);
    EXPECT_EQ(extract(linked).status, 0);
    EXPECT_EQ(ReadText(other), data);

    const std::string target = dir.Write("target", Bytes("old"));
    const std::string symlink = dir.Path("symlink");
    // The link holds the relative name `target`, which is resolved from the folder of the link and
    // not from the current folder of the tool.
    ASSERT_EQ(::symlink("target", symlink.c_str()), 0);
    EXPECT_EQ(extract(symlink).status, 0);
    EXPECT_TRUE(S_ISLNK(modeOf(symlink)));
    EXPECT_EQ(ReadText(target), data);

    const std::string dangling = dir.Path("dangling");
    ASSERT_EQ(::symlink("nowhere", dangling.c_str()), 0);
    const TRun refused = extract(dangling);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Не удалось записать файл " + dangling +
                               ": символьная ссылка ведёт к несуществующему файлу\n");
    // Opening the link for writing in the ordinary way would create `nowhere`. The refusal has to
    // come before that, and no new file may appear.
    EXPECT_FALSE(std::ifstream(dir.Path("nowhere")).good());

    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string piped;
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader has to
    // run in a thread of its own before the tool starts. `piped` belongs to that thread until
    // `join` returns and must not be read earlier.
    std::thread reader([&] { piped = ReadText(fifo); });
    EXPECT_EQ(extract(fifo).status, 0);
    reader.join();
    EXPECT_EQ(piped, data);
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));

    EXPECT_EQ(extract("/dev/null").status, 0);
    // A tool that replaced its output by renaming would, when run as root, turn the device into an
    // ordinary file. It must still be a character device.
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));

    const TRun folder = extract(dir.Path("."));
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "Не удалось записать файл " + dir.Path(".") + ": это папка, а не файл\n");

    // A file the user may not write stays, even in a folder the user may write. As root the
    // tool runs as nobody for this, in a folder open to all.
    const bool root = ::geteuid() == 0;
    // The process mask trims the mode given to `mkdir`, so `chmod` sets 0777 afterwards. The
    // test's own folder is opened to 0755 as well; without that, the other user could not reach
    // `shared` at all and the refusal would have another cause.
    const std::string shared = dir.Path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ::chmod(shared.c_str(), 0777);
    ::chmod(dir.Path("").c_str(), 0755);
    const std::string locked = dir.Write("shared/locked", Bytes("old"));
    ::chmod(locked.c_str(), 0444);
    // Root passes permission checks, so the tool is started as user 65534 with root's additional
    // groups dropped. The redirections are opened by the shell before `setpriv` changes the user,
    // so the captures still go into a folder that user cannot write.
    const TRun denied = Cli(dir, {"extract", file, "root", "-o", locked},
                            root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "");
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.err, "Не удалось записать файл " + locked + ": нет прав доступа\n");
    EXPECT_EQ(ReadText(locked), "old");
    EXPECT_EQ(modeOf(locked) & 0777, 0444u);
}

TEST(CliTest, HelpDescribesTheCommands) {
    TTempDir dir;
    // Help must work under the plain C locale too. The checks look for short fragments, which
    // leaves the rest of the wording free to change.
    const TRun run = Cli(dir, {"--help"}, "LC_ALL=C ");
    EXPECT_EQ(run.status, 0);
    for (const char* word :
         {"list FILE", "extract FILE NAME [-o OUT] [--inflate]", "MIROVAR_PASSWORD",
          "exit status is 1", "translate (--metadata FILE", "find (--metadata FILE"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

TEST(CliTest, MapAndViewsPrintWhatTheWindowsMake) {
    TTempDir dir;
    const TStoredValues& demo = DemoStoredValues();
    const std::string config = dir.Write("metadata", demo.Config);
    const std::string dbnames = dir.Write("DBNames", demo.DBNames);
    // The expected values come from the library run in this process on the same two values, so the
    // test compares the command with the code behind it and not with a stored text. `mapping`
    // refers into `reference`, which has to outlive it.
    TSQLBaseRun reference({});
    reference.ProcessStoredValues(demo.Config, demo.DBNames);
    const TDBMapping& mapping = *reference.Mapping();
    const std::vector<std::string> files = {"--metadata", config, "--dbnames", dbnames};
    const auto with = [&](const std::string& command, std::vector<std::string> extra) {
        std::vector<std::string> args{command};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    struct TCase {
        std::vector<std::string> args;
        std::string out;
    };
    // CSV is the default of `map` and Microsoft SQL Server that of `views`. The script is built in
    // Windows-1251, so it has to be converted before it can be compared with the UTF-8 the command
    // prints.
    const TCase cases[] = {
        {with("map", {}), MappingCsv(mapping)},
        {with("map", {"--csv"}), MappingCsv(mapping)},
        {with("map", {"--json"}), MappingJson(mapping)},
        {with("views", {}), Win1251ToUtf8(BuildViewScript(mapping, TServerKind::MSSQL).Text)},
        {with("views", {"--postgresql"}),
         Win1251ToUtf8(BuildViewScript(mapping, TServerKind::PostgreSQL).Text)},
    };
    for (const TCase& c : cases) {
        const TRun run = Cli(dir, c.args);
        EXPECT_EQ(run.status, 0) << c.args[0] << " " << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out) << c.args.back();
    }
    const TRun toFile = Cli(dir, with("map", {"-o", dir.Path("map.csv")}));
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadText(dir.Path("map.csv")), MappingCsv(mapping));

    // The order counts: the loop below expects status 1 for the last row, whose DBNames file is
    // missing, and 2 for those before it. Add new usage errors ahead of it.
    const std::vector<std::vector<std::string>> refused = {
        {"map", "--metadata", config},
        with("map", {"--csv", "--json"}),
        with("views", {"--json"}),
        with("map", {"--postgresql"}),
        {"map", "--metadata", config, "--dbnames", dir.Path("absent")},
    };
    // `args` has to stay a reference, because the last row is recognised by its address; a copy
    // would never equal it, and status 2 would be expected there too.
    for (const auto& args : refused) {
        const TRun run = Cli(dir, args);
        // Usage errors exit 2, the file that cannot be read 1.
        EXPECT_EQ(run.status, &args == &refused.back() ? 1 : 2) << args.back();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(
        Cli(dir, refused.back()).err.rfind("Не удается открыть файл " + dir.Path("absent"), 0), 0u);
}

TEST(CliTest, TranslateGivesTheOneCNamesOfATraceStatement) {
    TTempDir dir;
    const TStoredValues& demo = DemoStoredValues();
    const std::vector<std::string> files = {"--metadata", dir.Write("metadata", demo.Config),
                                            "--dbnames", dir.Write("DBNames", demo.DBNames)};
    // The statement holds what a trace contains: a call with the query inside a string, aliases, a
    // line comment and parameters after the query. The names behind T1 and T2 can be resolved only
    // through the aliases that FROM and JOIN define later in the text.
    const std::string trace = "exec sp_executesql N'SELECT T2._Fld77 FROM dbo._Document67 T1\n"
                              "JOIN _Document67_VT74 T2 ON T2._Document67_IDRRef = T1._IDRRef\n"
                              "WHERE T1._Fld71RRef = @P1 -- Склад\n',N'@P1 varbinary(16)',0x8A";
    // The names change and the rest stays byte for byte, including the comment, the parameters and
    // the line breaks. A column of a tabular part is named after the part, `Товары.Количество`,
    // and its link to the owner becomes `Товары.Ссылка`.
    const std::string translated =
        "exec sp_executesql N'SELECT T2.[Товары.Количество] FROM dbo.[Документ.ПоступлениеТоваров] "
        "T1\nJOIN [Документ.ПоступлениеТоваров.ТабличнаяЧасть.Товары] T2 ON T2.[Товары.Ссылка] = "
        "T1.[ПоступлениеТоваров.Ссылка]\nWHERE T1.[ПоступлениеТоваров.Склад] = @P1 -- Склад\n',"
        "N'@P1 varbinary(16)',0x8A";
    const std::string input = dir.Write("trace.sql", Bytes(trace));
    std::vector<std::string> args{"translate"};
    args.insert(args.end(), files.begin(), files.end());

    std::vector<std::string> fromFile = args;
    fromFile.push_back(input);
    const TRun run = Cli(dir, fromFile);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, translated);

    // Standard input, and Windows-1251 text, which comes out as Windows-1251.
    const std::string cp1251 = dir.Write("trace1251.sql", Bytes(W(trace)));
    // The command is put together here and not by Cli, which ties standard input to /dev/null. No
    // input file is named, so `translate` reads the redirected text.
    std::string command = ShellQuote(MIROVAR_CLI);
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    // `--postgresql` changes the quoting of names: the expected text has double quotes where the
    // run above has square brackets.
    command += " --postgresql -o " + ShellQuote(dir.Path("out.sql")) + " <" + ShellQuote(cp1251);
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(
        ReadText(dir.Path("out.sql")),
        W("exec sp_executesql N'SELECT T2.\"Товары.Количество\" FROM "
          "dbo.\"Документ.ПоступлениеТоваров\" T1\nJOIN "
          "\"Документ.ПоступлениеТоваров.ТабличнаяЧасть.Товары\" T2 ON T2.\"Товары.Ссылка\" = "
          "T1.\"ПоступлениеТоваров.Ссылка\"\nWHERE T1.\"ПоступлениеТоваров.Склад\" = @P1 -- "
          "Склад\n',N'@P1 varbinary(16)',0x8A"));

    // The three refusals are a source without DBNames, two input files, and an input file that
    // does not exist. The last one must stand at the end of its argument list, because the loop
    // recognises it there.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"translate", "--metadata", files[1], input},
          std::vector<std::string>{"translate", files[0], files[1], files[2], files[3], input,
                                   input},
          std::vector<std::string>{"translate", files[0], files[1], files[2], files[3],
                                   dir.Path("absent")}}) {
        const TRun failed = Cli(dir, refused);
        // Usage errors exit 2 in one line; a missing file exits 1, its line of what to do after.
        const bool missing = refused.back() == dir.Path("absent");
        EXPECT_EQ(failed.status, missing ? 1 : 2) << refused.back();
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), missing ? 2 : 1)
            << failed.err;
    }
}

TEST(CliTest, FindPrintsThePathsOfMatchingNodes) {
    TTempDir dir;
    const TStoredValues& demo = DemoStoredValues();
    const std::vector<std::string> files = {"--metadata", dir.Write("metadata", demo.Config),
                                            "--dbnames", dir.Write("DBNames", demo.DBNames)};
    const auto find = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"find"};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return Cli(dir, args);
    };
    // A column's database name, which no node shows whole, finds its object.
    const TRun column = find({"_Fld63_RRRef"});
    EXPECT_EQ(column.status, 0) << column.err;
    EXPECT_EQ(column.out, "Константы/ЗначениеПоУмолчанию [_Consts._Fld63]_RTRef\n");
    // Any case, Cyrillic included; one line per node.
    const TRun price = find({"ЦЕНА"});
    EXPECT_EQ(price.status, 0) << price.err;
    // The line break put before the output lets the pattern match on the first line too, while
    // still demanding that the path begin its line.
    EXPECT_NE(("\n" + price.out)
                  .find("\nДокументы/ПоступлениеТоваров _Document67/Табличные части/Товары "
                        "_Document67_VT74/Реквизиты/Цена _Fld78\n"),
              std::string::npos)
        << price.out;
    // Both spellings of the first letter are tried because `find` on a `std::string` compares
    // bytes and knows nothing of case in Cyrillic.
    std::istringstream lines(price.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.find("Цен") != std::string::npos || line.find("цен") != std::string::npos)
            << line;
    // Nothing found is exit status 1, as for grep.
    const TRun none = find({"нет такого узла"});
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.status, 1);
    // The refusals are no text to look for, two texts, and no source. They exit with 2, which a
    // script can tell from the 1 that means nothing was found.
    for (const TRun& refused : {find({}), find({"a", "b"}), Cli(dir, {"find", "text"})}) {
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
    }
}

TEST(CliTest, SqlMapsAndMakesViewsOfTheInfobase) {
    REQUIRE_SERVER();
    const TPgTestServer* server = TPgTestServer::Get();
    TTempDir dir;
    const TStoredValues& demo = DemoStoredValues();
    TSQLBaseRun reference({});
    reference.ProcessStoredValues(demo.Config, demo.DBNames);
    const TDBMapping& mapping = *reference.Mapping();
    const std::string database = "mirovar_cli_views";
    server->CreateInfobase(database, {demo.Config, demo.DBNames});
    // The views are made from the columns the tables really have, so the tables of the mapping
    // must exist before the tool connects.
    server->CreateDataTables(database, mapping);

    ::setenv("MIROVAR_PASSWORD", server->Password.c_str(), 1);
    const std::vector<std::string> connect = {"sql",    "--postgresql", "--server",   server->Host,
                                              "--port", server->Port,   "--database", database,
                                              "--user", server->User};
    std::vector<std::string> map = connect;
    map.insert(map.end(), {"--map", "--json"});
    std::vector<std::string> views = connect;
    views.push_back("--views");
    std::vector<std::string> translate = connect;
    translate.insert(translate.end(),
                     {"--translate", dir.Write("q.sql", Bytes("SELECT _Fld6 "
                                                              "FROM _Reference5"))});
    // The three runs need the password, so they are made one after another before the variable is
    // removed; the checks follow on the copies in TRun.
    const TRun mapped = Cli(dir, map);
    const TRun viewed = Cli(dir, views);
    const TRun translated = Cli(dir, translate);
    ::unsetenv("MIROVAR_PASSWORD");
    EXPECT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_EQ(mapped.out, MappingJson(mapping));
    EXPECT_EQ(viewed.status, 0) << viewed.err;
    EXPECT_EQ(translated.status, 0) << translated.err;
    EXPECT_EQ(translated.out, "SELECT \"Валюты.Код\" FROM \"Справочник.Валюты\"");
    // The test reads the same column list through its own connection and passes it to the script
    // builder. Without it, the expected script would come from the mapping alone and could differ
    // from what the tool makes of the real tables.
    TOdbcSource source(server->OdbcConnectionString(database));
    source.Connect();
    const std::optional<TColumnCatalog> catalog = source.ReadColumnCatalog();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(viewed.out,
              Win1251ToUtf8(BuildViewScript(mapping, TServerKind::PostgreSQL, &*catalog).Text));
    EXPECT_EQ(viewed.out.rfind("-- Построено по колонкам таблиц базы\n", 0), 0u);
    // PostgreSQL refuses to drop a database while someone is connected to it, so the connection
    // has to be closed first.
    source.Disconnect();
    server->DropDatabase(database);
}

// The real file infobases on every road that reads stored values: what their rows in folder
// form give, from the file and from a folder holding it as 1Cv8.1CD; the other infobases
// resolved, the repository refused in one line.
TEST(CliTest, FileInfobasesGiveWhatTheirFolderFormsGive) {
    // The variable may be unset, and building a path from a null pointer is undefined behaviour,
    // so the pointer is tested before the folder.
    const char* real = std::getenv("MIROVAR_REALDATA");
    if (!real || !std::filesystem::is_directory(real)) GTEST_SKIP() << "MIROVAR_REALDATA";
    const std::string files = std::string(real) + "/1cd/";
    TTempDir dir;
    const std::string query =
        dir.Write("query.sql", Bytes("SELECT T1._IDRRef, T1._Fld77 FROM dbo._Reference8 T1\n"));
    const std::vector<std::vector<std::string>> commands = {
        {"dbtree", "--name", "База"}, {"dbtree", "--json"}, {"map", "--json"},
        {"views", "--postgresql"},    {"translate", query}, {"find", "_Reference"},
    };
    const std::pair<const char*, const char*> forms[] = {
        {"82-bar.1CD", "82-bar-infobase"}, {"82format-83-fitness.1CD", "83-fitness-infobase"}};
    for (const auto& [file, form] : forms) {
        // The folder holds nothing but a link named `1Cv8.1CD`, which avoids copying a large file.
        // The link stores its path as given, so MIROVAR_REALDATA should be absolute: a relative
        // path would be resolved from this folder.
        const std::string holder = dir.Path(form);
        std::filesystem::create_directories(holder);
        std::filesystem::create_symlink(files + file, holder + "/1Cv8.1CD");
        for (const std::vector<std::string>& command : commands) {
            const auto with = [&](const std::string& infobase) {
                std::vector<std::string> args = command;
                // The source goes in right after the command name: {"dbtree", "--name", "База"}
                // becomes dbtree, --infobase, the path, --name, База. The arguments after it keep
                // their order, so a query file or search text stays where its command expects it.
                args.insert(args.begin() + 1, {"--infobase", infobase});
                return Cli(dir, args);
            };
            // The folder form runs once per command and serves as the reference for both the file
            // and the folder that holds it. ASSERT stops the test here, since a failed reference
            // leaves nothing to compare with.
            const TRun expected = with(std::string(real) + "/" + form);
            ASSERT_EQ(expected.status, 0) << form << " " << command[0] << ": " << expected.err;
            for (const std::string& infobase : {files + file, holder}) {
                const TRun run = with(infobase);
                EXPECT_EQ(run.status, 0) << infobase << " " << command[0] << ": " << run.err;
                EXPECT_EQ(run.err, "");
                // The outputs are compared inside EXPECT_TRUE, so a failure names the infobase and
                // the command and does not print two whole trees.
                EXPECT_TRUE(run.out == expected.out) << infobase << " " << command[0];
            }
        }
    }

    // These infobases have no folder form to compare with, so a few lines stand for each tree: an
    // attribute under its catalog, a single catalog, and a tabular part with its owner's number in
    // the table name.
    const std::pair<const char*, const char*> others[] = {
        {"82format-depotv6.1CD",
         "    Справочник1 _Reference16\n      Реквизиты\n        Реквизит1 _Fld17\n"},
        {"838-db01-extension.1CD", "    Ref01 _Reference10\n"},
        {"838-depotv5-mixedcase.1CD", "        ТабличнаяЧасть1 _Reference124_VT126\n"},
    };
    for (const auto& [file, lines] : others) {
        const TRun run = Cli(dir, {"dbtree", "--infobase", files + file});
        EXPECT_EQ(run.status, 0) << file << ": " << run.err;
        EXPECT_NE(run.out.find(lines), std::string::npos) << file << "\n" << run.out;
        // The pattern has no leading space, which makes it stricter than the " ? " of the earlier
        // tests: a question mark right after a name is caught too.
        EXPECT_EQ(run.out.find("? "), std::string::npos) << file;
    }

    // A configuration repository is kept in the same kind of file, so the extension alone does not
    // tell it from an infobase. The refusal has to come from the contents, and the message names
    // the file.
    const std::string repository = files + "82format-repository-1cv8ddb.1CD";
    const TRun refused = Cli(dir, {"dbtree", "--infobase", repository});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "Это хранилище конфигурации, а не информационная база 1С:Предприятия — файл " +
                  repository + "\n");
}

} // namespace
} // namespace mirovar::test
