/*
 * Checks the simpler kinds of configuration object: reports, numerators, roles, sequences, charts
 * of accounts, constants, enumerations and journals. The tests describe a configuration with
 * TConfigBuilder, make a TBuiltModel from it and compare names, types or error messages. Raw
 * sections and element texts stand in for generated ones where a test needs an unusual layout. The
 * report list also serves to show how section groups choose which elements are read.
 */
#include "tests/TestSupport.h"
#include "tests/meta/BuiltModel.h"

#include "meta/MetaConfig.h"

#include <string>

namespace mirovar::test {
namespace {

// For lists of metadata objects; Join below does the same for plain strings such as enumeration
// values and journal columns.
template <class List> std::string Names(const List& list) {
    std::string out;
    for (const auto& item : list)
        out += (out.empty() ? "" : ",") + U(item.Name());
    return out;
}

std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ",") + U(name);
    return out;
}

// The section scan, seen through the report list: what a section group lists is what is read.
TEST(SectionScan, ReadsEveryListedIdentifierOfEveryMatchingGroup) {
    const std::string report = "631b75a0-29e2-11d6-a3c7-0050bae0a776";
    // The count must be there and must be an integer, but its value is ignored: 5 and 2 both give
    // all three names. The row with a 35-character identifier expects no error although its count
    // is "1A", because a group that does not match is not read any further.
    struct TCase {
        const char* label;
        std::string sections; // raw groups after the generated (empty) one; a, b, c are listed
        std::string names;
        std::string error;
    } cases[] = {
        {"a count of 5 with three identifiers", "{" + report + ",5,A,B,C}", "a,b,c", ""},
        {"a count of 2 with three identifiers", "{" + report + ",2,A,B,C}", "a,b,c", ""},
        {"only the count", "{" + report + ",0}", "", ""},
        {"two groups, in order", "{" + report + ",1,C},{" + report + ",2,A,B}", "c,a,b", ""},
        {"identifier in upper case", "{631B75A0-29E2-11D6-A3C7-0050BAE0A776,1,B}", "b", ""},
        {"a text shorter than the identifier never matches",
         "{631b75a0-29e2-11d6-a3c7-0050bae0a77,1A}", "", ""},
        {"a longer identifier still matches on its first 36 characters",
         "{631b75a0-29e2-11d6-a3c7-0050bae0a7760,1,A}", "a", ""},
        {"no count", "{" + report + "}", "", "List index out of bounds (1)"},
        {"a count that is no integer", "{" + report + ",1A,A}", "",
         "'1A' is not a valid integer value"},
    };
    for (const TCase& c : cases) {
        TConfigBuilder b;
        // Objects with elements, not listed by the builder's own section group.
        std::string ids[3];
        const char* names[3] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            ids[i] = b.NewGuid();
            b.Element(ids[i], "{1,{0,{0," +
                                  TConfigBuilder::DescriptionGroup({ids[i], names[i], "", ""}) +
                                  "}}}");
        }
        // Puts the generated identifiers in place of the letters. Only a letter directly after a
        // comma is replaced, so the "1A" of the malformed counts stays as written. The inner loop
        // runs until no such letter is left, which relies on generated identifiers not starting
        // with that capital letter.
        std::string sections = c.sections;
        for (int i = 0; i < 3; ++i) {
            const std::string letter(1, static_cast<char>('A' + i));
            for (std::size_t at; (at = sections.find("," + letter)) != std::string::npos;)
                sections.replace(at + 1, 1, ids[i]);
        }
        b.RawSection(TPlace::Objects, sections);
        std::string error;
        std::string read;
        // On an exception read stays empty, which is what the failing rows expect. Names follow
        // the order of listing, not of creation: C in the first group and A, B in the second give
        // "c,a,b".
        error = MessageOf([&] { read = Names(TBuiltModel(b)->ReportList()); });
        EXPECT_EQ(error, c.error) << c.label;
        EXPECT_EQ(read, c.names) << c.label;
    }
}

TEST(SimpleKinds, ReadTheDescriptionAtTheirOwnDepth) {
    TConfigBuilder b;
    b.Numerator("Нумератор").Synonym("Номера").Comment("к");
    b.Role("Роль").Synonym("Полные права");
    b.Sequence("Последовательность").Synonym("Посл.");
    b.ChartOfAccounts("Хозрасчетный").Synonym("План счетов");
    TBuiltModel model(b);
    const TMetaConfig& c = model.Config();
    // The order must match both the expected strings and the order in which the objects were
    // added, because the loop uses one index for all three.
    const TBaseMetaObject* objects[] = {&c.NumList().Items(0), &c.RoleList().Items(0),
                                        &c.SequenceList().Items(0), &c.AcctPlanList()->Items(0)};
    const char* expected[] = {"Нумератор|Номера|к", "Роль|Полные права|",
                              "Последовательность|Посл.|", "Хозрасчетный|План счетов|"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(U(std::string(objects[i]->Name()) + "|" + std::string(objects[i]->Synonym()) +
                    "|" + std::string(objects[i]->Comment())),
                  expected[i]);
        EXPECT_EQ(objects[i]->Guid(), b.Objects()[static_cast<std::size_t>(i)].Id());
    }

    // The same element read one level off finds no description there, or the wrong group.
    TConfigBuilder shifted;
    // This is the nesting from which the reports above are read; a role has its description at
    // another depth, so the same text fails here.
    shifted.Role("Роль").ElementText(
        "{1,{0,{0," + TConfigBuilder::DescriptionGroup({"ab", "Роль", "", ""}) + "}}}");
    EXPECT_EQ(BuildError(shifted), "List index out of bounds (1)");
}

