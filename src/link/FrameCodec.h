// Byte stuffing of the unit's frames: 11 12 starts a frame, 11 13 ends it, and a payload
// byte 0x11 travels as 11 14. There is no length field and no checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::uint8_t kFrameEscape = 0x11;
inline constexpr std::uint8_t kFrameStart = 0x12;
inline constexpr std::uint8_t kFrameEnd = 0x13;
inline constexpr std::uint8_t kEscapedEscape = 0x14;

// Both the encoder's output and the decoder's collected payload are bounded by this size.
inline constexpr std::size_t kFrameBufferSize = 4096;

// Encoded size of a payload: start and end sequences plus one extra byte per 0x11.
std::size_t EncodedFrameSize(const std::uint8_t* payload, std::size_t length);

// The frame bytes for a payload, ready for one write.
std::vector<std::uint8_t> EncodeFrame(const std::uint8_t* payload, std::size_t length);
