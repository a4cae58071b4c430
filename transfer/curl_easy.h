#pragma once
// What every curl transfer of this program shares: the handle's owner and the
// settings that do not depend on what is fetched.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "downloader_version.h"

struct CurlEasyDeleter {
    void operator()(CURL* aHandle) const noexcept { curl_easy_cleanup(aHandle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlMultiDeleter {
    void operator()(CURLM* aHandle) const noexcept { curl_multi_cleanup(aHandle); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

inline const std::string kUserAgent = std::string("Downloader/") + kDownloaderVersion;

// The certificates a TLS transfer trusts, as the curl tool picks them: the
// bundle CURL_CA_BUNDLE names; else the bundle SSL_CERT_FILE names and the
// folder (hashed names, c_rehash) SSL_CERT_DIR names; empty ones are unset.
// Both empty: the system's store, as libcurl was built to find it.
struct TTrustSources {
    std::string bundle;  // CURLOPT_CAINFO
    std::string folder;  // CURLOPT_CAPATH
    bool operator==(const TTrustSources&) const = default;
};
using TEnvironmentReader = std::function<std::optional<std::string>(const char* aName)>;
TTrustSources TrustSourcesFrom(const TEnvironmentReader& aEnvironment);

// No signals (transfers run on worker threads), our user agent, no proxy
// CONNECT reply taken for the server's, no wait for a slow name lookup when
// the transfer is ended, and the trusted certificates the environment names.
void SetCommonOptions(CURL* aEasy);
