#pragma once
// The configuration operation: finds, fetches and reads the info file into
// the record, and fetches a newer wizard it offers. Runs on the worker
// thread (ThreadDownloads).

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "engine/download_data.h"
#include "engine/ini_reader.h"
#include "engine/running_action.h"
#include "engine/worker_host.h"
#include "transfer/download_url.h"

class TConfigurationOperation {
public:
    // aPause waits the environment's configurationPause, or less once
    // cancelled; the record, the host, the environment and the transfer must
    // outlive the operation.
    TConfigurationOperation(TDownloadData& aDownloadData, TWorkerHost& aHost,
                            const TWorkerEnvironment& aEnvironment, TRunningTransfer& aTransfer,
                            std::function<void()> aPause);
    TConfigurationOperation(const TConfigurationOperation&) = delete;
    TConfigurationOperation& operator=(const TConfigurationOperation&) = delete;

    void Run();

private:
    // The info file's address; aWhyEmpty tells what to report when it is blank.
    std::string GetInfoFileURL(TEarlyEnd& aWhyEmpty, std::string& aDetail);
    // Fetches the info file's signature beside its local copy. False, reported
    // as TEarlyEnd::InfoSignatureRefused, when it cannot be fetched.
    bool FetchInfoSignature(TDownLoadURL& aAction, const std::string& aInfoAddress);
    // See ReadCheckedInfoFile.
    std::optional<TIniReader> ReadInfoFile();
    // With a key: true when the fetched wizard, hashed through the descriptor
    // it is later started from, matches the signed DownloaderSHA256;
    // otherwise UpdateRefused says why.
    bool WizardMatchesSignedDigest(const TIniReader& aIni, TVerifiedProgram& aWizard);
    void PauseAfterConfiguration();

    TDownloadData& mDownloadData;
    TWorkerHost& mHost;
    const TWorkerEnvironment& mEnvironment;
    TRunningTransfer& mTransfer;
    const std::atomic<bool>& mTerminated;
    std::function<void()> mPause;
    // The release number asked of the info service, "" when the address was
    // found another way.
    std::string mReleaseAsked;
};
