/*
 * Paints the backgrounds of the measurement panel: two power meter faces, a thermometer and a
 * battery gauge. Both meter faces come from DrawMeterPlate, which differs only in the window's
 * left edge and in which lamp is lit. The thermometer face combines DrawDial, whose marks are
 * placed by DialPoint, with two readout boxes. The gauge is a caption beside an empty battery
 * case. Positions used by the view are kept as constants at the top, and changing one here means
 * changing the view as well.
 */
#include "resources/FaceArtwork.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <cmath>
#include <numbers>

#include "resources/ArtworkStyle.h"

namespace {

constexpr QSize kFaceSize(171, 97);
constexpr QSize kGaugeSize(150, 20);

// The view centres its digits in a 100-pixel wide cell from x = 35 (dBm) or 36 (Watt) and
// writes them at y = 31, so the white window must cover that cell.
constexpr int kDbmWindowLeft = 35;
constexpr int kWattWindowLeft = 36;
constexpr int kWindowRight = 131;
constexpr int kWindowTop = 30;
constexpr int kWindowBottom = 65;

// Both lamps share this column. A label is 38 pixels wide around it, x 133..170, and so ends on
// the last column of the 171-pixel face.
constexpr int kLampCentreX = 152;
constexpr int kDbmLampCentreY = 36;
constexpr int kWattLampCentreY = 64;
constexpr int kLampRadius = 6;

// Thermometer: the view turns its needle about (51, 49) by
// 225 - (celsius + 40) * 265 / 88.9 degrees, counter-clockwise from the positive x axis.
constexpr QPointF kDialCentre(51.0, 49.0);
constexpr double kDialRadius = 45.0;
// These four values repeat the view's needle formula, and the scale is drawn from them. If they
// differ from the view, the needle points between the wrong marks. The sweep of 88.9 degrees runs
// from -40 to 48.9 Celsius, which is 120 Fahrenheit.
constexpr double kNeedleStartDegrees = 225.0;
constexpr double kNeedleSweepDegrees = 265.0;
constexpr double kNeedleSweepCelsius = 88.9;
constexpr double kDialLowCelsius = -40.0;
constexpr QRect kCelsiusBox(QPoint(109, 44), QPoint(155, 59));
constexpr QRect kFahrenheitBox(QPoint(109, 67), QPoint(155, 82));

// The view fills the gauge from the right inside x 69..140, y 4..15.
constexpr QRect kBatteryInside(QPoint(69, 4), QPoint(140, 15));

void DrawLogo(QPainter& painter, const QRect& area, int pixelSize, QRgb colour)
{
    QFont font = ArtFont(pixelSize, true);
    font.setItalic(true);
    painter.setFont(font);
    painter.setPen(QColor(colour));
    painter.drawText(area, Qt::AlignCenter, QStringLiteral("Corvane"));
}

void DrawLamp(QPainter& painter, int centreY, bool lit, const QString& label)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(kArtDarkGreen), 1.5));
    painter.setBrush(QColor(lit ? kArtRed : kArtWhite));
    // The half pixel moves the centre from the corner of the pixel to its middle, which matters
    // once edges are smoothed.
    painter.drawEllipse(QPointF(kLampCentreX + 0.5, centreY + 0.5), kLampRadius, kLampRadius);
    if (lit) {
        // A small glint makes the lit lamp read as a light, not a dot.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 180, 180));
        painter.drawEllipse(QPointF(kLampCentreX - 1.5, centreY - 1.5), 1.5, 1.5);
    }
    // Switched off again so that straight lines drawn later with this painter stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(ArtFont(9, true));
    painter.setPen(QColor(kArtWhite));
    painter.drawText(QRect(kLampCentreX - 19, centreY + kLampRadius + 1, 38, 11), Qt::AlignCenter,
                     label);
}

