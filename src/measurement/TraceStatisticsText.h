// What the trace statistics window shows: one text per row for the figures of a run of
// samples, numbers in the "C" notation, UTF-8.
#pragma once

#include <array>
#include <string>

#include "measurement/TraceStatistics.h"

enum class StatisticsRow : int {
    Samples,
    Gaps,
    Minimum,
    MinimumTime,
    Maximum,
    MaximumTime,
    Mean,
    AveragePowerDbm,
    AveragePowerW,
    StandardDeviation,
};
inline constexpr int kStatisticsRowCount = 10;

// Shown in every field that has no figure (no sample with a value): an en dash.
inline constexpr char kNoFigureText[] = "\u2013";

using StatisticsTexts = std::array<std::string, kStatisticsRowCount>;

// The titles of the rows, in the order of StatisticsRow.
const StatisticsTexts& StatisticsRowTitles();

// The fields of one column: counts as whole numbers, times in whole seconds from the trace's
// start, dBm and dB with two decimals, the average power in watts in engineering notation.
// Without a sample with a value every field is a dash, but for a count of gaps.
StatisticsTexts FormatTraceStatistics(const TraceStatistics& statistics);

// A power in watts with three significant digits and an SI prefix whose exponent is a
// multiple of three: 5.5e-5 -> "55.0 µW", 0.01698 -> "17.0 mW", 1 -> "1.00 W". Powers
// outside the prefixes' reach (and zero) are written with an exponent: "1.00e-30 W".
std::string FormatEngineeringWatt(double watts);
