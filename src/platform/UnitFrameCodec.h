// Byte stuffing of the unit's frames, as the unit itself does it: 11 12, the payload with
// every 0x11 sent as 11 14, then 11 13. The simulated units and the unit player use it; the
// link has a codec of its own, so each side checks the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zantrel {

inline constexpr std::uint8_t kFrameEscape = 0x11;
inline constexpr std::uint8_t kFrameStart = 0x12;
inline constexpr std::uint8_t kFrameEnd = 0x13;
inline constexpr std::uint8_t kFrameEscapedEscape = 0x14;
// Longest payload collected; a longer one is dropped, as the PC side does.
inline constexpr std::size_t kMaxFramePayload = 4096;

std::vector<std::uint8_t> EncodeUnitFrame(const std::uint8_t* payload, std::size_t count);
inline std::vector<std::uint8_t> EncodeUnitFrame(const std::vector<std::uint8_t>& payload)
{
    return EncodeUnitFrame(payload.data(), payload.size());
}

// Reassembles payloads from a byte stream. Noise between frames is skipped, a malformed
// escape drops the frame, and a payload past kMaxFramePayload is dropped until the next start.
class UnitFrameDecoder {
public:
    using PayloadHandler = std::function<void(const std::vector<std::uint8_t>&)>;

    void Feed(const std::uint8_t* data, std::size_t count, const PayloadHandler& onPayload);
    void Reset();

private:
    void AppendPayloadByte(std::uint8_t byte);

    std::vector<std::uint8_t> m_payload;
    bool m_bInFrame = false;
    bool m_bEscapePending = false;
    bool m_bOverflowed = false;
};

}  // namespace zantrel
