// How the main window writes a unit's properties: the calibration date with the month's
// name, the firmware with its minor padded by a space, the calibrated range.
#include <gtest/gtest.h>

#include "presentation/UnitPropertyTexts.h"

TEST(UnitPropertyTexts, DatesFirmwareAndRangeAsTheWindowShowsThem)
{
    EXPECT_EQ(CalibrationDateText({18, 3, 2008}), "MAR-18-2008");
    EXPECT_EQ(CalibrationDateText({7, 11, 2010}), "NOV-7-2010");
    // A month without a name leaves its place empty, as the unit's numbers are shown as told.
    EXPECT_EQ(CalibrationDateText({18, 13, 2007}), "-18-2007");
    EXPECT_EQ(CalibrationDateText({0, 0, 0}), "-0-0");

    EXPECT_EQ(FirmwareText({1, 5}), "1. 5");
    EXPECT_EQ(FirmwareText({2, 10}), "2.10");
    EXPECT_EQ(FirmwareText({0, 0}), "0. 0");

    UnitProperties standard;
    standard.lowestFrequencyMHz = 700;
    standard.highestFrequencyMHz = 2700;
    EXPECT_EQ(FrequencyRangeText(standard), "700-2700");

    for (const auto& [month, name] : {std::pair{1, "JAN"}, std::pair{8, "AUG"}, std::pair{12, "DEC"},
                                      std::pair{0, ""}, std::pair{13, ""}, std::pair{-1, ""}})
        EXPECT_EQ(MonthName(month), name) << month;
}
