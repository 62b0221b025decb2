// Command line and standard-input commands of the unit player.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/SimulatedUnitConfig.h"

namespace zantrel {

struct PlayerOptions {
    SimulatedUnitConfig unit;
    std::optional<std::string> linkPath;
    std::optional<std::string> logPath;
    bool bHelp = false;
};

// False with a message on an unknown option or a bad value.
bool ParsePlayerOptions(const std::vector<std::string>& arguments, PlayerOptions& options,
                        std::string& error);

std::string PlayerUsage();

}  // namespace zantrel
