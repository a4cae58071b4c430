/*
 * Keeps a release's locations in trying order; an empty list is refused and a failed one moves
 * last.
 */
#include "transfer/location_order.h"

#include <algorithm>
#include <stdexcept>

TLocationOrder::TLocationOrder(std::vector<std::string> aLocations) : mOrder(std::move(aLocations))
{
    if (mOrder.empty())
        throw std::invalid_argument("a release needs at least one location");
}

void TLocationOrder::Failed(const std::string& aLocation)
{
    const auto found = std::find(mOrder.begin(), mOrder.end(), aLocation);
    // Rotating keeps the others in their order: a, b, c with b failed becomes a, c, b.
    if (found != mOrder.end())
        std::rotate(found, found + 1, mOrder.end());
}
