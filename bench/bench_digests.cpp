// What the SHA-256 of a signed release costs the check of a file: the SHA-1
// alone against the SHA-1 and the SHA-256 from the same read, in alternating
// rounds on a cached file. Usage: bench-digests FILE [ROUNDS]
// The last line of output is: digests ratio R (sha1 X MB/s, sha1+sha256 Y MB/s)

#include "bench/bench_main.h"
#include "components/file_digests.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int Run(const std::string& aFileName, int aRounds)
{
    const double megabytes = static_cast<double>(std::filesystem::file_size(aFileName)) / 1e6;
    std::printf("file %s, %.1f MB, %d rounds\n", aFileName.c_str(), megabytes, aRounds);
    const auto sha1 = [&] { FileDigestTexts(aFileName); };
    const auto both = [&] { FileDigestTexts(aFileName, true); };
    sha1();  // into the page cache
    const auto rates =
        RunPairedRounds(aRounds, megabytes, "sha1", sha1, "sha1+sha256", both, [] { return true; });
    PrintRatioLine("digests", rates->second / rates->first, "sha1", "sha1+sha256", *rates);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return RunDigestBenchmark(argc, argv, "bench-digests", Run);
}
