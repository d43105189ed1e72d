/*
 * Checks how the four kinds of register are read from configuration text into their metadata
 * lists. Each test fills a TConfigBuilder, with hand-written groups where the generated ones are
 * not enough, then makes a TBuiltModel from it and compares a register that Describe has flattened
 * into one string. Malformed input goes through BuildError instead, and the message it returns is
 * compared.
 */
#include "tests/TestSupport.h"
#include "tests/meta/BuiltModel.h"

#include "meta/MetaConfig.h"

#include <string>

namespace mirovar::test {
namespace {

// Joins name:kind pairs with commas; an empty list gives an empty string. The kind is printed as a
// number, so in the expected strings 1 stands for a string, 3 for a date, 4 for a reference and 5
// for a composite type.
template <class List> std::string Members(const List& list) {
    std::string out;
    for (const TTypedMetaObject& m : list)
        out += (out.empty() ? "" : ",") + U(m.Name()) + ":" + std::to_string(m.ValueKind());
    return out;
}

std::string Describe(const TMetaReg& r) {
    return U(r.Name()) + "[" + Members(r.Dimensions()) + "|" + Members(r.Resources()) + "|" +
           Members(r.Attributes()) + "]";
}

// Two of the lists come back by pointer and are dereferenced here, so they must exist. Calculation
// registers take the default branch, which would catch any other kind too, so pass only register
// kinds.
const TMetaRegList& ListOf(const TMetaConfig& c, TKind kind) {
    switch (kind) {
    case TKind::AccumReg:
        return c.AccumRegList();
    case TKind::InfoReg:
        return c.InfoRegList();
    case TKind::AccntReg:
        return *c.AccntRegList();
    default:
        return *c.CalcRegList();
    }
}

TEST(Registers, EveryKindReadsItsDimensionsResourcesAndAttributes) {
    struct TCase {
        TKind kind;
        const char* word;
    } cases[] = {{TKind::AccumReg, "AccumReg"},
                 {TKind::InfoReg, "InfoReg"},
                 {TKind::AccntReg, "AccntReg"},
                 {TKind::CalcReg, "CalcReg"}};
    for (const TCase& c : cases) {
        // The expected strings are the same for both spellings, so matching of identifiers must
        // not depend on letter case.
        for (const bool upper : {false, true}) {
            TConfigBuilder b;
            b.UpperCaseIds(upper);
            TObject& r = b.Object(c.kind, "Регистр");
            r.Synonym("Синоним регистра");
            r.Dimension("Товар", TType::Ref("1b2c3d4e-aaaa-bbbb-cccc-ddddeeeeffff"));
            r.Dimension("Склад", TType::String(9));
            r.Resource("Сумма", TType::Number(15, 2) | TType::String(10)).Synonym("Сумма, руб.");
            r.Attribute("Комментарий", TType::String(100));
            // A register without members after a full one shows that nothing carries over from one
            // to the next.
            b.Object(c.kind, "Второй");
            TBuiltModel model(b);
            const TMetaRegList& list = ListOf(model.Config(), c.kind);
            EXPECT_EQ(list.Kind().KindWord, c.word);
            // Stops the test on a wrong count, because Items(0) and Items(1) are read below.
            ASSERT_EQ(list.Count(), 2u) << c.word;
            EXPECT_EQ(Describe(list.Items(0)), "Регистр[Товар:4,Склад:1|Сумма:5|Комментарий:1]")
                << c.word << " upper case: " << upper;
            EXPECT_EQ(U(list.Items(0).Synonym()), "Синоним регистра");
            EXPECT_EQ(list.Items(0).Guid(), b.Objects()[0].Id());
            EXPECT_EQ(U(list.Items(0).Resources().Items(0).Synonym()), "Сумма, руб.");
            EXPECT_EQ(list.Items(0).Resources().Items(0).ValueFlags(), vfNumber | vfString);
            EXPECT_EQ(Describe(list.Items(1)), "Второй[||]");
        }
    }
}

TEST(Registers, RecogniseTheCollectionsOfEveryKindAndKeepTheLastOfEach) {
    const std::string dimension =
        builder_detail::MemberGroup(TMember({"1", "Чужое измерение", "", ""}, TType::Date()));
    const std::string resource =
        builder_detail::MemberGroup(TMember({"2", "Ресурс", "", ""}, TType::String(1)));
    TConfigBuilder b;
    TObject& r = b.AccumRegister("Остатки");
    r.Dimension("Своё измерение", TType::String(5));
    // Dimensions of an information register and resources of a calculation register, later
    // than the register's own groups; their text is only the identifier, without a count.
    r.ExtraGroup("{13134203-F60B-11D5-A3C7-0050BAE0A776" + dimension + dimension + "}");
    r.ExtraGroup("{702b33ad-843e-41aa-8064-112cd38cc92c,7," + resource + "}");
    // Other collections of a register element (forms, templates) are passed over.
    r.ExtraGroup("{b64d9a44-1642-11d6-a3c7-0050bae0a776,1," + dimension + "}");
    r.ExtraGroup("{3daea016-69b7-4ed4-9453-127911372fe6,1," + dimension + "}");
    TBuiltModel model(b);
    // The later groups replace the register's own dimension instead of adding to it. A dimension
    // written twice is listed twice, and a count of 7 still yields the single resource present.
    EXPECT_EQ(Describe(model->AccumRegList().Items(0)),
              "Остатки[Чужое измерение:3,Чужое измерение:3|Ресурс:1|]");
}

TEST(Registers, ElementsWithoutCollectionsGiveEmptyLists) {
    TConfigBuilder b;
    // Replaces the whole element with one that holds a description and no collection groups.
    b.InfoRegister("Голый").ElementText(
        "{1,{0,{0," + TConfigBuilder::DescriptionGroup({"ab", "Голый", "", ""}) + "}}}");
    TBuiltModel model(b);
    EXPECT_EQ(Describe(model->InfoRegList().Items(0)), "Голый[||]");
}

// A count does not limit the members, yet one that is present must be an integer, even when empty.
// An empty member group fails on its first child, hence index 0.
TEST(Registers, StopAtAMalformedCollection) {
    const std::string member =
        builder_detail::MemberGroup(TMember({"1", "М", "", ""}, TType::String(1)));
    struct TCase {
        std::string group;
        std::string error;
    } cases[] = {
        {"{b64d9a43-1642-11d6-a3c7-0050bae0a776,,}", "'' is not a valid integer value"},
        {"{b64d9a41-1642-11d6-a3c7-0050bae0a776,1A," + member + "}",
         "'1A' is not a valid integer value"},
        {"{b64d9a42-1642-11d6-a3c7-0050bae0a776,1,{}}", "List index out of bounds (0)"},
    };
    for (const TCase& c : cases) {
        TConfigBuilder b;
        b.AccumRegister("Регистр").ExtraGroup(c.group);
        EXPECT_EQ(BuildError(b), c.error) << c.group;
    }
}

} // namespace
} // namespace mirovar::test
