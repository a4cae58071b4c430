// The one control-character classifier: what a terminal, a header value or a
// listed name may not carry.

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace {

// Exactly C0 and DEL: a wider rule would refuse Windows-1252 letters and
// UTF-8 lead bytes, a narrower one would let an escape sequence through.
TEST(ControlByte, IsC0OrDelAndNothingElse)
{
    for (int byte = 0; byte < 256; ++byte) {
        const bool expected = byte < 0x20 || byte == 0x7F;
        EXPECT_EQ(IsControlByte(static_cast<char>(byte)), expected) << "byte " << byte;
    }
}

struct ControlCase {
    const char* name;
    std::string bytes;
    bool control;
    std::string printable;
};

void PrintTo(const ControlCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

const ControlCase kControlCases[] = {
    {"empty", "", false, ""},
    {"plain", "setup.exe", false, "setup.exe"},
    {"tab", "a\tb", true, "a?b"},
    {"newline", "a\nb", true, "a?b"},
    {"escape_sequence", "\x1B[2Jname", true, "?[2Jname"},
    {"del", "a\x7F", true, "a?"},
    {"nul_inside", std::string("a\0b", 3), true, "a?b"},
    // C1 in UTF-8: U+0085 (next line) and U+009B (the one-byte CSI).
    {"c1_next_line", "a\xC2\x85z", true, "a?z"},
    {"c1_csi",
     "\xC2\x9B"
     "31m",
     true, "?31m"},
    // U+00A0 (no-break space) and U+00E9 sit beside C1 and are text.
    {"no_break_space", "a\xC2\xA0z", false, "a\xC2\xA0z"},
    {"e_acute", "caf\xC3\xA9", false, "caf\xC3\xA9"},
    // Not UTF-8: read as Windows-1252, where 0x9B is a letter-like quote but
    // the unassigned 0x81 is the C1 control U+0081.
    {"cp1252_quote", "a\x9B", false, "a\xE2\x80\xBA"},
    {"cp1252_unassigned", "a\x81", true, "a?"},
    {"bidi_override", "invoice\xE2\x80\xAEgpj.exe", true, "invoice?gpj.exe"},
    {"bidi_isolate", "\xE2\x81\xA6x\xE2\x81\xA9", true, "?x?"},
    {"zero_width_joiner", "a\xE2\x80\x8Dz", false, "a\xE2\x80\x8Dz"},
    // A lead byte cut off at the end is no control, and reads as letters.
    {"cut_lead", "cut\xC2", false, "cut\xC3\x82"},
};

class ControlCharacters : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlCharacters, FoundAndShownAsQuestionMarks)
{
    const ControlCase& c = GetParam();
    EXPECT_EQ(HasControlCharacter(c.bytes), c.control);
    const std::string shown = PrintableText(c.bytes);
    EXPECT_EQ(shown, c.printable);
    // What PrintableText gives is fit for a terminal by the same rule.
    EXPECT_FALSE(HasControlCharacter(shown));
}

INSTANTIATE_TEST_SUITE_P(Texts, ControlCharacters, ::testing::ValuesIn(kControlCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
