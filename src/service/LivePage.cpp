/*
 * Turns channel statuses into the HTML of the live page and the JSON events that keep it current.
 * Both paths go through LiveTexts, so a value reads the same whichever way it came. Element ids
 * and class names tie the cards, the template and the script together, and JSON keys tie
 * LiveEventJson to the script, so a name changed in one place has to change in the others. Nothing
 * is kept between calls; the script gathers the plotted points in the browser.
 */
#include "service/LivePage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cmath>

#include "measurement/TextFormat.h"
#include "service/InstrumentIdentity.h"

namespace {

QString Html(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

// StatusOf gets the unit and only whether there is a present reading, not its values. A new
// UnitStatus needs its own case here, or it reads as "No reading".
std::string StateText(const ChannelStatus& channel)
{
    switch (StatusOf(channel.unit, channel.present.has_value())) {
        case UnitStatus::Connected: return "Connected";
        case UnitStatus::NoReading: return "No reading";
        case UnitStatus::InUse: return "In use";
        case UnitStatus::Gone: return "Gone";
    }
    return "No reading";
}

// One unit's card; the script keeps a card of the same make (the template) for a unit that
// arrives later.
QString Card(const LiveUnitTexts& unit)
{
    // One arg() call with all the strings fills the markers in a single pass, so a "%3" inside a
    // serial number stays as it is; chained calls would replace it. The id is what the script's
    // card() looks for; without a match it would add a second card for the channel.
    return QStringLiteral(
               "<section class=\"unit%1\" id=\"unit-%2\">\n"
               "<div class=\"id\">Channel <b class=\"ch\">%2</b> &middot; <b class=\"serial\">%3</b>"
               " &middot; %4 &middot; firmware <span class=\"fw\">%5</span> &middot; "
               "<span class=\"freq\">%6</span> &middot; <span class=\"state\">%7</span></div>\n"
               "<div class=\"values\"><span><span class=\"big dbm\">%8</span><span class=\"unitname\">"
               "dBm</span></span><span class=\"big w\">%9</span></div>\n"
               "<canvas width=\"720\" height=\"140\"></canvas>\n"
               "</section>\n")
        .arg(unit.powerDbm ? QString() : QStringLiteral(" quiet"), QString::number(unit.channel),
             Html(unit.serial), QString::fromLatin1(kInstrumentModel).toHtmlEscaped(),
             Html(unit.firmware), Html(unit.frequency), Html(unit.state), Html(unit.dbm),
             Html(unit.watts));
}

// The page's style and script: everything it needs, served with it.
constexpr char kPageHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>%1</title>
<style>
body { font-family: "Liberation Sans", Arial, sans-serif; margin: 1rem 1.5rem; background: #f3f4f6;
       color: #1d2430; }
h1 { font-size: 1.25rem; font-weight: 600; margin: 0 0 .2rem; }
#link { font-size: .85rem; color: #a33; min-height: 1.1rem; margin: 0 0 .6rem; }
.unit { background: #fff; border: 1px solid #cfd5de; border-radius: 6px; padding: .7rem 1rem 1rem;
        margin: 0 0 1rem; max-width: 760px; }
.id { font-size: .95rem; color: #4a5566; }
.id b { color: #111; }
.values { display: flex; gap: 3rem; align-items: baseline; margin: .3rem 0 .5rem; }
.big { font-size: 3.2rem; font-weight: 700; font-variant-numeric: tabular-nums; }
.unitname { font-size: 1.3rem; color: #4a5566; margin-left: .35rem; }
.quiet .big { color: #98a1ad; }
canvas { width: 100%; max-width: 720px; height: 140px; display: block; }
</style>
</head>
<body>
<h1>%1</h1>
<p id="link"></p>
<div id="units">
)";

// The script takes the time from each event's `t`, not the browser's clock, so a wrong client
// clock does not shift the plot. Traces must be in time order, as take() drops old points from the
// front only. The scale spans at least 10 dB: points from 12.1 to 13.4 give 10 to 15, which is
// widened to 7.5 to 17.5. A percent sign followed by a digit in this text would be taken as a
// marker by arg().
constexpr char kPageTail[] = R"(</div>
<template id="card"><section class="unit quiet">
<div class="id">Channel <b class="ch"></b> &middot; <b class="serial"></b> &middot; %1 &middot;
firmware <span class="fw"></span> &middot; <span class="freq"></span> &middot; <span class="state"></span></div>
<div class="values"><span><span class="big dbm"></span><span class="unitname">dBm</span></span><span class="big w"></span></div>
<canvas width="720" height="140"></canvas>
</section></template>
<script>
"use strict";
const SPAN = 600000;   // the plot's ten minutes, in ms
const GAP = 2500;      // points further apart than this are not joined
const traces = new Map();
let now = 0;

function card(channel) {
  let element = document.getElementById("unit-" + channel);
  if (!element) {
    element = document.getElementById("card").content.firstElementChild.cloneNode(true);
    element.id = "unit-" + channel;
    document.getElementById("units").appendChild(element);
  }
  return element;
}

function put(element, name, text) {
  const part = element.querySelector("." + name);
  if (part.textContent !== text) part.textContent = text;
}

function plot(element, points) {
  const canvas = element.querySelector("canvas");
  const g = canvas.getContext("2d");
  const w = canvas.width, h = canvas.height, left = 44, bottom = 16;
  g.clearRect(0, 0, w, h);
  let low = Infinity, high = -Infinity;
  for (const [, p] of points) { low = Math.min(low, p); high = Math.max(high, p); }
  if (low > high) { low = -10; high = 10; }
  low = Math.floor(low / 5) * 5; high = Math.ceil(high / 5) * 5;
  if (high - low < 10) { const middle = (high + low) / 2; low = middle - 5; high = middle + 5; }
  const x = t => left + (w - left) * (1 - (now - t) / SPAN);
  const y = p => (h - bottom) * (high - p) / (high - low);
  g.font = "11px sans-serif"; g.fillStyle = "#6b7280"; g.strokeStyle = "#e5e7eb"; g.lineWidth = 1;
  g.beginPath();
  for (let m = 0; m <= 10; m += 2) { const px = x(now - m * 60000); g.moveTo(px, 0); g.lineTo(px, h - bottom); }
  for (const p of [low, (low + high) / 2, high]) { g.moveTo(left, y(p)); g.lineTo(w, y(p)); }
  g.stroke();
  g.textBaseline = "middle";
  for (const p of [low, (low + high) / 2, high])
    g.fillText(p.toFixed(0), 4, Math.min(Math.max(y(p), 6), h - bottom - 6));
  g.textBaseline = "bottom";
  g.fillText("\u221210 min", left, h); g.fillText("now", w - 24, h);
  g.strokeStyle = "#1f5fbf"; g.lineWidth = 1.5;
  g.beginPath();
  let last = -Infinity;
  for (const [t, p] of points) {
    if (t - last > GAP) g.moveTo(x(t), y(p)); else g.lineTo(x(t), y(p));
    last = t;
  }
  g.stroke();
}

function take(message) {
  const event = JSON.parse(message.data);
  now = event.t;
  if (event.history)
    for (const [channel, points] of Object.entries(event.history)) traces.set(Number(channel), points);
  for (const unit of event.units) {
    const element = card(unit.channel);
    put(element, "ch", String(unit.channel));
    put(element, "serial", unit.serial);
    put(element, "fw", unit.firmware);
    put(element, "freq", unit.frequency);
    put(element, "state", unit.state);
    put(element, "dbm", unit.dbm);
    put(element, "w", unit.w);
    element.classList.toggle("quiet", unit.p === undefined);
    const points = traces.get(unit.channel) || [];
    if (unit.p !== undefined) points.push([now, unit.p]);
    while (points.length && points[0][0] < now - SPAN) points.shift();
    traces.set(unit.channel, points);
    plot(element, points);
  }
}

const link = document.getElementById("link");
const source = new EventSource("/events");
source.onmessage = take;
source.onopen = () => { link.textContent = ""; };
source.onerror = () => { link.textContent = "The server does not answer; trying again\u2026"; };
</script>
</body>
</html>
)";

}  // namespace

std::string PageDbmText(double dbm)
{
    return FormatText("%.1f", dbm);
}

// Tries the prefixes from large to small and takes the first that fits: 0.01698 W is 0.0170 in W,
// too small, then 17.0 in mW.
std::string PageWattText(double watts)
{
    // Zero, negative and non-finite values have no usable log10, so they skip the prefixes: 0
    // gives "0 W".
    if (!std::isfinite(watts) || watts <= 0.0) return FormatText("%.3g W", watts);
    struct Prefix {
        double scale;
        const char* unit;
    };
    // Must stay in descending order, since the first fit wins and the loop treats back() as the
    // last resort.
    static constexpr std::array<Prefix, 6> kPrefixes{{{1.0, "W"},
                                                      {1e-3, "mW"},
                                                      {1e-6, "\u00b5W"},
                                                      {1e-9, "nW"},
                                                      {1e-12, "pW"},
                                                      {1e-15, "fW"}}};
    // The largest prefix that puts the value, rounded to three significant digits, at 1 or
    // more.
    for (const Prefix& prefix : kPrefixes) {
        const double scaled = watts / prefix.scale;
        // The place value of the third significant digit: for 16.98 the floor of log10 is 1, so
        // the step is 0.1.
        const double step = std::pow(10.0, std::floor(std::log10(scaled)) - 2.0);
        // Rounded before the test against 1 because rounding can carry: 0.9996 mW becomes 1.00 and
        // stays in mW, where the unrounded value would go on to read "1000 µW".
        const double rounded = std::round(scaled / step) * step;
        // The last prefix takes whatever is left, so 5e-16 W gives "0.50 fW".
        if (rounded >= 1.0 || prefix.scale == kPrefixes.back().scale) {
            // Taken from the rounded value, so that 9.996 prints as "10.0" and not as "10.00".
            const int decimals = rounded >= 100.0 ? 0 : rounded >= 10.0 ? 1 : 2;
            return FormatText("%.*f %s", decimals, scaled, prefix.unit);
        }
    }
    return {};
}

// Without a present reading the power texts become the dash and powerDbm stays empty; Card and
// LiveEventJson test powerDbm, not the dash, for a missing power.
LiveUnitTexts LiveTexts(const ChannelStatus& channel)
{
    LiveUnitTexts texts;
    texts.channel = channel.channel;
    texts.serial = channel.unit.serial;
    texts.firmware = InstrumentFirmware(channel.unit);
    texts.frequency = channel.unit.loaded
                          ? std::to_string(channel.unit.properties.frequencyMHz) + " MHz"
                          : std::string(kNoValueText);
    texts.state = StateText(channel);
    if (channel.present) {
        texts.dbm = PageDbmText(channel.present->powerDbm);
        texts.watts = PageWattText(channel.present->powerWatt);
        texts.powerDbm = channel.present->powerDbm;
    } else {
        texts.dbm = kNoValueText;
        texts.watts = kNoValueText;
    }
    return texts;
}

// Expects the points oldest first and measures the spacing from the last point kept: with 1000 ms,
// points at 0, 400, 1300 and 2000 ms leave 0 and 1300. Both `now` arguments must be of the same
// moment, or the whole plot shifts. A spacing above the script's GAP of 2500 ms would leave the
// points unjoined.
std::vector<PlotPoint> ThinHistory(const std::vector<RecentPower::Point>& points,
                                   RecentPower::Clock::time_point steadyNow,
                                   std::chrono::system_clock::time_point wallNow,
                                   std::chrono::milliseconds spacing)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const std::int64_t wallNowMs =
        duration_cast<milliseconds>(wallNow.time_since_epoch()).count();
    std::vector<PlotPoint> thinned;
    std::optional<RecentPower::Clock::time_point> kept;
    for (const RecentPower::Point& point : points) {
        if (kept && point.when - *kept < spacing) continue;
        kept = point.when;
        // The two clocks share no origin, so the point's age is carried over: 2500 ms old at a
        // wall time of 1000000 ms becomes 997500.
        thinned.push_back(
            {wallNowMs - duration_cast<milliseconds>(steadyNow - point.when).count(), point.dbm});
    }
    return thinned;
}

// The title is filled in before the cards are appended and the model in the tail separately, so
// neither arg() runs over the units' texts and a percent sign in them survives.
QByteArray LivePageHtml(const std::vector<ChannelStatus>& channels, const QString& title)
{
    QString page = QString::fromUtf8(kPageHead).arg(title.toHtmlEscaped());
    for (const ChannelStatus& channel : channels) page += Card(LiveTexts(channel));
    page += QString::fromUtf8(kPageTail).arg(QString::fromLatin1(kInstrumentModel).toHtmlEscaped());
    return page.toUtf8();
}

// With a null `history` the event lacks that key and the script keeps its traces; a channel that
// is in the history has its trace replaced, not extended.
QByteArray LiveEventJson(const std::vector<ChannelStatus>& channels,
                         std::chrono::system_clock::time_point now, const PlotHistory* history)
{
    QJsonArray units;
    for (const ChannelStatus& channel : channels) {
        const LiveUnitTexts texts = LiveTexts(channel);
        QJsonObject unit{
            {QStringLiteral("channel"), texts.channel},
            {QStringLiteral("serial"), QString::fromStdString(texts.serial)},
            {QStringLiteral("firmware"), QString::fromStdString(texts.firmware)},
            {QStringLiteral("frequency"), QString::fromStdString(texts.frequency)},
            {QStringLiteral("state"), QString::fromStdString(texts.state)},
            {QStringLiteral("dbm"), QString::fromStdString(texts.dbm)},
            {QStringLiteral("w"), QString::fromStdString(texts.watts)},
        };
        // Left out rather than sent as null, because the script tests for undefined and would plot
        // a null as a point.
        if (texts.powerDbm) unit.insert(QStringLiteral("p"), *texts.powerDbm);
        units.append(unit);
    }
    // Milliseconds since 1970 are far below 2^53, so the double holds them exactly.
    QJsonObject event{
        {QStringLiteral("t"),
         static_cast<double>(
             std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())},
        {QStringLiteral("units"), units},
    };
    if (history != nullptr) {
        QJsonObject plots;
        for (const auto& [channel, points] : *history) {
            QJsonArray plot;
            for (const PlotPoint& point : points)
                plot.append(QJsonArray{static_cast<double>(point.timeMs),
                                       std::round(point.dbm * 100.0) / 100.0});
            // JSON keys are strings; the script turns them back into channel numbers with
            // Number().
            plots.insert(QString::number(channel), plot);
        }
        event.insert(QStringLiteral("history"), plots);
    }
    // Compact, because a line break would end the data line in the event stream.
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}
