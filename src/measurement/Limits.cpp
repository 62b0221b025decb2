/*
 * Sorts a reading into one limit state, maps that state to its alarm, and steps the blink phases.
 * The phases belong to the caller, who must pass the same variable at each reading for the blink
 * to alternate.
 */
#include "measurement/Limits.h"

#include "measurement/ReadingConversion.h"

LimitState ClassifyLimits(double power, double temperature)
{
    const bool powerHigh = power > kPowerHighLimit;
    // A high temperature hides a low power: -10 dBm at 50 °C gives TemperatureHigh, with no word
    // of the power.
    if (temperature > kTemperatureHighLimit) {
        return powerHigh ? LimitState::BothHigh : LimitState::TemperatureHigh;
    }
    if (powerHigh) {
        return LimitState::PowerHigh;
    }
    return power < kPowerLowLimit ? LimitState::PowerLow : LimitState::Normal;
}

LimitAlarm AlarmFor(LimitState state)
{
    switch (state) {
        case LimitState::BothHigh:
            return {"Both are over the limit!", true};
        case LimitState::TemperatureHigh:
            return {"TEMP is over the limit!", true};
        case LimitState::PowerHigh:
            return {"Power is over the limit!", true};
        case LimitState::PowerLow:
            return {"Power is below the limit!", false};
        case LimitState::Normal:
            break;
    }
    return {"", false};
}

LimitAlarm EvaluateLimits(double power, double temperature)
{
    return AlarmFor(ClassifyLimits(power, temperature));
}

AlarmColour NextAlarmBoxColour(bool& limitBlink)
{
    limitBlink = !limitBlink;
    return limitBlink ? kAlarmRed : kAlarmYellow;
}

bool NextBatteryGaugeVisible(bool connected, int batteryGap, bool& batteryBlink)
{
    // Returning here leaves the phase untouched, so a later blink carries on from where it
    // stopped.
    if (!connected || batteryGap != kBatteryGaugeSpan) {
        return true;
    }
    batteryBlink = !batteryBlink;
    return batteryBlink;
}
