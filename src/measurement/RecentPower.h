// The power of the last minutes, for the small plots that show a unit at a glance (a list of
// units, a web page): at most one point per `resolution`, none older than `span`. A time
// without readings has no points, so a plot shows it as a gap.
#pragma once

#include <chrono>
#include <deque>
#include <vector>

class RecentPower {
public:
    using Clock = std::chrono::steady_clock;
    struct Point {
        Clock::time_point when;
        double dbm;
    };

    RecentPower(std::chrono::milliseconds span, std::chrono::milliseconds resolution);

    // A reading at `when` (not earlier than the one before). Within `resolution` of the last
    // point it replaces that point's power, so the newest power stands for its moment.
    void Add(Clock::time_point when, double dbm);
    // The points from `from` on, oldest first.
    std::vector<Point> Since(Clock::time_point from) const;
    std::size_t Size() const { return m_points.size(); }

private:
    std::chrono::milliseconds m_span;
    std::chrono::milliseconds m_resolution;
    std::deque<Point> m_points;
};
