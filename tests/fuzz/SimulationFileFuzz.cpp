// Feeds arbitrary text to the simulation file's parser. It takes at most the most units, and
// a text it refuses says why and leaves the units as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/SimulationFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<zantrel::SimulatedUnitConfig> units(1);
    std::string error;
    const bool taken = zantrel::ParseSimulationText(
        std::string(reinterpret_cast<const char*>(data), size), units, error);
    if (taken && units.size() > zantrel::kMaxSimulatedUnits) std::abort();
    if (!taken && (error.empty() || units.size() != 1)) std::abort();
    return 0;
}
