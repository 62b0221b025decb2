/*
 * Checks the trace recorder through its whole life: start, sampling, scrolling, pause, resume,
 * stop and end, then the axis scale computed from the samples. Samples go into one array of 3600
 * values, of which a window of 450 is shown: m_nTraceOffset is the window's first index, and
 * m_nTraceCount grows with the samples and stops at 449. While a trace runs, the two add up to the
 * index of the next sample. RecordTraceSample must come before CheckTraceEnd in each tick.
 */
#include <gtest/gtest.h>

#include <memory>

#include "measurement/TraceHistory.h"

namespace {

// Runs a started trace the way the view's timer does: one sample per tick, then the end
// check of the plot. Returns the number of ticks until the trace ended.
int RunToEnd(TraceHistory& trace, int maxTicks = 5000)
{
    for (int tick = 1; tick <= maxTicks; ++tick) {
        // The tick number is the sample's value, so the stored data later shows which tick filled
        // which place.
        trace.RecordTraceSample(tick);
        if (trace.CheckTraceEnd()) {
            return tick;
        }
    }
    // The trace did not end within maxTicks; -1 cannot be mistaken for a tick, since those count
    // from 1.
    return -1;
}

}  // namespace

TEST(TraceHistory, StartsWithNoTrace)
{
    const TraceHistory trace;
    // -1 means no trace at all, as opposed to 0 for a trace that has started but holds no sample
    // yet.
    EXPECT_EQ(trace.m_nTraceCount, -1);
    EXPECT_EQ(trace.m_nTraceOffset, 0);
    EXPECT_EQ(trace.m_dAxisMax, 50.0);
    EXPECT_EQ(trace.m_dAxisMin, 0.0);
    EXPECT_EQ(trace.m_dAxisStep, 5.0);
    EXPECT_EQ(trace.RecordedSampleCount(), 0);
}

// The period counts samples, one more than the whole seconds entered, because both ends are
// sampled: "10" gives 11 and "0.5" gives 1. Infinity is reported as too long, while NaN, like text
// without a number, is a time setting error.
TEST(TraceHistory, PeriodEntry)
{
    struct Case {
        const char* text;
        TraceStartResult result;
        int period;
    };
    const Case cases[] = {
        {"10", TraceStartResult::Started, 11},
        {"0.5", TraceStartResult::Started, 1},
        {"12abc", TraceStartResult::Started, 13},
        {"3600", TraceStartResult::Started, 3601},
        {"3600.01", TraceStartResult::PeriodTooLong, 7},
        {"inf", TraceStartResult::PeriodTooLong, 7},
        {"0", TraceStartResult::TimeSettingError, 7},
        {"-3", TraceStartResult::TimeSettingError, 7},
        {"abc", TraceStartResult::TimeSettingError, 7},
        {"nan", TraceStartResult::TimeSettingError, 7},
    };
    for (const Case& c : cases) {
        TraceHistory trace;
        // A value that no accepted case produces, so a refused entry can be seen to leave the
        // period alone.
        trace.m_nTracePeriod = 7;
        EXPECT_EQ(trace.StartTrace(c.text), c.result) << c.text;
        EXPECT_EQ(trace.m_nTracePeriod, c.period) << c.text;
        const bool started = c.result == TraceStartResult::Started;
        EXPECT_EQ(trace.m_bTraceRunning, started) << c.text;
        EXPECT_EQ(trace.m_nTraceCount, started ? 0 : -1) << c.text;
    }
}

TEST(TraceHistory, TenSecondsRecordElevenSamples)
{
    TraceHistory trace;
    ASSERT_EQ(trace.StartTrace("10"), TraceStartResult::Started);
    EXPECT_EQ(RunToEnd(trace), 11);
    EXPECT_FALSE(trace.m_bTraceRunning);
    EXPECT_EQ(trace.m_nTraceCount, 11);
    EXPECT_EQ(trace.m_nTraceOffset, 0);
    EXPECT_EQ(trace.m_traceData[0], 1.0);
    EXPECT_EQ(trace.m_traceData[10], 11.0);
    EXPECT_EQ(trace.TraceProgress(), 100);
    // Ticks after the end record nothing.
    trace.RecordTraceSample(99.0);
    EXPECT_EQ(trace.m_nTraceCount, 11);
    EXPECT_EQ(trace.m_traceData[11], 0.0);
}

