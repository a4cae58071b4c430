/*
 * Tests TLocationOrder, which keeps download locations ordered best first. Each reported failure
 * moves that location behind those that have not failed. Among failed locations, the one that
 * failed longest ago comes first, and Next returns the head of Order.
 */
#include <gtest/gtest.h>

#include "transfer/location_order.h"

namespace {

struct OrderCase {
    const char* name;
    std::vector<std::string> failures;  // in the order they happen
    std::vector<std::string> order;     // best first, afterwards
};

void PrintTo(const OrderCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// Failing twice keeps a location last; a name not in the list changes nothing.
const OrderCase kOrderCases[] = {
    {"nothing_failed", {}, {"primary", "mirror1", "mirror2"}},
    {"primary_down", {"primary"}, {"mirror1", "mirror2", "primary"}},
    {"a_mirror_down", {"mirror1"}, {"primary", "mirror2", "mirror1"}},
    {"primary_then_its_first_mirror", {"primary", "mirror1"}, {"mirror2", "primary", "mirror1"}},
    // Every location failed once: the one that failed longest ago is tried
    // first again.
    {"all_down", {"primary", "mirror1", "mirror2"}, {"primary", "mirror1", "mirror2"}},
    {"same_one_twice", {"primary", "primary"}, {"mirror1", "mirror2", "primary"}},
    {"unknown_location", {"elsewhere"}, {"primary", "mirror1", "mirror2"}},
};

class LocationOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LocationOrder, PutsFailedLocationsLast)
{
    TLocationOrder order({"primary", "mirror1", "mirror2"});
    for (const std::string& failed : GetParam().failures)
        order.Failed(failed);
    EXPECT_EQ(order.Order(), GetParam().order);
    // Next must agree with the first entry of Order.
    EXPECT_EQ(order.Next(), GetParam().order.front());
}

INSTANTIATE_TEST_SUITE_P(Failures, LocationOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// With a single location, a failure still leaves it as the choice; an empty list is refused at
// construction with std::invalid_argument.
TEST(LocationOrder, OneLocationStaysTheOnlyChoice)
{
    TLocationOrder order({"primary"});
    order.Failed("primary");
    EXPECT_EQ(order.Next(), "primary");
    EXPECT_THROW(TLocationOrder({}), std::invalid_argument);
}

}  // namespace
