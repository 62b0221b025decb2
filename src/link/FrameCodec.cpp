/*
 * Wraps a payload in the start and end sequences and doubles up its escape bytes, after working
 * out the exact size.
 */
#include "link/FrameCodec.h"

#include <algorithm>

namespace {
constexpr std::size_t kFramingBytes = 4;  // 11 12 ... 11 13
}  // namespace

std::size_t EncodedFrameSize(const std::uint8_t* payload, std::size_t length)
{
    if (payload == nullptr) {
        return kFramingBytes;
    }
    const auto escapes =
        static_cast<std::size_t>(std::count(payload, payload + length, kFrameEscape));
    return length + kFramingBytes + escapes;
}

std::vector<std::uint8_t> EncodeFrame(const std::uint8_t* payload, std::size_t length)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(EncodedFrameSize(payload, length));
    frame.push_back(kFrameEscape);
    frame.push_back(kFrameStart);
    // Payload 41 11 42 becomes 11 12 41 11 14 42 11 13, 3 + 4 + 1 = 8 bytes. A null payload gives
    // an empty frame, whatever the length says.
    for (std::size_t i = 0; payload != nullptr && i < length; ++i) {
        frame.push_back(payload[i]);
        if (payload[i] == kFrameEscape) {
            frame.push_back(kEscapedEscape);
        }
    }
    frame.push_back(kFrameEscape);
    frame.push_back(kFrameEnd);
    return frame;
}
