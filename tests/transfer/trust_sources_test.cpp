// Which certificates a TLS transfer trusts: those the environment names, as
// the curl tool reads it, else the system's.

#include "tests/transfer/transfer_fixture.h"
#include "transfer/curl_easy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <system_error>

namespace {

struct TrustCase {
    const char* name;
    std::map<std::string, std::string> environment;
    TTrustSources expected;
};

void PrintTo(const TrustCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// CURL_CA_BUNDLE, when it is not empty, is used alone and the SSL_ variables are ignored.
// Otherwise SSL_CERT_FILE and SSL_CERT_DIR are taken together. An empty value counts as unset, and
// nothing set leaves both fields empty.
const TrustCase kTrustCases[] = {
    {"nothing_set_is_the_system_store", {}, {}},
    {"curl_bundle", {{"CURL_CA_BUNDLE", "/ca/private.pem"}}, {"/ca/private.pem", ""}},
    {"curl_bundle_before_the_others",
     {{"CURL_CA_BUNDLE", "/ca/private.pem"},
      {"SSL_CERT_FILE", "/ssl/file.pem"},
      {"SSL_CERT_DIR", "/ssl/dir"}},
     {"/ca/private.pem", ""}},
    {"ssl_file", {{"SSL_CERT_FILE", "/ssl/file.pem"}}, {"/ssl/file.pem", ""}},
    {"ssl_dir", {{"SSL_CERT_DIR", "/ssl/dir"}}, {"", "/ssl/dir"}},
    {"ssl_file_and_dir",
     {{"SSL_CERT_FILE", "/ssl/file.pem"}, {"SSL_CERT_DIR", "/ssl/dir"}},
     {"/ssl/file.pem", "/ssl/dir"}},
    {"empty_curl_bundle_is_unset",
     {{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", "/ssl/file.pem"}},
     {"/ssl/file.pem", ""}},
    {"all_empty_is_the_system_store",
     {{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}},
     {}},
};

class TrustSourcesChoice : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustSourcesChoice, FollowsTheCurlTool)
{
    const auto& environment = GetParam().environment;
    const TTrustSources chosen =
        TrustSourcesFrom([&environment](const char* aName) -> std::optional<std::string> {
            const auto found = environment.find(aName);
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        });
    EXPECT_EQ(chosen.bundle, GetParam().expected.bundle);
    EXPECT_EQ(chosen.folder, GetParam().expected.folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustSourcesChoice, ::testing::ValuesIn(kTrustCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Takes connections and closes them at once: a TLS handshake with it ends at
// once, whatever the client trusts.
class ClosingListener {
public:
    // The address's port stays zero from value-initialisation, so bind takes any free port and
    // getsockname reports which. If socket already failed, the check stops before bind is called.
    ClosingListener()
    {
        mSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (mSocket < 0 || ::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(mSocket, 8) != 0
            || ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot listen on 127.0.0.1");
        mPort = ntohs(address.sin_port);
        // The 100 ms poll bound lets the thread see a stop request quickly. Each accepted client
        // is closed at once, so a TLS handshake with this listener fails right away.
        mThread = std::jthread([this](std::stop_token aStop) {
            while (!aStop.stop_requested()) {
                pollfd listening{mSocket, POLLIN, 0};
                if (::poll(&listening, 1, 100) > 0) {
                    const int client = ::accept4(mSocket, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client >= 0)
                        ::close(client);
                }
            }
        });
    }
    // The thread is stopped and joined before the socket is closed, so it never polls a closed
    // descriptor.
    ~ClosingListener()
    {
        mThread.request_stop();
        mThread.join();
        ::close(mSocket);
    }
    std::string HttpsUrl(const std::string& aPath) const
    {
        return "https://127.0.0.1:" + std::to_string(mPort) + aPath;
    }

private:
    int mSocket = -1;
    std::uint16_t mPort = 0;
    std::jthread mThread;
};

// The bundle named is the one used: a missing one fails the transfer before
// any byte is trusted, and says so.
class NamedTrustBundle : public TransferTest {};

TEST_F(NamedTrustBundle, MissingBundleFailsWithItsCause)
{
    // Nothing ever creates this file, so the path names a bundle that cannot be read.
    const std::string missing = (mScratch.Path() / "no-such-ca.pem").string();
    // The earlier value is kept and put back after the transfer, because setenv changes the
    // environment of the whole process and every later test.
    const char* old = std::getenv("CURL_CA_BUNDLE");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("CURL_CA_BUNDLE", missing.c_str(), 1);
    const ClosingListener server;
    const std::string url = server.HttpsUrl(kPath);
    TDownLoadURL action;
    // The variable is set just before this run, and SetCommonOptions reads the environment at each
    // transfer, so this bundle is the one curl is given.
    const std::string error = Run(action, url, nullptr);
    if (saved)
        ::setenv("CURL_CA_BUNDLE", saved->c_str(), 1);
    else
        ::unsetenv("CURL_CA_BUNDLE");
    // The message names the address asked for and then the cause, and the cause names the missing
    // path.
    EXPECT_THAT(error, ::testing::StartsWith("Error downloading URL: " + url
                                             + " (cannot read the trusted certificates"));
    EXPECT_THAT(error, ::testing::HasSubstr(missing));
}

}  // namespace
