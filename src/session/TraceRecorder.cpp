/*
 * Records a trace of the shown power, one sample per timer tick. The history decides which changes
 * of state are allowed; the timer follows it, and each accepted change recomputes the plot before
 * it is signalled.
 */
#include "session/TraceRecorder.h"

TraceRecorder::TraceRecorder(PowerSource shownPower, QObject* parent)
    : QObject(parent), m_shownPower(std::move(shownPower))
{
    m_timer.setInterval(kTraceSampleIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TraceRecorder::Tick);
    // Gives a valid plot of the empty history before the first signal.
    m_plot = ComputeTracePlot(m_history);
}

void TraceRecorder::Changed(TraceEvent event, bool ended)
{
    m_plot = ComputeTracePlot(m_history);
    emit traceChanged(event, ended);
}

TraceStartResult TraceRecorder::Play(float seconds)
{
    // A paused trace resumes, and the seconds passed in are then ignored.
    if (m_history.m_bTracePaused) {
        if (m_history.ResumeTrace()) {
            BeginRunning(TraceEvent::Resumed);
        } else {
            // The history is full: the trace has ended where it stood.
            Changed(TraceEvent::Ended, true);
        }
        return TraceStartResult::Started;
    }
    const TraceStartResult result = m_history.StartTrace(seconds);
    // Play during a running trace starts it over; the timer starts afresh.
    if (result == TraceStartResult::Started) BeginRunning(TraceEvent::Started);
    return result;
}

void TraceRecorder::BeginRunning(TraceEvent event)
{
    // Starting a running timer restarts it, so the first sample comes a full interval later.
    m_timer.start();
    Changed(event, false);
}

void TraceRecorder::Pause()
{
    if (!m_history.PauseTrace()) return;
    m_timer.stop();
    Changed(TraceEvent::Paused, false);
}

void TraceRecorder::Stop()
{
    if (!m_history.StopTrace()) return;
    m_timer.stop();
    Changed(TraceEvent::Stopped, false);
}

void TraceRecorder::Scroll(int position)
{
    if (m_history.ScrollTrace(position)) Changed(TraceEvent::Scrolled, false);
}

void TraceRecorder::Tick()
{
    if (!m_history.m_bTraceRunning) return;
    // A missing power still takes its sample, as a gap, so the time axis keeps its pace.
    m_history.RecordTraceSample(m_shownPower().value_or(kTraceGap));
    const bool ended = m_history.CheckTraceEnd();
    // Stopped before the signal, so a slot that calls Play keeps its newly started timer.
    if (ended) m_timer.stop();
    Changed(TraceEvent::Ticked, ended);
}
