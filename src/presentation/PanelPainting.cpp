// OnDraw and the four panel painters of the main view. All coordinates are pixels of the
// view's client area; the layout is fixed.
#include <QLineEdit>
#include <QPainter>
#include <algorithm>

#include "controls/CheckImageButton.h"
#include "controls/ImageTextButton.h"
#include "controls/SliderCtrlDiamond.h"
#include "measurement/Limits.h"
#include "measurement/ReadingConversion.h"
#include "presentation/PaintHelpers.h"
#include "presentation/ZantrelView.h"
#include "resources/Bitmaps.h"
#include "shell/ZantrelDoc.h"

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
constexpr int kGaugeWidth = 150;
constexpr int kGaugeHeight = 20;
constexpr int kGaugeInsideLeft = 69;
constexpr int kGaugeInsideWidth = 72;
constexpr QPoint kGaugePosition(586, 21);

constexpr int kSnapshotLeft = 225;
constexpr int kSnapshotTop = 185;
constexpr QRect kTraceWindowRect(234, 187, 510, 235);

// Puts a text into an edit box and places the box, touching it only when something changed
// (painting happens for every frame from the unit).
void PlaceEdit(QLineEdit* edit, const QString& text, const QRect& geometry)
{
    if (edit->text() != text) edit->setText(text);
    if (edit->geometry() != geometry) edit->setGeometry(geometry);
    if (!edit->isVisible()) edit->show();
}

void PlaceWidget(QWidget* widget, const QRect& geometry)
{
    if (widget->geometry() != geometry) widget->setGeometry(geometry);
    if (!widget->isVisible()) widget->show();
}

}  // namespace

void CZantrelView::OnDraw(QPainter& dc)
{
    dc.setFont(m_fontLabel);
    dc.setPen(QPen(kLabelColour));
    dc.setBackgroundMode(Qt::OpaqueMode);
    dc.setBackground(Qt::white);

    const QPoint properties = DrawUnitProperties(dc);
    const QPoint setup = DrawUnitSetup(dc, properties.y() + 10);
    const QPoint measurement = DrawMeasurementData(dc, setup.x() + 10);
    DrawTraceData(dc, setup.x() + 10, measurement.y() + 10);
    PlaceWidget(m_wndTrace, kTraceWindowRect);
}

int CZantrelView::DrawPanelTitle(QPainter& dc, const QString& title, int x, int y)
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
                                  int right, int bottom)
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

QPoint CZantrelView::DrawUnitProperties(QPainter& dc)
{
    const int titleWidth = DrawPanelTitle(dc, QStringLiteral("Unit Properties"), 20, 10);
    const bool connected = m_bConnected;

    {
        const QFont previous = dc.font();
        dc.setFont(m_fontStatus);
        dc.setPen(QPen(connected ? kConnectedColour : kNotConnectedColour));
        TextOut(dc, 10, 35,
                connected ? QStringLiteral("Corvane Connected!") : QStringLiteral("No Corvane Found!"));
        dc.setFont(previous);
    }

    dc.setPen(QPen(kLabelColour));
    struct Row {
        int y;
        const char* label;
        QLineEdit* box;
        int offset;
        QString* member;
        QString connectedText;
        const char* placeholder;
    };
    const Row rows[] = {
        {60, "Serial Number:", m_editSerial, 15, &m_strSerial, m_strSerial, "XXXXXX"},
        {80, "Calibration Date: ", m_editCalDate, 12, &m_strCalDate, m_strCalDate, "XX-XX-XXXX"},
        {100, "Freqency Range (MHz):", m_editFreqRange, 12, &m_strFreqRange,
         m_bLowFreqCal ? QStringLiteral("100-2700") : QStringLiteral("700-2700"), "XXX-XXXX"},
        {120, "Power Resolution (dBm):", m_editResolution, 12, &m_strResolution,
         QStringLiteral("0.1"), "X.X"},
        {140, "Firmware Version:", m_editFirmware, 12, &m_strFirmware, m_strFirmware, "X.XX"},
    };
    const QFontMetrics metrics = dc.fontMetrics();
    for (const Row& row : rows) {
        const QString label = QString::fromLatin1(row.label);
        TextOut(dc, 10, row.y, label);
        const QString text = connected ? row.connectedText : QString::fromLatin1(row.placeholder);
        *row.member = text;
        const int x = metrics.horizontalAdvance(label) + row.offset;
        PlaceEdit(row.box, text,
                  QRect(x, row.y, metrics.horizontalAdvance(text) + 10, metrics.height()));
    }

    PlaceWidget(m_btnConnect, QRect(191, 126, 32, 32));
    DrawPanelFrame(dc, 20, titleWidth, 20, 5, 225, 160);
    return QPoint(225, 160);
}

