#include "TestSupport.h"

#include "base/Encoding.h"

#include <iconv.h>

namespace mirovar::test {
namespace {

struct TUtf8Case {
    const char* name;
    std::string utf8;
    std::string expected; // Windows-1251
};

TEST(EncodingTest, Utf8ToWin1251FollowsTheSharedRules) {
    const TUtf8Case cases[] = {
        {"ascii", "abc", "abc"},
        {"cyrillic", "Дата ёЁ №", "\xC4\xE0\xF2\xE0 \xB8\xA8 \xB9"},
        {"byte-order mark becomes one ?", "\xEF\xBB\xBFx", "?x"},
        {"zero bytes are kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"no Windows-1251 form", "caf\xC3\xA9", "caf?"},
        {"outside the BMP", "a\xF0\x9F\x98\x80", "a?"},
        {"cut off at the end", "abc\xD0", ""},
        {"bad continuation byte", "ab\xD0\x41", ""},
        {"stray continuation byte", "\x80z", ""},
        {"overlong form", "\xC0\x80", ""},
        {"empty", "", ""},
    };
    std::string room = "left from before";
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWin1251(c.utf8), c.expected) << c.name;
        // Dropping the first character while converting is erasing it afterwards.
        Utf8ToWin1251Into(c.utf8, room, true);
        EXPECT_EQ(room, c.expected.empty() ? "" : c.expected.substr(1)) << c.name;
    }
    EXPECT_EQ(Utf8ToWin1251Lossy("ab\xD0\x41"), "ab?A");
}

// Converting a text where it lies, behind a mark or not, gives what the lossy conversion
// gives: runs of ASCII moved down over the bytes they came from, sequences of every length,
// malformed and cut-off bytes, zero bytes.
TEST(EncodingTest, ConvertingInPlaceIsTheLossyConversion) {
    const std::string texts[] = {
        "",
        "abc",
        "Дата ёЁ № and a longer run of plain letters after it",
        std::string("a\0b\xD0\x94\0", 6),
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end",
        "ab\xD0\x41 \x80z \xC0\x80 \xED\xA0\x80 tail",
        "cut off \xE2\x82",
        "\xEF\xBB\xBF{1,\r\n{\"Fld\",12,\"Имя\"}}",
    };
    for (const std::string& text : texts) {
        const std::string expected = Utf8ToWin1251Lossy(text);
        for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")}) {
            std::string room = mark + text;
            room.resize(Utf8ToWin1251LossyInPlace(room.data(), room.size(), mark.size()));
            EXPECT_EQ(room, expected) << text << " behind " << mark.size();
        }
    }
}

TEST(EncodingTest, EveryByteSurvivesTheRoundTripAndMatchesIconv) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = Win1251ToUtf8(one);
        EXPECT_EQ(Utf8ToWin1251(utf8), one) << b;
        if (b == 0x98) continue; // unassigned in the code page; iconv rejects it
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* pin = in;
        char* pout = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &pin, &inLeft, &pout, &outLeft), static_cast<std::size_t>(-1)) << b;
        EXPECT_EQ(utf8, std::string(out, sizeof out - outLeft)) << b;
    }
    iconv_close(cd);
}

// Two-byte sequences take a table of their own: each gives what iconv gives, "?" where the
// code page has no such character, and a malformed one empties the text.
TEST(EncodingTest, EveryTwoByteSequenceConvertsAsIconvSays) {
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int lead = 0xC0; lead <= 0xDF; ++lead)
        for (int next = 0; next < 256; ++next) {
            const std::string utf8 = {'<', static_cast<char>(lead), static_cast<char>(next), '>'};
            const bool wellFormed = lead >= 0xC2 && (next & 0xC0) == 0x80;
            if (!wellFormed) {
                EXPECT_EQ(Utf8ToWin1251(utf8), "") << lead << " " << next;
                continue;
            }
            if (((lead & 0x1F) << 6 | (next & 0x3F)) == 0x98) continue; // see above
            char in[2] = {static_cast<char>(lead), static_cast<char>(next)};
            char out[4] = {};
            char* pin = in;
            char* pout = out;
            std::size_t inLeft = 2, outLeft = sizeof out;
            const bool mapped =
                iconv(cd, &pin, &inLeft, &pout, &outLeft) != static_cast<std::size_t>(-1);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const std::string expected = "<" + (mapped ? std::string(1, out[0]) : "?") + ">";
            EXPECT_EQ(Utf8ToWin1251(utf8), expected) << lead << " " << next;
        }
    iconv_close(cd);
}

