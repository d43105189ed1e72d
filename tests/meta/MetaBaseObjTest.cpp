/*
 * Checks how single metadata objects and lists of them are read out of parsed bracketed text, and
 * how they are then shown as tree rows. For a single object, Read parses a piece of text and
 * builds the object from the first child of the root; the test then compares its fields or the
 * error raised. The parse tree is gone by then, so the objects must own their texts. Lists are
 * built straight from a node while its tree is still alive. Value kind names and integer parsing
 * are checked on their own at the end.
 */
#include "tests/TestSupport.h"
#include "tests/meta/BuiltModel.h"

#include "meta/MetaBaseObj.h"

#include <string>

namespace mirovar::test {
namespace {

// Reads the object from Root[0] of `text`, as the lists hand their members over.
template <class T> std::unique_ptr<T> Read(std::string_view text, std::string* error = nullptr) {
    // The tree dies when this function returns while the object goes on, so an object that kept
    // views into the tree would be left with dangling ones.
    const auto tree = ParseUtf8(text);
    std::unique_ptr<T> object;
    // Item(0) is taken inside the lambda too, so a missing first child is reported like an error
    // of the constructor. On failure the result is null, and a caller that passes no `error`
    // learns no more than that.
    const std::string message =
        ErrorOf([&] { object = std::make_unique<T>(tree->Root().Item(0)); });
    if (error) *error = message;
    return object;
}

std::string Described(const TBaseMetaObject& o) {
    return U(o.Name()) + "|" + U(o.Synonym()) + "|" + U(o.Comment()) + "|" + std::string(o.Guid());
}

// The description group in the shape 8.0 writes it:
// {0,{0,0,guid},"name",{1,"ru",synonym},"comment"}.
const std::string kGroup =
    R"({0,{0,0,5E2b1a7c-0c1d-4e8f-9a0b-1c2d3e4f5a6b},"Имя",{1,"ru","Синоним"},"Коммент"})";
// The identifier keeps the mixed case it was written in; upper case comes in when a tree row is
// made from the object.
const std::string kFull = "Имя|Синоним|Коммент|5E2b1a7c-0c1d-4e8f-9a0b-1c2d3e4f5a6b";

TEST(BaseMetaObject, FindsTheDescriptionGroup) {
    // A child group takes up a token place of its own, so the name is token 2 of the description
    // group and the comment token 4, while the identifier and synonym groups are its children 0
    // and 1. This is why a missing synonym group fails at index 1, and {12345}, with its single
    // token, at index 2.
    struct TCase {
        const char* label;
        std::string text; // N; the description group is looked for among the children of N[0]
        std::string described;
        std::string error;
    } cases[] = {
        {"first child of the first sub-group", "{{0,{" + kGroup + "}}}", kFull, ""},
        {"a type sub-group (\"#\") is passed over",
         R"({{0,{{"#",11111111-2222-3333-4444-555555555555}},{)" + kGroup + "}}}", kFull, ""},
        {"a first child of 4 characters moves to the second", "{{0,{{1234}," + kGroup + "}}}",
         kFull, ""},
        {"one of 5 characters does not: it has no name token", "{{0,{{12345}," + kGroup + "}}}", "",
         "List index out of bounds (2)"},
        {"no sub-groups: nameless, no error", "{{0}}", "|||", ""},
        {"only type sub-groups: nameless, no error", R"({{0,{{"#",1}},{{"#",2}}}})", "|||", ""},
        {"three tokens: a name, no comment", R"({{0,{{{0,0,abc},{1,"ru","С"},"Имя"}}}})",
         "Имя|С||abc", ""},
        {"four tokens: still no comment", R"({{0,{{0,{0,0,abc},"Имя",{1,"ru","С"},}}}})",
         "Имя|С||abc", ""},
        {"a synonym group with a single token", R"({{0,{{0,{0,0,abc},"Имя",{0},"К"}}}})",
         "Имя||К|abc", ""},
        {"an identifier group with two tokens", R"({{0,{{0,{0,abc},"Имя",{0},"К"}}}})", "Имя||К|",
         ""},
        {"no synonym group", R"({{0,{{0,{0,0,abc},"Имя"}}}})", "", "List index out of bounds (1)"},
        {"N without children", "{}", "", "List index out of bounds (0)"},
        {"a sub-group without children", "{{0,{1}}}", "", "List index out of bounds (0)"},
        {"a short first child without a second", "{{0,{{1}}}}", "", "List index out of bounds (1)"},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto object = Read<TBaseMetaObject>(c.text, &error);
        EXPECT_EQ(error, c.error) << c.label;
        // A case that must fail leaves no object, and its `described` is not looked at.
        if (object) {
            EXPECT_EQ(Described(*object), c.described) << c.label;
        }
    }
}

// An attribute as 8.0 writes one: {{0,{2,P,{"Pattern",type...}}},0}.
std::string Attribute(const std::string& types) {
    // `types` goes straight after "Pattern", so it must bring its own leading comma.
    return R"({{0,{2,{0,{0,0,45f66c54-48c9-4696-babe-d9d61015c03d},"ФайлОшибок",)"
           R"({1,"ru","Файл ошибок"},""},{"Pattern")" +
           types + "}}},0}";
}

TEST(TypedMetaObject, ReadsTheValueType) {
    const std::string ref = "9aB31c2d-0000-4000-8000-00000000abcd";
    struct TCase {
        std::string types; // the children of the type group
        // In these cases flags are set for composite types, one bit for a kind of value however
        // often it is listed: two dates give 0x08, and number, string and reference together give
        // 0x16. A group with an unknown letter, or with nothing in it, adds no bit but still helps
        // to make the type composite, so {"B"},{"U"},{} is composite with flags 0.
        int kind, length, precision, flags;
        std::string refType;
        std::string error;
    } cases[] = {
        {R"(,{"S",250,1})", vkString, 250, 1, 0, "", ""},
        {R"(,{"S"})", vkString, 0, 0, 0, "", ""},
        {R"(,{"N",15,2,1})", vkNumber, 15, 2, 0, "", ""},
        {R"(,{"N",15})", vkNumber, 15, 0, 0, "", ""},
        {R"(,{"D"})", vkDate, 0, 0, 0, "", ""},
        {R"(,{"D",10,2})", vkDate, 0, 0, 0, "", ""}, // no length for dates
        {R"(,{"#",)" + ref + "}", vkReference, 0, 0, 0, ref, ""},
        {R"(,{"#",38bfd075-3e63-4aaa-a93e-94521380d579})", vkComposite, 0, 0, 0, "", ""},
        {R"(,{"#",e199ca70-93cf-46ce-a54b-6edc88c3a296})", vkNamelessRef, 0, 0, 0, "", ""},
        // A text shorter than an identifier keeps what there is.
        {R"(,{"#",abc})", vkReference, 0, 0, 0, R"("#",abc)", ""},
        {R"(,{"B"})", vkUnknown, 0, 0, 0, "", ""},
        {R"(,{"s",10})", vkUnknown, 0, 0, 0, "", ""}, // letters compare with case
        {R"(,{"N",10,2},{"S",5},{"#",)" + ref + "}", vkComposite, 0, 0, 0x16, "", ""},
        {R"(,{"D"},{"D"})", vkComposite, 0, 0, 0x08, "", ""},
        {R"(,{"B"},{"U"},{})", vkComposite, 0, 0, 0, "", ""},
        {R"(,{},{"S",10})", vkComposite, 0, 0, 0x02, "", ""},
        {"", 0, 0, 0, 0, "", "List index out of bounds (0)"},
        {",{}", 0, 0, 0, 0, "", "List index out of bounds (0)"},
        {R"(,{"S",1A})", 0, 0, 0, 0, "", "'1A' is not a valid integer value"},
        {R"(,{"N",10,"2.5"})", 0, 0, 0, 0, "", "'2.5' is not a valid integer value"},
        {R"(,{"S",4294967296})", 0, 0, 0, 0, "", "'4294967296' is not a valid integer value"},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto a = Read<TTypedMetaObject>(Attribute(c.types), &error);
        EXPECT_EQ(error, c.error) << c.types;
        if (!a) continue;
        EXPECT_EQ(U(a->Name()), "ФайлОшибок");
        EXPECT_EQ(a->ValueKind(), c.kind) << c.types;
        EXPECT_EQ(a->Length(), c.length) << c.types;
        EXPECT_EQ(a->Precision(), c.precision) << c.types;
        EXPECT_EQ(a->ValueFlags(), c.flags) << c.types;
        EXPECT_EQ(a->RefTypeGuid(), c.refType) << c.types;
    }
}

// Each object keeps its own texts, whole, once the parse tree and the thread's token lists
// have gone on to the next: texts past 16 bits with doubled quotes, empty ones, and the
// identifiers of a damaged file, longer than identifiers are.
TEST(TypedMetaObject, KeepsItsTextsAfterTheNextObjectIsRead) {
    // A round adds two bytes in Windows-1251, so 40 000 of them pass the 65 535 that a 16-bit
    // length can hold. `written` has its quotes doubled, as a quoted string in the text needs
    // them; `read` is what must come back.
    std::string written, read; // 80 000 bytes once read
    for (int i = 0; i < 40000; ++i) {
        written += "Ж\"\"";
        read += "Ж\"";
    }
    const std::string id = "9aB31c2d-0000-4000-8000-00000000abcd";
    const std::string longId(100, 'a');
    struct TCase {
        std::string description; // {identifier},"name",{synonym},"comment"
        std::string types;
        std::string described;
        // A reference identifier is the last 36 characters of its type group's text. For the 100
        // letters of longId that is the part from 64 on, while "#",abc in the test above has 7
        // characters in all and is kept whole. The object's own identifier is not cut: it comes
        // back with its 100 letters.
        std::string refType;
    } cases[] = {
        {"{0,0," + id + R"(},"Имя",{1,"ru","Синоним"},"К")", R"({"#",)" + id + "}",
         "Имя|Синоним|К|" + id, id},
        {"{0,0," + longId + R"(},"И""мя""",{1,"ru",")" + written + R"("},")" + written + "\"",
         R"({"#",)" + longId + "}", "И\"мя\"|" + read + "|" + read + "|" + longId,
         longId.substr(64)},
        {R"({0,0},"",{0},"")", R"({"S",10})", "|||", ""},
    };
    std::vector<std::unique_ptr<TTypedMetaObject>> objects;
    for (const TCase& c : cases) {
        std::string error;
        objects.push_back(Read<TTypedMetaObject>("{{0,{2,{0," + c.description + "},{\"Pattern\"," +
                                                 c.types + "}}},0}"));
        ASSERT_TRUE(objects.back()) << error;
    }
    // The checks wait until the whole set has been read, since reading the next object is what
    // could overwrite the texts of the one before.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TTypedMetaObject& o = *objects[i];
        EXPECT_EQ(Described(o), cases[i].described) << i;
        EXPECT_EQ(o.RefTypeGuid(), cases[i].refType) << i;
        EXPECT_EQ(o.ValueKind(), cases[i].refType.empty() ? vkString : vkReference) << i;
        TDisplayNode top;
        EXPECT_EQ(o.AddToTree(top, "").Info()->Guid, AsciiUpperCase(o.Guid())) << i;
    }
}

TEST(TypedMetaObject, AddToTreeWritesTheTypeRowsAndColumns) {
    // The rows depend on the type. A composite one gets _RTRef on its own row, then a _TYPE row,
    // then a row for a kind of value it can hold: with number, string and reference _Fld5 gets _N,
    // _S and _RRRef. The composite identifier given alone sets no flags and so gets just the _TYPE
    // row. The nameless reference has a type row without a name, and an unknown type has no type
    // row.
    struct TCase {
        std::string types;
        std::string synonym;
        std::string dbText;
        std::string tree;
    } cases[] = {
        {R"({"S",25,0})", "Артикул", "_Fld12",
         "Поле _Fld12\n  Синоним: Артикул\n  Тип: Строка\n  Длина: 25\n  Точность: 0\n"},
        {R"({"S"})", "", "", "Поле \n  Тип: Строка\n  Длина: 0\n  Точность: 0\n"},
        {R"({"D"})", "", "_Fld3", "Поле _Fld3\n  Тип: Дата\n"},
        {R"({"#",11111111-2222-3333-4444-555555555555})", "", "_Fld3",
         "Поле _Fld3\n  Тип: Ссылка\n"},
        {R"({"N",10,2},{"S",5},{"#",11111111-2222-3333-4444-555555555555})", "", "_Fld5",
         "Поле _Fld5_RTRef\n  Тип: Составной тип\n  Поле Типа значения: _Fld5_TYPE\n"
         "  Поле Число: _Fld5_N\n  Поле Строка: _Fld5_S\n  Поле Ссылка на объект: _Fld5_RRRef\n"},
        {R"({"D"},{"#",1})", "", "_Fld5",
         "Поле _Fld5_RTRef\n  Тип: Составной тип\n  Поле Типа значения: _Fld5_TYPE\n"
         "  Поле Дата: _Fld5_T\n  Поле Ссылка на объект: _Fld5_RRRef\n"},
        {R"({"#",38BFD075-3E63-4AAA-A93E-94521380D579})", "", "_Fld7",
         "Поле _Fld7_RTRef\n  Тип: Составной тип\n  Поле Типа значения: _Fld7_TYPE\n"},
        {R"({"#",E199CA70-93CF-46CE-A54B-6EDC88C3A296})", "", "_Fld8", "Поле _Fld8\n  Тип: \n"},
        {R"({"B"})", "Флаг", "_Fld9", "Поле _Fld9\n  Синоним: Флаг\n"},
    };
    for (const TCase& c : cases) {
        const std::string synonym = c.synonym.empty() ? "{0}" : R"({1,"ru",")" + c.synonym + "\"}";
        const auto a = Read<TTypedMetaObject>(
            R"({{0,{2,{0,{0,0,ab12cd34-0000-4000-8000-0000000000ef},"Поле",)" + synonym +
            R"(,""},{"Pattern",)" + c.types + "}}},0}");
        ASSERT_TRUE(a);
        TDisplayNode top;
        const TDisplayNode& node = a->AddToTree(top, c.dbText);
        EXPECT_EQ(U(DumpTree(top)), c.tree) << c.types;
        ASSERT_TRUE(node.Info());
        EXPECT_EQ(node.Info()->Guid, "AB12CD34-0000-4000-8000-0000000000EF");
        EXPECT_EQ(node.Info()->Flag1, 0);
        EXPECT_EQ(node.Info()->Flag2, 0);
        // The rows under the object carry no information record. The count is looked at first
        // because Child(0) raises an error on a node without children.
        EXPECT_EQ(node.ChildCount() == 0 ? nullptr : node.Child(0).Info(), nullptr);
    }
}

TEST(BaseMetaObject, AddToTreeWritesNameSynonymAndComment) {
    const auto o = Read<TBaseMetaObject>("{{0,{" + kGroup + "}}}");
    ASSERT_TRUE(o);
    TDisplayNode top;
    TDisplayNode& node = o->AddToTree(top, "_Reference12");
    // The returned node takes further children after the object's own rows, which is how
    // "Реквизиты" ends up below the comment.
    node.AddChild(W("Реквизиты"));
    EXPECT_EQ(U(DumpTree(top, true)), "Имя _Reference12 {5E2B1A7C-0C1D-4E8F-9A0B-1C2D3E4F5A6B}\n"
                                      "  Синоним: Синоним\n  Комментарий: Коммент\n  Реквизиты\n");
}

TEST(MetaObjList, ReadsEveryChildWhateverTheCount) {
    const std::string member = Attribute(R"(,{"S",10})");
    // The number in the list's head is read but does not decide how many members there are: 5 with
    // one member gives 1, 0 with two gives 2, and a head with no number is accepted with three. A
    // number place that is there must still hold a valid number, so an empty one or x1 is an
    // error.
    struct TCase {
        std::string text;
        std::size_t count;
        std::string error;
    } cases[] = {
        {"{{a2207540-1400-11d6-a3c7-0050bae0a776,5," + member + "}}", 1, ""},
        {"{{a2207540-1400-11d6-a3c7-0050bae0a776,0," + member + "," + member + "}}", 2, ""},
        {"{{a2207540-1400-11d6-a3c7-0050bae0a776" + member + member + member + "}}", 3, ""},
        {"{{a2207540-1400-11d6-a3c7-0050bae0a776,0}}", 0, ""},
        {"{{a2207540-1400-11d6-a3c7-0050bae0a776,,}}", 0, "'' is not a valid integer value"},
        {"{{a2207540-1400-11d6-a3c7-0050bae0a776,x1}}", 0,
         "Неверный символ в потоке: [x] "
         "[a2207540-1400-11d6-a3c7-0050bae0a776,x1]"},
        // The members built before the one that fails are destroyed with the list.
        {"{{a2207540-1400-11d6-a3c7-0050bae0a776,3," + member + "," + member + "," +
             Attribute(R"(,{"S",1A})") + "}}",
         0, "'1A' is not a valid integer value"},
    };
    for (const TCase& c : cases) {
        const auto tree = ParseUtf8(c.text);
        std::unique_ptr<TMetaObjList> list;
        EXPECT_EQ(
            ErrorOf([&] { list = std::make_unique<TMetaObjList>(tree->Root().Item(0).Item(0)); }),
            c.error)
            << c.text;
        if (!list) continue;
        ASSERT_EQ(list->Count(), c.count) << c.text;
        for (const TTypedMetaObject& item : *list)
            EXPECT_EQ(item.ValueKind(), vkString);
        EXPECT_EQ(ErrorOf([&] { list->Items(c.count); }),
                  "List index out of bounds (" + std::to_string(c.count) + ")");
    }
}

// A list given another's members (a later collection of the same kind wins) lets its own
// go and keeps the other's where they are.
TEST(MetaObjList, TakesTheMembersOfAnother) {
    const auto tree =
        ParseUtf8("{{a2207540-1400-11d6-a3c7-0050bae0a776,1," + Attribute(R"(,{"S",10})") +
                  "},{a2207540-1400-11d6-a3c7-0050bae0a776,2," + Attribute(R"(,{"N",5})") + "," +
                  Attribute(R"(,{"D"})") + "}}");
    TMetaObjList list(tree->Root().Item(0).Item(0));
    TMetaObjList later(tree->Root().Item(0).Item(1));
    // The member's address is compared after the move, so a list that copied members instead of
    // taking over their storage would fail here.
    const TTypedMetaObject* first = &later.Items(0);
    list = std::move(later);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(&list.Items(0), first);
    EXPECT_EQ(list.Items(0).ValueKind(), vkNumber);
    EXPECT_EQ(list.Items(1).ValueKind(), vkDate);
    list = TMetaObjList();
    EXPECT_TRUE(list.Empty());
}

TEST(ValueKinds, HaveTheirNames) {
    // The nameless reference has an empty name, and numbers beyond the known kinds must give an
    // empty text as well, 255 included.
    const char* names[] = {"Неизвестный", "Строка",        "Число", "Дата",
                           "Ссылка",      "Составной тип", "",      ""};
    for (int kind = 0; kind < 8; ++kind)
        EXPECT_EQ(U(ValueKindName(static_cast<std::uint8_t>(kind))), names[kind]) << kind;
    EXPECT_EQ(ValueKindName(255), "");
}

TEST(StrToInt, AcceptsSigned32BitDecimalsOnly) {
    // 2147483648 does not fit a 32-bit int, so the smallest value is written as -2147483647 - 1.
    // The rejected texts show that the whole text must be a number: 1A fails at its tail, a bare
    // sign has no digits, and values out of range are refused rather than wrapped.
    struct TCase {
        const char* text;
        std::int32_t value;
        bool valid;
    } cases[] = {
        {"0", 0, true},
        {"42", 42, true},
        {"-7", -7, true},
        {"+7", 7, true},
        {"007", 7, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"2147483648", 0, false},
        {"", 0, false},
        {"-", 0, false},
        {"1A", 0, false},
        {"99999999999999999999", 0, false},
    };
    for (const TCase& c : cases) {
        std::int32_t value = 0;
        const std::string error = ErrorOf([&] { value = StrToInt(c.text); });
        if (c.valid) {
            EXPECT_EQ(error, "") << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(error, "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

} // namespace
} // namespace mirovar::test
