/*
 * Reads how a release's files are fetched from its parsed info file: the number of parallel
 * connections, which the user may override, and the mirror folders, filtered by the info file's
 * own address.
 */
#include "engine/fetch_options.h"

#include <string>

#include "base/text.h"
#include "engine/info_file_format.h"
#include "transfer/download_url.h"
#include "transfer/url_text.h"

int ConnectionsFromText(std::string_view aText)
{
    while (!aText.empty() && (aText.front() == ' ' || aText.front() == '\t'))
        aText.remove_prefix(1);
    while (!aText.empty() && (aText.back() == ' ' || aText.back() == '\t'))
        aText.remove_suffix(1);
    // At most two digits, so stoi cannot overflow. " 7 " gives 7, while "-2", "100" or "x" give 1.
    if (aText.empty() || aText.size() > 2 || aText.find_first_not_of("0123456789") != std::string_view::npos)
        return 1;
    const int count = std::stoi(std::string(aText));
    return count >= 1 && count <= TDownLoadURL::kMostConnections ? count : 1;
}

int ReleaseConnections(const TIniReader& aIni, int aOverride)
{
    if (aOverride > 0)
        return aOverride <= TDownLoadURL::kMostConnections ? aOverride : 1;
    return ConnectionsFromText(aIni.ReadString(kDownloadsSection, kConnectionsKey, ""));
}

std::vector<std::string> ReleaseMirrors(const TIniReader& aIni, const std::string& aInfoAddress)
{
    std::vector<std::string> mirrors;
    // The scan stops at the first missing number: with Mirror1 and Mirror3 only, Mirror1 alone is
    // read. A blank or refused entry is skipped without ending the scan.
    for (std::size_t number = 1;; ++number) {
        const std::string key = MirrorKey(number);
        if (!aIni.ValueExists(kDownloadsSection, key))
            break;
        const std::string mirror = aIni.ReadString(kDownloadsSection, key, "");
        if (!IsBlank(mirror) && IsLocationAllowed(aInfoAddress, mirror))
            mirrors.push_back(mirror);
    }
    return mirrors;
}
