// Everything the trace plot draws, computed without a painter: grid, axis labels, the
// sample points with their line and circles. The view paints the result as it stands.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "measurement/TraceHistory.h"

// Plot window and grid, in pixels inside the plot window.
inline constexpr int kPlotWidth = 510;
inline constexpr int kPlotHeight = 235;
inline constexpr int kGridLeft = 50;
inline constexpr int kGridRight = 500;
inline constexpr int kGridTop = 5;
inline constexpr int kGridBottom = 205;
inline constexpr int kGridLines = 11;  // ten divisions each way
// Sample circles fill the square from (x - 3, y - 3) to (x + 3, y + 3).
inline constexpr int kSampleCircleHalfSize = 3;

struct PlotPoint {
    int x;
    int y;
    bool operator==(const PlotPoint&) const = default;
};

struct PlotLine {
    PlotPoint from;
    PlotPoint to;
    bool operator==(const PlotLine&) const = default;
};

// A text and the top-left corner at which it is drawn.
struct PlotLabel {
    std::string text;
    PlotPoint position;
};

struct TracePlotGeometry {
    std::array<PlotLine, kGridLines> verticalGridLines;    // dotted, left to right
    std::array<PlotLine, kGridLines> horizontalGridLines;  // dotted, bottom to top
    std::array<PlotLabel, kGridLines> timeLabels;          // "%3.0f", below the grid
    std::array<PlotLabel, kGridLines> valueLabels;         // "%3.2f", bottom to top
    // The window positions that show recorded samples with a value, in order, with their
    // rows raised to the top grid line (a sample below the grid stays below it). A gap has
    // no point.
    std::vector<PlotPoint> points;
    std::vector<PlotLine> lines;     // trace pen, joining neighbouring points, never across a gap
    std::vector<PlotPoint> circles;  // trace pen, every point but the window's last position
    std::optional<PlotPoint> newestCircle;  // newest-sample pen, drawn last; none for a gap
};

// Computes the plot of the trace's current window. Writes the axis limits and step, and
// the window's columns and rows into m_traceX and m_traceY. Positions that hold no
// recorded sample (the next one of a scrolling trace, a window slid past the end of an
// ended trace) are not drawn, and no sample at index 3600 or beyond is read.
TracePlotGeometry ComputeTracePlot(TraceHistory& trace);

// Top-left corner of the time axis title ("Second"), centred under the grid.
PlotPoint TimeAxisTitlePosition(int titleWidth);

// The value axis title ("dBm") stands upright, one character per line, at the left edge;
// titleWidth and titleHeight are the measures of the whole title on one line.
std::vector<PlotLabel> ValueAxisTitleLayout(const std::string& title, int titleWidth,
                                            int titleHeight);
