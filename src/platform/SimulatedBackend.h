// Simulated units as a device source: the demo mode (ZANTREL_SIMULATE) and the fixture of
// most tests. A test builds one from configs, installs it with SetDeviceBackends and scripts
// the units it reaches through Unit().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceBackend.h"
#include "platform/SimulatedUnit.h"
#include "platform/SimulatedUnitConfig.h"

namespace zantrel {

class SimulatedBackend : public DeviceBackend {
public:
    // Units without a serial number get "SIM0001", "SIM0002" … by their position.
    explicit SimulatedBackend(std::vector<SimulatedUnitConfig> configs);

    std::vector<DeviceInfo> List() override;  // units not unplugged, in config order
    OpenedChannel Open(const std::string& serialNumber, ReceiveQueue& queue) override;

    const std::vector<std::shared_ptr<SimulatedUnit>>& Units() const { return m_units; }
    // Null when no unit has this serial number.
    std::shared_ptr<SimulatedUnit> Unit(const std::string& serialNumber) const;

private:
    std::vector<std::shared_ptr<SimulatedUnit>> m_units;
};

// "SIM0001" for index 0.
std::string DefaultSimulatedSerial(std::size_t index);

}  // namespace zantrel
