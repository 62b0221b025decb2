#include <gtest/gtest.h>

#include "measurement/UnitProperties.h"

namespace {

UnitParameterBlock Block(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::uint8_t p4 = 0)
{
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
        EXPECT_EQ(p.calDate, "MAR-18-2008");
        EXPECT_EQ(p.firmware, "1. 5");
        EXPECT_EQ(p.paramHead, (UnitParamHead{0x12, 0x13, 0x25}));
        EXPECT_FALSE(p.parameterMismatch);
    }
    // Only bits 0-4 of P0 are the day; month 13 has no name.
    EXPECT_EQ(DecodeUnitProperties(Block(0xF2, 0x0D, 0x00), false, "").calDate, "-18-2007");
}

TEST(UnitProperties, SettingsFromTheBlock)
{
    UnitParameterBlock block = Block(1, 0x11, 0x20, 0x21);
    block[kParamCableLoss] = 25;
    block[kParamFreqFine] = 10;
    block[kParamFreqCoarse] = 5;
    block[kParamModulation] = 0xFB;
    const UnitProperties p = DecodeUnitProperties(block, false, "");
    EXPECT_EQ(p.frequency, 310);
    EXPECT_EQ(p.frequencyText, "310");
    EXPECT_TRUE(p.showDbm);
    EXPECT_FALSE(p.showWatt);
    EXPECT_TRUE(p.lowFreqCal);
    EXPECT_DOUBLE_EQ(p.cableLoss, 2.5);
    EXPECT_EQ(p.cableLossText, "2.5");
    EXPECT_DOUBLE_EQ(p.modulation, -0.5);
    EXPECT_EQ(p.modulationText, "-0.5");

    block[kParamFlags] = kFlagShowWatt;
    block[kParamModulation] = 0x80;
    const UnitProperties standard = DecodeUnitProperties(block, false, "");
    EXPECT_EQ(standard.frequency, 910);
    EXPECT_TRUE(standard.showWatt);
    EXPECT_EQ(standard.modulationText, "12.8");
    block[kParamModulation] = 0x81;
    EXPECT_EQ(DecodeUnitProperties(block, false, "").modulationText, "-12.7");
}

TEST(UnitProperties, CalibrationNumbersAreTheAuthority)
{
    const UnitProperties agreeing =
        DecodeUnitProperties(Block(0x12, 0x13, 0x00, 0x20), true, "18 3 2008 1.05 2");
    EXPECT_FALSE(agreeing.parameterMismatch);
    EXPECT_EQ(agreeing.calDate, "MAR-18-2008");
    EXPECT_EQ(agreeing.paramHead, (UnitParamHead{0x12, 0x13, 0x25}));
    EXPECT_EQ(agreeing.firmware, "1. 5");
    EXPECT_TRUE(agreeing.lowFreqCal);

    // The block lacks the low-frequency flag: reported, and the text's flag is used.
    const UnitProperties missingFlag =
        DecodeUnitProperties(Block(0x12, 0x13, 0x00, 0x00), true, "18 3 2008 1.05 2");
    EXPECT_TRUE(missingFlag.parameterMismatch);
    EXPECT_TRUE(missingFlag.lowFreqCal);
    EXPECT_EQ(missingFlag.frequency, 100);

    const UnitProperties otherDate =
        DecodeUnitProperties(Block(0x12, 0x13, 0x00), true, "  7 11 2010 2.10 1");
    EXPECT_TRUE(otherDate.parameterMismatch);
    EXPECT_EQ(otherDate.calDate, "NOV-7-2010");
    EXPECT_EQ(otherDate.paramHead, (UnitParamHead{7, 0x3B, 0x4A}));
    EXPECT_FALSE(otherDate.lowFreqCal);
}

TEST(UnitProperties, MissingOrWildCalibrationNumbersGiveDefinedValues)
{
    const UnitProperties partial = DecodeUnitProperties(Block(0x12, 0x13, 0x25), true, "18 3");
    EXPECT_EQ(partial.calDate, "MAR-18-0");
    EXPECT_EQ(partial.firmware, "0. 0");
    EXPECT_EQ(partial.paramHead, (UnitParamHead{0x12, 0x93, 0x00}));
    EXPECT_TRUE(partial.parameterMismatch);

    const UnitProperties text = DecodeUnitProperties(Block(0, 0, 0), true, "%s%n%s ACME");
    EXPECT_EQ(text.calDate, "-0-0");
    EXPECT_TRUE(text.parameterMismatch);

    const UnitProperties huge =
        DecodeUnitProperties(Block(0, 0, 0), true, "99999999999 -99999999999 -2147483648 1e30 2");
    EXPECT_EQ(huge.calDate, "-2147483647--2147483648");
    EXPECT_TRUE(huge.lowFreqCal);
}

TEST(UnitProperties, MonthNames)
{
    EXPECT_EQ(MonthName(1), "JAN");
    EXPECT_EQ(MonthName(8), "AUG");
    EXPECT_EQ(MonthName(12), "DEC");
    EXPECT_EQ(MonthName(0), "");
    EXPECT_EQ(MonthName(13), "");
    EXPECT_EQ(MonthName(-1), "");
}
