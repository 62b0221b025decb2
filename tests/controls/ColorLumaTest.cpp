/*
 * Checks luma adjustment and the conversion between RGB and HLS against fixed results.
 */
#include <gtest/gtest.h>

#include "controls/ColorLuma.h"

namespace {

constexpr Rgb kThumbBase{200, 200, 240};

// Scaled amounts are thousandths of the way to white or, if negative, to black. The base's luma,
// midway between its lowest and highest channel, is 220 of 255. An amount of 500 lifts it to about
// 237, midway between 226 and 248; -333 lowers it to about 147, midway between 86 and 209.
TEST(ColorLuma, ThumbOutlineAndHighlightFromTheBaseColour)
{
    EXPECT_EQ(ColorAdjustLuma(kThumbBase, -333, true), (Rgb{86, 86, 209}));
    EXPECT_EQ(ColorAdjustLuma(kThumbBase, 500, true), (Rgb{226, 226, 248}));
}

TEST(ColorLuma, ExtremesAndZero)
{
    struct Case {
        Rgb in;
        int amount;
        bool scaled;
        Rgb out;
    };
    const Case cases[] = {
        {kThumbBase, 0, true, kThumbBase},                // no change, no round trip loss
        {kThumbBase, 1000, true, {255, 255, 255}},        // all the way up
        {kThumbBase, -1000, true, {0, 0, 0}},             // all the way down
        {kThumbBase, 2000000000, true, {255, 255, 255}},  // huge amounts are bounded
        {kThumbBase, -2000000000, false, {0, 0, 0}},
        {{128, 128, 128}, 500, true, {191, 191, 191}},  // greys stay grey
    };
    for (const Case& c : cases) {
        const Rgb out = ColorAdjustLuma(c.in, c.amount, c.scaled);
        EXPECT_EQ(out, c.out) << c.amount << " -> " << int(out.r) << "," << int(out.g) << ","
                              << int(out.b);
    }
}

// Exact equality means that rounding in the two conversions must cancel out for these colours.
TEST(ColorLuma, HlsRoundTripKeepsPrimaryColours)
{
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 128}, {0, 128, 128}};
    for (const Rgb& c : colours) {
        const Rgb back = HlsToRgb(RgbToHls(c));
        EXPECT_EQ(back, c) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

}  // namespace
