#include "base/Encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirovar {

namespace {

// Code points of Windows-1251 bytes 0x80..0xFF. 0x98 is unassigned; like Windows, it
// stands for U+0098 so that every byte survives a round trip.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

using ReverseEntry = std::pair<char16_t, unsigned char>;

constexpr std::array<ReverseEntry, 128> MakeReverse() {
    std::array<ReverseEntry, 128> r{};
    for (std::size_t i = 0; i < 128; ++i)
        r[i] = {kHighHalf[i], static_cast<unsigned char>(0x80 + i)};
    std::sort(r.begin(), r.end());
    return r;
}

constexpr std::array<ReverseEntry, 128> kReverse = MakeReverse();

} // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char CodePointToWin1251(char32_t cp) {
    if (cp < 0x80) return static_cast<char>(cp);
    if (cp >= 0x410 && cp <= 0x44F) return static_cast<char>(0xC0 + (cp - 0x410)); // А..я
    if (cp > 0xFFFF) return '?';
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(),
                               ReverseEntry{static_cast<char16_t>(cp), 0});
    if (it == kReverse.end() || it->first != cp) return '?';
    return static_cast<char>(it->second);
}

char32_t Win1251ToCodePoint(unsigned char c) {
    return c < 0x80 ? c : kHighHalf[c - 0x80];
}

namespace {

// Decodes one sequence at s[i]; returns its length, or 0 when it is malformed.
std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t i, char32_t& cp) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t extra;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (n - i <= extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char c = s[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF) return 0;
    return extra + 1;
}

// The Windows-1251 byte of each two-byte sequence C2..DF 80..BF (U+0080..U+07FF), Cyrillic
// among them: the common case goes by one look-up. Made on first use, as texts are converted
// while other units start up.
const std::array<char, 30 * 64>& TwoByteSequences() {
    static const std::array<char, 30 * 64> table = [] {
        std::array<char, 30 * 64> t{};
        for (char32_t lead = 0; lead < 30; ++lead)
            for (char32_t low = 0; low < 64; ++low)
                t[lead * 64 + low] = CodePointToWin1251(((lead + 2) << 6) | low);
        return t;
    }();
    return table;
}

// The letters А..я (D0 90..BF, D1 80..8F) eight at a time, to C0..FF: the bytes read, a
// multiple of 16, up to the first block of 16 that holds anything else. Half as many are
// written, at `to`, which may trail `s` in the same text.
std::size_t ConvertCyrillicLetters(const unsigned char* s, std::size_t n, char* to) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    const __m128i d0 = _mm_set1_epi16(0xD0), d1 = _mm_set1_epi16(0xD1);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i leads = _mm_and_si128(v, lowByte);
        const __m128i conts = _mm_srli_epi16(v, 8);
        const __m128i isD0 = _mm_cmpeq_epi16(leads, d0);
        const __m128i isD1 = _mm_cmpeq_epi16(leads, d1);
        const __m128i d0Letter =
            _mm_and_si128(isD0, _mm_and_si128(_mm_cmpgt_epi16(conts, _mm_set1_epi16(0x8F)),
                                              _mm_cmplt_epi16(conts, _mm_set1_epi16(0xC0))));
        const __m128i d1Letter =
            _mm_and_si128(isD1, _mm_and_si128(_mm_cmpgt_epi16(conts, _mm_set1_epi16(0x7F)),
                                              _mm_cmplt_epi16(conts, _mm_set1_epi16(0x90))));
        if (_mm_movemask_epi8(_mm_or_si128(d0Letter, d1Letter)) != 0xFFFF) break;
        // А (U+0410, D0 90) is C0 and р (U+0440, D1 80) is F0.
        const __m128i shift = _mm_or_si128(_mm_and_si128(isD0, _mm_set1_epi16(0x30)),
                                           _mm_and_si128(isD1, _mm_set1_epi16(0x70)));
        const __m128i bytes = _mm_packus_epi16(_mm_add_epi16(conts, shift), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i / 2), bytes);
    }
#else
    (void)s;
    (void)n;
    (void)to;
#endif
    return i;
}

// From `s` to `to`, which may be `s` itself (`InPlace`): every sequence gives one byte, so
// writing never overtakes reading. The length written, or nothing when a malformed sequence
// empties the text.
template <bool InPlace>
std::optional<std::size_t> ConvertUtf8At(const unsigned char* s, std::size_t n, char* const begin,
                                         bool lossy, bool dropFirst) {
    char* to = begin;
    const std::array<char, 30 * 64>& twoByte = TwoByteSequences();
    std::size_t i = 0;
    // The first character left out, as erasing it from the result would; a malformed byte
    // there is one character.
    if (dropFirst && n > 0) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(s, n, 0, cp);
        if (length == 0 && !lossy) return std::nullopt;
        i = std::max<std::size_t>(length, 1);
    }
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
#if defined(__SSE2__)
            // Sixteen at a time: most of a description is ASCII. Apart from the source, a
            // block goes out whole and only its ASCII part counts; in place, only a block
            // read whole is written whole, so that writing never overtakes reading.
            while (i + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
                if (high == 0 || !InPlace) _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
                if (high == 0) {
                    to += 16;
                    i += 16;
                    continue;
                }
                const auto ascii = static_cast<std::size_t>(std::countr_zero(high));
                if constexpr (InPlace) std::memmove(to, s + i, ascii);
                to += ascii;
                i += ascii;
                break;
            }