TEST(Constants, AreTypedObjects) {
    TConfigBuilder b;
    b.Constant("ОсновнаяВалюта", TType::Ref("1a2b3c4d-0000-4000-8000-00000000000a"))
        .Synonym("Валюта");
    b.Constant("Ставка", TType::Number(5, 2));
    b.Constant("Смешанная", TType::String(10) | TType::Date());
    TBuiltModel model(b);
    const TMetaConstList& list = model->ConstList();
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(U(list.Items(0).Synonym()), "Валюта");
    // A reference keeps the identifier of its target, here in the lower case it was given in.
    EXPECT_EQ(list.Items(0).ValueKind(), vkReference);
    EXPECT_EQ(list.Items(0).RefTypeGuid(), "1a2b3c4d-0000-4000-8000-00000000000a");
    EXPECT_EQ(list.Items(1).ValueKind(), vkNumber);
    EXPECT_EQ(list.Items(1).Length(), 5);
    EXPECT_EQ(list.Items(1).Precision(), 2);
    // A composite constant names its parts only through the flags, one for each type.
    EXPECT_EQ(list.Items(2).ValueKind(), vkComposite);
    EXPECT_EQ(list.Items(2).ValueFlags(), vfString | vfDate);
}

// Here the first collection wins, the reverse of the rule for registers and for the attributes of
// catalogs. Later ones are not even parsed, so the group with the member {{0}} does no harm after
// a good collection, while the same member in the only collection fails below.
TEST(EnumsAndJournals, ReadTheNamesOfTheFirstMemberCollection) {
    const std::string values = "bee0a08c-07eb-40c0-8544-5c364c171465";
    // A complete member as it stands in a values collection: a group with the description, then a
    // further token.
    const std::string other =
        "{{0," + TConfigBuilder::DescriptionGroup({"1", "Лишнее", "", ""}) + "},0}";
    struct TCase {
        const char* label;
        std::vector<const char*> values;
        std::string extraGroup; // a further child of the element's outer group
        std::string names;
        std::string error;
    } cases[] = {
        {"values in order", {"Новый", "В работе", "Закрыт"}, "", "Новый,В работе,Закрыт", ""},
        {"an empty values collection", {}, "", "", ""},
        {"a second values collection is ignored",
         {"Один"},
         "{" + values + ",1," + other + "}",
         "Один",
         ""},
        {"even a broken one", {"Один"}, "{" + values + ",1,{{0}}}", "Один", ""},
    };
    for (const TCase& c : cases) {
        TConfigBuilder b;
        TObject& e = b.Enum("Статусы");
        for (const char* v : c.values)
            e.Value(v);
        if (!c.extraGroup.empty()) e.ExtraGroup(c.extraGroup);
        std::string names;
        EXPECT_EQ(MessageOf([&] { names = Join(TBuiltModel(b)->EnumList().Items(0).Values()); }),
                  c.error)
            << c.label;
        EXPECT_EQ(names, c.names) << c.label;
    }

    // The generated collection stands first; written alone, the others are read.
    const std::string head =
        "{1,{0,{0," + TConfigBuilder::DescriptionGroup({"e", "Перечисление", "", ""}) + "}}";
    // No collection at all gives no names and no error, and an identifier in upper case still
    // matches. In the last row the description {1,2} has places 0 and 1 only, so reading stops at
    // index 2.
    struct TRaw {
        std::string element;
        std::string names;
        std::string error;
    } raws[] = {
        {head + "}", "", ""},
        {head + ",{BEE0A08C-07EB-40C0-8544-5C364C171465,1," + other + "}}", "Лишнее", ""},
        {head + ",{" + values + ",1,{{0}}}}", "", "List index out of bounds (0)"},
        {head + ",{" + values + ",1,{{0,{1,2}}}}}", "", "List index out of bounds (2)"},
    };
    for (const TRaw& r : raws) {
        TConfigBuilder b;
        b.Enum("Перечисление").ElementText(r.element);
        std::string names;
        EXPECT_EQ(MessageOf([&] { names = Join(TBuiltModel(b)->EnumList().Items(0).Values()); }),
                  r.error)
            << r.element;
        EXPECT_EQ(names, r.names) << r.element;
    }

    TConfigBuilder journals;
    // Journal columns are read in the order written, and a journal without columns gives an empty
    // list, not those of its neighbour.
    journals.Journal("Продажи").Column("Сумма").Column("Контрагент");
    journals.Journal("Пустой");
    TBuiltModel model(journals);
    ASSERT_EQ(model->JournalList().Count(), 2u);
    EXPECT_EQ(Join(model->JournalList().Items(0).Columns()), "Сумма,Контрагент");
    EXPECT_EQ(Join(model->JournalList().Items(1).Columns()), "");
}

} // namespace
} // namespace mirovar::test
