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
    std::snprintf(numbers, sizeof numbers, "%g|%g", r.OrderInList, r.OrderInTree);
    return Win1251ToUtf8(r.Name + "|" + (r.IsServer ? "S" : "F") + "|" + r.Server + "|" +
                         r.Location + "|" + numbers + "|" + r.Folder + "|" + r.ID);
}

std::vector<std::string> Rows(const std::vector<TBaseInfo>& records) {
    std::vector<std::string> rows;
    for (const TBaseInfo& r : records)
        rows.push_back(Row(r));
    return rows;
}

TEST(BaseListTest, ListTextsGiveTheirRecords) {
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
         "  [A]\t\r\n  connect=Srvr=\"x\";Ref=\"y\";\r\nConnect=ws=\"http://h/\";\r\n"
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
    }
}

// A list as 1C:Enterprise 8.3 writes it: a web infobase, which has no connection line of its
// own, and the folders of the list, records without one either.
TEST(BaseListTest, ListOfLaterVersionsGivesItsTree) {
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
    EXPECT_EQ(Rows(list.Server),
              std::vector<std::string>{"Сервер|S|localhost|trade|557610|16640|/Учеба|s1"});
    EXPECT_EQ(Rows(list.File),
              (std::vector<std::string>{"Файловая|F||C:\\db\\Ф|16640|16384|/Учеба|f1",
                                        "Веб|F|||175118|16384||w1", "Учеба|F|||-1|32768|/|d1"}));
    EXPECT_EQ(list.File[1].OrderInList, 175118.25);

    TDisplayNode root;
    AddBaseListTree(list, root);
    EXPECT_EQ(Win1251ToUtf8(DumpTree(root)),
              "Список ИБ\n  Серверные ИБ\n    Сервер\n  Файловые ИБ\n"
              "    Файловая\n    Веб\n    Учеба\n");
}

// A real list written by 1C:Enterprise, where the folder of real files is at hand.
TEST(BaseListTest, RealListOfLaterVersions) {
    REQUIRE_REALDATA(folder);
    const std::filesystem::path path = std::filesystem::path(folder) / "ibases.v8i";
    const TBaseList list = ReadBaseList(path.string());
    EXPECT_EQ(Rows(list.Server),
              std::vector<std::string>{"Srv|S|localhost|mysrvdata|557611|16640|/Мои=учебные|"
                                       "96485120-9b3e-458f-abd7-03f07bc9a224"});
    ASSERT_EQ(list.File.size(), 5u);
    EXPECT_EQ(Win1251ToUtf8(list.File[0].Location), "C:\\work\\db\\FinDB");
    EXPECT_EQ(list.File[1].OrderInList, 175118.2222222222);
    // A web infobase has no connection line of its own: a file one with no location.
    EXPECT_EQ(Row(list.File[2]).substr(0, 8), "WS|F|||4");

    TDisplayNode root;
    AddBaseListTree(list, root);
    EXPECT_EQ(Win1251ToUtf8(DumpTree(root)),
              "Список ИБ\n  Серверные ИБ\n    Srv\n  Файловые ИБ\n    FinDB\n    FinDB2\n"
              "    WS\n    Мои=учебные\n    FinData\n");
}

TEST(BaseListTest, ListIsLookedForInOrder) {
    TTempDir home;
    TBaseListEnvironment env{home.Path("home"), "user", home.Path("profile")};
    const std::vector<std::string> candidates = BaseListCandidates(env);
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], home.Path("profile/Application Data/1C/1Cv8/v8ib.lst"));
    EXPECT_EQ(candidates[1], home.Path("home/.1C/1cestart/ibases.v8i"));
    EXPECT_EQ(candidates[2],
              home.Path("home/.wine/drive_c/users/user/Application Data/1C/1Cv8/v8ib.lst"));
    EXPECT_EQ(candidates[3],
              home.Path("home/.wine/drive_c/users/user/AppData/Roaming/1C/1CEStart/ibases.v8i"));

    EXPECT_EQ(FindBaseListFile(env), "");
    // Each found only while every one before it is absent; a folder is no list.
    for (std::size_t i = candidates.size(); i-- > 0;) {
        std::filesystem::create_directories(std::filesystem::path(candidates[i]).parent_path());
        WriteWholeFile(candidates[i], Bytes("[A]\n"));
        EXPECT_EQ(FindBaseListFile(env), candidates[i]);
    }
    std::filesystem::remove(candidates[0]);
    std::filesystem::create_directories(candidates[0]);
    EXPECT_EQ(FindBaseListFile(env), candidates[1]);
    env.UserProfile.clear();
    EXPECT_EQ(BaseListCandidates(env).size(), 3u);
}

} // namespace
} // namespace mirovar::test
