// The view's commands, which the followed unit's session carries out, and what it tells
// back: notices become message boxes, a wait for the unit a busy notice, finished log files
// are opened, the trace is drawn again.
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QUrl>

#include "controls/CheckImageButton.h"
#include "controls/MessageBoxes.h"
#include "controls/SliderCtrlDiamond.h"
#include "operations/BusyIndicator.h"
#include "operations/DialogSaveTable.h"
#include "operations/DialogSelDevice.h"
#include "presentation/ZantrelView.h"

namespace {

constexpr int kCentredAlignment = Qt::AlignCenter;

}  // namespace

void CZantrelView::ChooseUnitsInTheDialog()
{
    // Several units: the operator picks one in the selection dialog.
    if (m_followed.m_unitChooser) return;
    m_followed.m_unitChooser = [this](const std::vector<std::string>& rows) -> std::optional<int> {
        CDialogSelDevice dialog(this);
        for (const std::string& row : rows) dialog.m_entries << QString::fromStdString(row);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.m_nSelected;
    };
}

bool CZantrelView::ConnectUnit()
{
    return m_followed.ConnectUnits();
}

void CZantrelView::OnConnectUnits()
{
    ConnectUnit();
    update();
}

void CZantrelView::OnSetupUnit()
{
    const UnitState state = m_followed.State();
    UnitSettingsRequest request;
    request.frequencyMHz = ParseFrequency(m_editFrequency->text().toStdString());
    const CableLossEntry cableLoss = ParseCableLoss(m_editCableLoss->text().toStdString());
    request.cableLossDb = cableLoss.value;
    request.showDbm = m_chkShowDbm->m_nCheck != 0;
    request.showWatt = m_chkShowWatt->m_nCheck != 0;
    request.lowFreqCal = state.properties.lowFreqCal;
    // Whether a low frequency is within the unit's range only the operator can tell, for a
    // setup that can go to the unit at all.
    if (m_followed.IsConnected() && !m_followed.IsSetupRunning() && cableLoss.inRange &&
        NeedsLowFrequencyQuestion(request.frequencyMHz, request.lowFreqCal)) {
        const SessionNotice question = SessionNotice::Of(NoticeKind::LowFrequencyQuestion);
        request.lowFreqCal = ShowMessage(this, question.text, question.caption,
                                         MessageButtons::YesNo) == MessageAnswer::Yes;
    }
    switch (m_followed.SetupUnit(request)) {
        case SetupStart::CableLossOutOfRange:
            m_editCableLoss->setText(QString::asprintf("%1.1f", state.properties.cableLoss));
            [[fallthrough]];
        case SetupStart::OutOfRange:
            // Nothing was written: the boxes show what the unit holds.
            m_editFrequency->setText(QString::number(state.properties.frequency));
            break;
        case SetupStart::Started:
        case SetupStart::NotConnected:
        case SetupStart::Busy:
            break;
    }
}

void CZantrelView::OnSaveMeasurementData()
{
    m_followed.StartLogging(m_editSaveRate->text().toLatin1().toStdString(), [this] {
        CDialogSaveTable dialog(this);
        if (dialog.DoModal() != QDialog::Accepted) return SaveTableChoice{};
        return SaveTableChoice{true,
                               dialog.m_bFileChosen,
                               dialog.m_strFilePath,
                               dialog.GetDelimiter(),
                               dialog.m_bIncludeHeader != 0,
                               dialog.m_bIncludeIndex != 0};
    });
}

void CZantrelView::OnTracePlay()
{
    m_followed.PlayTrace(m_editPeriod->text().toStdString());
}

void CZantrelView::OnTraceStop()
{
    m_followed.Trace().Stop();
}

void CZantrelView::OnTracePause()
{
    m_followed.Trace().Pause();
}

void CZantrelView::OnTraceSliderReleased(const NMTHUMBPOS& position)
{
    m_followed.Trace().Scroll(position.nPos);
}

void CZantrelView::OnTimer(int timerId)
{
    if (timerId == kIdTraceTimer) m_followed.Trace().Tick();
}

void CZantrelView::OnNotice(const SessionNotice& notice)
{
    ShowMessage(notice.ownerless ? nullptr : this, notice.text, notice.caption);
}

void CZantrelView::OnBusyChanged(bool busy, const QString& text)
{
    if (busy)
        m_busy = std::make_unique<BusyIndicator>(this, text);
    else
        m_busy.reset();
}

void CZantrelView::OnLogColumnsChanged()
{
    // The hidden header control shows the latest run's columns.
    if (!m_headerModel || !m_header) return;
    const int letterWidth = fontMetrics().horizontalAdvance(QLatin1Char('X'));
    int position = 0;
    for (const LogColumnInfo& column : m_followed.LogColumns()) {
        m_headerModel->insertColumn(position);
        m_headerModel->setHeaderData(position, Qt::Horizontal,
                                     QString::fromStdString(column.m_strTitle));
        m_headerModel->setHeaderData(position, Qt::Horizontal, kCentredAlignment,
                                     Qt::TextAlignmentRole);
        m_header->resizeSection(position, column.m_nWidthChars * letterWidth);
        ++position;
    }
}

void CZantrelView::OnLogFileFinished(const QString& path)
{
    if (m_openLogFile)
        m_openLogFile(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
