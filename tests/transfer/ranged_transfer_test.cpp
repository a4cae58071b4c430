// One file over several connections: ranges asked, written at their offsets
// and joined; every kind of answer that refuses ranges; a range cut short;
// an abort while every connection waits.

#include "tests/transfer/transfer_fixture.h"

#include <fcntl.h>

#include "base/file_handles.h"
#include "components/file_digests.h"

namespace {

constexpr std::uint64_t kLeast = 1000;  // bytes of the shortest range in these tests
constexpr const char* kEtag = "\"v1\"";

// Bytes that differ from their neighbours, so that a range written at the
// wrong offset shows.
std::string Pattern(std::size_t aSize, int aSeed = 0)
{
    std::string body(aSize, '\0');
    for (std::size_t i = 0; i < aSize; ++i)
        body[i] = static_cast<char>((i * 7 + i / 251 + static_cast<std::size_t>(aSeed)) % 256);
    return body;
}

std::string Sha1Of(const std::string& aPath)
{
    const UniqueFd fd(::open(aPath.c_str(), O_RDONLY | O_CLOEXEC));
    return DescriptorDigestTexts(fd.Get(), aPath).sha1;
}

std::vector<std::string> RangesAsked(const LoopbackServer& aServer)
{
    std::vector<std::string> ranges;
    for (const RequestSeen& request : aServer.Requests())
        ranges.push_back(request.range + (request.ifRange.empty() ? "" : " if " + request.ifRange));
    return ranges;
}

class RangedTransfer : public TransferTest {
protected:
    TDownLoadURL mAction;

