// The sparkline's pixels: the time window, the power scale, breaks where readings stopped, and
// one pixel column's readings kept to its first, lowest, highest and last.
#include <gtest/gtest.h>

#include <vector>

#include "presentation/SparklineGeometry.h"

using namespace std::chrono_literals;

namespace {

using Clock = RecentPower::Clock;
using Line = std::vector<SparklinePixel>;

const Clock::time_point kNow = Clock::time_point{} + 1h;

// Width 61 and a 60 s span: one pixel column per second; height 11: rows 0 (top) to 10.
constexpr int kWidth = 61;
constexpr int kHeight = 11;

SparklineGeometry Sparkline(const std::vector<RecentPower::Point>& points)
{
    return ComputeSparkline(points, kNow, 60s, 1100ms, kWidth, kHeight);
}

RecentPower::Point At(std::chrono::milliseconds beforeNow, double dbm)
{
    return {kNow - beforeNow, dbm};
}

}  // namespace

TEST(SparklineGeometry, NoReadingsInTheWindowDrawNothing)
{
    EXPECT_TRUE(Sparkline({}).lines.empty());
    EXPECT_TRUE(Sparkline({At(61s, 10.0), At(60001ms, 11.0)}).lines.empty());
    EXPECT_TRUE(Sparkline({At(-1s, 10.0)}).lines.empty());  // after now
    EXPECT_TRUE(ComputeSparkline({At(1s, 10.0)}, kNow, 60s, 1100ms, 0, kHeight).lines.empty());
}

TEST(SparklineGeometry, PowersSpanTheHeightAndTimeTheWidth)
{
    // A ramp from 0 to 10 dBm over the last minute, one reading a second.
    std::vector<RecentPower::Point> ramp;
    for (int s = 60; s >= 0; --s) ramp.push_back(At(std::chrono::seconds(s), (60 - s) / 6.0));
    const SparklineGeometry geometry = Sparkline(ramp);
    ASSERT_EQ(geometry.lines.size(), 1u);
    const Line& line = geometry.lines[0];
    ASSERT_EQ(line.size(), 61u);
    EXPECT_EQ(line.front(), (SparklinePixel{0, 10}));
    EXPECT_EQ(line[30], (SparklinePixel{30, 5}));
    EXPECT_EQ(line.back(), (SparklinePixel{60, 0}));
    EXPECT_DOUBLE_EQ(geometry.lowDbm, 0.0);
    EXPECT_DOUBLE_EQ(geometry.highDbm, 10.0);
}

TEST(SparklineGeometry, ASteadyPowerIsAFlatLineInTheMiddle)
{
    // Within the least range the scale centres on the powers: 0.1 dB of noise stays small.
    const SparklineGeometry geometry =
        Sparkline({At(3s, -20.0), At(2s, -20.1), At(1s, -20.0), At(0s, -20.0)});
    EXPECT_DOUBLE_EQ(geometry.lowDbm, -21.05);
    EXPECT_DOUBLE_EQ(geometry.highDbm, -19.05);
    EXPECT_EQ(geometry.lines,
              (std::vector<Line>{{{57, 5}, {58, 5}, {59, 5}, {60, 5}}}));
}

TEST(SparklineGeometry, ReadingsFurtherApartThanTheGapBreakTheLine)
{
    const SparklineGeometry geometry = Sparkline({
        At(50s, 0.0), At(49s, 10.0),  // a stretch
        At(30s, 5.0),                 // a lone reading: one pixel
        At(2000ms, 0.0), At(900ms, 10.0), At(0ms, 10.0),  // 1.1 s apart is no break
    });
    EXPECT_EQ(geometry.lines, (std::vector<Line>{{{10, 10}, {11, 0}},
                                                 {{30, 5}},
                                                 {{58, 10}, {59, 0}, {60, 0}}}));
}

TEST(SparklineGeometry, AColumnKeepsItsFirstLowestHighestAndLastInTimeOrder)
{
    // Ten readings a second: the column of 58.6 s to 59.4 s after the window's start holds
    // nine of them.
    std::vector<RecentPower::Point> points = {At(2s, 5.0)};
    const double burst[] = {4.0, 6.0, 10.0, 7.0, 0.0, 3.0, 5.0, 5.0, 6.0};
    for (int i = 0; i < 9; ++i)
        points.push_back(At(std::chrono::milliseconds(1400 - 100 * i), burst[i]));
    points.push_back(At(450ms, 2.0));
    points.push_back(At(0s, 5.0));
    const SparklineGeometry geometry = Sparkline(points);
    ASSERT_EQ(geometry.lines.size(), 1u);
    // From 0 to 10 dBm over rows 10 to 0: row = 10 - dBm. Column 59: first 4, highest 10,
    // lowest 0, last 6 in the order they came; column 60: 2 then 5.
    EXPECT_EQ(geometry.lines[0],
              (Line{{58, 5}, {59, 6}, {59, 0}, {59, 10}, {59, 4}, {60, 8}, {60, 5}}));
}
