// Fixed power and temperature limits of the measurement panel and the blink of its alarms.
#pragma once

#include <string>

inline constexpr double kPowerHighLimit = 45.0;        // dBm, alarm above
inline constexpr double kTemperatureHighLimit = 45.0;  // °C, alarm above
inline constexpr double kPowerLowLimit = -5.0;         // dBm, warning below

// Which limit a reading is beyond. The over-limit conditions take precedence over the
// low-power warning, and the temperature is looked at first. All tests are strict.
enum class LimitState {
    Normal,
    PowerLow,         // below -5 dBm
    PowerHigh,        // above 45 dBm
    TemperatureHigh,  // above 45 °C
    BothHigh,         // power and temperature above their limits
};
LimitState ClassifyLimits(double power, double temperature);

// Alarm of one reading: the message (empty: none) and whether a coloured box stands behind it.
struct LimitAlarm {
    std::string message;
    bool box;
};

// The alarm of a limit state. The caller shows no alarm while no unit is connected.
LimitAlarm AlarmFor(LimitState state);
LimitAlarm EvaluateLimits(double power, double temperature);

struct AlarmColour {
    int red;
    int green;
    int blue;
    bool operator==(const AlarmColour&) const = default;
};

inline constexpr AlarmColour kAlarmRed{255, 0, 0};
inline constexpr AlarmColour kAlarmYellow{255, 255, 0};

// Inverts the blink phase and gives the box colour of this reading: red when the phase is
// now on, yellow when off. Called once per shown reading while a box is shown.
AlarmColour NextAlarmBoxColour(bool& limitBlink);

// Whether the battery gauge image is shown for this reading (false: its rectangle is painted
// white). An empty gauge of a connected unit blinks by inverting the phase at every reading.
bool NextBatteryGaugeVisible(bool connected, int batteryGap, bool& batteryBlink);
