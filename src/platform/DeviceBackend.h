// What a source of devices provides to the device API: a list, and an open device channel
// that pushes received bytes into a ReceiveQueue.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

namespace zantrel {

class AutoResetEvent;

struct DeviceInfo {
    std::string serialNumber;
    std::string description;
};

struct DeviceIdentity {
    std::string manufacturer;
    std::string manufacturerId;
    std::string description;
    std::string serialNumber;
};

// Bytes received from a device and not yet read. The backend appends; FT_Read takes.
// Appending sets the registered notification event, as a driver signals received data.
class ReceiveQueue {
public:
    void Append(const std::uint8_t* data, std::size_t count);
    // Takes up to maxCount bytes, waiting up to timeout for at least 'wanted' bytes.
    std::size_t Take(std::uint8_t* out, std::size_t maxCount, std::size_t wanted,
                     std::chrono::milliseconds timeout);
    std::size_t Size() const;
    void SetNotification(AutoResetEvent* event);  // null unregisters
    // The device is gone (unplugged): waiting readers return at once.
    void MarkGone();
    bool IsGone() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::uint8_t> m_bytes;
    AutoResetEvent* m_pEvent = nullptr;
    bool m_bGone = false;
};

// One open device. Calls come from the link's worker thread only.
class DeviceChannel {
public:
    virtual ~DeviceChannel() = default;
    virtual bool SetBaudRate(std::uint32_t baud) = 0;
    virtual bool SetLineSignals(bool dtr, bool rts) = 0;
    // Writes all bytes within the timeout; false when the device is gone or the write failed.
    virtual bool Write(const std::uint8_t* data, std::size_t count, std::size_t* written,
                       std::chrono::milliseconds timeout) = 0;
    // False when the device has no identity memory (plain serial ports).
    virtual bool ReadIdentity(DeviceIdentity& identity) = 0;
    virtual bool IsGone() const = 0;
    // Stops delivering into the queue; called once before the channel is destroyed.
    virtual void Close() = 0;
};

// What opening a device gave: the channel, or none and whether the device is held by
// another (this program or another one), as opposed to missing or broken.
struct OpenedChannel {
    std::unique_ptr<DeviceChannel> channel;
    bool inUse = false;
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual std::vector<DeviceInfo> List() = 0;
    // No channel when no listed device has this serial number, it cannot be opened, or it is
    // held already (inUse).
    virtual OpenedChannel Open(const std::string& serialNumber, ReceiveQueue& queue) = 0;
};

// The backends that the device API lists, in order. By default: the serial ports, then the
// simulated units of ZANTREL_SIMULATE (when set). Tests replace the set; an empty vector
// restores the default.
void SetDeviceBackends(std::vector<std::shared_ptr<DeviceBackend>> backends);
std::vector<std::shared_ptr<DeviceBackend>> DeviceBackends();

}  // namespace zantrel
