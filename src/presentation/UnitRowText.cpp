/*
 * Builds the texts of one table row from a unit's state and its optional reading. The status is
 * worked out first, and both the state text and the gone flag follow from it. The measured values
 * come from the reading or are all replaced by the missing-value text.
 */
#include "presentation/UnitRowText.h"

#include "measurement/TextFormat.h"
#include "measurement/TraceStatisticsText.h"

std::string UnitStatusText(UnitStatus status)
{
    switch (status) {
        case UnitStatus::Connected:
            return "Connected";
        case UnitStatus::NoReading:
            return "No reading";
        case UnitStatus::InUse:
            return "In use";
        case UnitStatus::Gone:
            return "Gone";
    }
    // Reached only by a value outside the enumerators above.
    return "No reading";
}

UnitRowTexts FormatUnitRow(const UnitState& state, const std::optional<MeterReading>& present)
{
    const UnitStatus status = StatusOf(state, present.has_value());
    UnitRowTexts row;
    row.channel = FormatText("%d", state.channel);
    // The entry stands in for the serial number as long as that is empty.
    row.serial = state.serial.empty() ? state.entry : state.serial;
    row.state = UnitStatusText(status);
    // Depends on loaded and not on the reading, so the frequency stays when the reading is lost.
    row.frequency = state.loaded ? FormatText("%d", state.properties.frequencyMHz) : kMissingValueText;
    row.gone = status == UnitStatus::Gone;
    if (present) {
        // One decimal, rounded: -3.46 is written as "-3.5".
        row.powerDbm = FormatText("%2.1f", present->powerDbm);
        row.powerWatt = FormatEngineeringWatt(present->powerWatt);
        row.temperature = FormatText("%.1f", present->temperatureC);
        row.battery = FormatText("%.0f", present->battery);
    } else {
        row.powerDbm = row.powerWatt = row.temperature = row.battery = kMissingValueText;
    }
    return row;
}