QPoint CZantrelView::DrawUnitSetup(QPainter& dc, int top)
{
    const int titleWidth = DrawPanelTitle(dc, QStringLiteral("Unit Setup"), 20, top);

    dc.setPen(QPen(kLabelColour));
    TextOut(dc, 10, top + 30, QStringLiteral("Frequency (MHz):"));
    TextOut(dc, 10, top + 52, QStringLiteral("Cable Loss or Other Correction(dB):"));
    TextOut(dc, 10, top + 143, QStringLiteral("Display Setup"));
    TextOut(dc, 10, top + 209, QStringLiteral("File Save Rate:"));
    TextOut(dc, 10, top + 231, QStringLiteral("(Every 1.0 to 3600.0 seconds)"));

    if (!m_bConnected) {
        m_strFrequency = QStringLiteral("XXXX");
        if (m_editFrequency->text() != m_strFrequency) m_editFrequency->setText(m_strFrequency);
        m_strCableLoss = QStringLiteral("X.X");
        if (m_editCableLoss->text() != m_strCableLoss) m_editCableLoss->setText(m_strCableLoss);
        for (CCheckImageButton* check : {m_chkShowDbm, m_chkShowWatt}) {
            if (check->m_nCheck != 0) {
                check->m_nCheck = 0;
                check->update();
            }
        }
    }

    {
        const QPen previous = dc.pen();
        dc.setPen(FramePen());
        DrawLine(dc, 5, top + 204, 225, top + 204);
        dc.setPen(previous);
    }
    DrawPanelFrame(dc, 20, titleWidth, top + 10, 5, 225, top + 253);
    return QPoint(225, top + 253);
}

QPoint CZantrelView::DrawMeasurementData(QPainter& dc, int left)
{
    const int margin = left - 5;
    const int titleWidth = DrawPanelTitle(dc, QStringLiteral("Measurement Data"), left + 10, 10);
    dc.setPen(QPen(Qt::black));

    RefreshShownValues();
    const bool connected = m_bConnected;

    // Battery gauge, filling from the right.
    if (!connected) m_unit.m_dBattery = 0.0;
    m_nBatteryGap = BatteryGap(m_unit.m_dBattery);
    {
        QPixmap gauge = LoadBitmapResource(kBatteryGauge);
        {
            QPainter face(&gauge);
            face.fillRect(QRect(kGaugeInsideLeft + m_nBatteryGap, 4,
                                kGaugeInsideWidth - m_nBatteryGap, 12),
                          kBatteryFillColour);
        }
        if (NextBatteryGaugeVisible(connected, m_nBatteryGap, m_bBatteryBlink))
            dc.drawPixmap(kGaugePosition, gauge);
        else
            dc.fillRect(QRect(kGaugePosition, QSize(kGaugeWidth, kGaugeHeight)), Qt::white);
    }

    // The two power faces: the text centred in the display window.
    const auto drawFace = [&](int bitmapId, const QString& text, int windowLeft, int x) {
        QPixmap face = LoadBitmapResource(bitmapId);
        {
            QPainter faceDc(&face);
            faceDc.setFont(m_fontDigits);
            faceDc.setPen(QPen(Qt::black));
            faceDc.setBackgroundMode(Qt::OpaqueMode);
            faceDc.setBackground(Qt::white);
            const int width = faceDc.fontMetrics().horizontalAdvance(text);
            TextOut(faceDc, std::max(0, (100 - width) / 2) + windowLeft, 31, text);
        }
        dc.drawPixmap(x, 42, face);
    };
    drawFace(kFaceDbm, QString::fromStdString(DbmFaceText(m_dShownPower, connected)), 35, left);
    drawFace(kFaceWatt, QString::fromStdString(WattFaceText(m_dShownPower, connected)), 36,
             left + 172);

    // Thermometer: needle first, then the two temperature boxes.
    {
        QPixmap face = LoadBitmapResource(kFaceThermometer);
        {
            QPainter faceDc(&face);
            DrawThermometerNeedle(faceDc);
            faceDc.setFont(m_fontLabel);
            faceDc.setPen(QPen(Qt::black));
            faceDc.setBackgroundMode(Qt::OpaqueMode);
            faceDc.setBackground(Qt::white);
            const double shownTemp = m_unit.m_dTemperature;
            const QString celsius = QString::fromStdString(CelsiusText(shownTemp, connected));
            const QString fahrenheit = QString::fromStdString(FahrenheitText(shownTemp, connected));
            const QFontMetrics metrics = faceDc.fontMetrics();
            TextOut(faceDc, std::max(0, (50 - metrics.horizontalAdvance(celsius)) / 2) + 103, 44,
                    celsius);
            TextOut(faceDc, std::max(0, (50 - metrics.horizontalAdvance(fahrenheit)) / 2) + 103,
                    67, fahrenheit);
        }
        dc.drawPixmap(left + 344, 42, face);
    }

    DrawPanelFrame(dc, left + 10, titleWidth, 20, margin, 755, 143);
    DrawLimitAlarm(dc, titleWidth);
    return QPoint(750, 143);
}

