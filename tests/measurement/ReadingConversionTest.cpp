/*
 * Checks how a raw reading becomes what the panel shows: power and temperature texts, the battery
 * gap, the needle's polygon and the limit alarms. The conversions depend on their arguments alone.
 * The two blinking functions also flip a bool that the caller keeps between calls, so their
 * results depend on the order of calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "measurement/Limits.h"
#include "measurement/ReadingConversion.h"

// Power is shown above -4.0 and up to 50.0 inclusive; outside that range, or without a unit, both
// faces show dashes. Each face rounds on its own: 29.99 dBm reads 30.0, while its 997.7 mW still
// reads 0.998 W.
TEST(FaceTexts, PowerFacesShowValidPowerOnly)
{
    struct Case {
        double power;
        const char* dbm;
        const char* watt;
    };
    const Case cases[] = {
        {12.3, "12.3", "0.017"},      {30.0, "30.0", "1.00"},   {50.0, "50.0", "100.00"},
        {-3.9, "-3.9", "0.000"},      {29.99, "30.0", "0.998"}, {50.1, " ------", " ------"},
        {-4.0, " ------", " ------"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DbmFaceText(c.power, true), c.dbm) << c.power;
        EXPECT_EQ(WattFaceText(c.power, true), c.watt) << c.power;
    }
    EXPECT_EQ(DbmFaceText(12.3, false), " ------");
    EXPECT_EQ(WattFaceText(12.3, false), " ------");
}

TEST(FaceTexts, WattSwitchesToTwoDecimalsAtOneWatt)
{
    // 999 mW is about 29.996 dBm, just under the point where the Watt face changes from three
    // decimals to two.
    EXPECT_EQ(WattFaceText(10.0 * std::log10(999.0), true), "0.999");
    EXPECT_EQ(WattFaceText(30.0, true), "1.00");
}

TEST(FaceTexts, TemperatureBoxes)
{
    EXPECT_EQ(CelsiusText(25.0, true), "25.0");
    EXPECT_EQ(FahrenheitText(25.0, true), "77.0");
    // -40 is the point where both temperature scales agree.
    EXPECT_EQ(CelsiusText(-40.0, true), "-40.0");
    EXPECT_EQ(FahrenheitText(-40.0, true), "-40.0");
    for (double invalid : {150.0, -100.0, std::nan("")}) {
        EXPECT_EQ(CelsiusText(invalid, true), "------");
        EXPECT_EQ(FahrenheitText(invalid, true), "------");
    }
    EXPECT_EQ(CelsiusText(25.0, false), "------");
}

// The gap falls from 72 at 576 to 0 at 664 and is clamped beyond both. 600 gives 72 × 64 / 88 =
// 52.4, cut to 52. NaN counts as empty.
TEST(BatteryGap, LinearBetweenEmptyAndFullAndClamped)
{
    EXPECT_EQ(BatteryGap(600.0), 52);
    EXPECT_EQ(BatteryGap(576.0), 72);
    EXPECT_EQ(BatteryGap(0.0), 72);
    EXPECT_EQ(BatteryGap(664.0), 0);
    EXPECT_EQ(BatteryGap(1020.0), 0);
    EXPECT_EQ(BatteryGap(std::nan("")), 72);
}

TEST(ThermometerNeedle, PointsAlongTheDial)
{
    // Has to match the shortened pi behind NeedleAngle: a more exact one would move 225° by about
    // 7e-8, far more than the tolerance of 1e-12.
    const double degree = 3.1415926 / 180.0;
    EXPECT_NEAR(NeedleAngle(-40.0), 225.0 * degree, 1e-12);
    EXPECT_NEAR(NeedleAngle(48.9), -40.0 * degree, 1e-9);

    // At -40 °C the tip points to the lower left: 35 × cos 225° = -24.7.
    const NeedlePolygon cold = ThermometerNeedle(-40.0);
    EXPECT_EQ(cold.centre, (NeedlePoint{51, 49}));
    // Screen y grows downward, so a tip below the centre adds to y. Coordinates are cut toward
    // zero: 24.7 becomes 24.
    EXPECT_EQ(cold.tip, (NeedlePoint{51 - 24, 49 + 24}));
    // Side points lie 5 pixels out at ±25°: A at 250°, B at 200°.
    EXPECT_EQ(cold.sideA, (NeedlePoint{51 - 1, 49 + 4}));
    EXPECT_EQ(cold.sideB, (NeedlePoint{51 - 4, 49 + 1}));

    // The rest position (25 °C) points up and to the right.
    const NeedlePolygon rest = ThermometerNeedle(25.0);
    EXPECT_GT(rest.tip.x, 51);
    EXPECT_LT(rest.tip.y, 49);
}

// Alarms begin above 45 for power and temperature alike, and the low power message below -5; the
// limits themselves are still fine. Low power brings a message without a box, and a temperature
// alarm takes precedence over it, as -10 dBm at 46 °C shows.
TEST(Limits, MessagesAndBoxes)
{
    struct Case {
        double power;
        double temperature;
        const char* message;
        bool box;
    };
    const Case cases[] = {
        {45.0, 45.0, "", false},
        {45.1, 25.0, "Power is over the limit!", true},
        {-10.0, 46.0, "TEMP is over the limit!", true},
        {46.0, 46.0, "Both are over the limit!", true},
        {-5.0, 25.0, "", false},
        {-5.1, 25.0, "Power is below the limit!", false},
    };
    for (const Case& c : cases) {
        const LimitAlarm alarm = EvaluateLimits(c.power, c.temperature);
        EXPECT_EQ(alarm.message, c.message) << c.power << " " << c.temperature;
        EXPECT_EQ(alarm.box, c.box) << c.power << " " << c.temperature;
    }
}

TEST(Limits, AlarmBoxAlternatesColours)
{
    bool blink = false;
    EXPECT_EQ(NextAlarmBoxColour(blink), kAlarmRed);
    EXPECT_EQ(NextAlarmBoxColour(blink), kAlarmYellow);
    EXPECT_EQ(NextAlarmBoxColour(blink), kAlarmRed);
}

// A gap of 72 blinks while a unit is connected. Without a unit, or with a smaller gap, the gauge
// stays visible and the blink state must not move.
TEST(Limits, EmptyBatteryBlinksOnlyWhileConnected)
{
    bool blink = false;
    EXPECT_TRUE(NextBatteryGaugeVisible(true, 72, blink));
    EXPECT_FALSE(NextBatteryGaugeVisible(true, 72, blink));
    EXPECT_TRUE(NextBatteryGaugeVisible(true, 72, blink));
    const bool before = blink;
    EXPECT_TRUE(NextBatteryGaugeVisible(false, 72, blink));
    EXPECT_TRUE(NextBatteryGaugeVisible(true, 50, blink));
    EXPECT_EQ(blink, before);
}
