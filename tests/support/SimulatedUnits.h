// Simulated units the tests start from.
#pragma once

#include <string>
#include <utility>

#include "platform/SimulatedUnitConfig.h"

// A unit that reads `dbm` steadily, `readingsPerSecond` times a second (0: only readings that
// are asked for), named `serial` (empty: by its place in the backend); the rest as a unit
// fresh from the factory.
inline zantrel::SimulatedUnitConfig SteadyUnit(double dbm, double readingsPerSecond = 10.0,
                                               std::string serial = {})
{
    zantrel::SimulatedUnitConfig unit;
    unit.serialNumber = std::move(serial);
    unit.power.waveform = zantrel::PowerWaveform::Steady;
    unit.power.levelDbm = dbm;
    unit.readingsPerSecond = readingsPerSecond;
    return unit;
}
