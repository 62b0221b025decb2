#include <mutex>

#include "platform/DefaultDeviceBackends.h"
#include "platform/DeviceBackend.h"

namespace zantrel {

namespace {

struct BackendRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<DeviceBackend>> installed;
    // Built once: the simulated units must outlive every listing, and the device API hands
    // out the same units each time.
    std::vector<std::shared_ptr<DeviceBackend>> defaults;
    bool bDefaultsBuilt = false;
};

BackendRegistry& Registry()
{
    static BackendRegistry registry;
    return registry;
}

}  // namespace

void SetDeviceBackends(std::vector<std::shared_ptr<DeviceBackend>> backends)
{
    BackendRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.installed = std::move(backends);
}

std::vector<std::shared_ptr<DeviceBackend>> DeviceBackends()
{
    BackendRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (!registry.installed.empty()) {
        return registry.installed;
    }
    if (!registry.bDefaultsBuilt) {
        registry.defaults = CreateDefaultDeviceBackends();
        registry.bDefaultsBuilt = true;
    }
    return registry.defaults;
}

}  // namespace zantrel
