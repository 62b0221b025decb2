// The device sources used when no test has installed its own: serial ports, then the
// simulated units that ZANTREL_SIMULATE describes.
#pragma once

#include <memory>
#include <vector>

#include "platform/DeviceBackend.h"

namespace zantrel {

std::vector<std::shared_ptr<DeviceBackend>> CreateDefaultDeviceBackends();

}  // namespace zantrel
