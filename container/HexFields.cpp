/*
 * Turns hexadecimal fields of fixed width into signed numbers. Both readers pass their width to
 * HexDigits, which needs no terminating zero but reads up to 8 or 16 characters, so the caller
 * must have that many.
 */
#include "HexFields.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <string>

namespace mirovar {

int LetterToByte(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw EMirovarError(Utf8ToWin1251("Неверный символ в LetterToByte: [") + std::string(1, c) +
                        "]");
}

namespace {

// `n` hexadecimal characters, most significant first; a bad one fails naming the field.
std::uint64_t HexDigits(const char* field, std::size_t n) {
    // Each digit shifts the earlier ones up by four bits: "1A" gives 1, then 16 + 10 = 26. Sixteen
    // digits just fill the 64 bits.
    std::uint64_t value = 0;
    try {
        for (std::size_t i = 0; i < n; ++i)
            value = (value << 4) | static_cast<std::uint64_t>(LetterToByte(field[i]));
    } catch (const EMirovarError&) {
        // Replaces the error about one character with one that shows the whole field.
        throw EMirovarError(Utf8ToWin1251("Ошибочный символ в массиве: ") + std::string(field, n));
    }
    return value;
}

} // namespace

std::int32_t HexFieldToInt(const char* field) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(HexDigits(field, 8)));
}

std::int64_t HexFieldToInt64(const char* field) {
    return static_cast<std::int64_t>(HexDigits(field, 16));
}

} // namespace mirovar
