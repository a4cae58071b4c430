#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "engine/stall_watchdog.h"
#include "tests/support/eventually.h"

namespace {

constexpr std::chrono::milliseconds kNeverDue = std::chrono::hours(1);

TEST(StallWatchdog, TicksAgainAndAgainWhileArmed)
{
    std::atomic<int> ticks{0};
    TStallWatchdog watchdog(std::chrono::milliseconds(1), [&] { ++ticks; });
    watchdog.Arm();
    EXPECT_TRUE(watchdog.Armed());
    EXPECT_TRUE(Eventually([&] { return ticks.load() >= 3; }));
    watchdog.Disarm();
    EXPECT_FALSE(watchdog.Armed());
}

// A watchdog armed or disarmed long before its interval ends with its owner
// at once, without a tick: a worker's end must not wait for it.
TEST(StallWatchdog, EndsAtOnceWithoutATickBeforeItsInterval)
{
    for (const bool disarmFirst : {false, true}) {
        std::atomic<int> ticks{0};
        const auto start = std::chrono::steady_clock::now();
        {
            TStallWatchdog watchdog(kNeverDue, [&] { ++ticks; });
            watchdog.Arm();
            if (disarmFirst)
                watchdog.Disarm();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, kEventuallyLimit) << disarmFirst;
        EXPECT_EQ(ticks.load(), 0) << disarmFirst;
    }
}

}  // namespace
