#pragma once
// The release download operation: every file the info file lists, fetched
// with its attempts, verified and placed, resumed or skipped where the
// release allows it. Runs on the worker thread (ThreadDownloads).

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "components/file_digests.h"
#include "engine/download_data.h"
#include "engine/ini_reader.h"
#include "engine/running_action.h"
#include "engine/stall_watchdog.h"
#include "engine/worker_host.h"
#include "platform/folder_handle.h"
#include "transfer/download_url.h"
#include "transfer/location_order.h"

class TKeptDownload;

class TReleaseDownload {
public:
    // aWatchdog is armed while a file transfer runs; aProgress receives every
    // transfer's progress events. The record, the
    // host, the environment and the transfer must outlive the operation.
    TReleaseDownload(TDownloadData& aDownloadData, TWorkerHost& aHost, const TWorkerEnvironment& aEnvironment,
                     TRunningTransfer& aTransfer, TStallWatchdog& aWatchdog,
                     TDownLoadURL::TDownloadProgressEvent aProgress);
    TReleaseDownload(const TReleaseDownload&) = delete;
    TReleaseDownload& operator=(const TReleaseDownload&) = delete;

    void Run();

private:
    // aName as listed; aLocalName the same with "/" separators, relative to
    // aFolder; aSha256 the signed
    // [Checksum256] entry the file must match too, if any; aSize its [Size]
    // entry, if any, at which the transfer stops.
    void DownloadWithAttempts(TDownLoadURL& aAction, const TFolderHandle& aFolder, const std::string& aName,
                              const std::string& aLocalName, bool aResume, const std::string* aSha256,
                              std::optional<std::uint64_t> aSize);
    // Resume and skip: true when the file is already there, verified
    // (against aSha256 too when given): it then counts as done.
    bool SkipVerifiedFile(const std::string& aName, const TFolderHandle& aFolder,
                          const std::string& aLocalName, const TKeptDownload& aKept,
                          const std::string* aSha256);
    // A reply begins to fill the kept file of the current entry.
    void KeptReplyBegins(const TDownLoadURL& aSender) noexcept;
    // True when the SHA-1 text of aName in aFolder equals ArchivoHash and,
    // when aSha256 is given, its SHA-256 equals that text too; otherwise
    // aReason tells why. aChecked receives the identity of the file that was
    // judged. aAction's written digests are taken when they belong to that
    // very file at its size and hold the SHA-256 if one is asked for; else
    // the file is read here, once for both.
    bool CheckFileHash(const TFolderHandle& aFolder, const std::string& aName, TDownLoadURL& aAction,
                       const std::string* aSha256, std::string& aReason, TFileIdentity& aChecked);
    // After a complete download: the setup program, hashed once more through
    // a descriptor opened without following links, held in the record for
    // the install: none when the setup is not a listed file, and LaunchProblem
    // says why when it is but can no longer be read or no longer matches.
    void HoldVerifiedSetup(const TIniReader& aIni, const TFolderHandle& aFolder, bool aSha256);
    // See ReadCheckedInfoFile.
    std::optional<TIniReader> ReadInfoFile();

    TDownloadData& mDownloadData;
    TWorkerHost& mHost;
    const TWorkerEnvironment& mEnvironment;
    TRunningTransfer& mTransfer;
    TStallWatchdog& mWatchdog;
    TDownLoadURL::TDownloadProgressEvent mProgress;

    // The current entry's kept state in resume mode, and whether one of its
    // replies has begun in this run.
    const TKeptDownload* mKept = nullptr;
    bool mKeptBegun = false;
    // Every name the running download lists, before and after a ".rename"
    // move.
    std::set<std::string> mListedNames;
    // The release's Path and mirrors, best first; empty without mirrors,
    // when every attempt goes to Path as ever.
    std::optional<TLocationOrder> mLocations;
    std::string mLastLocation;
};
