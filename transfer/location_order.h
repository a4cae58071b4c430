#pragma once
// Which of a release's locations (its Path and its mirrors) an attempt
// uses: the first in the order given that has not failed in this run;
// one that failed (refused, timed out, answered with an error, sent bytes
// that failed the checksum) goes behind every other for the rest of the run.
// Pure bookkeeping, no transfer.

#include <cstddef>
#include <string>
#include <vector>

class TLocationOrder {
public:
    // aLocations in the vendor's order, the primary first; never empty.
    explicit TLocationOrder(std::vector<std::string> aLocations);

    // The location the next attempt uses.
    const std::string& Next() const { return mOrder.front(); }
    // aLocation failed: it is tried after every other from now on. Unknown
    // locations change nothing.
    void Failed(const std::string& aLocation);
    // Best first.
    const std::vector<std::string>& Order() const { return mOrder; }

private:
    std::vector<std::string> mOrder;
};
