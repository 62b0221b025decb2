/*
 * Wraps payloads into escape-delimited frames and recovers them from a byte stream. The decoder is
 * a state machine whose state outlives each Feed call, so a frame or even an escape pair may be
 * split between calls; Reset forgets a half-received frame. A payload is delivered only when its
 * end escape arrives and it has not overflowed.
 */
#include "platform/UnitFrameCodec.h"

namespace zantrel {

// The payload E4 11 3C becomes 11 12 E4 11 14 3C 11 13.
std::vector<std::uint8_t> EncodeUnitFrame(const std::uint8_t* payload, std::size_t count)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(count + 4);
    frame.push_back(kFrameEscape);
    frame.push_back(kFrameStart);
    for (std::size_t i = 0; i < count; ++i) {
        frame.push_back(payload[i]);
        if (payload[i] == kFrameEscape) {
            frame.push_back(kFrameEscapedEscape);
        }
    }
    frame.push_back(kFrameEscape);
    frame.push_back(kFrameEnd);
    return frame;
}

void UnitFrameDecoder::Reset()
{
    m_payload.clear();
    m_bInFrame = false;
    m_bEscapePending = false;
    m_bOverflowed = false;
}

// The handler runs inside this call and sees the decoder's own buffer, which is cleared once it
// returns; a handler that keeps the payload must copy it.
void UnitFrameDecoder::Feed(const std::uint8_t* data, std::size_t count,
                            const PayloadHandler& onPayload)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = data[i];
        if (!m_bInFrame) {
            if (m_bEscapePending) {
                m_bEscapePending = false;
                if (byte == kFrameStart) {
                    m_payload.clear();
                    m_bOverflowed = false;
                    m_bInFrame = true;
                    continue;
                }
            }
            // An escape after an escape stays pending, so 11 11 12 still opens a frame.
            m_bEscapePending = byte == kFrameEscape;
            continue;
        }
        if (m_bEscapePending) {
            m_bEscapePending = false;
            switch (byte) {
                // A start inside a frame abandons what was collected and begins afresh.
                case kFrameStart:
                    m_payload.clear();
                    m_bOverflowed = false;
                    break;
                case kFrameEnd:
                    if (!m_bOverflowed) {
                        onPayload(m_payload);
                    }
                    m_payload.clear();
                    m_bInFrame = false;
                    break;
                case kFrameEscapedEscape:
                    AppendPayloadByte(kFrameEscape);
                    break;
                default:  // malformed escape: the frame is lost, the byte consumed
                    m_payload.clear();
                    m_bInFrame = false;
                    break;
            }
            continue;
        }
        if (byte == kFrameEscape) {
            m_bEscapePending = true;
        } else {
            AppendPayloadByte(byte);
        }
    }
}

void UnitFrameDecoder::AppendPayloadByte(std::uint8_t byte)
{
    if (m_bOverflowed) {
        return;
    }
    // The 4096th byte is still stored; the 4097th marks the overflow.
    if (m_payload.size() < kMaxFramePayload) {
        m_payload.push_back(byte);
        return;
    }
    // Too long to be a frame of this unit: drop it and free the memory, but stay in the frame
    // until its end or the next start, so the tail is not taken for anything.
    m_bOverflowed = true;
    m_payload.clear();
    m_payload.shrink_to_fit();
}

}  // namespace zantrel
