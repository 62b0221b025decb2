/*
 * Turns the environment setting into an optional simulated backend and appends it after the serial
 * one. A null pointer stands for no simulation, whether the setting is unset, empty or rejected,
 * so a bad setting costs only the simulated units and the serial backend is still returned.
 */
#include "platform/DefaultDeviceBackends.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/SerialBackend.h"
#include "platform/SimulatedBackend.h"
#include "platform/SimulationFile.h"

namespace zantrel {

namespace {

constexpr char kSimulateVariable[] = "ZANTREL_SIMULATE";

std::shared_ptr<DeviceBackend> SimulatedBackendFromEnvironment()
{
    const char* setting = std::getenv(kSimulateVariable);
    // getenv gives null for an unset variable; an empty one is treated alike, without a message.
    if (setting == nullptr || *setting == '\0') {
        return nullptr;
    }
    std::vector<SimulatedUnitConfig> units;
    std::string error;
    if (!SimulatedUnitsFromSetting(setting, units, error)) {
        // The setting is a developer's switch, read once per process: say why it did nothing.
        std::fprintf(stderr, "%s: %s; no simulated units\n", kSimulateVariable, error.c_str());
        return nullptr;
    }
    return std::make_shared<SimulatedBackend>(std::move(units));
}

}  // namespace

std::vector<std::shared_ptr<DeviceBackend>> CreateDefaultDeviceBackends()
{
    std::vector<std::shared_ptr<DeviceBackend>> backends{std::make_shared<SerialBackend>()};
    if (auto simulated = SimulatedBackendFromEnvironment()) {
        backends.push_back(std::move(simulated));
    }
    return backends;
}

}  // namespace zantrel
