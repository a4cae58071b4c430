// The release download: every listed file fetched with its attempts,
// verified and placed, resumed or skipped where the release allows it, and
// the setup program held for the install.
#include "engine/release_download.h"
#include "engine/fetch_options.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

#include "base/text.h"
#include "components/file_digests.h"
#include "engine/checked_info_file.h"
#include "engine/info_address.h"
#include "engine/info_file_format.h"
#include "engine/kept_download.h"
#include "engine/listed_size.h"
#include "engine/private_download.h"
#include "engine/release_signature.h"
#include "engine/safe_path.h"
#include "platform/posix_util.h"
#include "transfer/url_text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAttemptsPerFile = 3;

// Clears the stall timer again on every way out of a transfer.
class StallTimerScope {
public:
    StallTimerScope(TStallWatchdog& aWatchdog, TWorkerHost& aHost) : mWatchdog(aWatchdog), mHost(aHost)
    {
        mWatchdog.Arm();
        mHost.EnableStallTimer(true);
    }
    ~StallTimerScope()
    {
        mWatchdog.Disarm();
        mHost.EnableStallTimer(false);
    }
    StallTimerScope(const StallTimerScope&) = delete;
    StallTimerScope& operator=(const StallTimerScope&) = delete;

private:
    TStallWatchdog& mWatchdog;
    TWorkerHost& mHost;
};

}  // namespace

TReleaseDownload::TReleaseDownload(TDownloadData& aDownloadData, TWorkerHost& aHost,
                                   const TWorkerEnvironment& aEnvironment, TRunningTransfer& aTransfer,
                                   TStallWatchdog& aWatchdog, TDownLoadURL::TDownloadProgressEvent aProgress)
    : mDownloadData(aDownloadData),
      mHost(aHost),
      mEnvironment(aEnvironment),
      mTransfer(aTransfer),
      mWatchdog(aWatchdog),
      mProgress(std::move(aProgress))
{
}

// The release number is known only to the configuration that asked the
// service for it; a download reads the file without it.
std::optional<TIniReader> TReleaseDownload::ReadInfoFile()
{
    return ReadCheckedInfoFile(mDownloadData, mHost, mEnvironment.publicKey, "");
}

