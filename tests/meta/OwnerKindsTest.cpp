// Catalogs, documents and plans of characteristic types share one shape: attributes and
// tabular parts with attributes of their own, found by collection identifiers.

#include "tests/TestSupport.h"
#include "tests/meta/BuiltModel.h"

#include "meta/MetaConfig.h"

#include <string>

namespace mirovar::test {
namespace {

// Gives the kind, then the length if it is not zero: Number(15, 2) becomes "2/15" and a date just
// "3". The precision is not shown, so these strings cannot catch a wrong one.
std::string TypeCode(const TTypedMetaObject& a) {
    return std::to_string(a.ValueKind()) + (a.Length() ? "/" + std::to_string(a.Length()) : "");
}

template <class Fields> std::string Attributes(const Fields& fields) {
    std::string out;
    for (const auto& a : fields)
        out += (out.empty() ? "" : ",") + U(a.Name()) + ":" + TypeCode(a);
    return out;
}

// A null list gives "absent" and an empty one an empty string, which lets a test tell the two
// apart. Parts are separated by semicolons because commas already separate the attributes inside
// the braces.
template <class List> std::string Tables(const List* tables) {
    if (!tables) return "absent";
    std::string out;
    for (const auto& t : *tables)
        out += (out.empty() ? "" : ";") + U(t.Name()) + "{" + Attributes(t.Attributes()) + "}";
    return out;
}

// Lets Describe pass on whatever TabularParts() returns, reference or pointer. A pointer to const
// selects the overload above, as the more specialised template.
template <class List> std::string Tables(const List& tables) {
    return Tables(&tables);
}

template <class Owner> std::string Describe(const Owner& o) {
    return U(o.Name()) + "[" + Attributes(o.Attributes()) + "|" + Tables(o.TabularParts()) + "]";
}

// The one object of the kind in the model built from `b`.
std::string DescribeOnly(const TConfigBuilder& b, TKind kind) {
    // The model is local, so the description is returned as a string of its own and nothing refers
    // to the model afterwards. Items(0) needs the builder to hold at least one object of the kind.
    TBuiltModel model(b);
    switch (kind) {
    case TKind::Catalog:
        return Describe(model->ReferenceList().Items(0));
    case TKind::Document:
        return Describe(model->DocList().Items(0));
    case TKind::CharPlan:
        return Describe(model->CharPlanList().Items(0));
    default:
        return "?";
    }
}

// The parameter of the suite: a kind of owner with the identifiers that mark its two collections.
// The identifiers serve only to write raw groups by hand; tests that rely on generated groups use
// the kind alone.
struct TKindIds {
    TKind kind;
    std::string attributes;
    std::string tabularParts;
};

const TKindIds kOwners[] = {
    {TKind::Catalog, "cf4abea7-37b2-11d4-940f-008048da11f9",
     "932159f9-95b2-4e76-a8dd-8849fe5c5ded"},
    {TKind::Document, "45e46cbc-3e24-4165-8b7b-cc98a6f80211",
     "21c53e09-8950-4b5e-a6a0-1054f1bbc274"},
    {TKind::CharPlan, "31182525-9346-4595-81f8-6f91a72ebe06",
     "54e36536-7863-42fd-bea3-c5edd3122fdc"},
};

// Takes the builder by non-const reference because each member draws a new identifier from it.
std::string Member(TConfigBuilder& b, const char* name, TType type) {
    return builder_detail::MemberGroup(TMember({b.NewGuid(), name, "", ""}, std::move(type)));
}

// Keeps test names free of the parameter's bytes (which hold addresses).
void PrintTo(const TKindIds& ids, std::ostream* os) {
    *os << static_cast<int>(ids.kind);
}

// Holds no state. Every TEST_P below runs once for each entry of kOwners, so an expectation must
// hold for all three kinds or branch on the kind.
class OwnerKinds : public ::testing::TestWithParam<TKindIds> {};

TEST_P(OwnerKinds, ReadAttributesAndTabularParts) {
    const TKindIds& ids = GetParam();
    for (const bool upper : {false, true}) {
        TConfigBuilder b;
        b.UpperCaseIds(upper);
        TObject& o = b.Object(ids.kind, "Товары");
        o.Attribute("Артикул", TType::String(25)).Synonym("Арт.");
        o.Attribute("Цена", TType::Number(15, 2));
        auto& codes = o.TabularPart("Штрихкоды");
        codes.Attribute("Штрихкод", TType::String(13));
        codes.Attribute("Дата", TType::Date());
        // A part without attributes must still be listed, as "Пустая{}".
        o.TabularPart("Пустая");
        EXPECT_EQ(DescribeOnly(b, ids.kind),
                  "Товары[Артикул:1/25,Цена:2/15|Штрихкоды{Штрихкод:1/13,Дата:3};Пустая{}]");
    }
}

// When a collection occurs more than once the last one wins as a whole: "Первый" and "Первая" must
// vanish from the result, not be merged with the later members.
TEST_P(OwnerKinds, TakeTheLastOfEachCollectionAndReadEveryMember) {
    const TKindIds& ids = GetParam();
    TConfigBuilder b;
    TObject& o = b.Object(ids.kind, "Товары");
    o.Attribute("Первый", TType::String(1));
    o.TabularPart("Первая");
    // Counts that disagree with the members do not matter; a collection identifier written in
    // upper case is the same identifier.
    o.ExtraGroup("{" + builder_detail::Upper(ids.attributes) + ",5," +
                 Member(b, "Второй", TType::Date()) + "}");
    // The count says 0 although one part follows, and that part must be read. The part has two
    // children: its header with the description, and an attribute collection under the same
    // identifier as the owner's own. That inner collection has no count at all, and both of its
    // members are still read.
    o.ExtraGroup("{" + ids.tabularParts + ",0,{{0,{0,{0," +
                 TConfigBuilder::DescriptionGroup({"1", "Вторая", "", ""}) + "}}},{" +
                 ids.attributes + "," + Member(b, "А", TType::Date()) +
                 Member(b, "Б", TType::Date()) + "}}}");
    // Neither the section identifier nor a neighbouring collection is taken for one of them.
    o.ExtraGroup("{cf4abea6-37b2-11d4-940f-008048da11f9,1," + Member(b, "Чужой", TType::Date()) +
                 "}");
    o.ExtraGroup("{3daea016-69b7-4ed4-9453-127911372fe6,1," + Member(b, "Чужой", TType::Date()) +
                 "}");
    EXPECT_EQ(DescribeOnly(b, ids.kind), "Товары[Второй:3|Вторая{А:3,Б:3}]");
}

TEST_P(OwnerKinds, MissingCollectionsGiveEmptyLists) {
    const TKindIds& ids = GetParam();
    TConfigBuilder b;
    TObject& o = b.Object(ids.kind, "Голый");
    // Removes the two groups the builder would otherwise write, so the element carries no
    // collection of either sort.
    o.WithoutAttributes().WithoutTabularParts();
    // A plan without a tabular-part collection has none at all, which differs from an empty one.
    const char* expected = ids.kind == TKind::CharPlan ? "Голый[|absent]" : "Голый[|]";
    EXPECT_EQ(DescribeOnly(b, ids.kind), expected);

    // Without those two calls the same kinds give present but empty lists. For a plan this is the
    // difference between "[|absent]" and "[|]", so code that uses a plan's tabular parts has to
    // allow for null.
    TConfigBuilder empty;
    empty.Object(ids.kind, "Пустой");
    EXPECT_EQ(DescribeOnly(empty, ids.kind), "Пустой[|]");
}

TEST_P(OwnerKinds, StopAtAMalformedTabularPart) {
    const TKindIds& ids = GetParam();
    const std::string description = TConfigBuilder::DescriptionGroup({"1", "ТЧ", "", ""});
    // A part needs both children. With only the header, reading fails at index 1, and an empty
    // part fails at index 0 already. In the last row the part is complete, but the count of its
    // attribute collection is no integer.
    struct TCase {
        std::string part;
        std::string error;
    } cases[] = {
        {"{{0,{0,{0," + description + "}}}}", "List index out of bounds (1)"},
        {"{}", "List index out of bounds (0)"},
        {"{{0,{0,{0," + description + "}}},{" + ids.attributes + ",1A}}",
         "'1A' is not a valid integer value"},
    };
    for (const TCase& c : cases) {
        TConfigBuilder b;
        // The generated tabular-part group is left out, so the raw group is the only one of its
        // kind in the element.
        b.Object(ids.kind, "Товары")
            .WithoutTabularParts()
            .ExtraGroup("{" + ids.tabularParts + ",1," + c.part + "}");
        EXPECT_EQ(BuildError(b), c.error) << c.part;
    }
}

// The suffix becomes part of the test name, and GoogleTest requires it to be unique and made of
// letters, digits or underscores. A new kind in kOwners needs a case of its own here, or it would
// share the name "CharPlans".
INSTANTIATE_TEST_SUITE_P(Kinds, OwnerKinds, ::testing::ValuesIn(kOwners), [](const auto& param) {
    switch (param.param.kind) {
    case TKind::Catalog:
        return std::string("Catalogs");
    case TKind::Document:
        return std::string("Documents");
    default:
        return std::string("CharPlans");
    }
});

// ---- what only plans of characteristic types carry ----------------------------------------

std::string PlanTypes(const TMetaCharPlan& plan) {
    std::string ids;
    for (const std::string& id : plan.ValueTypeIds())
        ids += (ids.empty() ? "" : ",") + id;
    return std::to_string(plan.ValueKind()) + "/" + std::to_string(plan.ValueFlags()) + "/" + ids;
}

TEST(CharPlans, ReadTheTypeIdentifiersOfTheirHeader) {
    const std::string description = TConfigBuilder::DescriptionGroup({"ab", "План", "", ""});
    // The header starts with a count n, followed by n tokens that are skipped and n that are the
    // type identifiers, at places n+1 to 2n. For "2,a,b,c,d" these are places 3 and 4, giving C
    // and D in upper case. With "2,a,b,c" place 3 exists and place 4 does not, hence index 4; "9"
    // fails at once at place 10.
    struct TCase {
        std::string tokens; // the header's own tokens, before its description and pattern
        std::string types;
        std::string error;
    } cases[] = {
        {"2,a,b,c,d", "0/0/C,D", ""},
        {"0", "0/0/", ""},
        {"1,00000000-0000-0000-0000-000000000000,1b2c3d4e-aaaa-bbbb-cccc-ddddeeeeffff",
         "0/0/1B2C3D4E-AAAA-BBBB-CCCC-DDDDEEEEFFFF", ""},
        // The description group, the last item, has no token place.
        {"2,a,b,c", "", "List index out of bounds (4)"},
        {"3,a,b,c,d", "", "List index out of bounds (5)"},
        {"9", "", "List index out of bounds (10)"},
        {"x", "", "Неверный символ в потоке: [x] [x,]"},
        {"1A", "", "'1A' is not a valid integer value"},
    };
    for (const TCase& c : cases) {
        TConfigBuilder b;
        b.CharPlan("План").ElementText("{1,{" + c.tokens + ",{0," + description + "}}}");
        std::string types;
        // The temporary model lives until the end of the full expression, long enough for
        // PlanTypes to copy what it needs. If building throws, the assignment never happens and
        // types stays empty, as the failing rows expect.
        EXPECT_EQ(MessageOf([&] { types = PlanTypes(TBuiltModel(b)->CharPlanList().Items(0)); }),
                  c.error)
            << c.tokens;
        EXPECT_EQ(types, c.types) << c.tokens;
    }

    TConfigBuilder b;
    // Generated headers must be read like the raw ones: the first identifier comes back in upper
    // case, and the pattern String(10) gives kind 1 with flags 2.
    b.CharPlan("Свойства")
        .TypeIds({"1b2c3d4e-aaaa-bbbb-cccc-ddddeeeeffff", "9A8B7C6D-1111-2222-3333-444455556666"})
        .Pattern(TType::String(10));
    TBuiltModel model(b);
    EXPECT_EQ(U(model->CharPlanList().Items(0).Name()), "Свойства");
    EXPECT_EQ(PlanTypes(model->CharPlanList().Items(0)),
              "1/2/1B2C3D4E-AAAA-BBBB-CCCC-DDDDEEEEFFFF,9A8B7C6D-1111-2222-3333-444455556666");
}

TEST(CharPlans, ReadTheValueTypeFromTheirPattern) {
    const std::string ref = "{\"#\",1b2c3d4e-aaaa-bbbb-cccc-ddddeeeeffff}";
    // More than one entry in the pattern makes the kind composite, whether or not the entries are
    // known: "B" beside "S" is composite with only the string flag, while "B" alone is unknown
    // with no flags. In 0x16 three bits are set, 0x02, 0x04 and 0x10, for the three types of that
    // row. Of two "Pattern" groups the first counts, unlike the collections above, where the last
    // one does.
    struct TCase {
        std::string header; // children of the header after the description
        int kind, flags;
        std::string error;
    } cases[] = {
        {R"({"Pattern",{"S",10}})", vkString, vfString, ""},
        {R"({"Pattern",{"N",10,2}})", vkNumber, vfNumber, ""},
        {R"({"Pattern",{"D"}})", vkDate, vfDate, ""},
        {R"({"Pattern",)" + ref + "}", vkReference, vfReference, ""},
        {R"({"Pattern",{"#",e199ca70-93cf-46ce-a54b-6edc88c3a296}})", vkNamelessRef, vfReference,
         ""},
        // No test for the composite reference here, unlike typed objects.
        {R"({"Pattern",{"#",38bfd075-3e63-4aaa-a93e-94521380d579}})", vkReference, vfReference, ""},
        {R"({"Pattern",{"N",10,2},{"S",5},)" + ref + "}", vkComposite, 0x16, ""},
        {R"({"Pattern",{"B"}})", vkUnknown, 0, ""},
        {R"({"Pattern",{}})", vkUnknown, 0, ""},
        {R"({"Pattern",{"B"},{"S"}})", vkComposite, vfString, ""},
        {"", vkUnknown, 0, ""},
        {R"({"xPattern",{"S",10}})", vkUnknown, 0, ""},
        // Any first character: only "Pattern" from the second on counts.
        {R"({0Pattern,{"S",10}})", vkString, vfString, ""},
        {R"({"Other",{"D"}},{"Pattern",{"S"}},{"Pattern",{"D"}})", vkString, vfString, ""},
        {R"({"Pattern"})", 0, 0, "List index out of bounds (0)"},
    };
    const std::string description = TConfigBuilder::DescriptionGroup({"ab", "План", "", ""});
    for (const TCase& c : cases) {
        TConfigBuilder b;
        // The leading 0 is the count of type identifiers, so none are read and the groups after
        // the description are all that varies. The comma is added only when there is such a group.
        b.CharPlan("План").ElementText("{1,{0,{0," + description + "}" +
                                       (c.header.empty() ? "" : "," + c.header) + "}}");
        // plan points into the model, so the model is declared outside the lambda to outlive it.
        const TMetaCharPlan* plan = nullptr;
        std::unique_ptr<TBuiltModel> model;
        EXPECT_EQ(MessageOf([&] {
                      model = std::make_unique<TBuiltModel>(b);
                      plan = &(*model)->CharPlanList().Items(0);
                  }),
                  c.error)
            << c.header;
        // Null means that building threw; the message has been compared already and there is no
        // plan to look at.
        if (!plan) continue;
        EXPECT_EQ(U(plan->Name()), "План") << c.header;
        EXPECT_EQ(plan->ValueKind(), c.kind) << c.header;
        EXPECT_EQ(plan->ValueFlags(), c.flags) << c.header;
    }
}

} // namespace
} // namespace mirovar::test
