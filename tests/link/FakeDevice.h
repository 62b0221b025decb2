// A scriptable device source for the link's tests: lists the devices a test names, opens one
// channel at a time, records every write, can hold writes back, answers writes through a
// test's responder, and lets a test push received bytes at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DeviceBackend.h"

namespace linktest {

using Bytes = std::vector<std::uint8_t>;

class FakeBackend : public zantrel::DeviceBackend,
                    public std::enable_shared_from_this<FakeBackend> {
public:
    // Returns the bytes the device sends back for one write (may be empty).
    using Responder = std::function<Bytes(const Bytes& written)>;

    std::vector<zantrel::DeviceInfo> List() override;
    zantrel::OpenedChannel Open(const std::string& serialNumber,
                                zantrel::ReceiveQueue& queue) override;

    void SetDevices(std::vector<zantrel::DeviceInfo> devices);
    // Replaces the plain list: called for every listing, so a test can change it between calls.
    void SetLister(std::function<std::vector<zantrel::DeviceInfo>()> lister);
    void SetIdentity(bool hasIdentity, zantrel::DeviceIdentity identity = {});
    void SetResponder(Responder responder);
    // While held, writes wait (at most a few seconds) until released.
    void HoldWrites(bool hold);

    // Bytes as if the device had sent them; false when no channel is open.
    bool Push(const Bytes& bytes);
    bool IsOpen() const;
    int OpenCount() const;
    int CloseCount() const;
    std::uint32_t LastBaudRate() const;
    std::vector<Bytes> Writes() const;
    // Waits until at least 'count' writes have been seen.
    bool WaitForWrites(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    friend class FakeChannel;
    bool Write(const std::uint8_t* data, std::size_t count);
    void ChannelClosed();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<zantrel::DeviceInfo> m_devices;
    std::function<std::vector<zantrel::DeviceInfo>()> m_lister;
    bool m_hasIdentity = false;
    zantrel::DeviceIdentity m_identity;
    Responder m_responder;
    bool m_holdWrites = false;
    zantrel::ReceiveQueue* m_queue = nullptr;
    int m_openCount = 0;
    int m_closeCount = 0;
    std::uint32_t m_baudRate = 0;
    std::vector<Bytes> m_writes;
};

// Installs a fresh fake as the only device source for the lifetime of this object.
class ScopedFakeBackend {
public:
    ScopedFakeBackend();
    ~ScopedFakeBackend();
    FakeBackend& operator*() const { return *m_backend; }
    FakeBackend* operator->() const { return m_backend.get(); }

private:
    std::shared_ptr<FakeBackend> m_backend;
};

}  // namespace linktest
