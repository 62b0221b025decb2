/*
 * Keeps what the view shows in step with the followed unit. The constructor connects the unit's
 * signals to the handlers here. A reading is turned into a new display state, compared with the
 * last one, and the parts that differ are rebuilt and repainted at a limited rate; a connection
 * change rebuilds everything at once. Signals can arrive before OnInitialUpdate() has made the
 * controls, so the measurement, connection, state and first-reading handlers test m_bInitialised
 * before they touch them.
 */
#include "presentation/ZantrelView.h"

#include <QLineEdit>
#include <QPainter>
#include <algorithm>

#include "controls/CheckImageButton.h"
#include "controls/SliderCtrlDiamond.h"
#include "operations/BusyIndicator.h"
#include "presentation/LatencyProbe.h"
#include "presentation/UnitPropertyTexts.h"

namespace {
// The shortest time between two limited repaints; whole milliseconds, rounded down, so a rate of
// 60 would give 16.
constexpr int kRepaintIntervalMs = 1000 / CZantrelView::kMostRepaintsPerSecond;
}  // namespace

void CTraceWindow::ShowPlot(const QPixmap& plot)
{
    m_plot = plot;
    update();
}

void CTraceWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Until the first plot arrives the window is filled with white.
    if (m_plot.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawPixmap(0, 0, m_plot);
}

// The unit and the snapshot pointer are held by reference and not owned, so both must outlive the
// view.
CZantrelView::CZantrelView(FollowedUnit& unit, std::unique_ptr<QPixmap>& snapshot,
                           PrinterSource printer, QWidget* parent)
    : QWidget(parent), m_followed(unit), m_snapshot(snapshot), m_printer(std::move(printer))
{
    setAutoFillBackground(false);
    // Qt no longer clears the background before painting, so the view's own painting has to cover
    // every pixel it is asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Single shot, so an active timer means exactly one flush is still to come.
    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, &CZantrelView::FlushRepaint);
    // Started here because elapsed() has no meaning on a timer that was never started.
    m_sinceRepaint.start();

    connect(&m_followed, &FollowedUnit::readingChanged, this, &CZantrelView::OnUnitFrame);
    connect(&m_followed, &FollowedUnit::connectionChanged, this,
            &CZantrelView::OnConnectionChanged);
    connect(&m_followed, &FollowedUnit::stateChanged, this, &CZantrelView::OnStateChanged);
    connect(&m_followed, &FollowedUnit::firstReadingTaken, this, &CZantrelView::OnFirstReading);
    connect(&m_followed, &FollowedUnit::notice, this, &CZantrelView::OnNotice);
    connect(&m_followed, &FollowedUnit::busyChanged, this, &CZantrelView::OnBusyChanged);
    connect(&m_followed, &FollowedUnit::logColumnsChanged, this,
            &CZantrelView::OnLogColumnsChanged);
    connect(&m_followed, &FollowedUnit::logFileFinished, this, &CZantrelView::OnLogFileFinished);
    connect(&m_followed, &FollowedUnit::traceChanged, this, &CZantrelView::OnTraceChanged);

    DisplayBlink blink;
    // Begins with the display of no reading and no unit, so the first update has a state to be
    // compared with.
    m_display = ComputeMeasurementDisplay({}, false, blink);
    m_latencyProbe = LatencyProbe::FromEnvironment(*this);
}

// Defined here, where BusyIndicator is a complete type, as destroying its unique_ptr requires.
CZantrelView::~CZantrelView() = default;

void CZantrelView::OnUnitFrame(const MeterReading& reading)
{
    RefreshMeasurementDisplay(reading);
}

void CZantrelView::RefreshMeasurementDisplay(const std::optional<MeterReading>& reading)
{
    // Runs even before the controls exist, so the stored state is current when they are built.
    const unsigned changed = UpdateMeasurementDisplay(reading);
    if (changed == kPartNone || !m_bInitialised) return;
    // The probe hears of a reading when it changes something on the view, not of every one that
    // arrives.
    if (m_latencyProbe && reading) m_latencyProbe->ReadingShown(reading->arrival);
    BuildMeasurementParts(changed);
    QRegion region;
    for (MeasurementPart part :
         {kPartBattery, kPartDbmFace, kPartWattFace, kPartThermometer, kPartAlarm}) {
        // Each part is one bit in the mask; the rectangles of the changed ones are joined into a
        // single region.
        if ((changed & part) != 0) region += MeasurementPartRect(part);
    }
    RequestRepaint(region);
}