TEST(TraceHistory, LongTraceScrollsAndShowsItsLastWindow)
{
    TraceHistory trace;
    ASSERT_EQ(trace.StartTrace("1000"), TraceStartResult::Started);
    for (int tick = 1; tick <= 451; ++tick) {
        trace.RecordTraceSample(tick);
        ASSERT_FALSE(trace.CheckTraceEnd());
    }
    // The count stops at 449 and further samples move the offset instead: 449 + 2 = 451 samples so
    // far.
    EXPECT_EQ(trace.m_nTraceCount, 449);
    EXPECT_EQ(trace.m_nTraceOffset, 2);
    EXPECT_EQ(trace.TraceProgress(), 45);  // 100 / 1001 × 451

    EXPECT_EQ(RunToEnd(trace), 1001 - 451);
    EXPECT_EQ(trace.m_nTraceCount, 449);
    // At the end the window is placed so that its last index is the last sample: 551 + 449 = 1000.
    EXPECT_EQ(trace.m_nTraceOffset, 551);
    EXPECT_EQ(trace.RecordedSampleCount(), 1001);
    EXPECT_EQ(trace.m_traceData[1000], 550.0);  // tick 550 of the second run
}

// A period of 3600 s asks for 3601 samples, one more than the array holds. The trace still ends on
// tick 3601, but that last sample is dropped, so index 3599 keeps the value of tick 3600.
TEST(TraceHistory, LongestPeriodNeverWritesPastTheHistory)
{
    auto trace = std::make_unique<TraceHistory>();
    ASSERT_EQ(trace->StartTrace("3600"), TraceStartResult::Started);
    EXPECT_EQ(RunToEnd(*trace), 3601);
    EXPECT_EQ(trace->m_traceData[3599], 3600.0);
    // The window ends at the last recorded sample, index 3599.
    EXPECT_EQ(trace->m_nTraceOffset + 449, 3599);
    EXPECT_EQ(trace->RecordedSampleCount(), 3600);
}

TEST(TraceHistory, PauseStopAndResume)
{
    TraceHistory trace;
    ASSERT_EQ(trace.StartTrace("100"), TraceStartResult::Started);
    for (int tick = 1; tick <= 5; ++tick) {
        trace.RecordTraceSample(tick);
    }
    EXPECT_TRUE(trace.PauseTrace());
    EXPECT_FALSE(trace.PauseTrace());
    trace.RecordTraceSample(99.0);    // a late tick while paused
    EXPECT_FALSE(trace.StopTrace());  // a paused trace is not running: Stop leaves it
    EXPECT_TRUE(trace.m_bTracePaused);
    EXPECT_EQ(trace.RecordedSampleCount(), 5);

    EXPECT_TRUE(trace.ResumeTrace());
    EXPECT_TRUE(trace.m_bTraceRunning);
    EXPECT_FALSE(trace.m_bTracePaused);
    // Recording goes on at the next index, so a pause leaves no gap in the data.
    trace.RecordTraceSample(6.0);
    EXPECT_EQ(trace.m_traceData[5], 6.0);
    EXPECT_EQ(trace.m_nTraceCount, 6);
    EXPECT_FALSE(trace.ResumeTrace());  // nothing paused

    EXPECT_TRUE(trace.StopTrace());
    // Stopping discards the trace and returns to the state before any start, unlike a trace that
    // runs to its end and keeps its samples for viewing.
    EXPECT_EQ(trace.m_nTraceCount, -1);
    EXPECT_EQ(trace.m_nTraceOffset, 0);
    EXPECT_FALSE(trace.m_bTraceRunning);
    EXPECT_EQ(trace.RecordedSampleCount(), 0);
}

