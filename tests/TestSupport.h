#pragma once
// Helpers that let a test state its input in a few lines.

#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/BlockHeaders.h"
#include "container/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace mirovar {

// A place as a failed expectation shows it.
inline void PrintTo(const TErrorPlace& place, std::ostream* out) {
    static constexpr const char* kOffsets[] = {"none",           "table page", "table entry",
                                               "element header", "compressed", "text"};
    *out << "{element " << (place.Element ? '"' + Win1251ToUtf8(*place.Element) + '"' : "none")
         << ", " << kOffsets[static_cast<int>(place.OffsetIn)] << ' ' << place.Offset << '}';
}

} // namespace mirovar

namespace mirovar::test {

// The folder of the real files written by 1C:Enterprise: MIROVAR_REALDATA, else the one beside
// the repository; "" when neither is there.
inline std::string RealDataFolder() {
    const char* named = std::getenv("MIROVAR_REALDATA");
    const std::string folder = named && *named ? named : MIROVAR_REALDATA_BESIDE;
    return std::filesystem::is_directory(folder) ? folder : std::string();
}

// Set by the test command where the real files are at hand: a test that needs them fails
// instead of skipping.
inline bool RealDataRequired() {
    const char* required = std::getenv("MIROVAR_REQUIRE_REALDATA");
    return required && std::string(required) == "1";
}

// Declares `dir`, the real files' folder; skips the test without it, or fails it when
// MIROVAR_REQUIRE_REALDATA=1.
#define REQUIRE_REALDATA(dir)                                                                      \
    const std::string dir = ::mirovar::test::RealDataFolder();                                     \
    if (dir.empty()) {                                                                             \
        if (::mirovar::test::RealDataRequired()) FAIL() << "MIROVAR_REALDATA names no folder";     \
        GTEST_SKIP() << "MIROVAR_REALDATA";                                                        \
    }

// Windows-1251 text from UTF-8 source text.
// A file's bytes as text, or nothing when it cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One word for the shell, whatever it holds.
inline std::string ShellQuote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string W(std::string_view utf8) {
    return Utf8ToWin1251(utf8);
}

inline TBytes Bytes(std::string_view s) {
    return TBytes(s.begin(), s.end());
}

// The message (as UTF-8) of the EMirovarError that `action` throws; "" when none is thrown.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EMirovarError& e) {
        return Win1251ToUtf8(e.what());
    }
    return {};
}

// The message as raised (UTF-8), without the places that outer layers added to it; "" when
// nothing is thrown.
inline std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EMirovarError& e) {
        return Win1251ToUtf8(e.Message());
    }
    return {};
}

// What the EMirovarError that `action` throws says and where: its message as raised (UTF-8)
// and its place; an empty message and no place when nothing is thrown.
struct TRaised {
    std::string Message = {};
    TErrorPlace Place = {};
    bool operator==(const TRaised&) const = default;
};

inline TRaised RaisedOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EMirovarError& e) {
        return {Win1251ToUtf8(e.Message()), e.Place()};
    }
    return {};
}

inline void PrintTo(const TRaised& raised, std::ostream* out) {
    *out << '"' << raised.Message << "\" at ";
    PrintTo(raised.Place, out);
}

// A container laid out by hand, byte by byte.
class TRawContainer {
public:
    TRawContainer& Int32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    TRawContainer& Text(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    TRawContainer& FileHeader(std::uint32_t first = 0x7FFFFFFF, std::uint32_t second = 512) {
        return Int32(first).Int32(second).Int32(0).Int32(0);
    }
    TRawContainer& Header(std::int32_t dataSize, std::int32_t pageSize, std::int32_t next) {
        return Text(FormatBlockHeader(dataSize, pageSize, next));
    }
    TRawContainer& Entry(std::uint32_t header, std::uint32_t data,
                         std::uint32_t mark = 0x7FFFFFFF) {
        return Int32(header).Int32(data).Int32(mark);
    }
    // An element header page: 16 bytes of times, the attribute word, the UTF-16LE name
    // and its terminator.
    TRawContainer& NamePage(std::string_view name1251) {
        const std::string utf16 = Win1251ToUtf16Le(name1251);
        const auto size = static_cast<std::int32_t>(20 + utf16.size() + 4);
        Header(size, size, 0x7FFFFFFF);
        Zeros(20);
        Text(utf16);
        return Zeros(4);
    }
    TRawContainer& DataPage(std::string_view data) {
        const auto size = static_cast<std::int32_t>(data.size());
        return Header(size, size, 0x7FFFFFFF).Text(data);
    }
    TRawContainer& Zeros(std::size_t n) {
        bytes.resize(bytes.size() + n, 0);
        return *this;
    }
    TRawContainer& PadTo(std::size_t size) {
        if (bytes.size() < size) bytes.resize(size, 0);
        return *this;
    }
    std::uint32_t Here() const { return static_cast<std::uint32_t>(bytes.size()); }
    ByteSpan Span() const { return bytes; }

    TBytes bytes;
};

// A file in a fresh temporary folder, removed at the end of the test.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }
    std::string Write(std::string_view name, const TBytes& bytes) const;

private:
    std::string path_;
};

} // namespace mirovar::test
