/*
 * Drives one web operation on a thread of its own. Execute resets the shared download record,
 * picks the operation by its kind, and turns whatever it ends with, normal or thrown, into a
 * single outcome. An OutcomeWatch sits between the operation and the host, so the first early end
 * and the last failed attempt are remembered for that outcome. Other threads cancel through
 * CancelDownload, which marks the shared transfer, wakes the configuration pause and aborts the
 * running transfer. The stall watchdog also aborts that transfer when progress stops for longer
 * than the limit, measured from the clock DownloadProgress keeps.
 */
#include "engine/thread_downloads.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "base/text.h"
#include "engine/configuration_operation.h"
#include "engine/info_address.h"
#include "engine/info_file_format.h"
#include "engine/launch_operation.h"
#include "engine/release_download.h"
#include "engine/release_key.h"
#include "engine/tick_count.h"
#include "platform/shell_open.h"
#include "platform/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// While data arrives, progress is posted at most about once per this many milliseconds; other
// statuses post at once.
constexpr std::uint32_t kThrottleMs = 1000;

// With a descriptor (aFd >= 0) the program is started from that open file rather than being looked
// up again by aPath.
void DefaultShellOpen(const std::string& aPath, const std::vector<std::string>& aArgs,
                      const std::vector<std::string>& aEnvironment, int aFd)
{
    if (aFd >= 0)
        ShellOpenDescriptor(aFd, aPath, aArgs, TShellOpenOptions{.environment = aEnvironment});
    else
        ShellOpen(aPath, aArgs, TShellOpenOptions{.environment = aEnvironment});
}

constexpr const char* kOutOfMemoryText = "not enough memory";
constexpr const char* kUnknownErrorText = "an unknown error";

// A null or empty what() becomes the generic text; any other text goes through PrintableText
// before reaching the outcome.
std::string ErrorText(const std::exception& aError)
{
    const char* text = aError.what();
    return text != nullptr && *text != '\0' ? PrintableText(text) : kUnknownErrorText;
}

// Each early end maps to the outcome code of the same name; a value outside the enumerators falls
// through to Error.
TOutcomeCode OutcomeCodeOf(TEarlyEnd aWhy)
{
    switch (aWhy) {
    case TEarlyEnd::NoInfoAddress: return TOutcomeCode::NoInfoAddress;
    case TEarlyEnd::ServiceGaveNoAddress: return TOutcomeCode::ServiceGaveNoAddress;
    case TEarlyEnd::PrivateFolderRefused: return TOutcomeCode::PrivateFolderRefused;
    case TEarlyEnd::InfoFileNotFetched: return TOutcomeCode::InfoFileNotFetched;
    case TEarlyEnd::InfoFileTruncated: return TOutcomeCode::InfoFileTruncated;
    case TEarlyEnd::InfoSignatureRefused: return TOutcomeCode::InfoSignatureRefused;
    case TEarlyEnd::SignedInfoRefused: return TOutcomeCode::SignedInfoRefused;
    }
    return TOutcomeCode::Error;
}

}  // namespace

// Passes every report on to the host, and keeps what the outcome is made of:
// the first early end (it explains the end; later ones follow from it) and
// the last failed attempt.
class ThreadDownloads::OutcomeWatch : public TWorkerHost {
public:
    explicit OutcomeWatch(TWorkerHost& aHost) : mHost(aHost) {}

    void PostProgress() noexcept override { mHost.PostProgress(); }
    void EnableStallTimer(bool aEnabled) noexcept override { mHost.EnableStallTimer(aEnabled); }
    void FileStarted(const std::string& aFileName, std::int32_t aNumber,
                     std::int32_t aTotal) noexcept override
    {
        mHost.FileStarted(aFileName, aNumber, aTotal);
    }
    void AttemptFailed(const std::string& aFileName, int aAttempt,
                       const std::string& aReason) noexcept override
    {
        // Copying the reason may throw and the method is noexcept, so a failed copy leaves an
        // empty reason instead of ending the program.
        try {
            mLastFailure = aReason;
        } catch (...) {
            mLastFailure.clear();  // a lost reason only costs the outcome its detail
        }
        mHost.AttemptFailed(aFileName, aAttempt, aReason);
    }
    void FileVerified(const std::string& aFileName) noexcept override { mHost.FileVerified(aFileName); }
    void OperationEndedEarly(TEarlyEnd aWhy, const std::string& aDetail) noexcept override
    {
        // Only the first early end is kept, while the host still hears every one.
        if (!mEarlyEnd) {
            mEarlyEnd = aWhy;
            try {
                mEarlyEndDetail = aDetail;
            } catch (...) {
                // A lost detail only costs the outcome its detail.
            }
        }
        mHost.OperationEndedEarly(aWhy, aDetail);
    }
    void VersionUnreadable(const std::string& aText) noexcept override { mHost.VersionUnreadable(aText); }

