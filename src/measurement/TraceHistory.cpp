#include "measurement/TraceHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "measurement/NumberEntry.h"
#include "measurement/NumericHelpers.h"

namespace {

// Span used with the default scale; a hair above 50 so that 50 dBm lands inside the grid.
constexpr double kDefaultScaleSpan = 50.0001;
// Recorded values closer together than this are drawn as a flat line around their value.
constexpr double kFlatTraceThreshold = 0.001;
constexpr double kFlatTraceSpan = 0.1;
constexpr double kScaleMarginDivisor = 10.0;
constexpr double kAxisDivisions = 10.0;

}  // namespace

TraceStartResult TraceHistory::StartTrace(const std::string& periodText)
{
    bool parsed = false;
    const float seconds = ScanFloat(periodText, &parsed);
    return StartTrace(parsed ? seconds : std::numeric_limits<float>::quiet_NaN());
}

TraceStartResult TraceHistory::StartTrace(float seconds)
{
    if (!(seconds > 0.0f)) {
        return TraceStartResult::TimeSettingError;
    }
    if (seconds > kLongestTracePeriod) {
        return TraceStartResult::PeriodTooLong;
    }
    // The first sample is taken one second after Play, the last one at the full period.
    m_nTracePeriod = TruncateToInt(seconds) + 1;
    m_nTraceCount = 0;
    m_nTraceOffset = 0;
    m_bTracePaused = false;
    m_bTraceRunning = true;
    return TraceStartResult::Started;
}

bool TraceHistory::ResumeTrace()
{
    if (!m_bTracePaused) {
        return false;
    }
    m_bTracePaused = false;
    m_nTraceCount = std::clamp(m_nTraceCount, 0, kLastWindowPosition);
    m_nTraceOffset = std::max(m_nTraceOffset, 0);
    if (TraceSampleCount() >= kTraceCapacity) {
        m_nTraceOffset = kTraceCapacity - 1 - m_nTraceCount;
        return false;
    }
    m_bTraceRunning = true;
    return true;
}

void TraceHistory::RecordTraceSample(double shownPower)
{
    if (!m_bTraceRunning) {
        return;
    }
    const int next = TraceSampleCount();
    if (next >= 0 && next < kTraceCapacity) {
        m_traceData[static_cast<std::size_t>(next)] = shownPower;
    }
    ++m_nTraceCount;
    if (m_nTraceCount >= kTraceWindow) {
        // From the 450th sample on the window scrolls by one sample per tick.
        ++m_nTraceOffset;
        m_nTraceCount = kLastWindowPosition;
    }
}

bool TraceHistory::CheckTraceEnd()
{
    if (!m_bTraceRunning || TraceSampleCount() < m_nTracePeriod) {
        return false;
    }
    m_bTraceRunning = false;
    // Show the last 450 recorded samples. The longest period records one sample fewer than
    // it counts (the history holds 3600), so the window ends at the last recorded one.
    const int recorded = std::min(m_nTracePeriod, kTraceCapacity);
    if (m_nTracePeriod > kTraceWindow) {
        m_nTraceOffset = recorded - kTraceWindow;
    }
    return true;
}

bool TraceHistory::PauseTrace()
{
    if (!m_bTraceRunning) {
        return false;
    }
    m_bTraceRunning = false;
    m_bTracePaused = true;
    return true;
}

bool TraceHistory::StopTrace()
{
    if (!m_bTraceRunning) {
        return false;
    }
    m_bTraceRunning = false;
    m_nTraceOffset = 0;
    m_nTraceCount = -1;
    return true;
}

bool TraceHistory::ScrollTrace(int position)
{
    if (m_bTraceRunning || m_bTracePaused || m_nTraceCount < 0 || m_nTracePeriod <= kTraceWindow) {
        return false;
    }
    const int clamped = std::clamp(position, 0, kTraceSliderMax);
    m_nTraceOffset = TruncateToInt((m_nTracePeriod / 100.0 - 2.0) * clamped);
    return true;
}

int TraceHistory::TraceProgress() const
{
    if (m_nTracePeriod <= 0) {
        return 0;
    }
    const int progress = TruncateToInt(100.0 / m_nTracePeriod * TraceSampleCount());
    return std::clamp(progress, 0, kTraceSliderMax);
}

double TraceHistory::ComputeTraceScale(bool useDefault)
{
    double span = kDefaultScaleSpan;
    // Gaps have no value: a trace of gaps alone keeps the default scale.
    const int count = useDefault ? 0 : RecordedSampleCount();
    const double high = count > 0 ? MaxOfArray(m_traceData.data(), count) : kTraceGap;
    const double low = count > 0 ? MinOfArray(m_traceData.data(), count) : kTraceGap;
    if (IsTraceGap(high)) {
        m_dAxisMax = kDefaultAxisMax;
        m_dAxisMin = kDefaultAxisMin;
    } else {
        double difference = high - low;
        if (std::fabs(difference) < kFlatTraceThreshold) {
            difference = kFlatTraceSpan;
        }
        m_dAxisMin = low - difference / kScaleMarginDivisor;
        m_dAxisMax = high + difference / kScaleMarginDivisor;
        span = m_dAxisMax - m_dAxisMin;
    }
    m_dAxisStep = static_cast<float>((m_dAxisMax - m_dAxisMin) / kAxisDivisions);
    return span;
}

int TraceHistory::TraceSampleCount() const
{
    return m_nTraceCount + m_nTraceOffset;
}

int TraceHistory::RecordedSampleCount() const
{
    if (m_nTraceCount < 0) {
        return 0;
    }
    // While a trace runs or is paused the samples before the next index are recorded. An
    // ended trace holds its whole period, whatever window the slider has chosen since.
    const int recorded = (m_bTraceRunning || m_bTracePaused) ? TraceSampleCount() : m_nTracePeriod;
    return std::clamp(recorded, 0, kTraceCapacity);
}

TraceSampleRange TraceHistory::ShownWindow() const
{
    const int n = TraceSampleCount();
    const int recorded = RecordedSampleCount();
    if (n <= 0 || m_nTraceOffset < 0 || m_nTraceOffset >= recorded) {
        return {std::max(m_nTraceOffset, 0), 0};
    }
    return {m_nTraceOffset, std::min({n, kTraceWindow, recorded - m_nTraceOffset})};
}

std::span<const double> TraceHistory::Samples(TraceSampleRange range) const
{
    const int first = std::clamp(range.first, 0, kTraceCapacity);
    const int count = std::clamp(range.count, 0, kTraceCapacity - first);
    return std::span<const double>(m_traceData)
        .subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
}
