#include "presentation/ZantrelView.h"

#include <QMetaObject>
#include <QPainter>
#include <algorithm>

#include "operations/MeasurementLogging.h"
#include "shell/ZantrelDoc.h"

namespace {
constexpr std::uint8_t kOpcodeStatus = 0xF0;
}

void CTraceWindow::ShowPlot(const QPixmap& plot)
{
    m_plot = plot;
    update();
}

void CTraceWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_plot.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawPixmap(0, 0, m_plot);
}

CZantrelView::CZantrelView(CZantrelDoc& document, QWidget* parent)
    : QWidget(parent), m_document(document)
{
    // The link starts with no owner and no reading.
    m_unit.m_dBattery = 0.0;
    m_unit.m_pOwnerView = nullptr;
    m_unit.m_bWriteAcknowledged = false;

    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_traceTimer.setInterval(1000);
    connect(&m_traceTimer, &QTimer::timeout, this, [this] { OnTimer(kIdTraceTimer); });
}

CZantrelView::~CZantrelView()
{
    m_bWindowAlive = false;
    m_traceTimer.stop();
    // Logging runs read the link and the connection flag: end them first.
    m_bConnected = false;
    m_pLogging.reset();
    // Then the worker, so no frame is posted to a view that is going away.
    m_unit.StopWorker();
}

bool CZantrelView::IsFrameWindowAlive() const
{
    return m_bWindowAlive;
}

void CZantrelView::PostUnitFrame(unsigned /*message*/, std::vector<std::uint8_t> frame)
{
    if (!m_bWindowAlive) return;
    QMetaObject::invokeMethod(
        this,
        [view = QPointer<CZantrelView>(this), frame = std::move(frame)] {
            if (view) view->OnUnitFrame(frame);
        },
        Qt::QueuedConnection);
}

void CZantrelView::OnUnitFrame(const std::vector<std::uint8_t>& frame)
{
    const std::size_t length = std::min(frame.size(), m_frame.size());
    std::copy_n(frame.begin(), length, m_frame.begin());
    m_nFrameLen = static_cast<int>(length);
    // The status frame tells whether the unit still talks.
    if (length > 0 && frame[0] == kOpcodeStatus) m_bConnected = m_unit.m_bAlive.load();
    update();
}

void CZantrelView::paintEvent(QPaintEvent*)
{
    if (m_viewPicture.size() != size()) m_viewPicture = QPixmap(size());
    m_viewPicture.fill(Qt::white);
    {
        QPainter dc(&m_viewPicture);
        OnDraw(dc);
    }
    QPainter(this).drawPixmap(0, 0, m_viewPicture);
    TakeSnapshot(m_viewPicture);
}
