#include "platform/DefaultDeviceBackends.h"

namespace zantrel {

std::vector<std::shared_ptr<DeviceBackend>> CreateDefaultDeviceBackends()
{
    return {};
}

}  // namespace zantrel
