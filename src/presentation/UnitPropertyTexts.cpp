/*
 * Formats a unit's calibration date, firmware version and frequency range as short texts, taking
 * the month from a fixed table.
 */
#include "presentation/UnitPropertyTexts.h"

#include <array>

#include "measurement/TextFormat.h"

std::string MonthName(int month)
{
    static constexpr std::array<const char*, 12> kMonths = {
        "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Checked before the lookup: 1 to 12 map to indexes 0 to 11.
    if (month < 1 || month > static_cast<int>(kMonths.size())) {
        return "";
    }
    return kMonths[static_cast<std::size_t>(month - 1)];
}

std::string CalibrationDateText(const CalibrationDate& date)
{
    // The temporary string behind c_str() lives until the whole expression ends, so the pointer
    // stays valid during the call.
    return FormatText("%s-%d-%d", MonthName(date.month).c_str(), date.day, date.year);
}

std::string FirmwareText(const FirmwareVersion& firmware)
{
    return FormatText("%d.%2d", firmware.major, firmware.minor);
}

std::string FrequencyRangeText(const UnitProperties& properties)
{
    return FormatText("%d-%d", properties.lowestFrequencyMHz, properties.highestFrequencyMHz);
}