void TReleaseDownload::Run()
{
    mDownloadData.SetTotal(0);
    mDownloadData.SetAcumulado(0);
    mDownloadData.SetAcumuladosEnteros(0);
    mDownloadData.SetTAcumStart(0);
    mDownloadData.SetArchHeld(0);
    mDownloadData.SetAcumHeld(0);
    mDownloadData.SetVerifiedSetup(nullptr);
    mDownloadData.SetLaunchProblem("");
    const bool resume = mEnvironment.resume || mDownloadData.Resume();

    // The copy the configuration checked, checked again: the download trusts
    // only what is signed.
    const std::optional<TIniReader> read = ReadInfoFile();
    if (!read) {
        mDownloadData.SetResult(false);
        return;
    }
    const TIniReader& ini = *read;
    // Signed releases may list SHA-256 digests as well; each file must then
    // match both.
    const bool checkSha256 = !mEnvironment.publicKey.empty() && ini.SectionHasKeys(kChecksum256Section);
    std::int32_t total = 0;
    mListedNames.clear();
    while (ini.ValueExists(kDownloadsSection, FileKey(total + 1))) {
        ++total;
        // Names a private file must never take, whether the file is fetched
        // now or later.
        const std::string listed =
            LocalFileName(ini.ReadString(kDownloadsSection, FileKey(total), kTextDefault));
        mListedNames.insert(listed);
        mListedNames.insert(FinalPathOf(listed));
    }
    mDownloadData.SetTotal(total);
    mDownloadData.SetMostrarProgreso(true);
    mDownloadData.SetNumber(1);

    // One action for the whole release: its connection serves every file.
    TDownLoadURL action;
    action.SetDigestWhileWriting(true, checkSha256);
    // Above one, large files come in byte ranges side by side.
    action.SetConnections(ReleaseConnections(ini, mEnvironment.connections));
    // With mirrors, each attempt takes the best location of the run so far.
    mLocations.reset();
    if (std::vector<std::string> mirrors = ReleaseMirrors(ini, mDownloadData.ArchIniRemoto());
        !mirrors.empty()) {
        mirrors.insert(mirrors.begin(), mDownloadData.CarpetaOrigen());
        mLocations.emplace(std::move(mirrors));
    }
    action.SetOnDownloadProgress([this](TDownLoadURL& aSender, std::uint64_t aProgress,
                                        std::uint64_t aProgressMax, TURLDownloadStatus aStatusCode,
                                        const std::string& aStatusText, bool& aCancel) {
        if (mKept != nullptr && aStatusCode == TURLDownloadStatus::dsBeginDownloadData)
            KeptReplyBegins(aSender);
        mProgress(aSender, aProgress, aProgressMax, aStatusCode, aStatusText, aCancel);
    });
    const RunningAction running(mTransfer, action);
    // Held for the whole operation; opened at the first file, so that an
    // empty list needs no folder.
    std::optional<TFolderHandle> destination;

    bool goOn = true;
    do {
        if (mDownloadData.Cancelado())
            break;
        const std::string key = FileKey(mDownloadData.Number());
        if (!ini.ValueExists(kDownloadsSection, key)) {
            goOn = false;
        } else {
            mDownloadData.SetArchivoDown(ini.ReadString(kDownloadsSection, key, kTextDefault));
            mDownloadData.SetArchivoHash(ini.ReadString(kChecksumSection, key, kTextDefault));
            const std::string sha256 = checkSha256 ? ini.ReadString(kChecksum256Section, key, "") : "";
            if (IsBlank(mDownloadData.ArchivoDown())) {
                goOn = false;
            } else {
                const std::string name = mDownloadData.ArchivoDown();
                const std::string localName = LocalFileName(name);
                mHost.FileStarted(name, mDownloadData.Number(), mDownloadData.Total());
                // A server's info file may not have the user's own files copied.
                if (!IsLocationAllowed(mDownloadData.ArchIniRemoto(), mDownloadData.CarpetaOrigen())) {
                    mDownloadData.SetResult(false);
                    mHost.AttemptFailed(name, 1, LocationRefusedText(mDownloadData.CarpetaOrigen()));
                    break;
                }
                const auto target = JoinInside(mDownloadData.CarpetaDestino(), localName);
                if (!target) {
                    // A name that leads out of the destination folder fails
                    // its entry without a transfer.
                    mDownloadData.SetResult(false);
                    mHost.AttemptFailed(name, 1,
                                        "refusing file name " + name + ": " + RefusedNameReason(localName));
                    break;
                }
                if (!destination) {
                    try {
                        destination.emplace(mDownloadData.CarpetaDestino());
                    } catch (const std::exception& error) {
                        mDownloadData.SetResult(false);
                        mHost.AttemptFailed(name, 1, error.what());
                        break;
                    }
                }
                std::optional<std::uint64_t> size;
                try {
                    size = ListedSize(ini, key, name);
                } catch (const std::exception& error) {
                    // Without its bound a lying server could fill the disk:
                    // the entry fails without a transfer, like a refused name.
                    mDownloadData.SetResult(false);
                    mHost.AttemptFailed(name, 1, error.what());
                    break;
                }
                DownloadWithAttempts(action, *destination, name, localName, resume,
                                     checkSha256 ? &sha256 : nullptr, size);
                if (!mDownloadData.Result())
                    break;
                mDownloadData.SetAcumuladosEnteros(mDownloadData.Acumulado());
                mDownloadData.SetAcumHeld(mDownloadData.AcumHeld()
                                          + static_cast<double>(mDownloadData.ArchHeld()));
                mDownloadData.SetArchHeld(0);
            }
        }
        mDownloadData.SetNumber(mDownloadData.Number() + 1);
    } while (goOn);
    if (destination && mDownloadData.Result() && !mDownloadData.Cancelado())
        HoldVerifiedSetup(ini, *destination, checkSha256);
}

