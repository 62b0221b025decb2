// The nine bytes P0 … P8 that a unit stores and that the parameter read (0xE2) and
// write (0xE3) frames carry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using UnitParameterBlock = std::array<std::uint8_t, 9>;

// Byte positions in the block.
inline constexpr std::size_t kParamCalDay = 0;        // bits 0-4 day; bits 5-7 carried along
inline constexpr std::size_t kParamCalMonthYear = 1;  // bits 0-3 month; bits 4-7 year - 2007
inline constexpr std::size_t kParamFirmware = 2;      // bits 5-7 major; bits 0-4 minor
inline constexpr std::size_t kParamCableLoss = 3;     // tenths of dB
inline constexpr std::size_t kParamFlags = 4;         // see the flag bits below
inline constexpr std::size_t kParamFreqFine = 5;      // MHz, 0-39
inline constexpr std::size_t kParamFreqCoarse = 6;    // steps of 40 MHz
inline constexpr std::size_t kParamReserved = 7;
inline constexpr std::size_t kParamModulation = 8;  // signed tenths of dB (128 reads +12.8)

inline constexpr std::uint8_t kFlagShowDbm = 0x01;
inline constexpr std::uint8_t kFlagShowWatt = 0x02;
inline constexpr std::uint8_t kFlagLowFrequencyCal = 0x20;

// Frequency = P5 + 40 x P6 above a base of 100 MHz (low-frequency calibration) or 700 MHz.
inline constexpr int kFrequencyCoarseStepMHz = 40;
inline constexpr int kLowFrequencyBaseMHz = 100;
inline constexpr int kStandardFrequencyBaseMHz = 700;
