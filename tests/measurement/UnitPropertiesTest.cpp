/*
 * Checks how a unit's parameter bytes and an optional calibration text are decoded into one set of
 * properties. Block builds the bytes, and DecodeUnitProperties receives them with the text and a
 * flag telling whether that text was read. If the text holds calibration numbers, they decide
 * date, firmware and low-frequency flag, and a disagreement with the block is reported; otherwise
 * the block decides. The remaining settings come from the block in either case.
 */
#include <gtest/gtest.h>

#include "measurement/UnitProperties.h"

namespace {

UnitParameterBlock Block(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::uint8_t p4 = 0)
{
    // The braces zero the bytes that are not set here, so a case depends on nothing but its
    // arguments.
    UnitParameterBlock block{};
    block[kParamCalDay] = p0;
    block[kParamCalMonthYear] = p1;
    block[kParamFirmware] = p2;
    block[kParamFlags] = p4;
    return block;
}

}  // namespace

TEST(UnitProperties, MakerUnitsTakeDateAndFirmwareFromTheBlock)
{
    // Without an identity, or with the maker's name in it, the block is the authority.
    for (const auto& [identityRead, manufacturer] :
         {std::pair{false, "18 3 2009 2.01 1"}, std::pair{true, "Quenmark GmbH"}}) {
        const UnitProperties p =
            DecodeUnitProperties(Block(0x12, 0x13, 0x25), identityRead, manufacturer);
        // In 0x13 the low four bits are the month, 3, and the high four bits the years since 2007:
        // 2007 + 1 = 2008. The numbers in the first text, 2009 and 2.01, are ignored because that
        // text counts as not read.
        EXPECT_EQ(p.calDate, (CalibrationDate{18, 3, 2008}));
        // The firmware byte holds the major number in its upper three bits and the minor in the
        // lower five: 0x25 is 001 00101, so 1 and 5.
        EXPECT_EQ(p.firmware, (FirmwareVersion{1, 5}));
        EXPECT_DOUBLE_EQ(p.firmware.Number(), 1.05);
        EXPECT_EQ(p.paramHead, (UnitParamHead{0x12, 0x13, 0x25}));
        EXPECT_FALSE(p.parameterMismatch);
    }
    // Only bits 0-4 of P0 are the day; month 13 is kept as the unit tells it.
    EXPECT_EQ(DecodeUnitProperties(Block(0xF2, 0x0D, 0x00), false, "").calDate,
              (CalibrationDate{18, 13, 2007}));
}

TEST(UnitProperties, SettingsFromTheBlock)
{
    UnitParameterBlock block = Block(1, 0x11, 0x20, 0x21);
    block[kParamCableLoss] = 25;
    block[kParamFreqFine] = 10;
    block[kParamFreqCoarse] = 5;
    block[kParamModulation] = 0xFB;
    const UnitProperties p = DecodeUnitProperties(block, false, "");
    // Coarse steps are 40 MHz, and flag 0x20 moves the base from 700 down to 100: 100 + 5 × 40 +
    // 10 = 310. Without the flag the same bytes give 910 below.
    EXPECT_EQ(p.frequencyMHz, 310);
    EXPECT_DOUBLE_EQ(p.FrequencyHz(), 310e6);
    EXPECT_EQ(p.lowestFrequencyMHz, 100);
    EXPECT_EQ(p.highestFrequencyMHz, 2700);
    EXPECT_TRUE(p.showDbm);
    EXPECT_FALSE(p.showWatt);
    EXPECT_TRUE(p.lowFreqCal);
    EXPECT_DOUBLE_EQ(p.cableLossDb, 2.5);
    // A signed byte in tenths: 0xFB is -5, so -0.5 dB.
    EXPECT_DOUBLE_EQ(p.modulationDb, -0.5);

    block[kParamFlags] = kFlagShowWatt;
    block[kParamModulation] = 0x80;
    const UnitProperties standard = DecodeUnitProperties(block, false, "");
    EXPECT_EQ(standard.frequencyMHz, 910);
    EXPECT_EQ(standard.lowestFrequencyMHz, 700);
    EXPECT_TRUE(standard.showWatt);
    // 0x80 is the exception to the signed reading and stands for +12.8; from 0x81, which is -127,
    // the values are negative.
    EXPECT_DOUBLE_EQ(standard.modulationDb, 12.8);
    block[kParamModulation] = 0x81;
    EXPECT_DOUBLE_EQ(DecodeUnitProperties(block, false, "").modulationDb, -12.7);
}

