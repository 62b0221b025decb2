// The pictures of the main view and its paint, which only copies them. All coordinates are
// pixels of the view's client area; the layout is fixed.
//
// The view's picture holds everything that changes rarely: the panel titles and frames, the
// labels and the connection status line. Each moving part of the measurement panel (battery
// gauge, the two power faces, the thermometer, the limit alarm) has a picture of its own,
// drawn when its shown value changes. A paint copies the background, then the parts, then
// draws the measurement panel's frame over them, in the order the panel was always drawn in.
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "presentation/PaintHelpers.h"
#include "presentation/ZantrelView.h"
#include "resources/Bitmaps.h"

namespace {

constexpr QColor kLabelColour(16, 16, 128);
constexpr QColor kConnectedColour(16, 128, 16);
constexpr QColor kNotConnectedColour(128, 16, 16);
constexpr QColor kBatteryFillColour(100, 100, 200);
constexpr QColor kNeedleColour(200, 200, 10);

constexpr int kFaceDbm = 136;
constexpr int kFaceWatt = 135;
constexpr int kFaceThermometer = 137;
constexpr int kBatteryGauge = 149;
constexpr int kGaugeInsideLeft = 69;
constexpr int kGaugeInsideWidth = 72;
constexpr QRect kGaugeRect(586, 21, 150, 20);

// The measurement panel's left edge and its faces, each 171 x 97, side by side.
constexpr int kMeasurementLeft = 235;
constexpr QSize kFaceSize(171, 97);
constexpr int kFaceTop = 42;
constexpr int kDbmFaceLeft = kMeasurementLeft;
constexpr int kWattFaceLeft = kMeasurementLeft + 172;
constexpr int kThermometerLeft = kMeasurementLeft + 344;
constexpr int kMeasurementRight = 755;
constexpr int kMeasurementBottom = 143;

// The alarm's message area, right of the panel title.
constexpr int kAlarmOffset = 244;
constexpr QSize kAlarmSize(155, 20);

// Panels above and left of the measurement panel.
constexpr int kPropertiesBottom = 160;
constexpr int kSetupTop = kPropertiesBottom + 10;

}  // namespace

// ---- The view's picture -------------------------------------------------------------------

int CZantrelView::DrawPanelTitle(QPainter& dc, const QString& title, int x, int y) const
{
    const QFont previous = dc.font();
    dc.setFont(m_fontTitle);
    dc.setPen(QPen(Qt::black));
    TextOut(dc, x, y, title);
    const int width = dc.fontMetrics().horizontalAdvance(title);
    dc.setFont(previous);
    return width;
}

void CZantrelView::DrawPanelFrame(QPainter& dc, int titleX, int titleWidth, int top, int left,
                                  int right, int bottom) const
{
    const QPen previous = dc.pen();
    dc.setPen(FramePen());
    // The top edge stays open where the title stands.
    DrawLine(dc, titleX - 5, top, left, top);
    DrawLine(dc, left, top, left, bottom);
    DrawLine(dc, left, bottom, right, bottom);
    DrawLine(dc, right, bottom, right, top);
    DrawLine(dc, right, top, titleX + titleWidth, top);
    dc.setPen(previous);
}

void CZantrelView::DrawMeasurementFrame(QPainter& dc) const
{
    DrawPanelFrame(dc, kMeasurementLeft + 10, m_nMeasurementTitleWidth, 20, kMeasurementLeft - 5,
                   kMeasurementRight, kMeasurementBottom);
}

