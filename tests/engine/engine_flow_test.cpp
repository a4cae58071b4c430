/*
 * Runs the download engine end to end inside EngineSandbox, which supplies a local HTTP server
 * (mServer), a recording host (mHost), a settable clock (mClock) and the shared data object
 * (mData). Most tests serve an info file, run the configuration operation and then the download or
 * install operation, and check three things: what mData reports, what the server was asked for,
 * and what lies in the destination folder. Tests that must act in the middle of a run build a
 * ThreadDownloads worker themselves, poll with Eventually, and then drive its stall check or
 * cancel by hand. Parameterised suites cover gaps in the file list, the self-update version
 * comparison, and where the info file's address comes from.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/ini_reader.h"
#include "tests/support/engine_sandbox.h"
#include "tests/support/eventually.h"
#include "tests/support/sha1_text.h"
#include "tests/support/versions.h"

namespace {

// Tests pick single files by index, so the order matters: [1] is data1.cab and [2] is data2.cab.
// The bodies differ in size, so a byte total shows which files were counted.
const std::vector<ServedFile> kThreeFiles = {
    {"setup.sh", "#!/bin/sh\nexit 0\n"},
    {"data1.cab", std::string(300000, 'd')},
    {"data2.cab", std::string(70000, 'e')},
};

// aGood, except that the first request gets aFirst.
Reply FirstThen(Reply aFirst, Reply aGood)
{
    // The server answers the first request with aFirst and every later one with aGood. aFirst is
    // moved into a shared pointer, so the caller's Reply is consumed.
    aGood.failTimes = 1;
    aGood.failReply = std::make_shared<const Reply>(std::move(aFirst));
    return aGood;
}

// Ends a run that a failed assertion leaves behind, so that the worker's
// destructor does not wait for a stalled transfer.
struct CancelAtExit {
    // A reference, so the guard must not outlive the worker. Each use declares it just after the
    // worker, so it is destroyed first.
    ThreadDownloads& worker;
    ~CancelAtExit()
    {
        // A run that has already ended is left alone. Only a run still going is cancelled, which
        // unblocks the worker's destructor.
        if (!worker.Finished())
            worker.CancelDownload();
    }
};

}  // namespace

// Adds nothing to the sandbox and only names the group.
class EngineFlow : public EngineSandbox {};

TEST_F(EngineFlow, ThreeGoodFilesAreFetchedVerifiedAndCounted)
{
    // The extra line goes into the info file and is read back as End1 below.
    ServeInfo(ReleaseInfo(kThreeFiles, "End1=Click Install.\n"));
    ConfigureAndDownload();

    EXPECT_EQ(mData.Line1(), "Sample Suite 5.2");
    EXPECT_EQ(mData.End1(), "Click Install.");
    EXPECT_EQ(mData.ArchSetup(), "setup.sh");
    EXPECT_TRUE(mData.Result());
    EXPECT_FALSE(mData.Cancelado());
    EXPECT_EQ(mData.Total(), 3);
    EXPECT_EQ(mData.Number(), 5);  // one past the last file, one more for the missing key
    // The setup script's body is 17 bytes, so the expected total is 300000 + 70000 + 17 = 370017.
    EXPECT_EQ(mData.AcumuladosEnteros(), 300000.0 + 70000.0 + kThreeFiles[0].body.size());
    for (const auto& file : kThreeFiles) {
        EXPECT_EQ(ReadFileBytes(Dest() / file.name), file.body) << file.name;
        EXPECT_EQ(mServer.RequestCount("/rel/" + file.name), 1u) << file.name;
    }
    EXPECT_GT(mHost.mPosts.load(), 0);
    // The host saw at least one progress post, and the stall timer was switched off by the end of
    // the run.
    EXPECT_FALSE(mHost.mStallTimerEnabled.load());
}

TEST_F(EngineFlow, TheWholeReleaseComesOverOneConnection)
{
    // With keep-alive on, the connection count at the end shows whether later requests reused an
    // open connection.
    mServer.SetKeepAlive(true);
    ServeInfo(ReleaseInfo(kThreeFiles));
    ConfigureAndDownload();
    ASSERT_TRUE(mData.Result());
    for (const auto& file : kThreeFiles)
        EXPECT_EQ(ReadFileBytes(Dest() / file.name), file.body) << file.name;
    // One for the configuration's info file, one for every listed file.
    EXPECT_EQ(mServer.ConnectionCount(), 2u);
}

TEST_F(EngineFlow, BadChecksumCostsThreeTransfersAndStopsTheRun)
{
    std::string info = ReleaseInfo(kThreeFiles);
    const std::string good = Sha1Hex(kThreeFiles[1].body);
    // Forty 'A's keep the length and the hex form of a real digest, so only the value is wrong for
    // data1.cab.
    info.replace(info.find(good), good.size(), std::string(40, 'A'));
    ServeInfo(info);
    ConfigureAndDownload();

    EXPECT_FALSE(mData.Result());
    // Number stops at the failing file's index, which is 2 for File2, data1.cab; the run does not
    // move on to data2.cab.
    EXPECT_EQ(mData.Number(), 2);
    EXPECT_EQ(mServer.RequestCount("/rel/data1.cab"), 3u);
    EXPECT_EQ(mServer.RequestCount("/rel/data2.cab"), 0u);
    // No unverified bytes stay under the listed name, nor under any other.
    EXPECT_FALSE(std::filesystem::exists(Dest() / "data1.cab"));
    // Only the verified setup.sh remains, so neither a partial body nor a temporary name is left
    // behind.
    EXPECT_THAT(DestEntries(), ::testing::ElementsAre("setup.sh"));
}

TEST_F(EngineFlow, LowerCaseChecksumNeverMatches)
{
    std::string info = ReleaseInfo({kThreeFiles[1]});
    const std::string good = Sha1Hex(kThreeFiles[1].body);
    std::string lower = good;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the letter case of the correct digest changes; all three attempts still fail, so the
    // comparison is expected to be case-sensitive.
    info.replace(info.find(good), good.size(), lower);
    ServeInfo(info);
    ConfigureAndDownload();
    EXPECT_FALSE(mData.Result());
    EXPECT_EQ(mServer.RequestCount("/rel/data1.cab"), 3u);
}

TEST_F(EngineFlow, RedirectCostsOneAttemptAndTheNextGoesToTheTarget)
{
    ServeInfo(ReleaseInfo(kThreeFiles));
    for (const auto& file : kThreeFiles) {
        // Each listed address answers 302 to a /moved/ copy, and the real body is served only
        // there.
        mServer.SetRoute("/rel/" + file.name, {.status = 302, .location = "/moved/" + file.name});
        mServer.SetRoute("/moved/" + file.name, {.body = file.body});
    }
    ConfigureAndDownload();

    EXPECT_TRUE(mData.Result());
    for (const auto& file : kThreeFiles) {
        EXPECT_EQ(mServer.RequestCount("/rel/" + file.name), 1u);
        EXPECT_EQ(mServer.RequestCount("/moved/" + file.name), 1u);
        EXPECT_EQ(ReadFileBytes(Dest() / file.name), file.body);
    }
}

TEST_F(EngineFlow, DroppedTransferIsRetried)
{
    ServeInfo(ReleaseInfo({kThreeFiles[1]}));
    // The first reply closes the connection after 1000 of the 300000 bytes, and the second serves
    // the whole file.
    mServer.SetRoute("/rel/data1.cab", FirstThen({.body = kThreeFiles[1].body, .dropAfter = 1000},
                                                 {.body = kThreeFiles[1].body}));
    ConfigureAndDownload();
    EXPECT_TRUE(mData.Result());
    EXPECT_EQ(mServer.RequestCount("/rel/data1.cab"), 2u);
    EXPECT_EQ(ReadFileBytes(Dest() / "data1.cab"), kThreeFiles[1].body);
}

// The worker's own stall rule, with its clock standing still between the
// steps: a transfer is aborted once it has recorded no progress for more than
// kWorkerStallLimitMs, and not at exactly that limit.
TEST_F(EngineFlow, StalledTransferIsAbortedJustPastTheStallLimit)
{
    ServeInfo(ReleaseInfo({kThreeFiles[1], kThreeFiles[2]}));
    // The first request of each file gets the head, then silence.
    for (const ServedFile& file : {kThreeFiles[1], kThreeFiles[2]})
        mServer.SetRoute("/rel/" + file.name,
                         FirstThen({.body = file.body, .stallAfter = 0}, {.body = file.body}));
    // Configuration runs first so that mData holds the file list. The download worker is then
    // built by hand so the test can step in between.
    Run(TWebOperation::twoConfiguration);
    mData.SetCarpetaDestino(Dest().string());
    mData.SetOperacion(TWebOperation::twoDownload);
    ThreadDownloads worker(true, mData, mHost, mEnvironment);
    const CancelAtExit cancelAtExit{worker};
    worker.Start();
    // Its last report before the silence: every update so far was recorded
    // at the standing clock's time, and no data comes to record another.
    const auto waitingFor = [&](const std::string& aName) {
        // True once the worker is fetching aName and has switched its stall timer on, which means
        // its last progress record was made.
        return Eventually([&] {
            return mData.DownloadingURL() == mServer.Url("/rel/" + aName) && mHost.mStallTimerEnabled;
        });
    };

    ASSERT_TRUE(waitingFor("data1.cab"));
    // The time of that record. With the limit L and a record at 1000, a check at 1000 + L keeps
    // the transfer and a check at 1000 + L + 1 aborts it.
    const std::uint32_t firstUpdate = mClock.load();
    mClock = firstUpdate + ThreadDownloads::kWorkerStallLimitMs;  // exactly the limit: not yet
    // Runs the worker's stall check once, on this thread, at the clock just set.
    worker.mTickCheckTimer();
    // Had the check aborted it, the file would take a second request. The
    // server must have reached its stall first: a resume sent before it
    // counts for no stall, and the file would wait for good.
    ASSERT_TRUE(Eventually([&] { return mServer.StallCount("/rel/data1.cab") == 1; }));
    mServer.ResumeStalled("/rel/data1.cab");
    ASSERT_TRUE(waitingFor("data2.cab"));
    // data1.cab finished on its single request, so the check at exactly the limit did not abort
    // it.
    EXPECT_EQ(mHost.Verified(), std::vector<std::string>{"data1.cab"});

    const std::uint32_t secondUpdate = mClock.load();
    // One millisecond past the limit, so this check aborts data2.cab's first attempt. The second
    // attempt gets the full body through FirstThen.
    mClock = secondUpdate + ThreadDownloads::kWorkerStallLimitMs + 1;
    worker.mTickCheckTimer();
    worker.WaitFor();
    EXPECT_TRUE(mData.Result());
    const std::vector<std::string> failures = mHost.Failures();
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
    // Each failure text starts with the file name and the attempt number.
    EXPECT_EQ(failures[0].rfind("data2.cab #1: ", 0), 0u) << failures[0];
    EXPECT_EQ(mServer.RequestCount("/rel/data1.cab"), 1u);
    EXPECT_EQ(mServer.RequestCount("/rel/data2.cab"), 2u);
}

// No front end runs a timer: the worker's own stall timer finds the stall
// once the clock has passed the limit, and the next attempt fetches the file.
TEST_F(EngineFlow, WorkerAbortsAStalledTransferOnItsOwn)
{
    ServeInfo(ReleaseInfo({kThreeFiles[1]}));
    mServer.SetRoute("/rel/data1.cab", FirstThen({.body = kThreeFiles[1].body, .stallAfter = 0},
                                                 {.body = kThreeFiles[1].body}));
    Run(TWebOperation::twoConfiguration);
    mData.SetCarpetaDestino(Dest().string());
    mData.SetOperacion(TWebOperation::twoDownload);
    // A 1 ms interval makes the worker check for stalls almost at once after the clock moves.
    mEnvironment.stallTimerInterval = std::chrono::milliseconds(1);
    const std::uint32_t standing = mClock.load();
    // Back to the standing clock once the stall is found, so that the next
    // attempt is not taken for a stall as well.
    mHost.mOnAttemptFailed = [&](int) { mClock = standing; };
    ThreadDownloads worker(true, mData, mHost, mEnvironment);
    const CancelAtExit cancelAtExit{worker};
    worker.Start();
    // The clock is moved only once the server has stalled, so the abort falls on the silent
    // transfer and not on one still starting.
    ASSERT_TRUE(Eventually([&] { return mServer.StallCount("/rel/data1.cab") == 1; }));
    mClock = standing + ThreadDownloads::kWorkerStallLimitMs + 1;
    worker.WaitFor();
    EXPECT_TRUE(mData.Result());
    const std::vector<std::string> failures = mHost.Failures();
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
    EXPECT_EQ(failures[0].rfind("data1.cab #1: ", 0), 0u) << failures[0];
    EXPECT_EQ(mServer.RequestCount("/rel/data1.cab"), 2u);
    EXPECT_EQ(ReadFileBytes(Dest() / "data1.cab"), kThreeFiles[1].body);
    // The stall timer is off again after the run ends.
    EXPECT_FALSE(mHost.mStallTimerEnabled.load());
}

TEST_F(EngineFlow, CancelDuringATransferEndsTheRunAtOnce)
{
    ServeInfo(ReleaseInfo(kThreeFiles));
    // The server sends the first 4 bytes of setup.sh and then goes silent, so the cancel meets an
    // open transfer.
    mServer.SetRoute("/rel/setup.sh", {.body = kThreeFiles[0].body, .stallAfter = 4});
    Run(TWebOperation::twoConfiguration);
    mData.SetCarpetaDestino(Dest().string());
    mData.SetOperacion(TWebOperation::twoDownload);
    ThreadDownloads worker(true, mData, mHost, mEnvironment);
    const CancelAtExit cancelAtExit{worker};
    worker.Start();
    ASSERT_TRUE(Eventually([&] { return mServer.StallCount("/rel/setup.sh") == 1; }));
    // Timed from the cancel call, so the time spent waiting for the stall is not counted.
    const auto start = std::chrono::steady_clock::now();
    worker.CancelDownload();
    worker.WaitFor();
    // Only the transfer's silence backstop would end it otherwise.
    EXPECT_LT(std::chrono::steady_clock::now() - start, TDownLoadURL::kTransferSilenceBackstop / 4);
    EXPECT_FALSE(mData.Result());
    EXPECT_TRUE(mData.Cancelado());
    EXPECT_EQ(mServer.RequestCount("/rel/setup.sh"), 1u);
    EXPECT_EQ(mServer.RequestCount("/rel/data1.cab"), 0u);
    EXPECT_TRUE(mHost.Failures().empty()) << "a cancel is no failed attempt";
    // The bytes that came before the cancel never took the file's real name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Dest() / "setup.sh")));
    // The destination is empty, so no temporary file is left either.
    EXPECT_EQ(DestEntries(), std::vector<std::string>{});
}

TEST_F(EngineFlow, CancelBetweenFilesKeepsTheVerifiedResult)
{
    ServeInfo(ReleaseInfo(kThreeFiles));
    Run(TWebOperation::twoConfiguration);
    mData.SetCarpetaDestino(Dest().string());
    mData.SetOperacion(TWebOperation::twoDownload);
    ThreadDownloads worker(true, mData, mHost, mEnvironment);
    // Cancels right after the first file is verified. Result stays true for the verified work,
    // Cancelado is set, and data1.cab is never requested.
    mHost.mOnVerified = [&] { worker.CancelDownload(); };
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(mData.Result());
    EXPECT_TRUE(mData.Cancelado());
    EXPECT_EQ(mHost.Verified(), std::vector<std::string>{"setup.sh"});
    EXPECT_EQ(mServer.RequestCount("/rel/data1.cab"), 0u);
}

// total is the expected Total(); fetched is the expected order of requests under /rel/.
struct ListCase {
    const char* name;
    const char* downloads;  // the [Downloads] entries
    std::int32_t total;
    std::vector<std::string> fetched;
};

void PrintTo(const ListCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

class EngineFileList : public EngineSandbox, public ::testing::WithParamInterface<ListCase> {};

TEST_P(EngineFileList, CountsAndFetchesUpToTheFirstGap)
{
    for (const char* name : {"a.bin", "b.bin", "d.bin"})
        mServer.SetRoute(std::string("/rel/") + name, {.body = name});
    // Routes and checksums exist for File1, File2 and File4 only, so a missing File3 is the gap.
    ServeInfo("[Downloads]\nPath=" + mServer.Url("/rel") + "\n" + GetParam().downloads + "[Checksum]\nFile1="
              + Sha1Hex("a.bin") + "\nFile2=" + Sha1Hex("b.bin") + "\nFile4=" + Sha1Hex("d.bin") + "\n");
    ConfigureAndDownload();
    EXPECT_TRUE(mData.Result());
    EXPECT_EQ(mData.Total(), GetParam().total);
    std::vector<std::string> fetched;
    // Keeps only requests under /rel/ and strips that 5-character prefix, which leaves out the
    // info file's own request.
    for (const auto& path : mServer.RequestedPaths())
        if (path.rfind("/rel/", 0) == 0)
            fetched.push_back(path.substr(5));
    EXPECT_EQ(fetched, GetParam().fetched);
}

INSTANTIATE_TEST_SUITE_P(Lists, EngineFileList,
                         ::testing::Values(ListCase{"gap_after_two",
                                                    "File1=a.bin\nFile2=b.bin\nFile4=d.bin\n",
                                                    2,
                                                    {"a.bin", "b.bin"}},
                                           ListCase{"empty_section", "", 0, {}},
                                           ListCase{"first_entry_empty", "File1=\nFile2=b.bin\n", 2, {}}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(EngineFlow, RenamedFileReplacesAnExistingOne)
{
    const std::string body = "#!/bin/sh\necho new\n";
    // The server route keeps the .rename suffix. Only the placed local file loses it and replaces
    // the existing Setup.sh.
    mServer.SetRoute("/rel/Setup.sh.rename", {.body = body});
    ServeInfo("[Downloads]\nPath=" + mServer.Url("/rel")
              + "\nFile1=Setup.sh.rename\n[Checksum]\nFile1=" + Sha1Hex(body) + "\n");
    WriteFileBytes(Dest() / "Setup.sh", "old");
    ConfigureAndDownload();
    EXPECT_TRUE(mData.Result());
    EXPECT_EQ(ReadFileBytes(Dest() / "Setup.sh"), body);
    EXPECT_FALSE(std::filesystem::exists(Dest() / "Setup.sh.rename"));
}

TEST_F(EngineFlow, NamesLeadingOutOfTheDestinationAreRefused)
{
    const std::string body = "x";
    // These are a parent step, an absolute path, and a parent step hidden behind a sub-folder.
    // ServeInfo replaces the info file on each pass.
    for (const char* name : {"../evil.sh", "/tmp/evil.sh", "sub/../../evil.sh"}) {
        ServeInfo("[Downloads]\nPath=" + mServer.Url("/rel") + "\nFile1=" + name
                  + "\n[Checksum]\nFile1=" + Sha1Hex(body) + "\n");
        ConfigureAndDownload();
        EXPECT_FALSE(mData.Result()) << name;
        // Each run stops at the first file, Number 1, and no request under /rel/ is made for any
        // of the three names.
        EXPECT_EQ(mData.Number(), 1) << name;
    }
    for (const auto& path : mServer.RequestedPaths())
        EXPECT_EQ(path.rfind("/rel/", 0), std::string::npos) << path;
    EXPECT_FALSE(std::filesystem::exists(mRoot / "evil.sh"));
}

TEST_F(EngineFlow, UnreachableInfoFileLeavesTheTextsAlone)
{
    mData.SetLine1("kept");
    SetSetting("INIConfig", mServer.Url("/missing.ini"));
    Run(TWebOperation::twoConfiguration);
    EXPECT_FALSE(mData.Result());
    EXPECT_EQ(mData.Line1(), "kept");
    // Line1 keeps its earlier value, but the address that was tried is still recorded.
    EXPECT_EQ(mData.ArchIniRemoto(), mServer.Url("/missing.ini"));
}

TEST_F(EngineFlow, InfoFileTooLargeToReadWholeIsNotUsed)
{
    std::string info = ReleaseInfo({{"a.bin", "payload"}});
    info += "[Padding]\n";
    // Adds filler keys until the file passes kMaxFileBytes. Each key carries the size so far, so
    // no two keys share a name.
    while (info.size() <= TIniReader::kMaxFileBytes)
        info += "Filler" + std::to_string(info.size()) + "=" + std::string(100, 'x') + "\n";
    mData.SetLine1("kept");
    ServeInfo(info);
    Run(TWebOperation::twoConfiguration);
    EXPECT_FALSE(mData.Result());
    EXPECT_EQ(mData.Line1(), "kept");
}

// allowed feeds selfUpdateAllowed; fetched expects both the copied wizard and Restart();
// unreadable expects one UnreadableVersions report.
struct UpdateCase {
    const char* name;
    std::string general;  // the [General] lines
    bool allowed;
    bool fetched;
    const char* line1;        // read after Version
    bool unreadable = false;  // the Version is reported as not readable
};

void PrintTo(const UpdateCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

class EngineSelfUpdate : public EngineSandbox, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(EngineSelfUpdate, FetchesOnlyAStrictlyNewerWizard)
{
    // Local files: a wizard without a key fetches no newer one over plain http.
    const std::string wizardFolder = PlaceLocally("downloader-new", "#!/bin/sh\nexit 0\n");
    // Both the info file and the wizard are local files, so the copy needs no transfer.
    ServeInfoLocally("[General]\n" + GetParam().general + "Downloader=downloader-new\nPath=" + wizardFolder
                     + "\n[Info]\nLine1=Title\n");
    mEnvironment.selfUpdateAllowed = GetParam().allowed;
    Run(TWebOperation::twoConfiguration);

    EXPECT_TRUE(mData.Result());
    EXPECT_EQ(mData.Restart(), GetParam().fetched);
    // The wizard is copied into runtime/Downloader only when a newer one is fetched.
    EXPECT_EQ(std::filesystem::exists(mRoot / "runtime" / "Downloader" / "downloader-new"),
              GetParam().fetched);
    EXPECT_EQ(mData.UpdateRefused(), "");
    EXPECT_EQ(mData.Line1(), GetParam().line1);
    EXPECT_EQ(mData.CarpetaDownloader(), wizardFolder);
    EXPECT_EQ(mHost.UnreadableVersions().size(), GetParam().unreadable ? 1u : 0u);
    if (GetParam().fetched) {
        EXPECT_EQ(mData.Mensaje(), std::string("Downloader Update ") + kDownloaderVersion);
        // The downloader operation starts the copied wizard with argument "1" and
        // DOWNLOADER_SELF_UPDATED=1 in its environment.
        Run(TWebOperation::twoDownloader);
        ASSERT_EQ(mLaunches.size(), 1u);
        EXPECT_EQ(mLaunches[0].path, mRoot / "runtime" / "Downloader" / "downloader-new");
        EXPECT_EQ(mLaunches[0].args, std::vector<std::string>{"1"});
        EXPECT_EQ(mLaunches[0].environment, std::vector<std::string>{"DOWNLOADER_SELF_UPDATED=1"});
    }
}

// The cases compare against the running wizard's own version. Only a strictly higher number with
// self-update allowed fetches.
INSTANTIATE_TEST_SUITE_P(
    Versions, EngineSelfUpdate,
    ::testing::Values(
        UpdateCase{"newer", "Version=" + NewerVersion() + "\n", true, true, "Title"},
        UpdateCase{"same", "Version=" + std::string(kDownloaderVersion) + "\n", true, false, "Title"},
        UpdateCase{"short_is_older", "Version=3.1\n", true, false, "Title"},
        UpdateCase{"missing", "", true, false, "Title"},
        UpdateCase{"started_by_an_update", "Version=" + NewerVersion() + "\n", false, false, "Title"},
        // Well-formed in other ways: hexadecimal, a sign, blanks.
        UpdateCase{"hex_dollar_newer", "Version=$" + HexDigits(OwnVersionNumber() + 1) + "\n", true, true,
                   "Title"},
        UpdateCase{"hex_0x_same", "Version=0x" + HexDigits(OwnVersionNumber()) + "\n", true, false, "Title"},
        UpdateCase{"plus_sign_newer", "Version=+" + NewerVersion() + "\n", true, true, "Title"},
        UpdateCase{"negative_is_older", "Version=-" + NewerVersion() + "\n", true, false, "Title"},
        UpdateCase{"quoted_blanks_newer", "Version=\"  " + NewerVersion() + "\"\n", true, true, "Title"},
        // Not a whole number that fits: no newer wizard, and the
        // rest of the release is read as usual.
        UpdateCase{"empty_reads_on", "Version=\n", true, false, "Title", true},
        UpdateCase{"letters_read_on", "Version=abc\n", true, false, "Title", true},
        UpdateCase{"suffix_reads_on", "Version=" + NewerVersion() + "b\n", true, false, "Title", true},
        UpdateCase{"too_large_reads_on", "Version=2147483648\n", true, false, "Title", true},
        UpdateCase{"far_too_large_reads_on", "Version=99999999999.9\n", true, false, "Title", true}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

class EngineInfoSource : public EngineSandbox {
protected:
    void SetUp() override
    {
        EngineSandbox::SetUp();
        // The service route answers with the info file's address plus CRLF, as a service naming
        // the info file would.
        mServer.SetRoute("/info.ini", {.body = "[Info]\nLine1=Served\n"});
        mServer.SetRoute("/service", {.body = mServer.Url("/info.ini") + "\r\n"});
    }
};

TEST_F(EngineInfoSource, EmbeddedAddressWinsEvenWhenItsFetchFails)
{
    SetSetting("INIConfig", mServer.Url("/info.ini"));
    // The embedded address is asked first, even though both a setting and a release number are
    // present.
    mEnvironment.firstArgument = "12";
    mEnvironment.embeddedURL = [this] { return mServer.Url("/gone"); };
    Run(TWebOperation::twoConfiguration);
    // The 404 page's body is the reply; it names no reachable info file.
    EXPECT_EQ(mServer.RequestedPaths().front(), "/gone");
    EXPECT_EQ(mServer.RequestCount("/info.ini"), 0u);
    EXPECT_FALSE(mData.Result());
}

TEST_F(EngineInfoSource, ServiceReplyIsTheAddressUntrimmed)
{
    mEnvironment.embeddedURL = [this] { return mServer.Url("/service"); };
    Run(TWebOperation::twoConfiguration);
    // The trailing CRLF stays in the recorded address. The fetch still succeeds, and the local
    // copy is named info.ini.
    EXPECT_EQ(mData.ArchIniRemoto(), mServer.Url("/info.ini") + "\r\n");
    EXPECT_TRUE(mData.Result());
    EXPECT_EQ(mData.Line1(), "Served");
    EXPECT_EQ(std::filesystem::path(mData.ArchIniLocal()).filename(), "info.ini");
}

TEST_F(EngineInfoSource, InfoFileBehindARedirectIsFetched)
{
    // A 301 on the configured address is followed to the real info file.
    mServer.SetRoute("/old.ini", {.status = 301, .location = "/info.ini"});
    SetSetting("INIConfig", mServer.Url("/old.ini"));
    Run(TWebOperation::twoConfiguration);
    EXPECT_TRUE(mData.Result());
    EXPECT_EQ(mData.Line1(), "Served");
}

TEST_F(EngineInfoSource, CancelEndsASilentServiceQuery)
{
    // The service sends its head and then nothing, so only a cancel or a silence limit can end the
    // query.
    mServer.SetRoute("/silent", {.body = "http://x/info.ini", .stallAfter = 0});
    mEnvironment.embeddedURL = [this] { return mServer.Url("/silent"); };
    mData.SetOperacion(TWebOperation::twoConfiguration);
    ThreadDownloads worker(true, mData, mHost, mEnvironment);
    const CancelAtExit cancelAtExit{worker};
    worker.Start();
    // The cancel must meet the query itself, not a run that has not asked yet.
    ASSERT_TRUE(Eventually([&] { return mServer.StallCount("/silent") == 1; }));
    const auto start = std::chrono::steady_clock::now();
    worker.CancelDownload();
    worker.WaitFor();
    // Only the text fetch's 60 s silence limit would end it otherwise, and
    // its polled flag only at its next second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(mData.Result());
    // No address was taken from the half-sent reply.
    EXPECT_EQ(mData.ArchIniRemoto(), "");
}

TEST_F(EngineInfoSource, InfoFileSettingIsUsedAsItStands)
{
    SetSetting("INIConfig", "  " + mServer.Url("/info.ini") + "  ");
    mEnvironment.firstArgument = "12";
    Run(TWebOperation::twoConfiguration);
    // The surrounding blanks are kept. With the setting present, the release number does not make
    // the service get asked.
    EXPECT_EQ(mData.ArchIniRemoto(), "  " + mServer.Url("/info.ini") + "  ");
    EXPECT_EQ(mServer.RequestCount("/service"), 0u);
}

TEST_F(EngineInfoSource, ReleaseNumberAsksTheConfiguredService)
{
    SetSetting("URLConfig", mServer.Url("/service"));
    // With URLConfig set, the release number is sent to the service as the INFOFILE query value.
    mServer.SetRoute("/service?INFOFILE=12", {.body = mServer.Url("/info.ini")});
    mEnvironment.firstArgument = "12";
    Run(TWebOperation::twoConfiguration);
    EXPECT_EQ(mServer.RequestedPaths().front(), "/service?INFOFILE=12");
    EXPECT_EQ(mData.Line1(), "Served");
}

TEST_F(EngineInfoSource, NoSourceGivesTheBlankSettingAndFetchesNothing)
{
    SetSetting("INIConfig", "   ");
    Run(TWebOperation::twoConfiguration);
    // A blank setting is recorded as it stands, and no request is made at all.
    EXPECT_EQ(mData.ArchIniRemoto(), "   ");
    EXPECT_TRUE(mServer.RequestedPaths().empty());
}

TEST_F(EngineFlow, InstallStartsSetupInsideTheDestination)
{
    ServeInfo(ReleaseInfo({{"setup.sh", "#!/bin/sh\n"}}));
    ConfigureAndDownload();
    ASSERT_TRUE(mData.Result());
    Run(TWebOperation::twoInstall);
    ASSERT_EQ(mLaunches.size(), 1u);
    EXPECT_EQ(mLaunches[0].path, (Dest() / "setup.sh").string());
    // The setup program starts with an empty environment.
    EXPECT_TRUE(mLaunches[0].environment.empty());
    EXPECT_GE(mLaunches[0].fd, 0);  // started from the verified descriptor

    // A blank name and a name leading out of the destination are both refused, so the launch count
    // stays at one.
    for (const char* setup : {" ", "../../bin/sh"}) {
        mData.SetArchSetup(setup);
        Run(TWebOperation::twoInstall);
    }
    EXPECT_EQ(mLaunches.size(), 1u);
}