TEST(UnitProperties, CalibrationNumbersAreTheAuthority)
{
    const UnitProperties agreeing =
        DecodeUnitProperties(Block(0x12, 0x13, 0x00, 0x20), true, "18 3 2008 1.05 2");
    // The block's firmware byte is 0x00 here and the text says 1.05, yet no mismatch is reported:
    // the firmware is not part of the comparison.
    EXPECT_FALSE(agreeing.parameterMismatch);
    EXPECT_EQ(agreeing.calDate, (CalibrationDate{18, 3, 2008}));
    EXPECT_EQ(agreeing.paramHead, (UnitParamHead{0x12, 0x13, 0x25}));
    EXPECT_EQ(agreeing.firmware, (FirmwareVersion{1, 5}));
    EXPECT_TRUE(agreeing.lowFreqCal);

    // The block lacks the low-frequency flag: reported, and the text's flag is used.
    const UnitProperties missingFlag =
        DecodeUnitProperties(Block(0x12, 0x13, 0x00, 0x00), true, "18 3 2008 1.05 2");
    EXPECT_TRUE(missingFlag.parameterMismatch);
    EXPECT_TRUE(missingFlag.lowFreqCal);
    // The base follows the flag finally used, not the block's own: 100 MHz with zero frequency
    // bytes.
    EXPECT_EQ(missingFlag.frequencyMHz, 100);

    const UnitProperties otherDate =
        DecodeUnitProperties(Block(0x12, 0x13, 0x00), true, "  7 11 2010 2.10 1");
    EXPECT_TRUE(otherDate.parameterMismatch);
    EXPECT_EQ(otherDate.calDate, (CalibrationDate{7, 11, 2010}));
    // The head is packed again from the text: 2010 is 3 years after 2007 and the month is 11,
    // giving 0x3B; firmware 2.10 gives 010 01010, which is 0x4A.
    EXPECT_EQ(otherDate.paramHead, (UnitParamHead{7, 0x3B, 0x4A}));
    EXPECT_FALSE(otherDate.lowFreqCal);
}

TEST(UnitProperties, MissingOrWildCalibrationNumbersGiveDefinedValues)
{
    const UnitProperties partial = DecodeUnitProperties(Block(0x12, 0x13, 0x25), true, "18 3");
    EXPECT_EQ(partial.calDate, (CalibrationDate{18, 3, 0}));
    EXPECT_EQ(partial.firmware, (FirmwareVersion{0, 0}));
    // Absent numbers read as 0. Year 0 is 2007 below the base, and the low four bits of -2007 are
    // 9, hence 0x93.
    EXPECT_EQ(partial.paramHead, (UnitParamHead{0x12, 0x93, 0x00}));
    EXPECT_TRUE(partial.parameterMismatch);

    // Text that does not begin with a number reads as zeros, and the percent signs are ordinary
    // characters.
    const UnitProperties text = DecodeUnitProperties(Block(0, 0, 0), true, "%s%n%s ACME");
    EXPECT_EQ(text.calDate, (CalibrationDate{0, 0, 0}));
    EXPECT_TRUE(text.parameterMismatch);

    const UnitProperties huge =
        DecodeUnitProperties(Block(0, 0, 0), true, "99999999999 -99999999999 -2147483648 1e30 2");
    // Numbers too large for an int stop at its limits. The minimum is written as a subtraction
    // because 2147483648 itself does not fit an int. The last number, 2, is still reached behind
    // 1e30.
    EXPECT_EQ(huge.calDate, (CalibrationDate{2147483647, -2147483647 - 1, -2147483647 - 1}));
    EXPECT_TRUE(huge.lowFreqCal);
}
