/*
 * Checks how a recorded trace becomes plot coordinates: labels, grid lines, points, connecting
 * lines and circles, in pixels. The helpers feed samples into a TraceHistory, ComputeTracePlot
 * lays it out, and the tests compare the result with fixed positions. The expected numbers follow
 * from a grid that spans x 50 to 500 and y 5 to 205, with y growing downwards. The layout also
 * leaves its axis limits and pixel rows in the trace itself, so checks on those members have to
 * come after the call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "measurement/TracePlotGeometry.h"

namespace {

std::unique_ptr<TraceHistory> TraceWith(const char* period, const std::vector<double>& samples)
{
    auto trace = std::make_unique<TraceHistory>();
    // EXPECT instead of ASSERT, because ASSERT returns without a value and this function has to
    // return a pointer.
    EXPECT_EQ(trace->StartTrace(period), TraceStartResult::Started);
    // The loop does not stop when the trace ends, so callers pass fewer samples than the period
    // takes; the trace is then still running when it is plotted.
    for (double sample : samples) {
        trace->RecordTraceSample(sample);
        trace->CheckTraceEnd();
    }
    return trace;
}

std::unique_ptr<TraceHistory> EndedTrace(const char* period)
{
    auto trace = std::make_unique<TraceHistory>();
    EXPECT_EQ(trace->StartTrace(period), TraceStartResult::Started);
    // CheckTraceEnd clears m_bTraceRunning once the period is full, and that ends the loop. The
    // samples repeat 0 to 19, so the finished trace has a spread to scale.
    for (int tick = 0; trace->m_bTraceRunning; ++tick) {
        trace->RecordTraceSample(tick % 20);
        trace->CheckTraceEnd();
    }
    return trace;
}

std::vector<std::string> Texts(const std::array<PlotLabel, kGridLines>& labels)
{
    // The order of the labels is kept: entry 0 is the earliest time or the lowest value, entry 10
    // the latest or highest.
    std::vector<std::string> texts;
    for (const PlotLabel& label : labels) {
        texts.push_back(label.text);
    }
    return texts;
}

}  // namespace

TEST(TracePlotGeometry, NoTraceShowsTheEmptyGrid)
{
    TraceHistory trace;
    trace.m_nTracePeriod = 11;  // left from a stopped trace
    trace.m_traceData[0] = 33.0;
    const TracePlotGeometry plot = ComputeTracePlot(trace);

    EXPECT_EQ(Texts(plot.timeLabels),
              (std::vector<std::string>{"  0", " 45", " 90", "135", "180", "225", "270", "315",
                                        "360", "405", "450"}));
    EXPECT_EQ(Texts(plot.valueLabels),
              (std::vector<std::string>{"0.00", "5.00", "10.00", "15.00", "20.00", "25.00", "30.00",
                                        "35.00", "40.00", "45.00", "50.00"}));
    // Time labels start 15 pixels left of their grid line: 50 - 15 = 35 and 500 - 15 = 485. Value
    // labels lie 8 pixels above theirs, 205 - 8 = 197 and 5 - 8 = -3, so the topmost begins above
    // the drawing's edge.
    EXPECT_EQ(plot.timeLabels[0].position, (PlotPoint{35, 207}));
    EXPECT_EQ(plot.timeLabels[10].position, (PlotPoint{485, 207}));
    EXPECT_EQ(plot.valueLabels[0].position, (PlotPoint{12, 197}));
    EXPECT_EQ(plot.valueLabels[10].position, (PlotPoint{12, -3}));
    EXPECT_EQ(plot.verticalGridLines[1], (PlotLine{{95, 205}, {95, 5}}));
    EXPECT_EQ(plot.horizontalGridLines[10], (PlotLine{{50, 5}, {500, 5}}));
    EXPECT_TRUE(plot.points.empty());
    EXPECT_TRUE(plot.lines.empty());
    EXPECT_FALSE(plot.newestCircle);
}

TEST(TracePlotGeometry, OneSampleIsTheNewestCircleAtTheLeft)
{
    auto trace = TraceWith("10", {20.0});
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    // On the default scale 0 to 50, a sample of 20 lies 20/50 of the 200 pixels above the bottom:
    // 205 - 80 = 125.
    ASSERT_EQ(plot.points, (std::vector<PlotPoint>{{50, 125}}));
    EXPECT_TRUE(plot.lines.empty());
    EXPECT_TRUE(plot.circles.empty());
    EXPECT_EQ(plot.newestCircle, (PlotPoint{50, 125}));
    EXPECT_EQ(trace->m_traceX[0], 50);
    EXPECT_EQ(trace->m_traceY[0], 125);
}

TEST(TracePlotGeometry, TwoSamplesSpanTheGrid)
{
    auto trace = TraceWith("10", {20.0, 30.0});
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    // The samples are spread over the full width whatever the period is, so two of them take the
    // two edges and the last time label reads 1, not 10.
    EXPECT_EQ(plot.points, (std::vector<PlotPoint>{{50, 125}, {500, 85}}));
    EXPECT_EQ(plot.lines, (std::vector<PlotLine>{{{50, 125}, {500, 85}}}));
    // The newest sample is left out of the ordinary circles, as it has one of its own.
    EXPECT_EQ(plot.circles, (std::vector<PlotPoint>{{50, 125}}));
    EXPECT_EQ(plot.newestCircle, (PlotPoint{500, 85}));
    EXPECT_EQ(Texts(plot.timeLabels)[10], "  1");
}

TEST(TracePlotGeometry, EqualSamplesLieOnTheMiddleLine)
{
    auto trace = TraceWith("10", {12.3, 12.3, 12.3, 12.3, 12.3});
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    ASSERT_EQ(plot.points.size(), 5u);
    const int columns[] = {50, 162, 275, 387, 500};  // 112.5 pixels apart, rounded down
    for (std::size_t i = 0; i < plot.points.size(); ++i) {
        EXPECT_EQ(plot.points[i], (PlotPoint{columns[i], 105}));
    }
    // Equal samples have no range to scale by. The axis is opened by 0.01 on each side, which
    // avoids a division by zero and puts the value halfway, at y = 105.
    EXPECT_EQ(plot.valueLabels[0].text, "12.29");
    EXPECT_EQ(plot.valueLabels[10].text, "12.31");
}

TEST(TracePlotGeometry, DefaultScaleRaisesHighSamplesOnly)
{
    auto trace = TraceWith("10", {60.0, -10.0});
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    // Two samples keep the 0 to 50 scale. The 60 would land above the grid and is drawn on its top
    // edge, y = 5; the -10 stays where it falls, at 205 + 40 = 245, below the grid.
    EXPECT_EQ(plot.points, (std::vector<PlotPoint>{{50, 5}, {500, 245}}));
    EXPECT_EQ(trace->m_traceY[0], -34);  // the row as placed; only the drawing raises it
}

TEST(TracePlotGeometry, LabelsAndPointsShareTheScaleOfFewSamples)
{
    // Three samples of a longer trace: labels stay 0 … 50 like the points.
    auto trace = TraceWith("10", {30.0, 31.0, 32.0});
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    EXPECT_EQ(plot.valueLabels[10].text, "50.00");
    EXPECT_EQ(plot.points[2], (PlotPoint{500, 77}));

    // The fourth sample switches from the default scale to one fitted to the data.
    trace->RecordTraceSample(34.0);
    const TracePlotGeometry scaled = ComputeTracePlot(*trace);
    // The samples span 30 to 34, and a tenth of that span is added at each end: 30 - 0.4 and 34 +
    // 0.4.
    EXPECT_EQ(scaled.valueLabels[0].text, "29.60");
    EXPECT_EQ(scaled.valueLabels[10].text, "34.40");
    EXPECT_EQ(scaled.points[3], (PlotPoint{500, 22}));
}

TEST(TracePlotGeometry, FinishedLongTraceShowsItsLastSamples)
{
    auto trace = EndedTrace("1000");
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    // The window holds 450 samples, so adjacent labels are 449 / 10 = 44.9 apart and rounded: 551
    // + 44.9 gives 596, 551 + 6 × 44.9 = 820.4 gives 820.
    EXPECT_EQ(Texts(plot.timeLabels),
              (std::vector<std::string>{"551", "596", "641", "686", "731", "776", "820", "865",
                                        "910", "955", "1000"}));
    ASSERT_EQ(plot.points.size(), 450u);
    EXPECT_EQ(plot.points.front().x, 50);
    // With a full window each sample takes one pixel column, so the last of 450 is at 50 + 449 =
    // 499, not on the right edge.
    EXPECT_EQ(plot.points.back().x, 499);
    EXPECT_EQ(plot.lines.size(), 449u);
    EXPECT_EQ(plot.circles.size(), 449u);
    EXPECT_EQ(plot.newestCircle, plot.points.back());  // sample 1000, the last recorded
}

TEST(TracePlotGeometry, ScrollingTraceLeavesOutTheSampleNotYetTaken)
{
    auto trace = std::make_unique<TraceHistory>();
    trace->StartTrace("1000");
    // Samples go to indexes 0 to 459. CheckTraceEnd is not needed, as 460 ticks are well short of
    // the period.
    for (int tick = 0; tick < 460; ++tick) {
        trace->RecordTraceSample(10.0 + tick % 3);
    }
    trace->m_traceData[460] = 1e6;  // stale value at the next index
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    ASSERT_EQ(plot.points.size(), 449u);
    // The points run from sample 11 to sample 459, so the newest is at 50 + 448 = 498. The column
    // after it belongs to the index that has no sample yet.
    EXPECT_EQ(plot.newestCircle, (PlotPoint{498, plot.points.back().y}));
    // Samples of 10 to 12 are widened by a tenth of their span, 0.2. Had the stale 1e6 been
    // included, the real curve would be flattened onto the bottom line.
    EXPECT_DOUBLE_EQ(trace->m_dAxisMax, 12.2);  // the stale value is not scaled
}

TEST(TracePlotGeometry, WindowPastTheRecordedSamplesShowsOnlyRecordedOnes)
{
    auto trace = EndedTrace("1000");
    // The 100 is not a distance in samples: it moves the window's start to 801 here and to 3401 in
    // the longer trace below.
    ASSERT_TRUE(trace->ScrollTrace(100));
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    EXPECT_EQ(plot.timeLabels[0].text, "801");
    EXPECT_EQ(plot.timeLabels[10].text, "1250");
    EXPECT_EQ(plot.points.size(), 200u);  // samples 801 … 1000
    EXPECT_EQ(plot.newestCircle, plot.points.back());

    auto longest = EndedTrace("3600");
    ASSERT_TRUE(longest->ScrollTrace(100));
    EXPECT_EQ(longest->m_nTraceOffset, 3401);
    EXPECT_EQ(ComputeTracePlot(*longest).points.size(), 199u);  // up to index 3599
}

TEST(TracePlotGeometry, AxisTitles)
{
    EXPECT_EQ(TimeAxisTitlePosition(40), (PlotPoint{235, 220}));
    const std::vector<PlotLabel> title = ValueAxisTitleLayout("dBm", 25, 13);
    ASSERT_EQ(title.size(), 3u);
    EXPECT_EQ(title[0].text, "d");
    // One label per character, stacked downwards in steps of 13: 105, 118, 131.
    EXPECT_EQ(title[0].position, (PlotPoint{0, 105}));
    EXPECT_EQ(title[2].text, "m");
    EXPECT_EQ(title[2].position, (PlotPoint{0, 131}));
}

TEST(TracePlotGeometry, GapsHaveNoPointAndNoLineAcrossThem)
{
    // Five ticks of a 10-second trace: 10 dBm, a gap, 20, 30, a gap. Position i lies at
    // x = 50 + 112.5 i.
    const auto trace = TraceWith("9", {10.0, kTraceGap, 20.0, 30.0, kTraceGap});
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    EXPECT_EQ(trace->TraceSampleCount(), 5);  // a gap still counts: time stays true

    // The scale spans the values only: 10 to 30, widened by 2 on each side.
    EXPECT_DOUBLE_EQ(trace->m_dAxisMin, 8.0);
    EXPECT_DOUBLE_EQ(trace->m_dAxisMax, 32.0);
    // Three samples without gaps would keep the default scale. Here the five ticks, gaps included,
    // are enough for a fitted one.
    ASSERT_EQ(plot.points.size(), 3u);
    EXPECT_EQ(plot.points[0].x, 50);
    EXPECT_EQ(plot.points[1].x, 275);
    EXPECT_EQ(plot.points[2].x, 387);
    // One line, from 20 to 30 dBm; none from 10 dBm across the gap.
    ASSERT_EQ(plot.lines.size(), 1u);
    EXPECT_EQ(plot.lines[0], (PlotLine{plot.points[1], plot.points[2]}));
    // The 30 dBm point gets an ordinary circle, although it is the last one drawn, because the
    // newest tick is a gap.
    EXPECT_EQ(plot.circles,
              (std::vector<PlotPoint>{plot.points[0], plot.points[1], plot.points[2]}));
    // The newest sample is a gap: no newest-sample circle.
    EXPECT_FALSE(plot.newestCircle.has_value());
}

TEST(TracePlotGeometry, TraceOfGapsOnlyKeepsTheDefaultScale)
{
    const auto trace = TraceWith("9", {kTraceGap, kTraceGap, kTraceGap, kTraceGap, kTraceGap});
    const TracePlotGeometry plot = ComputeTracePlot(*trace);
    // Five ticks would be enough for a fitted scale, but without a value there is no minimum or
    // maximum to fit it to.
    EXPECT_DOUBLE_EQ(trace->m_dAxisMin, 0.0);
    EXPECT_DOUBLE_EQ(trace->m_dAxisMax, 50.0);
    EXPECT_TRUE(plot.points.empty());
    EXPECT_TRUE(plot.lines.empty());
    EXPECT_FALSE(plot.newestCircle.has_value());
}
