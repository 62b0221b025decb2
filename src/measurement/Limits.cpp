#include "measurement/Limits.h"

#include "measurement/ReadingConversion.h"

LimitAlarm EvaluateLimits(double power, double temperature)
{
    const bool powerHigh = power > kPowerHighLimit;
    if (temperature > kTemperatureHighLimit) {
        return {powerHigh ? "Both are over the limit!" : "TEMP is over the limit!", true};
    }
    if (powerHigh) {
        return {"Power is over the limit!", true};
    }
    if (power < kPowerLowLimit) {
        return {"Power is below the limit!", false};
    }
    return {"", false};
}

AlarmColour NextAlarmBoxColour(bool& limitBlink)
{
    limitBlink = !limitBlink;
    return limitBlink ? kAlarmRed : kAlarmYellow;
}

bool NextBatteryGaugeVisible(bool connected, int batteryGap, bool& batteryBlink)
{
    if (!connected || batteryGap != kBatteryGaugeSpan) {
        return true;
    }
    batteryBlink = !batteryBlink;
    return batteryBlink;
}
