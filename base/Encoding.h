#pragma once
// Windows-1251 is the text of the core; UTF-8 and UTF-16 exist only at its edges.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mirovar {

// The shared conversion: decodes UTF-8 (zero bytes included) and maps every character to
// Windows-1251, "?" where it has no form there. A malformed sequence (bad lead or
// continuation byte, overlong form, or a sequence cut off at the end) makes the result empty.
std::string Utf8ToWin1251(std::string_view utf8);
// The same into `out`, whose room is used again; with `dropFirst` the first character is left
// out, as erasing it from the result would.
void Utf8ToWin1251Into(std::string_view utf8, std::string& out, bool dropFirst = false);

// The same for text from outside the files (paths, arguments, system messages): a
// malformed byte becomes "?" instead of emptying the result.
std::string Utf8ToWin1251Lossy(std::string_view utf8);
// The same over text[from, size) into the start of `text` itself, whose room the result
// never outgrows; returns the result's length. For large texts that need no second copy.
std::size_t Utf8ToWin1251LossyInPlace(char* text, std::size_t size, std::size_t from = 0);

// Whether the bytes are well-formed UTF-8 (what Utf8ToWin1251 does not empty).
bool IsUtf8(std::string_view utf8);

// The reverse, for output: every Windows-1251 byte becomes its UTF-8 form.
std::string Win1251ToUtf8(std::string_view text);

// One code point in UTF-8, appended to `out`.
void AppendUtf8(std::string& out, char32_t cp);
// One Unicode code point to Windows-1251; '?' when the code page lacks it.
char CodePointToWin1251(char32_t cp);
// One Windows-1251 byte to its code point.
char32_t Win1251ToCodePoint(unsigned char c);

// UTF-16LE bytes up to the first NUL code unit (or the end), as Windows-1251.
// An odd trailing byte is ignored.
std::string Utf16LeToWin1251(std::span<const std::uint8_t> bytes);
// Windows-1251 text as UTF-16LE bytes, without a terminator.
std::string Win1251ToUtf16Le(std::string_view text);

// Text that stays on one line and cannot steer a terminal: bytes below 0x20, 0x7F and the
// unassigned 0x98 written as "\n", "\r", "\t" or "\xHH". Other bytes, backslashes included,
// stay as they are.
std::string EscapeControls(std::string_view text);

// At most `limit` bytes of `text`, with an ellipsis (one Windows-1251 character) where it was cut.
std::string Excerpt(std::string_view text, std::size_t limit = 80);

// ASCII-only case folding, as the container's name index and the parser use it.
inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
// Compares with ASCII letters folded, other bytes by value; a prefix sorts first. Eight bytes
// a step: the container's name index and the DBNames list sort and search tens of thousands
// of identifiers by it.
int CompareAsciiNoCase(std::string_view a, std::string_view b);
// The first eight bytes of `key` folded, as a big-endian word padded with zeros: where the
// words of two keys differ, they order as CompareAsciiNoCase orders the keys.
std::uint64_t AsciiNoCasePrefix(std::string_view key);
inline bool SameAsciiNoCase(std::string_view a, std::string_view b) {
    return CompareAsciiNoCase(a, b) == 0;
}

} // namespace mirovar
