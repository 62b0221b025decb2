#include "measurement/RowSchedule.h"

#include <algorithm>

RowSchedule::RowSchedule(Clock::time_point start, std::chrono::milliseconds period)
    : m_start(start), m_period(period)
{
}

RowSchedule::Clock::time_point RowSchedule::NextDue() const
{
    return m_start + m_nNext * m_period;
}

std::int64_t RowSchedule::TakeDue(Clock::time_point now)
{
    if (now < NextDue()) return 0;
    // The latest row due at `now`, and the earliest that is still within the limit.
    const std::int64_t latest = (now - m_start) / m_period;
    const Clock::time_point oldestKept = now - kCatchUpLimit;
    std::int64_t first = m_nNext;
    if (m_start + first * m_period < oldestKept) {
        // The first row at or after oldestKept: ceil((oldestKept - start) / period).
        const auto behind = oldestKept - m_start;
        first = std::min(latest, static_cast<std::int64_t>((behind + m_period - Clock::duration(1)) / m_period));
    }
    m_nSkipped += first - m_nNext;
    m_nNext = latest + 1;
    return latest - first + 1;
}
