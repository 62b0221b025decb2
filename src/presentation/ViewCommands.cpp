// The view's commands, which the session carries out, and what the session tells back:
// notices become message boxes, a wait for the unit a busy notice, finished log files are
// opened, the trace is drawn again.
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

void CZantrelView::AnswerSessionQuestions()
{
    // Several units: the operator picks one in the selection dialog.
    if (!m_session.m_unitChooser) {
        m_session.m_unitChooser =
            [this](const std::vector<std::string>& rows) -> std::optional<int> {
            CDialogSelDevice dialog(this);
            for (const std::string& row : rows) dialog.m_entries << QString::fromStdString(row);
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            return dialog.m_nSelected;
        };
    }
    if (!m_session.m_askQuestion) {
        m_session.m_askQuestion = [this](const SessionNotice& question) {
            return ShowMessage(this, question.text, question.caption, MessageButtons::YesNo) ==
                   MessageAnswer::Yes;
        };
    }
}

bool CZantrelView::ConnectUnit()
{
    return m_session.ConnectUnit();
}

void CZantrelView::OnConnectUnits()
{
    ConnectUnit();
    update();
}

void CZantrelView::OnSetupUnit()
{
    const SetupEntries entries{m_editFrequency->text().toStdString(),
                               m_editCableLoss->text().toStdString(), m_chkShowDbm->m_nCheck != 0,
                               m_chkShowWatt->m_nCheck != 0};
    switch (m_session.SetupUnit(entries)) {
        case SetupStart::CableLossOutOfRange:
            m_editCableLoss->setText(QString::asprintf("%1.1f", m_session.m_dCableLoss));
            [[fallthrough]];
        case SetupStart::OutOfRange:
            // Nothing was written: the boxes show what the unit holds.
            m_editFrequency->setText(QString::number(m_session.m_nFrequency));
            break;
        case SetupStart::Started:
        case SetupStart::NotConnected:
        case SetupStart::Busy:
            break;
    }
}

void CZantrelView::OnSaveMeasurementData()
{
    m_session.StartLogging(m_editSaveRate->text().toLatin1().toStdString(), [this] {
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
    m_session.PlayTrace(m_editPeriod->text().toStdString());
}

void CZantrelView::OnTraceStop()
{
    m_session.Trace().Stop();
}

void CZantrelView::OnTracePause()
{
    m_session.Trace().Pause();
}

void CZantrelView::OnTraceSliderReleased(const NMTHUMBPOS& position)
{
    m_session.Trace().Scroll(position.nPos);
}

void CZantrelView::OnTimer(int timerId)
{
    if (timerId == kIdTraceTimer) m_session.Trace().Tick();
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
    for (const LogColumnInfo& column : m_session.m_columns) {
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
