#pragma once
// The launch operations: start the newer wizard the configuration fetched, or
// the setup program the download verified. Runs on the worker thread
// (ThreadDownloads).

#include <string>
#include <vector>

#include "engine/download_data.h"
#include "engine/worker_host.h"
#include "platform/folder_handle.h"

class TLaunchOperation {
public:
    // The record and the environment (whose shellOpen is set) must outlive
    // the operation.
    TLaunchOperation(TDownloadData& aDownloadData, const TWorkerEnvironment& aEnvironment);
    TLaunchOperation(const TLaunchOperation&) = delete;
    TLaunchOperation& operator=(const TLaunchOperation&) = delete;

    void RunDownloaderLaunch();
    void RunInstall();

private:
    // "" when aProgram may start now: aFolder's entry at its name is still
    // the held file, which is ours, of its size and mode (the execute bit
    // added through the descriptor), and, with aRehash, still has its
    // digests. Else why not.
    static std::string LaunchProblem(TVerifiedProgram& aProgram, const TFolderHandle& aFolder, bool aRehash);
    void OpenWithShell(const std::string& aPath, const std::vector<std::string>& aArgs, int aFd);

    TDownloadData& mDownloadData;
    const TWorkerEnvironment& mEnvironment;
};
