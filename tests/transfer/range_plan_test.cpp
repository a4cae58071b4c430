/*
 * Checks how PlanRanges splits a file of a given size into byte ranges for a number of connections
 * with a least range length. The parameterised cases give the exact ranges expected, and each one
 * is also checked to start at zero, run in order without gaps or empty ranges, and end at the
 * file's size. A separate test covers a size at the top of the 64-bit range.
 */
#include <gtest/gtest.h>

#include "transfer/range_plan.h"

namespace {

struct PlanCase {
    const char* name;
    std::uint64_t size;
    int connections;
    std::uint64_t least;
    std::vector<TByteRange> ranges;
};

void PrintTo(const PlanCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// The ranges seem to be the fewer of the connections and size / least, at least one, with the
// leftover spread one byte each over the first ranges. For 1003 bytes and 4 connections: 1003 / 4
// is 250 remainder 3, so 251, 251, 251, 250. For 201 bytes and least 100 there is room for two
// ranges: 101 and 100.
const PlanCase kPlanCases[] = {
    {"empty_file", 0, 4, 100, {}},
    {"one_byte", 1, 4, 100, {{0, 1}}},
    {"one_less_than_a_range", 99, 4, 100, {{0, 99}}},
    {"exactly_a_range", 100, 4, 100, {{0, 100}}},
    {"one_more_than_a_range", 101, 4, 100, {{0, 101}}},
    {"two_ranges_and_a_byte", 201, 4, 100, {{0, 101}, {101, 100}}},
    {"more_room_than_connections", 1000, 4, 100, {{0, 250}, {250, 250}, {500, 250}, {750, 250}}},
    {"remainder_spread_over_the_first", 1003, 4, 100, {{0, 251}, {251, 251}, {502, 251}, {753, 250}}},
    {"one_connection", 1000, 1, 100, {{0, 1000}}},
    {"no_connection_counts_as_one", 1000, 0, 100, {{0, 1000}}},
    {"no_least_length", 3, 16, 0, {{0, 1}, {1, 1}, {2, 1}}},
};

class RangePlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RangePlan, CoversTheFileInOrderWithoutGapOrOverlap)
{
    const PlanCase& c = GetParam();
    const std::vector<TByteRange> ranges = PlanRanges(c.size, c.connections, c.least);
    EXPECT_EQ(ranges, c.ranges);
    std::uint64_t next = 0;
    for (const TByteRange& range : ranges) {
        EXPECT_EQ(range.first, next);
        EXPECT_GT(range.length, 0u);
        // A range that starts where the previous one ended proves there is no gap or overlap.
        next = range.End();
    }
    EXPECT_EQ(next, c.size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RangePlan, ::testing::ValuesIn(kPlanCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(RangePlan, HugeFileSplitsWithoutOverflow)
{
    // The last range's end must equal UINT64_MAX itself, so the sums of offsets and lengths may
    // not wrap.
    const auto ranges = PlanRanges(UINT64_MAX, 16, 1 << 20);
    ASSERT_EQ(ranges.size(), 16u);
    EXPECT_EQ(ranges.back().End(), UINT64_MAX);
}

}  // namespace
