// The texts of the measurement functions as a window shows them.
#pragma once

#include <optional>
#include <string>

// Shown where a value is missing (no reading, nothing held).
inline constexpr char kNoValueText[] = "\u2014";

// "12.30 dBm" (two decimals and the unit), or the dash when there is no value.
std::string LevelText(std::optional<double> value, const char* unit);

enum class LimitVerdict { None, Pass, Fail };
// None while the limits are off or no reading has been judged.
LimitVerdict VerdictOf(bool limitsOn, bool judged, bool latestFails);
// "PASS", "FAIL", or the dash.
std::string VerdictText(LimitVerdict verdict);
