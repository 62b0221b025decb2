// The unit's properties as shown and written back by the view, decoded from its stored
// parameter block and its USB identity text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/UnitParameterBlock.h"

// A manufacturer text containing this name marks a unit whose calibration date and
// firmware come from the parameter block; any other text carries them as numbers.
inline constexpr char kMakerName[] = "Quenmark";

using UnitParamHead = std::array<std::uint8_t, 3>;  // P0, P1 and the firmware byte

struct UnitProperties {
    UnitParamHead paramHead{};  // written back unchanged by the setup command
    std::string calDate;        // "MAR-18-2008"
    std::string firmware;       // "1. 5": major, a point, minor padded to two places
    double cableLoss = 0.0;     // dB
    std::string cableLossText;  // "%3.1f"
    bool showDbm = false;
    bool showWatt = false;
    bool lowFreqCal = false;
    int frequency = 0;  // MHz
    std::string frequencyText;
    double modulation = 0.0;     // dB
    std::string modulationText;  // "%1.1f"
    // A unit with calibration numbers whose block disagrees with its identity text: the
    // view asks the operator to reset the unit and goes on with the values from the text.
    bool parameterMismatch = false;
};

// Turns the block read from the unit into its properties. identityRead tells whether the
// USB identity (and so manufacturer) could be read. A manufacturer text without the
// maker's name holds "day month year version model"; numbers missing from it count as 0.
UnitProperties DecodeUnitProperties(const UnitParameterBlock& block, bool identityRead,
                                    const std::string& manufacturer);

// "JAN" … "DEC" for 1 … 12; empty for any other value.
std::string MonthName(int month);
