// The unit's opcodes and the decoding of its reading frame and parameter block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "link/UnitParameterBlock.h"

inline constexpr std::uint8_t kOpcodeParameters = 0xE2;       // read (request/reply) the block
inline constexpr std::uint8_t kOpcodeWriteParameters = 0xE3;  // store the block; its ack
inline constexpr std::uint8_t kOpcodeReading = 0xE4;     // request a reading; the reading frame
inline constexpr std::uint8_t kOpcodeLinkStatus = 0xF0;  // the line fell silent

// Reading frame: E4, battery, power low, power high, temperature. Later bytes are ignored.
inline constexpr std::size_t kReadingFrameLength = 5;
// A parameter frame: the opcode followed by the nine block bytes.
inline constexpr std::size_t kParameterFrameLength = 1 + std::tuple_size_v<UnitParameterBlock>;

struct UnitReading {
    double power = 0.0;        // dBm
    double temperature = 0.0;  // degrees Celsius
    double battery = 0.0;      // raw byte x 4
};

// The reading carried by a frame, or none when the frame is not a whole reading frame.
std::optional<UnitReading> DecodeReadingFrame(const std::uint8_t* frame, std::size_t length);

// Measurement frequency in MHz: P5 + 40 x P6 above a base of 100 MHz (low-frequency
// calibration) or 700 MHz.
int ParameterFrequencyMHz(const UnitParameterBlock& block);
// Cable loss correction in dB.
double ParameterCableLossDb(const UnitParameterBlock& block);
// Modulation factor in dB; 0x80 reads +12.8 dB, 0x81..0xFF are negative.
double ParameterModulationDb(const UnitParameterBlock& block);
