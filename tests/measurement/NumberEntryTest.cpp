/*
 * Checks how typed numbers become floats and then ints, and how the largest and smallest of an
 * array are found. ScanFloat reads the leading number of a text, ScaleAndRound multiplies such a
 * value and rounds it by the rule that the RoundToInt tests pin down. Input out of range or not a
 * number has a defined result throughout.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>

#include "measurement/NumberEntry.h"
#include "measurement/NumericHelpers.h"

TEST(ScanFloat, ReadsLeadingNumberLikeAFloatScan)
{
    struct Case {
        const char* text;
        float value;
        bool parsed;
    };
    const Case cases[] = {
        {"12abc", 12.0f, true}, {"  \t2.5 dB", 2.5f, true}, {"-3", -3.0f, true},
        {"+1.5", 1.5f, true},   {".5", 0.5f, true},         {"1e3", 1000.0f, true},
        {"abc", 0.0f, false},   {"", 0.0f, false},          {"   ", 0.0f, false},
        {"-", 0.0f, false},     {"nan", 0.0f, false},       {"1,5", 1.0f, true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves the flag unwritten
        // fails.
        bool parsed = !c.parsed;
        EXPECT_FLOAT_EQ(ScanFloat(c.text, &parsed), c.value) << c.text;
        EXPECT_EQ(parsed, c.parsed) << c.text;
    }
}

TEST(ScanFloat, KeepsSinglePrecisionAndReportsTheEnd)
{
    // 2.55 has no exact float; the entry is the float just below it.
    EXPECT_EQ(ScanFloat("2.55"), 2.55f);
    std::size_t end = 0;
    bool parsed = false;
    // Starts on the space at index 4, skips it and reads "1.05" from 5 to 8; end is one past the
    // number.
    EXPECT_FLOAT_EQ(ScanFloatAt("18 3 1.05 2", 4, &end, &parsed), 1.05f);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(end, 9u);
    // A start beyond the text reads nothing and comes back unchanged as the end.
    EXPECT_EQ(ScanFloatAt("ab", 5, &end, &parsed), 0.0f);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(end, 5u);
}

TEST(ScaleAndRound, RoundsTheScaledSinglePrecisionValue)
{
    EXPECT_EQ(ScaleAndRound(2.5f, 10), 25);
    // The product does not exceed 25.5, so it stays 25; 2.56 gives 25.6 and goes up to 26.
    EXPECT_EQ(ScaleAndRound(2.55f, 10), 25);
    EXPECT_EQ(ScaleAndRound(2.56f, 10), 26);
    EXPECT_EQ(ScaleAndRound(-1.0f, 10), -10);
    EXPECT_EQ(ScaleAndRound(0.999f, 1000), 999);
    EXPECT_EQ(ScaleAndRound(3600.5f, 1000), 3600500);
}

// The value is cut toward zero and raised by one only if the fraction left is above 0.5. Exactly
// one half stays down, and negative values are never raised: -2.7 leaves -0.7 and gives -2.
TEST(RoundToInt, TruncatesAndRaisesAboveOneHalf)
{
    EXPECT_EQ(RoundToInt(2.5), 2);
    EXPECT_EQ(RoundToInt(2.51), 3);
    EXPECT_EQ(RoundToInt(-2.7), -2);
    EXPECT_EQ(RoundToInt(-0.4), 0);
    EXPECT_EQ(RoundToInt(7.0), 7);
}

// Converting a double outside the int range is undefined in C++, so such values are held at the
// nearest limit and NaN becomes 0.
TEST(RoundToInt, SaturatesOutsideTheIntRange)
{
    EXPECT_EQ(RoundToInt(1e30), INT_MAX);
    EXPECT_EQ(RoundToInt(-1e30), INT_MIN);
    EXPECT_EQ(RoundToInt(__builtin_nan("")), 0);
    EXPECT_EQ(ScaleAndRound(1e30f, 10), INT_MAX);
    EXPECT_EQ(TruncateToInt(-1e300), INT_MIN);
}

TEST(MaxMinOfArray, LookOnlyAtTheFirstCountValues)
{
    const std::array<double, 5> values = {3.0, -1.0, 7.5, 2.0, 99.0};
    EXPECT_EQ(MaxOfArray(values.data(), 4), 7.5);
    EXPECT_EQ(MinOfArray(values.data(), 4), -1.0);
    EXPECT_EQ(MaxOfArray(values.data(), 1), 3.0);
    // A count of 0 still returns the first value, so the array may not be empty.
    EXPECT_EQ(MinOfArray(values.data(), 0), 3.0);
}

// Comparisons with NaN are false, so a leading NaN taken as the starting value would never be
// replaced. It has to be skipped; NaN comes back only if there is no number at all.
TEST(MaxMinOfArray, PassOverValuesThatAreNoNumber)
{
    const double gap = __builtin_nan("");
    const std::array<double, 4> values = {gap, 4.0, gap, -2.0};
    EXPECT_EQ(MaxOfArray(values.data(), 4), 4.0);
    EXPECT_EQ(MinOfArray(values.data(), 4), -2.0);
    const std::array<double, 2> gaps = {gap, gap};
    EXPECT_TRUE(std::isnan(MaxOfArray(gaps.data(), 2)));
    EXPECT_TRUE(std::isnan(MinOfArray(gaps.data(), 2)));
}
