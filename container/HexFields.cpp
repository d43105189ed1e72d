#include "HexFields.h"

#include "Encoding.h"
#include "Errors.h"

#include <string>

namespace mirovar {

int LetterToByte(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw EMirovarError(Utf8ToWin1251("Неверный символ в LetterToByte: [") + std::string(1, c) +
                        "]");
}

std::int32_t HexFieldToInt(const char* field) {
    std::uint32_t value = 0;
    try {
        for (int i = 0; i < 8; ++i)
            value = (value << 4) | static_cast<std::uint32_t>(LetterToByte(field[i]));
    } catch (const EMirovarError&) {
        throw EMirovarError(Utf8ToWin1251("Ошибочный символ в массиве: ") + std::string(field, 8));
    }
    return static_cast<std::int32_t>(value);
}

} // namespace mirovar
