#include "tree/TextBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace mirovar::test {
namespace {

// Every text comes back whole and in its place, whatever the lengths around it: empty ones,
// those that fit a string's own room and those that do not, lengths past 8 and 16 bits. Both
// layouts the objects use: four texts, and five with two bytes of the owner's.
TEST(TextBlock, GivesBackEveryTextAndByteAsBuilt) {
    struct TCase {
        std::size_t lengths[5];
        std::uint8_t bytes[2];
    } cases[] = {
        {{0, 0, 0, 0, 0}, {0, 0}},         {{1, 0, 15, 16, 36}, {7, 0x3E}},
        {{0, 255, 256, 36, 0}, {0xFF, 1}}, {{65535, 0, 65536, 1, 36}, {1, 2}},
        {{0, 0, 0, 36, 0}, {5, 0}},
    };
    for (const TCase& c : cases) {
        std::string texts[5];
        for (std::size_t i = 0; i < 5; ++i) {
            // Distinct contents with a zero byte among them: a text ends at its bound only.
            for (std::size_t k = 0; k < c.lengths[i]; ++k)
                texts[i] += k % 7 == 3 ? '\0' : static_cast<char>('a' + i + k % 5);
        }
        const TTextBlock four({texts[0], texts[1], texts[2], texts[3]});
        const TTextBlock five({texts[0], texts[1], texts[2], texts[3], texts[4]},
                              {c.bytes[0], c.bytes[1]});
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(four.Text(i), texts[i]) << i << " of " << c.lengths[i];
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(five.Text(i), texts[i]) << i << " of " << c.lengths[i];
        EXPECT_EQ(five.Byte(5, 0), c.bytes[0]);
        EXPECT_EQ(five.Byte(5, 1), c.bytes[1]);
    }
}

} // namespace
} // namespace mirovar::test
