// Several connections per release: what the info file's Connections and the
// user's override ask for, what crosses the wire then, and that one
// connection asks exactly as without the key.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/fetch_options.h"
#include "tests/support/engine_sandbox.h"
#include "tests/support/file_bytes.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct TextCase {
    const char* name;
    const char* text;
    int connections;
};

void PrintTo(const TextCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

const TextCase kTextCases[] = {
    {"absent", "", 1},
    {"one", "1", 1},
    {"four", "4", 4},
    {"most", "16", 16},
    {"blanks_around", " 8\t", 8},
    {"zero", "0", 1},
    {"past_the_most", "17", 1},
    {"negative", "-4", 1},
    {"huge", "99999999999999999999", 1},
    {"not_a_number", "four", 1},
    {"number_and_more", "4x", 1},
};

class ConnectionsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConnectionsText, ReadsOnlyACountFromOneToSixteen)
{
    EXPECT_EQ(ConnectionsFromText(GetParam().text), GetParam().connections);
}

INSTANTIATE_TEST_SUITE_P(Values, ConnectionsText, ::testing::ValuesIn(kTextCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Bytes that differ at every offset, so that a range put at the wrong place
// fails the checksum.
std::string Pattern(std::size_t aSize)
{
    std::string bytes(aSize, '\0');
    std::uint32_t state = 7;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

class ReleaseConnections : public EngineSandbox {
protected:
    const std::string mBig = Pattern(16 * kMiB);
    const std::string mSmall = Pattern(1000);

    // Serves a release of a big file and a small one, both with an entity
    // tag, with aExtra added to its info file; returns what the server was
    // asked for the release's files during this download, in order.
    std::vector<std::string> Download(const std::string& aExtra)
    {
        std::string info = ReleaseInfo({{"setup.sh", mSmall}, {"big.bin", mBig}});
        const auto downloads = info.find("[Downloads]\n") + 12;
        info.insert(downloads, aExtra);
        mServer.SetRoute("/rel/big.bin", {.body = mBig, .etag = "\"big1\""});
        mServer.SetRoute("/rel/setup.sh", {.body = mSmall, .etag = "\"setup1\""});
        ServeInfo(info);
        const std::size_t before = mServer.Requests().size();
        ConfigureAndDownload();
        std::vector<std::string> asked;
        const std::vector<RequestSeen> requests = mServer.Requests();
        for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end();
             ++request)
            if (request->path.rfind("/rel/", 0) == 0)
                asked.push_back(request->path + " " + request->range + " " + request->ifRange);
        return asked;
    }
};

TEST_F(ReleaseConnections, OneConnectionAsksExactlyAsWithoutTheKey)
{
    const std::vector<std::string> without = Download("");
    ASSERT_TRUE(mData.Result());
    EXPECT_EQ(without, (std::vector<std::string>{"/rel/setup.sh  ", "/rel/big.bin  "}));
    for (const char* extra : {"Connections=1\n", "Connections=0\n", "Connections=many\n"}) {
        SCOPED_TRACE(extra);
        EXPECT_EQ(Download(extra), without);
        ASSERT_TRUE(mData.Result());
    }
}

TEST_F(ReleaseConnections, FourConnectionsFetchTheBigFileInRangesAndVerifyIt)
{
    const std::vector<std::string> asked = Download("Connections=4\n");
    ASSERT_TRUE(mData.Result()) << ::testing::PrintToString(mHost.Failures());
    EXPECT_EQ(ReadFileBytes(Dest() / "big.bin"), mBig);
    EXPECT_EQ(ReadFileBytes(Dest() / "setup.sh"), mSmall);
    std::vector<std::string> big;
    for (const std::string& line : asked)
        if (line.rfind("/rel/big.bin", 0) == 0)
            big.push_back(line);
    std::sort(big.begin() + 1, big.end());
    const std::vector<std::string> expected = {
        "/rel/big.bin bytes=0- ",
        "/rel/big.bin bytes=12582912-16777215 \"big1\"",
        "/rel/big.bin bytes=4194304-8388607 \"big1\"",
        "/rel/big.bin bytes=8388608-12582911 \"big1\"",
    };
    EXPECT_EQ(big, expected);
}

TEST_F(ReleaseConnections, OverrideOfOneTurnsTheKeyOff)
{
    mEnvironment.connections = 1;
    const std::vector<std::string> asked = Download("Connections=4\n");
    ASSERT_TRUE(mData.Result());
    EXPECT_EQ(asked, (std::vector<std::string>{"/rel/setup.sh  ", "/rel/big.bin  "}));
}

TEST_F(ReleaseConnections, OverrideAsksForRangesWithoutTheKey)
{
    mEnvironment.connections = 2;
    const std::vector<std::string> asked = Download("");
    ASSERT_TRUE(mData.Result());
    EXPECT_EQ(ReadFileBytes(Dest() / "big.bin"), mBig);
    EXPECT_EQ(asked.size(), 3u) << ::testing::PrintToString(asked);
    EXPECT_EQ(asked.back(), "/rel/big.bin bytes=8388608-16777215 \"big1\"");
}

TEST_F(ReleaseConnections, RangesOfAnotherVersionNeverMakeAVerifiedFile)
{
    // The server moved to another big.bin after the first range: its later
    // ranges answer v2 whole, the file comes again in one piece, and only
    // the listed bytes are placed.
    std::string info = ReleaseInfo({{"setup.sh", mSmall}, {"big.bin", mBig}});
    info.insert(info.find("[Downloads]\n") + 12, "Connections=4\n");
    const auto v2 = std::make_shared<const Reply>(Reply{.body = Pattern(16 * kMiB - 1), .etag = "\"big2\""});
    mServer.SetRoute("/rel/big.bin", {.body = mBig, .etag = "\"big1\"", .laterRangeReply = v2});
    ServeInfo(info);
    ConfigureAndDownload();
    ASSERT_TRUE(mData.Result()) << ::testing::PrintToString(mHost.Failures());
    EXPECT_EQ(ReadFileBytes(Dest() / "big.bin"), mBig);
    EXPECT_EQ(mServer.Requests().back().range, "");
}

// ---------------------------------------------------------------------------
// Mirrors

// A port on 127.0.0.1 where nothing listens.
std::uint16_t ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

enum class PrimaryFault { ClosedPort, NotFound, ServerError, WrongBytes };

struct MirrorCase {
    const char* name;
    PrimaryFault fault;
    const char* reason;  // in the one failed attempt's reason
};

void PrintTo(const MirrorCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

const MirrorCase kMirrorCases[] = {
    {"primary_refuses_connections", PrimaryFault::ClosedPort, "Error downloading URL: http://127.0.0.1:"},
    {"primary_answers_404", PrimaryFault::NotFound, "Error downloading URL: "},
    {"primary_answers_500", PrimaryFault::ServerError, "Error downloading URL: "},
    {"primary_sends_other_bytes", PrimaryFault::WrongBytes, "checksum mismatch for setup.sh"},
};

class ReleaseMirror : public EngineSandbox, public ::testing::WithParamInterface<MirrorCase> {
protected:
    LoopbackServer mMirror;
    const std::string mFirst = Pattern(3000);
    const std::string mSecond = Pattern(5000);

    // A release whose Path is the primary, served by mServer unless aPrimary
    // says where else, with mMirror as Mirror1.
    void ServeWithMirror(const std::string& aPrimary, const std::string& aExtra = "")
    {
        std::string info = ReleaseInfo({{"setup.sh", mFirst}, {"data.bin", mSecond}});
        const std::string path = "Path=" + mServer.Url("/rel") + "\n";
        info.replace(info.find(path), path.size(),
                     "Path=" + aPrimary + "\nMirror1=" + mMirror.Url("/mirror") + "\n" + aExtra);
        mMirror.SetRoute("/mirror/setup.sh", {.body = mFirst});
        mMirror.SetRoute("/mirror/data.bin", {.body = mSecond});
        ServeInfo(info);
    }
};

TEST_P(ReleaseMirror, TakesOverForTheRestOfTheRun)
{
    std::string primary = mServer.Url("/rel");
    switch (GetParam().fault) {
    case PrimaryFault::ClosedPort:
        primary = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/rel";
        break;
    case PrimaryFault::NotFound: break;  // set below: ReleaseInfo serves the files
    case PrimaryFault::ServerError: break;
    case PrimaryFault::WrongBytes: break;
    }
    ServeWithMirror(primary);
    if (GetParam().fault == PrimaryFault::NotFound)
        mServer.SetRoute("/rel/setup.sh", {.status = 404, .body = "gone"});
    if (GetParam().fault == PrimaryFault::ServerError)
        mServer.SetRoute("/rel/setup.sh", {.status = 500, .body = "down"});
    if (GetParam().fault == PrimaryFault::WrongBytes)
        mServer.SetRoute("/rel/setup.sh", {.body = Pattern(2999)});
    ConfigureAndDownload();

    ASSERT_TRUE(mData.Result()) << ::testing::PrintToString(mHost.Failures());
    EXPECT_EQ(ReadFileBytes(Dest() / "setup.sh"), mFirst);
    EXPECT_EQ(ReadFileBytes(Dest() / "data.bin"), mSecond);
    const std::vector<std::string> failures = mHost.Failures();
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
    EXPECT_NE(failures.front().find(GetParam().reason), std::string::npos) << failures.front();
    // The second file goes straight to the mirror: the primary is tried last now.
    EXPECT_EQ(mServer.RequestCount("/rel/data.bin"), 0u);
    EXPECT_EQ(mMirror.RequestCount("/mirror/setup.sh"), 1u);
    EXPECT_EQ(mMirror.RequestCount("/mirror/data.bin"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, ReleaseMirror, ::testing::ValuesIn(kMirrorCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

class ReleaseMirrors : public ReleaseMirror {};

TEST_F(ReleaseMirrors, UnusedWhileThePrimaryWorks)
{
    ServeWithMirror(mServer.Url("/rel"));
    ConfigureAndDownload();
    ASSERT_TRUE(mData.Result());
    EXPECT_TRUE(mHost.Failures().empty());
    EXPECT_TRUE(mMirror.Requests().empty());
}

TEST_F(ReleaseMirrors, LocalMirrorOfAWebInfoFileIsNeverUsed)
{
    // A web info file cannot have the user's own files copied through a
    // mirror either: with the primary down, the file fails.
    const std::string primary = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/rel";
    std::string info = ReleaseInfo({{"setup.sh", mFirst}});
    const std::string path = "Path=" + mServer.Url("/rel") + "\n";
    const std::string local = PlaceLocally("setup.sh", mFirst);
    info.replace(info.find(path), path.size(), "Path=" + primary + "\nMirror1=" + local + "\n");
    ServeInfo(info);
    ConfigureAndDownload();
    EXPECT_FALSE(mData.Result());
    EXPECT_EQ(mHost.Failures().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(Dest() / "setup.sh"));
}

TEST_F(ReleaseMirrors, ResumeModeKeepsWorkingFromTheMirror)
{
    ServeWithMirror("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/rel", "Resume=1\n");
    mMirror.SetRoute("/mirror/setup.sh", {.body = mFirst, .etag = "\"m1\""});
    ConfigureAndDownload();
    ASSERT_TRUE(mData.Result()) << ::testing::PrintToString(mHost.Failures());
    EXPECT_EQ(ReadFileBytes(Dest() / "setup.sh"), mFirst);
    EXPECT_EQ(ReadFileBytes(Dest() / "data.bin"), mSecond);
    // Run again: both files are verified in place and nothing is fetched.
    const std::size_t asked = mMirror.Requests().size();
    Run(TWebOperation::twoDownload);
    ASSERT_TRUE(mData.Result());
    EXPECT_EQ(mMirror.Requests().size(), asked);
}

TEST_F(ReleaseMirrors, RangesOfOneFileWithAMirrorBehind)
{
    // The primary caps nothing here but goes down for the big file: its
    // ranges come from the mirror, which fetches it in ranges as well.
    const std::string big = Pattern(16 * kMiB);
    std::string info = ReleaseInfo({{"setup.sh", mFirst}, {"big.bin", big}});
    const std::string path = "Path=" + mServer.Url("/rel") + "\n";
    info.replace(info.find(path), path.size(),
                 "Path=" + mServer.Url("/rel") + "\nMirror1=" + mMirror.Url("/mirror") + "\nConnections=4\n");
    mServer.SetRoute("/rel/big.bin", {.status = 503, .body = "busy"});
    mMirror.SetRoute("/mirror/big.bin", {.body = big, .etag = "\"b\""});
    ServeInfo(info);
    ConfigureAndDownload();
    ASSERT_TRUE(mData.Result()) << ::testing::PrintToString(mHost.Failures());
    EXPECT_EQ(ReadFileBytes(Dest() / "big.bin"), big);
    EXPECT_EQ(mMirror.RequestCount("/mirror/big.bin"), 4u);
}

}  // namespace
