// The info file's local copy as the operations read it: with a vendor key
// only once its signature and its place have been checked.
#include "engine/checked_info_file.h"

#include "engine/release_signature.h"
#include "engine/signed_info_freshness.h"
#include "platform/text.h"

namespace {

// The local copy through the private folder's descriptor when it lies
// there, as it does after a configuration; else by its name.
TIniReader ReadInfoCopy(const TFolderHandle* aFolder, const std::string& aLocal)
{
    if (aFolder == nullptr || !aLocal.starts_with(aFolder->Path()))
        return TIniReader(aLocal);
    try {
        const UniqueFd file = aFolder->OpenForReading(aLocal.substr(aFolder->Path().size()));
        return TIniReader::FromDescriptor(file.Get());
    } catch (const std::exception&) {
        return TIniReader::FromBytes("");  // missing or unusable: every key is missing
    }
}

}  // namespace

std::optional<TIniReader> ReadCheckedInfoFile(TDownloadData& aDownloadData, TWorkerHost& aHost,
                                              const std::string& aPublicKey, const std::string& aReleaseAsked)
{
    const std::string local = aDownloadData.ArchIniLocal();
    if (aPublicKey.empty())
        return ReadInfoCopy(aDownloadData.PrivateFolder().get(), local);
    std::string problem;
    std::string comment;
    auto ini = ReadSignedInfoFile(aPublicKey, local, local + ".minisig", problem, &comment);
    if (!ini) {
        aHost.OperationEndedEarly(TEarlyEnd::InfoSignatureRefused, problem);
        return ini;
    }
    // Genuine is not enough: an older release's genuine file served here, or
    // an older copy of this one, would be believed as well.
    const std::string address = aDownloadData.ArchIniRemoto();
    std::uint64_t timestamp = 0;
    auto refusal = SignedInfoMismatch(*ini, comment, address, aReleaseAsked, timestamp);
    if (!refusal)
        refusal = AcceptSignedTimestamp(address, timestamp);
    if (refusal) {
        aHost.OperationEndedEarly(TEarlyEnd::SignedInfoRefused, *refusal);
        return std::nullopt;
    }
    return ini;
}
