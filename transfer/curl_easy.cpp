#include "transfer/curl_easy.h"

#include <cstdlib>

TTrustSources TrustSourcesFrom(const TEnvironmentReader& aEnvironment)
{
    const auto named = [&aEnvironment](const char* aName) {
        std::optional<std::string> value = aEnvironment(aName);
        return value ? *value : std::string();
    };
    TTrustSources sources;
    sources.bundle = named("CURL_CA_BUNDLE");
    if (!sources.bundle.empty())
        return sources;
    sources.bundle = named("SSL_CERT_FILE");
    sources.folder = named("SSL_CERT_DIR");
    return sources;
}

void SetCommonOptions(CURL* aEasy)
{
    curl_easy_setopt(aEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(aEasy, CURLOPT_USERAGENT, kUserAgent.c_str());
    // A proxy's CONNECT reply is not the server's reply.
    curl_easy_setopt(aEasy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // An abort during a slow name lookup would otherwise wait for curl's
    // resolver thread to finish (seconds with a DNS server that never
    // answers); this lets curl leave that thread behind.
    curl_easy_setopt(aEasy, CURLOPT_QUICK_EXIT, 1L);

    // Read at each transfer: a private CA named after start-up counts too.
    const TTrustSources trust = TrustSourcesFrom([](const char* aName) -> std::optional<std::string> {
        const char* value = std::getenv(aName);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    if (!trust.bundle.empty())
        curl_easy_setopt(aEasy, CURLOPT_CAINFO, trust.bundle.c_str());
    if (!trust.folder.empty())
        curl_easy_setopt(aEasy, CURLOPT_CAPATH, trust.folder.c_str());
}
