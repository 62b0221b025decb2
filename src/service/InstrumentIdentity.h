// Who the instrument says it is, the same in every answer that tells it: *IDN?, the LXI
// identification, the DNS-SD records, the metrics and the live page.
#pragma once

#include <string>

#include "link/DeviceDiscovery.h"
#include "measurement/TextFormat.h"
#include "measurement/UnitProperties.h"
#include "session/UnitState.h"

inline constexpr const char* kInstrumentMaker = kMakerName;         // "Quenmark"
inline constexpr const char* kInstrumentModel = kMeterDescription;  // "Corvane Power Meter"

// The unit's measurement frequency in hertz, as the front ends give it (the unit holds whole
// megahertz).
inline double UnitFrequencyHertz(const UnitState& unit)
{
    return unit.properties.FrequencyHz();
}

// The unit's firmware as a version number ("1.05"), or "0.00" before the unit has told it.
inline std::string InstrumentFirmware(const UnitState& unit)
{
    if (!unit.loaded) return "0.00";
    const FirmwareVersion& firmware = unit.properties.firmware;
    return FormatText("%d.%02d", firmware.major, firmware.minor);
}

// The unit's calibration date as a machine reads it ("2008-03-18"), or empty before the unit
// has told it.
inline std::string InstrumentCalibrationDate(const UnitState& unit)
{
    if (!unit.loaded) return {};
    const CalibrationDate& date = unit.properties.calDate;
    return FormatText("%04d-%02d-%02d", date.year, date.month, date.day);
}
