// What the measurement panel shows for one reading: the face texts, the battery gauge, the
// thermometer needle and the limit alarm, worked out once when the reading arrives, so that
// painting only copies it and every part of one paint shows the same reading.
#pragma once

#include <string>

#include "measurement/Limits.h"
#include "measurement/ReadingConversion.h"

// The values one shown reading is made of.
struct ShownReading {
    double power = 0.0;        // dBm
    double temperature = 0.0;  // °C
    double battery = 0.0;      // raw byte × 4
};

// Blink phases of the alarm box and of the empty battery gauge; each flips once per shown
// reading while its condition holds and keeps its value otherwise.
struct DisplayBlink {
    bool limit = false;
    bool battery = false;
};

struct MeasurementDisplay {
    std::string dbmText;
    std::string wattText;
    std::string celsiusText;
    std::string fahrenheitText;
    int batteryGap = kBatteryGaugeSpan;  // empty part of the gauge, 0 … 72 pixels
    bool gaugeVisible = true;            // false: the gauge's place is painted white
    double needleTemperature = 25.0;     // °C the needle points at (25 while not connected)
    NeedlePolygon needle{};
    std::string alarmMessage;  // empty: none
    bool alarmBox = false;
    AlarmColour alarmColour{};  // meaningful only with alarmBox

    bool operator==(const MeasurementDisplay&) const = default;
};

// The display of a reading. While no unit is connected the faces show dashes, the gauge is
// empty without blinking, the needle rests at 25 °C and no alarm is shown. Advances the
// blink phases that apply.
MeasurementDisplay ComputeMeasurementDisplay(const ShownReading& reading, bool connected,
                                             DisplayBlink& blink);

// The parts of the measurement panel, each repainted on its own.
enum MeasurementPart : unsigned {
    kPartNone = 0,
    kPartBattery = 1u << 0,
    kPartDbmFace = 1u << 1,
    kPartWattFace = 1u << 2,
    kPartThermometer = 1u << 3,
    kPartAlarm = 1u << 4,
    kPartAll = kPartBattery | kPartDbmFace | kPartWattFace | kPartThermometer | kPartAlarm,
};

// The parts whose picture differs between two displays (a set of MeasurementPart bits).
unsigned ChangedParts(const MeasurementDisplay& before, const MeasurementDisplay& after);