    const std::optional<TEarlyEnd>& EarlyEnd() const { return mEarlyEnd; }
    const std::string& EarlyEndDetail() const { return mEarlyEndDetail; }
    const std::string& LastFailure() const { return mLastFailure; }

private:
    TWorkerHost& mHost;
    std::optional<TEarlyEnd> mEarlyEnd;
    std::string mEarlyEndDetail;
    std::string mLastFailure;
};

TWorkerEnvironment TWorkerEnvironment::FromProcess(const std::string& aFirstArgument,
                                                   const std::vector<std::string>& aArguments)
{
    TWorkerEnvironment environment;
    environment.firstArgument = aFirstArgument;
    environment.wizardArguments = aArguments;
    environment.wizardArguments.push_back("1");
    const char* updated = std::getenv(kSelfUpdatedVariable);
    // Self-update is allowed only when the variable is unset or empty; any value, even "0",
    // forbids it.
    environment.selfUpdateAllowed = updated == nullptr || *updated == '\0';
    environment.publicKey = BuiltInPublicKey();
    return environment;
}

std::uint32_t TWorkerEnvironment::Now() const
{
    return tickCount ? tickCount() : MonotonicTickCount();
}

// The watchdog's interval is read from mEnvironment, which is valid only if mEnvironment is
// declared before mWatchdog; its tick runs mTickCheckTimer on the watchdog's thread.
ThreadDownloads::ThreadDownloads(bool aCreateSuspended, TDownloadData& aDownloadData, TWorkerHost& aHost,
                                 TWorkerEnvironment aEnvironment)
    : mDownloadData(aDownloadData),
      mHost(aHost),
      mEnvironment(std::move(aEnvironment)),
      mWatchdog(mEnvironment.stallTimerInterval, [this] { mTickCheckTimer(); })
{
    if (!mEnvironment.shellOpen)
        mEnvironment.shellOpen = DefaultShellOpen;
    mDownloadData.SetRedirect(false);
    mDownloadData.SetURLRedirected("");
    // Seeds the stall clock, so the first check measures from construction and not from zero.
    mTickCount = mEnvironment.Now();
    if (!aCreateSuspended)
        Start();
}

ThreadDownloads::~ThreadDownloads()
{
    // Joins the worker before the members it uses are destroyed.
    WaitFor();
}

void ThreadDownloads::Start()
{
    // A worker runs at most once: Start does nothing once the thread exists or has finished.
    if (!mThread.joinable() && !mFinished)
        mThread = std::thread([this] { Execute(); });
}

void ThreadDownloads::SetOnTerminate(std::function<void()> aHandler)
{
    mOnTerminate = std::move(aHandler);
}

void ThreadDownloads::WaitFor()
{
    // A call from the worker thread itself, as from mOnTerminate, returns without joining, since a
    // thread cannot join itself.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
        mThread.join();
}

void ThreadDownloads::Execute()
{
    // Result starts true; the operations lower it on failure, and a thrown error lowers it below.
    mDownloadData.SetResult(true);
    mDownloadData.SetCancelado(false);
    // A cancel sent to this worker before its run began still counts: only a
    // previous operation's cancel is forgotten here.
    if (mTransfer.Cancelled())
        mDownloadData.SetCancelado(true);
    mDownloadData.SetTerminado(false);
    mDownloadData.SetMostrarProgreso(false);
    mDownloadData.SetOutcome({});
    // The operations report to this wrapper rather than straight to mHost, so SetOutcome can read
    // what they reported.
    OutcomeWatch host(mHost);
    std::optional<std::string> error;
    try {
        // A throw from operationSeam is caught like one from the operation itself and ends the run
        // as an error.
        if (mEnvironment.operationSeam)
            mEnvironment.operationSeam(mDownloadData.Operacion());
        switch (mDownloadData.Operacion()) {
        case TWebOperation::twoConfiguration:
            // The pause callback returns early when a cancel arrives.
            TConfigurationOperation(mDownloadData, host, mEnvironment, mTransfer, [this] {
                PauseAfterConfiguration();
            }).Run();
            break;
        case TWebOperation::twoDownloader:
            TLaunchOperation(mDownloadData, mEnvironment).RunDownloaderLaunch();
            break;
        case TWebOperation::twoDownload:
            TReleaseDownload(
                mDownloadData, host, mEnvironment, mTransfer, mWatchdog,
                [this](TDownLoadURL& aSender, std::uint64_t aProgress, std::uint64_t aProgressMax,
                       TURLDownloadStatus aStatusCode, const std::string& aStatusText, bool& aCancel) {
                    // Every transfer's progress events go through DownloadProgress.
                    DownloadProgress(aSender, aProgress, aProgressMax, aStatusCode, aStatusText, aCancel);
                })
                .Run();
            break;
        case TWebOperation::twoInstall: TLaunchOperation(mDownloadData, mEnvironment).RunInstall(); break;
        }
    } catch (const std::bad_alloc&) {
        error = kOutOfMemoryText;
    } catch (const std::exception& caught) {
        error = ErrorText(caught);
    } catch (...) {
        error = kUnknownErrorText;
    }
    // An operation that an error ended did not do its work, whatever it had
    // recorded before.
    if (error)
        mDownloadData.SetResult(false);
    SetOutcome(error, host);
    // Terminado is set before mFinished and the terminate handler run, so the handler sees a
    // complete record.
    mDownloadData.SetTerminado(true);
    mFinished = true;
    if (mOnTerminate)
        mOnTerminate();
}

