// What a channel does with its readings: the offsets in force, the average taken in linear
// power, and the relative reading, hold and limits over a sequence of readings.
#include <gtest/gtest.h>

#include "measurement/FunctionTexts.h"
#include "measurement/PowerCorrection.h"
#include "measurement/ReadingConversion.h"
#include "measurement/ReadingFunctions.h"

TEST(PowerCorrection, EachOffsetCountsByItsOwnSwitch)
{
    PowerCorrection correction;
    correction.offsetDb = 10.0;
    correction.table = {{900.0, 1.0}, {1000.0, 3.0}};
    struct Case {
        bool offsetOn;
        bool tableOn;
        double total;
    };
    for (const Case c : {Case{false, false, 0.0}, Case{true, false, 10.0}, Case{false, true, 2.0},
                         Case{true, true, 12.0}}) {
        correction.offsetOn = c.offsetOn;
        correction.tableOn = c.tableOn;
        EXPECT_DOUBLE_EQ(TotalOffsetDb(correction, 950.0), c.total) << c.offsetOn << c.tableOn;
    }
}

TEST(PowerAverage, MeanOfTheLastReadingsInLinearPower)
{
    PowerAverage average;
    // N = 1 passes every reading exactly as it came.
    for (const double dbm : {12.3, -30.0, 0.1}) EXPECT_EQ(average.Add(dbm), dbm);

    average.SetCount(4);
    // Alternating 10 and 20 dBm: the mean of 10 mW and 100 mW is 55 mW.
    EXPECT_DOUBLE_EQ(average.Add(10.0), 10.0);  // of those there are, until N have come
    EXPECT_NEAR(average.Add(20.0), WattToPower(0.055), 1e-12);
    average.Add(10.0);
    EXPECT_NEAR(average.Add(20.0), WattToPower(0.055), 1e-12);
    // A fifth reading pushes out the first: 20, 10, 20, 20 dBm.
    EXPECT_NEAR(average.Add(20.0), WattToPower((0.1 * 3 + 0.01) / 4), 1e-12);
    average.Restart();
    EXPECT_DOUBLE_EQ(average.Add(-5.0), -5.0);

    average.SetCount(5000);
    EXPECT_EQ(average.Count(), kMostAveragedReadings);
    average.SetCount(0);
    EXPECT_EQ(average.Count(), 1);
}

TEST(PowerAverage, StaysExactOverLongRuns)
{
    PowerAverage average;
    average.SetCount(16);
    for (int i = 0; i < 100000; ++i) average.Add(i % 2 ? 40.0 : -40.0);
    EXPECT_NEAR(average.Add(-40.0), WattToPower((10.0 + 1e-7) / 2), 1e-9);
}

TEST(ReadingFunctions, RelativeHoldAndLimitsOverASequence)
{
    ReadingFunctions functions;
    EXPECT_FALSE(functions.Minimum().has_value());
    functions.SetRelative(true, 12.3);
    EXPECT_DOUBLE_EQ(functions.Relative(12.3), 0.0);
    EXPECT_DOUBLE_EQ(functions.Relative(15.3), 3.0);

    ASSERT_TRUE(functions.SetLimits(10.0, 0.0));
    functions.SetLimitsOn(true);
    struct Step {
        double reading;
        bool fails;
        long long failures;
        double minimum;
        double maximum;
    };
    const Step steps[] = {
        {5.0, false, 0, 5.0, 5.0},   {10.0, false, 0, 5.0, 10.0}, {10.01, true, 1, 5.0, 10.01},
        {-0.5, true, 2, -0.5, 10.01}, {0.0, false, 2, -0.5, 10.01},
    };
    for (const Step& step : steps) {
        functions.Take(step.reading);
        EXPECT_EQ(functions.LatestFails(), step.fails) << step.reading;
        EXPECT_EQ(functions.Failures(), step.failures) << step.reading;
        EXPECT_DOUBLE_EQ(*functions.Minimum(), step.minimum);
        EXPECT_DOUBLE_EQ(*functions.Maximum(), step.maximum);
    }

    // An upper limit below the lower one is refused whole.
    EXPECT_FALSE(functions.SetLimits(-1.0, 0.0));
    EXPECT_EQ(functions.Settings().upperLimitDbm, 10.0);
    functions.ClearFailures();
    functions.ResetHold();
    EXPECT_EQ(functions.Failures(), 0);
    EXPECT_FALSE(functions.Maximum().has_value());
    // Limits off: nothing fails and nothing is counted.
    functions.SetLimitsOn(false);
    functions.Take(99.0);
    EXPECT_FALSE(functions.LatestFails());
    EXPECT_EQ(functions.Failures(), 0);
}

TEST(FunctionTexts, LevelsAndVerdicts)
{
    EXPECT_EQ(LevelText(12.3, "dBm"), "12.30 dBm");
    EXPECT_EQ(LevelText(-0.004, "dB"), "-0.00 dB");
    EXPECT_EQ(LevelText(std::nullopt, "dBm"), "\u2014");
    struct Case {
        bool on;
        bool judged;
        bool fails;
        const char* text;
    };
    for (const Case c : {Case{false, true, true, "\u2014"}, Case{true, false, false, "\u2014"},
                         Case{true, true, false, "PASS"}, Case{true, true, true, "FAIL"}})
        EXPECT_EQ(VerdictText(VerdictOf(c.on, c.judged, c.fails)), c.text);
}
