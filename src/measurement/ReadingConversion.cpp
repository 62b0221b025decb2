/*
 * Turns raw readings into what the faces draw: power and temperature texts, the battery gauge's
 * gap and the needle's polygon. The text functions first ask the matching range test and fall back
 * to the invalid text, so both faces of a quantity go blank together. The needle goes from
 * temperature to angle, then from angle to pixels through DialPoint.
 */
#include "measurement/ReadingConversion.h"

#include <cmath>

#include "measurement/NumericHelpers.h"
#include "measurement/TextFormat.h"

namespace {

constexpr double kLowestShownPower = -4.0;   // exclusive
constexpr double kHighestShownPower = 50.1;  // exclusive
constexpr double kLowestShownTemp = -100.0;  // exclusive
constexpr double kHighestShownTemp = 150.0;  // exclusive

// Battery readings (frame byte × 4) between these two fill the gauge linearly.
constexpr double kBatteryEmptyReading = 576.0;
constexpr double kBatteryReadingSpan = 88.0;

// The dial runs from 225 degrees at -40 °C through 265 degrees for 88.9 °C.
constexpr double kNeedleStartDegrees = 225.0;
constexpr double kNeedleZeroCelsius = -40.0;
constexpr double kNeedleSweepDegrees = 265.0;
constexpr double kNeedleSweepCelsius = 88.9;
constexpr double kPi = 3.1415926;                        // the dial was laid out with this value
constexpr double kNeedleSideAngle = 0.4363323055555556;  // 25 degrees
constexpr int kDialCentreX = 51;
constexpr int kDialCentreY = 49;
constexpr double kNeedleLength = 35.0;
constexpr double kNeedleSideLength = 5.0;

NeedlePoint DialPoint(double radius, double angle)
{
    // Screen rows grow downward while angles turn counter-clockwise, hence the minus for y.
    return {kDialCentreX + RoundToInt(radius * std::cos(angle)),
            kDialCentreY - RoundToInt(radius * std::sin(angle))};
}

}  // namespace

double PowerToWatt(double powerDbm)
{
    return std::pow(10.0, powerDbm / 10.0) / 1000.0;
}

double WattToPower(double watt)
{
    return 10.0 * std::log10(watt * 1000.0);
}

double CelsiusToFahrenheit(double celsius)
{
    return celsius * 1.8 + 32.0;
}

bool IsPowerShown(double powerDbm, bool connected)
{
    // A NaN power fails both comparisons, so it counts as not shown.
    return connected && powerDbm > kLowestShownPower && powerDbm < kHighestShownPower;
}

std::string DbmFaceText(double powerDbm, bool connected)
{
    if (!IsPowerShown(powerDbm, connected)) {
        return kInvalidPowerText;
    }
    return FormatText("%2.1f", powerDbm);
}

std::string WattFaceText(double powerDbm, bool connected)
{
    if (!IsPowerShown(powerDbm, connected)) {
        return kInvalidPowerText;
    }
    const double watt = PowerToWatt(powerDbm);
    // 30 dBm is 1 W and reads "1.00"; 20 dBm is 0.1 W and reads "0.100".
    return watt >= 1.0 ? FormatText("%2.2f", watt) : FormatText("%1.3f", watt);
}

bool IsTemperatureShown(double celsius, bool connected)
{
    return connected && celsius > kLowestShownTemp && celsius < kHighestShownTemp;
}

std::string CelsiusText(double celsius, bool connected)
{
    if (!IsTemperatureShown(celsius, connected)) {
        return kInvalidTemperatureText;
    }
    return FormatText("%2.1f", celsius);
}

std::string FahrenheitText(double celsius, bool connected)
{
    // The range is tested in Celsius, before the conversion: 100 °C is shown as "212.0", although
    // that number is above 150.
    if (!IsTemperatureShown(celsius, connected)) {
        return kInvalidTemperatureText;
    }
    return FormatText("%2.1f", CelsiusToFahrenheit(celsius));
}

int BatteryGap(double battery)
{
    // A reading of 620 lies 44 above empty, half the span of 88, so the gap is 72 - 36 = 36
    // pixels.
    const double gap = kBatteryGaugeSpan -
                       (battery - kBatteryEmptyReading) * kBatteryGaugeSpan / kBatteryReadingSpan;
    // NaN would pass through both range checks below unclamped, so it is caught before the
    // conversion to int and drawn as empty.
    if (std::isnan(gap)) {
        return kBatteryGaugeSpan;
    }
    const int truncated = TruncateToInt(gap);
    if (truncated < 0) {
        return 0;
    }
    return truncated > kBatteryGaugeSpan ? kBatteryGaugeSpan : truncated;
}

double NeedleAngle(double shownTemp)
{
    // At 25 °C the needle has turned 65 × 265 / 88.9, about 193.8 degrees, and points at about
    // 31.2 degrees.
    const double degrees = kNeedleStartDegrees - (shownTemp - kNeedleZeroCelsius) *
                                                     kNeedleSweepDegrees / kNeedleSweepCelsius;
    return degrees * kPi / 180.0;
}

NeedlePolygon ThermometerNeedle(double shownTemp)
{
    const double angle = NeedleAngle(shownTemp);
    // The two side points lie 25 degrees either side of the needle's direction, close to the
    // centre, which gives the needle its narrow kite shape.
    return {{kDialCentreX, kDialCentreY},
            DialPoint(kNeedleSideLength, angle + kNeedleSideAngle),
            DialPoint(kNeedleLength, angle),
            DialPoint(kNeedleSideLength, angle - kNeedleSideAngle)};
}
