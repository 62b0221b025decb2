/*
 * Works out everything the panel shows for one reading, then compares two such results to find
 * which parts need repainting. ComputeMeasurementDisplay can advance the caller's blink phases, so
 * it should run once per shown reading and not once per paint.
 */
#include "measurement/MeasurementDisplay.h"

namespace {
// Rest position of the thermometer needle while no unit is connected.
constexpr double kNeedleRestTemperature = 25.0;
}  // namespace

MeasurementDisplay ComputeMeasurementDisplay(const ShownReading& reading, bool connected,
                                             DisplayBlink& blink)
{
    MeasurementDisplay display;
    display.dbmText = DbmFaceText(reading.power, connected);
    display.wattText = WattFaceText(reading.power, connected);
    display.celsiusText = CelsiusText(reading.temperature, connected);
    display.fahrenheitText = FahrenheitText(reading.temperature, connected);

    display.batteryGap = BatteryGap(connected ? reading.battery : 0.0);
    // Needs the gap from the line above, so the two steps cannot be swapped.
    display.gaugeVisible = NextBatteryGaugeVisible(connected, display.batteryGap, blink.battery);

    display.needleTemperature = connected ? reading.temperature : kNeedleRestTemperature;
    display.needle = ThermometerNeedle(display.needleTemperature);

    // Without a unit the alarm fields keep their defaults. The colour is requested only while
    // there is a box, which leaves the blink phase alone otherwise.
    if (connected) {
        const LimitAlarm alarm = EvaluateLimits(reading.power, reading.temperature);
        display.alarmMessage = alarm.message;
        display.alarmBox = alarm.box;
        if (alarm.box) display.alarmColour = NextAlarmBoxColour(blink.limit);
    }
    return display;
}

unsigned ChangedParts(const MeasurementDisplay& before, const MeasurementDisplay& after)
{
    unsigned parts = kPartNone;
    if (before.batteryGap != after.batteryGap || before.gaugeVisible != after.gaugeVisible)
        parts |= kPartBattery;
    if (before.dbmText != after.dbmText) parts |= kPartDbmFace;
    if (before.wattText != after.wattText) parts |= kPartWattFace;
    // The needle's polygon is compared, not its temperature, so a change too small to alter the
    // polygon or the texts causes no repaint.
    if (before.celsiusText != after.celsiusText || before.fahrenheitText != after.fahrenheitText ||
        before.needle != after.needle)
        parts |= kPartThermometer;
    // A colour left over from an earlier alarm does not count once the box is gone; the box
    // disappearing is itself a difference.
    if (before.alarmMessage != after.alarmMessage || before.alarmBox != after.alarmBox ||
        (after.alarmBox && before.alarmColour != after.alarmColour))
        parts |= kPartAlarm;
    return parts;
}
