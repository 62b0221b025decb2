// Trace statistics: the figures of a run of samples, the window's and the whole trace's
// sample ranges they are taken over, and the texts the statistics window shows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "measurement/TraceHistory.h"
#include "measurement/TraceStatistics.h"
#include "measurement/TraceStatisticsText.h"

namespace {

constexpr double kGap = kTraceGap;

std::size_t Slot(StatisticsRow row)
{
    // The row's enum value is also its position in the text and title arrays, so reordering the
    // enum reorders both.
    return static_cast<std::size_t>(row);
}

// A trace in the state of the case, its samples 0, 1, 2, … dBm.
std::unique_ptr<TraceHistory> TraceInState(int period, int count, int offset, bool running,
                                           bool paused)
{
    auto trace = std::make_unique<TraceHistory>();
    // The whole capacity is filled, also beyond the samples the case counts as recorded. Each
    // value equals its index, so a figure shows which sample it came from, and a range that
    // reaches too far yields plausible values instead of zeros.
    for (int i = 0; i < kTraceCapacity; ++i) trace->m_traceData[static_cast<std::size_t>(i)] = i;
    // The state is set directly instead of through StartTrace and recording, which lets a case
    // describe a slid, paused or scrolling window without playing a trace up to it.
    trace->m_nTracePeriod = period;
    trace->m_nTraceCount = count;
    trace->m_nTraceOffset = offset;
    trace->m_bTraceRunning = running;
    trace->m_bTracePaused = paused;
    return trace;
}

}  // namespace

TEST(TraceStatistics, FiguresOfSampleRuns)
{
    // The fields are filled by position, so their order has to match the rows below. The expected
    // indexes are counted from the trace's start: firstIndex plus the position in the run, gaps
    // included.
    struct Case {
        const char* name;
        std::vector<double> samples;
        int firstIndex;
        int count;
        int gaps;
        double minimum;
        int minimumIndex;
        double maximum;
        int maximumIndex;
        double mean;
        double averageDbm;
        double deviation;
    };
    // Worked for the pair: -10 and -20 dBm are 0.1 and 0.01 mW, their mean 0.055 mW is -12.5964
    // dBm, while the plain mean of the readings is -15. The deviation divides by the number of
    // samples, sqrt((25 + 25) / 2) = 5; dividing by one less would give 7.07. In the widest case
    // the smaller power vanishes beside the larger, leaving 3276.7 - 10 log10(2) = 3273.6897.
    const Case cases[] = {
        {"one sample", {7.5}, 4, 1, 0, 7.5, 4, 7.5, 4, 7.5, 7.5, 0.0},
        {"the -10/-20 pair", {-10.0, -20.0}, 0, 2, 0, -20.0, 1, -10.0, 0, -15.0, -12.5964, 5.0},
        {"extremes at the ends",
         {-4.0, 10.0, 20.0, 50.0},
         551,
         4,
         0,
         -4.0,
         551,
         50.0,
         554,
         19.0,
         43.9842,
         19.8242},
        {"extremes first seen count",
         {3.0, 5.0, 3.0, 5.0},
         10,
         4,
         0,
         3.0,
         10,
         5.0,
         11,
         4.0,
         4.1141,
         1.0},
        {"gaps are left out",
         {kGap, 10.0, kGap, 20.0, kGap},
         0,
         2,
         3,
         10.0,
         1,
         20.0,
         3,
         15.0,
         17.4036,
         5.0},
        // Powers far beyond what doubles hold in watts still average in dBm.
        {"the unit's widest readings",
         {-3276.8, 3276.7},
         0,
         2,
         0,
         -3276.8,
         0,
         3276.7,
         1,
         -0.05,
         3273.6897,
         3276.75},
    };
    for (const Case& c : cases) {
        const TraceStatistics s = ComputeTraceStatistics(c.samples, c.firstIndex);
        EXPECT_EQ(s.samples, c.count) << c.name;
        EXPECT_EQ(s.gaps, c.gaps) << c.name;
        // The extremes are sample values taken over unchanged, so they are compared exactly. The
        // tolerances are for calculated figures; 5e-5 matches the four decimals written in the
        // table.
        EXPECT_EQ(s.minimumDbm, c.minimum) << c.name;
        EXPECT_EQ(s.minimumIndex, c.minimumIndex) << c.name;
        EXPECT_EQ(s.maximumDbm, c.maximum) << c.name;
        EXPECT_EQ(s.maximumIndex, c.maximumIndex) << c.name;
        EXPECT_NEAR(s.meanDbm, c.mean, 1e-9) << c.name;
        EXPECT_NEAR(s.averagePowerDbm, c.averageDbm, 5e-5) << c.name;
        EXPECT_NEAR(s.standardDeviationDb, c.deviation, 5e-5) << c.name;
    }
}

