// What one row of the All Units window says about a unit, worked out from the session's state
// and its present reading alone, so a row never shows a value older than a present reading.
#pragma once

#include <optional>
#include <string>

#include "session/MeterReading.h"
#include "session/UnitState.h"

// Shown for every value the unit does not have at the moment: an em dash.
inline constexpr char kMissingValueText[] = "\u2014";

struct UnitRowTexts {
    std::string channel;
    std::string serial;
    std::string state;        // "Connected", "No reading", "In use", "Gone"
    std::string frequency;    // MHz, a whole number
    std::string powerDbm;     // "%2.1f", as the main window's dBm face
    std::string powerWatt;    // engineering form: "17.0 mW"
    std::string temperature;  // °C, one decimal
    std::string battery;      // the battery value as the unit gives it
    bool gone = false;        // the unit has left: the row is greyed

    bool operator==(const UnitRowTexts&) const = default;
};

// The status as the row names it.
std::string UnitStatusText(UnitStatus status);

// The row of a unit in `state`, with its present reading (none when it has none: a reading
// more than a second old is not present). The frequency is the one the unit holds, known
// once it has been loaded and kept while the unit is away.
UnitRowTexts FormatUnitRow(const UnitState& state, const std::optional<MeterReading>& present);
