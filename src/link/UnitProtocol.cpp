/*
 * Turns raw frame and parameter block bytes into physical values by fixed scale factors, keeping
 * no state. Only the reading decoder can refuse its input; the block functions work on an array of
 * fixed size and give a figure for whatever bytes it holds.
 */
#include "link/UnitProtocol.h"

namespace {

constexpr double kBatteryPerStep = 4.0;
constexpr double kPowerTenthsPerDbm = 10.0;
constexpr double kTemperaturePerStep = 5.0 * 0.25;
constexpr double kTemperatureOffset = -50.0;

constexpr double kTenthsPerUnit = 10.0;
// Above this the modulation byte is a negative number; 128 itself stays +12.8 dB.
constexpr int kLargestPositiveModulation = 128;
constexpr int kByteRange = 256;

}  // namespace

std::optional<UnitReading> DecodeReadingFrame(const std::uint8_t* frame, std::size_t length)
{
    if (frame == nullptr || length < kReadingFrameLength || frame[0] != kOpcodeReading) {
        return std::nullopt;
    }
    // The power is sent low byte first and is signed, so bytes 0x85 0xFF form 0xFF85, which is
    // -123 and reads -12.3 dBm.
    const auto rawPower = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(frame[2] | (static_cast<unsigned>(frame[3]) << 8)));
    UnitReading reading;
    reading.battery = frame[1] * kBatteryPerStep;
    reading.power = rawPower / kPowerTenthsPerDbm;
    reading.temperature = frame[4] * kTemperaturePerStep + kTemperatureOffset;
    return reading;
}

int ParameterFrequencyMHz(const UnitParameterBlock& block)
{
    const bool lowFrequency = (block[kParamFlags] & kFlagLowFrequencyCal) != 0;
    // With the low-frequency flag clear, P5 = 20 and P6 = 5 give 20 + 200 + 700 = 920 MHz.
    return block[kParamFreqFine] + kFrequencyCoarseStepMHz * block[kParamFreqCoarse] +
           (lowFrequency ? kLowFrequencyBaseMHz : kStandardFrequencyBaseMHz);
}

double ParameterCableLossDb(const UnitParameterBlock& block)
{
    return block[kParamCableLoss] / kTenthsPerUnit;
}

double ParameterModulationDb(const UnitParameterBlock& block)
{
    int value = block[kParamModulation];
    if (value > kLargestPositiveModulation) {
        value -= kByteRange;
    }
    return value / kTenthsPerUnit;
}
