// The one hex table: digests, key ids, the settings file and percent
// encoding all write and read their digits through it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/hex_text.h"

namespace {

// Every byte, in both cases, against digits spelt out here, and read back.
TEST(HexText, EveryByteWritesTwoDigitsAndReadsBack)
{
    static constexpr char kUpper[] = "0123456789ABCDEF";
    static constexpr char kLower[] = "0123456789abcdef";
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        const std::string upper = HexText(&byte, 1, THexCase::Upper);
        const std::string lower = HexText(&byte, 1, THexCase::Lower);
        EXPECT_EQ(upper, std::string({kUpper[value >> 4], kUpper[value & 15]})) << value;
        EXPECT_EQ(lower, std::string({kLower[value >> 4], kLower[value & 15]})) << value;
        for (const std::string& digits : {upper, lower})
            EXPECT_EQ(HexDigitValue(digits[0]) * 16 + HexDigitValue(digits[1]), value) << digits;
    }
}

TEST(HexText, KeepsTheOrderOfTheBytes)
{
    const std::vector<std::uint8_t> bytes = {0x00, 0x7F, 0x80, 0xDE, 0xAD, 0xFF};
    EXPECT_EQ(HexText(bytes.data(), bytes.size(), THexCase::Upper), "007F80DEADFF");
    EXPECT_EQ(HexText(bytes.data(), 0, THexCase::Lower), "");
}

// Only the low four bits choose the digit, so a wider value cannot read past
// the table.
TEST(HexDigit, TakesTheLowFourBitsOnly)
{
    EXPECT_EQ(HexDigit(0x1A, THexCase::Lower), 'a');
    EXPECT_EQ(HexDigit(0xFFFFFFF0u, THexCase::Upper), '0');
    EXPECT_EQ(HexDigit(0xBEEF, THexCase::Upper), 'F');
}

// The neighbours of each digit range are no digits.
TEST(HexDigitValue, RefusesTheNeighboursOfEachRange)
{
    for (const char c : std::string("/:@G`g \0x", 9))
        EXPECT_EQ(HexDigitValue(c), -1) << static_cast<int>(c);
    for (const char c : std::string("\x80\xB0\xFF"))
        EXPECT_EQ(HexDigitValue(c), -1) << static_cast<int>(c);
}

}  // namespace
