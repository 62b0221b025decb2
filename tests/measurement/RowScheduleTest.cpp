// The times of a logging run's rows: on the schedule from the run's start, late rows caught
// up within a second, rows further behind skipped, the rest never shifted.
#include <gtest/gtest.h>

#include "measurement/RowSchedule.h"

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(RowSchedule, WakesOnTimeLateAndVeryLate)
{
    const RowSchedule::Clock::time_point start{seconds(1000)};
    struct Wake {
        milliseconds at;  // after the start
        std::int64_t rows;
        milliseconds nextDue;
        std::int64_t skipped;
    };
    struct Case {
        const char* what;
        milliseconds period;
        std::vector<Wake> wakes;
    };
    const Case cases[] = {
        {"on time", 100ms, {{100ms, 1, 200ms, 0}, {200ms, 1, 300ms, 0}, {300ms, 1, 400ms, 0}}},
        {"too early: nothing yet", 100ms, {{99ms, 0, 100ms, 0}, {100ms, 1, 200ms, 0}}},
        // Each wake a little late: the lateness does not add up.
        {"late by a little each time", 100ms,
         {{107ms, 1, 200ms, 0}, {209ms, 1, 300ms, 0}, {304ms, 1, 400ms, 0}}},
        {"late by two and a half periods: caught up", 100ms,
         {{100ms, 1, 200ms, 0}, {450ms, 3, 500ms, 0}, {500ms, 1, 600ms, 0}}},
        {"stood still for 3 s: the last second caught up, the rest skipped", 100ms,
         {{100ms, 1, 200ms, 0}, {3100ms, 11, 3200ms, 19}, {3200ms, 1, 3300ms, 19}}},
        {"a long period, its one row late by more than the limit", 60000ms,
         {{62500ms, 1, 120000ms, 0}}},
        {"a long period, stood still past two rows", 60000ms, {{185000ms, 1, 240000ms, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowSchedule schedule(start, c.period);
        EXPECT_EQ(schedule.NextDue(), start + c.period);
        for (const Wake& wake : c.wakes) {
            SCOPED_TRACE(wake.at.count());
            EXPECT_EQ(schedule.TakeDue(start + wake.at), wake.rows);
            EXPECT_EQ(schedule.NextDue(), start + wake.nextDue);
            EXPECT_EQ(schedule.Skipped(), wake.skipped);
        }
    }
}
