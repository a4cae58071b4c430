// Releases written by the publishing tool's writer, served and run through
// the wizard's own configuration and download: every value the tool writes
// reaches the record as written, every file arrives verified under the name
// the tool expects, for a table of releases.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/sha256.h"
#include "downloader_version.h"
#include "engine/info_file_format.h"
#include "publish/info_file_writer.h"
#include "tests/support/engine_sandbox.h"
#include "tests/support/sha1_text.h"

namespace {

std::string Sha256Hex(const std::string& aBytes)
{
    Sha256Core core;
    core.Update(aBytes.data(), aBytes.size());
    return Sha256ToHex(core.Final());
}

// The path of aName as the wizard asks for it: blanks and bytes past ASCII
// as %XX, as a browser writes them.
std::string AsRequested(const std::string& aName)
{
    // Bytes up to 0x20 and from 0x7F on become %XX with uppercase hex, e.g. "Data 3.cab" gives
    // "Data%203.cab" and the bytes \xC3\xA9 give "%C3%A9"; characters such as '[', '=' and ';' are
    // kept as they are.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string path;
    for (const char c : aName) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            path += '%';
            path += kHex[byte >> 4];
            path += kHex[byte & 0x0F];
        } else {
            path += c;
        }
    }
    return path;
}

struct PublishedRelease {
    const char* name;  // becomes the test name
    std::vector<ServedFile> files;
    std::string setup;                    // as it arrives
    void (*shape)(TReleaseDescription&);  // the rest of the description
};

