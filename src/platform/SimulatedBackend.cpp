#include "platform/SimulatedBackend.h"

#include <atomic>
#include <cstdio>

namespace zantrel {

namespace {

// The channel of an open simulated unit: bytes written go to the unit's decoder, the unit's
// output lands in the device's receive queue.
class SimulatedChannel : public DeviceChannel {
public:
    SimulatedChannel(std::shared_ptr<SimulatedUnit> unit, ReceiveQueue& queue)
        : m_unit(std::move(unit)), m_queue(queue)
    {
    }
    ~SimulatedChannel() override { Close(); }

    bool Attach()
    {
        const bool attached = m_unit->Attach(
            [this](const std::uint8_t* data, std::size_t count) { m_queue.Append(data, count); },
            [this] { m_queue.MarkGone(); });
        m_bClosed = !attached;
        return attached;
    }

    // The unit answers at any rate; the line speed matters only on a real serial line.
    bool SetBaudRate(std::uint32_t) override { return !IsGone(); }
    bool SetLineSignals(bool, bool) override { return !IsGone(); }

    bool Write(const std::uint8_t* data, std::size_t count, std::size_t* written,
               std::chrono::milliseconds) override
    {
        *written = 0;
        if (IsGone()) {
            return false;
        }
        m_unit->ReceiveFromHost(data, count);
        *written = count;
        return true;
    }

    bool ReadIdentity(DeviceIdentity& identity) override
    {
        if (IsGone()) {
            return false;
        }
        const SimulatedUnitConfig config = m_unit->Config();
        identity.manufacturer = config.manufacturer;
        identity.manufacturerId = config.manufacturerId;
        identity.description = config.description;
        identity.serialNumber = config.serialNumber;
        return true;
    }

    bool IsGone() const override { return m_bClosed || m_unit->IsUnplugged(); }

    void Close() override
    {
        if (!m_bClosed.exchange(true)) {
            m_unit->Detach();
        }
    }

private:
    std::shared_ptr<SimulatedUnit> m_unit;
    ReceiveQueue& m_queue;
    // Closed until attached, so that a failed open never detaches the unit from the channel
    // that holds it.
    std::atomic<bool> m_bClosed{true};
};

}  // namespace

std::string DefaultSimulatedSerial(std::size_t index)
{
    char text[32];  // room for any index
    std::snprintf(text, sizeof text, "SIM%04zu", index + 1);
    return text;
}

SimulatedBackend::SimulatedBackend(std::vector<SimulatedUnitConfig> configs)
{
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (configs[i].serialNumber.empty()) {
            configs[i].serialNumber = DefaultSimulatedSerial(i);
        }
        m_units.push_back(std::make_shared<SimulatedUnit>(std::move(configs[i])));
    }
}

std::vector<DeviceInfo> SimulatedBackend::List()
{
    std::vector<DeviceInfo> devices;
    for (const auto& unit : m_units) {
        if (!unit->IsUnplugged()) {
            devices.push_back({unit->SerialNumber(), unit->Description()});
        }
    }
    return devices;
}

OpenedChannel SimulatedBackend::Open(const std::string& serialNumber, ReceiveQueue& queue)
{
    std::shared_ptr<SimulatedUnit> unit = Unit(serialNumber);
    if (unit == nullptr) {
        return {};
    }
    const bool unplugged = unit->IsUnplugged();
    auto channel = std::make_unique<SimulatedChannel>(std::move(unit), queue);
    if (!channel->Attach()) {  // already open, or unplugged
        return {nullptr, !unplugged};
    }
    return {std::move(channel), false};
}

std::shared_ptr<SimulatedUnit> SimulatedBackend::Unit(const std::string& serialNumber) const
{
    for (const auto& unit : m_units) {
        if (unit->SerialNumber() == serialNumber) {
            return unit;
        }
    }
    return nullptr;
}

}  // namespace zantrel