// Works out the new display, stores it with the values that go with it, and returns the mask of
// the parts that differ. It draws nothing; callers build the pictures. Without a reading the
// default values are shown.
unsigned CZantrelView::UpdateMeasurementDisplay(const std::optional<MeterReading>& reading)
{
    const bool connected = m_followed.IsConnected();
    ShownReading shown;
    if (reading) shown = {reading->powerDbm, reading->temperatureC, reading->battery};
    // The blink state goes in and comes back changed, and is stored again below so the next call
    // continues from it.
    DisplayBlink blink{m_bLimitBlink, m_bBatteryBlink};
    MeasurementDisplay display = ComputeMeasurementDisplay(shown, connected, blink);
    m_bLimitBlink = blink.limit;
    m_bBatteryBlink = blink.battery;
    m_dShownPower = shown.power;
    m_dShownTemp = display.needleTemperature;
    m_nBatteryGap = display.batteryGap;

    // The comparison must come before the move, which overwrites the old display.
    const unsigned changed = ChangedParts(m_display, display);
    m_display = std::move(display);
    return changed;
}

CZantrelView::ShownMeasurement CZantrelView::MeasurementPanel() const
{
    return {m_display, m_dShownPower, m_dShownTemp, m_nBatteryGap,
            DisplayBlink{m_bLimitBlink, m_bBatteryBlink}};
}

void CZantrelView::OnConnectionChanged(bool connected)
{
    if (!m_bInitialised) return;
    ShowPropertyBoxes();
    if (connected)
        ShowUnitSettings();
    else
        ShowSetupPlaceholders();
    BuildBackground();  // the status line
    // The mask is ignored, since every part is rebuilt next.
    UpdateMeasurementDisplay(m_followed.LatestReading());
    BuildMeasurementParts(kPartAll);
    // The full update() covers whatever was waiting. A repaint timer still running then finds an
    // empty region and does nothing.
    m_pendingRepaint = QRegion();
    update();
}

void CZantrelView::OnStateChanged()
{
    if (!m_bInitialised || !m_followed.IsConnected()) return;
    // The unit's settings are shown again when they change (a connection, a setup), not when
    // only its link does.
    const UnitState state = m_followed.State();
    // An unchanged serial and block leave the boxes alone, so a mere link change does not wipe out
    // what the operator is typing. After the placeholders m_shownSettings is empty and compares
    // unequal, so the settings are shown.
    if (m_shownSettings != std::pair{state.serial, state.block}) ShowUnitSettings();
    ShowPropertyBoxes();
}

void CZantrelView::ShowUnitSettings()
{
    const UnitState state = m_followed.State();
    // Remembers which settings the boxes show, for the comparison in OnStateChanged().
    m_shownSettings = std::pair{state.serial, state.block};
    m_editCableLoss->setText(QString::asprintf("%3.1f", state.properties.cableLossDb));
    m_chkShowDbm->m_nCheck = state.properties.showDbm ? 1 : 0;
    m_chkShowDbm->update();
    m_chkShowWatt->m_nCheck = state.properties.showWatt ? 1 : 0;
    m_chkShowWatt->update();
    m_editFrequency->setText(QString::number(state.properties.frequencyMHz));
}

void CZantrelView::OnFirstReading(double power, double temperature)
{
    if (!m_bInitialised) return;
    // These boxes are never seen; they keep the reading asked for at connection.
    m_editPowerDbm->setText(QString::asprintf("%3.1f", power));
    m_editPowerWatt->setText(QString::asprintf("%3.3f", PowerToWatt(power)));
    m_editTempC->setText(QString::asprintf("%3.1f", temperature));
    m_editTempF->setText(QString::asprintf("%3.1f", CelsiusToFahrenheit(temperature)));
}

