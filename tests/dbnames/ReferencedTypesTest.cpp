/*
 * Builds small configurations in memory, constructs the list of referenced types from each model
 * and checks its records, their order and the bounds check on access.
 */
#include "tests/TestSupport.h"
#include "tests/meta/BuiltModel.h"

#include "dbnames/ReferencedTypes.h"

#include <string>

namespace mirovar::test {
namespace {

// One "id:kind/flags" line per item in list order, so a single string comparison catches a wrong
// order, a missing record or an extra one.
std::string Records(const TRefTypesList& list) {
    std::string out;
    for (const TRefTypesItem& item : list)
        out += item.TypeId + ":" + std::to_string(item.ValueKind) + "/" +
               std::to_string(item.ValueFlags) + "\n";
    return out;
}

TEST(ReferencedTypes, CollectTheTypeIdentifiersOfEveryPlanInOrder) {
    const std::string a = "1b2c3d4e-aaaa-bbbb-cccc-ddddeeeeffff";
    const std::string b = "2b2c3d4e-aaaa-bbbb-cccc-ddddeeeeffff";
    const std::string c = "3b2c3d4e-aaaa-bbbb-cccc-ddddeeeeffff";
    TConfigBuilder builder;
    // The identifiers are given unsorted (c, a, b), so a list that sorted them would fail.
    builder.CharPlan("Свойства").TypeIds({c, a, b}).Pattern(TType::String(10) | TType::Date());
    builder.CharPlan("Без типов").Pattern(TType::Number(10, 0));
    builder.CharPlan("Ссылки").TypeIds({a}).Pattern(TType::Ref(a));
    builder.Catalog("Не план");
    TBuiltModel model(builder);

    const TRefTypesList list(model.Config());
    // Identifiers come out in upper case, and `a` appears twice because both plans name it:
    // repeats are kept, each with its own plan's kind and flags.
    EXPECT_EQ(Records(list), "3B2C3D4E-AAAA-BBBB-CCCC-DDDDEEEEFFFF:5/10\n"
                             "1B2C3D4E-AAAA-BBBB-CCCC-DDDDEEEEFFFF:5/10\n"
                             "2B2C3D4E-AAAA-BBBB-CCCC-DDDDEEEEFFFF:5/10\n"
                             "1B2C3D4E-AAAA-BBBB-CCCC-DDDDEEEEFFFF:4/16\n");
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.Items(3).ValueKind, vkReference);
    // With four items the last valid index is 3, so 4 is the first one that must raise.
    EXPECT_EQ(ErrorOf([&] { list.Items(4); }), "List index out of bounds (4)");
}

TEST(ReferencedTypes, AConfigurationWithoutPlansGivesAnEmptyList) {
    TConfigBuilder builder;
    builder.Catalog("Товары").Attribute("Код", TType::String(9));
    TBuiltModel model(builder);
    EXPECT_EQ(TRefTypesList(model.Config()).Count(), 0u);
}

} // namespace
} // namespace mirovar::test
