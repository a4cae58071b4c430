#include "engine/progress_figures.h"

#include <cmath>
#include <cstdio>

#include "engine/download_data.h"

namespace {

// aHeld of aDone came without this run's time: the rate counts only the rest.
double Extrapolate(double aElapsed, double aDone, double aTotal, double aHeld = 0)
{
    const double fetched = aDone - aHeld;
    if (!(fetched > 0) || !(aElapsed > 0))
        return 0;
    const double estimate = aElapsed * (aTotal - aDone) / fetched;
    return std::isfinite(estimate) ? estimate : 0;
}

// The milliseconds from the tick aStart (kept as a double) to aNow, taken
// modulo 2^32: across a wrap of the tick counter a plain difference would be
// negative and leave the display without a figure until the next file.
double TicksSince(double aStart, std::uint32_t aNow)
{
    if (!std::isfinite(aStart) || aStart < 0)
        return 0;
    const auto start = static_cast<std::uint32_t>(static_cast<std::uint64_t>(aStart));
    return static_cast<std::uint32_t>(aNow - start);
}

// aStart 0 means no update yet.
bool HasRunFor(double aStart, std::uint32_t aNow, std::uint32_t aSettleMs)
{
    return aStart > 0 && TicksSince(aStart, aNow) >= aSettleMs;
}

TTimeLeft Shown(double aEstimate)
{
    if (aEstimate > 0)
        return {TTimeLeftShown::Figure, aEstimate};
    return {TTimeLeftShown::Unchanged, 0};
}

}  // namespace

TTimeLeft FileTimeLeft(const TDownloadData& aData, std::uint32_t aNow)
{
    if (!HasRunFor(aData.TStart(), aNow, kFileSettleMs))
        return {};
    const std::uint64_t max = aData.ArchProgresoMax();
    if (max > 0 && aData.ArchProgreso() == max)
        return {};  // this file is complete; the next one starts from blank
    return Shown(FileTimeLeftMs(aData, aNow));
}

TTimeLeft OverallTimeLeft(const TDownloadData& aData, std::uint32_t aNow)
{
    if (!HasRunFor(aData.TAcumStart(), aNow, kReleaseSettleMs))
        return {};
    return Shown(OverallTimeLeftMs(aData, aNow));
}

double FileTimeLeftMs(const TDownloadData& aData, std::uint32_t aNow)
{
    const auto done = static_cast<double>(aData.ArchProgreso());
    const auto total = static_cast<double>(aData.ArchProgresoMax());
    return Extrapolate(TicksSince(aData.TStart(), aNow), done, total, static_cast<double>(aData.ArchHeld()));
}

double OverallTimeLeftMs(const TDownloadData& aData, std::uint32_t aNow)
{
    return Extrapolate(TicksSince(aData.TAcumStart(), aNow), aData.Acumulado(), aData.Size(),
                       aData.AcumHeld() + static_cast<double>(aData.ArchHeld()));
}

std::string TimeOfDayText(double aMilliseconds, char aTimeSeparator)
{
    if (!std::isfinite(aMilliseconds) || aMilliseconds < 0)
        aMilliseconds = 0;
    // Days go before the conversion: an estimate from an absurd announced
    // size may not fit any integer.
    const auto seconds = static_cast<unsigned>(std::fmod(std::floor(aMilliseconds / 1000.0), 86400.0));
    char text[16];
    std::snprintf(text, sizeof text, "%02u%c%02u%c%02u", static_cast<unsigned>(seconds / 3600),
                  aTimeSeparator, static_cast<unsigned>(seconds / 60 % 60), aTimeSeparator,
                  static_cast<unsigned>(seconds % 60));
    return text;
}

std::string PercentText(double aPercent, char aDecimalSeparator)
{
    if (!std::isfinite(aPercent))
        aPercent = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", aPercent);
    std::string result = text;
    if (const auto dot = result.find('.'); dot != std::string::npos)
        result[dot] = aDecimalSeparator;
    return result + " %";
}
