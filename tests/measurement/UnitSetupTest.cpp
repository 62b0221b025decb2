/*
 * Checks the way from typed setup values to the parameter block written to a unit. Entries are
 * parsed into a cable-loss byte and a whole frequency, a rule decides whether the low-frequency
 * question has to be asked, and ComposeSetupBlock packs the values or returns nothing for a
 * frequency out of range. The block read back afterwards is compared by its frequency bytes.
 */
#include <gtest/gtest.h>

#include "measurement/UnitSetup.h"

namespace {

constexpr UnitParamHead kHead = {0x12, 0x13, 0x25};

}  // namespace

TEST(UnitSetup, CableLossEntryToTenthsByte)
{
    // Only 0.0 to 25.5 dB fit the unit's byte; other values are refused before anything is
    // written, so their byte is never used.
    struct Case {
        const char* text;
        float value;
        int byte;
        bool inRange;
    };
    // Tenths are rounded to the nearest: 2.56 gives 26. As a float 2.55 is slightly below 2.55, so
    // it gives 25; multiplied in float precision it would become exactly 25.5. The range is tested
    // on the value and not on the rounded byte, so -0.01 is refused although it would round to 0.
    const Case cases[] = {
        {"2.5", 2.5f, 25, true},     {"2.56", 2.56f, 26, true}, {"2.55", 2.55f, 25, true},
        {"0", 0.0f, 0, true},        {"abc", 0.0f, 0, true},    {"25.5", 25.5f, 255, true},
        {"25.55", 25.55f, 0, false}, {"30", 30.0f, 0, false},   {"-1", -1.0f, 0, false},
        {"-0.01", -0.01f, 0, false}, {"1e30", 1e30f, 0, false},
    };
    for (const Case& c : cases) {
        const CableLossEntry entry = ParseCableLoss(c.text);
        EXPECT_EQ(entry.value, c.value) << c.text;
        EXPECT_EQ(entry.inRange, c.inRange) << c.text;
        if (c.inRange) {
            EXPECT_EQ(entry.tenthsByte, c.byte) << c.text;
        }
    }
}

TEST(UnitSetup, FrequencyEntryIsTruncated)
{
    // The fraction is dropped towards zero, also for negative entries. Leading blanks and trailing
    // letters are ignored, and text without a number gives 0.
    EXPECT_EQ(ParseFrequency("915.7"), 915);
    EXPECT_EQ(ParseFrequency(" 700MHz"), 700);
    EXPECT_EQ(ParseFrequency("-5.9"), -5);
    EXPECT_EQ(ParseFrequency("abc"), 0);
}

TEST(UnitSetup, LowFrequencyQuestion)
{
    // The question arises from 150 to 699 MHz while the low-frequency calibration is off. Outside
    // of that the answer would change nothing: 149 and 2701 are refused with either setting.
    EXPECT_TRUE(NeedsLowFrequencyQuestion(150, false));
    EXPECT_TRUE(NeedsLowFrequencyQuestion(699, false));
    EXPECT_FALSE(NeedsLowFrequencyQuestion(149, false));
    EXPECT_FALSE(NeedsLowFrequencyQuestion(700, false));
    EXPECT_FALSE(NeedsLowFrequencyQuestion(2701, false));
    EXPECT_FALSE(NeedsLowFrequencyQuestion(300, true));
}

TEST(UnitSetup, FrequencyBytesAndRange)
{
    struct Case {
        int frequency;
        bool lowFreqCal;
        bool inRange;
        int fine;
        int coarse;
    };
    // The base is 700, or 100 with the calibration, and the distance from it is split into 40 MHz
    // steps and a rest: 915 - 700 = 215 = 5 × 40 + 15, and 699 - 100 = 599 = 14 × 40 + 39. The
    // base of 100 can be encoded but is refused, since the lowest frequency accepted is 150.
    const Case cases[] = {
        {700, false, true, 0, 0},   {2700, false, true, 0, 50}, {915, false, true, 15, 5},
        {2701, false, false, 0, 0}, {149, false, false, 0, 0},  {699, false, false, 0, 0},
        {699, true, true, 39, 14},  {150, true, true, 10, 1},   {100, true, false, 0, 0},
        {2700, true, true, 0, 65},  {2701, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto block = ComposeSetupBlock(kHead, 25, false, false, c.lowFreqCal, c.frequency);
        ASSERT_EQ(block.has_value(), c.inRange) << c.frequency << " " << c.lowFreqCal;
        // A refused frequency has no block, and reading an empty optional is undefined.
        if (!block) {
            continue;
        }
        EXPECT_EQ((*block)[kParamFreqFine], c.fine) << c.frequency;
        EXPECT_EQ((*block)[kParamFreqCoarse], c.coarse) << c.frequency;
        EXPECT_EQ((*block)[kParamFlags], c.lowFreqCal ? 0x20 : 0x00) << c.frequency;
    }
}

TEST(UnitSetup, WholeBlock)
{
    const auto block = ComposeSetupBlock(kHead, 246, true, true, true, 150);
    ASSERT_TRUE(block);
    // Byte order: the three head bytes unchanged, cable loss, flags, fine, coarse and two zeros.
    // The flags 0x23 combine dBm 0x01, watt 0x02 and low-frequency 0x20.
    EXPECT_EQ(*block, (UnitParameterBlock{0x12, 0x13, 0x25, 246, 0x23, 10, 1, 0, 0}));
    const auto dbmOnly = ComposeSetupBlock(kHead, 0, true, false, false, 700);
    ASSERT_TRUE(dbmOnly);
    EXPECT_EQ((*dbmOnly)[kParamFlags], kFlagShowDbm);
}

TEST(UnitSetup, ReadBackComparesTheFrequencyBytesOnly)
{
    const UnitParameterBlock written = {1, 2, 3, 4, 5, 6, 7, 0, 0};
    UnitParameterBlock readBack = written;
    readBack[kParamCableLoss] = 99;
    EXPECT_TRUE(FrequencyBytesMatch(written, readBack));
    readBack[kParamFreqCoarse] = 8;
    EXPECT_FALSE(FrequencyBytesMatch(written, readBack));
    // Starting again from the written block leaves the fine byte as the one difference.
    readBack = written;
    readBack[kParamFreqFine] = 0;
    EXPECT_FALSE(FrequencyBytesMatch(written, readBack));
}
