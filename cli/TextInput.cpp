/*
 * Turns the bytes of an SQL text into UTF-8 and back into the encoding they came in. DecodeText
 * finds the encoding and returns it beside the text; given that value, EncodeText puts back the
 * byte-order mark that was taken off. Text taken for Windows-1251 is the exception: its bytes pass
 * both ways unconverted.
 */
#include "TextInput.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <cstdint>

namespace mirovar::cli {

namespace {

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<std::uint8_t>(bytes[i]);
        const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        // A pair needs two more bytes after this unit. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                    (static_cast<char32_t>(low) - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Half a pair on its own becomes U+FFFD, and the unit after it is still read in its turn.
        AppendUtf8(out, u >= 0xD800 && u < 0xE000 ? char32_t{0xFFFD} : char32_t{u});
    }
    return out;
}

// The next code point of valid UTF-8 at `i`, which moves past it.
char32_t NextCodePoint(std::string_view utf8, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(utf8[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off by the end counts as one byte, so nothing past the end is read.
    if (i + length > utf8.size()) length = 1;
    // Keeps the lead's payload bits: for D0 9F, 0xD0 & 0x1F is 0x10, and with 0x1F from the second
    // byte c becomes 0x41F.
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (byte(i + k) & 0x3F);
    i += length;
    return c;
}

void AppendUtf16(std::string& out, char16_t u, bool bigEndian) {
    const auto high = static_cast<char>(u >> 8);
    const auto low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

} // namespace

TDecodedText DecodeText(std::string_view bytes, const std::string& source) {
    const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF") && IsUtf8(bytes.substr(3)))
        return {std::string(bytes.substr(3)), TTextEncoding::Utf8Bom};
    const bool le = starts("\xFF\xFE");
    if (le || starts("\xFE\xFF")) {
        // The mark takes two bytes, so the whole length is odd exactly when the text's is.
        if (bytes.size() % 2 != 0)
            Fail("Текст SQL " + source + " в UTF-16 обрезан: нечётное число байтов");
        return {Utf16ToUtf8(bytes.substr(2), !le),
                le ? TTextEncoding::Utf16Le : TTextEncoding::Utf16Be};
    }
    // Windows-1251 has no mark to know it by, so it is what remains when the bytes are not UTF-8.
    if (IsUtf8(bytes)) return {std::string(bytes), TTextEncoding::Utf8};
    return {std::string(bytes), TTextEncoding::Win1251};
}

std::string EncodeText(std::string_view utf8, TTextEncoding encoding) {
    if (encoding == TTextEncoding::Utf8 || encoding == TTextEncoding::Win1251)
        return std::string(utf8);
    if (encoding == TTextEncoding::Utf8Bom) return "\xEF\xBB\xBF" + std::string(utf8);
    const bool bigEndian = encoding == TTextEncoding::Utf16Be;
    std::string out;
    // Enough for the mark and the text, as each UTF-8 byte yields at most two bytes here.
    out.reserve(utf8.size() * 2 + 2);
    AppendUtf16(out, 0xFEFF, bigEndian);
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, i);
        if (c >= 0x10000) {
            AppendUtf16(out, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), bigEndian);
            AppendUtf16(out, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), bigEndian);
        } else {
            AppendUtf16(out, static_cast<char16_t>(c), bigEndian);
        }
    }
    return out;
}

} // namespace mirovar::cli
