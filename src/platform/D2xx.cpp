#include "platform/D2xx.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/DeviceBackend.h"
#include "platform/Sync.h"

// One open device: the backend's channel and the queue it fills.
struct FtDevice {
    // The queue is declared first so that it outlives the channel that appends to it.
    zantrel::ReceiveQueue queue;
    std::mutex channelMutex;  // FT_Close may race a call made on the worker thread
    std::unique_ptr<zantrel::DeviceChannel> channel;
    std::atomic<DWORD> readTimeoutMs{kDefaultTimeoutMs};
    std::atomic<DWORD> writeTimeoutMs{kDefaultTimeoutMs};
    bool bDtr = false;
    bool bRts = false;

    static constexpr DWORD kDefaultTimeoutMs = 1000;
};

namespace {

using zantrel::DeviceBackend;
using zantrel::DeviceInfo;

// A timeout of a whole minute is already far beyond anything the link asks for; larger
// values are cut so that no call can block a thread for days.
constexpr DWORD kLongestTimeoutMs = 60'000;

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<FtDevice*, std::shared_ptr<FtDevice>> devices;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

// The open device behind a handle, or null for a null, closed or made-up handle. The shared
// pointer keeps the device alive for the call even if another thread closes it meanwhile.
std::shared_ptr<FtDevice> Lookup(FT_HANDLE handle)
{
    if (handle == nullptr) {
        return nullptr;
    }
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    const auto found = table.devices.find(handle);
    return found == table.devices.end() ? nullptr : found->second;
}

bool IsGone(FtDevice& device)
{
    return device.queue.IsGone() || device.channel == nullptr || device.channel->IsGone();
}

std::chrono::milliseconds Bounded(DWORD timeoutMs)
{
    return std::chrono::milliseconds(std::min(timeoutMs, kLongestTimeoutMs));
}

// All devices of all backends, in backend order, with the backend that lists each.
struct ListedDevice {
    DeviceInfo info;
    std::shared_ptr<DeviceBackend> backend;
};

std::vector<ListedDevice> ListAll()
{
    std::vector<ListedDevice> all;
    for (const std::shared_ptr<DeviceBackend>& backend : zantrel::DeviceBackends()) {
        if (backend == nullptr) {
            continue;
        }
        for (DeviceInfo& info : backend->List()) {
            all.push_back({std::move(info), backend});
        }
    }
    return all;
}

// Copies text into a buffer of 'size' bytes as a terminated string, cut if need be.
void CopyText(const std::string& text, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return;
    }
    const std::size_t count = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

// Runs a call that needs only a live device.
template <typename Action>
FT_STATUS WithLiveDevice(FT_HANDLE handle, Action action)
{
    const std::shared_ptr<FtDevice> device = Lookup(handle);
    if (device == nullptr) {
        return FT_INVALID_HANDLE;
    }
    std::lock_guard lock(device->channelMutex);
    if (IsGone(*device)) {
        return FT_IO_ERROR;
    }
    return action(*device);
}

FT_STATUS ApplyLineSignals(FT_HANDLE handle, bool* dtr, bool* rts)
{
    return WithLiveDevice(handle, [dtr, rts](FtDevice& device) {
        if (dtr != nullptr) {
            device.bDtr = *dtr;
        }
        if (rts != nullptr) {
            device.bRts = *rts;
        }
        return device.channel->SetLineSignals(device.bDtr, device.bRts) ? FT_OK : FT_IO_ERROR;
    });
}

}  // namespace

FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags)
{
    if ((flags & FT_LIST_NUMBER_ONLY) != 0) {
        if (pArg1 == nullptr) {
            return FT_INVALID_PARAMETER;
        }
        *static_cast<DWORD*>(pArg1) = static_cast<DWORD>(ListAll().size());
        return FT_OK;
    }
    if ((flags & FT_LIST_BY_INDEX) != 0) {
        const bool bySerial = (flags & FT_OPEN_BY_SERIAL_NUMBER) != 0;
        const bool byDescription = (flags & FT_OPEN_BY_DESCRIPTION) != 0;
        if (pArg2 == nullptr || bySerial == byDescription) {
            return FT_INVALID_PARAMETER;
        }
        const auto index = reinterpret_cast<std::uintptr_t>(pArg1);
        const std::vector<ListedDevice> all = ListAll();
        if (index >= all.size()) {
            return FT_DEVICE_NOT_FOUND;
        }
        const DeviceInfo& info = all[index].info;
        CopyText(bySerial ? info.serialNumber : info.description, static_cast<char*>(pArg2),
                 FT_LIST_TEXT_SIZE);
        return FT_OK;
    }
    return FT_INVALID_PARAMETER;
}

FT_STATUS FT_OpenEx(void* pArg1, DWORD flags, FT_HANDLE* pHandle)
{
    if (pHandle == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    *pHandle = nullptr;
    const bool bySerial = flags == FT_OPEN_BY_SERIAL_NUMBER;
    const bool byDescription = flags == FT_OPEN_BY_DESCRIPTION;
    if (pArg1 == nullptr || (!bySerial && !byDescription)) {
        return FT_INVALID_PARAMETER;
    }
    const std::string wanted(static_cast<const char*>(pArg1));
    const std::vector<ListedDevice> all = ListAll();
    const auto match = std::find_if(all.begin(), all.end(), [&](const ListedDevice& listed) {
        return (bySerial ? listed.info.serialNumber : listed.info.description) == wanted;
    });
    if (match == all.end()) {
        return FT_DEVICE_NOT_FOUND;
    }
    auto device = std::make_shared<FtDevice>();
    zantrel::OpenedChannel opened = match->backend->Open(match->info.serialNumber, device->queue);
    if (opened.channel == nullptr) {
        // Held by another: the driver's "not opened"; anything else is a failure of the port.
        return opened.inUse ? FT_DEVICE_NOT_OPENED : FT_IO_ERROR;
    }
    device->channel = std::move(opened.channel);
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    table.devices.emplace(device.get(), device);
    *pHandle = device.get();
    return FT_OK;
}

FT_STATUS FT_SetDivisor(FT_HANDLE handle, std::uint16_t divisor)
{
    constexpr std::uint32_t kBaseClock = 3'000'000;
    return WithLiveDevice(handle, [divisor](FtDevice& device) {
        if (divisor == 0) {
            return FT_INVALID_PARAMETER;
        }
        return device.channel->SetBaudRate(kBaseClock / divisor) ? FT_OK : FT_IO_ERROR;
    });
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity)
{
    // Channels are always opened as 8N1, the only framing the unit speaks.
    return WithLiveDevice(handle, [=](FtDevice&) {
        const bool is8N1 =
            wordLength == FT_BITS_8 && stopBits == FT_STOP_BITS_1 && parity == FT_PARITY_NONE;
        return is8N1 ? FT_OK : FT_INVALID_PARAMETER;
    });
}

FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t, std::uint8_t)
{
    return WithLiveDevice(handle, [flowControl](FtDevice&) {
        return flowControl == FT_FLOW_NONE ? FT_OK : FT_INVALID_PARAMETER;
    });
}

FT_STATUS FT_SetDtr(FT_HANDLE handle)
{
    bool on = true;
    return ApplyLineSignals(handle, &on, nullptr);
}

FT_STATUS FT_ClrDtr(FT_HANDLE handle)
{
    bool off = false;
    return ApplyLineSignals(handle, &off, nullptr);
}

FT_STATUS FT_SetRts(FT_HANDLE handle)
{
    bool on = true;
    return ApplyLineSignals(handle, nullptr, &on);
}

FT_STATUS FT_ClrRts(FT_HANDLE handle)
{
    bool off = false;
    return ApplyLineSignals(handle, nullptr, &off);
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeoutMs, DWORD writeTimeoutMs)
{
    return WithLiveDevice(handle, [=](FtDevice& device) {
        device.readTimeoutMs = readTimeoutMs;
        device.writeTimeoutMs = writeTimeoutMs;
        return FT_OK;
    });
}

FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD mask, zantrel::AutoResetEvent* event)
{
    return WithLiveDevice(handle, [=](FtDevice& device) {
        if ((mask & FT_EVENT_RXCHAR) == 0) {
            device.queue.SetNotification(nullptr);
            return FT_OK;
        }
        if (event == nullptr) {
            return FT_INVALID_PARAMETER;
        }
        device.queue.SetNotification(event);
        return FT_OK;
    });
}

FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rxQueueBytes, DWORD* txQueueBytes,
                       DWORD* eventStatus)
{
    return WithLiveDevice(handle, [=](FtDevice& device) {
        const auto queued = static_cast<DWORD>(device.queue.Size());
        if (rxQueueBytes != nullptr) {
            *rxQueueBytes = queued;
        }
        if (txQueueBytes != nullptr) {
            *txQueueBytes = 0;  // writes complete before FT_Write returns
        }
        if (eventStatus != nullptr) {
            *eventStatus = queued > 0 ? FT_EVENT_RXCHAR : 0;
        }
        return FT_OK;
    });
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead)
{
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    const std::shared_ptr<FtDevice> device = Lookup(handle);
    if (device == nullptr) {
        return FT_INVALID_HANDLE;
    }
    if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0)) {
        return FT_INVALID_PARAMETER;
    }
    {
        std::lock_guard lock(device->channelMutex);
        if (IsGone(*device)) {
            return FT_IO_ERROR;
        }
    }
    // Outside the channel lock: the wait may be long and FT_Close must not be held up by it.
    const std::size_t taken = device->queue.Take(static_cast<std::uint8_t*>(buffer), bytesToRead,
                                                 bytesToRead, Bounded(device->readTimeoutMs));
    *bytesRead = static_cast<DWORD>(taken);
    std::lock_guard lock(device->channelMutex);
    return IsGone(*device) ? FT_IO_ERROR : FT_OK;
}

FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten)
{
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    return WithLiveDevice(handle, [=](FtDevice& device) {
        if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0)) {
            return FT_INVALID_PARAMETER;
        }
        std::size_t written = 0;
        const bool ok =
            device.channel->Write(static_cast<const std::uint8_t*>(buffer), bytesToWrite, &written,
                                  Bounded(device.writeTimeoutMs));
        *bytesWritten = static_cast<DWORD>(written);
        return ok ? FT_OK : FT_IO_ERROR;
    });
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    std::shared_ptr<FtDevice> device;
    {
        HandleTable& table = Handles();
        std::lock_guard lock(table.mutex);
        const auto found = table.devices.find(handle);
        if (handle == nullptr || found == table.devices.end()) {
            return FT_INVALID_HANDLE;
        }
        device = std::move(found->second);
        table.devices.erase(found);
    }
    // Closing always releases the device, even one that has gone: there is nothing left to
    // report to the caller but that the handle is no longer valid.
    device->queue.SetNotification(nullptr);
    std::lock_guard lock(device->channelMutex);
    if (device->channel != nullptr) {
        device->channel->Close();
        device->channel.reset();
    }
    device->queue.MarkGone();  // a reader still waiting on this device returns now
    return FT_OK;
}

FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data)
{
    return WithLiveDevice(handle, [data](FtDevice& device) {
        if (data == nullptr) {
            return FT_INVALID_PARAMETER;
        }
        zantrel::DeviceIdentity identity;
        if (!device.channel->ReadIdentity(identity)) {
            return FT_EEPROM_READ_FAILED;
        }
        CopyText(identity.manufacturer, data->Manufacturer, FT_EE_TEXT_SIZE);
        CopyText(identity.manufacturerId, data->ManufacturerId, FT_EE_TEXT_SIZE);
        CopyText(identity.description, data->Description, FT_EE_TEXT_SIZE);
        CopyText(identity.serialNumber, data->SerialNumber, FT_EE_TEXT_SIZE);
        return FT_OK;
    });
}
