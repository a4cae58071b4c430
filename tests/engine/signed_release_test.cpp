// Signed releases: the worker with a vendor key in its environment, against
// signatures made by the real minisign tool; and the same worker without a
// key, which must behave exactly as an unsigned build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "engine/release_key.h"
#include "engine/release_signature.h"
#include "tests/engine/signed_release_support.h"
#include "tests/support/sha1_text.h"

class SignedReleaseForms : public SignedRelease, public ::testing::WithParamInterface<bool> {};

TEST_P(SignedReleaseForms, SignedReleaseDownloadsAndChecksBothDigests)
{
    // The Checksum256 section is built from the same bodies that are served, so both the SHA-1 and
    // the SHA-256 check should pass and Result should be true.
    const std::string info = ReleaseInfo(kTwoFiles, Checksum256(kTwoFiles));
    // GetParam() goes to Sign as its second argument, so each case is checked once with a legacy
    // signature and once with a prehashed one.
    ServeSigned(info, sVendor->Sign(info, GetParam()));
    ConfigureAndDownload();

    EXPECT_TRUE(mData.Result());
    EXPECT_EQ(mHost.SignatureRefusal(), "");
    EXPECT_EQ(mData.Line1(), "Sample Suite 5.2");
    // The signature is fetched once per run, not once for each file.
    EXPECT_EQ(mServer.RequestCount("/info.ini.minisig"), 1u);
    for (const auto& file : kTwoFiles)
        EXPECT_EQ(ReadFileBytes(Dest() / file.name), file.body) << file.name;
    // The signature comes right after the info file, before anything else.
    const auto paths = mServer.RequestedPaths();
    // This is an ASSERT, not an EXPECT, so that paths[0] and paths[1] below are never read when
    // fewer than two requests were made.
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/info.ini");
    EXPECT_EQ(paths[1], "/info.ini.minisig");
}

// The lambda names each instance "legacy" for true and "prehashed" for false, so a failure shows
// which signature form broke.
INSTANTIATE_TEST_SUITE_P(Forms, SignedReleaseForms, ::testing::Bool(),
                         [](const auto& aInfo) { return aInfo.param ? "legacy" : "prehashed"; });

// Each case spoils one thing. The test then expects a refusal whose text contains problem.
struct RefusalCase {
    const char* name;
    // Makes the served signature from the signed info file; the served info
    // file is aServed.
    std::function<std::string(const std::string& aInfo, std::string& aServed)> make;
    const char* problem;  // part of SignatureProblem
};

