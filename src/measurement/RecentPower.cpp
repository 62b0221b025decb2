/*
 * Keeps a time-ordered queue of thinned readings, adding at the back and dropping expired points
 * from the front.
 */
#include "measurement/RecentPower.h"

#include <algorithm>

RecentPower::RecentPower(std::chrono::milliseconds span, std::chrono::milliseconds resolution)
    : m_span(span), m_resolution(resolution)
{
}

void RecentPower::Add(Clock::time_point when, double dbm)
{
    // The point keeps its first time: with a 1000 ms resolution, readings at 0, 600 and 1100 ms
    // leave points at 0 and 1100.
    if (!m_points.empty() && when - m_points.back().when < m_resolution) {
        m_points.back().dbm = dbm;
    } else {
        m_points.push_back({when, dbm});
    }
    while (!m_points.empty() && when - m_points.front().when > m_span) m_points.pop_front();
}

std::vector<RecentPower::Point> RecentPower::Since(Clock::time_point from) const
{
    // The binary search relies on Add receiving times in order.
    const auto first = std::lower_bound(
        m_points.begin(), m_points.end(), from,
        [](const Point& point, Clock::time_point time) { return point.when < time; });
    return {first, m_points.end()};
}
