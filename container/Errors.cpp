/*
 * Builds the core's exceptions with Windows-1251 messages: Fail converts its UTF-8 text first,
 * while FailW and the assertion's message and unit go in unconverted.
 */
#include "Errors.h"

#include "Encoding.h"

namespace mirovar {

EAssertionFailed::EAssertionFailed(std::string_view message, std::string_view unit, int line)
    : EMirovarError(std::string(message) + " (" + std::string(unit) + ", " +
                    Utf8ToWin1251("строка ") + std::to_string(line) + ")") {}

void Fail(std::string_view utf8Message) {
    throw EMirovarError(Utf8ToWin1251Lossy(utf8Message));
}

void FailW(std::string message) {
    throw EMirovarError(message);
}

} // namespace mirovar