// This gives the case's name to gtest's output, in place of the raw struct with its std::function.
void PrintTo(const RefusalCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

class SignedReleaseRefusals : public SignedRelease, public ::testing::WithParamInterface<RefusalCase> {
public:
    // These public accessors let the namespace-scope lambdas in kRefusals reach the fixture's two
    // keys. They are only called from make, inside a running test.
    static MinisignToolKey& Vendor() { return *sVendor; }
    static MinisignToolKey& Stranger() { return *sStranger; }
};

const RefusalCase kRefusals[] = {
    {"missing", [](const std::string&, std::string&) { return std::string(); }, "cannot fetch"},
    {"file_changed",
     [](const std::string& aInfo, std::string& aServed) {
         // The five characters of "Title" are replaced after signing. The signature still covers
         // aInfo, but the served bytes differ, so the file check fails.
         aServed.replace(aServed.find("Title"), 5, "Tampered");
         return SignedReleaseRefusals::Vendor().Sign(aInfo);
     },
     "does not match"},
    {"other_key",
     [](const std::string& aInfo, std::string&) { return SignedReleaseRefusals::Stranger().Sign(aInfo); },
     "another key"},
    {"trusted_comment_edited",
     [](const std::string& aInfo, std::string&) {
         // Signing with the trusted comment "timestamp:1" and then rewriting its 11 characters to
         // "timestamp:2" leaves the file signature intact. Only the check over the trusted comment
         // can fail.
         std::string signature = SignedReleaseRefusals::Vendor().Sign(aInfo, false, "timestamp:1");
         signature.replace(signature.find("timestamp:1"), 11, "timestamp:2");
         return signature;
     },
     "trusted comment"},
    {"not_a_signature", [](const std::string&, std::string&) { return std::string("<html>hello</html>\n"); },
     "not a minisign signature"},
};

TEST_P(SignedReleaseRefusals, InfoFileIsNotUsedAndNothingElseIsFetched)
{
    // A newer wizard on offer too: it must not be fetched either.
    const std::string info = ReleaseInfo(kTwoFiles, Checksum256(kTwoFiles));
    // The wizard's [General] section is joined to everything from "[Downloads]" onward in the
    // release info, so a newer wizard and release files are both on offer.
    std::string served = WizardInfo("") + info.substr(info.find("[Downloads]"));
    // This copy is taken before make runs, because make may change served. signedInfo stays the
    // exact text the key signs.
    const std::string signedInfo = served;
    const std::string signature = GetParam().make(signedInfo, served);
    ServeSigned(served, signature);
    Run(TWebOperation::twoConfiguration);

    EXPECT_FALSE(mData.Result());
    EXPECT_NE(mHost.SignatureRefusal().find(GetParam().problem), std::string::npos)
        << mHost.SignatureRefusal();
    EXPECT_FALSE(mData.Restart());
    // The title is not taken from a refused file, so Line1 still reads "kept".
    EXPECT_EQ(mData.Line1(), "kept");
    // Even the "missing" case makes exactly one signature request.
    EXPECT_EQ(mServer.RequestCount("/info.ini.minisig"), 1u);
    EXPECT_EQ(ReleaseRequests(), 0u);

    // A download started all the same finds nothing it may use.
    mData.SetCarpetaDestino(Dest().string());
    // A download run after a refused configuration must also fail, and it must still request no
    // release file.
    Run(TWebOperation::twoDownload);
    EXPECT_FALSE(mData.Result());
    EXPECT_EQ(ReleaseRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedReleaseRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(SignedRelease, SignatureAddressKeepsTheQueryAfterThePath)
{
    // The info file's address carries a query. The signature address puts ".minisig" before the
    // "?", giving "/info.ini.minisig?release=7".
    const std::string info = ReleaseInfo(kTwoFiles, "", mServer.Url("/info.ini?release=7"));
    mServer.SetRoute("/info.ini?release=7", {.body = info});
    mServer.SetRoute("/info.ini.minisig?release=7", {.body = sVendor->Sign(info)});
    // The worker is pointed at the query address through the INIConfig value. The trailing CRLF
    // must not end up in the signature address.
    RegWriteString(HKEY_CURRENT_USER, "\\SOFTWARE\\Corvane\\Downloader", "INIConfig",
                   mServer.Url("/info.ini?release=7") + "\r\n");
    Run(TWebOperation::twoConfiguration);
    EXPECT_TRUE(mData.Result()) << mHost.SignatureRefusal();
    EXPECT_EQ(mServer.RequestCount("/info.ini.minisig?release=7"), 1u);

    // A fragment stays at the end, after the inserted suffix.
    EXPECT_EQ(SignatureAddress("http://h/a/info.ini#top"), "http://h/a/info.ini.minisig#top");
    // The whitespace is trimmed. Here the "?" stays part of the name, so the suffix goes at the
    // very end.
    EXPECT_EQ(SignatureAddress(" /srv/what?.ini\n"), "/srv/what?.ini.minisig");
}

TEST_F(SignedRelease, LocalCopySwappedBeforeTheDownloadIsRefused)
{
    const std::string info = ReleaseInfo(kTwoFiles);
    ServeSigned(info, sVendor->Sign(info));
    Run(TWebOperation::twoConfiguration);
    ASSERT_TRUE(mData.Result()) << mHost.SignatureRefusal();

    // The local copy kept by configuration is overwritten with an unsigned list that names
    // evil.sh. The download still refuses it as "does not match" and neither fetches nor writes
    // evil.sh.
    std::ofstream(mData.ArchIniLocal(), std::ios::binary | std::ios::trunc)
        << ReleaseInfo({{"evil.sh", "#!/bin/sh\nrm -rf ~\n"}});
    mData.SetCarpetaDestino(Dest().string());
    Run(TWebOperation::twoDownload);
    EXPECT_FALSE(mData.Result());
    EXPECT_NE(mHost.SignatureRefusal().find("does not match"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Dest() / "evil.sh"));
    EXPECT_EQ(mServer.RequestCount("/rel/evil.sh"), 0u);
}

TEST_F(SignedRelease, Sha256MismatchIsAFailedAttemptLikeASha1One)
{
    // The served data.cab keeps its SHA-1 but is listed with another SHA-256,
    // and a section with an entry missing fails that entry too.
    auto listed = kTwoFiles;
    // Appending "x" changes only the listed SHA-256 of data.cab. The served body and its SHA-1
    // come from the unchanged kTwoFiles.
    listed[1].body += "x";
    // The second section lists File1 alone, so data.cab has no SHA-256 entry and fails as if its
    // digest were wrong.
    const std::string sections[] = {
        Checksum256({kTwoFiles[0], listed[1]}),
        "[Checksum256]\nFile1=" + Sha256Text(kTwoFiles[0].body) + "\n",
    };
    for (const auto& section : sections) {
        const std::string info = ReleaseInfo(kTwoFiles, section);
        ServeSigned(info, sVendor->Sign(info));
        // The server's counts add up across the loop, so only the difference belongs to this pass.
        const std::size_t before = mServer.RequestCount("/rel/data.cab");
        ConfigureAndDownload();
        EXPECT_FALSE(mData.Result()) << section;
        EXPECT_EQ(mData.Number(), 2) << section;
        // A SHA-256 mismatch, like a SHA-1 one, leads to three requests for data.cab, and then
        // Number reports file 2.
        EXPECT_EQ(mServer.RequestCount("/rel/data.cab") - before, 3u) << section;
    }

    // Either case of the same digest is the same digest.
    std::string upper = "[Checksum256]\n";
    // Every file is listed with its digest in upper case, and the download must still succeed.
    for (std::size_t i = 0; i < kTwoFiles.size(); ++i)
        upper += "File" + std::to_string(i + 1) + "=" + Upper(Sha256Text(kTwoFiles[i].body)) + "\n";
    const std::string info = ReleaseInfo(kTwoFiles, upper);
    ServeSigned(info, sVendor->Sign(info));
    ConfigureAndDownload();
    EXPECT_TRUE(mData.Result());
}

struct WizardCase {
    const char* name;
    std::string digestLine;  // the [General] DownloaderSHA256 line, or none
    // This flag says whether Restart is expected to be true.
    bool started;
};

void PrintTo(const WizardCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

class SignedWizard : public SignedRelease, public ::testing::WithParamInterface<WizardCase> {};

TEST_P(SignedWizard, NewerWizardStartsOnlyWithItsSignedDigest)
{
    const std::string info = WizardInfo(GetParam().digestLine);
    // The signature is always valid here, so only the DownloaderSHA256 line decides whether the
    // wizard starts.
    ServeSigned(info, sVendor->Sign(info));
    Run(TWebOperation::twoConfiguration);

    EXPECT_TRUE(mData.Result());
    // The wizard is fetched once in every case. The refusal comes after the fetch, from comparing
    // digests.
    EXPECT_EQ(mServer.RequestCount("/wiz/downloader-new"), 1u);
    EXPECT_EQ(mData.Restart(), GetParam().started);
    EXPECT_EQ(mData.Line1(), "Title");
    const auto fetched = mRoot / "runtime" / "Downloader" / "downloader-new";
    if (GetParam().started) {
        EXPECT_EQ(mData.UpdateRefused(), "");
        EXPECT_EQ(ReadFileBytes(fetched), kWizard);
    } else {
        EXPECT_NE(mData.UpdateRefused().find("newer wizard downloader-new not started"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(fetched)) << "a refused wizard is not kept";
    }
}

// "cut_short" drops the first hex digit and "sha1_given" supplies a 40-digit SHA-1. Both must be
// refused, even though neither is a different file's digest.
INSTANTIATE_TEST_SUITE_P(
    Digests, SignedWizard,
    ::testing::Values(
        WizardCase{"matching", "DownloaderSHA256=" + Sha256Text(kWizard) + "\n", true},
        WizardCase{"upper_case", "DownloaderSHA256=" + Upper(Sha256Text(kWizard)) + "\n", true},
        WizardCase{"missing", "", false},
        WizardCase{"another_file", "DownloaderSHA256=" + Sha256Text(kWizard + " ") + "\n", false},
        WizardCase{"cut_short", "DownloaderSHA256=" + Sha256Text(kWizard).substr(1) + "\n", false},
        WizardCase{"sha1_given", "DownloaderSHA256=" + Sha1Hex(kWizard) + "\n", false}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- Without a key: exactly as before ----------------------------------------------

TEST_F(SignedRelease, WithoutAKeyNoSignatureIsAskedForAndTheNewKeysMeanNothing)
{
    // With the key cleared, the same fixture behaves as an unsigned build.
    mEnvironment.publicKey.clear();
    // Wrong SHA-256 digests everywhere, and a signature that would fail:
    // none of it may matter to an unsigned build.
    std::string wrong = "[Checksum256]\n";
    for (std::size_t i = 0; i < kTwoFiles.size(); ++i)
        wrong += "File" + std::to_string(i + 1) + "=" + std::string(64, '0') + "\n";
    const std::string info = ReleaseInfo(kTwoFiles, wrong);
    ServeSigned(info, "garbage\n");
    ConfigureAndDownload();
    EXPECT_TRUE(mData.Result());
    for (const auto& file : kTwoFiles)
        EXPECT_EQ(ReadFileBytes(Dest() / file.name), file.body) << file.name;

    // From local files: without a key a newer wizard never comes over plain http.
    ServeInfoLocally("[General]\nVersion=3.02\nDownloader=downloader-new\nPath="
                     + PlaceLocally("downloader-new", kWizard) + "\nDownloaderSHA256=" + std::string(64, '0')
                     + "\n");
    // A locally placed wizard with a wrong SHA-256 still starts: Restart is true and no refusal
    // text is set.
    Run(TWebOperation::twoConfiguration);
    EXPECT_TRUE(mData.Restart());
    EXPECT_EQ(mData.UpdateRefused(), "");

    for (const auto& path : mServer.RequestedPaths())
        EXPECT_EQ(path.find(".minisig"), std::string::npos) << path;
    // A default environment has no key, while FromProcess("") takes the key built into the
    // program.
    EXPECT_EQ(TWorkerEnvironment{}.publicKey, "") << "tests and hosts start without a key";
    EXPECT_EQ(TWorkerEnvironment::FromProcess("").publicKey, BuiltInPublicKey())
        << "the program's comes from the build";
}

TEST_F(SignedRelease, ResumeSkipsAFilePresentOnlyWhenItsSha256MatchesToo)
{
    // Both files are in the destination already, right by their SHA-1.
    for (const auto& file : kTwoFiles)
        std::ofstream(Dest() / file.name, std::ios::binary) << file.body;
    auto listed = kTwoFiles;
    listed[1].body += "x";  // data.cab listed with another SHA-256
    // Both files already sit in the destination with a correct SHA-1. Only data.cab is listed with
    // a wrong SHA-256, and Resume=1 allows skipping.
    const std::string wrong = ReleaseInfo(kTwoFiles, Checksum256(listed) + "[Downloads]\nResume=1\n");
    ServeSigned(wrong, sVendor->Sign(wrong));
    ConfigureAndDownload();
    EXPECT_FALSE(mData.Result());
    // setup.sh matches by both digests, so it is never requested.
    EXPECT_EQ(mServer.RequestCount("/rel/setup.sh"), 0u) << "skipped: both digests match";
    // data.cab is fetched three times, and each copy fails against the listed SHA-256.
    EXPECT_EQ(mServer.RequestCount("/rel/data.cab"), 3u) << "not skipped, and no fetched copy matches";

    // Both destination files are written afresh before the second run.
    for (const auto& file : kTwoFiles)
        std::ofstream(Dest() / file.name, std::ios::binary | std::ios::trunc) << file.body;
    const std::string right = ReleaseInfo(kTwoFiles, Checksum256(kTwoFiles) + "[Downloads]\nResume=1\n");
    ServeSigned(right, sVendor->Sign(right));
    ConfigureAndDownload();
    EXPECT_TRUE(mData.Result());
    // The count is still the 3 from the first run, so this run skipped data.cab without a request.
    EXPECT_EQ(mServer.RequestCount("/rel/data.cab"), 3u) << "skipped this time";
}
