// The live page of the HTTP front end: for each unit its identity, its present power in dBm
// and W in large type and a plot of its last ten minutes. The page is one document the
// program serves whole (style and script included, nothing fetched from elsewhere); it opens
// an event stream, and every event carries the units' texts, which the script only puts in
// place. The texts are made here, once for the page and the events alike.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "measurement/RecentPower.h"
#include "session/MeterOperations.h"

// Shown instead of a value the unit does not have at the moment.
inline constexpr char kNoValueText[] = "\u2014";

// What the page shows of one channel.
struct LiveUnitTexts {
    int channel = 0;
    std::string serial;
    std::string firmware;
    std::string frequency;  // "910 MHz", or the dash
    std::string state;      // "Connected", "No reading", "In use", "Gone"
    std::string dbm;        // "12.3", or the dash
    std::string watts;      // "17.0 mW", or the dash
    std::optional<double> powerDbm;  // for the plot
};
LiveUnitTexts LiveTexts(const ChannelStatus& channel);

// dBm with one decimal, as the window shows it.
std::string PageDbmText(double dbm);
// Watts with three significant digits and an SI prefix: "17.0 mW", "1.00 W", "316 nW".
std::string PageWattText(double watts);

// One point of a plot: wall-clock milliseconds since 1970 and dBm.
struct PlotPoint {
    std::int64_t timeMs = 0;
    double dbm = 0.0;
};
// The recent power of a unit for a page that has just opened: at most one point per
// `spacing` (a plot of ten minutes needs no more), on the wall clock of `wallNow`.
std::vector<PlotPoint> ThinHistory(const std::vector<RecentPower::Point>& points,
                                   RecentPower::Clock::time_point steadyNow,
                                   std::chrono::system_clock::time_point wallNow,
                                   std::chrono::milliseconds spacing);

// The page with the units as they are now.
QByteArray LivePageHtml(const std::vector<ChannelStatus>& channels, const QString& title);

// One event of the stream, as JSON on one line: the time, every unit's texts and, for the
// first event of a stream, each channel's recent power.
using PlotHistory = std::vector<std::pair<int, std::vector<PlotPoint>>>;
QByteArray LiveEventJson(const std::vector<ChannelStatus>& channels,
                         std::chrono::system_clock::time_point now,
                         const PlotHistory* history = nullptr);
