// Who the instrument says it is, the same in every answer that tells it: *IDN?, the LXI
// identification, the DNS-SD records, the metrics and the live page.
#pragma once

#include <string>

#include "link/DeviceDiscovery.h"
#include "measurement/UnitProperties.h"
#include "session/UnitState.h"

inline constexpr const char* kInstrumentMaker = kMakerName;         // "Quenmark"
inline constexpr const char* kInstrumentModel = kMeterDescription;  // "Corvane Power Meter"

// The unit's measurement frequency in hertz, as the front ends give it (the unit holds whole
// megahertz).
inline double UnitFrequencyHertz(const UnitState& unit)
{
    constexpr double kHertzPerMegahertz = 1e6;
    return unit.properties.frequency * kHertzPerMegahertz;
}

// The unit's firmware as *IDN? gives it ("1. 5"), or "0.00" before the unit has told it.
inline std::string InstrumentFirmware(const UnitState& unit)
{
    return unit.loaded ? unit.properties.firmware : std::string("0.00");
}