void CZantrelView::BuildBackground()
{
    m_background = QPixmap(size());
    m_background.fill(Qt::white);
    QPainter dc(&m_background);
    dc.setFont(m_fontLabel);
    dc.setPen(QPen(kLabelColour));
    dc.setBackgroundMode(Qt::OpaqueMode);
    dc.setBackground(Qt::white);
    const bool connected = m_followed.IsConnected();

    // Unit Properties.
    {
        const int titleWidth = DrawPanelTitle(dc, QStringLiteral("Unit Properties"), 20, 10);
        const QFont previous = dc.font();
        dc.setFont(m_fontStatus);
        dc.setPen(QPen(connected ? kConnectedColour : kNotConnectedColour));
        TextOut(
            dc, 10, 35,
            connected ? QStringLiteral("Corvane Connected!") : QStringLiteral("No Corvane Found!"));
        dc.setFont(previous);
        dc.setPen(QPen(kLabelColour));
        for (const auto& [y, label] : {std::pair{60, "Serial Number:"},
                                       {80, "Calibration Date: "},
                                       {100, "Freqency Range (MHz):"},
                                       {120, "Power Resolution (dBm):"},
                                       {140, "Firmware Version:"}})
            TextOut(dc, 10, y, QString::fromLatin1(label));
        DrawPanelFrame(dc, 20, titleWidth, 20, 5, 225, kPropertiesBottom);
    }

    // Unit Setup.
    {
        const int top = kSetupTop;
        const int titleWidth = DrawPanelTitle(dc, QStringLiteral("Unit Setup"), 20, top);
        dc.setPen(QPen(kLabelColour));
        TextOut(dc, 10, top + 30, QStringLiteral("Frequency (MHz):"));
        TextOut(dc, 10, top + 52, QStringLiteral("Cable Loss or Other Correction(dB):"));
        TextOut(dc, 10, top + 143, QStringLiteral("Display Setup"));
        TextOut(dc, 10, top + 209, QStringLiteral("File Save Rate:"));
        TextOut(dc, 10, top + 231, QStringLiteral("(Every 1.0 to 3600.0 seconds)"));
        {
            const QPen previous = dc.pen();
            dc.setPen(FramePen());
            DrawLine(dc, 5, top + 204, 225, top + 204);
            dc.setPen(previous);
        }
        DrawPanelFrame(dc, 20, titleWidth, top + 10, 5, 225, top + 253);
    }

    // Measurement Data: the title only; the frame is drawn over the parts at every paint.
    m_nMeasurementTitleWidth =
        DrawPanelTitle(dc, QStringLiteral("Measurement Data"), kMeasurementLeft + 10, 10);

    // Trace Data.
    {
        const int left = kMeasurementLeft;
        const int top = kMeasurementBottom + 10;
        const int titleWidth = DrawPanelTitle(dc, QStringLiteral("Trace Data"), left + 10, top);
        dc.setPen(QPen(kLabelColour));
        TextOut(dc, left + titleWidth + 54, top + 13, QStringLiteral("Set Period (Second)"));
        DrawPanelFrame(dc, left + 10, titleWidth, top + 10, left - 5, width() - 5, height() - 10);
    }
}

// ---- The measurement panel's parts --------------------------------------------------------

QRect CZantrelView::MeasurementPartRect(MeasurementPart part) const
{
    switch (part) {
        case kPartBattery:
            return kGaugeRect;
        case kPartDbmFace:
            return QRect(QPoint(kDbmFaceLeft, kFaceTop), kFaceSize);
        case kPartWattFace:
            return QRect(QPoint(kWattFaceLeft, kFaceTop), kFaceSize);
        case kPartThermometer:
            return QRect(QPoint(kThermometerLeft, kFaceTop), kFaceSize);
        case kPartAlarm:
            return QRect(QPoint(m_nMeasurementTitleWidth + kAlarmOffset, 21), kAlarmSize);
        default:
            return QRect();
    }
}

