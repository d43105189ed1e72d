#pragma once
// SQL text as DBAs save it: UTF-8 with or without a byte-order mark, UTF-16 with one (what
// SQL Server's tools save as "Unicode"), or Windows-1251; and the same text written back in
// the encoding it came in.

#include <string>
#include <string_view>

namespace mirovar::cli {

enum class TTextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Win1251 };

struct TDecodedText {
    // UTF-8 without the byte-order mark; Windows-1251 text as it is.
    std::string Text;
    TTextEncoding Encoding = TTextEncoding::Utf8;
};

// By the byte-order mark, else UTF-8 when the bytes are valid UTF-8, else Windows-1251.
// UTF-16 of an odd number of bytes fails naming `source`; an unpaired surrogate becomes U+FFFD.
TDecodedText DecodeText(std::string_view bytes, const std::string& source);

// UTF-8 text in `encoding`, its byte-order mark first where it had one. Not for Win1251.
std::string EncodeText(std::string_view utf8, TTextEncoding encoding);

} // namespace mirovar::cli
