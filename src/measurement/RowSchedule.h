// When a logging run writes its rows: at fixed times from its start (start + k·period, the
// first one period after the start), never a period after the previous row, so the time a
// row takes to write does not add up over a long run. A run that wakes late writes the rows
// it owes at once, as long as they are no more than kCatchUpLimit behind; the ones further
// behind (the machine stood still) are skipped, and the rows after them keep to the schedule.
#pragma once

#include <chrono>
#include <cstdint>

class RowSchedule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kCatchUpLimit{1000};

    // The period must be positive.
    RowSchedule(Clock::time_point start, std::chrono::milliseconds period);

    // When the next row is due.
    Clock::time_point NextDue() const;

    // The rows due at `now`, which the run writes now, one after the other: 0 before
    // NextDue(), else the latest due row and those before it that are within the catch-up
    // limit. The schedule moves past every due row; Skipped() counts those left out.
    std::int64_t TakeDue(Clock::time_point now);
    std::int64_t Skipped() const { return m_nSkipped; }

private:
    Clock::time_point m_start;
    std::chrono::milliseconds m_period;
    std::int64_t m_nNext = 1;  // number of the next row: it is due at m_start + m_nNext·period
    std::int64_t m_nSkipped = 0;
};
