// The small plot of a unit's recent power in the All Units window: which pixels its lines
// join, worked out when the power changes so that painting only copies the picture.
//
// Time runs left to right over the last `span` up to now; the power scale is the range of
// the points shown, at least kSparklineLeastRangeDb tall so that a steady power draws a flat
// line in the middle rather than magnified noise. Readings further apart than `gap` leave a
// break (the unit had no present reading in between). Each pixel column keeps the first,
// lowest, highest and last power that fell in it, so a fast unit costs no more to draw than a
// slow one and no peak is lost.
#pragma once

#include <chrono>
#include <vector>

#include "measurement/RecentPower.h"

inline constexpr double kSparklineLeastRangeDb = 2.0;

struct SparklinePixel {
    int x;
    int y;
    bool operator==(const SparklinePixel&) const = default;
};

struct SparklineGeometry {
    // Lines through the pixels, one per stretch without a break; a stretch of one reading
    // is one pixel.
    std::vector<std::vector<SparklinePixel>> lines;
    // The power at the bottom and at the top pixel row.
    double lowDbm = 0.0;
    double highDbm = 0.0;

    bool operator==(const SparklineGeometry&) const = default;
};

// The sparkline of `points` (oldest first) in a `width` x `height` picture at `now`. Points
// older than `span` or later than `now` are left out. No lines when none is left.
SparklineGeometry ComputeSparkline(const std::vector<RecentPower::Point>& points,
                                   RecentPower::Clock::time_point now,
                                   std::chrono::milliseconds span, std::chrono::milliseconds gap,
                                   int width, int height);
