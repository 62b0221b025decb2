#include "link/DriskUSB.h"

#include <algorithm>
#include <vector>

#include "link/UnitProtocol.h"

CDriskUSB::CDriskUSB() = default;

CDriskUSB::~CDriskUSB()
{
    // The worker calls OnFrameReceived, which uses this class's members: it must end first.
    StopWorker();
}

void CDriskUSB::SetOwner(IUnitFrameOwner* owner, unsigned notifyMessage)
{
    m_nNotifyMessage = notifyMessage;
    m_pOwnerView = owner;
}

std::optional<std::size_t> CDriskUSB::Request(std::uint8_t opcode)
{
    ArmResponse(opcode);
    // A lost request shows as a missing reply, so the send's result is not needed.
    SendFrame(&opcode, 1);
    m_bWriteAcknowledged = false;
    const std::optional<std::vector<std::uint8_t>> reply = AwaitResponse(kReplyWait);
    if (!reply.has_value()) {
        return std::nullopt;
    }
    const std::size_t length = std::min(reply->size(), m_responseCopy.size());
    std::copy_n(reply->begin(), length, m_responseCopy.begin());
    return length;
}

bool CDriskUSB::RequestReading(double& power, double& temperature, double& battery)
{
    const std::optional<std::size_t> length = Request(kOpcodeReading);
    if (!length.has_value()) {
        return false;
    }
    // The reply to an explicit request is an ordinary reading frame.
    const std::optional<UnitReading> reading = DecodeReadingFrame(m_responseCopy.data(), *length);
    if (!reading.has_value()) {
        return false;
    }
    power = reading->power;
    temperature = reading->temperature;
    battery = reading->battery;
    return true;
}

bool CDriskUSB::ReadParameters(UnitParameterBlock& block)
{
    const std::optional<std::size_t> length = Request(kOpcodeParameters);
    if (!length.has_value()) {
        return false;
    }
    const std::size_t count = std::min(*length > 0 ? *length - 1 : 0, block.size());
    std::copy_n(m_responseCopy.begin() + 1, count, block.begin());
    return true;
}

bool CDriskUSB::WriteParameters(const UnitParameterBlock& block)
{
    std::array<std::uint8_t, kParameterFrameLength> payload{};
    payload[0] = kOpcodeWriteParameters;
    std::copy(block.begin(), block.end(), payload.begin() + 1);
    // Whether the unit stored the block shows only in its acknowledgement.
    SendFrame(payload.data(), static_cast<unsigned>(payload.size()));
    return true;
}

void CDriskUSB::OnFrameReceived(const std::uint8_t* frame, unsigned length)
{
    // No frame of the unit's is this long, and a reading frame too short to hold all values
    // is no reading: the owner is not told of either, and both count as refused.
    if (length > kLargestForwardedFrame) {
        RefuseFrame();
        return;
    }
    std::optional<UnitReading> reading;
    if (length > 0 && frame[0] == kOpcodeReading) {
        reading = DecodeReadingFrame(frame, length);
        if (!reading) {
            RefuseFrame();
            return;
        }
    }
    IUnitFrameOwner* owner = m_pOwnerView.load();
    if (owner == nullptr || !owner->IsFrameWindowAlive()) {
        return;
    }
    if (reading) {
        owner->PostUnitReading(*reading);
        return;
    }
    if (length > 0 && frame[0] == kOpcodeWriteParameters) {
        m_bWriteAcknowledged = true;
    }
    owner->PostUnitFrame(m_nNotifyMessage.load(), std::vector<std::uint8_t>(frame, frame + length));
}
