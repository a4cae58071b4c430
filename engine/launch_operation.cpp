// The launches: the newer wizard the configuration fetched, and the
// release's setup program the download verified.
#include "engine/launch_operation.h"

#include <cerrno>
#include <memory>
#include <stdexcept>

#include <unistd.h>

#include "components/file_digests.h"
#include "engine/private_download.h"
#include "engine/release_signature.h"
#include "engine/safe_path.h"
#include "engine/thread_downloads.h"
#include "platform/posix_util.h"
#include "platform/text.h"

namespace {

constexpr const char* kNotVerifiedHere = "it is not a file this run verified";

}  // namespace

TLaunchOperation::TLaunchOperation(TDownloadData& aDownloadData, const TWorkerEnvironment& aEnvironment)
    : mDownloadData(aDownloadData), mEnvironment(aEnvironment)
{
}

void TLaunchOperation::OpenWithShell(const std::string& aPath, const std::vector<std::string>& aArgs, int aFd)
{
    std::vector<std::string> environment;
    if (mDownloadData.Operacion() == TWebOperation::twoDownloader)
        environment.push_back(std::string(kSelfUpdatedVariable) + "=1");
    mEnvironment.shellOpen(aPath, aArgs, environment, aFd);
}

std::string TLaunchOperation::LaunchProblem(TVerifiedProgram& aProgram, const TFolderHandle& aFolder,
                                            bool aRehash)
{
    // The name first: what the user sees there is what they expect to run.
    if (std::string problem = NameStillLeadsTo(aFolder, aProgram.localName, aProgram.file); !problem.empty())
        return problem;
    // The execute bit before the last look, so that the look sees the mode
    // the program starts with.
    if (aProgram.file.IsProgram())
        if (std::string problem = aProgram.file.MakeRunnable(); !problem.empty())
            return problem;
    if (std::string problem = aProgram.file.Recheck(); !problem.empty())
        return problem;
    if (!aRehash)
        return "";
    if (::lseek(aProgram.file.Fd(), 0, SEEK_SET) != 0)
        return "cannot read it again: " + ErrnoText(errno);
    TFileDigestTexts digests;
    try {
        digests = DescriptorDigestTexts(aProgram.file.Fd(), aProgram.localName, !aProgram.sha256.empty());
    } catch (const std::exception& error) {
        return error.what();
    }
    if (digests.sha1 != aProgram.sha1)
        return "it no longer matches its checksum";
    if (!aProgram.sha256.empty() && !Sha256TextMatches(aProgram.sha256, digests.sha256))
        return "it no longer matches its SHA-256";
    return "";
}

void TLaunchOperation::RunDownloaderLaunch()
{
    mDownloadData.SetLaunchProblem("");
    const std::string name = mDownloadData.ArchivoDownloader();
    if (mDownloadData.Cancelado() || IsBlank(name))
        return;
    if (!IsPlainFileName(name))
        throw std::runtime_error("refusing wizard name " + name);
    const std::shared_ptr<TVerifiedProgram> wizard = mDownloadData.VerifiedWizard();
    const std::shared_ptr<const TFolderHandle> folder = mDownloadData.PrivateFolder();
    if (!wizard || !folder) {
        mDownloadData.SetArchivoDownloader(ThreadDownloads::GetTempFolder(ThreadDownloads::kTempSubFolder)
                                           + name);
        mDownloadData.SetLaunchProblem(kNotVerifiedHere);
        mDownloadData.SetResult(false);
        return;
    }
    mDownloadData.SetArchivoDownloader(wizard->file.Path());
    // Fetched and checked by the configuration just before, without a page
    // to wait on: its digest is not taken again.
    if (std::string problem = LaunchProblem(*wizard, *folder, false); !problem.empty()) {
        mDownloadData.SetLaunchProblem(problem);
        mDownloadData.SetResult(false);
        return;
    }
    OpenWithShell(wizard->file.Path(), mEnvironment.wizardArguments, wizard->file.Fd());
}

void TLaunchOperation::RunInstall()
{
    const std::string setup = mDownloadData.ArchSetup();
    if (mDownloadData.Cancelado() || IsBlank(setup))
        return;
    const std::string localName = LocalFileName(setup);
    const auto path = JoinInside(mDownloadData.CarpetaDestino(), localName);
    if (!path)
        throw std::runtime_error("refusing setup name " + setup);
    // Every component examined without following a link: the name must still
    // be the regular file the download placed there, not a link planted since.
    const TFolderHandle folder(mDownloadData.CarpetaDestino());
    if (folder.EntryIdentity(localName) && !folder.IsRegularFile(localName))
        throw std::runtime_error("refusing setup name " + setup + ": it is not a regular file");
    mDownloadData.SetArchSetup(*path);
    // Started only as the download verified it, from the descriptor held
    // since: never whatever the name leads to by now. Without one, the
    // download may have said why.
    const std::shared_ptr<TVerifiedProgram> held = mDownloadData.VerifiedSetup();
    const std::string notHeld = mDownloadData.LaunchProblem();
    mDownloadData.SetLaunchProblem("");
    std::string problem = !held || held->localName != localName || held->file.Path() != *path
                              ? (held || notHeld.empty() ? kNotVerifiedHere : notHeld)
                              : LaunchProblem(*held, folder, mEnvironment.rehashSetup);
    if (!problem.empty()) {
        mDownloadData.SetLaunchProblem(std::move(problem));
        mDownloadData.SetResult(false);
        return;
    }
    OpenWithShell(*path, {}, held->file.Fd());
}
