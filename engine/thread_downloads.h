#pragma once
// The worker: runs one operation of the record's Operacion on a thread of its
// own and writes everything it learns back into the record. The operations
// themselves are engine/configuration_operation, engine/release_download and
// engine/launch_operation; this class owns the thread, the cancel and the
// stall timer.
//
// Threads: the constructor, Start, CancelDownload, mTickCheckTimer and the
// destructor may be called from any one controlling thread (the window's, or
// the silent mode's main thread); Execute and DownloadProgress run on the
// worker thread. The record must outlive the worker: the destructor cancels
// nothing but joins the thread, so a caller that wants a quick end calls
// CancelDownload first.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/file_digests.h"
#include "components/sha1.h"
#include "downloader_version.h"
#include "engine/download_data.h"
#include "engine/ini_reader.h"
#include "engine/running_action.h"
#include "engine/stall_watchdog.h"
#include "engine/worker_host.h"
#include "platform/folder_handle.h"
#include "transfer/download_url.h"

class ThreadDownloads {
public:
    static constexpr const char* kVersion = kDownloaderVersion;
    static constexpr const char* kTempSubFolder = "Downloader";
    static constexpr std::chrono::milliseconds kStallTimerInterval = kDefaultStallTimerInterval;
    static constexpr std::uint32_t kWorkerStallLimitMs = 60000;
    // Bounds of the transfers that are read whole: the info file one byte
    // past what its reader reads (so that a file just too long is still
    // reported as such), its signature well above minisign's few hundred
    // bytes.
    static constexpr std::uint64_t kInfoFileByteLimit = TIniReader::kMaxFileBytes + 1;
    static constexpr std::uint64_t kSignatureByteLimit = 16 * 1024;

    ThreadDownloads(bool aCreateSuspended, TDownloadData& aDownloadData, TWorkerHost& aHost,
                    TWorkerEnvironment aEnvironment = {});
    ~ThreadDownloads();  // joins the worker thread
    ThreadDownloads(const ThreadDownloads&) = delete;
    ThreadDownloads& operator=(const ThreadDownloads&) = delete;

    void Start();
    // Runs on the worker thread after the operation has ended and Terminado
    // is set; the window turns it into its termination event.
    void SetOnTerminate(std::function<void()> aHandler);
    bool Finished() const { return mFinished.load(); }
    void WaitFor();

    // Any thread. Sets Cancelado and aborts the running transfer. Always true.
    bool CancelDownload();
    // The stall timer's tick: aborts a transfer that has recorded no progress
    // for more than kWorkerStallLimitMs. The worker's own timer calls it every
    // stallTimerInterval of its environment while a file transfer runs.
    void mTickCheckTimer();

    // The worker's own names for the text helpers of engine/info_address.h.
    static std::int32_t VersionToInt(const std::string& aVersion);
    static bool IsURL(const std::string& aAddress, std::string& aConverted);
    static std::string ExtractURLFileName(const std::string& aAddress);

    // Helpers shared by the operations; public so that tests reach them.
    static std::string GetTempFolder(const std::string& aFolderName);
    // The same folder, checked in the same way, held open; its Path() is what
    // GetTempFolder gives.
    static TFolderHandle OpenTempFolder(const std::string& aFolderName);
    static bool RenameDownloaded(const std::string& aFileName);

    // The transfer's progress event (worker thread).
    void DownloadProgress(TDownLoadURL& aSender, std::uint64_t aProgress, std::uint64_t aProgressMax,
                          TURLDownloadStatus aStatusCode, const std::string& aStatusText, bool& aCancel);

private:
    class OutcomeWatch;

    void Execute();
    // Stores how the operation ended: aError is the text of an error that
    // ended it, if one did.
    void SetOutcome(const std::optional<std::string>& aError, const OutcomeWatch& aHost) noexcept;
    void AbortRunningTransfer();
    void PauseAfterConfiguration();

    TDownloadData& mDownloadData;
    TWorkerHost& mHost;
    TWorkerEnvironment mEnvironment;
    std::atomic<std::uint32_t> mTickCount{0};
    std::atomic<bool> mFinished{false};
    std::mutex mPauseMutex;
    std::condition_variable mPauseWake;
    std::function<void()> mOnTerminate;

    // The cancel flag and the running transfer; guarded so that
    // CancelDownload and the stall timer never reach a released action.
    TRunningTransfer mTransfer;
    // Ticks mTickCheckTimer while a file transfer runs; after the fields
    // that tick reads, so that it stops before they go.
    TStallWatchdog mWatchdog;

    std::thread mThread;
};
