// Logging runs: each writes the unit's readings to its own file on a thread of its own.
#pragma once

class MeasurementLogging {
public:
    MeasurementLogging() = default;
    ~MeasurementLogging() = default;
};
