// Conversions and face texts of one reading: power, temperature, battery and the
// thermometer needle.
#pragma once

#include <string>

// Shown on both power faces when the power is not valid (a space and six dashes).
inline constexpr char kInvalidPowerText[] = " ------";
// Shown in both temperature boxes when the temperature is not valid (six dashes).
inline constexpr char kInvalidTemperatureText[] = "------";

// Empty part of the battery gauge's 72-pixel inside.
inline constexpr int kBatteryGaugeSpan = 72;

// Power in watts of a power in dBm: 10^(dBm / 10) / 1000.
double PowerToWatt(double powerDbm);
// Power in dBm of a power in watts (above zero).
double WattToPower(double watt);
double CelsiusToFahrenheit(double celsius);

// A power is shown only while connected and strictly inside -4 … 50.1 dBm.
bool IsPowerShown(double powerDbm, bool connected);
// dBm face: "%2.1f" of the power, or " ------".
std::string DbmFaceText(double powerDbm, bool connected);
// Watt face: "%2.2f" of the watts from 1 W up, "%1.3f" below, or " ------".
std::string WattFaceText(double powerDbm, bool connected);

// A temperature is shown only while connected and strictly inside -100 … 150 °C.
bool IsTemperatureShown(double celsius, bool connected);
// Celsius box: "%2.1f", or "------".
std::string CelsiusText(double celsius, bool connected);
// Fahrenheit box: "%2.1f" of the temperature in °F, or "------".
std::string FahrenheitText(double celsius, bool connected);

// Empty part of the battery gauge in pixels, 0 (full, reading 664 and up) to 72 (empty,
// reading 576 and below). The caller passes 0 while no unit is connected.
int BatteryGap(double battery);

// Needle direction in radians, counter-clockwise from the positive x axis: 225 degrees at
// -40 °C, turning 265 degrees clockwise per 88.9 °C. Not limited to the dial.
double NeedleAngle(double shownTemp);

struct NeedlePoint {
    int x;
    int y;
    bool operator==(const NeedlePoint&) const = default;
};

// The needle polygon on the thermometer face, in drawing order centre, A, tip, B.
struct NeedlePolygon {
    NeedlePoint centre;
    NeedlePoint sideA;
    NeedlePoint tip;
    NeedlePoint sideB;
    bool operator==(const NeedlePolygon&) const = default;
};

// Needle of the thermometer face (dial centre (51, 49)) for the shown temperature; the
// caller passes 25.0 while no unit is connected, the needle's rest position.
NeedlePolygon ThermometerNeedle(double shownTemp);
