/*
 * Cuts a file of known size into consecutive byte ranges, as many as the connections allow but no
 * more than ranges of at least aLeast bytes fit in the size.
 */
#include "transfer/range_plan.h"

#include <algorithm>

std::vector<TByteRange> PlanRanges(std::uint64_t aSize, int aConnections, std::uint64_t aLeast)
{
    std::vector<TByteRange> ranges;
    if (aSize == 0)
        return ranges;
    const std::uint64_t least = std::max<std::uint64_t>(aLeast, 1);
    // Never below 1, so a file shorter than aLeast still comes back as one range.
    const std::uint64_t fitting = std::max<std::uint64_t>(aSize / least, 1);
    const std::uint64_t count =
        std::min<std::uint64_t>(fitting, static_cast<std::uint64_t>(std::max(aConnections, 1)));
    // For 10 bytes, 3 connections and least 3: fitting 3, count 3, length 3, longer 1, giving
    // {0,4}, {4,3}, {7,3}.
    const std::uint64_t length = aSize / count;
    const std::uint64_t longer = aSize % count;  // the first ones take a byte more each
    std::uint64_t first = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t take = length + (index < longer ? 1 : 0);
        ranges.push_back({first, take});
        first += take;
    }
    return ranges;
}