// Gives one listed file its attempts; Result tells whether it ended verified
// and placed. Each attempt writes a file of its own under a private name (in
// resume mode the kept partial file), which takes the listed name only once
// its checksum matched: a failed attempt leaves an earlier file there as it
// was.
void TReleaseDownload::DownloadWithAttempts(TDownLoadURL& aAction, const TFolderHandle& aFolder,
                                            const std::string& aName, const std::string& aLocalName,
                                            bool aResume, const std::string* aSha256,
                                            std::optional<std::uint64_t> aSize)
{
    const std::string source = mDownloadData.CarpetaOrigen() + "/" + aLocalName;
    mDownloadData.SetTStart(0);
    mDownloadData.SetRedirect(false);
    mDownloadData.SetURLRedirected("");

    // In resume mode the transfer fills a kept file, which becomes the listed
    // file once it is complete and verified.
    std::optional<TKeptDownload> kept;
    if (aResume) {
        kept.emplace(aFolder, aLocalName, source, mDownloadData.ArchivoHash());
        if (SkipVerifiedFile(aName, aFolder, aLocalName, *kept, aSha256))
            return;
    }
    struct KeptScope {
        const TKeptDownload*& mSlot;
        ~KeptScope() { mSlot = nullptr; }
    } keptScope{mKept};
    mKept = kept ? &*kept : nullptr;
    mKeptBegun = false;
    aAction.SetByteLimit(aSize);
    aAction.SetExpectedSize(aSize);
    const auto listed = [this](const std::string& aCandidate) { return mListedNames.count(aCandidate) > 0; };

    int attempts = 0;
    do {
        ++attempts;
        std::string reason;
        const std::string location = mLocations ? mLocations->Next() : mDownloadData.CarpetaOrigen();
        try {
            const std::string redirected = mDownloadData.URLRedirected();
            if (mLocations) {
                // A redirect holds for the location that sent it only.
                if (location != mLastLocation) {
                    mDownloadData.SetRedirect(false);
                    mDownloadData.SetURLRedirected("");
                }
                mLastLocation = location;
                aAction.SetURL(mDownloadData.Redirect() && !redirected.empty() ? redirected
                                                                               : location + "/" + aLocalName);
            } else {
                aAction.SetURL(mDownloadData.Redirect() && !redirected.empty() ? redirected : source);
            }
            // Made at each attempt, and gone at its end unless it was placed.
            std::optional<TPrivateDownload> fresh;
            TResumePoint point;
            std::string written;
            if (kept) {
                point = kept->Load();
                written = kept->PartialName();
                aAction.SetFilename(kept->PartialPath());
            } else {
                fresh.emplace(aFolder, aLocalName, listed);
                written = fresh->Name();
                aAction.SetFilename(fresh->Path());
            }
            // The file the transfer writes, so that only it can be judged
            // and placed.
            std::optional<TFileIdentity> opened;
            aAction.SetTargetOpener([&] {
                UniqueFd fd = kept ? kept->OpenForTransfer(point) : fresh->TakeForWriting();
                opened = IdentityOf(fd.Get());
                return fd;
            });
            aAction.SetResume(kept ? std::optional<TResumePoint>(point) : std::nullopt);
            {
                StallTimerScope stallTimer(mWatchdog, mHost);
                aAction.ExecuteTarget();
            }
            TFileIdentity checked;
            bool good = CheckFileHash(aFolder, written, aAction, aSha256, reason, checked);
            if (good && (!opened || checked != *opened)) {
                good = false;
                reason = "cannot place " + aName + ": it was replaced after it was written";
            }
            // Bytes that do not match are not worth resuming.
            if (!good && kept)
                kept->Forget();
            mDownloadData.SetResult(good);
            // No cached copy to drop: transfers always go to the server.
            if (good) {
                if (kept)
                    kept->Place(checked);
                else
                    PlaceVerified(aFolder, written, aLocalName, checked, &*fresh);
            }
        } catch (const std::exception& error) {
            mDownloadData.SetResult(false);
            reason = error.what();
            if (mDownloadData.Redirect())
                reason += " (redirected to " + mDownloadData.URLRedirected() + ")";
            // A server that will not give the rest gets asked for all of it next.
            if (kept && aAction.RangeRefused())
                kept->Forget();
        }
        if (mDownloadData.Result())
            mHost.FileVerified(aName);
        else if (!mDownloadData.Cancelado())
            mHost.AttemptFailed(aName, attempts, reason);  // a cancel is reported as such, not as a failure
        // A redirect to be followed is no failure of the location.
        if (mLocations && !mDownloadData.Result() && !mDownloadData.Cancelado() && !mDownloadData.Redirect())
            mLocations->Failed(location);
    } while (!mDownloadData.Result() && attempts < kAttemptsPerFile && !mDownloadData.Cancelado());
    aAction.SetByteLimit(std::nullopt);
    aAction.SetExpectedSize(std::nullopt);
}

