// The power trace: up to 3600 samples, one per second, shown through a window of 450
// positions that starts at m_nTraceOffset. The view derives from this record, owns the
// one-second timer and repaints according to the results of the operations.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>

inline constexpr int kTraceCapacity = 3600;  // samples; no index reaches 3600
inline constexpr int kTraceWindow = 450;     // positions shown at once
inline constexpr int kLastWindowPosition = 449;
inline constexpr int kTraceSampleIntervalMs = 1000;
inline constexpr double kLongestTracePeriod = 3600.0;  // seconds, inclusive
inline constexpr int kTraceSliderMax = 100;            // slider range is 0 … 100
// With this many recorded samples or fewer the plot uses the 0 … 50 dBm scale.
inline constexpr int kFewestScaledSamples = 3;
inline constexpr double kDefaultAxisMax = 50.0;
inline constexpr double kDefaultAxisMin = 0.0;
inline constexpr double kDefaultAxisStep = 5.0;

// A tick without a current reading (no unit connected, or its last reading too old) records
// a gap: it counts as a sample, so time stays true, but it has no value, and the plot draws
// no point for it and no line across it.
inline constexpr double kTraceGap = std::numeric_limits<double>::quiet_NaN();
inline bool IsTraceGap(double sample)
{
    return std::isnan(sample);
}

// Seconds from the trace's start of sample `index`, as the plot's time axis counts them:
// the first sample (taken a second after Play) at 0, then one second per sample.
inline constexpr int TraceSampleSeconds(int index)
{
    return index * kTraceSampleIntervalMs / 1000;
}

// Consecutive samples of the history: indexes first … first + count - 1.
struct TraceSampleRange {
    int first = 0;
    int count = 0;
    bool operator==(const TraceSampleRange&) const = default;
};

enum class TraceStartResult {
    Started,
    TimeSettingError,  // "Time Setting Error!": no number, zero or negative
    PeriodTooLong,     // "Time Period is too long!": above 3600 seconds
};

struct TraceHistory {
    std::array<double, kTraceCapacity> m_traceData{};  // dBm, index 0 = first sample
    int m_nTraceCount = -1;  // window position of the next sample; -1 = no trace
    int m_nTraceOffset = 0;  // sample shown at window position 0
    int m_nTracePeriod = 0;  // samples the trace records: whole seconds entered + 1
    bool m_bTraceRunning = false;
    bool m_bTracePaused = false;
    double m_dAxisMax = kDefaultAxisMax;
    double m_dAxisMin = kDefaultAxisMin;
    double m_dAxisStep = kDefaultAxisStep;
    std::array<int, kTraceCapacity> m_traceX{};  // pixel column of each window position
    std::array<int, kTraceCapacity> m_traceY{};  // pixel row of each plotted sample

    // Starts a new trace for the period typed into the period box; on Started the trace runs
    // and the view starts its timer. A refused entry changes nothing.
    TraceStartResult StartTrace(const std::string& periodText);
    // The same for a period in seconds (not a number: the entry had none).
    TraceStartResult StartTrace(float seconds);

    // Continues a paused trace. True when it runs again (the view starts its timer); false
    // when nothing was paused or the history is full, in which case the trace has ended.
    bool ResumeTrace();

    // One timer tick of a running trace: records the shown power (or kTraceGap) as the next
    // sample and scrolls the window once it is full. Does nothing unless a trace runs.
    void RecordTraceSample(double shownPower);

    // Ends a running trace whose period is complete and shows its last 450 samples. True
    // when it ended the trace now: the view stops its timer and repaints with erase.
    bool CheckTraceEnd();

    // Pause and Stop act only on a running trace; true when they did (the view stops its
    // timer and repaints; after Stop it also puts the slider to 0).
    bool PauseTrace();
    bool StopTrace();

    // Moves the window of an ended trace longer than 450 samples to the slider position
    // (0 … 100). A running or paused trace is not moved: the window offset decides where
    // the next sample goes. True when the window was moved (the view repaints).
    bool ScrollTrace(int position);

    // Slider position for the current state, 0 … 100.
    int TraceProgress() const;

    // Sets the axis limits and step and returns the value span R that places points: the
    // 0 … 50 dBm scale when useDefault is set or no recorded sample has a value, otherwise
    // the recorded minimum and maximum (gaps left out) widened by a tenth of their
    // difference on each side.
    double ComputeTraceScale(bool useDefault);

    // m_nTraceCount + m_nTraceOffset: while a trace runs, the samples recorded so far.
    int TraceSampleCount() const;

    // Samples of the current trace that hold recorded values (indexes 0 … result - 1);
    // 0 when there is no trace. Never more than the capacity.
    int RecordedSampleCount() const;

    // Every recorded sample of the current trace.
    TraceSampleRange WholeTrace() const { return {0, RecordedSampleCount()}; }
    // The recorded samples the plot's window shows: from m_nTraceOffset on, at most 450,
    // never past the last recorded one. Empty when the window holds none.
    TraceSampleRange ShownWindow() const;
    // The samples of `range` (gaps included), cut to the history's capacity.
    std::span<const double> Samples(TraceSampleRange range) const;
};
