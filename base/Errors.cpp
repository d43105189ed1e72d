#include "base/Errors.h"

#include "base/Encoding.h"

#include <new>

namespace mirovar {

EMirovarError::EMirovarError(const std::string& message)
    : std::runtime_error(std::string()), message_(EscapeControls(message)), text_(message_) {}

void EMirovarError::AddWhere(std::string_view where) {
    text_ += HasWhere() ? ", " : " \x97 ";
    text_ += EscapeControls(where);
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
        throw;
    } catch (const EMirovarError&) {
        throw;
    } catch (const std::bad_alloc&) {
        Fail("Файл слишком велик или повреждён: не хватает памяти для его чтения");
    } catch (...) {
        Fail("Файл повреждён или слишком велик: внутренняя ошибка при его чтении");
    }
}

} // namespace mirovar
