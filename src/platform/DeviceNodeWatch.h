// Whether device nodes may have come or gone in a folder (/dev) since it was last asked, from
// the kernel's notices of entries made, removed and moved there. Listing the serial ports
// walks every terminal the system has; with this watch a listing is only made again when a
// node came or went. Where the notices cannot be had, every question is answered yes.
#pragma once

#include <chrono>
#include <string>

namespace zantrel {

class DeviceNodeWatch {
public:
    using Clock = std::chrono::steady_clock;

    // `fullLookEvery`: how long a "no" may last at most, should a notice go missing (a folder
    // mounted over the watched one).
    DeviceNodeWatch(const std::string& folder, std::chrono::milliseconds fullLookEvery);
    ~DeviceNodeWatch();
    DeviceNodeWatch(const DeviceNodeWatch&) = delete;
    DeviceNodeWatch& operator=(const DeviceNodeWatch&) = delete;

    // True the first time, after a notice of a change, and once `fullLookEvery` has passed
    // since the last true; false otherwise. Never blocks. Not thread-safe: the owner locks.
    bool TakeChanged(Clock::time_point now = Clock::now());
    // Whether the kernel's notices are followed.
    bool IsWatching() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::chrono::milliseconds m_fullLookEvery;
    bool m_bLooked = false;
    Clock::time_point m_lastLook{};
};

}  // namespace zantrel