TEST(TraceHistory, ResumeRepairsStateAndEndsAtCapacity)
{
    TraceHistory trace;
    trace.m_nTracePeriod = 3601;
    trace.m_bTracePaused = true;
    // 500 + 3200 = 3700 lies past the 3600 stored values. ResumeTrace pulls both back to the last
    // window, 3150 to 3599, ends the trace and returns false.
    trace.m_nTraceCount = 500;
    trace.m_nTraceOffset = 3200;
    EXPECT_FALSE(trace.ResumeTrace());
    EXPECT_FALSE(trace.m_bTraceRunning);
    EXPECT_FALSE(trace.m_bTracePaused);
    EXPECT_EQ(trace.m_nTraceCount, 449);
    EXPECT_EQ(trace.m_nTraceOffset, 3150);

    trace.m_bTracePaused = true;
    // Negative values are raised to 0, which leaves room to record, so this time the trace
    // resumes.
    trace.m_nTraceCount = -4;
    trace.m_nTraceOffset = -2;
    EXPECT_TRUE(trace.ResumeTrace());
    EXPECT_EQ(trace.m_nTraceCount, 0);
    EXPECT_EQ(trace.m_nTraceOffset, 0);
}

TEST(TraceHistory, ScrollMovesOnlyTheWindowOfAnEndedLongTrace)
{
    TraceHistory trace;
    ASSERT_EQ(trace.StartTrace("1000"), TraceStartResult::Started);
    trace.RecordTraceSample(1.0);
    EXPECT_FALSE(trace.ScrollTrace(50));  // running: the next sample's index stays
    EXPECT_EQ(trace.TraceSampleCount(), 1);
    trace.PauseTrace();
    EXPECT_FALSE(trace.ScrollTrace(50));
    trace.ResumeTrace();
    RunToEnd(trace);

    EXPECT_TRUE(trace.ScrollTrace(0));
    EXPECT_EQ(trace.m_nTraceOffset, 0);
    EXPECT_TRUE(trace.ScrollTrace(50));
    EXPECT_EQ(trace.m_nTraceOffset, 400);  // (10.01 - 2) × 50, truncated
    EXPECT_TRUE(trace.ScrollTrace(250));   // beyond the slider's range
    // 250 is treated as 100: (10.01 - 2) × 100 = 801.
    EXPECT_EQ(trace.m_nTraceOffset, 801);
    EXPECT_EQ(trace.m_nTraceCount, 449);

    TraceHistory shortTrace;
    shortTrace.StartTrace("400");
    RunToEnd(shortTrace);
    // 401 samples fit into one window, so there is nothing to scroll.
    EXPECT_FALSE(shortTrace.ScrollTrace(50));
    EXPECT_EQ(shortTrace.m_nTraceOffset, 0);
}

TEST(TraceHistory, ScaleCoversRecordedSamples)
{
    TraceHistory trace;
    // Without a trace the default axis of 0 to 50 stays in use.
    EXPECT_DOUBLE_EQ(trace.ComputeTraceScale(true), 50.0001);
    EXPECT_EQ(trace.m_dAxisStep, 5.0);

    ASSERT_EQ(trace.StartTrace("10"), TraceStartResult::Started);
    for (double power : {10.0, 20.0, 15.0, 12.0}) {
        trace.RecordTraceSample(power);
    }
    trace.m_traceData[4] = 1000.0;  // left over from an earlier trace: not part of this one
    // The samples span 10 to 20, and a tenth of that span is added on each side, giving 9 to 21.
    // The return value is the full height of the axis, 12.
    EXPECT_DOUBLE_EQ(trace.ComputeTraceScale(false), 12.0);
    EXPECT_DOUBLE_EQ(trace.m_dAxisMin, 9.0);
    EXPECT_DOUBLE_EQ(trace.m_dAxisMax, 21.0);
    // The step, a tenth of 12, passes through a float, so it differs slightly from the double 1.2
    // and must be compared with the same rounding.
    EXPECT_EQ(trace.m_dAxisStep, static_cast<double>(static_cast<float>(1.2)));
}

// Equal samples have no span, which would leave the axis without height. A margin of 0.01 on each
// side is used instead, so the height is 0.02.
TEST(TraceHistory, FlatSamplesScaleToATenthOfADecibel)
{
    TraceHistory trace;
    ASSERT_EQ(trace.StartTrace("10"), TraceStartResult::Started);
    for (int i = 0; i < 5; ++i) {
        trace.RecordTraceSample(-7.0);
    }
    EXPECT_NEAR(trace.ComputeTraceScale(false), 0.02, 1e-12);
    EXPECT_DOUBLE_EQ(trace.m_dAxisMin, -7.01);
    EXPECT_DOUBLE_EQ(trace.m_dAxisMax, -6.99);
}
