#pragma once
// Bytes as hex digits and hex digits as values: digests, key ids, the
// settings file's hex data and percent-encoded addresses all use the one
// table below.

#include <cstddef>
#include <cstdint>
#include <string>

enum class THexCase { Upper, Lower };

// The digit for aValue's low four bits.
inline char HexDigit(unsigned aValue, THexCase aCase)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const char digit = kDigits[aValue & 0xF];
    return aCase == THexCase::Upper && digit >= 'a' ? static_cast<char>(digit - 'a' + 'A') : digit;
}

// 0 to 15, or -1 for a character that is no hex digit.
inline int HexDigitValue(char aChar)
{
    if (aChar >= '0' && aChar <= '9')
        return aChar - '0';
    if (aChar >= 'a' && aChar <= 'f')
        return aChar - 'a' + 10;
    if (aChar >= 'A' && aChar <= 'F')
        return aChar - 'A' + 10;
    return -1;
}

// Appends aByte's two digits, high first.
inline void AppendHexByte(std::string& aOut, std::uint8_t aByte, THexCase aCase)
{
    aOut += HexDigit(aByte >> 4, aCase);
    aOut += HexDigit(aByte, aCase);
}

// Two digits per byte, in the order given.
inline std::string HexText(const std::uint8_t* aBytes, std::size_t aSize, THexCase aCase)
{
    std::string text;
    text.reserve(2 * aSize);
    for (std::size_t i = 0; i < aSize; ++i)
        AppendHexByte(text, aBytes[i], aCase);
    return text;
}
