/*
 * Turns time-ordered power readings into pixel lines from its arguments alone. It first cuts the
 * list to the time window, then fixes the power scale from what is left, since the row of each
 * pixel depends on that scale. One pass over the readings then gathers them into pixel columns,
 * and a flush turns the gathered columns into pixels of the current line. A pause longer than the
 * gap flushes and opens a new line.
 */
#include "presentation/SparklineGeometry.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

// One pixel column's readings: the indexes of the first, lowest, highest and last.
struct Column {
    int x;
    std::size_t first;
    std::size_t lowest;
    std::size_t highest;
    std::size_t last;
};

}  // namespace

SparklineGeometry ComputeSparkline(const std::vector<RecentPower::Point>& points,
                                   RecentPower::Clock::time_point now,
                                   std::chrono::milliseconds span, std::chrono::milliseconds gap,
                                   int width, int height)
{
    SparklineGeometry geometry;
    if (width < 1 || height < 1 || span.count() <= 0) return geometry;
    const RecentPower::Clock::time_point start = now - span;
    // Both ends are inclusive: a reading exactly at start or exactly at now is kept. The searches
    // rely on the points being in time order.
    const auto begin = std::find_if(points.begin(), points.end(),
                                    [start](const RecentPower::Point& p) { return p.when >= start; });
    const auto end = std::find_if(begin, points.end(),
                                  [now](const RecentPower::Point& p) { return p.when > now; });
    if (begin == end) return geometry;

    const auto [lowest, highest] = std::minmax_element(
        begin, end, [](const RecentPower::Point& a, const RecentPower::Point& b) {
            return a.dbm < b.dbm;
        });
    geometry.lowDbm = lowest->dbm;
    geometry.highDbm = highest->dbm;
    // A steady -10.0 dBm becomes the scale -11.0 to -9.0, so the reading sits at fraction 0.5, the
    // middle row. Widening also keeps range above zero for the division in rowOf.
    if (geometry.highDbm - geometry.lowDbm < kSparklineLeastRangeDb) {
        const double middle = (geometry.lowDbm + geometry.highDbm) / 2.0;
        geometry.lowDbm = middle - kSparklineLeastRangeDb / 2.0;
        geometry.highDbm = middle + kSparklineLeastRangeDb / 2.0;
    }

    const double spanTicks = static_cast<double>(
        std::chrono::duration_cast<RecentPower::Clock::duration>(span).count());
    const auto columnOf = [&](const RecentPower::Point& p) {
        // With a width of 120, a reading halfway through the span gives 0.5 * 119 = 59.5, which
        // rounds to column 60.
        const double fraction = static_cast<double>((p.when - start).count()) / spanTicks;
        return std::clamp(static_cast<int>(std::lround(fraction * (width - 1))), 0, width - 1);
    };
    const double range = geometry.highDbm - geometry.lowDbm;
    const auto rowOf = [&](double dbm) {
        const double fraction = (dbm - geometry.lowDbm) / range;
        // Rows count downwards, so the fraction is inverted: highDbm lands on row 0 and lowDbm on
        // row height - 1.
        return std::clamp(static_cast<int>(std::lround((1.0 - fraction) * (height - 1))), 0,
                          height - 1);
    };

    const std::span<const RecentPower::Point> shown(begin, end);
    std::vector<Column> columns;
    const auto flush = [&] {
        for (const Column& column : columns) {
            std::size_t order[] = {column.first, column.lowest, column.highest, column.last};
            // Sorting the indexes puts the four readings back in time order. One reading may fill
            // several roles; its repeats give the same pixel and are dropped below.
            std::sort(std::begin(order), std::end(order));
            std::vector<SparklinePixel>& line = geometry.lines.back();
            for (std::size_t index : order) {
                const SparklinePixel pixel{column.x, rowOf(shown[index].dbm)};
                if (line.empty() || line.back() != pixel) line.push_back(pixel);
            }
        }
        columns.clear();
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The flush must come before the new line is added, because it writes to the last line. On
        // the first reading there are no columns yet, so it does not touch the still empty list of
        // lines.
        if (i == 0 || shown[i].when - shown[i - 1].when > gap) {
            flush();
            geometry.lines.emplace_back();
        }
        const int x = columnOf(shown[i]);
        if (columns.empty() || columns.back().x != x) {
            columns.push_back({x, i, i, i, i});
            continue;
        }
        Column& column = columns.back();
        if (shown[i].dbm < shown[column.lowest].dbm) column.lowest = i;
        if (shown[i].dbm > shown[column.highest].dbm) column.highest = i;
        column.last = i;
    }
    flush();
    return geometry;
}
