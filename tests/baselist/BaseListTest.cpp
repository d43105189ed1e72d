// The infobase list: list texts and the records and tree they give, numbers, and where the
// list is looked for.

#include "tests/TestSupport.h"

#include "base/Files.h"
#include "baselist/BaseList.h"

#include <cstdlib>
#include <filesystem>

namespace mirovar::test {
namespace {

// One record as a line: name|server?|server|location|orderInList|orderInTree|folder|id.
std::string Row(const TBaseInfo& r) {
    char numbers[64];
    // %g keeps six significant digits and drops trailing zeros, so 1.5 stays "1.5" but 175118.25
    // becomes "175118". A test that cares about the full precision has to compare the field
    // itself.
    std::snprintf(numbers, sizeof numbers, "%g|%g", r.OrderInList, r.OrderInTree);
    // The text fields are Windows-1251, so the line is joined first and converted once; the
    // separators and numbers are ASCII and come through unchanged.
    return Win1251ToUtf8(r.Name + "|" + (r.IsServer ? "S" : "F") + "|" + r.Server + "|" +
                         r.Location + "|" + numbers + "|" + r.Folder + "|" + r.ID);
}

// Keeps the order of the records, so comparing two lists of rows checks the order as well as the
// fields, and a failed expectation shows readable lines instead of raw structures.
std::vector<std::string> Rows(const std::vector<TBaseInfo>& records) {
    std::vector<std::string> rows;
    for (const TBaseInfo& r : records)
        rows.push_back(Row(r));
    return rows;
}

TEST(BaseListTest, ListTextsGiveTheirRecords) {
    // `server` and `file` hold the expected rows of those two groups. A record expected in one of
    // them must also be missing from the other, since both are compared in full for each case.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> server;
        std::vector<std::string> file;
    } cases[] = {
        {"a byte-order mark before the first header; a server and a file infobase",
         "\xEF\xBB\xBF[Бухгалтерия]\r\nConnect=Srvr=\"srv1\";Ref=\"acc\";\r\nID=id-1\r\n"
         "OrderInList=1.5\r\nFolder=/Учет\r\nOrderInTree=2\r\n\r\n"
         "[Склад]\nConnect=File=\"/srv/1c/Склад\";\nID=id-2\nOrderInTree=3\n",
         {"Бухгалтерия|S|srv1|acc|1.5|2|/Учет|id-1"},
         {"Склад|F||/srv/1c/Склад|0|3||id-2"}},
        {"blanks and control characters trimmed; keys case-sensitive; unknown lines ignored",
         "  [A]\t\r\n  connect=Srvr=\"x\";Ref=\"y\";\r\nConnect=Usr=\"u\";\r\n"
         "External=0\r\nApp=Auto\r\nVersion=8.3\r\n OrderInTree=1 \r\n",
         {},
         {"A|F|||0|1||"}},
        {"fields read after entering the tree still reach the record; entering once",
         "[A]\nOrderInTree=1\nConnect=Srvr=\"s\";Ref=\"b\";\nID=late\nOrderInTree=9\n",
         {},
         {"A|S|s|b|0|9||late"}},
        {"no OrderInTree: never listed; a key line before the first header ignored",
         "ID=stray\n[A]\nConnect=File=\"/a\";\nID=a\n[B]\nOrderInTree=1\n",
         {},
         {"B|F|||0|1||"}},
        {"a connection line without the reference part leaves server and location empty",
         "[A]\nConnect=Srvr=\"srv\";\nOrderInTree=1\n[B]\nConnect=Srvr=\"srv\";Ref=\"\";\n"
         "OrderInTree=1\n",
         {"A|S|||0|1||", "B|S|srv||0|1||"},
         {}},
        {"numbers: a point whatever the locale; what does not convert leaves the field",
         "[A]\nOrderInList=12,5\nOrderInTree=-3.25e1\n[B]\nOrderInList=nan\nOrderInTree=+7.\n",
         {},
         {"A|F|||0|-32.5||", "B|F|||0|7||"}},
        {"a line that is not UTF-8 becomes empty; a header of brackets only",
         "[A]\nID=\xFF\xFE\nOrderInTree=1\n[]\nOrderInTree=2\n",
         {},
         {"A|F|||0|1||", "|F|||0|2||"}},
    };
    for (const auto& c : cases) {
        const TBaseList list = ParseBaseList(c.text);
        EXPECT_EQ(Rows(list.Server), c.server) << c.what;
        EXPECT_EQ(Rows(list.File), c.file) << c.what;
        // None of these texts has a ws= connection, so the web group has to stay empty throughout.
        EXPECT_EQ(Rows(list.Web), std::vector<std::string>{}) << c.what;
    }
}

// The connection line as pairs: what each kind of line gives the record and its group.
TEST(BaseListTest, ConnectionLinesAreReadAsPairs) {
    // `connect` is the text after "Connect=", `group` is S, W or F for the list the record must
    // land in, and `record` is the start of its row, up to the location.
    const struct {
        const char* what;
        const char* connect;
        const char* group;
        const char* record;
    } cases[] = {
        {"pairs after the reference", "Srvr=\"s\";Ref=\"base\";DBMS=\"PostgreSQL\";", "S",
         "A|S|s|base"},
        {"a quote doubled inside a value", "Srvr=\"s\"\"1\";Ref=\"b\"\"\";", "S", "A|S|s\"1|b\""},
        {"a semicolon and an equals sign inside quotes", "Srvr=\"a;b\";Ref=\"x=y;z\";", "S",
         "A|S|a;b|x=y;z"},
        {"values without quotes, keys in another case and order", "ref=trade ; SRVR=host:1541", "S",
         "A|S|host:1541|trade"},
        {"a server without the reference names no database", "Srvr=\"s\";DBMS=\"x\";", "S",
         "A|S||"},
        {"a file infobase, its path with a quote doubled", "File=\"/srv/1c/\"\"Склад\"\"\";", "F",
         "A|F||/srv/1c/\"Склад\""},
        {"a web infobase: its address as the location", "ws=\"http://h/base/\";wsn=\"u\";", "W",
         "A|F||http://h/base/"},
        {"an unclosed quote takes the rest of the line", "Srvr=\"s\";Ref=\"b;c", "S", "A|S|s|b;c"},
        {"no pairs at all: the line gives nothing", "Srvr", "F", "A|F||"},
    };
    for (const auto& c : cases) {
        // OrderInTree is what gets the section listed; without it no group would hold a record and
        // the connection line could not be judged.
        const TBaseList list =
            ParseBaseList(std::string("[A]\nConnect=") + c.connect + "\nOrderInTree=1\n");
        // The first group with a record names the result, and "-" stands for no record at all. In
        // that case `records` below falls back to the empty file list and the size assertion ends
        // the test before records[0] is read.
        const std::string group = list.Server.size() ? "S"
                                  : list.Web.size()  ? "W"
                                  : list.File.size() ? "F"
                                                     : "-";
        EXPECT_EQ(group, c.group) << c.what;
        const std::vector<TBaseInfo>& records = group == "S"   ? list.Server
                                                : group == "W" ? list.Web
                                                               : list.File;
        ASSERT_EQ(records.size(), 1u) << c.what;
        // No order in the list is given, so "|0|" marks where the numbers begin.
        // "A|S|s|base|0|1||" is cut to "A|S|s|base"; with an empty server and location,
        // "A|S|||0|1||" is cut to "A|S||".
        EXPECT_EQ(Row(records[0]).substr(0, Row(records[0]).find("|0|")), c.record) << c.what;
    }
    // The last connection line of a section decides its kind.
    const TBaseList list = ParseBaseList(
        "[A]\nConnect=ws=\"http://h/\";\nConnect=Srvr=\"s\";Ref=\"b\";\nOrderInTree=1\n");
    // The second line replaces the first one entirely: the record moves from the web group to the
    // server group, and the web address leaves no trace in its location.
    EXPECT_EQ(Rows(list.Server), std::vector<std::string>{"A|S|s|b|0|1||"});
    EXPECT_TRUE(list.Web.empty());
}

// Folders of the list: the records' paths nest them, the folders' own sections are no
// infobases, and each group shows its own folders.
TEST(BaseListTest, FoldersBecomeGroups) {
    // Two of the ten sections, Учет and Склады, have a Folder line but no connection, so they only
    // describe folders. One of the others goes to the server group and one to the web group, which
    // leaves six file infobases.
    const TBaseList list =
        ParseBaseList("[Корень]\nConnect=File=\"/a\";\nFolder=/\nOrderInTree=1\n"
                      "[Учет]\nFolder=/\nOrderInTree=2\n"
                      "[Склад]\nConnect=File=\"/b\";\nFolder=/Учет/Склады\nOrderInTree=3\n"
                      "[Касса]\nConnect=File=\"/c\";\nFolder=/Учет\nOrderInTree=4\n"
                      "[Склад 2]\nConnect=File=\"/d\";\nFolder=/Учет/Склады/\nOrderInTree=5\n"
                      "[Без пути]\nConnect=File=\"/e\";\nOrderInTree=6\n"
                      "[Сервер]\nConnect=Srvr=\"s\";Ref=\"b\";\nFolder=/Учет\nOrderInTree=7\n"
                      "[Веб]\nConnect=ws=\"http://h/\";\nFolder=//Сеть\nOrderInTree=8\n"
                      "[Склады]\nFolder=/Учет\nOrderInTree=9\n"
                      // A section without a folder line or a connection line stays a file infobase.
                      "[Голая]\nOrderInTree=10\n");
    ASSERT_EQ(list.File.size(), 6u);
    // Each row is written as depth, text and the index into list.File, with -1 for a folder.
    // Records of one folder come together even when the text parts them: Склад 2 is record 3 but
    // stands before Касса, record 2, because it shares Склады with record 1. The slash at the end
    // of its path makes no second folder.
    std::vector<std::string> rows;
    for (const TBaseListRow& row : BaseGroupRows(list.File))
        rows.push_back(std::to_string(row.Depth) + " " + Win1251ToUtf8(row.Text) + " " +
                       std::to_string(row.Record));
    EXPECT_EQ(rows,
              (std::vector<std::string>{"0 Корень 0", "0 Учет -1", "1 Склады -1", "2 Склад 1",
                                        "2 Склад 2 3", "1 Касса 2", "0 Без пути 4", "0 Голая 5"}));

    // The tree repeats a folder in each group that has records in it: Учет appears under both the
    // server and the file infobases. The doubled slash in "//Сеть" adds no nameless level.
    TDisplayNode root;
    AddBaseListTree(list, root);
    EXPECT_EQ(Win1251ToUtf8(DumpTree(root)),
              "Список ИБ\n  Серверные ИБ\n    Учет\n      Сервер\n"
              "  Файловые ИБ\n    Корень\n    Учет\n      Склады\n        Склад\n"
              "        Склад 2\n      Касса\n    Без пути\n    Голая\n"
              "  ИБ на веб-серверах\n    Сеть\n      Веб\n");

    // A hostile depth stops at the deepest folder kept, its record in it.
    std::string deep = "[Глубоко]\nConnect=File=\"/x\";\nFolder=";
    // The path asks for 200000 nested folders, far more than are kept.
    for (int i = 0; i < 200000; ++i)
        deep += "/f";
    const TBaseList deepList = ParseBaseList(deep + "\nOrderInTree=1\n");
    const std::vector<TBaseListRow> deepRows = BaseGroupRows(deepList.File);
    // One row for each kept folder, at depths 0 to kMaxFolderDepth - 1, plus the row of the record
    // one level deeper. The assertion also guards the calls to back() below, which need a row to
    // exist.
    ASSERT_EQ(deepRows.size(), static_cast<std::size_t>(kMaxFolderDepth) + 1);
    EXPECT_EQ(deepRows.back().Depth, kMaxFolderDepth);
    EXPECT_EQ(deepRows.back().Record, 0);
}

// A list as 1C:Enterprise 8.3 writes it: a web infobase, and a folder of the list with a
// section of its own.
TEST(BaseListTest, ListOfLaterVersionsGivesItsTree) {
    // Lines such as WA, WSA, Version and External are not reflected in the records. The Учеба
    // section has an ID and an order but no connection, so it must not appear as an infobase.
    const TBaseList list = ParseBaseList("\xEF\xBB\xBF[Файловая]\r\nConnect=File=\"C:\\db\\Ф\";\r\n"
                                         "ID=f1\r\nOrderInList=16640\r\nFolder=/Учеба\r\n"
                                         "OrderInTree=16384\r\nWA=1\r\nVersion=8.3\r\n\r\n"
                                         "[Веб]\r\nConnect=ws=\"http://localhost/base/\";\r\n"
                                         "ID=w1\r\nOrderInList=175118.25\r\nOrderInTree=16384\r\n"
                                         "WSA=1\r\n\r\n"
                                         "[Сервер]\r\nConnect=Srvr=\"localhost\";Ref=\"trade\";\r\n"
                                         "ID=s1\r\nOrderInList=557610.5\r\nFolder=/Учеба\r\n"
                                         "OrderInTree=16640\r\n\r\n"
                                         "[Учеба]\r\nID=d1\r\nOrderInList=-1\r\nFolder=/\r\n"
                                         "OrderInTree=32768\r\nExternal=0\r\n");
    // 557610.5 is shown as 557610, because the row keeps only six significant digits.
    EXPECT_EQ(Rows(list.Server),
              std::vector<std::string>{"Сервер|S|localhost|trade|557610|16640|/Учеба|s1"});
    EXPECT_EQ(Rows(list.File),
              (std::vector<std::string>{"Файловая|F||C:\\db\\Ф|16640|16384|/Учеба|f1"}));
    EXPECT_EQ(Rows(list.Web),
              (std::vector<std::string>{"Веб|F||http://localhost/base/|175118|16384||w1"}));
    // The row shows 175118, so the fraction is checked on the field. 175118.25 has an exact binary
    // form, which makes plain equality sound here.
    EXPECT_EQ(list.Web[0].OrderInList, 175118.25);

    TDisplayNode root;
    // Учеба shows up once under each group that uses it, while the web infobase has no folder line
    // and hangs directly from its group.
    AddBaseListTree(list, root);
    EXPECT_EQ(Win1251ToUtf8(DumpTree(root)),
              "Список ИБ\n  Серверные ИБ\n    Учеба\n      Сервер\n  Файловые ИБ\n"
              "    Учеба\n      Файловая\n  ИБ на веб-серверах\n    Веб\n");
}

// A real list written by 1C:Enterprise, where the folder of real files is at hand.
TEST(BaseListTest, RealListOfLaterVersions) {
    // Both the failure and the skip return from the test, so the lines below run only when the
    // folder exists.
    REQUIRE_REALDATA(folder);
    const std::filesystem::path path = std::filesystem::path(folder) / "ibases.v8i";
    const TBaseList list = ReadBaseList(path.string());
    // The folder name holds an equals sign of its own, so the line must be split at the first one
    // only.
    EXPECT_EQ(Rows(list.Server),
              std::vector<std::string>{"Srv|S|localhost|mysrvdata|557611|16640|/Мои=учебные|"
                                       "96485120-9b3e-458f-abd7-03f07bc9a224"});
    ASSERT_EQ(list.File.size(), 2u);
    EXPECT_EQ(Win1251ToUtf8(list.File[0].Location), "C:\\work\\db\\FinDB");
    EXPECT_EQ(Win1251ToUtf8(list.File[1].Location), "C:\\work\\db\\FinDB2\\");
    // The comparison is exact: the parsed number must be the same double as the compiler makes of
    // this literal, not merely a near one.
    EXPECT_EQ(list.File[1].OrderInList, 175118.2222222222);
    ASSERT_EQ(list.Web.size(), 1u);
    // The 33 characters end just after the first digit of the order in the list, so the name, kind
    // and address are checked and the remaining fields are not.
    EXPECT_EQ(Row(list.Web[0]).substr(0, 33), "WS|F||http://localhost/lessons/|4");

    TDisplayNode root;
    AddBaseListTree(list, root);
    EXPECT_EQ(Win1251ToUtf8(DumpTree(root)),
              "Список ИБ\n  Серверные ИБ\n    Мои=учебные\n      Srv\n  Файловые ИБ\n"
              "    FinData\n      FinDB\n      FinDB2\n  ИБ на веб-серверах\n"
              "    Мои=учебные\n      WS\n");
}

TEST(BaseListTest, ListIsLookedForInOrder) {
    TTempDir home;
    // Both folders are only named here, not created, so no candidate can exist until the test
    // writes one.
    TBaseListEnvironment env{home.Path("home"), "user", home.Path("profile")};
    // The order is the precedence: the list in the user profile, then the one in the home folder,
    // then the two places inside a Wine drive, where the user name becomes part of the path.
    const std::vector<std::string> candidates = BaseListCandidates(env);
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], home.Path("profile/Application Data/1C/1Cv8/v8ib.lst"));
    EXPECT_EQ(candidates[1], home.Path("home/.1C/1cestart/ibases.v8i"));
    EXPECT_EQ(candidates[2],
              home.Path("home/.wine/drive_c/users/user/Application Data/1C/1Cv8/v8ib.lst"));
    EXPECT_EQ(candidates[3],
              home.Path("home/.wine/drive_c/users/user/AppData/Roaming/1C/1CEStart/ibases.v8i"));

    // With no candidate on disk the answer is an empty path and not an error.
    EXPECT_EQ(FindBaseListFile(env), "");
    // Each found only while every one before it is absent; a folder is no list.
    for (std::size_t i = candidates.size(); i-- > 0;) {
        // The loop runs from the last candidate to the first, so the files already written all
        // have lower precedence than the new one, which must win each time. The parent folders
        // have to be made first, as the temporary folder starts empty.
        std::filesystem::create_directories(std::filesystem::path(candidates[i]).parent_path());
        WriteWholeFile(candidates[i], Bytes("[A]\n"));
        EXPECT_EQ(FindBaseListFile(env), candidates[i]);
    }
    // A folder now stands under the name of the first candidate, so merely testing that the path
    // exists would pick it; the search must go on to the second one.
    std::filesystem::remove(candidates[0]);
    std::filesystem::create_directories(candidates[0]);
    EXPECT_EQ(FindBaseListFile(env), candidates[1]);
    // Without a profile only the candidate built from it is dropped, and the other three remain.
    env.UserProfile.clear();
    EXPECT_EQ(BaseListCandidates(env).size(), 3u);
}

} // namespace
} // namespace mirovar::test
