#include "engine/fetch_options.h"

#include <string>

#include "transfer/download_url.h"
#include "transfer/url_text.h"

#include "platform/text.h"

int ConnectionsFromText(std::string_view aText)
{
    while (!aText.empty() && (aText.front() == ' ' || aText.front() == '\t'))
        aText.remove_prefix(1);
    while (!aText.empty() && (aText.back() == ' ' || aText.back() == '\t'))
        aText.remove_suffix(1);
    if (aText.empty() || aText.size() > 2 || aText.find_first_not_of("0123456789") != std::string_view::npos)
        return 1;
    const int count = std::stoi(std::string(aText));
    return count >= 1 && count <= TDownLoadURL::kMostConnections ? count : 1;
}

int ReleaseConnections(const TIniReader& aIni, int aOverride)
{
    if (aOverride > 0)
        return aOverride <= TDownLoadURL::kMostConnections ? aOverride : 1;
    return ConnectionsFromText(aIni.ReadString(kConnectionsSection, kConnectionsKey, ""));
}

std::vector<std::string> ReleaseMirrors(const TIniReader& aIni, const std::string& aInfoAddress)
{
    std::vector<std::string> mirrors;
    for (int number = 1;; ++number) {
        const std::string key = std::string(kMirrorKeyPrefix) + std::to_string(number);
        if (!aIni.ValueExists(kConnectionsSection, key))
            break;
        const std::string mirror = aIni.ReadString(kConnectionsSection, key, "");
        if (!IsBlank(mirror) && IsLocationAllowed(aInfoAddress, mirror))
            mirrors.push_back(mirror);
    }
    return mirrors;
}
