// The download page's figures for files larger than 32 bits can count.

#include "tests/app/wizard_flow_fixture.h"

#include <QProgressBar>

namespace {

TEST_F(WizardFlow, ShowsFiveGibibyteFiguresAsTheirShare)
{
    Open();  // not connected: no worker, the record is ours to fill
    TDownloadData& data = *mWindow->DownloadData();
    data.SetTerminado(false);  // an operation under way
    const std::uint64_t fiveGiB = std::uint64_t{5} << 30;
    data.SetMostrarProgreso(true);
    data.SetArchivoDown("huge.iso");
    data.SetArchProgresoMax(fiveGiB);
    data.SetArchProgreso(fiveGiB / 2);
    data.SetNumber(1);
    data.SetTotal(1);
    data.SetSize(static_cast<double>(fiveGiB) * 2);
    data.SetAcumulado(static_cast<double>(fiveGiB / 2));
    data.SetTStart(1000);
    data.SetTAcumStart(1000);
    mClock = 1000 + 60000;  // half the file in a minute
    mWindow->UpdateProgress();

    auto* file = Find<QProgressBar>("pbFile");
    auto* all = Find<QProgressBar>("pbAll");
    EXPECT_NEAR(double(file->value()) / file->maximum(), 0.5, 1e-4);
    EXPECT_NEAR(double(all->value()) / all->maximum(), 0.25, 1e-4);
    EXPECT_EQ(Text("lblFile"), "huge.iso");
    EXPECT_EQ(Text("edNumber"), "50.00 %");
    EXPECT_EQ(Text("edTotal"), "25.00 %");
    EXPECT_EQ(mWindow->windowTitle(), "Downloading... 25.00 %");
    EXPECT_EQ(Text("edNumberLeft"), "Estimated time left: 00:01:00");
    EXPECT_EQ(Text("edTotalLeft"), "Estimated time left: 00:03:00");

    // More than announced: the shares pass 100 and the estimates stay as they were.
    data.SetArchProgreso(fiveGiB + 1);
    data.SetAcumulado(static_cast<double>(fiveGiB) * 3);
    mClock += 1000;
    mWindow->UpdateProgress();
    EXPECT_EQ(Text("edNumber"), "100.00 %");
    EXPECT_EQ(Text("edTotal"), "150.00 %");
    EXPECT_EQ(file->value(), file->maximum());
    EXPECT_EQ(Text("edNumberLeft"), "Estimated time left: 00:01:00");
    EXPECT_EQ(Text("edTotalLeft"), "Estimated time left: 00:03:00");

    // Before the first file: "0 %", and the overall bar counts files.
    data.SetArchProgreso(0);
    data.SetNumber(0);
    data.SetTotal(4);
    mWindow->UpdateProgress();
    EXPECT_EQ(Text("edNumber"), "0 %");
    EXPECT_EQ(Text("edTotal"), "0 %");
    EXPECT_EQ(all->maximum(), 4);

    // Finished: nothing changes any more.
    data.SetTerminado(true);
    data.SetArchivoDown("other.iso");
    mWindow->UpdateProgress();
    EXPECT_EQ(Text("lblFile"), "huge.iso");
}

// 23 MB at 4 MB/s: the first updates of a file promised hours. The labels
// stay blank until the file has run a second and the release two, and a
// finished file's figure does not stay beside the next file's 0 %.
TEST_F(WizardFlow, TimeLeftWaitsForAMeaningfulAverage)
{
    Open();
    TDownloadData& data = *mWindow->DownloadData();
    data.SetTerminado(false);
    data.SetMostrarProgreso(true);
    data.SetArchivoDown("a.bin");
    data.SetNumber(1);
    data.SetTotal(2);
    data.SetSize(46e6);
    data.SetArchProgresoMax(23000000);
    data.SetTStart(10000);
    data.SetTAcumStart(10000);
    const auto at = [&](std::uint32_t aNow, std::uint64_t aFileDone, double aRunDone) {
        data.SetArchProgreso(aFileDone);
        data.SetAcumulado(aRunDone);
        mClock = aNow;
        mWindow->UpdateProgress();
        return std::pair{Text("edNumberLeft"), Text("edTotalLeft")};
    };
    using Texts = std::pair<QString, QString>;
    EXPECT_EQ(at(10004, 40000, 40000), Texts("", ""));
    EXPECT_EQ(at(11000, 4000000, 4000000), Texts("Estimated time left: 00:00:04", ""));
    EXPECT_EQ(at(12000, 8000000, 8000000),
              Texts("Estimated time left: 00:00:03", "Estimated time left: 00:00:09"));
    // More than announced: past the first seconds the labels keep their texts.
    EXPECT_EQ(at(12500, 24000000, 47e6),
              Texts("Estimated time left: 00:00:03", "Estimated time left: 00:00:09"));
    EXPECT_EQ(at(15750, 23000000, 23e6), Texts("", "Estimated time left: 00:00:05"));

    // The second file: its first update, then a second later.
    data.SetNumber(2);
    data.SetTStart(16000);
    EXPECT_EQ(at(16004, 40000, 23040000), Texts("", "Estimated time left: 00:00:05"));
    EXPECT_EQ(at(17000, 4000000, 27e6),
              Texts("Estimated time left: 00:00:04", "Estimated time left: 00:00:04"));
}

}  // namespace
