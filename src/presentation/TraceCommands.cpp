// The trace commands of the view: Play, Stop, Pause, the slider release and the one-second
// tick that records a sample.
#include <QLineEdit>

#include "controls/MessageBoxes.h"
#include "controls/SliderCtrlDiamond.h"
#include "presentation/ZantrelView.h"

void CZantrelView::OnTracePlay()
{
    if (m_bTracePaused) {
        if (ResumeTrace())
            BeginRunningTrace();
        else
            update();  // the history is full: the trace has ended where it stood
        return;
    }
    switch (StartTrace(m_editPeriod->text().toStdString())) {
        case TraceStartResult::Started:
            // Play during a running trace starts it over; the timer starts afresh.
            BeginRunningTrace();
            break;
        case TraceStartResult::TimeSettingError:
            ShowMessage(this, QStringLiteral("Time Setting Error!"));
            break;
        case TraceStartResult::PeriodTooLong:
            ShowMessage(this, QStringLiteral("Time Period is too long!"));
            break;
    }
}

void CZantrelView::BeginRunningTrace()
{
    SetSliderPosition(TraceProgress());
    PlotTrace();
    m_wndTrace->setGeometry(234, 187, 510, 235);
    m_wndTrace->show();
    m_traceTimer.start(kTraceSampleIntervalMs);
}

void CZantrelView::OnTraceStop()
{
    if (!StopTrace()) return;
    EndTraceTimer();
    SetSliderPosition(0);
    update();
}

void CZantrelView::OnTracePause()
{
    if (!PauseTrace()) return;
    EndTraceTimer();
    update();
}

void CZantrelView::OnTraceSliderReleased(const NMTHUMBPOS& position)
{
    if (ScrollTrace(position.nPos)) update();
}

void CZantrelView::OnTimer(int timerId)
{
    if (timerId != kIdTraceTimer) return;
    RecordTraceSample(m_dShownPower);
    RefreshShownValues();
    PlotTrace();
    SetSliderPosition(TraceProgress());
}

void CZantrelView::EndTraceTimer()
{
    m_traceTimer.stop();
}

void CZantrelView::SetSliderPosition(int position)
{
    m_sliderTrace->setValue(position);
}
