#pragma once
// What both digest benchmarks share: the command line FILE [ROUNDS], the
// alternating timed rounds of two ways of doing one job, and the report's
// lines.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

inline double Median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    const std::size_t middle = aValues.size() / 2;
    return aValues.size() % 2 ? aValues[middle] : (aValues[middle - 1] + aValues[middle]) / 2;
}

template <typename Job> double SecondsOf(Job aJob)
{
    const auto start = std::chrono::steady_clock::now();
    aJob();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// MB/s of two ways of doing one job, each from the median of its rounds.
struct TPairedRates {
    double first = 0;
    double second = 0;
};

// Runs aFirst and aSecond aRounds times each over aMegabytes, alternating
// which goes first so that neither always inherits the other's caches, and
// prints "round N: FIRST X MB/s, SECOND Y MB/s" after each round. Then
// aAfterRound() is asked whether to go on; false gives nothing.
template <typename First, typename Second, typename AfterRound>
std::optional<TPairedRates> RunPairedRounds(int aRounds, double aMegabytes, const char* aFirstName,
                                            First aFirst, const char* aSecondName, Second aSecond,
                                            AfterRound aAfterRound)
{
    std::vector<double> firstSeconds, secondSeconds;
    for (int round = 0; round < aRounds; ++round) {
        if (round % 2 == 0) {
            firstSeconds.push_back(SecondsOf(aFirst));
            secondSeconds.push_back(SecondsOf(aSecond));
        } else {
            secondSeconds.push_back(SecondsOf(aSecond));
            firstSeconds.push_back(SecondsOf(aFirst));
        }
        std::printf("round %d: %s %.0f MB/s, %s %.0f MB/s\n", round + 1, aFirstName,
                    aMegabytes / firstSeconds.back(), aSecondName, aMegabytes / secondSeconds.back());
        if (!aAfterRound())
            return std::nullopt;
    }
    return TPairedRates{aMegabytes / Median(firstSeconds), aMegabytes / Median(secondSeconds)};
}

// The report's last line, which scripts read:
// "NAME ratio R (FIRST X MB/s, SECOND Y MB/s)".
inline void PrintRatioLine(const char* aName, double aRatio, const char* aFirstName, const char* aSecondName,
                           const TPairedRates& aRates)
{
    std::printf("%s ratio %.3f (%s %.0f MB/s, %s %.0f MB/s)\n", aName, aRatio, aFirstName, aRates.first,
                aSecondName, aRates.second);
}

// Calls aRun(file, rounds) and turns a bad command line or an exception into
// an exit code (2 and 1).
inline int RunDigestBenchmark(int argc, char** argv, const char* aName, int (*aRun)(const std::string&, int))
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 7;
    if (rounds < 1) {
        std::fprintf(stderr, "rounds must be a positive number\n");
        return 2;
    }
    try {
        return aRun(argv[1], rounds);
    } catch (const std::exception& aError) {
        std::fprintf(stderr, "%s: %s\n", aName, aError.what());
        return 1;
    }
}
