// A unit plugged in again on the node of one that went away, as a USB unit gets its node back.
// The kernel gives a new pseudo-terminal the lowest free number, so terminals that land on
// lower free numbers meanwhile are held until the node's own number comes up. The tests that
// use this take every terminal slot of the test run, so no other test takes the number.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/PseudoTerminalUnit.h"

// The number at the end of a pseudo-terminal's path (/dev/pts/7 is 7).
inline long TerminalNumber(const std::string& path)
{
    return std::strtol(path.c_str() + path.find_last_not_of("0123456789") + 1, nullptr, 10);
}

// The unit played on `node`, or null with the reason.
inline std::unique_ptr<zantrel::PseudoTerminalUnit> PlayUnitOnNode(
    const std::string& node, const zantrel::SimulatedUnitConfig& config, std::string& error)
{
    std::vector<std::unique_ptr<zantrel::PseudoTerminalUnit>> lowerNumbers;
    for (;;) {
        auto unit = zantrel::PseudoTerminalUnit::Create(config, error);
        if (unit == nullptr || unit->PortPath() == node) {
            return unit;
        }
        if (TerminalNumber(unit->PortPath()) > TerminalNumber(node)) {
            error = node + " is held by another program (the next free one was " +
                    unit->PortPath() + ")";
            return nullptr;
        }
        lowerNumbers.push_back(std::move(unit));
    }
}
