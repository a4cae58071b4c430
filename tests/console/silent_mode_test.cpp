/*
 * Tests the console silent mode from end to end against a sandboxed engine and test HTTP server,
 * and separately tests the progress-line formatter, its time-left rules, the translated console
 * texts, template filling and error handling. The SilentMode fixture turns a destination and a few
 * flags into TSilentOptions, runs RunSilent with the sandbox environment and collects everything
 * it prints in mLog. Each test first sets server routes, the info file or settings, then checks
 * the exit code, the exact log lines, the server's request counts and the files left in Dest().
 * Parameterised suites keep their cases in constant arrays, and each case's PrintTo and test
 * suffix use only the case name. Helper threads share the atomic cancel flag so they can stop a
 * run that is in progress.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <locale.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include "console/console_catalogue.h"
#include "console/console_texts.h"
#include "console/progress_line.h"
#include "console/silent_mode.h"
#include "engine/destination_folder.h"
#include "engine/download_data.h"
#include "tests/support/engine_sandbox.h"
#include "tests/support/eventually.h"
#include "tests/support/sha1_text.h"
#include "tests/support/versions.h"

// Fixture over the engine sandbox that adds a one-call silent run, with the log, cancel flag and
// resume choice that each run reads.
class SilentMode : public EngineSandbox {
protected:
    // Builds the options that a command line "--silent --dest <folder>" would give. A positive
    // column count also passes true as RunSilent's fourth argument, so 0 gives plain lines for a
    // log and a positive width gives the redrawn progress line.
    int RunSilentTo(const std::string& aDest, bool aCancel = false, bool aInstall = false,
                    int aTerminalColumns = 0)
    {
        TSilentOptions options;
        options.destination = aDest;
        options.install = aInstall;
        options.arguments = {"--silent", "--dest", aDest};
        options.terminalColumns = aTerminalColumns;
        options.resume = mResume;
        // Stored before the run on every call, so a cancel from an earlier run never carries over,
        // and aCancel = true starts a run that is already cancelled.
        mCancel = aCancel;
        return RunSilent(options, mEnvironment, mLog, aTerminalColumns > 0, mCancel);
    }
    // Rewound with str("") by tests that run more than once and need to check only the latest
    // run's output.
    std::ostringstream mLog;
    std::atomic<bool> mCancel{false};  // other threads may set it during a run
    bool mResume = false;              // --resume
};

namespace {

// RunSilent returns a plain int, because a newer wizard's own exit status (7 or 128 + SIGTERM
// below) is passed through, so expected codes are compared as ints.
constexpr int Exit(TSilentExit aCode)
{
    return static_cast<int>(aCode);
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "\xC3\xA9"
// counts 1 because 0xA9 & 0xC0 == 0x80. This gives characters, not terminal cells.
std::size_t Utf8Characters(const std::string& aText)
{
    return static_cast<std::size_t>(std::count_if(aText.begin(), aText.end(), [](char aByte) {
        return (static_cast<unsigned char>(aByte) & 0xC0) != 0x80;
    }));
}

// Gives an empty string when aTimes is zero or negative.
std::string Repeat(const std::string& aText, int aTimes)
{
    std::string result;
    for (int i = 0; i < aTimes; ++i)
        result += aText;
    return result;
}

}  // namespace

// The steps depend on their order: the first run has no info file served yet, and each later step
// replaces the info file or the destination to reach one more exit code.
TEST_F(SilentMode, ExitCodesTellHowTheRunEnded)
{
    const std::string good = "payload";
    mServer.SetRoute("/rel/a.bin", {.body = good});
    // Left open after the checksum key so that each step appends a different checksum for a.bin.
    const std::string info = "[Downloads]\nPath=" + mServer.Url("/rel") + "\nFile1=a.bin\n[Checksum]\nFile1=";

    // Runs before ServeInfo, so the run has no info file address to connect to.
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::NotConnected)) << "no info address";

    ServeInfo(info + Sha1Hex(good) + "\n");
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::Done)) << mLog.str();
    EXPECT_EQ(ReadFileBytes(Dest() / "a.bin"), good);

    // A regular file named plain-file makes "plain-file/sub" impossible to create as a folder.
    WriteFileBytes(mRoot / "plain-file", "x");
    EXPECT_EQ(RunSilentTo((mRoot / "plain-file" / "sub").string()), Exit(TSilentExit::DestinationUnusable))
        << "folder under a file";

    // The served checksum does not match "payload", so every attempt fails, and the log must show
    // at least a third attempt before the run gives up.
    ServeInfo(info + std::string(40, '0') + "\n");
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::DownloadFailed)) << "bad checksum";
    EXPECT_NE(mLog.str().find("attempt 3 of a.bin failed: checksum mismatch for a.bin"), std::string::npos);

    EXPECT_EQ(RunSilentTo(Dest().string(), true), Exit(TSilentExit::Cancelled)) << "cancelled";
}

// Counts server requests for a.bin across three runs: a first fetch, a resumed run that trusts the
// verified copy, and a run without --resume that fetches again.
TEST_F(SilentMode, ResumeOptionSkipsVerifiedFilesOfAReleaseThatDoesNotAsk)
{
    const std::string good = "payload";
    mServer.SetRoute("/rel/a.bin", {.body = good});
    ServeInfo("[Downloads]\nPath=" + mServer.Url("/rel") + "\nFile1=a.bin\n[Checksum]\nFile1=" + Sha1Hex(good)
              + "\n");
    ASSERT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::Done)) << mLog.str();
    ASSERT_EQ(mServer.RequestCount("/rel/a.bin"), 1u);
    mResume = true;
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::Done)) << mLog.str();
    EXPECT_EQ(mServer.RequestCount("/rel/a.bin"), 1u) << "skipped";
    mResume = false;
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::Done)) << mLog.str();
    EXPECT_EQ(mServer.RequestCount("/rel/a.bin"), 2u) << "fetched again";
}

// The placed script writes its DOWNLOADER_SELF_UPDATED variable and its arguments to a marker file
// and exits with 7. The expected marker text shows the variable set to 1, then this run's own
// arguments, then one more argument "1".
TEST_F(SilentMode, NewerWizardRunsInsteadAndItsExitCodeIsOurs)
{
    const std::string marker = (mRoot / "child-env").string();
    // Local files: a wizard without a key fetches no newer one over plain http.
    const std::string wizardFolder = PlaceLocally(
        "downloader", "#!/bin/sh\necho \"$DOWNLOADER_SELF_UPDATED $*\" > '" + marker + "'\nexit 7\n");
    // Version is newer than this build's, so the run hands over to the local downloader and
    // returns the child's exit code instead of fetching the release.
    ServeInfoLocally("[General]\nVersion=" + NewerVersion() + "\nDownloader=downloader\nPath=" + wizardFolder
                     + "\n");
    mEnvironment.shellOpen = nullptr;                          // the real launcher: the served script runs
    EXPECT_EQ(RunSilentTo(Dest().string()), 7) << mLog.str();  // the newer wizard's own
    EXPECT_EQ(ReadFileBytes(marker), "1 --silent --dest " + Dest().string() + " 1\n");
}

// Same newer-wizard section as above, but served over plain http: the wizard must not be
// requested, and the release part of the info file is still downloaded.
TEST_F(SilentMode, NewerWizardOverPlainHttpIsNotFetchedAndTheReleaseGoesOn)
{
    mServer.SetRoute("/wiz/downloader", {.body = "#!/bin/sh\nexit 7\n"});
    const std::string release = ReleaseInfo({{"a.bin", "abc"}});
    // The release info is cut from its "Setup=" line onward and placed after the General section,
    // so one info file carries both the newer wizard and the release.
    ServeInfo("[General]\nVersion=" + NewerVersion() + "\nDownloader=downloader\nPath=" + mServer.Url("/wiz")
              + "\n" + release.substr(release.find("Setup=")));
    mEnvironment.shellOpen = nullptr;  // the real launcher: nothing may run
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::Done)) << mLog.str();
    const std::string refusal =
        "newer wizard downloader not fetched: a wizard without a signing key starts a"
        " newer one only when it and the info file come over https or from local files";
    // rfind with position 0 only matches at the very start, so this checks that the log begins
    // with exactly these lines, with the refusal between connecting and the release title.
    EXPECT_EQ(mLog.str().rfind("connecting\n" + refusal + "\nSample Suite 5.2\n", 0), 0u) << mLog.str();
    EXPECT_EQ(mServer.RequestCount("/wiz/downloader"), 0u);
    EXPECT_EQ(ReadFileBytes(Dest() / "a.bin"), "abc");
}

// A stop while the info service says nothing ends the run at once, not when
// the fetch's own limit runs out.
TEST_F(SilentMode, CancelDuringTheServiceQueryEndsTheRunAtOnce)
{
    // stallAfter 0 makes the service reply hold back even its first byte, so the run waits inside
    // the service query.
    mServer.SetRoute("/silent", {.body = "http://x/info.ini", .stallAfter = 0});
    mEnvironment.embeddedURL = [this] { return mServer.Url("/silent"); };
    std::chrono::steady_clock::time_point cancelAt;
    std::jthread signaller([&] {
        // Set even when the query never stalls, so the run cannot hang.
        Eventually([&] { return mServer.StallCount("/silent") == 1; });
        cancelAt = std::chrono::steady_clock::now();
        mCancel = true;
        // Setting the flag alone may not interrupt a blocked fetch, so the wake call is what lets
        // the run see the cancel at once.
        WakeSilentMode();  // as the signal handler does
    });
    const int exitCode = RunSilentTo(Dest().string());
    const auto ended = std::chrono::steady_clock::now();
    signaller.join();
    EXPECT_EQ(exitCode, Exit(TSilentExit::Cancelled)) << mLog.str();
    // The whole log is exactly two lines: nothing from the info file or a download appears after
    // the cancel.
    EXPECT_EQ(mLog.str(), "connecting\ncancelled\n");
    // The 500 ms bound is far below any fetch timeout, so passing shows that the cancel ended the
    // wait rather than the timeout.
    EXPECT_LT(ended - cancelAt, std::chrono::milliseconds(500));
}

// The placed wizard touches a marker and then execs a 30-second sleep. The run is cancelled once
// the marker exists and must end the child well before that sleep ends.
TEST_F(SilentMode, CancelDuringTheNewerWizardStopsIt)
{
    const std::string ready = (mRoot / "wizard-running").string();
    const std::string wizardFolder =
        PlaceLocally("downloader", "#!/bin/sh\ntouch '" + ready + "'\nexec sleep 30\n");
    ServeInfoLocally("[General]\nVersion=" + NewerVersion() + "\nDownloader=downloader\nPath=" + wizardFolder
                     + "\n");
    mEnvironment.shellOpen = nullptr;  // the real launcher: the served script runs
    std::chrono::steady_clock::time_point cancelAt;
    std::jthread signaller([&] {
        // Set even when the wizard never starts, so the run cannot hang.
        Eventually([&] { return std::filesystem::exists(ready); });
        cancelAt = std::chrono::steady_clock::now();
        mCancel = true;
    });
    const int exitCode = RunSilentTo(Dest().string());
    const auto ended = std::chrono::steady_clock::now();
    signaller.join();
    // 128 + SIGTERM is the shell convention for a process ended by SIGTERM, so the child was
    // stopped by that signal and its status became the run's exit code.
    EXPECT_EQ(exitCode, 128 + SIGTERM) << mLog.str();
    EXPECT_LT(ended - cancelAt, std::chrono::seconds(5));
}

// Both service routes answer with an empty body, so each run ends NotConnected. The three runs
// differ only in which source was asked for an address, and the log must name that source.
TEST_F(SilentMode, MissingInfoAddressNamesTheSourceThatFailed)
{
    mServer.SetRoute("/svc", {.body = ""});
    mServer.SetRoute("/svc?INFOFILE=7", {.body = ""});
    SetSetting("URLConfig", mServer.Url("/svc"));
    // Each call sets the release argument and embedded address, clears the log, runs once and
    // returns only that run's output.
    const auto runWith = [this](const std::string& aRelease, const std::string& aEmbedded) {
        mEnvironment.firstArgument = aRelease;
        mEnvironment.embeddedURL = [aEmbedded] { return aEmbedded; };
        mLog.str("");
        EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::NotConnected));
        return mLog.str();
    };
    // With no release number and no embedded address, the message points to the INIConfig setting
    // or a release number.
    EXPECT_NE(
        runWith("", "").find("not connected: no info file address (set INIConfig, or give a release number)"),
        std::string::npos);
    const std::string release = runWith("7", "");
    EXPECT_NE(release.find("not connected: the info service gave no info file address for release 7"),
              std::string::npos)
        << release;
    // Shows that the release number was sent to the URLConfig service as the INFOFILE query.
    EXPECT_EQ(mServer.RequestCount("/svc?INFOFILE=7"), 1u);
    // When the embedded address is also set, the message drops the release number but keeps the
    // same leading text.
    const std::string embedded = runWith("7", mServer.Url("/svc"));
    EXPECT_NE(embedded.find("not connected: the info service gave no info file address\n"), std::string::npos)
        << embedded;
}

// A log that another thread may read while the run writes it.
class SharedLog : public std::streambuf {
public:
    // Returns a copy taken under the lock, so the caller can search it while writing goes on.
    std::string Text() const
    {
        std::lock_guard lock(mMutex);
        return mText;
    }

protected:
    int_type overflow(int_type aByte) override
    {
        std::lock_guard lock(mMutex);
        // An eof argument only asks for a flush and adds nothing. not_eof gives a non-eof value to
        // report success in both cases.
        if (!traits_type::eq_int_type(aByte, traits_type::eof()))
            mText.push_back(traits_type::to_char_type(aByte));
        return traits_type::not_eof(aByte);
    }
    std::streamsize xsputn(const char* aBytes, std::streamsize aCount) override
    {
        std::lock_guard lock(mMutex);
        mText.append(aBytes, static_cast<std::size_t>(aCount));
        return aCount;
    }

private:
    mutable std::mutex mMutex;
    std::string mText;
};

// The 54-character file name cannot fit a 40-column line. The test checks that every drawn
// progress line stays within 39 characters and still shows the name's end.
TEST_F(SilentMode, TerminalProgressLinesFitTheWidth)
{
    const std::string name = std::string(40, 'x') + "-long-name.bin";
    ServeInfo(ReleaseInfo({{name, std::string(300000, 'x')}}));
    // The file stalls half-way until a progress line is on the terminal: a
    // quick transfer could otherwise end before any line is drawn.
    mServer.SetRoute("/rel/" + name, {.body = std::string(300000, 'x'), .stallAfter = 150000});
    SharedLog shared;
    std::ostream log(&shared);
    // Plain std::thread joined after the run: it resumes the stalled reply even if waiting for a
    // drawn line times out, so the run can always finish.
    std::thread release([&] {
        // The first "\r\x1b[K" is a drawn progress line's: reports only
        // clear a line that was drawn. Resuming before the reply reached
        // its stall would resume nothing.
        const bool drawn = Eventually([&] {
            return mServer.StallCount("/rel/" + name) > 0
                   && shared.Text().find("\r\x1b[K") != std::string::npos;
        });
        (void)drawn;  // judged below from the whole log
        mServer.ResumeStalled("/rel/" + name);
    });
    TSilentOptions options;
    options.destination = Dest().string();
    options.arguments = {"--silent", "--dest", Dest().string()};
    options.terminalColumns = 40;
    const int exit = RunSilent(options, mEnvironment, log, true, mCancel);
    release.join();
    const std::string out = shared.Text();
    ASSERT_EQ(exit, Exit(TSilentExit::Done)) << out;
    int drawn = 0;
    // Each "\r\x1b[K" (4 bytes) starts a segment that runs to the next \r or \n. Segments ended by
    // \n are report lines, and empty or unterminated segments are skipped. Only the remaining
    // segments count as drawn progress lines.
    for (std::size_t at = out.find("\r\x1b[K"); at != std::string::npos; at = out.find("\r\x1b[K", at + 1)) {
        // A progress line is overdrawn; a line ended by "\n" is a report.
        const std::size_t begin = at + 4;
        const std::size_t end = out.find_first_of("\r\n", begin);
        const std::string line = out.substr(begin, end - begin);
        if (line.empty() || end == std::string::npos || out[end] == '\n')
            continue;
        ++drawn;
        // 39 is the width minus one column, which leaves the cursor's last column free.
        EXPECT_LE(Utf8Characters(line), 39u) << line;
        EXPECT_NE(line.find("-long-name.bin"), std::string::npos) << line;
    }
    EXPECT_GT(drawn, 0) << out;
}

// The info file carries escape sequences and unusual multi-byte characters in a file name, the
// release title and the size line. Whether printed as plain lines or as progress lines, every such
// character must reach the log as '?', and a file with such a name must be refused.
TEST_F(SilentMode, ServerTextNeverReachesTheTerminalRaw)
{
    std::string hostile = ReleaseInfo({{"good.bin", std::string(1000, 'g')}});
    // Adds a second file whose name holds an escape byte, before the Checksum section so it
    // belongs to the download list.
    hostile.insert(hostile.find("[Checksum]"), "File2=bad\x1b[31m.bin\n");
    // 22 and 17 are the lengths of the replaced texts "Line1=Sample Suite 5.2" and "Info Size=3
    // files".
    hostile.replace(hostile.find("Line1=Sample Suite 5.2"), 22, "Line1=\x1b]0;pwned\x07Suite");
    hostile.replace(hostile.find("Info Size=3 files"), 17, "Info Size=\x1b[2J5 MB\xC2\x9B\xE2\x80\xAE");
    ServeInfo(hostile);
    for (const int columns : {0, 200}) {  // plain lines for a log, then the progress line
        mLog.str("");
        EXPECT_EQ(RunSilentTo(Dest().string(), false, false, columns), Exit(TSilentExit::DownloadFailed))
            << mLog.str();
        std::string out = mLog.str();
        // Strips only the progress line's own redraw prefix, so any control byte left after this
        // came from server text.
        for (std::size_t at; (at = out.find("\r\x1b[K")) != std::string::npos;)
            out.erase(at, 4);  // the progress line's own redraw
        for (const char c : out)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << columns << ": " << out;
        EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
        EXPECT_NE(out.find("?]0;pwned?Suite\n"), std::string::npos) << out;
        EXPECT_NE(out.find("?[2J5 MB??\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("\xE2\x80\xAE"), std::string::npos) << out;
        EXPECT_NE(out.find("refusing file name bad?[31m.bin: it holds a control character"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("download failed at bad?[31m.bin"), std::string::npos) << out;
    }
    // The refused name never reaches the disk.
    EXPECT_FALSE(std::filesystem::exists(Dest() / "bad\x1b[31m.bin"));
}

// Exit Done with install requires that the setup program was started. A refused setup name gives
// SetupNotStarted and no "started" line, even though the files were placed.
TEST_F(SilentMode, InstallSucceedsOnlyWhenSetupStarted)
{
    const std::string marker = (mRoot / "setup-ran").string();
    const std::string info = ReleaseInfo({{"setup.sh", "#!/bin/sh\ntouch '" + marker + "'\n"}});
    mEnvironment.shellOpen = nullptr;  // the real launcher: the downloaded script runs

    ServeInfo(info);
    EXPECT_EQ(RunSilentTo(Dest().string(), false, true), Exit(TSilentExit::Done)) << mLog.str();
    EXPECT_NE(mLog.str().find("started " + (Dest() / "setup.sh").string()), std::string::npos) << mLog.str();
    // The script runs on its own after the run has returned, so the marker is polled for rather
    // than checked at once.
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(marker); }));  // it runs on its own

    // Placed files but no setup: a refused name never reaches the launcher.
    ServeInfo(std::string(info).replace(info.find("Setup=setup.sh"), 14, "Setup=../setup.sh"));
    mLog.str("");
    EXPECT_EQ(RunSilentTo(Dest().string(), false, true), Exit(TSilentExit::SetupNotStarted)) << mLog.str();
    EXPECT_NE(mLog.str().find("cannot start the setup program ../setup.sh"), std::string::npos) << mLog.str();
    EXPECT_EQ(mLog.str().find("started "), std::string::npos) << mLog.str();
}

// A setup program that this run did not verify is not started, and the line
// says why.
TEST_F(SilentMode, UnverifiedSetupIsNotStartedAndTheLineSaysWhy)
{
    const std::string info = ReleaseInfo({{"a.bin", "a"}});
    ServeInfo(std::string(info).replace(info.find("Setup=setup.sh"), 14, "Setup=other.sh"));
    WriteFileBytes(Dest() / "other.sh", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(RunSilentTo(Dest().string(), false, true), Exit(TSilentExit::SetupNotStarted)) << mLog.str();
    EXPECT_NE(mLog.str().find("cannot start the setup program " + (Dest() / "other.sh").string()
                              + ": it is not a file this run verified\n"),
              std::string::npos)
        << mLog.str();
    EXPECT_TRUE(mLaunches.empty());
}

// A cancel is told as a cancel: no failed attempt before it.
TEST_F(SilentMode, CancelDuringATransferSaysCancelledOnly)
{
    // stallAfter 16 keeps the reply open after its first 16 bytes, so the cancel arrives while a
    // transfer is in progress.
    ServeInfo(ReleaseInfo({{"a.bin", std::string(4096, 'a')}}));
    mServer.SetRoute("/rel/a.bin", {.body = std::string(4096, 'a'), .stallAfter = 16});
    // std::jthread asks its stop token to stop before joining, so if the run ends without ever
    // stalling, Eventually returns and the thread finishes.
    std::jthread canceller([&](std::stop_token aStop) {
        // Set even when the transfer never starts, so the run cannot hang.
        Eventually([&] { return aStop.stop_requested() || mServer.StallCount("/rel/a.bin") > 0; });
        mCancel = true;
    });
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::Cancelled)) << mLog.str();
    // A single request shows the cancelled transfer was not retried.
    EXPECT_EQ(mServer.RequestCount("/rel/a.bin"), 1u);
    EXPECT_EQ(mLog.str().find("failed"), std::string::npos) << mLog.str();
    // The log ends right after the download line with "cancelled", so no attempt-failed or
    // download-failed report comes in between.
    EXPECT_TRUE(mLog.str().ends_with("downloading a.bin (1 of 1)\ncancelled\n")) << mLog.str();
}

// A private temporary folder that cannot be trusted is named with the reason,
// not taken for an unreachable info file.
TEST_F(SilentMode, RefusedPrivateFolderSaysWhy)
{
    ServeInfo(ReleaseInfo({{"a.bin", "a"}}));
    std::filesystem::create_directories(mRoot / "elsewhere");
    // Makes the private folder path a symbolic link to a folder elsewhere.
    std::filesystem::create_symlink(mRoot / "elsewhere", mRoot / "runtime" / "Downloader");
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::NotConnected));
    EXPECT_NE(
        mLog.str().find("not connected: refusing the private temporary folder: cannot use private folder "
                        + (mRoot / "runtime" / "Downloader").string() + ": it is a symbolic link\n"),
        std::string::npos)
        << mLog.str();
    EXPECT_EQ(mLog.str().find("cannot fetch the info file"), std::string::npos) << mLog.str();
    EXPECT_EQ(mServer.RequestCount("/info.ini"), 0u);

    // A folder above it that others may write to: the folder is as good as theirs.
    std::filesystem::remove(mRoot / "runtime" / "Downloader");
    // Mode 0770 makes the parent writable by its group and leaves the sticky bit off, which the
    // run must refuse.
    chmod((mRoot / "runtime").c_str(), 0770);
    mLog.str("");
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::NotConnected));
    EXPECT_NE(
        mLog.str().find("not connected: refusing the private temporary folder: cannot use private folder "
                        + (mRoot / "runtime" / "Downloader").string() + ": " + (mRoot / "runtime").string()
                        + " is writable by others without the sticky bit\n"),
        std::string::npos)
        << mLog.str();
    EXPECT_EQ(mServer.RequestCount("/info.ini"), 0u);
}

// A Version that cannot be read is said in one line; the release goes on.
TEST_F(SilentMode, UnreadableVersionIsToldAndTheReleaseIsFetched)
{
    // "3.02b" replaces this build's own Version line. The run must report once that it cannot read
    // it, skip the newer-wizard check and still fetch the release.
    const std::string info = ReleaseInfo({{"a.bin", "payload"}});
    const std::string own = "Version=" + std::string(kDownloaderVersion);
    ServeInfo(std::string(info).replace(info.find(own), own.size(), "Version=3.02b"));
    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(TSilentExit::Done)) << mLog.str();
    EXPECT_EQ(ReadFileBytes(Dest() / "a.bin"), "payload");
    EXPECT_NE(
        mLog.str().find("connecting\nthe info file's Version \"3.02b\" could not be read: no newer wizard "
                        "is looked for\nSample Suite 5.2\n"),
        std::string::npos)
        << mLog.str();
}

namespace {

// One formatter case: a width in columns, the figures, and the exact line expected.
struct ProgressLineCase {
    const char* name;
    int columns;
    TProgressLine figures;
    std::string expected;
};

// Makes gtest print only the case name instead of dumping the struct's bytes.
void PrintTo(const ProgressLineCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// File 3 of 12 at 45.20 % with 1 min 2 s left, the whole at 12.34 % with 10 min left.
TProgressLine Figures(const std::string& aName, double aFileLeftMs = 62000, double aTotalLeftMs = 600000)
{
    // Field order: file number, file count, name, file percent, file ms left, total percent, total
    // ms left.
    return {3, 12, aName, 45.2, aFileLeftMs, 12.34, aTotalLeftMs};
}

const std::string kLongName = "release-disc-image-part-07.bin";  // 30 characters
const std::string kAccented = Repeat("\xC3\xA9", 40) + ".bin";   // 44 characters, 84 bytes
// 20 two-cell characters plus ".bin" give 40 + 4 = 44 cells.
const std::string kWide = Repeat("\xE6\xBC\xA2", 20) + ".bin";   // 24 characters, 44 cells
// Two cells each, from symbol, emoji and historic blocks: U+2614, U+26A1,
// U+2B50, U+4DC0, U+1F200, U+1F680, U+1FA70, Tangut U+17000, Kana U+1B000.
const std::string kNineWide =
    "\xE2\x98\x94\xE2\x9A\xA1\xE2\xAD\x90\xE4\xB7\x80\xF0\x9F\x88\x80\xF0\x9F\x9A\x80\xF0\x9F\xA9\xB0"
    "\xF0\x97\x80\x80\xF0\x9B\x80\x80";
const std::string kFirstTwoWide = "\xE2\x98\x94\xE2\x9A\xA1";
// 9 + 9 + 2 = 20 two-cell characters plus ".bin" give 24 characters and 44 cells.
const std::string kSymbols = kNineWide + kNineWide + kFirstTwoWide + ".bin";  // 24 characters, 44 cells

// Cells as the C library counts them under a UTF-8 locale: a second opinion
// on the line's own count.
int TerminalCells(const std::string& aText)
{
    // Returns -1 when the C.UTF-8 locale is not available, and the test then counts characters
    // instead.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{})
        return -1;
    // uselocale changes only this thread's locale, and the previous one is restored and the new
    // one freed before returning.
    const locale_t previous = uselocale(utf8);
    int cells = 0;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < aText.size();) {
        wchar_t code = 0;
        const std::size_t length = std::mbrtowc(&code, aText.data() + at, aText.size() - at, &state);
        // mbrtowc returns 0 at a NUL, or (size_t)-1 or -2 for an invalid or incomplete sequence.
        // Both values are larger than the bytes remaining, so any of these makes the result -1.
        if (length == 0 || length > aText.size() - at) {
            cells = -1;
            break;
        }
        // wcwidth is negative for non-printable characters, and these are counted as 0 cells.
        cells += std::max(0, wcwidth(code));
        at += length;
    }
    uselocale(previous);
    freelocale(utf8);
    return cells;
}

// Each width shows a step in dropping parts. At 200 everything shows. At 80 the bar and the file
// estimate go, and the name is cut from the front behind "...", giving 5 + 3 + 26 + 14 + 15 + 16 =
// 79 characters. At 40 only number, name end and total remain: 5 + 3 + 16 + 15 = 39. At 10 only
// the first 9 characters of the total remain. The bar fills from the total percent, rounded down:
// 12.34 % of 20 gives 2 '#'.
const ProgressLineCase kProgressLineCases[] = {
    {"wide_shows_everything", 200, Figures(kLongName),
     "[##..................] 3/12 release-disc-image-part-07.bin  file 45.20 % (00:01:02 left)"
     "  total 12.34 % (00:10:00 left)"},
    {"eighty_drops_file_estimate_and_bar", 80, Figures(kLongName),
     "3/12 ...ase-disc-image-part-07.bin  file 45.20 %  total 12.34 % (00:10:00 left)"},
    {"forty_keeps_the_name_end_and_total", 40, Figures(kLongName), "3/12 ...mage-part-07.bin  total 12.34 %"},
    {"utf8_name_counted_in_characters", 80, Figures(kAccented),
     "3/12 ..." + Repeat("\xC3\xA9", 22) + ".bin  file 45.20 %  total 12.34 % (00:10:00 left)"},
    {"no_estimate_yet", 80, Figures("a.bin", 0, 0),
     "[##..................] 3/12 a.bin  file 45.20 %  total 12.34 %"},
    {"estimate_of_days_is_no_estimate", 80, Figures("a.bin", 0, 3 * 86400000.0),
     "[##..................] 3/12 a.bin  file 45.20 %  total 12.34 %"},
    {"control_characters_neutralised", 200,
     Figures("a\x1b[2J\x07\xC2\x9B"
             "b.bin",
             0, 0),
     "[##..................] 3/12 a?[2J??b.bin  file 45.20 %  total 12.34 %"},
    {"narrower_than_the_total", 10, Figures(kLongName), "total 12."},
    {"wide_characters_take_two_cells", 40, Figures(kWide),
     "3/12 ..." + Repeat("\xE6\xBC\xA2", 6) + ".bin  total 12.34 %"},
    {"wide_characters_at_eighty", 80, Figures(kWide),
     "3/12 ..." + Repeat("\xE6\xBC\xA2", 11) + ".bin  file 45.20 %  total 12.34 % (00:10:00 left)"},
    {"symbols_and_emoji_take_two_cells", 80, Figures(kSymbols),
     "3/12 ..." + kNineWide + kFirstTwoWide + ".bin  file 45.20 %  total 12.34 % (00:10:00 left)"},
    {"combining_marks_take_none", 40, Figures(Repeat("e\xCC\x81", 20) + ".bin"),
     "3/12 ..." + Repeat("e\xCC\x81", 12) + ".bin  total 12.34 %"},
    {"total_percent_not_a_number",
     200,
     {3, 12, "a.bin", 45.2, 0, std::nan(""), 0},
     "[....................] 3/12 a.bin  file 45.20 %  total 0.00 %"},
};

class ProgressLineFormat : public ::testing::TestWithParam<ProgressLineCase> {};

TEST_P(ProgressLineFormat, FitsTheTerminalAndKeepsWhatMatters)
{
    const std::string line = FormatProgressLine(GetParam().figures, GetParam().columns);
    EXPECT_EQ(line, GetParam().expected);
    // Checks the width in cells with the C library's count, so wide characters are judged by what
    // the terminal shows and not by how many characters there are.
    const int cells = TerminalCells(line);
    if (cells >= 0) {
        EXPECT_LE(cells, GetParam().columns - 1) << line;
    } else {
        EXPECT_LE(Utf8Characters(line), static_cast<std::size_t>(GetParam().columns - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressLineFormat, ::testing::ValuesIn(kProgressLineCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace

namespace {

// The line's time left follows the window's rule: none from the first
// moments of a file or a release, none for a complete file.
struct LineTimeLeftCase {
    const char* name;
    double fileStart;
    std::uint64_t fileDone;
    double runDone;
    std::uint32_t now;
    std::string expected;
};

void PrintTo(const LineTimeLeftCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

constexpr std::uint64_t kFileBytes = 23 * 1000 * 1000;
constexpr double kRunStart = 10000;

const LineTimeLeftCase kLineTimeLeftCases[] = {
    {"first_moments", kRunStart, 40000, 40000, 10004,
     "[....................] 1/2 a.bin  file 0.17 %  total 0.09 %"},
    {"file_after_one_second", kRunStart, 4000000, 4000000, 11000,
     "[#...................] 1/2 a.bin  file 17.39 % (00:00:04 left)  total 8.70 %"},
    {"release_after_two_seconds", kRunStart, 8000000, 8000000, 12000,
     "[###.................] 1/2 a.bin  file 34.78 % (00:00:03 left)  total 17.39 % (00:00:09 left)"},
    {"file_complete", kRunStart, kFileBytes, 23e6, 15750,
     "[##########..........] 1/2 a.bin  file 100.00 %  total 50.00 % (00:00:05 left)"},
    {"next_file_not_yet_updated", 0, kFileBytes, 23e6, 15800,
     "[##########..........] 1/2 a.bin  file 0.00 %  total 50.00 % (00:00:05 left)"},
};

class ProgressLineTimeLeft : public ::testing::TestWithParam<LineTimeLeftCase> {};

TEST_P(ProgressLineTimeLeft, ShowsNoFigureBeforeItMeansSomething)
{
    const LineTimeLeftCase& c = GetParam();
    // Only the fields the line reads are set. TAcumStart marks the start for the whole release and
    // TStart the start for the file.
    TDownloadData data;
    data.SetNumber(1);
    data.SetTotal(2);
    data.SetArchivoDown("a.bin");
    data.SetTStart(c.fileStart);
    data.SetTAcumStart(kRunStart);
    data.SetArchProgreso(c.fileDone);
    data.SetArchProgresoMax(kFileBytes);
    data.SetAcumulado(c.runDone);
    data.SetSize(2.0 * kFileBytes);
    EXPECT_EQ(FormatProgressLine(ProgressLineOf(data, c.now), 200), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressLineTimeLeft, ::testing::ValuesIn(kLineTimeLeftCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace

namespace {

// Each failure's final line keeps its own text first and names the cause
// after it.
enum class Breakage {
    InfoMissing,
    InfoServerError,
    InfoPortClosed,
    InfoHostUnknown,
    FileMissing,
    FileCorrupt
};

struct FailureLineCase {
    const char* name;
    Breakage breakage;
    TSilentExit exit;
    // The test puts the actual info address in place of "{info}" before searching the log.
    const char* line;  // "{info}" stands for the info file's address
};

void PrintTo(const FailureLineCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

const FailureLineCase kFailureLineCases[] = {
    {"info_not_found", Breakage::InfoMissing, TSilentExit::NotConnected,
     "not connected: cannot fetch the info file {info} (HTTP 404 Not Found)"},
    {"info_server_error", Breakage::InfoServerError, TSilentExit::NotConnected,
     "not connected: cannot fetch the info file {info} (HTTP 500 Internal Server Error)"},
    {"info_connection_refused", Breakage::InfoPortClosed, TSilentExit::NotConnected,
     "not connected: cannot fetch the info file {info} (connection refused)"},
    {"info_host_unknown", Breakage::InfoHostUnknown, TSilentExit::NotConnected,
     "not connected: cannot fetch the info file {info} (cannot resolve host no-such-host.invalid)"},
    {"file_not_found", Breakage::FileMissing, TSilentExit::DownloadFailed,
     "download failed at a.bin (HTTP 404 Not Found)"},
    {"file_checksum_mismatch", Breakage::FileCorrupt, TSilentExit::DownloadFailed,
     "download failed at a.bin (checksum does not match)"},
};

// A port nothing listens on: the kernel's pick, given back at once.
std::uint16_t UnusedPort()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(listener);
    return ntohs(address.sin_port);
}

class SilentFailureLine : public SilentMode, public ::testing::WithParamInterface<FailureLineCase> {};

TEST_P(SilentFailureLine, NamesTheCauseAfterTheLine)
{
    const FailureLineCase& c = GetParam();
    std::string info = mServer.Url("/info.ini");
    switch (c.breakage) {
    case Breakage::InfoMissing: info = mServer.Url("/missing.ini"); break;
    case Breakage::InfoServerError: mServer.SetRoute("/info.ini", {.status = 500, .body = "oops"}); break;
    case Breakage::InfoPortClosed:
        info = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/info.ini";
        break;
    case Breakage::InfoHostUnknown: info = "http://no-such-host.invalid/info.ini"; break;
    case Breakage::FileMissing:
        ServeInfo(ReleaseInfo({{"a.bin", "aaa"}}));
        mServer.SetRoute("/rel/a.bin", {.status = 404, .body = "gone"});
        break;
    case Breakage::FileCorrupt:
        ServeInfo(ReleaseInfo({{"a.bin", "aaa"}}));
        mServer.SetRoute("/rel/a.bin", {.body = "bbb"});
        break;
    }
    // Only the info failures point INIConfig at the broken address. The file failures keep the
    // address ServeInfo set up.
    if (c.breakage != Breakage::FileMissing && c.breakage != Breakage::FileCorrupt)
        SetSetting("INIConfig", info);

    EXPECT_EQ(RunSilentTo(Dest().string()), Exit(c.exit)) << mLog.str();
    std::string line = c.line;
    if (const auto at = line.find("{info}"); at != std::string::npos)
        line.replace(at, 6, info);
    // The trailing newline requires the cause to end the line, after the line's own text.
    EXPECT_NE(mLog.str().find(line + "\n"), std::string::npos) << mLog.str();
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentFailureLine, ::testing::ValuesIn(kFailureLineCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace

namespace {

// Silent mode's lines in the language of the locale when the build carries
// the catalogues; as written under every locale when it does not.
struct LineLanguageCase {
    const char* name;
    const char* locale;
    const char* failedLine;  // with the catalogues built in
    const char* folderLine;  // the folder check's warning, likewise
    const char* totalPart;   // the progress line's overall figure, likewise
};

void PrintTo(const LineLanguageCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// de_AT and fr_FR@euro test locale names with a region or modifier, and it_IT has no catalogue, so
// it stays in English like C and en_US.
const LineLanguageCase kLineLanguageCases[] = {
    {"spanish", "es_ES.UTF-8", "la descarga falló en a%2.bin",
     "Downloader no puede crear la carpeta de destino indicada", "total 50.00 % (quedan 00:00:05)"},
    {"german", "de_AT", "Download fehlgeschlagen bei a%2.bin",
     "Downloader kann den angegebenen Zielordner nicht anlegen", "gesamt 50.00 % (noch 00:00:05)"},
    {"french", "fr_FR@euro", "échec du téléchargement à a%2.bin",
     "Downloader ne peut pas créer le dossier de destination indiqué", "total 50.00 % (reste 00:00:05)"},
    {"english", "en_US.UTF-8", "download failed at a%2.bin", kCannotCreateFolderText,
     "total 50.00 % (00:00:05 left)"},
    {"c_locale", "C", "download failed at a%2.bin", kCannotCreateFolderText, "total 50.00 % (00:00:05 left)"},
    {"no_catalogue", "it_IT", "download failed at a%2.bin", kCannotCreateFolderText,
     "total 50.00 % (00:00:05 left)"},
};

class SilentLineLanguage : public ::testing::TestWithParam<LineLanguageCase> {
protected:
    // Resets to the default language so the cases after this one see English texts.
    void TearDown() override { SelectConsoleLanguage(""); }
};

TEST_P(SilentLineLanguage, FollowsTheLocaleOnlyWithTheCatalogues)
{
    SelectConsoleLanguage(CatalogueLanguage(GetParam().locale));
    // A name's own "%2" is not a place for an argument.
    const std::string line = console_texts::DownloadFailedAt("a%2.bin");
    EXPECT_EQ(line, ConsoleTranslationsBuiltIn() ? GetParam().failedLine : "download failed at a%2.bin");
    // The attempt and cancel texts are compared with their English wording only when that wording
    // is what the case expects.
    if (!ConsoleTranslationsBuiltIn() || std::string_view(GetParam().failedLine).rfind("download", 0) == 0) {
        EXPECT_EQ(console_texts::AttemptFailed("b.bin", 2, "why"), "attempt 2 of b.bin failed: why");
        EXPECT_EQ(ConsoleText(console_texts::kCancelled), std::string("cancelled"));
    }
    const char* const folderLine =
        ConsoleTranslationsBuiltIn() ? GetParam().folderLine : kCannotCreateFolderText;
    EXPECT_EQ(std::string(ConsoleText(kCannotCreateFolderText)), folderLine);
    TProgressLine figures;
    figures.number = 1;
    figures.total = 2;
    figures.totalPercent = 50;
    figures.totalLeftMs = 5000;
    // Only number, total and the total figures are set, so the checked part is the overall figure
    // and its time left (5000 ms shows as 00:00:05).
    const std::string progress = FormatProgressLine(figures, 200);
    const char* const totalPart =
        ConsoleTranslationsBuiltIn() ? GetParam().totalPart : "total 50.00 % (00:00:05 left)";
    EXPECT_NE(progress.find(totalPart), std::string::npos) << progress;
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentLineLanguage, ::testing::ValuesIn(kLineLanguageCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Each %N is replaced once from its argument and the result is not scanned again, so a "%2" inside
// an argument stays as it is. A '%' with no matching argument, such as "100%" or a "%3" with one
// argument, is left as written.
TEST(SilentLineTemplate, FillsEachPlaceOnce)
{
    EXPECT_EQ(FillText("%1 of %2", {"a", "b"}), "a of b");
    EXPECT_EQ(FillText("%2 before %1", {"a", "b"}), "b before a");
    EXPECT_EQ(FillText("%1", {"%2"}), "%2");
    EXPECT_EQ(FillText("100% and %3", {"a"}), "100% and %3");
}

}  // namespace

namespace {

struct SilentThrowCase {
    const char* name;
    TWebOperation operation;
    int thrown;  // 0: std::runtime_error, 1: std::bad_alloc, 2: not an exception
    const char* line;
    TSilentExit exit;
};

void PrintTo(const SilentThrowCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// Each injected error becomes a log line with the step's prefix and its text, a fixed text for
// bad_alloc, or a fixed text for a thrown value that is not an exception. The exit code is the one
// for that step.
const SilentThrowCase kSilentThrows[] = {
    {"configuration_runtime_error", TWebOperation::twoConfiguration, 0,
     "not connected: cannot go on: injected", TSilentExit::NotConnected},
    {"configuration_bad_alloc", TWebOperation::twoConfiguration, 1, "not connected: not enough memory",
     TSilentExit::NotConnected},
    {"configuration_not_an_exception", TWebOperation::twoConfiguration, 2, "not connected: an unknown error",
     TSilentExit::NotConnected},
    {"download_runtime_error", TWebOperation::twoDownload, 0, "download failed: cannot go on: injected",
     TSilentExit::DownloadFailed},
    {"download_bad_alloc", TWebOperation::twoDownload, 1, "download failed: not enough memory",
     TSilentExit::DownloadFailed},
    {"download_not_an_exception", TWebOperation::twoDownload, 2, "download failed: an unknown error",
     TSilentExit::DownloadFailed},
    {"install_runtime_error", TWebOperation::twoInstall, 0,
     "cannot start the setup program setup.sh: cannot go on: injected", TSilentExit::SetupNotStarted},
    {"install_not_an_exception", TWebOperation::twoInstall, 2,
     "cannot start the setup program setup.sh: an unknown error", TSilentExit::SetupNotStarted},
};

class SilentThrow : public SilentMode, public ::testing::WithParamInterface<SilentThrowCase> {};

// An error that ends an operation is told with its text, under the exit code
// of that step, and nothing after it claims success.
TEST_P(SilentThrow, EndsTheRunWithTheErrorsLine)
{
    const SilentThrowCase& entry = GetParam();
    ServeInfo(ReleaseInfo({{"setup.sh", "#!/bin/sh\nexit 0\n"}}));
    // Called with the operation that is running; it throws only for the case's own operation and
    // lets every other step go on normally.
    mEnvironment.operationSeam = [&entry](TWebOperation aRunning) {
        if (aRunning != entry.operation)
            return;
        if (entry.thrown == 0)
            throw std::runtime_error("cannot go on: injected");
        if (entry.thrown == 1)
            throw std::bad_alloc();
        throw 7;
    };
    EXPECT_EQ(RunSilentTo(Dest().string(), false, true), Exit(entry.exit)) << mLog.str();
    const std::string log = mLog.str();
    EXPECT_NE(log.find(std::string(entry.line) + "\n"), std::string::npos) << log;
    // An install failure comes after the downloads were verified, so the verified line is checked
    // for only when the error stops an earlier step.
    if (entry.operation != TWebOperation::twoInstall) {
        EXPECT_EQ(log.find("all files verified"), std::string::npos) << log;
    }
    // No case may start the setup program: nothing claims "started" and the sandbox records no
    // launch.
    EXPECT_EQ(log.find("started "), std::string::npos) << log;
    EXPECT_TRUE(mLaunches.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentThrow, ::testing::ValuesIn(kSilentThrows),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