// One flag drives both lamps, so exactly one of them is lit on each face.
QImage DrawMeterPlate(int windowLeft, bool dbmLit)
{
    QImage face = MakeCanvas(kFaceSize, kArtGreen);
    QPainter painter(&face);
    const QRect plate(QPoint(0, 0), kFaceSize);
    painter.setPen(QColor(kArtDarkGreen));
    painter.drawRect(plate.adjusted(0, 0, -1, -1));
    painter.setPen(QColor(kArtLightGreen));
    painter.drawRect(plate.adjusted(2, 2, -3, -3));

    // The right edge is included in the window, hence the + 1: the width is 97 for the dBm face
    // and 96 for the Watt face. The logo and the caption below are centred over the window this
    // way.
    DrawLogo(painter, QRect(windowLeft, 5, kWindowRight - windowLeft + 1, 22), 18, kArtWhite);

    const QRect window(QPoint(windowLeft, kWindowTop), QPoint(kWindowRight, kWindowBottom));
    painter.setPen(QColor(kArtDarkGreen));
    // Moving only the top-left corner out by one puts the whole outline just outside the window,
    // because drawRect paints one pixel past the right and bottom. The fill that follows then
    // leaves the frame intact.
    painter.drawRect(window.adjusted(-1, -1, 0, 0));
    painter.fillRect(window, QColor(kArtWhite));

    painter.setFont(ArtFont(9, true));
    painter.setPen(QColor(kArtWhite));
    painter.drawText(QRect(windowLeft, kWindowBottom + 6, kWindowRight - windowLeft + 1, 14),
                     Qt::AlignCenter, QStringLiteral("RF Power Meter"));

    DrawLamp(painter, kDbmLampCentreY, dbmLit, QStringLiteral("dBm"));
    DrawLamp(painter, kWattLampCentreY, !dbmLit, QStringLiteral("Watt"));
    return face;
}

// Point on the dial at a radius for a temperature in degrees Celsius.
QPointF DialPoint(double celsius, double radius)
{
    // Hotter means a smaller angle, so the needle turns clockwise. For -40 the angle is 225
    // degrees, and at radius 40 that gives about (22.7, 77.3), at the lower left. The sine is
    // subtracted because y grows downwards in the picture.
    const double degrees = kNeedleStartDegrees -
                           (celsius - kDialLowCelsius) * kNeedleSweepDegrees / kNeedleSweepCelsius;
    const double radians = degrees * std::numbers::pi / 180.0;
    return {kDialCentre.x() + radius * std::cos(radians),
            kDialCentre.y() - radius * std::sin(radians)};
}

// Lets the Fahrenheit marks go through DialPoint too, so one needle reads on both scales. The
// scales meet at -40, and 120 becomes about 48.9.
double FahrenheitToCelsius(double fahrenheit)
{
    return (fahrenheit - 32.0) / 1.8;
}

// Centres the number in a 20 x 8 cell around the point. The colour and font are whatever the
// caller has set, so the pen of the tick drawn just before also colours its label.
void DrawScaleLabel(QPainter& painter, const QPointF& at, int value)
{
    const QRectF cell(at.x() - 10.0, at.y() - 4.0, 20.0, 8.0);
    painter.drawText(cell, Qt::AlignCenter, QString::number(value));
}

// Works from the outside inwards: Fahrenheit ticks start at radius 44 with numbers at 31, and
// Celsius ticks run from 24 to 20 with numbers at 14. Keep these rings apart when changing a
// radius, or ticks and numbers will overlap.
void DrawDial(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(kArtDarkBlue), 2.0));
    painter.setBrush(QColor(kArtWhite));
    painter.drawEllipse(kDialCentre, kDialRadius, kDialRadius);

    // Outer scale: -40 .. 120 degrees Fahrenheit, long ticks every 20, short every 10.
    constexpr int kFahrenheitLow = -40;
    constexpr int kFahrenheitHigh = 120;
    painter.setFont(ArtFont(7));
    for (int f = kFahrenheitLow; f <= kFahrenheitHigh; f += 10) {
        const double c = FahrenheitToCelsius(f);
        // True for -40, 0, 40, 80 and 120: these get the longer, thicker tick and a number.
        const bool major = (f % 40) == 0;
        painter.setPen(QPen(QColor(kArtDarkBlue), major ? 1.5 : 1.0));
        painter.drawLine(DialPoint(c, kDialRadius - 1.0), DialPoint(c, major ? 37.0 : 40.0));
        if (major) DrawScaleLabel(painter, DialPoint(c, 31.0), f);
    }
    // Inner scale: -40 .. 50 degrees Celsius in red, ticks every 10.
    constexpr int kCelsiusLow = -40;
    constexpr int kCelsiusHigh = 50;
    for (int c = kCelsiusLow; c <= kCelsiusHigh; c += 10) {
        // Numbers appear at -30, 0, 30 and, as the end of the scale, 50. The mark at 50 lies
        // slightly beyond the 120 Fahrenheit mark, at about -43 degrees against -40.
        const bool labelled = (c % 30) == 0 || c == kCelsiusHigh;
        painter.setPen(QPen(QColor(kArtDarkRed), 1.0));
        painter.drawLine(DialPoint(c, 24.0), DialPoint(c, 20.0));
        if (labelled) DrawScaleLabel(painter, DialPoint(c, 14.0), c);
    }
    painter.setFont(ArtFont(7, true));
    painter.setPen(QColor(kArtDarkBlue));
    painter.drawText(QRectF(kDialCentre.x() - 10, kDialCentre.y() + 20, 20, 9), Qt::AlignCenter,
                     QStringLiteral("\u00B0F"));
    painter.setPen(QColor(kArtDarkRed));
    painter.drawText(QRectF(kDialCentre.x() - 10, kDialCentre.y() + 8, 20, 9), Qt::AlignCenter,
                     QStringLiteral("\u00B0C"));
    // Hub of the needle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kArtDarkBlue));
    painter.drawEllipse(kDialCentre, 2.5, 2.5);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// The frame lies just outside the box, as around the meter window. The unit starts at x = 157, one
