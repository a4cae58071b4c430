// The words that say why a transfer failed, from curl's facts and over the
// loopback: through a proxy that refuses, and the text fetch's own cause.

#include "tests/transfer/transfer_fixture.h"
#include "transfer/failure_cause.h"
#include "transfer/fetch_url_text.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <curl/curl.h>

namespace {

// One set of curl facts and the exact cause text expected for them; an empty cause means nothing
// is added.
struct CauseCase {
    const char* name;
    TFailureFacts facts;
    const char* cause;
};

// Prints a case by its name in gtest output.
void PrintTo(const CauseCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// No TLS server is at hand in these tests: the certificate's cases are
// checked here, from what curl reports for them.
const CauseCase kCauseCases[] = {
    {"not_found", {.result = CURLE_WRITE_ERROR, .httpStatus = 404}, "(HTTP 404 Not Found)"},
    {"unlisted_status", {.result = CURLE_WRITE_ERROR, .httpStatus = 599}, "(HTTP 599)"},
    {"proxy_refused_the_tunnel", {.result = CURLE_RECV_ERROR, .connectStatus = 403}, "(proxy answered 403)"},
    {"refused", {.result = CURLE_COULDNT_CONNECT, .osErrno = ECONNREFUSED}, "(connection refused)"},
    {"unreachable",
     {.result = CURLE_COULDNT_CONNECT, .osErrno = ENETUNREACH},
     "(cannot connect: Network is unreachable)"},
    {"unknown_host",
     {.result = CURLE_COULDNT_RESOLVE_HOST, .host = "a.invalid"},
     "(cannot resolve host a.invalid)"},
    {"untrusted_certificate",
     {.result = CURLE_PEER_FAILED_VERIFICATION,
      .errorText = "SSL certificate problem: unable to get local issuer certificate"},
     "(the server's certificate is not trusted: unable to get local issuer certificate)"},
    {"certificate_name_mismatch",
     {.result = CURLE_PEER_FAILED_VERIFICATION,
      .errorText = "SSL: no alternative certificate subject name matches target host name 'x'"},
     "(the server's certificate is not trusted: SSL: no alternative certificate subject name matches target "
     "host "
     "name 'x')"},
    // The TLS library repeats what the certificate says: a server's text.
    {"certificate_text_is_neutralised",
     {.result = CURLE_PEER_FAILED_VERIFICATION, .errorText = "SSL certificate problem: evil\x1b[2J (x)"},
     "(the server's certificate is not trusted: evil?[2J [x])"},
    {"missing_trust_file",
     {.result = CURLE_SSL_CACERT_BADFILE, .errorText = "error setting certificate file: /no/ca.pem"},
     "(cannot read the trusted certificates: error setting certificate file: /no/ca.pem)"},
    {"silent_server", {.result = CURLE_OPERATION_TIMEDOUT}, "(timed out)"},
    {"cut_off", {.result = CURLE_PARTIAL_FILE}, "(the connection broke off)"},
    {"other_curl_error", {.result = CURLE_UNSUPPORTED_PROTOCOL}, "(unsupported protocol)"},
    // Ends of our own making say nothing more than the failure.
    {"cancelled", {.result = CURLE_ABORTED_BY_CALLBACK}, ""},
    {"write_refused", {.result = CURLE_WRITE_ERROR}, ""},
    {"succeeded", {}, ""},
};

// Pure mapping tests, with no server or fixture.
class FailureCauseWords : public ::testing::TestWithParam<CauseCase> {};

TEST_P(FailureCauseWords, NameWhatWentWrong)
{
    // FailureCause turns the facts into the words; "certificate_text_is_neutralised" expects an
    // escape byte to become '?' and the parentheses to become brackets, so the text cannot end the
    // cause early.
    const std::string cause = FailureCause(GetParam().facts);
    EXPECT_EQ(cause, GetParam().cause);
    // What is printed after a failure finds its cause again.
    EXPECT_EQ(CauseAtEnd("Error downloading URL: http://h/a" + (cause.empty() ? "" : " " + cause)), cause);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureCauseWords, ::testing::ValuesIn(kCauseCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(FailureCauseAtEnd, OnlyAParenthesisedEndIsACause)
{
    EXPECT_EQ(CauseAtEnd("Error downloading URL: http://h/a"), "");
    EXPECT_EQ(CauseAtEnd("Error downloading URL: http://h/a(1)"), "");
    // The checksum mismatch text is found as a cause in the same way as a transfer failure.
    EXPECT_EQ(CauseAtEnd("checksum mismatch for a (checksum does not match)"), kChecksumMismatchCause);
    EXPECT_EQ(CauseAtEnd(""), "");
}

// An HTTP proxy that refuses everything: a CONNECT and a plain request alike
// get 403. One connection at a time, each answered once.
class RefusingProxy {
public:
    RefusingProxy()
    {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (mListen < 0 || ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(mListen, 8) != 0
            || ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot listen on 127.0.0.1");
        mPort = ntohs(address.sin_port);
        // The serving thread starts only after mPort is known, so Url() is valid as soon as
        // construction returns.
        mThread = std::jthread([this](std::stop_token aStop) { Serve(aStop); });
    }
    // Stops and joins the thread before closing the listening socket, so Serve never polls a
    // closed descriptor.
    ~RefusingProxy()
    {
        mThread.request_stop();
        mThread.join();
        ::close(mListen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(mPort); }

private:
    // Polls with a 100 ms timeout so a stop request is noticed within about that time. It reads
    // until the blank line ending the headers, 50 tries or a closed peer, then answers 403 and
    // closes.
    void Serve(const std::stop_token& aStop)
    {
        while (!aStop.stop_requested()) {
            pollfd listening{mListen, POLLIN, 0};
            if (::poll(&listening, 1, 100) <= 0)
                continue;
            const int client = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[1024];
            // Bounded: 50 reads of at most 100 ms each.
            for (int read = 0; read < 50 && request.find("\r\n\r\n") == std::string::npos; ++read) {
                pollfd in{client, POLLIN, 0};
                if (::poll(&in, 1, 100) <= 0)
                    continue;
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string reply =
                "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            // MSG_NOSIGNAL keeps a client that already hung up from raising SIGPIPE; whether the
            // send succeeded does not matter.
            [[maybe_unused]] const ssize_t sent = ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int mListen = -1;
    std::uint16_t mPort = 0;
    // Declared last, so it is set only after mListen and mPort hold their values.
    std::jthread mThread;
};

// Sets environment variables for one test and puts them back.
class ScopedEnvironment {
public:
    // Saves the old value, or its absence, before overwriting.
    void Set(const char* aName, const std::string& aValue)
    {
        const char* old = std::getenv(aName);
        mSaved.emplace_back(aName, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(aName, aValue.c_str(), 1);
    }
    void Unset(const char* aName)
    {
        const char* old = std::getenv(aName);
        mSaved.emplace_back(aName, old ? std::optional<std::string>(old) : std::nullopt);
        ::unsetenv(aName);
    }
    // Restores in reverse order, so a name changed twice ends at its original value: Set("X","a")
    // then Set("X","b") restores whatever X was before "a".
    ~ScopedEnvironment()
    {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first, it->second->c_str(), 1);
            else
                ::unsetenv(it->first);
        }
    }

private:
    // Stores the name pointers as given; the callers pass string literals, which outlive the
    // object.
    std::vector<std::pair<const char*, std::optional<std::string>>> mSaved;
};

struct ProxyCase {
    const char* name;
    const char* url;
    const char* cause;
};

void PrintTo(const ProxyCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// An https address goes through a tunnel the proxy refuses; a plain one is
// asked of the proxy, whose answer is then the reply.
const ProxyCase kProxyCases[] = {
    {"tunnel_refused", "https://no-such-host.invalid/a.bin", "(proxy answered 403)"},
    {"request_refused", "http://no-such-host.invalid/a.bin", "(HTTP 403 Forbidden)"},
};

class ThroughARefusingProxy : public TransferTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ThroughARefusingProxy, TheFailureSaysTheProxyRefused)
{
    // Points every proxy variable at the refusing proxy and clears the no-proxy lists, so the
    // .invalid host is always sent to the proxy and never resolved directly.
    const RefusingProxy proxy;
    ScopedEnvironment environment;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        environment.Set(name, proxy.Url());
    for (const char* name : {"no_proxy", "NO_PROXY"})
        environment.Unset(name);

    TDownLoadURL action;
    // The same TDownLoadURL path gives "(proxy answered 403)" for the refused tunnel and "(HTTP
    // 403 Forbidden)" for the plain request.
    EXPECT_EQ(Run(action, GetParam().url, nullptr),
              std::string("Error downloading URL: ") + GetParam().url + " " + GetParam().cause);

    // A plain request's 403 is a reply, which the text fetch gives back.
    if (std::string_view(GetParam().name) == "tunnel_refused") {
        std::string text;
        std::string cause;
        // For a refused tunnel, the text fetch fails to open and reports the same cause through
        // its last argument.
        EXPECT_EQ(FetchURLText(GetParam().url, text, 100, 0, 0, nullptr, nullptr, &cause),
                  TFetchResult::OpenFailed);
        EXPECT_EQ(cause, GetParam().cause);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThroughARefusingProxy, ::testing::ValuesIn(kProxyCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Uses the fixture only for its server and ClosedPort.
class TextFetchCause : public TransferTest {};

// Three fetches reuse the same cause string; the successful last one must reset it to empty.
TEST_F(TextFetchCause, NamesWhyItFailed)
{
    std::string text;
    std::string cause;
    EXPECT_EQ(FetchURLText("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/svc", text, 100, 0, 0,
                           nullptr, nullptr, &cause),
              TFetchResult::OpenFailed);
    EXPECT_EQ(cause, "(connection refused)");
    EXPECT_EQ(FetchURLText("http://no-such-host.invalid/svc", text, 100, 0, 0, nullptr, nullptr, &cause),
              TFetchResult::OpenFailed);
    EXPECT_EQ(cause, "(cannot resolve host no-such-host.invalid)");
    mServer.SetRoute("/svc", {.body = "x"});
    EXPECT_EQ(FetchURLText(mServer.Url("/svc"), text, 100, 0, 0, nullptr, nullptr, &cause), TFetchResult::Ok);
    EXPECT_EQ(cause, "");
}

}  // namespace