TEST(TraceStatistics, AveragePowerIsTheMeanOfTheWatts)
{
    const TraceStatistics s = ComputeTraceStatistics(std::vector<double>{-10.0, -20.0}, 0);
    // 100 µW and 10 µW average to 55 µW.
    EXPECT_NEAR(s.averagePowerW, 55e-6, 1e-15);
    // dBm refers to one milliwatt, hence the factor 1000. The watts and the dBm figure have to
    // describe the same power.
    EXPECT_NEAR(10.0 * std::log10(s.averagePowerW * 1000.0), s.averagePowerDbm, 1e-12);
}

TEST(TraceStatistics, EqualSamplesHaveExactlyTheirValueAndNoSpread)
{
    // 12.3 has no exact binary form, so adding it eleven times and dividing can miss it in the
    // last digit. The exact comparisons below demand that no such remainder shows up as a spread.
    const std::vector<double> samples(11, 12.3);
    const TraceStatistics s = ComputeTraceStatistics(samples, 0);
    EXPECT_EQ(s.samples, 11);
    EXPECT_EQ(s.meanDbm, 12.3);
    EXPECT_EQ(s.averagePowerDbm, 12.3);
    EXPECT_EQ(s.standardDeviationDb, 0.0);
    EXPECT_EQ(s.minimumIndex, 0);  // where the value first occurred
    EXPECT_EQ(s.maximumIndex, 0);
}

TEST(TraceStatistics, NoValueNoFigures)
{
    // Two ways to have no value: no samples at all, and samples that are gaps throughout.
    for (const std::vector<double>& samples : {std::vector<double>{}, {kGap, kGap}}) {
        const TraceStatistics s = ComputeTraceStatistics(samples, 0);
        EXPECT_EQ(s.samples, 0);
        EXPECT_EQ(s.gaps, static_cast<int>(samples.size()));
        const StatisticsTexts texts = FormatTraceStatistics(s);
        for (int row = 0; row < kStatisticsRowCount; ++row) {
            // With gaps present, their number is the one figure that exists; it is checked after
            // the loop.
            if (row == static_cast<int>(StatisticsRow::Gaps) && !samples.empty()) continue;
            EXPECT_EQ(texts[static_cast<std::size_t>(row)], kNoFigureText) << row;
        }
        // An empty run counts zero gaps, yet its row shows the no-figure text and not "0".
        EXPECT_EQ(texts[Slot(StatisticsRow::Gaps)], samples.empty() ? kNoFigureText : "2");
    }
}

TEST(TraceStatistics, RangesOfTheWholeTraceAndTheShownWindow)
{
    // Ranges are written as {first index, number of samples}. The whole range starts at 0, while
    // the shown one starts at the window's offset, even when nothing is left to show there.
    struct Case {
        const char* name;
        int period, count, offset;
        bool running, paused;
        TraceSampleRange whole, shown;
    };
    // A range ends at the last sample the trace holds. While scrolling, 100 + 449 = 549 samples
    // exist. For the trace slid past its end, 1001 - 801 = 200 remain. The longest trace has a
    // period of 3601 but a capacity of 3600, so 3600 - 3401 = 199 remain.
    const Case cases[] = {
        {"no trace", 11, -1, 0, false, false, {0, 0}, {0, 0}},
        {"just started", 11, 0, 0, true, false, {0, 0}, {0, 0}},
        {"running, three samples", 11, 3, 0, true, false, {0, 3}, {0, 3}},
        {"paused", 11, 5, 0, false, true, {0, 5}, {0, 5}},
        {"ended, ten seconds", 11, 11, 0, false, false, {0, 11}, {0, 11}},
        {"exactly one window", 450, 449, 1, false, false, {0, 450}, {1, 449}},
        // The window of a scrolling trace ends at the newest sample, not at the next one.
        {"running, scrolling", 1001, 449, 100, true, false, {0, 549}, {100, 449}},
        {"ended long trace", 1001, 449, 551, false, false, {0, 1001}, {551, 450}},
        // Slid back to the start the window holds 449 samples, as the plot spreads them.
        {"slid to the start", 1001, 449, 0, false, false, {0, 1001}, {0, 449}},
        {"slid past the last sample", 1001, 449, 801, false, false, {0, 1001}, {801, 200}},
        {"slid wholly past it", 1001, 449, 1001, false, false, {0, 1001}, {1001, 0}},
        {"longest, slid to the end", 3601, 449, 3401, false, false, {0, 3600}, {3401, 199}},
    };
    for (const Case& c : cases) {
        const auto trace = TraceInState(c.period, c.count, c.offset, c.running, c.paused);
        EXPECT_EQ(trace->WholeTrace(), c.whole) << c.name;
        EXPECT_EQ(trace->ShownWindow(), c.shown) << c.name;
        // The samples handed out have to be as many as the range promises, otherwise statistics
        // and plot would cover different runs.
        EXPECT_EQ(trace->Samples(c.shown).size(), static_cast<std::size_t>(c.shown.count))
            << c.name;
    }
    // A range past the history's end is cut at its capacity.
    const auto trace = TraceInState(11, 11, 0, false, false);
    // The capacity is 3600: from 3500 on, 100 samples are left of the 450 asked for, and a start
    // at 3700 leaves none.
    EXPECT_EQ(trace->Samples({3500, 450}).size(), 100u);
    EXPECT_EQ(trace->Samples({3700, 10}).size(), 0u);
}

