// The power trace of a session: the history of up to 3600 samples and the one-second timer
// that records the next one. Front ends start, pause, stop and scroll it and redraw their
// plot when it tells them it changed.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "measurement/TraceHistory.h"
#include "measurement/TracePlotGeometry.h"

enum class TraceEvent {
    Started,  // a new trace runs (Play)
    Resumed,  // a paused trace runs again
    Ticked,   // a sample was recorded; the trace may have ended with it
    Ended,    // the trace ended without a tick: resumed at the capacity limit
    Paused,
    Stopped,   // the trace was cleared
    Scrolled,  // the window of an ended trace moved
};

class TraceRecorder : public QObject {
    Q_OBJECT
public:
    // `shownPower` gives the power a tick records; none records a gap.
    using PowerSource = std::function<std::optional<double>()>;
    explicit TraceRecorder(PowerSource shownPower, QObject* parent = nullptr);

    // Play: resumes a paused trace, otherwise starts a new one for the period in seconds
    // (which is refused, changing nothing, when it is not a positive number up to 3600 s).
    TraceStartResult Play(float seconds);
    void Pause();
    void Stop();
    // The slider was released at `position` (0 … 100).
    void Scroll(int position);
    // One tick of the timer: records a sample and ends the trace when its period is done.
    void Tick();

    bool IsTimerActive() const { return m_timer.isActive(); }
    const TraceHistory& History() const { return m_history; }
    // The history for changes from outside; HistoryChanged() must follow them.
    TraceHistory& History() { return m_history; }
    // Works out the plot again after the history was changed from outside.
    void HistoryChanged() { m_plot = ComputeTracePlot(m_history); }
    // What the plot shows of the trace as it stands (axes, labels, points), worked out at
    // every change.
    const TracePlotGeometry& Plot() const { return m_plot; }

signals:
    // `ended`: the trace ended with this change (its period is complete).
    void traceChanged(TraceEvent event, bool ended);

private:
    void BeginRunning(TraceEvent event);
    void Changed(TraceEvent event, bool ended);

    PowerSource m_shownPower;
    TraceHistory m_history;
    TracePlotGeometry m_plot;
    QTimer m_timer;
};
