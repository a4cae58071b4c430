#pragma once
// What the worker and its operations take from the controlling side: the
// host's callbacks and the process's environment.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/download_data.h"

// Why an operation ended before its work was done, for a front end that
// explains it; the record's Result is false in each case.
enum class TEarlyEnd {
    NoInfoAddress,         // nothing built in, no INIConfig and no release number
    ServiceGaveNoAddress,  // aDetail: the release number asked for, "" for the built-in service
    PrivateFolderRefused,  // aDetail: why the private temporary folder cannot be trusted
    InfoFileNotFetched,    // aDetail: the transfer's reason
    InfoFileTruncated,     // read in part only
    // A vendor key is built in and the info file's signature is missing or
    // invalid; aDetail: why. Also reported by a download whose local copy no
    // longer matches its signature.
    InfoSignatureRefused,
    // A vendor key is built in and the signature is valid, but the file is
    // not the one for this address or release number, or it is older than
    // one accepted before for this address; aDetail: why.
    SignedInfoRefused,
};

// What the controlling side provides. Members are called on the worker thread
// (EnableStallTimer(false) also from the thread that calls CancelDownload) and
// must not block.
class TWorkerHost {
public:
    virtual ~TWorkerHost() = default;
    // Tells the window to read the record again (the progress message).
    virtual void PostProgress() noexcept = 0;
    // The worker's own stall timer is armed (a transfer runs) or disarmed;
    // for a log or a test; the host need not run anything.
    virtual void EnableStallTimer(bool /*aEnabled*/) noexcept {}

    // Reports for a log or a terminal; the window needs none of them.
    virtual void FileStarted(const std::string& /*aFileName*/, std::int32_t /*aNumber*/,
                             std::int32_t /*aTotal*/) noexcept
    {
    }
    virtual void AttemptFailed(const std::string& /*aFileName*/, int /*aAttempt*/,
                               const std::string& /*aReason*/) noexcept
    {
    }
    virtual void FileVerified(const std::string& /*aFileName*/) noexcept {}
    // Why the configuration ended without an info file; see TEarlyEnd for
    // what aDetail holds.
    virtual void OperationEndedEarly(TEarlyEnd /*aWhy*/, const std::string& /*aDetail*/) noexcept {}
    // The info file's [General] Version (aText, as read) is not a whole
    // number that fits: no newer wizard is looked for, the release goes on.
    virtual void VersionUnreadable(const std::string& /*aText*/) noexcept {}
};

// Starts a program or document as the desktop's "open" verb does. aEnvironment
// holds extra NAME=VALUE entries for the started program. aFd, when not -1,
// is the verified file held open at aPath, checked again just before: a
// program is started from it, never by aPath (ShellOpenDescriptor).
using TShellOpen = std::function<void(const std::string& aPath, const std::vector<std::string>& aArgs,
                                      const std::vector<std::string>& aEnvironment, int aFd)>;

// Set in the environment of a wizard started by a self-update, so that it does
// not update itself again: a server that announces a newer version but still
// serves the old wizard would otherwise start an endless chain of wizards.
inline constexpr const char* kSelfUpdatedVariable = "DOWNLOADER_SELF_UPDATED";

inline constexpr std::chrono::milliseconds kDefaultStallTimerInterval{10000};

// What the worker takes from the process; tests replace the clock, the pause
// and the launcher.
struct TWorkerEnvironment {
    std::string firstArgument;                 // first positional command-line argument
    std::function<std::string()> embeddedURL;  // empty: the address built into the program
    std::function<std::uint32_t()> tickCount;  // empty: the monotonic millisecond clock
    std::chrono::milliseconds configurationPause{1000};
    // How often the worker's stall timer looks at a running transfer.
    std::chrono::milliseconds stallTimerInterval{kDefaultStallTimerInterval};
    TShellOpen shellOpen;                           // empty: platform ShellOpen, not waited for
    std::vector<std::string> wizardArguments{"1"};  // given to a newer wizard
    bool selfUpdateAllowed = true;                  // false in a wizard started by a self-update
    bool resume = false;  // resume and skip for every release, not only for those that ask
    int connections = 0;  // 1-16: connections per release whatever it says; 0: as it says
    // The vendor's minisign key line (DOWNLOADER_PUBLIC_KEY). Empty: releases
    // are not signed, and no signature is fetched or checked.
    std::string publicKey;
    // Hash the setup program once more, through its held descriptor, just
    // before it starts: a window waits for a click meanwhile, while the
    // silent mode starts it right after its check.
    bool rehashSetup = true;
    // Tests: runs on the worker thread as each operation begins, where it may
    // throw what an operation could.
    std::function<void(TWebOperation aOperation)> operationSeam;

    // The environment of this process: the first positional argument is the
    // release number, kSelfUpdatedVariable forbids another self-update, and
    // a newer wizard gets aArguments (the command line without the program's
    // name) followed by "1", so that it serves the same release; the key is
    // the one built in.
    static TWorkerEnvironment FromProcess(const std::string& aFirstArgument,
                                          const std::vector<std::string>& aArguments = {});

    // The tick count by tickCount, else by the monotonic clock.
    std::uint32_t Now() const;
};
