// What a release may name: no hidden file or folder in the destination, and
// from a server's info file no place on the user's own disk to copy from.
#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/safe_path.h"
#include "tests/support/engine_sandbox.h"
#include "tests/support/sha1_text.h"
#include "tests/support/versions.h"

namespace {

namespace fs = std::filesystem;

struct HiddenCase {
    const char* name;
    std::string listed;
};

void PrintTo(const HiddenCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

const HiddenCase kHiddenCases[] = {
    {"shell_profile", ".bashrc"},       {"windows_style_folder", ".ssh\\authorized_keys"},
    {"folder", ".ssh/authorized_keys"}, {"below_a_folder", "sub/.hidden"},
    {"rename_suffix_alone", ".rename"},
};

class HiddenNames : public EngineSandbox, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenNames, AreRefusedBeforeAnyTransfer)
{
    const std::string& listed = GetParam().listed;
    fs::create_directories(Dest() / ".ssh");
    fs::create_directories(Dest() / "sub");
    ServeInfo(ReleaseInfo({{listed, "ssh-ed25519 AAAA attacker"}}));
    ConfigureAndDownload();

    EXPECT_FALSE(mData.Result());
    EXPECT_EQ(mHost.Failures(), std::vector<std::string>{listed + " #1: refusing file name " + listed
                                                         + ": it names a hidden file or folder"});
    for (const auto& path : mServer.RequestedPaths())
        EXPECT_EQ(path.rfind("/rel/", 0), std::string::npos) << path;
    EXPECT_FALSE(fs::exists(Dest() / LocalFileName(listed)));
}

INSTANTIATE_TEST_SUITE_P(Names, HiddenNames, ::testing::ValuesIn(kHiddenCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

class ListedPlaces : public EngineSandbox {
protected:
    // A file of the user's own, which no server may have copied.
    fs::path Secret()
    {
        const fs::path secret = mRoot / "home-ssh" / "id_ed25519";
        fs::create_directories(secret.parent_path());
        WriteFileBytes(secret, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
        return secret;
    }
};

TEST_F(ListedPlaces, NamesOnTheDotsThatAreNotHiddenStayAllowed)
{
    ServeInfo(ReleaseInfo({{"setup.exe.rename", "a"}, {"v1..2.bin", "b"}, {"sub/data.cab", "c"}}));
    fs::create_directories(Dest() / "sub");
    ConfigureAndDownload();
    EXPECT_TRUE(mData.Result()) << ::testing::PrintToString(mHost.Failures());
    EXPECT_TRUE(fs::exists(Dest() / "setup.exe"));
    EXPECT_TRUE(fs::exists(Dest() / "v1..2.bin"));
}

TEST_F(ListedPlaces, InfoFileFromTheWebNamesNoLocalFolder)
{
    const fs::path secret = Secret();
    const std::string folder = secret.parent_path().string();
    for (const std::string& path : {folder, "file://" + folder, std::string(" ")}) {
        ServeInfo("[Downloads]\nPath=" + path
                  + "\nFile1=id_ed25519\n[Checksum]\nFile1=" + Sha1Hex(ReadFileBytes(secret)) + "\n");
        ConfigureAndDownload();
        EXPECT_FALSE(mData.Result()) << path;
        ASSERT_FALSE(mHost.Failures().empty()) << path;
        EXPECT_EQ(mHost.Failures().back(), "id_ed25519 #1: refusing location " + TrimControl(path)
                                               + ": an info file from the web may name only web addresses");
        EXPECT_FALSE(fs::exists(Dest() / "id_ed25519")) << path;
    }
}

TEST_F(ListedPlaces, LocalInfoFileNamesALocalFolderAsBefore)
{
    const fs::path secret = Secret();
    const fs::path info = mRoot / "info.ini";
    WriteFileBytes(info, "[Downloads]\nPath=" + secret.parent_path().string()
                             + "\nFile1=id_ed25519\n[Checksum]\nFile1=" + Sha1Hex(ReadFileBytes(secret))
                             + "\n");
    SetSetting("INIConfig", info.string());
    ConfigureAndDownload();
    EXPECT_TRUE(mData.Result()) << ::testing::PrintToString(mHost.Failures());
    EXPECT_EQ(ReadFileBytes(Dest() / "id_ed25519"), ReadFileBytes(secret));
}

TEST_F(ListedPlaces, InfoFileFromTheWebNamesNoLocalWizard)
{
    const fs::path wizard = mRoot / "local-wizard" / "downloader-new";
    fs::create_directories(wizard.parent_path());
    WriteFileBytes(wizard, "#!/bin/sh\nexit 0\n");
    ServeInfo("[General]\nVersion=" + NewerVersion() + "\nDownloader=downloader-new\nPath="
              + wizard.parent_path().string() + "\n[Info]\nLine1=Title\n");
    Run(TWebOperation::twoConfiguration);
    EXPECT_TRUE(mData.Result()) << "the release goes on, as after a failed self-update";
    EXPECT_EQ(mData.Line1(), "Title");
    EXPECT_FALSE(mData.Restart());
    EXPECT_FALSE(fs::exists(mRoot / "runtime" / "Downloader" / "downloader-new"));
}

TEST_F(ListedPlaces, SetupNameThatIsHiddenIsNotStarted)
{
    WriteFileBytes(Dest() / ".profile", "#!/bin/sh\n");
    mData.SetCarpetaDestino(Dest().string());
    for (const char* setup : {".profile", "sub/.setup.sh"}) {
        mData.SetArchSetup(setup);
        Run(TWebOperation::twoInstall);
    }
    EXPECT_TRUE(mLaunches.empty());
}

}  // namespace
