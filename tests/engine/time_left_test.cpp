// When a time left may be shown: an estimate from the first moments of a file
// or a release is the connection's set-up time blown up to the whole size.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/download_data.h"
#include "engine/progress_figures.h"

namespace {

constexpr std::uint64_t kMB = 1000 * 1000;

struct TimeLeftCase {
    const char* name;
    double fileStart;  // tick of the file's first update, 0 for none yet
    double runStart;   // tick of the release's first update, 0 for none yet
    std::uint64_t fileDone;
    std::uint64_t fileSize;
    double runDone;
    double runSize;
    std::uint32_t now;
    TTimeLeftShown fileShown;
    double fileMs;  // when fileShown is Figure
    TTimeLeftShown runShown;
    double runMs;  // when runShown is Figure
};

void PrintTo(const TimeLeftCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

using S = TTimeLeftShown;

// 23 MB at 4 MB/s, as a real transfer of a release of 46 MB starts: the first
// update comes with the first bytes, long before the rate means anything.
const TimeLeftCase kTimeLeftCases[] = {
    // 40 kB in 4 ms would promise 38 minutes.
    {"file_first_moments", 10000, 10000, 40000, 23 * kMB, 40000, 46 * kMB, 10004, S::Blank, 0, S::Blank, 0},
    {"file_just_before_one_second", 10000, 10000, 4 * kMB, 23 * kMB, 4 * kMB, 46 * kMB, 10999, S::Blank, 0,
     S::Blank, 0},
    {"file_at_one_second", 10000, 10000, 4 * kMB, 23 * kMB, 4 * kMB, 46 * kMB, 11000, S::Figure, 4750,
     S::Blank, 0},
    {"release_just_before_two_seconds", 10000, 10000, 8 * kMB, 23 * kMB, 8 * kMB, 46 * kMB, 11999, S::Figure,
     1875 * 1999.0 / 1000, S::Blank, 0},
    {"release_at_two_seconds", 10000, 10000, 8 * kMB, 23 * kMB, 8 * kMB, 46 * kMB, 12000, S::Figure, 3750,
     S::Figure, 9500},
    // The second file has just begun: the release has run for long, the file
    // not, so the file's figure is blank while the release's stays.
    {"second_file_begins", 16000, 10000, 40000, 23 * kMB, 23 * kMB + 40000.0, 46 * kMB, 16004, S::Blank, 0,
     S::Figure, 6004.0 * (23 * kMB - 40000.0) / (23 * kMB + 40000.0)},
    {"second_file_not_yet_updated", 0, 10000, 23 * kMB, 23 * kMB, 23 * kMB, 46 * kMB, 16000, S::Blank, 0,
     S::Figure, 6000},
    // A complete file has no time left: its last figure must not stay
    // beside the next file's 0 %.
    {"file_complete", 10000, 10000, 23 * kMB, 23 * kMB, 23 * kMB, 46 * kMB, 15750, S::Blank, 0, S::Figure,
     5750},
    // A short file that ends within its first second never shows a figure.
    {"short_file_ends_early", 20000, 10000, 300000, 300000, 30 * kMB, 46 * kMB, 20400, S::Blank, 0, S::Figure,
     10400.0 * 16 / 30},
    // Past the settling time, what gives no positive estimate leaves the
    // display as it was: more than announced, nothing fetched yet.
    {"more_than_announced", 10000, 10000, 24 * kMB, 23 * kMB, 24 * kMB, 23 * kMB, 15000, S::Unchanged, 0,
     S::Unchanged, 0},
    {"nothing_fetched_yet", 10000, 10000, 0, 23 * kMB, 0, 46 * kMB, 15000, S::Unchanged, 0, S::Unchanged, 0},
    // The tick counter wrapped 1.5 s after the first update.
    {"tick_wrapped", 4294966296.0, 4294966296.0, 4 * kMB, 23 * kMB, 4 * kMB, 46 * kMB, 500, S::Figure, 7125,
     S::Blank, 0},
};

class TimeLeftShown : public ::testing::TestWithParam<TimeLeftCase> {};

TEST_P(TimeLeftShown, WaitsForAMeaningfulAverage)
{
    const TimeLeftCase& c = GetParam();
    TDownloadData data;
    data.SetTStart(c.fileStart);
    data.SetTAcumStart(c.runStart);
    data.SetArchProgreso(c.fileDone);
    data.SetArchProgresoMax(c.fileSize);
    data.SetAcumulado(c.runDone);
    data.SetSize(c.runSize);

    const TTimeLeft file = FileTimeLeft(data, c.now);
    EXPECT_EQ(file.shown, c.fileShown);
    if (c.fileShown == S::Figure) {
        EXPECT_NEAR(file.ms, c.fileMs, 1e-6);
    }
    const TTimeLeft run = OverallTimeLeft(data, c.now);
    EXPECT_EQ(run.shown, c.runShown);
    if (c.runShown == S::Figure) {
        EXPECT_NEAR(run.ms, c.runMs, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeLeftShown, ::testing::ValuesIn(kTimeLeftCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
