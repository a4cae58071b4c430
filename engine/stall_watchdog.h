#pragma once
// The worker's stall timer: while armed, calls its tick every interval on a
// thread of its own, so that no front end has to run it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class TStallWatchdog {
public:
    // aTick runs on the watchdog's thread, aInterval after each arming and
    // then every aInterval until disarmed. The thread starts at the first
    // arming: an operation without a transfer to watch costs none.
    TStallWatchdog(std::chrono::milliseconds aInterval, std::function<void()> aTick);
    ~TStallWatchdog();  // stops the thread; a running tick ends first
    TStallWatchdog(const TStallWatchdog&) = delete;
    TStallWatchdog& operator=(const TStallWatchdog&) = delete;

    // Any thread. Arming again restarts the interval.
    void Arm();
    void Disarm();
    bool Armed() const;

private:
    void Run(std::stop_token aStop);

    const std::chrono::milliseconds mInterval;
    const std::function<void()> mTick;
    mutable std::mutex mMutex;
    std::condition_variable_any mWake;
    bool mArmed = false;
    std::uint64_t mArmings = 0;  // so that a new arming restarts the wait
    std::jthread mThread;        // last: stops before the fields it uses go
};
