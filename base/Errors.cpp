/*
 * Builds the errors that the core throws and the text shown for them. An error starts with two
 * equal copies of its escaped message; message_ then stays as raised, while text_ grows by one
 * place per catching layer as the exception unwinds. The same calls fill place_, where the first
 * value recorded wins.
 */
#include "base/Errors.h"

#include "base/Encoding.h"

#include <new>

namespace mirovar {

EMirovarError::EMirovarError(const std::string& message)
    : std::runtime_error(std::string()), message_(EscapeControls(message)), text_(message_) {}

void EMirovarError::SetHint(std::string_view hint) {
    // An empty hint does not take the slot, so a later one can still fill it.
    if (hint_.empty()) hint_ = EscapeControls(hint);
}

void EMirovarError::AddWhere(std::string_view where) {
    // HasWhere compares lengths, so text_ may only grow: "m" becomes "m — a", then "m — a, b".
    text_ += HasWhere() ? ", " : " \x97 ";
    text_ += EscapeControls(where);
}

void EMirovarError::AddElement(std::string_view name) {
    AddWhere(Utf8ToWin1251("элемент ") + Excerpt(name));
    // Tests the optional, not the string, so an inner element with an empty name is not
    // overwritten by an outer one.
    if (!place_.Element) place_.Element = std::string(name);
}

void EMirovarError::AddOffset(TOffsetIn in, std::uint64_t offset) {
    const std::string n = std::to_string(offset);
    switch (in) {
    case TOffsetIn::None:
        return;
    case TOffsetIn::TocPage:
        AddWhere(Utf8ToWin1251("страница оглавления по смещению ") + n);
        break;
    case TOffsetIn::TocEntry:
        AddWhere(Utf8ToWin1251("запись оглавления по смещению ") + n);
        break;
    case TOffsetIn::ElementHeader:
        AddWhere(Utf8ToWin1251("заголовок элемента по смещению ") + n);
        break;
    case TOffsetIn::Compressed:
        AddWhere(Utf8ToWin1251("байт ") + n + Utf8ToWin1251(" сжатых данных"));
        break;
    case TOffsetIn::Text:
        // Characters are counted from 1; the text is single-byte, so character and byte agree.
        AddWhere(Utf8ToWin1251("символ ") + std::to_string(offset + 1));
        break;
    }
    // With Compressed 7 added first and ElementHeader 512 after it, the text names both but place_
    // keeps Compressed 7.
    if (place_.OffsetIn == TOffsetIn::None) {
        place_.OffsetIn = in;
        place_.Offset = offset;
    }
}

EAssertionFailed::EAssertionFailed(std::string_view message, std::string_view unit, int line)
    : EMirovarError(std::string(message) + " (" + std::string(unit) + ", " +
                    Utf8ToWin1251("строка ") + std::to_string(line) + ")") {}

void Fail(std::string_view utf8Message) {
    throw EMirovarError(Utf8ToWin1251Lossy(utf8Message));
}

void FailW(std::string message) {
    throw EMirovarError(message);
}

void RethrowAsMirovarError() {
    try {
        // Needs an exception in flight; without one, a bare throw calls std::terminate.
        throw;
    } catch (const EMirovarError&) {
        // Rethrows the same object, so its derived type, places and hint survive.
        throw;
    } catch (const std::bad_alloc&) {
        Fail("Файл слишком велик или повреждён: не хватает памяти для его чтения");
    } catch (...) {
        Fail("Файл повреждён или слишком велик: внутренняя ошибка при его чтении");
    }
}

} // namespace mirovar
