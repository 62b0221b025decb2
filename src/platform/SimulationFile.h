// The simulation file and the ZANTREL_SIMULATE setting. The file is a list of [unit]
// sections with "key = value" lines; docs/simulation.md describes every key.
#pragma once

#include <string>
#include <vector>

#include "platform/SimulatedUnitConfig.h"

namespace zantrel {

// More units than anyone can tell apart in a selection list.
inline constexpr std::size_t kMaxSimulatedUnits = 64;

// False with a message naming the line on the first bad line; units is then left as it was.
bool ParseSimulationText(const std::string& text, std::vector<SimulatedUnitConfig>& units,
                         std::string& error);
bool LoadSimulationFile(const std::string& path, std::vector<SimulatedUnitConfig>& units,
                        std::string& error);
// A power signal as the `power` key writes it: "sine 12 8 10" (the waveform, then optionally
// level, amplitude and period), or a number alone for a steady power. False when it is none.
bool ParsePower(const std::string& text, PowerSignal& signal);

// "1" one unit, "N" N default units, "0" none, anything else the path of a simulation file.
bool SimulatedUnitsFromSetting(const std::string& setting, std::vector<SimulatedUnitConfig>& units,
                               std::string& error);

}  // namespace zantrel
