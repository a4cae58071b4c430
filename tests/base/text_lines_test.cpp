// Splitting the settings hive and signature files into lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_lines.h"

namespace {

struct LinesCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

void PrintTo(const LinesCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

const LinesCase kLinesCases[] = {
    {"empty", "", {}},
    {"one_without_end", "a", {"a"}},
    {"one_with_end", "a\n", {"a"}},
    {"windows_ends", "a\r\nb\r\n", {"a", "b"}},
    {"mixed_ends", "a\r\nb\nc", {"a", "b", "c"}},
    {"empty_lines_kept", "a\n\n\nb", {"a", "", "", "b"}},
    {"only_an_end", "\n", {""}},
    // A lone CR ends no line; only the one before LF is a line end.
    {"lone_cr_stays", "a\rb\n", {"a\rb"}},
    {"cr_at_the_end", "a\r", {"a"}},
    {"two_cr_before_lf", "a\r\r\n", {"a\r"}},
};

class SplitLinesCase : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SplitLinesCase, GivesTheLinesWithoutTheirEnds)
{
    std::vector<std::string> lines;
    for (const auto line : SplitLines(GetParam().text))
        lines.emplace_back(line);
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitLinesCase, ::testing::ValuesIn(kLinesCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