bool TReleaseDownload::CheckFileHash(const TFolderHandle& aFolder, const std::string& aName,
                                     TDownLoadURL& aAction, const std::string* aSha256, std::string& aReason,
                                     TFileIdentity& aChecked)
{
    const std::string expected = mDownloadData.ArchivoHash();
    const std::optional<TFileDigestTexts> written = aAction.TakeWrittenDigest();
    const auto& writtenFile = aAction.WrittenFile();
    const UniqueFd file = aFolder.OpenForReading(aName);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        throw std::runtime_error("cannot read " + aName + ": " + ErrnoText(errno));
    aChecked = TFileIdentity{info.st_dev, info.st_ino};
    const bool same = written && (!aSha256 || !written->sha256.empty()) && writtenFile
                      && aChecked == writtenFile->identity
                      && static_cast<std::uint64_t>(info.st_size) == writtenFile->size;
    // Both digests from one read of the file when both are asked for.
    const TFileDigestTexts actual =
        same ? *written : DescriptorDigestTexts(file.Get(), aName, aSha256 != nullptr);
    if (expected != actual.sha1) {
        aReason = "checksum mismatch for " + mDownloadData.ArchivoDown() + ": expected " + expected + ", got "
                  + actual.sha1;
        return false;
    }
    if (aSha256 && !Sha256TextMatches(*aSha256, actual.sha256)) {
        aReason = "SHA-256 mismatch for " + mDownloadData.ArchivoDown() + ": expected " + *aSha256 + ", got "
                  + actual.sha256;
        return false;
    }
    return true;
}

void TReleaseDownload::HoldVerifiedSetup(const TIniReader& aIni, const TFolderHandle& aFolder, bool aSha256)
{
    const std::string setup = mDownloadData.ArchSetup();
    if (IsBlank(setup))
        return;
    const std::string setupName = LocalFileName(setup);
    for (std::int32_t number = 1; number <= mDownloadData.Total(); ++number) {
        const std::string key = FileKey(number);
        if (FinalPathOf(LocalFileName(aIni.ReadString(kDownloadsSection, key, kTextDefault))) != setupName)
            continue;
        const auto path = JoinInside(mDownloadData.CarpetaDestino(), setupName);
        if (!path)
            return;
        try {
            auto held = std::make_shared<TVerifiedProgram>(
                TVerifiedProgram{TVerifiedFile(aFolder.OpenForReading(setupName), *path), setupName,
                                 aIni.ReadString(kChecksumSection, key, kTextDefault),
                                 aSha256 ? aIni.ReadString(kChecksum256Section, key, "") : ""});
            const TFileDigestTexts digests = DescriptorDigestTexts(held->file.Fd(), setupName, aSha256);
            if (digests.sha1 == held->sha1 && (!aSha256 || Sha256TextMatches(held->sha256, digests.sha256)))
                mDownloadData.SetVerifiedSetup(std::move(held));
            else
                mDownloadData.SetLaunchProblem("it was replaced after it was verified");
        } catch (const std::exception& error) {
            // Nothing held: the install says why.
            mDownloadData.SetLaunchProblem(error.what());
        }
        return;
    }
}

bool TReleaseDownload::SkipVerifiedFile(const std::string& aName, const TFolderHandle& aFolder,
                                        const std::string& aLocalName, const TKeptDownload& aKept,
                                        const std::string* aSha256)
{
    const auto size =
        VerifiedFileSize(aFolder, FinalPathOf(aLocalName), mDownloadData.ArchivoHash(), aSha256);
    if (!size)
        return false;
    aKept.Forget();
    // Done without a byte of this run: the overall figure counts it, the
    // estimates do not.
    mDownloadData.SetArchProgreso(*size);
    mDownloadData.SetArchProgresoMax(*size);
    mDownloadData.SetArchHeld(*size);
    mDownloadData.SetAcumulado(mDownloadData.AcumuladosEnteros() + static_cast<double>(*size));
    mDownloadData.SetResult(true);
    mHost.FileVerified(aName);
    mHost.PostProgress();
    return true;
}

void TReleaseDownload::KeptReplyBegins(const TDownLoadURL& aSender) noexcept
{
    try {
        mKept->Remember(aSender.ReplyValidator());
    } catch (const std::exception&) {
        // Without a state the bytes cannot be resumed, but this attempt goes
        // on. Forgetting a validator never throws.
        mKept->Remember("");
    }
    // This run fetched everything above the lowest start of its replies.
    const std::uint64_t held = aSender.ResumedAt();
    if (!mKeptBegun || held < mDownloadData.ArchHeld())
        mDownloadData.SetArchHeld(held);
    mKeptBegun = true;
}