// pixel past the frame, and its 14 pixels reach the last column of the face.
void DrawReadoutBox(QPainter& painter, const QRect& box, const QString& unit)
{
    painter.setPen(QColor(kArtDarkBlue));
    painter.drawRect(box.adjusted(-1, -1, 0, 0));
    painter.fillRect(box, QColor(kArtWhite));
    painter.setFont(ArtFont(10, true));
    painter.drawText(QRect(box.right() + 2, box.top(), 14, box.height()), Qt::AlignCenter, unit);
}

}  // namespace

QImage DrawDbmFace()
{
    return DrawMeterPlate(kDbmWindowLeft, true);
}

QImage DrawWattFace()
{
    return DrawMeterPlate(kWattWindowLeft, false);
}

QImage DrawThermometerFace()
{
    QImage face = MakeCanvas(kFaceSize, kArtLightBlue);
    QPainter painter(&face);
    painter.setPen(QColor(kArtDarkBlue));
    painter.drawRect(QRect(QPoint(0, 0), kFaceSize).adjusted(0, 0, -1, -1));
    // Leaves the painter with its own pen, brush and font, so the text below sets what it needs
    // again. The dial spans x 6..96, and the texts start to its right at 98 and 100.
    DrawDial(painter);

    DrawLogo(painter, QRect(100, 3, 68, 16), 14, kArtDarkBlue);
    painter.setFont(ArtFont(10, true));
    painter.setPen(QColor(kArtDarkBlue));
    painter.drawText(QRect(98, 20, 72, 14), Qt::AlignCenter, QStringLiteral("Thermometer"));

    DrawReadoutBox(painter, kCelsiusBox, QStringLiteral("\u00B0C"));
    DrawReadoutBox(painter, kFahrenheitBox, QStringLiteral("\u00B0F"));
    return face;
}

QImage DrawBatteryGauge()
{
    QImage gauge = MakeCanvas(kGaugeSize, kArtWhite);
    QPainter painter(&gauge);
    painter.setFont(ArtFont(12, true));
    painter.setPen(QColor(16, 16, 128));
    painter.drawText(QRect(2, 0, 64, kGaugeSize.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Battery"));

    // Case and terminal around the white inside.
    painter.setPen(QColor(kArtBlack));
    // The frame surrounds the inside at x 68..141 and y 3..16, so the view can fill the whole
    // inside without painting over it.
    painter.drawRect(kBatteryInside.adjusted(-1, -1, 0, 0));
    painter.fillRect(kBatteryInside, QColor(kArtWhite));
    const int terminalTop = kBatteryInside.top() + 3;
    const int terminalBottom = kBatteryInside.bottom() - 3;
    // The terminal takes x 142..144, directly against the frame's right side at 141, and y 7..12,
    // half the height of the inside.
    painter.fillRect(QRect(QPoint(kBatteryInside.right() + 2, terminalTop),
                           QPoint(kBatteryInside.right() + 4, terminalBottom)),
                     QColor(kArtBlack));
    return gauge;
}
