// The info file's shared layout: the ".rename" rule that the reader, the
// placement and the publishing tool all apply, and the FileN numbering.

#include "engine/info_file_format.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct ArrivalCase {
    const char* name;  // becomes the test name
    std::string listed;
    std::string arrives;
};

void PrintTo(const ArrivalCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

const ArrivalCase kArrivalCases[] = {
    {"plain_name_stays", "Setup.exe", "Setup.exe"},
    {"extension_dropped", "Setup.exe.rename", "Setup.exe"},
    {"name_without_other_extension", "setup.rename", "setup"},
    {"only_the_last_one_dropped", "a.rename.rename", "a.rename"},
    {"inside_a_folder", "bin/tool.rename", "bin/tool"},
    {"folder_named_rename_untouched", "x.rename/tool", "x.rename/tool"},
    {"exactly_the_extension_stays", ".rename", ".rename"},
    {"exactly_the_extension_in_a_folder_stays", "dir/.rename", "dir/.rename"},
    {"would_become_dot_stays", "..rename", "..rename"},
    {"would_become_dot_dot_stays", "...rename", "...rename"},
    {"would_become_dot_in_a_folder_stays", "dir/..rename", "dir/..rename"},
    {"hidden_name_kept_as_hidden", ".profile.rename", ".profile"},
    {"upper_case_stays", "Setup.exe.RENAME", "Setup.exe.RENAME"},
    {"mixed_case_stays", "Setup.exe.Rename", "Setup.exe.Rename"},
    {"trailing_blank_stays", "x.rename ", "x.rename "},
    {"leading_blank_of_extension_stays", "x. rename", "x. rename"},
    {"extension_without_dot_stays", "xrename", "xrename"},
    {"empty_stays", "", ""},
    {"longer_extension_stays", "x.renamed", "x.renamed"},
};

class RenameRule : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(RenameRule, GivesTheNameTheFileArrivesUnder)
{
    EXPECT_EQ(FinalPathOf(GetParam().listed), GetParam().arrives);
}

// Whatever is listed, the arrival is a name a file can take: a placement
// to "", "." or ".." would meet the folder itself or its parent.
TEST_P(RenameRule, NeverLeavesANameThatIsNoFile)
{
    const std::string arrives = FinalPathOf(GetParam().listed);
    const std::size_t slash = arrives.find_last_of('/');
    const std::string last = slash == std::string::npos ? arrives : arrives.substr(slash + 1);
    if (!GetParam().listed.empty()) {
        EXPECT_TRUE(!last.empty() && last != "." && last != "..") << arrives;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, RenameRule, ::testing::ValuesIn(kArrivalCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(InfoFileKeys, NumberEntriesInDecimalWithoutLeadingZeros)
{
    EXPECT_EQ(FileKey(1), "File1");
    EXPECT_EQ(FileKey(10), "File10");
    EXPECT_EQ(FileKey(2047), "File2047");
    EXPECT_EQ(MirrorKey(1), "Mirror1");
    EXPECT_EQ(MirrorKey(12), "Mirror12");
}

}  // namespace
