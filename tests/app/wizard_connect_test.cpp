// The window's start: connecting, a newer wizard, the release on the
// destination page, its link, and a retry after a failed connection.

#include "tests/app/wizard_flow_fixture.h"

#include <QFileDialog>

#include "tests/support/file_bytes.h"
#include "tests/support/versions.h"

namespace {

// The local script is started as the newer wizard. The test then checks which path was opened and
// that the window asked to quit.
TEST_F(WizardFlow, NewerWizardIsStartedAndTheWindowCloses)
{
    // Local files: a wizard without a key fetches no newer one over plain http.
    std::filesystem::create_directories(mRoot / "wiz");
    WriteFileBytes(mRoot / "wiz" / "downloader-new", "#!/bin/sh\nexit 0\n");
    WriteFileBytes(mRoot / "info.ini", "[General]\nVersion=" + NewerVersion()
                                           + "\nDownloader=downloader-new\nPath=" + (mRoot / "wiz").string()
                                           + "\n");
    // The INIConfig setting gives the window the info file's address. The newer version in that
    // file sends the window down the update path.
    RegWriteString(HKEY_CURRENT_USER, kProgramSettingsKey, "INIConfig", (mRoot / "info.ini").string());
    Open();
    // The label carries this build's own version, the one being replaced.
    EXPECT_EQ(Text("lblAutoUpdate"), QString("Downloader Update ") + kDownloaderVersion);
    // Opened records what the window launched. The path shows the newer wizard is run from a copy
    // under the runtime folder, not from its Path folder.
    EXPECT_EQ(Opened(),
              std::vector<std::string>{(mRoot / "runtime" / "Downloader" / "downloader-new").string()});
    EXPECT_TRUE(mWindow->QuitRequested());
}

// Both the info file and the wizard come from the fixture's plain http server, so the newer wizard
// is refused. No request reaches its route, nothing is opened, the window stays open, and a single
// warning gives the reason.
TEST_F(WizardFlow, NewerWizardOverPlainHttpIsNotFetchedAndTheUserIsTold)
{
    mServer.SetRoute("/wiz/downloader-new", {.body = "#!/bin/sh\nexit 0\n"});
    const std::string release = Info({{"a.bin", {.body = "abc"}}});
    // The [Downloads] part of a normal release is appended after the update keys. Once the update
    // is refused, the release still loads onto the destination page.
    Serve("[General]\nVersion=" + NewerVersion() + "\nDownloader=downloader-new\nPath=" + mServer.Url("/wiz")
          + "\n" + release.substr(release.find("[Downloads]")));
    Open();
    EXPECT_EQ(Page(), TfrmMain::tbDestino);
    EXPECT_EQ(Text("lblLineInfo1"), "Sample Suite 5.2");
    EXPECT_TRUE(Opened().empty());
    EXPECT_FALSE(mWindow->QuitRequested());
    EXPECT_EQ(mServer.RequestCount("/wiz/downloader-new"), 0u);
    ASSERT_EQ(mMessages.size(), 1u);
    EXPECT_EQ(mMessages[0].kind, TMessageKind::Warning);
    EXPECT_EQ(mMessages[0].text,
              "newer wizard downloader-new not fetched: a wizard without a signing key starts"
              " a newer one only when it and the info file come over https or from local files");
}

TEST_F(WizardFlow, ConnectsAndShowsTheReleaseOnTheDestinationPage)
{
    Serve(Info({{"a.bin", {.body = "abc"}}}));
    Open();
    ASSERT_EQ(Page(), TfrmMain::tbDestino);
    EXPECT_EQ(mWindow->windowTitle(), QString("Downloader - Version ") + kDownloaderVersion);
    // The buttons are ours to say, and a window of fixed size has no maximise.
    const Qt::WindowFlags flags = mWindow->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(Text("lblLineInfo1"), "Sample Suite 5.2");
    EXPECT_EQ(Text("lblInfoSize"), "2 files, 1 KB in all");
    EXPECT_EQ(Text("lblEnd1"), "Click Install to start the installation now.");
    EXPECT_EQ(Text("lblEnd2"), "Setup can also be run later.");
    // With no remembered destination, the folder field starts at the scratch home.
    EXPECT_EQ(Text("txtFolder").toStdString(), Home().string());
    EXPECT_TRUE(Find("btDownload")->isEnabled());
    EXPECT_TRUE(Find("btDownload")->hasFocus());
    EXPECT_EQ(Find<QLineEdit>("txtFolder")->placeholderText(), "<here indicate the destination path>");
    EXPECT_TRUE(mMessages.empty());

    // A folder from the dialog is remembered; one typed by hand is not.
    const std::filesystem::path chosen = Home() / "chosen";
    std::filesystem::create_directories(chosen);
    // The exec hook stands in for the modal dialog: it selects the folder and reports acceptance,
    // so no dialog blocks the test.
    mWindow->BrowseDialog().SetExecHook([&](QFileDialog& aDialog) {
        aDialog.selectFile(QString::fromStdString(chosen.string()));
        return true;
    });
    Click("btBrowse");
    EXPECT_EQ(Text("txtFolder").toStdString(), chosen.string());
    // The dialog's choice is written to the Destination setting.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kProgramSettingsKey, "Destination"), chosen.string());
    Find<QLineEdit>("txtFolder")->clear();
    EXPECT_FALSE(Find("btDownload")->isEnabled());
    Key(Qt::Key_Return);  // Start is disabled: Enter does nothing
    EXPECT_EQ(Page(), TfrmMain::tbDestino);
    QTest::keyClicks(Find("txtFolder"), "/typed");
    EXPECT_TRUE(Find("btDownload")->isEnabled());
    // Typing enables Start again but leaves the stored Destination at the dialog's choice.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kProgramSettingsKey, "Destination"), chosen.string());
}

// Cancel on the connecting page ends the connection at once, whether it
// waits for the info service's reply or for the info file itself, not when
// a silent server's limit runs out.
TEST_F(WizardFlow, CancelWhileConnectingEndsTheConnectionAtOnce)
{
    // Both fetch routes are covered: the embedded info service address and the INIConfig info file
    // address. stallAfter 0 makes the server send nothing and hold the connection open.
    for (const bool service : {true, false}) {
        const std::string path = service ? "/silent-service" : "/silent-info";
        mServer.SetRoute(path, {.body = Info({{"a.bin", {.body = "abc"}}}), .stallAfter = 0});
        const std::string address = mServer.Url(path);
        if (service) {
            mEnvironment.embeddedURL = [address] { return address; };
        } else {
            // With an empty embedded address, the address comes only from the INIConfig setting
            // written next.
            mEnvironment.embeddedURL = [] { return std::string(); };
            RegWriteString(HKEY_CURRENT_USER, kProgramSettingsKey, "INIConfig", address);
        }
        std::chrono::steady_clock::time_point pressedAt;
        // The callback runs while the window is still connecting, so the Escape reaches it in the
        // middle of the fetch.
        Open([&] {
            // The cancel must meet the fetch itself.
            ASSERT_TRUE(WaitUntil([&] { return mServer.StallCount(path) == 1; }));
            EXPECT_EQ(Page(), TfrmMain::tbConectando);
            pressedAt = std::chrono::steady_clock::now();
            Key(Qt::Key_Escape);  // presses Cancel of the connecting page
        });
        const auto ended = std::chrono::steady_clock::now();
        // A default-constructed time point would mean the callback never ran.
        EXPECT_NE(pressedAt, std::chrono::steady_clock::time_point{}) << service;
        EXPECT_TRUE(mWindow->QuitRequested()) << service;
        EXPECT_FALSE(mWindow->WorkerRunning()) << service;
        // The connection must end within 5 s of the key press.
        EXPECT_LT(ended - pressedAt, std::chrono::seconds(5)) << service;
        EXPECT_TRUE(mWindow->DownloadData()->Cancelado()) << service;
        // Resetting the window ends this pass, so the next pass starts with a new window.
        mWindow.reset();
    }
}

// infoLink is the link text given to the release's info file, and shown says whether the label
// must appear.
struct LinkCase {
    const char* name;
    std::string infoLink;
    bool shown;
};

void PrintTo(const LinkCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

class WizardLink : public WizardFlow, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(WizardLink, ShowsTheLinkOnlyWithAnInfoLinkAndOpensTheProductPage)
{
    // The address that gets opened is fixed by the fixture's release, not by infoLink, which
    // supplies only the label text.
    Serve(Info({{"a.bin", {.body = "abc"}}}, "setup.sh", GetParam().infoLink));
    Open();
    ASSERT_EQ(Page(), TfrmMain::tbDestino);
    EXPECT_EQ(Shown("lblInfoLink"), GetParam().shown);
    if (!GetParam().shown) {
        EXPECT_TRUE(Text("lblInfoLink").isEmpty());
        return;
    }
    EXPECT_EQ(Text("lblInfoLink").toStdString(), GetParam().infoLink);
    EXPECT_EQ(Find("lblInfoLink")->cursor().shape(), Qt::PointingHandCursor);
    Click("lblInfoLink");
    EXPECT_EQ(Opened(), std::vector<std::string>{"https://example.org/suite"});
}

INSTANTIATE_TEST_SUITE_P(Cases, WizardLink,
                         ::testing::Values(LinkCase{"shown", "Version information", true},
                                           LinkCase{"hidden_when_missing", "", false}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Nothing is served at first, so the window lands on the not-connected page with no worker.
// Serving a release afterwards and pressing Enter retries and reaches the destination page.
TEST_F(WizardFlow, WithoutAnInfoAddressOffersRetryThatConnects)
{
    Open();
    ASSERT_EQ(Page(), TfrmMain::tbNoConectado);
    EXPECT_FALSE(mWindow->WorkerRunning());
    Serve(Info({{"a.bin", {.body = "abc"}}}));
    Key(Qt::Key_Return);  // Retry is the page's default button
    EXPECT_EQ(Page(), TfrmMain::tbDestino);
}

}  // namespace
