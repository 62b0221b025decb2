/*
 * Converts the operator's cable loss and frequency entries into the bytes of a parameter block.
 * Both the question about low-frequency calibration and the range check work on whole MHz, and
 * ComposeSetupBlock yields a block only if FrequencyOffset accepts the frequency. The cable loss
 * byte is taken as given, so its inRange flag has to be consulted before composing.
 */
#include "measurement/UnitSetup.h"

#include "measurement/NumberEntry.h"
#include "measurement/NumericHelpers.h"

namespace {

constexpr double kTenthsPerDb = 10.0;
constexpr int kHighestQuestionFrequency = kLowestStandardFrequency - 1;

}  // namespace

CableLossEntry ParseCableLoss(const std::string& text)
{
    return CableLossOf(ScanFloat(text));
}

CableLossEntry CableLossOf(float value)
{
    const int tenths = ScaleAndRound(value, kTenthsPerDb);
    // Only the low 8 bits are kept, so the byte means something only when inRange is true: 25.5 dB
    // gives 255, but 25.6 dB gives 256, which wraps to 0.
    return {value, static_cast<std::uint8_t>(static_cast<unsigned>(tenths) & 0xFFu),
            value >= kLowestCableLoss && value <= kHighestCableLoss};
}

int ParseFrequency(const std::string& text)
{
    return TruncateToInt(ScanFloat(text));
}

bool NeedsLowFrequencyQuestion(int frequency, bool lowFreqCal)
{
    // Only here does the answer decide acceptance: 700 MHz and above passes the lower limit either
    // way, and below 150 MHz fails it either way.
    return !lowFreqCal && frequency >= kLowestLowFrequency &&
           frequency <= kHighestQuestionFrequency;
}

std::optional<int> FrequencyOffset(int frequency, bool lowFreqCal)
{
    const int lowest = lowFreqCal ? kLowestLowFrequency : kLowestStandardFrequency;
    if (frequency < lowest || frequency > kHighestFrequency) {
        return std::nullopt;
    }
    // The base is not the lowest accepted frequency: with the low-frequency base of 100 MHz, 150
    // MHz gives offset 50.
    return frequency - (lowFreqCal ? kLowFrequencyBaseMHz : kStandardFrequencyBaseMHz);
}

std::optional<UnitParameterBlock> ComposeSetupBlock(const UnitParamHead& head,
                                                    std::uint8_t cableLossByte, bool showDbm,
                                                    bool showWatt, bool lowFreqCal, int frequency)
{
    const std::optional<int> offset = FrequencyOffset(frequency, lowFreqCal);
    if (!offset) {
        return std::nullopt;
    }
    UnitParameterBlock block{};
    block[kParamCalDay] = head[0];
    block[kParamCalMonthYear] = head[1];
    block[kParamFirmware] = head[2];
    block[kParamCableLoss] = cableLossByte;
    std::uint8_t flags = 0;
    if (showDbm) {
        flags |= kFlagShowDbm;
    }
    if (showWatt) {
        flags |= kFlagShowWatt;
    }
    // This flag must agree with the base used for the offset, because DecodeUnitProperties picks
    // the base from it.
    if (lowFreqCal) {
        flags |= kFlagLowFrequencyCal;
    }
    block[kParamFlags] = flags;
    block[kParamFreqFine] = static_cast<std::uint8_t>(*offset % kFrequencyCoarseStepMHz);
    block[kParamFreqCoarse] = static_cast<std::uint8_t>(*offset / kFrequencyCoarseStepMHz);
    block[kParamReserved] = 0;
    block[kParamModulation] = 0;
    return block;
}

bool FrequencyBytesMatch(const UnitParameterBlock& written, const UnitParameterBlock& readBack)
{
    return written[kParamFreqFine] == readBack[kParamFreqFine] &&
           written[kParamFreqCoarse] == readBack[kParamFreqCoarse];
}
