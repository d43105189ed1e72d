// The places of an error: written into its one line, and kept as data for a caller that acts
// on them.

#include "TestSupport.h"

#include <string>

namespace mirovar::test {
namespace {

// The error of `action`, which must throw one.
EMirovarError Caught(const std::function<void()>& action) {
    try {
        action();
    } catch (const EMirovarError& e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    return EMirovarError("");
}

TEST(ErrorPlaceTest, EveryLayerWritesItsPlaceAndTheInnermostIsKept) {
    // A brace text of an element inside the container that another element holds.
    const EMirovarError e = Caught([] {
        InElement("metadata", [] {
            WithWhere([] { return W("контейнер элемента metadata"); },
                      [] {
                          InElement("root", [] {
                              AtOffset(TOffsetIn::Text, 4,
                                       [] { Fail("Ошибка разбора метаданных"); });
                          });
                      });
        });
    });
    EXPECT_EQ(Win1251ToUtf8(e.what()), "Ошибка разбора метаданных — символ 5, элемент root, "
                                       "контейнер элемента metadata, элемент metadata");
    EXPECT_EQ(Win1251ToUtf8(e.Message()), "Ошибка разбора метаданных");
    EXPECT_EQ(e.Place(), (TErrorPlace{"root", TOffsetIn::Text, 4}));

    const EMirovarError bare = Caught([] { Fail("Неверный формат файла!"); });
    EXPECT_FALSE(bare.HasWhere());
    EXPECT_EQ(bare.Place(), TErrorPlace{});
}

TEST(ErrorPlaceTest, TheTextCutsAndEscapesTheNameTheDataKeepItWhole) {
    const std::string name = "a\nb" + std::string(100, 'x');
    const EMirovarError e = Caught([&] {
        InElement(name, [] {
            AtOffset(TOffsetIn::Compressed, 1, [] { throw EMirovarError("data error"); });
        });
    });
    EXPECT_EQ(Win1251ToUtf8(e.what()),
              "data error — байт 1 сжатых данных, элемент a\\nb" + std::string(77, 'x') + "…");
    EXPECT_EQ(e.Place(), (TErrorPlace{name, TOffsetIn::Compressed, 1}));
}

// A nameless element is a place too, apart from no element at all.
TEST(ErrorPlaceTest, AnEmptyNameIsAnElement) {
    const EMirovarError e = Caught([] { InElement("", [] { Fail("Invalid index"); }); });
    EXPECT_EQ(Win1251ToUtf8(e.what()), "Invalid index — элемент ");
    EXPECT_EQ(e.Place().Element, std::optional<std::string>(""));
}

} // namespace
} // namespace mirovar::test
