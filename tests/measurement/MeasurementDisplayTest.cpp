// What the measurement panel shows for a reading, and which of its parts a new reading
// changes.
#include <gtest/gtest.h>

#include "measurement/MeasurementDisplay.h"

TEST(MeasurementDisplay, OneReadingGivesEveryPartItsValue)
{
    DisplayBlink blink;
    // 46 °C is over the temperature limit: the alarm and the thermometer show the same reading.
    const MeasurementDisplay display = ComputeMeasurementDisplay({12.3, 46.25, 600.0}, true, blink);
    EXPECT_EQ(display.dbmText, "12.3");
    // 12.3 dBm is 10^1.23 = 16.98 mW, shown as 0.017 W.
    EXPECT_EQ(display.wattText, "0.017");
    // 46.25 has an exact binary form, so one decimal is a true tie, and it goes to the even digit:
    // 46.2, not 46.3.
    EXPECT_EQ(display.celsiusText, "46.2");
    EXPECT_EQ(display.fahrenheitText, "115.2");
    // The gap runs from 72 at 576 to 0 at 664: 72 × (664 - 600) / 88 = 52.4, cut to 52.
    EXPECT_EQ(display.batteryGap, 52);
    EXPECT_TRUE(display.gaugeVisible);
    EXPECT_DOUBLE_EQ(display.needleTemperature, 46.25);
    EXPECT_EQ(display.needle, ThermometerNeedle(46.25));
    EXPECT_EQ(display.alarmMessage, "TEMP is over the limit!");
    EXPECT_TRUE(display.alarmBox);
}

// 60 dBm and 80 °C would both raise the alarm if a unit were connected. Without one the reading is
// ignored: the needle rests at 25 °C and no message appears.
TEST(MeasurementDisplay, WithoutAUnitShowsDashesAndRests)
{
    DisplayBlink blink;
    const MeasurementDisplay display = ComputeMeasurementDisplay({60.0, 80.0, 0.0}, false, blink);
    EXPECT_EQ(display.dbmText, " ------");
    EXPECT_EQ(display.wattText, " ------");
    EXPECT_EQ(display.celsiusText, "------");
    EXPECT_EQ(display.fahrenheitText, "------");
    EXPECT_EQ(display.batteryGap, 72);
    EXPECT_TRUE(display.gaugeVisible);  // an empty gauge without a unit does not blink
    EXPECT_DOUBLE_EQ(display.needleTemperature, 25.0);
    EXPECT_TRUE(display.alarmMessage.empty());
    EXPECT_FALSE(display.alarmBox);
    // The blink state must not advance without a unit, so that blinking later starts from its
    // first phase.
    EXPECT_FALSE(blink.limit);
    EXPECT_FALSE(blink.battery);
}

// The caller owns the blink state and passes the same object each time. Each call here flips it,
// so two equal readings differ in alarm colour and gauge visibility, and ChangedParts reports
// exactly those two parts.
TEST(MeasurementDisplay, AlarmAndEmptyGaugeBlinkFromReadingToReading)
{
    DisplayBlink blink;
    const ShownReading overAndEmpty{45.1, 25.0, 500.0};
    const MeasurementDisplay first = ComputeMeasurementDisplay(overAndEmpty, true, blink);
    const MeasurementDisplay second = ComputeMeasurementDisplay(overAndEmpty, true, blink);
    EXPECT_EQ(first.alarmColour, kAlarmRed);
    EXPECT_EQ(second.alarmColour, kAlarmYellow);
    EXPECT_NE(first.gaugeVisible, second.gaugeVisible);
    EXPECT_EQ(ChangedParts(first, second), unsigned{kPartAlarm | kPartBattery});
}

// Parts are compared by what they show, not by the raw reading. 12.31 still reads 12.3, so nothing
// changes; 12.4 dBm is 17.4 mW and keeps the Watt text 0.017, while 13.0 dBm is 20.0 mW and
// changes it to 0.020. At -5.1 both power faces turn to dashes and the low power message appears.
TEST(MeasurementDisplay, ChangedPartsNameOnlyWhatDiffers)
{
    struct Case {
        const char* name;
        ShownReading after;
        unsigned parts;
    };
    const ShownReading before{12.3, 25.0, 600.0};
    const Case cases[] = {
        {"same reading", {12.3, 25.0, 600.0}, kPartNone},
        {"power below the shown resolution", {12.31, 25.0, 600.0}, kPartNone},
        {"power", {12.4, 25.0, 600.0}, kPartDbmFace},
        {"power and its Watt text", {13.0, 25.0, 600.0}, kPartDbmFace | kPartWattFace},
        {"temperature", {12.3, 26.25, 600.0}, kPartThermometer},
        {"battery", {12.3, 25.0, 640.0}, kPartBattery},
        {"low power warning", {-5.1, 25.0, 600.0}, kPartDbmFace | kPartWattFace | kPartAlarm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh blink state for each case keeps one case from setting the phase of the next.
        DisplayBlink blink;
        const MeasurementDisplay first = ComputeMeasurementDisplay(before, true, blink);
        const MeasurementDisplay second = ComputeMeasurementDisplay(c.after, true, blink);
        EXPECT_EQ(ChangedParts(first, second), c.parts);
    }
}