// Picks one code by priority: cancel, then thrown error, then early end, then success, then the
// operation's own kind of failure. A download cancelled after a failed attempt therefore reports
// Cancelled, not FileFailed.
void ThreadDownloads::SetOutcome(const std::optional<std::string>& aError, const OutcomeWatch& aHost) noexcept
{
    try {
        TOutcome outcome;
        const TWebOperation operation = mDownloadData.Operacion();
        // outcome.file names the file the operation dealt with; it is cleared on success.
        outcome.file = operation == TWebOperation::twoConfiguration ? mDownloadData.ArchIniRemoto()
                       : operation == TWebOperation::twoDownload    ? mDownloadData.ArchivoDown()
                       : operation == TWebOperation::twoDownloader  ? mDownloadData.ArchivoDownloader()
                                                                    : mDownloadData.ArchSetup();
        if (mDownloadData.Cancelado()) {
            outcome.code = TOutcomeCode::Cancelled;
        } else if (aError) {
            outcome.code = TOutcomeCode::Error;
            outcome.detail = *aError;
        } else if (aHost.EarlyEnd()) {
            outcome.code = OutcomeCodeOf(*aHost.EarlyEnd());
            outcome.detail = aHost.EarlyEndDetail();
        } else if (mDownloadData.Result()) {
            outcome.file.clear();
        } else if (operation == TWebOperation::twoDownload) {
            outcome.code = TOutcomeCode::FileFailed;
            outcome.detail = aHost.LastFailure();
        } else if (operation == TWebOperation::twoConfiguration) {
            outcome.code = TOutcomeCode::InfoFileNotFetched;
        } else {
            // Reached by twoDownloader and twoInstall, with the launch problem as the detail.
            outcome.code = TOutcomeCode::LaunchRefused;
            outcome.detail = mDownloadData.LaunchProblem();
        }
        mDownloadData.SetOutcome(std::move(outcome));
    } catch (...) {
        // Without memory for the texts the code alone still tells a failure.
        mDownloadData.SetOutcome(
            TOutcome{.code = mDownloadData.Result() ? TOutcomeCode::Done : TOutcomeCode::Error});
    }
}

bool ThreadDownloads::CancelDownload()
{
    // This order, against Execute's clear-then-look, keeps a cancel that meets
    // the start of a run from being wiped by it.
    mTransfer.MarkCancelled();
    mDownloadData.SetCancelado(true);
    {
        // The empty locked block before the notify means a pauser that is between its predicate
        // check and its wait sees the flag; without it the notify could be lost and the pause run
        // its full length.
        std::lock_guard lock(mPauseMutex);
    }
    mPauseWake.notify_all();
    AbortRunningTransfer();
    // Disarming both timers afterwards keeps the stall check from aborting again.
    mWatchdog.Disarm();
    mHost.EnableStallTimer(false);
    return true;
}

void ThreadDownloads::mTickCheckTimer()
{
    // Unsigned 32-bit difference: across a wrap of the counter, now 5 against a last tick of
    // 4294967291 still gives 10.
    if (static_cast<std::uint32_t>(mEnvironment.Now() - mTickCount.load()) > kWorkerStallLimitMs)
        AbortRunningTransfer();
}

void ThreadDownloads::AbortRunningTransfer()
{
    mTransfer.Abort();
}

void ThreadDownloads::PauseAfterConfiguration()
{
    std::unique_lock lock(mPauseMutex);
    mPauseWake.wait_for(lock, mEnvironment.configurationPause,
                        [this] { return mTransfer.Cancelled().load(); });
}

