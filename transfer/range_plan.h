#pragma once
// How a file of known size is cut into byte ranges fetched side by side.

#include <cstdint>
#include <vector>

struct TByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    std::uint64_t End() const { return first + length; }  // one past the last byte
    bool operator==(const TByteRange&) const = default;
};

// At most aConnections ranges, none shorter than aLeast bytes unless the
// file itself is, in file order, joined without gap or overlap and of
// lengths that differ by one byte at most. A file of 0 bytes has no range.
std::vector<TByteRange> PlanRanges(std::uint64_t aSize, int aConnections, std::uint64_t aLeast);