#endif
            while (i < n && s[i] < 0x80)
                *to++ = static_cast<char>(s[i++]);
            continue;
        }
        if (lead == 0xD0 || lead == 0xD1) {
            // Names and synonyms: runs of Cyrillic letters.
            if (const std::size_t read = ConvertCyrillicLetters(s + i, n - i, to)) {
                to += read / 2;
                i += read;
                continue;
            }
        }
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            // A word's letters one after another, by one look-up each.
            do {
                *to++ = twoByte[(s[i] - 0xC2) * 64 + (s[i + 1] & 0x3F)];
                i += 2;
            } while (i + 1 < n && s[i] >= 0xC2 && s[i] <= 0xDF && (s[i + 1] & 0xC0) == 0x80);
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(s, n, i, cp);
        if (length == 0) {
            if (!lossy) return std::nullopt;
            *to++ = '?';
            ++i;
        } else {
            *to++ = CodePointToWin1251(cp);
            i += length;
        }
    }
    return static_cast<std::size_t>(to - begin);
}

// Into `out`: false (and `out` empty) when a malformed sequence empties the text.
bool ConvertUtf8Into(std::string_view utf8, bool lossy, bool dropFirst, std::string& out) {
    // Every sequence gives one byte, a malformed byte at most one: the input's size is room.
    out.resize(utf8.size());
    const std::optional<std::size_t> length =
        ConvertUtf8At<false>(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(),
                             out.data(), lossy, dropFirst);
    out.resize(length.value_or(0));
    return length.has_value();
}

std::string ConvertUtf8(std::string_view utf8, bool lossy) {
    std::string out;
    ConvertUtf8Into(utf8, lossy, false, out);
    return out;
}

} // namespace

std::string Utf8ToWin1251(std::string_view utf8) {
    return ConvertUtf8(utf8, false);
}

void Utf8ToWin1251Into(std::string_view utf8, std::string& out, bool dropFirst) {
    ConvertUtf8Into(utf8, false, dropFirst, out);
}

std::string Utf8ToWin1251Lossy(std::string_view utf8) {
    return ConvertUtf8(utf8, true);
}

std::size_t Utf8ToWin1251LossyInPlace(char* text, std::size_t size, std::size_t from) {
    return *ConvertUtf8At<true>(reinterpret_cast<const unsigned char*>(text) + from, size - from,
                                text, true, false);
}

bool IsUtf8(std::string_view utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(s, utf8.size(), i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string Win1251ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text)
        AppendUtf8(out, Win1251ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf16LeToWin1251(std::span<const std::uint8_t> bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDFFF) {
            // A surrogate pair is one character outside the code page; a lone one is none.
            const bool paired = u <= 0xDBFF && i + 1 < units && (bytes[2 * i + 3] & 0xFC) == 0xDC;
            if (paired) ++i;
            out += '?';
            continue;
        }
        out += CodePointToWin1251(u);
    }
    return out;
}

std::string Win1251ToUtf16Le(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        const char32_t cp = Win1251ToCodePoint(static_cast<unsigned char>(c));
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>(cp >> 8);
    }
    return out;
}

std::string EscapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F && b != 0x98) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string Excerpt(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    return std::string(text.substr(0, limit)) + '\x85';
}

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101;

// The ASCII small letters of a word upper-cased, all eight bytes at once; no byte carries
// into the next, and bytes above 0x7F stay as they are.
std::uint64_t FoldWord(std::uint64_t word) {
    const std::uint64_t low = word & (0x7F * kEachByte);
    const std::uint64_t fromA = low + (0x80 - 'a') * kEachByte;
    const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * kEachByte;
    const std::uint64_t small = fromA & ~pastZ & ~word & (0x80 * kEachByte);
    return word - (small >> 2);
}

// Up to 8 bytes as a big-endian word, zero-padded: such words order as their bytes do.
std::uint64_t WordAt(const char* bytes, std::size_t size) {
    std::uint64_t word = 0;
    if (size >= 8) {
        std::memcpy(&word, bytes, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
    for (std::size_t i = 0; i < size; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (56 - 8 * i);
    return word;
}

} // namespace

int CompareAsciiNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; i += 8) {
        const std::size_t size = std::min<std::size_t>(n - i, 8);
        const std::uint64_t x = FoldWord(WordAt(a.data() + i, size));
        const std::uint64_t y = FoldWord(WordAt(b.data() + i, size));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::uint64_t AsciiNoCasePrefix(std::string_view key) {
    return FoldWord(WordAt(key.data(), std::min<std::size_t>(key.size(), 8)));
}

} // namespace mirovar
