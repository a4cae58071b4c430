/*
 * Runs one background thread that waits while disarmed and, once armed, calls the tick each time a
 * full interval passes with no disarm or new arming. Arm and Disarm only change the shared flags
 * under the mutex and wake the thread. The arming counter lets a fresh Arm restart the wait from
 * that moment.
 */
#include "engine/stall_watchdog.h"

#include <utility>

TStallWatchdog::TStallWatchdog(std::chrono::milliseconds aInterval, std::function<void()> aTick)
    : mInterval(aInterval), mTick(std::move(aTick))
{
}

TStallWatchdog::~TStallWatchdog()
{
    if (mThread.joinable()) {
        mThread.request_stop();
        mThread.join();
    }
}

void TStallWatchdog::Arm()
{
    {
        std::lock_guard lock(mMutex);
        mArmed = true;
        ++mArmings;
        if (!mThread.joinable())
            mThread = std::jthread([this](std::stop_token aStop) { Run(aStop); });
    }
    mWake.notify_all();
}

void TStallWatchdog::Disarm()
{
    {
        std::lock_guard lock(mMutex);
        mArmed = false;
    }
    mWake.notify_all();
}

bool TStallWatchdog::Armed() const
{
    std::lock_guard lock(mMutex);
    return mArmed;
}

void TStallWatchdog::Run(std::stop_token aStop)
{
    std::unique_lock lock(mMutex);
    while (!aStop.stop_requested()) {
        if (!mWake.wait(lock, aStop, [this] { return mArmed; }))
            break;
        const std::uint64_t arming = mArmings;
        const auto due = std::chrono::steady_clock::now() + mInterval;
        // changed is true when a disarm or a new arming came before due; the loop then waits for
        // armed again, which after a new arming starts a fresh interval.
        const bool changed =
            mWake.wait_until(lock, aStop, due, [&] { return !mArmed || mArmings != arming; });
        if (aStop.stop_requested())
            break;
        if (changed)
            continue;
        // Without the lock: the tick may abort a transfer, whose end disarms.
        lock.unlock();
        mTick();
        lock.lock();
    }
}