    RangedTransfer()
    {
        mAction.SetConnections(4);
        mAction.SetLeastRange(kLeast);
        mAction.SetDigestWhileWriting(true);
    }
};

// ---------------------------------------------------------------------------
// Sizes around a range's length, with the size listed beforehand or learnt
// from the first reply.

struct SplitCase {
    const char* name;
    std::size_t size;
    bool listed;
    std::vector<std::string> asked;  // Range (and If-Range) of each request, in order of the plan
};

void PrintTo(const SplitCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

const SplitCase kSplitCases[] = {
    // Too small for two ranges: asked as usual, in one piece.
    {"empty_listed", 0, true, {""}},
    {"one_byte_listed", 1, true, {""}},
    {"one_less_than_a_range_listed", kLeast - 1, true, {""}},
    {"one_more_than_a_range_listed", kLeast + 1, true, {""}},
    {"two_ranges_listed", 2 * kLeast, true, {"bytes=0-999", "bytes=1000-1999 if \"v1\""}},
    {"four_ranges_and_three_bytes_listed",
     4 * kLeast + 3,
     true,
     {"bytes=0-1000", "bytes=1001-2001 if \"v1\"", "bytes=2002-3002 if \"v1\"", "bytes=3003-4002 if \"v1\""}},
    // Unlisted: the first request asks for everything and is cut at its range.
    {"empty_unlisted", 0, false, {"bytes=0-", ""}},
    {"one_byte_unlisted", 1, false, {"bytes=0-"}},
    {"one_more_than_a_range_unlisted", kLeast + 1, false, {"bytes=0-"}},
    {"three_ranges_unlisted",
     3 * kLeast + 2,
     false,
     {"bytes=0-", "bytes=1001-2001 if \"v1\"", "bytes=2002-3001 if \"v1\""}},
};

class RangedSplit : public RangedTransfer, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(RangedSplit, JoinsTheRangesIntoTheExactFile)
{
    const SplitCase& c = GetParam();
    const std::string body = Pattern(c.size);
    mServer.SetRoute(kPath, {.body = body, .etag = kEtag});
    if (c.listed)
        mAction.SetExpectedSize(c.size);
    Recorder recorder;
    ASSERT_EQ(Run(mAction, mServer.Url(kPath), &recorder), "");

    EXPECT_EQ(ReadFileBytes(mTarget), body);
    auto asked = RangesAsked(mServer);
    std::sort(asked.begin() + 1, asked.end());  // later ranges race each other
    EXPECT_EQ(asked, c.asked);
    // The digest fed in file order, although the ranges arrived in any.
    const auto digest = mAction.TakeWrittenDigest();
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->sha1, Sha1Of(mTarget));
    // The figures count every range's bytes against the whole file.
    const auto ends = recorder.Of(S::dsEndDownloadData);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends.front()->progress, c.size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RangedSplit, ::testing::ValuesIn(kSplitCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---------------------------------------------------------------------------
// Answers that refuse ranges, at the first request or at a later one: the
// file comes whole from one connection and no byte of a range stays in it.

constexpr std::size_t kFallbackSize = 4 * kLeast;

struct FallbackCase {
    const char* name;
    Reply first;                         // the route's own reply
    std::shared_ptr<const Reply> later;  // for the later ranges; null: as the first
    std::vector<std::string> asked;      // in order of arrival, later ranges left out
};

void PrintTo(const FallbackCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

Reply Version(int aSeed, const char* aEtag)
{
    return Reply{.body = Pattern(kFallbackSize, aSeed), .etag = aEtag};
}

std::shared_ptr<const Reply> Later(Reply aReply)
{
    return std::make_shared<const Reply>(std::move(aReply));
}

const FallbackCase kFallbackCases[] = {
    {"first_reply_whole",
     Reply{.body = Pattern(kFallbackSize), .etag = kEtag, .ranges = false},
     nullptr,
     {"bytes=0-999", ""}},
    {"first_reply_without_validator", Reply{.body = Pattern(kFallbackSize)}, nullptr, {"bytes=0-999", ""}},
    {"first_reply_other_range",
     Reply{.body = Pattern(kFallbackSize), .etag = kEtag, .contentRange = "bytes 0-999/5000"},
     nullptr,
     {"bytes=0-999", ""}},
    {"later_range_whole",
     Version(0, kEtag),
     Later(Reply{.body = Pattern(kFallbackSize), .etag = kEtag, .ranges = false}),
     {"bytes=0-999", ""}},
    // If-Range names v1, the file is v2 now: the server sends v2 whole.
    {"later_range_of_a_new_version", Version(0, kEtag), Later(Version(9, "\"v2\"")), {"bytes=0-999", ""}},
    // A server that ignores If-Range sends a range of v2 as if it were v1's.
    {"later_range_with_another_validator",
     Version(0, kEtag),
     Later(Reply{.body = Pattern(kFallbackSize, 9), .etag = "\"v2\"", .lastModified = kEtag}),
     {"bytes=0-999", ""}},
    {"later_range_somewhere_else",
     Version(0, kEtag),
     Later(Reply{.body = Pattern(kFallbackSize), .etag = kEtag, .contentRange = "bytes 0-999/4000"}),
     {"bytes=0-999", ""}},
};

class RangedFallback : public RangedTransfer, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(RangedFallback, FetchesTheWholeFileOverOneConnection)
{
    const FallbackCase& c = GetParam();
    Reply route = c.first;
    route.laterRangeReply = c.later;
    mServer.SetRoute(kPath, route);
    mAction.SetExpectedSize(kFallbackSize);
    ASSERT_EQ(Run(mAction, mServer.Url(kPath), nullptr), "");

    EXPECT_EQ(ReadFileBytes(mTarget), Pattern(kFallbackSize));
    std::vector<std::string> asked;
    for (const std::string& range : RangesAsked(mServer))
        if (range.find(" if ") == std::string::npos)
            asked.push_back(range);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(mServer.Requests().back().range, "") << "the whole file is asked for last";
    const auto digest = mAction.TakeWrittenDigest();
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->sha1, Sha1Of(mTarget));
}

INSTANTIATE_TEST_SUITE_P(Answers, RangedFallback, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---------------------------------------------------------------------------

TEST_F(RangedTransfer, RangeCutShortFailsTheTransfer)
{
    const std::string body = Pattern(4 * kLeast);
    mServer.SetRoute(kPath, {.body = body,
                             .etag = kEtag,
                             .laterRangeReply = Later(Reply{.body = body, .dropAfter = 100, .etag = kEtag})});
    mAction.SetExpectedSize(body.size());
    const std::string error = Run(mAction, mServer.Url(kPath), nullptr);
    EXPECT_THAT(error, ::testing::HasSubstr("ended after 100 of 1000 bytes"));
    EXPECT_FALSE(mAction.TakeWrittenDigest().has_value());
}

TEST_F(RangedTransfer, AnnouncedSizeOverTheLimitFailsBeforeTheTarget)
{
    mServer.SetRoute(kPath, {.body = Pattern(4 * kLeast), .etag = kEtag});
    mAction.SetByteLimit(3 * kLeast);
    const std::string error = Run(mAction, mServer.Url(kPath), nullptr);
    EXPECT_THAT(error, ::testing::HasSubstr("the server sent more than 3000 bytes"));
    EXPECT_FALSE(std::filesystem::exists(mTarget));
    EXPECT_EQ(mServer.Requests().size(), 1u);
}

TEST_F(RangedTransfer, ResumeModeStaysWithOneConnection)
{
    // Ranges would leave holes in a kept file that a later resume reads as
    // bytes held.
    const std::string body = Pattern(4 * kLeast);
    mServer.SetRoute(kPath, {.body = body, .etag = kEtag});
    mAction.SetExpectedSize(body.size());
    mAction.SetResume(TResumePoint{});
    ASSERT_EQ(Run(mAction, mServer.Url(kPath), nullptr), "");
    EXPECT_EQ(ReadFileBytes(mTarget), body);
    EXPECT_EQ(RangesAsked(mServer), std::vector<std::string>{""});
}

TEST_F(RangedTransfer, AbortEndsEveryConnectionAtOnce)
{
    const std::string body = Pattern(4 * kLeast);
    mServer.SetRoute(kPath, {.body = body, .stallAfter = 10, .etag = kEtag});
    mAction.SetExpectedSize(body.size());
    mAction.SetURL(mServer.Url(kPath));
    mAction.SetFilename(mTarget);
    std::atomic<bool> returned{false};
    std::atomic<bool> threw{false};
    std::chrono::steady_clock::time_point returnedAt;
    std::thread worker([&] {
        try {
            mAction.ExecuteTarget();
        } catch (const TransferError&) {
            threw = true;
        }
        returnedAt = std::chrono::steady_clock::now();
        returned = true;
    });
    const bool allBusy = Eventually([&] { return mServer.StallCount(kPath) == 4 || returned; });
    const auto binding = mAction.Binding();
    const bool runningAtAbort = !returned;
    const auto abortAt = std::chrono::steady_clock::now();
    if (binding)
        binding->Abort();
    worker.join();

    ASSERT_TRUE(allBusy);
    ASSERT_TRUE(runningAtAbort);
    EXPECT_TRUE(threw);
    EXPECT_EQ(mServer.StallCount(kPath), 4u);
    const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(returnedAt - abortAt);
    std::cout << "[ measured ] abort latency with 4 connections: " << latency.count() / 1000.0 << " ms\n";
    EXPECT_LT(latency, 5s);  // the per-connection silence rule would take a minute
}

TEST_F(RangedTransfer, OneConnectionAsksAsBefore)
{
    const std::string body = Pattern(4 * kLeast);
    mServer.SetRoute(kPath, {.body = body, .etag = kEtag});
    mAction.SetConnections(1);
    mAction.SetExpectedSize(body.size());
    ASSERT_EQ(Run(mAction, mServer.Url(kPath), nullptr), "");
    EXPECT_EQ(ReadFileBytes(mTarget), body);
    EXPECT_EQ(RangesAsked(mServer), std::vector<std::string>{""});
    EXPECT_TRUE(mAction.Ranges().empty());
}

}  // namespace