void CZantrelView::ShowPropertyBoxes()
{
    const bool connected = m_followed.IsConnected();
    const UnitState state = m_followed.State();
    m_strFreqRange = connected ? QString::fromStdString(FrequencyRangeText(state.properties))
                               : QStringLiteral("XXX-XXXX");
    m_strResolution = connected ? QStringLiteral("0.1") : QStringLiteral("X.X");
    struct Row {
        int y;
        const char* label;
        QLineEdit* box;
        int offset;
        QString text;
    };
    const Row rows[] = {
        {60, "Serial Number:", m_editSerial, 15,
         connected ? QString::fromStdString(state.serial) : QStringLiteral("XXXXXX")},
        {80, "Calibration Date: ", m_editCalDate, 12,
         connected ? QString::fromStdString(CalibrationDateText(state.properties.calDate))
                   : QStringLiteral("XX-XX-XXXX")},
        {100, "Freqency Range (MHz):", m_editFreqRange, 12, m_strFreqRange},
        {120, "Power Resolution (dBm):", m_editResolution, 12, m_strResolution},
        {140, "Firmware Version:", m_editFirmware, 12,
         connected ? QString::fromStdString(FirmwareText(state.properties.firmware))
                   : QStringLiteral("X.XX")},
    };
    const QFontMetrics metrics(m_fontLabel, this);
    for (const Row& row : rows) {
        // The box begins behind its label: a label of 90 pixels and an offset of 15 give x = 105.
        // The width follows the text, with 10 pixels to spare.
        const int x = metrics.horizontalAdvance(QString::fromLatin1(row.label)) + row.offset;
        const QRect geometry(x, row.y, metrics.horizontalAdvance(row.text) + 10, metrics.height());
        // Text and geometry are set when they differ, which spares needless repaints, as this runs
        // on every state change while connected.
        if (row.box->text() != row.text) row.box->setText(row.text);
        if (row.box->geometry() != geometry) row.box->setGeometry(geometry);
        row.box->show();
    }
}

void CZantrelView::ShowSetupPlaceholders()
{
    // Forgets the settings shown, so the next state change of a connected unit fills the boxes
    // again, even for the same unit.
    m_shownSettings.reset();
    m_editFrequency->setText(QStringLiteral("XXXX"));
    m_strCableLoss = QStringLiteral("X.X");
    m_editCableLoss->setText(m_strCableLoss);
    for (CCheckImageButton* check : {m_chkShowDbm, m_chkShowWatt}) {
        if (check->m_nCheck != 0) {
            check->m_nCheck = 0;
            check->update();
        }
    }
}

void CZantrelView::OnTraceChanged(TraceEvent event, bool /*ended*/)
{
    const TraceHistory& trace = m_followed.Trace().History();
    switch (event) {
        case TraceEvent::Started:
        case TraceEvent::Resumed:
        case TraceEvent::Ticked:
            SetSliderPosition(trace.TraceProgress());
            break;
        case TraceEvent::Stopped:
            SetSliderPosition(0);
            break;
        // The slider stays where it is: at the last tick's position, or where the operator let go
        // of it.
        case TraceEvent::Ended:
        case TraceEvent::Paused:
        case TraceEvent::Scrolled:
            break;
    }
    PlotTrace();
}

void CZantrelView::SetSliderPosition(int position)
{
    m_sliderTrace->setValue(position);
}

void CZantrelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the Trace Data frame follows the size.
    if (m_bInitialised) BuildBackground();
}

// Collects regions and passes them on at most once per interval. With an interval of 16 ms and the
// last flush 10 ms ago, the timer is set to 6 ms, and everything requested meanwhile goes out
// together.
void CZantrelView::RequestRepaint(const QRegion& region)
{
    m_pendingRepaint += region;
    // The flush already due will take this region along; restarting the timer would push it back
    // again and again under steady readings.
    if (m_repaintTimer.isActive()) return;
    const qint64 wait = kRepaintIntervalMs - m_sinceRepaint.elapsed();
    if (wait <= 0)
        FlushRepaint();
    else
        m_repaintTimer.start(static_cast<int>(wait));
}

void CZantrelView::FlushRepaint()
{
    if (m_pendingRepaint.isEmpty()) return;
    update(m_pendingRepaint);
    m_pendingRepaint = QRegion();
    // The next interval counts from this flush, whether it came from the timer or directly from a
    // request.
    m_sinceRepaint.restart();
    ++m_nRepaints;
}