// Runs of Cyrillic letters are converted sixteen bytes at a time: a run holding any other
// two-byte sequence of D0 or D1, at every place of a block and behind prefixes of every length,
// converts as its characters do one by one, where it lies too.
TEST(EncodingTest, LongCyrillicRunsConvertAsTheirCharacters) {
    const std::string letterA = "\xD0\x90", letterYa = "\xD1\x8F";
    for (int lead = 0xD0; lead <= 0xD1; ++lead)
        for (int next = 0x80; next <= 0xBF; ++next) {
            const std::string odd = {static_cast<char>(lead), static_cast<char>(next)};
            for (std::size_t prefix = 0; prefix < 3; ++prefix)
                for (std::size_t at = 0; at < 10; ++at) {
                    std::string utf8(prefix, 'x'), expected(prefix, 'x');
                    for (std::size_t i = 0; i < 20; ++i) {
                        const std::string& c = i == at ? odd : i % 2 ? letterA : letterYa;
                        utf8 += c;
                        expected += Utf8ToWin1251(c);
                    }
                    ASSERT_EQ(Utf8ToWin1251(utf8), expected) << lead << " " << next << " " << at;
                    std::string room = utf8;
                    room.resize(Utf8ToWin1251LossyInPlace(room.data(), room.size()));
                    ASSERT_EQ(room, expected) << lead << " " << next << " " << at;
                }
        }
}

TEST(EncodingTest, Utf16NamesStopAtTheirTerminator) {
    const std::string utf16 = Win1251ToUtf16Le(W("Имя")) + std::string("\0\0junk", 6);
    const TBytes bytes(utf16.begin(), utf16.end());
    EXPECT_EQ(Utf16LeToWin1251(bytes), W("Имя"));
    const TBytes pair = {0x3D, 0xD8, 0x00, 0xDE, 'x', 0}; // U+1F600, then "x"
    EXPECT_EQ(Utf16LeToWin1251(pair), "?x");
    const TBytes odd = {'a', 0, 'b'};
    EXPECT_EQ(Utf16LeToWin1251(odd), "a");
}

TEST(EncodingTest, NameComparisonFoldsOnlyAsciiLetters) {
    EXPECT_EQ(CompareAsciiNoCase("root", "ROOT"), 0);
    EXPECT_LT(CompareAsciiNoCase("ab", "abc"), 0);
    EXPECT_GT(CompareAsciiNoCase("b", "A"), 0);
    // Cyrillic letters are not folded: they compare by byte value.
    EXPECT_NE(CompareAsciiNoCase(W("я"), W("Я")), 0);
    EXPECT_GT(CompareAsciiNoCase("\xE0", "z"), 0);
}

// Names are compared eight bytes at a time: every byte value, at every place of a word and
// past its end, must order as one byte at a time orders it.
TEST(EncodingTest, NameComparisonOrdersAsBytesOneAtATime) {
    auto plain = [](std::string_view a, std::string_view b) {
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
            const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
            if (x != y) return x < y ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
    };
    const std::string base = "0123456789abcdefGHIJz_Z`";
    for (std::size_t length = 0; length <= base.size(); ++length) {
        const std::string a = base.substr(0, length);
        for (std::size_t at = 0; at <= length; ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string b = a;
                if (at < length)
                    b[at] = static_cast<char>(c);
                else
                    b.push_back(static_cast<char>(c));
                ASSERT_EQ(CompareAsciiNoCase(a, b), plain(a, b)) << length << " " << at << " " << c;
                ASSERT_EQ(CompareAsciiNoCase(b, a), plain(b, a)) << length << " " << at << " " << c;
                if (plain(a, b) != 0) {
                    ASSERT_TRUE(AsciiNoCasePrefix(a) == AsciiNoCasePrefix(b) ||
                                (AsciiNoCasePrefix(a) < AsciiNoCasePrefix(b)) == (plain(a, b) < 0));
                }
            }
        }
    }
}

} // namespace
} // namespace mirovar::test