void CZantrelView::DrawThermometerNeedle(QPainter& dc)
{
    if (!m_bConnected) m_dShownTemp = 25.0;
    const NeedlePolygon needle = ThermometerNeedle(m_dShownTemp);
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

void CZantrelView::DrawLimitAlarm(QPainter& dc, int titleWidth)
{
    dc.fillRect(QRect(titleWidth + 244, 21, 155, 20), Qt::white);
    if (!m_bConnected) return;

    const LimitAlarm alarm = EvaluateLimits(m_unit.m_dPower, m_unit.m_dTemperature);
    if (alarm.box) {
        const AlarmColour colour = NextAlarmBoxColour(m_bLimitBlink);
        dc.fillRect(QRect(QPoint(titleWidth + 245, 21), QPoint(titleWidth + 389, 39)),
                    QColor(colour.red, colour.green, colour.blue));
    }
    if (!alarm.message.empty()) {
        dc.setFont(m_fontLabel);
        dc.setPen(QPen(Qt::black));
        TextOut(dc, titleWidth + 250, 22, QString::fromStdString(alarm.message));
    }
}

QPoint CZantrelView::DrawTraceData(QPainter& dc, int left, int top)
{
    const int margin = left - 5;
    PlotTrace();
    const int titleWidth = DrawPanelTitle(dc, QStringLiteral("Trace Data"), left + 10, top);

    dc.setPen(QPen(kLabelColour));
    const QString label = QStringLiteral("Set Period (Second)");
    const int x1 = left + titleWidth + 54;
    TextOut(dc, x1, top + 13, label);
    const int labelWidth = dc.fontMetrics().horizontalAdvance(label);
    PlaceWidget(m_editPeriod, QRect(x1 + labelWidth + 2, top + 12, 48, 20));

    const int x2 = x1 + labelWidth + 54;
    PlaceWidget(m_btnPlay, QRect(x2, top + 10, 24, 24));
    PlaceWidget(m_btnStop, QRect(x2 + 25, top + 10, 24, 24));
    PlaceWidget(m_btnPause, QRect(x2 + 50, top + 10, 24, 24));
    PlaceWidget(m_sliderTrace, QRect(x2 + 75, top + 10, 100, 24));

    const int w = width();
    const int h = height();
    DrawPanelFrame(dc, left + 10, titleWidth, top + 10, margin, w - 5, h - 10);
    return QPoint(w - 5, h - 10);
}

void CZantrelView::RefreshShownValues()
{
    m_dShownPower = m_unit.m_dPower;
    m_dShownTemp = m_unit.m_dTemperature;
}

void CZantrelView::TakeSnapshot(const QPixmap& viewPicture)
{
    const QRect region(kSnapshotLeft, kSnapshotTop, std::max(0, width() - kSnapshotLeft),
                       std::max(0, height() - kSnapshotTop));
    if (region.isEmpty()) return;
    auto snapshot = std::make_unique<QPixmap>(viewPicture.copy(region));
    {
        // The child windows inside the region are part of what the screen shows.
        QPainter painter(snapshot.get());
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Dialogs owned by the view are windows of their own, not part of the picture.
            if (child->isWindow() || !child->isVisible() || !child->geometry().intersects(region))
                continue;
            child->render(&painter, child->pos() - region.topLeft(), QRegion(),
                          QWidget::DrawChildren);
        }
    }
    m_document.m_pSnapshot = std::move(snapshot);
}
