// How the main window writes a unit's properties into its boxes: the calibration date as
// "MAR-18-2008", the firmware as "1. 5" (minor padded to two places with a space), the range
// as "700-2700". Machine interfaces write the same values their own way.
#pragma once

#include <string>

#include "measurement/UnitProperties.h"

// "JAN" … "DEC" for 1 … 12; empty for any other value.
std::string MonthName(int month);
std::string CalibrationDateText(const CalibrationDate& date);
std::string FirmwareText(const FirmwareVersion& firmware);
std::string FrequencyRangeText(const UnitProperties& properties);
