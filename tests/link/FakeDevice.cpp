/*
 * Stands in for a device source: tests script it from their own thread while the link under test
 * opens a channel and writes through it. The channel keeps no state and forwards to its backend,
 * where one mutex guards everything. A non-null queue pointer means a channel is open; opening
 * sets it and closing clears it. Writes, pushes and the responder's replies all meet at that
 * queue.
 */
#include "link/FakeDevice.h"

#include <utility>

namespace linktest {

namespace {
// A held write gives up after this long, so a test that forgets to release cannot hang.
constexpr std::chrono::seconds kLongestHeldWrite{5};
}  // namespace

class FakeChannel : public zantrel::DeviceChannel {
public:
    explicit FakeChannel(std::shared_ptr<FakeBackend> backend) : m_backend(std::move(backend)) {}

    bool SetBaudRate(std::uint32_t baud) override
    {
        std::lock_guard lock(m_backend->m_mutex);
        m_backend->m_baudRate = baud;
        return true;
    }
    bool SetLineSignals(bool, bool) override { return true; }
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t* written,
               std::chrono::milliseconds) override
    {
        const bool ok = m_backend->Write(data, count);
        *written = ok ? count : 0;
        return ok;
    }
    bool ReadIdentity(zantrel::DeviceIdentity& identity) override
    {
        std::lock_guard lock(m_backend->m_mutex);
        identity = m_backend->m_identity;
        // The identity is copied out even when the result is false, so a caller has to go by the
        // result.
        return m_backend->m_hasIdentity;
    }
    bool IsGone() const override { return false; }
    void Close() override { m_backend->ChannelClosed(); }

private:
    std::shared_ptr<FakeBackend> m_backend;
};

std::vector<zantrel::DeviceInfo> FakeBackend::List()
{
    std::function<std::vector<zantrel::DeviceInfo>()> lister;
    {
        std::lock_guard lock(m_mutex);
        if (!m_lister) {
            return m_devices;
        }
        // The lister is copied and then called without the lock, so it may itself call the
        // backend's locking methods.
        lister = m_lister;
    }
    return lister();
}

zantrel::OpenedChannel FakeBackend::Open(const std::string& serialNumber,
                                         zantrel::ReceiveQueue& queue)
{
    std::lock_guard lock(m_mutex);
    bool listed = false;
    for (const zantrel::DeviceInfo& info : m_devices) {
        listed = listed || info.serialNumber == serialNumber;
    }
    // Both refusals return no channel, and the flag tells them apart: false for a serial number
    // not in the plain list, true for a listed device while a channel is already open. The lister
    // is not consulted here.
    if (!listed || m_queue != nullptr) {
        return {nullptr, listed};
    }
    m_queue = &queue;
    ++m_openCount;
    // The channel shares ownership of the backend, so the backend must itself be held by a
    // shared_ptr.
    return {std::make_unique<FakeChannel>(shared_from_this()), false};
}

void FakeBackend::SetDevices(std::vector<zantrel::DeviceInfo> devices)
{
    std::lock_guard lock(m_mutex);
    m_devices = std::move(devices);
}

void FakeBackend::SetLister(std::function<std::vector<zantrel::DeviceInfo>()> lister)
{
    std::lock_guard lock(m_mutex);
    m_lister = std::move(lister);
}

void FakeBackend::SetIdentity(bool hasIdentity, zantrel::DeviceIdentity identity)
{
    std::lock_guard lock(m_mutex);
    m_hasIdentity = hasIdentity;
    m_identity = std::move(identity);
}

void FakeBackend::SetResponder(Responder responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void FakeBackend::HoldWrites(bool hold)
{
    std::lock_guard lock(m_mutex);
    m_holdWrites = hold;
    m_changed.notify_all();
}

bool FakeBackend::Push(const Bytes& bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_queue == nullptr) {
        return false;
    }
    // Appending under the lock keeps ChannelClosed from clearing the pointer midway; once that has
    // returned, the queue is no longer touched.
    m_queue->Append(bytes.data(), bytes.size());
    return true;
}

bool FakeBackend::Write(const std::uint8_t* data, std::size_t count)
{
    std::unique_lock lock(m_mutex);
    Bytes written(data, data + count);
    // The write is recorded before the hold, so WaitForWrites can see a write that is still being
    // held. The wait releases the mutex meanwhile, and running out of time still counts as
    // success.
    m_writes.push_back(written);
    m_changed.notify_all();
    m_changed.wait_for(lock, kLongestHeldWrite, [this] { return !m_holdWrites; });
    // The queue is tested after the wait because the channel may have closed during it. The
    // responder runs under the lock, so it must not call the backend's locking methods.
    if (m_responder && m_queue != nullptr) {
        const Bytes reply = m_responder(written);
        m_queue->Append(reply.data(), reply.size());
    }
    return true;
}

void FakeBackend::ChannelClosed()
{
    std::lock_guard lock(m_mutex);
    m_queue = nullptr;
    ++m_closeCount;
}

bool FakeBackend::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_queue != nullptr;
}

int FakeBackend::OpenCount() const
{
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

int FakeBackend::CloseCount() const
{
    std::lock_guard lock(m_mutex);
    return m_closeCount;
}

std::uint32_t FakeBackend::LastBaudRate() const
{
    std::lock_guard lock(m_mutex);
    return m_baudRate;
}

std::vector<Bytes> FakeBackend::Writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

bool FakeBackend::WaitForWrites(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_writes.size() >= count; });
}

ScopedFakeBackend::ScopedFakeBackend() : m_backend(std::make_shared<FakeBackend>())
{
    zantrel::SetDeviceBackends({m_backend});
}

ScopedFakeBackend::~ScopedFakeBackend()
{
    // This installs an empty list; backends set before this object are not put back.
    zantrel::SetDeviceBackends({});
}

}  // namespace linktest
