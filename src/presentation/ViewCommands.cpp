// The view's commands, which the followed unit's session carries out, and what it tells
// back: notices become message boxes, a wait for the unit a busy notice, finished log files
// are opened, the trace is drawn again.
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QUrl>
#include <limits>

#include "controls/CheckImageButton.h"
#include "controls/MessageBoxes.h"
#include "controls/SliderCtrlDiamond.h"
#include "measurement/NumberEntry.h"
#include "operations/BusyIndicator.h"
#include "operations/DialogSaveTable.h"
#include "operations/DialogSelDevice.h"
#include "presentation/ZantrelView.h"

namespace {

// Kept as a plain int because the header model stores it in a QVariant, and Qt reads
// Qt::TextAlignmentRole from there as an integer.
constexpr int kCentredAlignment = Qt::AlignCenter;

}  // namespace

// Gives the channel to work with, or 0 when there is no candidate. The dialog opens for two or
// more units; with a single one its channel is returned without a question.
int CZantrelView::ChooseUnit()
{
    // A list of its own, so the index picked in the dialog still means the same unit once the
    // modal loop has ended.
    const std::vector<FollowCandidate> candidates = m_followed.Candidates();
    if (candidates.empty()) return 0;
    if (candidates.size() == 1) return candidates.front().channel;
    // Several units: the operator picks one in the selection dialog; cancelled, the first.
    CDialogSelDevice dialog(this);
    // Entries go in candidate order: the dialog's selected index is used directly as an index into
    // the list.
    for (const FollowCandidate& candidate : candidates)
        dialog.m_entries << QString::fromStdString(candidate.serial + " - " + candidate.description);
    // An accepted dialog may still carry an index outside the list, so it is checked before it is
    // used below.
    if (dialog.exec() != QDialog::Accepted || dialog.m_nSelected < 0 ||
        dialog.m_nSelected >= static_cast<int>(candidates.size()))
        return candidates.front().channel;
    return candidates[static_cast<std::size_t>(dialog.m_nSelected)].channel;
}

void CZantrelView::StartFollowing()
{
    m_followed.Start(ChooseUnit());
}

// The search runs before the choice, so the operator chooses among the units it found; when it
// fails, no dialog opens.
bool CZantrelView::ConnectUnit()
{
    if (!m_followed.LookForUnits()) return false;
    return m_followed.ConnectUnit(ChooseUnit());
}

void CZantrelView::OnConnectUnits()
{
    ConnectUnit();
    update();
}

// Gathers the boxes into one request and hands it to the session even when the cable loss is out
// of range; the refusal comes back through the callback.
void CZantrelView::OnSetupUnit()
{
    const UnitState state = m_followed.State();
    UnitSettingsRequest request;
    request.frequencyMHz = ParseFrequency(m_editFrequency->text().toStdString());
    const CableLossEntry cableLoss = ParseCableLoss(m_editCableLoss->text().toStdString());
    request.cableLossDb = cableLoss.value;
    request.showDbm = m_chkShowDbm->m_nCheck != 0;
    request.showWatt = m_chkShowWatt->m_nCheck != 0;
    // The flag the unit holds goes along unchanged unless the question below is asked.
    request.lowFreqCal = state.properties.lowFreqCal;
    // Whether a low frequency is within the unit's range only the operator can tell, for a
    // setup that can go to the unit at all.
    if (m_followed.IsConnected() && !m_followed.IsSetupRunning() && cableLoss.inRange &&
        NeedsLowFrequencyQuestion(request.frequencyMHz, request.lowFreqCal)) {
        const SessionNotice question = SessionNotice::Of(NoticeKind::LowFrequencyQuestion);
        request.lowFreqCal = ShowMessage(this, question.text, question.caption,
                                         MessageButtons::YesNo) == MessageAnswer::Yes;
    }
    // A refused entry leaves the boxes showing what the unit holds (the session has told why).
    m_followed.SetupUnit(request, [view = QPointer<CZantrelView>(this), cableLoss](MeterFailure failure) {
        // The answer may come after the view is gone; the QPointer is null then. Failures other
        // than OutOfRange leave the typed entries alone.
        if (view == nullptr || failure != MeterFailure::OutOfRange) return;
        const UnitProperties held = view->m_followed.State().properties;
        if (!cableLoss.inRange)
            view->m_editCableLoss->setText(QString::asprintf("%1.1f", held.cableLossDb));
        // Unlike the cable loss, the frequency is put back after either kind of refused entry.
        view->m_editFrequency->setText(QString::number(held.frequencyMHz));
    });
}

// Checks the connection, then the rate, and opens the file dialog last, so nobody chooses a file
// for a run that cannot start.
void CZantrelView::OnSaveMeasurementData()
{
    if (!m_followed.IsConnected()) {
        OnNotice(SessionNotice::Of(NoticeKind::NotConnected));
        return;
    }
    const SaveRate rate = ParseSaveRate(m_editSaveRate->text().toLatin1().toStdString());
    if (rate.status != SaveRateStatus::Ok) {
        OnNotice(SessionNotice::Of(rate.status == SaveRateStatus::TooShort
                                       ? NoticeKind::SaveRateTooShort
                                       : NoticeKind::SaveRateTooLong));
        return;
    }
    CDialogSaveTable dialog(this);
    // Accepting the dialog is not enough: without a chosen file no logging starts.
    if (dialog.DoModal() != QDialog::Accepted || !dialog.m_bFileChosen) return;
    LogOptions options;
    options.m_strFilePath = dialog.m_strFilePath;
    options.m_chDelimiter = dialog.GetDelimiter();
    options.m_bIncludeHeader = dialog.m_bIncludeHeader != 0;
    options.m_bIncludeIndex = dialog.m_bIncludeIndex != 0;
    // The period comes from the view's own box, the other options from the dialog.
    options.m_nPeriodMs = rate.periodMs;
    m_followed.StartLogging(options);
}

void CZantrelView::OnTracePlay()
{
    bool parsed = false;
    const float seconds = ScanFloat(m_editPeriod->text().toStdString(), &parsed);
    // An unreadable period is passed on as NaN, which no typed number such as 0 can be confused
    // with.
    m_followed.PlayTrace(parsed ? seconds : std::numeric_limits<float>::quiet_NaN());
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
    // A second busy notice replaces the first: the new indicator is built before the old one is
    // destroyed.
    if (busy)
        m_busy = std::make_unique<BusyIndicator>(this, text);
    else
        m_busy.reset();
}

void CZantrelView::OnLogColumnsChanged()
{
    // The hidden header control shows the latest run's columns.
    if (!m_headerModel || !m_header) return;
    // Widths are given in characters and scaled by the letter X: 10 characters at 8 pixels make a
    // section of 80.
    const int letterWidth = fontMetrics().horizontalAdvance(QLatin1Char('X'));
    int position = 0;
    for (const LogColumnInfo& column : m_followed.LogColumns()) {
        // The column has to exist before its title, alignment and width are set, since the model
        // refuses header data for a section it does not have.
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
    // A handler set in m_openLogFile takes the place of the desktop's own program for the file.
    if (m_openLogFile)
        m_openLogFile(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
