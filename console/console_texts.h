#pragma once
// Every line the silent mode prints, word for word. Texts that came from a
// server or a file are passed in as they are; the printer makes them safe.
// Lines go through the catalogue (console_catalogue.h): without translations
// built in they read exactly as written here.

#include <cstdint>
#include <string>

#include "console/console_catalogue.h"

namespace console_texts {

inline constexpr const char* kConnecting = "connecting";
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kNoInfoAddress =
    "not connected: no info file address (set INIConfig, or give a release number)";
inline constexpr const char* kServiceGaveNoAddress =
    "not connected: the info service gave no info file address";
inline constexpr const char* kNoSetupListed = "no setup program listed";

inline std::string ServiceGaveNoAddressFor(const std::string& aRelease)
{
    return FillText(ConsoleText("not connected: the info service gave no info file address for release %1"),
                    {aRelease});
}
inline std::string CannotFetchInfoFile(const std::string& aAddress)
{
    return FillText(ConsoleText("not connected: cannot fetch the info file %1"), {aAddress});
}
// An error ended the configuration midway; aWhy is its text.
inline std::string ConfigurationFailed(const std::string& aWhy)
{
    return "not connected: " + aWhy;
}
inline std::string PrivateFolderRefused(const std::string& aWhy)
{
    return FillText(ConsoleText("not connected: refusing the private temporary folder: %1"), {aWhy});
}
inline std::string VersionUnreadable(const std::string& aVersion)
{
    return FillText(
        ConsoleText("the info file's Version \"%1\" could not be read: no newer wizard is looked for"),
        {aVersion});
}
// A build with a vendor key refused the info file; aWhy says how.
inline std::string InfoSignatureRefused(const std::string& aWhy)
{
    return FillText(ConsoleText("the info file's signature is missing or invalid (%1)"), {aWhy});
}
// A build with a vendor key refused a genuine info file that does not belong
// where it was found or is older than one accepted there; aWhy says how.
inline std::string SignedInfoRefused(const std::string& aWhy)
{
    return FillText(ConsoleText("refusing the signed info file: %1"), {aWhy});
}
inline std::string StartingNewerWizard(const std::string& aNotice)
{
    return FillText(ConsoleText("%1: starting the newer wizard"), {aNotice});
}
// aWhy: why it was refused before its start; "" when the start itself failed.
inline std::string CannotStartNewerWizard(const std::string& aPath, const std::string& aWhy = "")
{
    return aWhy.empty() ? FillText(ConsoleText("cannot start the newer wizard %1"), {aPath})
                        : FillText(ConsoleText("cannot start the newer wizard %1: %2"), {aPath, aWhy});
}
inline std::string Destination(const std::string& aFolder)
{
    return FillText(ConsoleText("destination %1"), {aFolder});
}
inline std::string FolderProblem(const std::string& aProblem, const std::string& aFolder)
{
    return aProblem + " (" + aFolder + ")";
}
inline std::string Downloading(const std::string& aName, std::int32_t aNumber, std::int32_t aTotal)
{
    return FillText(ConsoleText("downloading %1 (%2 of %3)"),
                    {aName, std::to_string(aNumber), std::to_string(aTotal)});
}
inline std::string AttemptFailed(const std::string& aName, int aAttempt, const std::string& aReason)
{
    return FillText(ConsoleText("attempt %1 of %2 failed: %3"), {std::to_string(aAttempt), aName, aReason});
}
inline std::string Verified(const std::string& aName)
{
    return FillText(ConsoleText("verified %1"), {aName});
}
// aWhy: the error that ended the download, "" when its attempts said why.
inline std::string DownloadFailedAt(const std::string& aName, const std::string& aWhy = "")
{
    if (aWhy.empty())
        return FillText(ConsoleText("download failed at %1"), {aName});
    // An error may come before the first file.
    const bool named = aName.find_first_not_of(' ') != std::string::npos;
    return (named ? FillText(ConsoleText("download failed at %1"), {aName}) : std::string("download failed"))
           + ": " + aWhy;
}
// A failure's line with what went wrong after it ("(HTTP 404 Not Found)",
// transfer/failure_cause.h); the line alone when nothing tells.
inline std::string WithCause(const std::string& aLine, const std::string& aCause)
{
    return aCause.empty() ? aLine : aLine + " " + aCause;
}
inline std::string AllVerifiedIn(const std::string& aFolder)
{
    return FillText(ConsoleText("all files verified in %1"), {aFolder});
}
// aWhy as for CannotStartNewerWizard.
inline std::string CannotStartSetup(const std::string& aPath, const std::string& aWhy = "")
{
    return aWhy.empty() ? FillText(ConsoleText("cannot start the setup program %1"), {aPath})
                        : FillText(ConsoleText("cannot start the setup program %1: %2"), {aPath, aWhy});
}
inline std::string StartedSetup(const std::string& aPath)
{
    return FillText(ConsoleText("started %1"), {aPath});
}

}  // namespace console_texts