void CZantrelView::BuildMeasurementParts(unsigned parts)
{
    if ((parts & kPartBattery) != 0) {
        // The gauge fills from the right; the blink paints its place white.
        m_batteryPicture = QPixmap(kGaugeRect.size());
        if (m_display.gaugeVisible) {
            m_batteryPicture = LoadBitmapResource(kBatteryGauge).copy();
            QPainter gauge(&m_batteryPicture);
            gauge.fillRect(QRect(kGaugeInsideLeft + m_display.batteryGap, 4,
                                 kGaugeInsideWidth - m_display.batteryGap, 12),
                           kBatteryFillColour);
        } else {
            m_batteryPicture.fill(Qt::white);
        }
    }

    // The two power faces: the text centred in the display window.
    const auto buildFace = [this](int bitmapId, const std::string& text, int windowLeft) {
        QPixmap face = LoadBitmapResource(bitmapId).copy();
        QPainter faceDc(&face);
        faceDc.setFont(m_fontDigits);
        faceDc.setPen(QPen(Qt::black));
        faceDc.setBackgroundMode(Qt::OpaqueMode);
        faceDc.setBackground(Qt::white);
        const QString shown = QString::fromStdString(text);
        const int width = faceDc.fontMetrics().horizontalAdvance(shown);
        TextOut(faceDc, std::max(0, (100 - width) / 2) + windowLeft, 31, shown);
        return face;
    };
    if ((parts & kPartDbmFace) != 0) m_dbmFacePicture = buildFace(kFaceDbm, m_display.dbmText, 35);
    if ((parts & kPartWattFace) != 0)
        m_wattFacePicture = buildFace(kFaceWatt, m_display.wattText, 36);

    // Thermometer: needle first, then the two temperature boxes.
    if ((parts & kPartThermometer) != 0) {
        m_thermometerPicture = LoadBitmapResource(kFaceThermometer).copy();
        QPainter faceDc(&m_thermometerPicture);
        DrawThermometerNeedle(faceDc);
        faceDc.setFont(m_fontLabel);
        faceDc.setPen(QPen(Qt::black));
        faceDc.setBackgroundMode(Qt::OpaqueMode);
        faceDc.setBackground(Qt::white);
        const QString celsius = QString::fromStdString(m_display.celsiusText);
        const QString fahrenheit = QString::fromStdString(m_display.fahrenheitText);
        const QFontMetrics metrics = faceDc.fontMetrics();
        TextOut(faceDc, std::max(0, (50 - metrics.horizontalAdvance(celsius)) / 2) + 103, 44,
                celsius);
        TextOut(faceDc, std::max(0, (50 - metrics.horizontalAdvance(fahrenheit)) / 2) + 103, 67,
                fahrenheit);
    }
}

void CZantrelView::DrawThermometerNeedle(QPainter& dc) const
{
    const NeedlePolygon& needle = m_display.needle;
    const QPoint points[] = {
        QPoint(needle.centre.x, needle.centre.y),
        QPoint(needle.sideA.x, needle.sideA.y),
        QPoint(needle.tip.x, needle.tip.y),
        QPoint(needle.sideB.x, needle.sideB.y),
    };
    dc.save();
    dc.setPen(QPen(kNeedleColour, 1));
    dc.setBrush(kNeedleColour);
    dc.drawPolygon(points, 4);
    dc.restore();
}

// ---- Paint --------------------------------------------------------------------------------

void CZantrelView::OnDraw(QPainter& dc)
{
    if (!m_bInitialised) {
        dc.fillRect(rect(), Qt::white);
        return;
    }
    dc.drawPixmap(0, 0, m_background);

    dc.drawPixmap(kGaugeRect.topLeft(), m_batteryPicture);
    dc.drawPixmap(kDbmFaceLeft, kFaceTop, m_dbmFacePicture);
    dc.drawPixmap(kWattFaceLeft, kFaceTop, m_wattFacePicture);
    dc.drawPixmap(kThermometerLeft, kFaceTop, m_thermometerPicture);
    DrawMeasurementFrame(dc);

    // The limit alarm: its area is cleared, then the box and the message.
    const QRect alarm = MeasurementPartRect(kPartAlarm);
    dc.fillRect(alarm, Qt::white);
    if (m_display.alarmBox) {
        const AlarmColour colour = m_display.alarmColour;
        dc.fillRect(QRect(QPoint(alarm.left() + 1, 21), QPoint(alarm.left() + 145, 39)),
                    QColor(colour.red, colour.green, colour.blue));
    }
    if (!m_display.alarmMessage.empty()) {
        dc.setFont(m_fontLabel);
        dc.setPen(QPen(Qt::black));
        dc.setBackgroundMode(Qt::OpaqueMode);
        dc.setBackground(Qt::white);
        TextOut(dc, alarm.left() + 6, 22, QString::fromStdString(m_display.alarmMessage));
    }
}

void CZantrelView::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    OnDraw(dc);
    // Qt clips the paint to the region that needs it, so copying the whole pictures costs
    // only what that region covers.
}
