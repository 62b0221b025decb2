// The unit's properties decoded from its stored parameter block and its USB identity text,
// as numbers with their units. Each front end formats them its own way (the window writes
// the firmware 1.05 as "1. 5", a machine interface as 1.05).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/UnitParameterBlock.h"

// A manufacturer text containing this name marks a unit whose calibration date and
// firmware come from the parameter block; any other text carries them as numbers.
inline constexpr char kMakerName[] = "Quenmark";

using UnitParamHead = std::array<std::uint8_t, 3>;  // P0, P1 and the firmware byte

// The date the unit was calibrated, as the unit or its identity text tells it: not checked,
// so a month outside 1 to 12 is kept as it came.
struct CalibrationDate {
    int day = 0;
    int month = 0;
    int year = 0;
    bool operator==(const CalibrationDate&) const = default;
};

// The firmware version: 1.05 is major 1, minor 5.
struct FirmwareVersion {
    int major = 0;
    int minor = 0;
    // 1.05
    double Number() const { return major + minor / 100.0; }
    bool operator==(const FirmwareVersion&) const = default;
};

struct UnitProperties {
    UnitParamHead paramHead{};  // written back unchanged by the setup command
    CalibrationDate calDate;
    FirmwareVersion firmware;
    double cableLossDb = 0.0;
    bool showDbm = false;
    bool showWatt = false;
    bool lowFreqCal = false;
    int frequencyMHz = 0;
    double modulationDb = 0.0;
    // The unit's calibrated range of frequencies: 100 to 2700 MHz with the low-frequency
    // calibration, 700 to 2700 MHz without.
    int lowestFrequencyMHz = 0;
    int highestFrequencyMHz = 0;
    // A unit with calibration numbers whose block disagrees with its identity text: the
    // operator is asked to reset the unit, and the values from the text are used.
    bool parameterMismatch = false;

    double FrequencyHz() const { return frequencyMHz * 1e6; }
    bool operator==(const UnitProperties&) const = default;
};

// Turns the block read from the unit into its properties. identityRead tells whether the
// USB identity (and so manufacturer) could be read. A manufacturer text without the
// maker's name holds "day month year version model"; numbers missing from it count as 0.
UnitProperties DecodeUnitProperties(const UnitParameterBlock& block, bool identityRead,
                                    const std::string& manufacturer);