TEST(TraceStatistics, ShownWindowFiguresCountFromTheTraceStart)
{
    // An ended 1000-second trace of samples 0, 1, 2, … dBm shows samples 551 … 1000.
    const auto trace = TraceInState(1001, 449, 551, false, false);
    // The samples handed over carry no position of their own. The window's first index goes in
    // beside them, and without it the times below would count from the window's left edge.
    const TraceStatistics window =
        ComputeTraceStatistics(trace->Samples(trace->ShownWindow()), trace->ShownWindow().first);
    EXPECT_EQ(window.samples, 450);
    EXPECT_EQ(window.minimumDbm, 551.0);
    // Samples are one second apart and the first is at 0 s, so index and seconds are the same
    // number.
    EXPECT_EQ(TraceSampleSeconds(window.minimumIndex), 551);
    EXPECT_EQ(TraceSampleSeconds(window.maximumIndex), 1000);
    const TraceStatistics whole = ComputeTraceStatistics(trace->Samples(trace->WholeTrace()), 0);
    EXPECT_EQ(whole.samples, 1001);
    // The mean of 0 to 1000 is 500. The first sample counts too, which makes 1001 samples.
    EXPECT_EQ(whole.meanDbm, 500.0);
}

TEST(TraceStatisticsText, FieldsOfAColumn)
{
    // The gap takes position 0, so with a first index of 7 the -10 lies at 8 and the -20 at 9.
    const TraceStatistics pair = ComputeTraceStatistics(std::vector<double>{kGap, -10.0, -20.0}, 7);
    const StatisticsTexts texts = FormatTraceStatistics(pair);
    // The texts stand in the order of the rows: samples, gaps, minimum and its time, maximum and
    // its time, mean, average power in dBm and in watts, deviation.
    const StatisticsTexts expected = {"2",      "1",      "-20.00",       "9",   "-10.00", "8",
                                      "-15.00", "-12.60", "55.0 \u00b5W", "5.00"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(StatisticsRowTitles()[Slot(StatisticsRow::AveragePowerW)], "Average power (W)");
}

TEST(TraceStatisticsText, WattsInEngineeringNotation)
{
    // Three significant digits, with prefixes in steps of 1000. The prefix has to be settled after
    // rounding: 999.6 µW rounds to 1000 and becomes 1.00 mW, while 999.4 stays 999 µW. Zero and
    // values outside the prefixes fall back to an exponent. The micro sign is U+00B5; the Greek
    // letter looks alike but would not compare equal.
    const std::pair<double, const char*> cases[] = {
        {55e-6, "55.0 \u00b5W"},   {0.016982436524617443, "17.0 mW"},  // 12.3 dBm
        {1.0, "1.00 W"},           {100.0, "100 W"},
        {0.4e-3, "400 \u00b5W"},   {0.001, "1.00 mW"},
        {1e-5, "10.0 \u00b5W"},    {999.6e-6, "1.00 mW"},  // rounding carries into the next prefix
        {999.4e-6, "999 \u00b5W"}, {1.5e-18, "1.50 aW"},
        {2.5e15, "2.50e+15 W"},  // beyond the prefixes
        {1e-30, "1.00e-30 W"},     {0.0, "0.00e+00 W"},
        {INFINITY, "inf W"},
    };
    for (const auto& [watts, text] : cases) EXPECT_EQ(FormatEngineeringWatt(watts), text) << watts;
}
