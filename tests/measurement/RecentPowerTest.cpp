// The recent power a small plot shows: one point per resolution step, the newest power for
// its moment, nothing older than the span.
#include <gtest/gtest.h>

#include "measurement/RecentPower.h"

using namespace std::chrono_literals;

TEST(RecentPower, KeepsOnePointPerStepWithinItsSpan)
{
    RecentPower recent(1s, 100ms);
    const RecentPower::Clock::time_point start{};
    recent.Add(start, 1.0);
    recent.Add(start + 50ms, 2.0);  // the same step: the newer power stands
    recent.Add(start + 100ms, 3.0);
    recent.Add(start + 250ms, 4.0);
    std::vector<double> powers;
    for (const RecentPower::Point& point : recent.Since(start)) powers.push_back(point.dbm);
    EXPECT_EQ(powers, (std::vector<double>{2.0, 3.0, 4.0}));
    EXPECT_EQ(recent.Since(start + 120ms).size(), 1u);

    // A second later the first points have gone.
    recent.Add(start + 1200ms, 5.0);
    powers.clear();
    for (const RecentPower::Point& point : recent.Since(start)) powers.push_back(point.dbm);
    EXPECT_EQ(powers, (std::vector<double>{4.0, 5.0}));
}
