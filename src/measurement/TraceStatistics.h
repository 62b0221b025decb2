// Figures of a run of trace samples: how many, the extremes and when they first occurred,
// the mean of the dBm values, the average power and the spread. Gaps (ticks without a
// reading) are not samples with a value: they are counted apart and left out of every figure.
#pragma once

#include <span>

struct TraceStatistics {
    int samples = 0;  // samples with a value
    int gaps = 0;     // ticks without a value
    // The figures below hold only when samples > 0.
    double minimumDbm = 0.0;
    int minimumIndex = 0;  // history index where the minimum first occurred
    double maximumDbm = 0.0;
    int maximumIndex = 0;
    double meanDbm = 0.0;          // arithmetic mean of the dBm values
    double averagePowerDbm = 0.0;  // the mean of the powers in watts, in dBm
    double averagePowerW = 0.0;
    double standardDeviationDb = 0.0;  // of the dBm values about their mean
};

// Statistics of `samples`, the first of which is history index `firstIndex`. The standard
// deviation is that of the samples themselves (divided by their count, not by one less):
// the trace is the whole record, not a draw from a larger one, and a single sample has a
// spread of 0.
TraceStatistics ComputeTraceStatistics(std::span<const double> samples, int firstIndex);