void ThreadDownloads::DownloadProgress(TDownLoadURL& /*aSender*/, std::uint64_t aProgress,
                                       std::uint64_t aProgressMax, TURLDownloadStatus aStatusCode,
                                       const std::string& aStatusText, bool& aCancel)
{
    const std::uint32_t now = mEnvironment.Now();
    // Only data statuses are throttled; every other status is stored at once.
    const bool dataArriving = aStatusCode == TURLDownloadStatus::dsDownloadingData;
    if (!dataArriving)
        mDownloadData.SetStatusCode(aStatusCode);

    switch (aStatusCode) {
    case TURLDownloadStatus::dsRedirecting:
        // The next attempt goes straight to the target.
        mDownloadData.SetRedirect(true);
        mDownloadData.SetURLRedirected(aStatusText);
        aCancel = true;
        return;
    case TURLDownloadStatus::dsBeginDownloadData: mDownloadData.SetDownloadingURL(aStatusText); return;
    case TURLDownloadStatus::dsCacheFileNameAvailable: mDownloadData.SetLastCacheURL(aStatusText); return;
    default: break;
    }

    // Data events 200 ms apart give about one report a second; each report also moves mTickCount,
    // which is what keeps the stall check quiet while data flows.
    if (!dataArriving || static_cast<std::uint32_t>(now - mTickCount.load()) > kThrottleMs) {
        if (mDownloadData.TStart() == 0)
            mDownloadData.SetTStart(now);
        if (mDownloadData.TAcumStart() == 0)
            mDownloadData.SetTAcumStart(now);
        // The whole files counted so far plus this transfer's progress.
        mDownloadData.SetAcumulado(static_cast<double>(aProgress) + mDownloadData.AcumuladosEnteros());
        mDownloadData.SetArchProgreso(aProgress);
        mDownloadData.SetArchProgresoMax(aProgressMax);
        mDownloadData.SetStatusCode(aStatusCode);
        mDownloadData.SetStatusText(aStatusText);
        mTickCount = now;
        mHost.PostProgress();
    }

    // Every event, throttled or not, hands the cancel flag back to the transfer and also marks the
    // shared transfer, which ends any text fetch.
    aCancel = mDownloadData.Cancelado();
    if (aCancel)
        mTransfer.MarkCancelled();
}

// ---------------------------------------------------------------------------
// Helpers

std::int32_t ThreadDownloads::VersionToInt(const std::string& aVersion)
{
    return ::VersionToInt(aVersion);
}

namespace {

// Uses only the last component of aFolderName: "/a/b/app//" gives the user temp folder plus
// "app/", and a blank name gives the temp folder itself.
std::string TempFolderPath(const std::string& aFolderName)
{
    std::string sub;
    if (!IsBlank(aFolderName)) {
        std::string name = aFolderName;
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        const auto slash = name.find_last_of('/');
        sub = (slash == std::string::npos ? name : name.substr(slash + 1)) + "/";
    }
    std::string temp = UserTempFolder();
    if (temp.empty() || temp.back() != '/')
        temp += '/';
    return temp + sub;
}

}  // namespace

std::string ThreadDownloads::GetTempFolder(const std::string& aFolderName)
{
    const std::string folder = TempFolderPath(aFolderName);
    // The result of EnsurePrivateFolder is dropped here; OpenTempFolder keeps it in the handle.
    EnsurePrivateFolder(folder);
    return folder;
}

TFolderHandle ThreadDownloads::OpenTempFolder(const std::string& aFolderName)
{
    const std::string folder = TempFolderPath(aFolderName);
    return TFolderHandle(EnsurePrivateFolder(folder), folder);
}

bool ThreadDownloads::IsURL(const std::string& aAddress, std::string& aConverted)
{
    return ::IsURL(aAddress, aConverted);
}

std::string ThreadDownloads::ExtractURLFileName(const std::string& aAddress)
{
    return ::ExtractURLFileName(aAddress);
}

bool ThreadDownloads::RenameDownloaded(const std::string& aFileName)
{
    try {
        const fs::path path(aFileName);
        const fs::path target(FinalPathOf(aFileName));
        // When FinalPathOf gives back the same path, nothing moves and the call counts as done.
        if (target == path)
            return true;
        std::error_code error;
        // Only a file is deleted, never a folder; and a name that could not
        // be freed is not taken over: the file keeps its ".rename" name.
        if (fs::exists(target, error) && !fs::is_directory(target, error))
            fs::remove(target, error);
        // The rename happens only when the target's own entry is gone, with a link counting as
        // present; the call returns true either way, and only an exception gives false.
        if (!fs::exists(fs::symlink_status(target, error)))
            fs::rename(path, target, error);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
