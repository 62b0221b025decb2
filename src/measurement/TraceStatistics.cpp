#include "measurement/TraceStatistics.h"

#include <cmath>

#include "measurement/ReadingConversion.h"
#include "measurement/TraceHistory.h"

namespace {

constexpr double kDecibelsPerDecade = 10.0;

}  // namespace

TraceStatistics ComputeTraceStatistics(std::span<const double> samples, int firstIndex)
{
    TraceStatistics statistics;
    double reference = 0.0;  // the first value: sums of differences from it stay exact
    double differenceSum = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double value = samples[i];
        if (IsTraceGap(value)) {
            ++statistics.gaps;
            continue;
        }
        const int index = firstIndex + static_cast<int>(i);
        if (statistics.samples == 0) {
            reference = value;
            statistics.minimumDbm = statistics.maximumDbm = value;
            statistics.minimumIndex = statistics.maximumIndex = index;
        } else if (value < statistics.minimumDbm) {
            statistics.minimumDbm = value;
            statistics.minimumIndex = index;
        } else if (value > statistics.maximumDbm) {
            statistics.maximumDbm = value;
            statistics.maximumIndex = index;
        }
        differenceSum += value - reference;
        ++statistics.samples;
    }
    if (statistics.samples == 0) {
        return statistics;
    }

    // Differences from the first value keep equal samples at exactly their value and a
    // spread of exactly 0.
    const double count = statistics.samples;
    const double meanDifference = differenceSum / count;
    statistics.meanDbm = reference + meanDifference;

    // Powers are summed relative to the largest, so that no power overflows or vanishes
    // whatever the dBm values are.
    double squareSum = 0.0;
    double relativePowerSum = 0.0;
    for (const double value : samples) {
        if (IsTraceGap(value)) continue;
        const double deviation = (value - reference) - meanDifference;
        squareSum += deviation * deviation;
        relativePowerSum += std::pow(10.0, (value - statistics.maximumDbm) / kDecibelsPerDecade);
    }
    statistics.standardDeviationDb = std::sqrt(squareSum / count);
    statistics.averagePowerDbm =
        statistics.maximumDbm + kDecibelsPerDecade * std::log10(relativePowerSum / count);
    statistics.averagePowerW = PowerToWatt(statistics.averagePowerDbm);
    return statistics;
}
