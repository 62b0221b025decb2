// The meter's layer on top of the link: decodes reading frames, forwards every frame to the
// owner, and offers the three requests the program makes (a reading, the parameter block,
// a parameter write). The requests wait for the unit's reply: they are made on a thread that
// may wait, never on a front end's.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "link/USB.h"
#include "link/UnitFrameOwner.h"
#include "link/UnitParameterBlock.h"

constexpr unsigned WM_APP = 0x8000;
constexpr unsigned WM_UNIT_FRAME = WM_APP + 100;

class CDriskUSB : public CUSB {
public:
    static constexpr std::chrono::milliseconds kReplyWait{800};
    static constexpr std::size_t kResponseCopySize = 16;
    // Longer frames are not forwarded to the owner.
    static constexpr std::size_t kLargestForwardedFrame = 256;

    CDriskUSB();
    ~CDriskUSB() override;

    // Asks the unit for a reading and decodes its reply as a reading frame.
    bool RequestReading(double& power, double& temperature, double& battery);
    // Reads the stored block; bytes beyond a short reply keep their values.
    bool ReadParameters(UnitParameterBlock& block);
    // Sends the block to be stored. The unit's acknowledgement shows in m_bWriteAcknowledged.
    bool WriteParameters(const UnitParameterBlock& block);

    // Sets the receiver of forwarded frames and the message it is told with.
    void SetOwner(IUnitFrameOwner* owner, unsigned notifyMessage);

    // Set by the worker when the unit acknowledges a parameter write; cleared by every request.
    std::atomic<bool> m_bWriteAcknowledged{false};
    std::atomic<IUnitFrameOwner*> m_pOwnerView{nullptr};
    std::atomic<unsigned> m_nNotifyMessage{0};

protected:
    void OnFrameReceived(const std::uint8_t* frame, unsigned length) override;

private:
    // Sends a one-byte request and copies its reply into m_responseCopy; the copied length,
    // or none when no reply came in time.
    std::optional<std::size_t> Request(std::uint8_t opcode);

    std::array<std::uint8_t, kResponseCopySize> m_responseCopy{};
};
