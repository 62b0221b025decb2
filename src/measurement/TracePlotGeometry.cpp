#include "measurement/TracePlotGeometry.h"

#include <algorithm>

#include "measurement/NumericHelpers.h"
#include "measurement/TextFormat.h"

namespace {

constexpr int kGridColumnStep = 45;
constexpr int kGridRowStep = 20;
constexpr double kGridDivisions = 10.0;
constexpr double kGridSpanX = kGridRight - kGridLeft;
constexpr double kGridSpanY = kGridBottom - kGridTop;
// Label corners relative to their grid line.
constexpr int kTimeLabelShiftX = -15;
constexpr int kTimeLabelY = 207;
constexpr int kValueLabelX = 12;
constexpr int kValueLabelShiftY = -8;
constexpr int kTimeAxisTitleY = 220;

void LayOutGridAndTimeLabels(const TraceHistory& trace, TracePlotGeometry& plot)
{
    // The time axis counts seconds from Play: the window's first sample at the left, and
    // while fewer than two samples exist the empty 450-second grid.
    const int n = trace.TraceSampleCount();
    const int offset = trace.m_nTraceOffset;
    int last = n;
    if (n > kTraceWindow + 1) {
        last = offset + kTraceWindow;
    } else if (n < 2) {
        last = kTraceWindow + 1;
    }
    for (int j = 0; j < kGridLines; ++j) {
        const int x = kGridLeft + kGridColumnStep * j;
        const int y = kGridBottom - kGridRowStep * j;
        plot.verticalGridLines[j] = {{x, kGridBottom}, {x, kGridTop}};
        plot.horizontalGridLines[j] = {{kGridLeft, y}, {kGridRight, y}};
        const double seconds = offset + (last - 1.0 - offset) * j / kGridDivisions;
        plot.timeLabels[j] = {FormatText("%3.0f", seconds), {x + kTimeLabelShiftX, kTimeLabelY}};
    }
}

void LayOutValueLabels(const TraceHistory& trace, TracePlotGeometry& plot)
{
    for (int j = 0; j < kGridLines; ++j) {
        const double value =
            trace.m_dAxisMin + (trace.m_dAxisMax - trace.m_dAxisMin) * j / kGridDivisions;
        const int y = kGridBottom - kGridRowStep * j;
        plot.valueLabels[j] = {FormatText("%3.2f", value), {kValueLabelX, y + kValueLabelShiftY}};
    }
}

void LayOutSamples(TraceHistory& trace, double span, TracePlotGeometry& plot)
{
    const TraceSampleRange window = trace.ShownWindow();
    if (window.count == 0) {
        return;
    }
    const int n = trace.TraceSampleCount();
    const int offset = window.first;
    const int recorded = trace.RecordedSampleCount();
    // Up to 450 samples spread over the grid's width; from 451 on one pixel per sample.
    const double columnStep = (n > 1 && n <= kTraceWindow) ? kGridSpanX / (n - 1) : 1.0;
    const int shown = window.count;

    // Each position's point, or none for a gap.
    std::vector<std::optional<PlotPoint>> positions(static_cast<std::size_t>(shown));
    for (int i = 0; i < shown; ++i) {
        const std::size_t index = static_cast<std::size_t>(offset + i);
        const int x = kGridLeft + RoundToInt(i * columnStep);
        trace.m_traceX[static_cast<std::size_t>(i)] = x;
        const double sample = trace.m_traceData[index];
        if (IsTraceGap(sample)) continue;
        const int y = RoundToInt(kGridBottom - (sample - trace.m_dAxisMin) * kGridSpanY / span);
        trace.m_traceY[index] = y;
        positions[static_cast<std::size_t>(i)] = PlotPoint{x, std::max(y, kGridTop)};
    }

    plot.points.reserve(static_cast<std::size_t>(shown));
    for (int i = 0; i < shown; ++i) {
        const std::optional<PlotPoint>& point = positions[static_cast<std::size_t>(i)];
        if (!point) continue;
        plot.points.push_back(*point);
        if (i + 1 >= shown) continue;  // the last position gets a line end, no circle
        plot.circles.push_back(*point);
        if (const std::optional<PlotPoint>& next = positions[static_cast<std::size_t>(i + 1)])
            plot.lines.push_back({*point, *next});
    }

    // The newest recorded sample gets its own circle when the window shows it.
    const int newest = recorded - 1 - offset;
    if (newest >= 0 && newest < shown) {
        plot.newestCircle = positions[static_cast<std::size_t>(newest)];
    }
}

}  // namespace

TracePlotGeometry ComputeTracePlot(TraceHistory& trace)
{
    TracePlotGeometry plot;
    LayOutGridAndTimeLabels(trace, plot);
    // Labels and points share one scale: the fixed one until four samples are recorded.
    const bool useDefaultScale = trace.RecordedSampleCount() <= kFewestScaledSamples;
    const double span = trace.ComputeTraceScale(useDefaultScale);
    LayOutValueLabels(trace, plot);
    LayOutSamples(trace, span, plot);
    return plot;
}

PlotPoint TimeAxisTitlePosition(int titleWidth)
{
    return {(kPlotWidth - titleWidth) / 2, kTimeAxisTitleY};
}

std::vector<PlotLabel> ValueAxisTitleLayout(const std::string& title, int titleWidth,
                                            int titleHeight)
{
    std::vector<PlotLabel> characters;
    characters.reserve(title.size());
    int y = (kPlotHeight - titleWidth) / 2;
    for (char character : title) {
        characters.push_back({std::string(1, character), {0, y}});
        y += titleHeight;
    }
    return characters;
}
