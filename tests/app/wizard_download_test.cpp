// Downloads from the window: to the install page, a failed file and its
// retry, cancels, and closing or destroying the window mid-download.

#include "tests/app/wizard_flow_fixture.h"
#include "tests/support/sha1_text.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "app/elided_label.h"

namespace {

// setup is the release's setup file name, or empty for none. installShown says whether the install
// page must offer Install.
struct InstallCase {
    const char* name;
    std::string setup;
    bool installShown;
};

void PrintTo(const InstallCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

class WizardDownload : public WizardFlow, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(WizardDownload, DownloadsEveryFileToTheInstallPage)
{
    // Setup starts only as a file this download verified.
    std::vector<ReleaseFile> files{{"a.bin", {.body = "abc"}}, {"b.bin", {.body = std::string(3000, 'b')}}};
    // A setup file is served only when one is named, and it is listed among the downloaded files,
    // so it is fetched like the rest.
    if (!GetParam().setup.empty())
        files.push_back({GetParam().setup, {.body = "#!/bin/sh\nexit 0\n"}});
    Serve(Info(files, GetParam().setup));
    Open();
    ASSERT_EQ(Page(), TfrmMain::tbDestino);
    // A nested folder that does not exist yet, so the download must create it.
    const std::filesystem::path destination = Home() / "new" / "folder";
    SetFolder(destination.string());
    Key(Qt::Key_Return);  // Start
    // Reaching the page is not enough: the worker must also have ended before the files are
    // checked.
    ASSERT_TRUE(WaitUntil([this] { return Page() == TfrmMain::tbInstalar && !mWindow->WorkerRunning(); }));
    EXPECT_TRUE(std::filesystem::exists(destination / "a.bin"));
    EXPECT_EQ(std::filesystem::file_size(destination / "b.bin"), 3000u);
    EXPECT_EQ(mWindow->windowTitle(), "Downloader");
    EXPECT_EQ(Text("btCancel"), "Cancel");
    EXPECT_EQ(Shown("btInstall"), GetParam().installShown);
    // Focus goes to Install when it is shown and to the exit button otherwise, so the Enter below
    // takes the page's main action.
    EXPECT_TRUE(Find(GetParam().installShown ? "btInstall" : "btExit2")->hasFocus());

    // Enter on the install page quits. With a setup file, it also launches that file from the
    // destination folder.
    Key(Qt::Key_Return);
    EXPECT_TRUE(mWindow->QuitRequested());
    if (GetParam().installShown)
        EXPECT_EQ(Opened(), std::vector<std::string>{(destination / GetParam().setup).string()});
    else
        EXPECT_TRUE(Opened().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, WizardDownload,
                         ::testing::Values(InstallCase{"with_setup", "setup.sh", true},
                                           InstallCase{"without_setup", "", false}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(WizardFlow, FailedFileInterruptsWithTheConnectionLineAndRetryFinishes)
{
    const std::string good = "the real content";
    // The expected SHA-1 is that of a different text, so the served body fails the check and the
    // download is interrupted with the connection line.
    Serve(Info({{"a.bin", {.body = "not the content"}, Sha1Hex(good)}}));
    Open();
    SetFolder((Home() / "dest").string());
    Click("btDownload");
    ASSERT_TRUE(WaitUntil([this] { return Page() == TfrmMain::tbInterrupted && !mWindow->WorkerRunning(); }));
    EXPECT_TRUE(Shown("lblConnectionProblem"));
    EXPECT_TRUE(Find("btRetryDown")->isEnabled());
    EXPECT_TRUE(mMessages.empty());

    // Serving the matching content on the same route lets the retry pass the check.
    mServer.SetRoute("/rel/a.bin", {.body = good});
    Click("btRetryDown");
    ASSERT_TRUE(WaitUntil([this] { return Page() == TfrmMain::tbInstalar; }));
}

// The three ways a download is stopped: the Cancel button, the Escape key, and the stall check
// after three minutes without progress.
enum class CancelWay { Button, Escape, StallCheck };

std::string CancelWayName(CancelWay aWay)
{
    switch (aWay) {
    case CancelWay::Button: return "button";
    case CancelWay::Escape: return "escape";
    case CancelWay::StallCheck: return "stall_check";
    }
    // Reached only for a value outside the enum.
    return "unknown";
}

void PrintTo(CancelWay aWay, std::ostream* aOut)
{
    *aOut << CancelWayName(aWay);
}

class WizardCancel : public WizardFlow, public ::testing::WithParamInterface<CancelWay> {};

TEST_P(WizardCancel, StopsTheDownloadWithoutTheConnectionLine)
{
    // SlowReply sends kSlowStallAt bytes and then stalls, so the download stays on its page until
    // it is stopped.
    Serve(Info({{"slow.bin", SlowReply()}}));
    Open();
    SetFolder((Home() / "dest").string());
    Click("btDownload");
    ASSERT_EQ(Page(), TfrmMain::tbDownload);
    ASSERT_TRUE(DownloadUnderWay(kSlowStallAt));  // all the server sends before it stalls
    switch (GetParam()) {
    case CancelWay::Button: Click("btCancel"); break;
    case CancelWay::Escape: Key(Qt::Key_Escape); break;
    case CancelWay::StallCheck:
        mWindow->UpdateProgress();  // the figure is seen for the first time
        mClock += 180000;
        mWindow->UpdateProgress();  // three minutes exactly: still waiting
        ASSERT_EQ(Page(), TfrmMain::tbDownload);
        // One millisecond past the limit, a progress event is posted and delivered at once. It
        // runs the same check through the event path, and this time the download is interrupted.
        mClock += 1;
        QCoreApplication::postEvent(mWindow.get(), new QEvent(kProgressEvent));
        QCoreApplication::sendPostedEvents(mWindow.get(), kProgressEvent);
        break;
    }
    ASSERT_EQ(Page(), TfrmMain::tbInterrupted);
    // A stop by any of the three ways shows no connection-problem line, unlike the failed file
    // above.
    EXPECT_FALSE(Shown("lblConnectionProblem"));
    // The page switches at once but the worker ends later, and the page must still be the
    // interrupted one after it has ended.
    ASSERT_TRUE(WaitUntil([this] { return !mWindow->WorkerRunning(); }));
    EXPECT_EQ(Page(), TfrmMain::tbInterrupted);
    EXPECT_EQ(Text("btCancel"), "Cancel");
    EXPECT_TRUE(Find("btCancel")->isEnabled());
    EXPECT_TRUE(Find("btRetryDown")->isEnabled());
    EXPECT_TRUE(mMessages.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, WizardCancel,
                         ::testing::Values(CancelWay::Button, CancelWay::Escape, CancelWay::StallCheck),
                         [](const auto& aInfo) { return CancelWayName(aInfo.param); });

TEST_F(WizardFlow, RetryWaitsUntilTheCancelledWorkerHasEnded)
{
    Serve(Info({{"slow.bin", SlowReply()}}));
    Open();
    SetFolder((Home() / "dest").string());
    Click("btDownload");
    ASSERT_TRUE(DownloadUnderWay());
    Click("btCancel");
    // Until the worker has ended there is nothing to retry with.
    if (mWindow->WorkerRunning()) {
        EXPECT_FALSE(Find("btRetryDown")->isEnabled());
        EXPECT_EQ(Text("btCancel"), "Canceling...");
        Key(Qt::Key_Return);
        EXPECT_EQ(Page(), TfrmMain::tbInterrupted);
    }
    // Retry becomes enabled once the worker has ended, and Enter then starts a new download with a
    // running worker.
    ASSERT_TRUE(WaitUntil([this] { return Find("btRetryDown")->isEnabled(); }));
    Key(Qt::Key_Return);
    EXPECT_EQ(Page(), TfrmMain::tbDownload);
    EXPECT_TRUE(mWindow->WorkerRunning());
}

TEST_F(WizardFlow, ClosingMidDownloadStopsTheWorkerBeforeTheRecordGoes)
{
    Serve(Info({{"slow.bin", SlowReply()}}));
    Open();
    SetFolder((Home() / "dest").string());
    Click("btDownload");
    ASSERT_TRUE(DownloadUnderWay());
    // close must stop the worker and wait for it: when close returns, no worker runs and the
    // record shows both cancelled and finished.
    mWindow->close();
    EXPECT_TRUE(mWindow->QuitRequested());
    EXPECT_FALSE(mWindow->WorkerRunning());
    // The worker was cancelled and has ended: the record holds its last word.
    EXPECT_TRUE(mWindow->DownloadData()->Cancelado());
    EXPECT_TRUE(mWindow->DownloadData()->Terminado());
    QCoreApplication::processEvents();  // a late end event finds no worker to end
    EXPECT_EQ(Page(), TfrmMain::tbDownload);
    mWindow.reset();
}

TEST_F(WizardFlow, DestroyingTheWindowMidDownloadIsSafe)
{
    Serve(Info({{"slow.bin", SlowReply()}}));
    Open();
    SetFolder((Home() / "dest").string());
    Click("btDownload");
    ASSERT_TRUE(DownloadUnderWay());
    mWindow.reset();  // no close first: the destructor stops the worker itself
    // Lets any pending events run after the window is gone; the test expects this to finish
    // without a crash.
    QCoreApplication::processEvents();
}

// The interrupted page names the file and the cause under its own text,
// shortened to fit and whole in the tooltip; a cancel names none.
TEST_F(WizardFlow, InterruptedPageNamesTheFileAndTheCause)
{
    // A name long enough that the label has to shorten it.
    const std::string name = "a-file-whose-name-is-long-enough-to-need-shortening-on-the-page.bin";
    const std::string good = "the real content";
    Serve(Info({{name, {.body = "not the content"}, Sha1Hex(good)}}));
    Open();
    SetFolder((Home() / "dest").string());
    Click("btDownload");
    ASSERT_TRUE(WaitUntil([this] { return Page() == TfrmMain::tbInterrupted && !mWindow->WorkerRunning(); }));
    EXPECT_TRUE(Shown("lblConnectionProblem"));
    ASSERT_TRUE(Shown("lblInterruptedCause"));
    const QString line = Text("lblInterruptedCause");
    // The cause line repeats the file name before the checksum message. Only its start is
    // compared, because the expected and actual hashes follow.
    EXPECT_TRUE(
        line.startsWith(QString::fromStdString(name + ": checksum mismatch for " + name + ": expected ")))
        << line.toStdString();
    auto* label = Find<TElidedLabel>("lblInterruptedCause");
    const QString shown = label->ShownText();
    // U+2026 is the ellipsis the elided label inserts when it shortens the text, while the tooltip
    // holds the whole line.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(label->toolTip(), line);
}

// An error that ends the download is no success: the interrupted page shows
// it, whatever was thrown.
TEST_F(WizardFlow, ErrorThatEndsTheDownloadIsShownOnTheInterruptedPage)
{
    // Each pair is a kind of throw and the text the page must show: a std::exception's message, a
    // bad_alloc, and a thrown value that is not an exception.
    const std::pair<int, const char*> kThrown[] = {
        {0, "cannot go on: injected"}, {1, "not enough memory"}, {2, "an unknown error"}};
    for (const auto& [thrown, detail] : kThrown) {
        // The seam runs at each web operation but throws only at the download step, so the
        // connection succeeds first.
        mEnvironment.operationSeam = [thrown = thrown](TWebOperation aRunning) {
            if (aRunning != TWebOperation::twoDownload)
                return;
            if (thrown == 0)
                throw std::runtime_error("cannot go on: injected");
            if (thrown == 1)
                throw std::bad_alloc();
            throw 7;
        };
        Serve(Info({{"a.bin", {.body = "abc"}}}));
        Open();
        SetFolder((Home() / "dest").string());
        Click("btDownload");
        ASSERT_TRUE(WaitUntil([this] {
            return Page() == TfrmMain::tbInterrupted && !mWindow->WorkerRunning();
        })) << detail;
        EXPECT_TRUE(Shown("lblInterruptedCause")) << detail;
        EXPECT_EQ(Text("lblInterruptedCause").toStdString(), detail);
        // Each kind of throw gets its own window, so the next pass starts fresh.
        mWindow.reset();
    }
}

// The same for the connection: the not-connected page keeps its causes and
// adds the one that happened.
TEST_F(WizardFlow, ErrorThatEndsTheConnectionIsShownOnTheNotConnectedPage)
{
    // Throwing at the configuration step ends the connection, so the window lands on the
    // not-connected page with the thrown text as the cause.
    mEnvironment.operationSeam = [](TWebOperation aRunning) {
        if (aRunning == TWebOperation::twoConfiguration)
            throw std::runtime_error("cannot go on: injected");
    };
    Serve(Info({{"a.bin", {.body = "abc"}}}));
    Open();
    ASSERT_EQ(Page(), TfrmMain::tbNoConectado);
    EXPECT_TRUE(Shown("lblNotConnectedCause"));
    // Thrown before the address was known: the cause stands alone.
    EXPECT_EQ(Text("lblNotConnectedCause").toStdString(), "cannot go on: injected");
}

}  // namespace
