#pragma once
// The worker's hand-over of its running transfer to CancelDownload and the
// stall timer.

#include <atomic>
#include <mutex>

#include "transfer/download_url.h"
#include "transfer/fetch_url_text.h"

// What an operation shares with the side that cancels it: the cancel flag
// and the action whose transfer runs now. Any thread may cancel or abort;
// only the operation's thread publishes.
class TRunningTransfer {
public:
    // Set once the worker is cancelled, never cleared.
    const std::atomic<bool>& Cancelled() const { return mCancelled; }
    // Sets the flag and ends a running text fetch at once; a text fetch
    // begun after it ends as it begins.
    void MarkCancelled()
    {
        mCancelled = true;
        mTextFetch.Abort();
    }
    // For the operation's text fetches (FetchURLText's aAbortNow).
    TFetchAbort& TextFetch() { return mTextFetch; }
    // Aborts the published action's transfer, if one runs.
    void Abort()
    {
        std::lock_guard lock(mMutex);
        if (mAction != nullptr)
            if (auto binding = mAction->Binding())
                binding->Abort();
    }

private:
    friend class RunningAction;
    std::atomic<bool> mCancelled{false};
    TFetchAbort mTextFetch;
    std::mutex mMutex;
    TDownLoadURL* mAction = nullptr;
};

// Publishes the running action to CancelDownload and the stall timer, and
// withdraws it on every way out, before the action itself goes.
class RunningAction {
public:
    RunningAction(TRunningTransfer& aTransfer, TDownLoadURL& aAction) : mTransfer(aTransfer)
    {
        std::lock_guard lock(mTransfer.mMutex);
        mTransfer.mAction = &aAction;
    }
    ~RunningAction()
    {
        std::lock_guard lock(mTransfer.mMutex);
        mTransfer.mAction = nullptr;
    }
    RunningAction(const RunningAction&) = delete;
    RunningAction& operator=(const RunningAction&) = delete;

private:
    TRunningTransfer& mTransfer;
};
