// Search in a display tree by text, ignoring case, and by the GUID of an object.

#include "tests/TestSupport.h"

#include "base/Encoding.h"
#include "tree/TreeSearch.h"

#include <string>
#include <vector>

namespace mirovar::test {
namespace {

const std::string kGoods = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string kCode = "AAAAAAAA-0000-4000-8000-000000000002";

struct TTree {
    TDisplayNode root;
    TTree() {
        TDisplayNode& top = root.AddChild(W("Метаданные"));
        TDisplayNode& catalogs = top.AddChild(W("Справочники"));
        TDisplayNode& goods = catalogs.AddChild(W("Номенклатура [_Reference5]"), {kGoods});
        goods.AddChild(W("Реквизиты")).AddChild(W("Артикул [_Reference5._Fld6]"), {kCode});
        goods.AddChild(W("ЁЛКА и ёлка"));
        top.AddChild(W("Документы")).AddChild(W("Реализация"));
    }
};

std::vector<std::string> Texts(const std::vector<const TDisplayNode*>& nodes) {
    std::vector<std::string> texts;
    for (const TDisplayNode* node : nodes)
        texts.push_back(Win1251ToUtf8(node->Text()));
    return texts;
}

TEST(TreeSearch, FindsTextIgnoringCaseAndObjectsByGuidInTreeOrder) {
    const TTree tree;
    const TTreeSearch search(tree.root);
    EXPECT_EQ(search.NodeCount(), 8u);
    struct TCase {
        const char* Text;
        std::string Guid;
        std::vector<std::string> Found;
    };
    const TCase cases[] = {
        {"номенклатура", {}, {"Номенклатура [_Reference5]"}},
        {"ёЛкА", {}, {"ЁЛКА и ёлка"}},
        {"_fld6", {}, {"Артикул [_Reference5._Fld6]"}},
        // A node with many matches is found once; every node that has one, in tree order.
        {"а",
         {},
         {"Метаданные", "Справочники", "Номенклатура [_Reference5]", "Артикул [_Reference5._Fld6]",
          "ЁЛКА и ёлка", "Реализация"}},
        {"_REFERENCE5", {}, {"Номенклатура [_Reference5]", "Артикул [_Reference5._Fld6]"}},
        // Never across the end of one text and the start of the next.
        {"ЕнтыРеквизиты", {}, {}},
        {"]Реквизиты", {}, {}},
        {"", {}, {}},
        // What a database name stands for, with what the text finds.
        {"", "aaaaaaaa-0000-4000-8000-000000000002", {"Артикул [_Reference5._Fld6]"}},
        {"Реализ", kGoods, {"Номенклатура [_Reference5]", "Реализация"}},
        {"нет такого", {}, {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Texts(search.Find(W(c.Text), c.Guid)), c.Found) << c.Text;
    const TDisplayNode empty;
    EXPECT_TRUE(TTreeSearch(empty).Find("a").empty());
}

TEST(TreeSearch, FoldsEveryLetterOfTheCodePage) {
    EXPECT_EQ(Win1251ToUtf8(Win1251UpperText(
                  W("abcxyz абвгдеёжзийклмнопрстуфхцчшщъыьэюя ђѓљњќћџўјґєїіѕ 09_[]"))),
              "ABCXYZ АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ ЂЃЉЊЌЋЏЎЈҐЄЇІЅ 09_[]");
    for (int c = 0; c < 256; ++c) {
        const char upper = Win1251Upper(static_cast<char>(c));
        EXPECT_EQ(Win1251Upper(upper), upper) << c; // upper case stays
    }
}

TEST(TreeSearch, PathsRunFromBelowTheTopNode) {
    const TTree tree;
    const TDisplayNode& top = tree.root.Child(0);
    const TDisplayNode* code = TTreeSearch(tree.root).Find("_Fld6").at(0);
    EXPECT_EQ(Win1251ToUtf8(NodePath(*code, top)),
              "Справочники/Номенклатура [_Reference5]/Реквизиты/Артикул [_Reference5._Fld6]");
    EXPECT_EQ(NodePath(top, top), "");
}

} // namespace
} // namespace mirovar::test