void PrintTo(const PublishedRelease& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

void NoMore(TReleaseDescription&) {}

void SampleTexts(TReleaseDescription& aRelease)
{
    aRelease.title = "Sample Suite 5.2";
    aRelease.link = "http://example.test/product";
    aRelease.infoLink = "Version information";
    aRelease.end1 = "Click Install to start the installation now.";
    aRelease.end2 = "Setup can also be run later from the destination folder.";
}

// Values the reader trims, unquotes or could take for syntax.
void AwkwardTexts(TReleaseDescription& aRelease)
{
    // The title has blanks at both ends and inner quotes, end2 looks like a comment, a key and a
    // section, and infoSize has a tab; the test expects each back unchanged, as it expects the
    // 2047-character link.
    aRelease.title = "  Suite \"5.2\" for \xC3\xA9quipes \xE2\x82\xAC  ";
    aRelease.infoLink = "\"quoted\"";
    aRelease.end1 = "'single'";
    aRelease.end2 = "; not a comment = still text [Info]";
    aRelease.infoSize = "\tabout 1 MB ";
    aRelease.link = std::string(2047, 'l');
}

void ResumeOn(TReleaseDescription& aRelease)
{
    aRelease.resume = true;
    SampleTexts(aRelease);
}

// A wizard of this very version: its keys are read, nothing is fetched.
void SameWizardOffered(TReleaseDescription& aRelease)
{
    // The wizard version equals this build's own, so the keys are recorded but nothing is fetched;
    // the trailing slashes of the URL are expected to be gone from the record.
    aRelease.wizardVersion = kDownloaderVersion;
    aRelease.wizardName = "downloader-new";
    aRelease.wizardUrl = "http://example.test/wizard///";
    aRelease.wizardSize = 12345;
}

std::vector<ServedFile> ManyFiles()
{
    std::vector<ServedFile> files;
    // Twelve files of 1 to 12 bytes, so the release totals 78 bytes.
    for (int i = 1; i <= 12; ++i)
        files.push_back({"part" + std::to_string(i) + ".cab", std::string(static_cast<std::size_t>(i), 'p')});
    return files;
}

const PublishedRelease kReleases[] = {
    {"setup_renamed_on_arrival",
     {{"setup.sh.rename", "#!/bin/sh\necho setup\n"}, {"Data1.cab", ""}, {"Data2.cab", std::string(55, 'a')}},
     "setup.sh",
     SampleTexts},
    {"awkward_texts", {{"a.bin", "abc"}}, "", AwkwardTexts},
    {"resume_switched_on", {{"a.bin", "abc"}, {"b.bin", "def"}}, "a.bin", ResumeOn},
    {"wizard_of_the_same_version", {{"a.bin", "abc"}}, "", SameWizardOffered},
    {"nothing_but_files", {{"only.bin", "x"}}, "", NoMore},
    {"utf8_name",
     {{"donn\xC3\xA9"
       "es.cab",
       "u"}},
     "",
     NoMore},
    {"blank_inside_name", {{"Data 3.cab", "u"}}, "", NoMore},
    {"brackets_and_equals", {{"[x]=y;z.cab", "w"}}, "", NoMore},
    {"extension_twice", {{"two.rename.rename", "r"}}, "two.rename", NoMore},
    // Past File9, where key order and number order part.
    {"twelve_files", ManyFiles(), "part10.cab", NoMore},
};

class PublishedReleases : public EngineSandbox, public ::testing::WithParamInterface<PublishedRelease> {};

TEST_P(PublishedReleases, ReachTheWizardAsWritten)
{
    const PublishedRelease& c = GetParam();
    TReleaseDescription release;
    // The base URL ends in a slash, while the record is expected to hold it without one.
    release.baseUrl = mServer.Url("/rel") + "/";
    release.setup = c.setup;
    std::uint64_t total = 0;
    for (const ServedFile& file : c.files) {
        // Each file is described with both hashes and its size, and is served under the escaped
        // form the wizard requests.
        release.files.push_back({file.name, Sha1Hex(file.body), Sha256Hex(file.body), file.body.size()});
        mServer.SetRoute("/rel/" + AsRequested(file.name), {.body = file.body});
        total += file.body.size();
    }
    // shape runs after the file list is built, so it can set any remaining field of the
    // description.
    c.shape(release);
    ServeInfo(BuildInfoFile(release));

    ConfigureAndDownload();

    EXPECT_TRUE(mData.Result()) << ::testing::PrintToString(mHost.Failures());
    EXPECT_EQ(mData.CarpetaOrigen(), mServer.Url("/rel"));
    EXPECT_EQ(mData.ArchSetup(), release.setup);
    EXPECT_EQ(mData.ArchivoDownloader(), release.wizardName);
    // Only the wizard_of_the_same_version row sets a wizard URL, and its trailing slashes are
    // expected trimmed.
    EXPECT_EQ(mData.CarpetaDownloader(), release.wizardUrl.empty() ? "" : "http://example.test/wizard");
    EXPECT_EQ(mData.Line1(), release.title);
    EXPECT_EQ(mData.Link(), release.link);
    EXPECT_EQ(mData.InfoLink(), release.infoLink);
    EXPECT_EQ(mData.InfoSize(),
              release.infoSize.empty() ? DescribeTotalSize(c.files.size(), total) : release.infoSize);
    EXPECT_EQ(mData.TotalFiles(), std::to_string(c.files.size()));
    EXPECT_EQ(mData.Size(), static_cast<double>(total));
    EXPECT_EQ(mData.End1(), release.end1);
    EXPECT_EQ(mData.End2(), release.end2);
    EXPECT_EQ(mData.Resume(), release.resume);
    EXPECT_FALSE(mData.Restart());
    EXPECT_EQ(mData.Total(), static_cast<std::int32_t>(c.files.size()));

    std::vector<std::string> verified;
    std::vector<std::string> arrived;
    for (const ServedFile& file : c.files) {
        verified.push_back(file.name);
        arrived.push_back(FinalPathOf(file.name));
        EXPECT_EQ(ReadFileBytes(Dest() / FinalPathOf(file.name)), file.body) << file.name;
    }
    // The files must be verified in exactly the order the info file lists them.
    EXPECT_EQ(mHost.Verified(), verified);
    std::vector<std::string> entries;
    for (const std::string& entry : DestEntries())
        if (entry.find('\n') == std::string::npos)  // resume's kept state
            entries.push_back(entry);
    // The entries under the destination folder, which are sorted and not in list order, must be
    // exactly the arrived names, with no leftover parts.
    EXPECT_THAT(entries, ::testing::UnorderedElementsAreArray(arrived));
}

INSTANTIATE_TEST_SUITE_P(Releases, PublishedReleases, ::testing::ValuesIn(kReleases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
