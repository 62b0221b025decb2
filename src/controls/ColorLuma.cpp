#include "controls/ColorLuma.h"

#include <algorithm>

namespace {

constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
// Hue of a grey, where the hue is undefined: any value would do, this one is customary.
constexpr int kUndefinedHue = kHlsMax * 2 / 3;
constexpr int kScaleDivisor = 1000;

// One channel from the two magic numbers of the HLS to RGB conversion; integer steps with
// rounding so that a round trip lands on the same colours as the classic integer model.
int HueToChannel(int low, int high, int hue)
{
    if (hue < 0) hue += kHlsMax;
    if (hue > kHlsMax) hue -= kHlsMax;
    if (hue < kHlsMax / 6) return low + ((high - low) * hue + kHlsMax / 12) / (kHlsMax / 6);
    if (hue < kHlsMax / 2) return high;
    if (hue < kHlsMax * 2 / 3) {
        return low + ((high - low) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
    }
    return low;
}

std::uint8_t ToChannel(int hlsValue)
{
    const int value = (hlsValue * kRgbMax + kHlsMax / 2) / kHlsMax;
    return static_cast<std::uint8_t>(std::clamp(value, 0, kRgbMax));
}

}  // namespace

Hls RgbToHls(Rgb color)
{
    const int r = color.r;
    const int g = color.g;
    const int b = color.b;
    const int high = std::max({r, g, b});
    const int low = std::min({r, g, b});
    const int sum = high + low;
    Hls hls;
    hls.luminance = (sum * kHlsMax + kRgbMax) / (2 * kRgbMax);
    if (high == low) {
        hls.hue = kUndefinedHue;
        return hls;
    }
    const int spread = high - low;
    if (hls.luminance <= kHlsMax / 2) {
        hls.saturation = (spread * kHlsMax + sum / 2) / sum;
    } else {
        const int rest = 2 * kRgbMax - sum;
        hls.saturation = (spread * kHlsMax + rest / 2) / rest;
    }
    const auto delta = [&](int channel) {
        return ((high - channel) * (kHlsMax / 6) + spread / 2) / spread;
    };
    if (r == high) {
        hls.hue = delta(b) - delta(g);
    } else if (g == high) {
        hls.hue = kHlsMax / 3 + delta(r) - delta(b);
    } else {
        hls.hue = kHlsMax * 2 / 3 + delta(g) - delta(r);
    }
    if (hls.hue < 0) hls.hue += kHlsMax;
    if (hls.hue > kHlsMax) hls.hue -= kHlsMax;
    return hls;
}

Rgb HlsToRgb(Hls color)
{
    const int l = color.luminance;
    const int s = color.saturation;
    if (s == 0) {
        const std::uint8_t grey = ToChannel(l);
        return {grey, grey, grey};
    }
    const int high = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                                      : l + s - (l * s + kHlsMax / 2) / kHlsMax;
    const int low = 2 * l - high;
    return {ToChannel(HueToChannel(low, high, color.hue + kHlsMax / 3)),
            ToChannel(HueToChannel(low, high, color.hue)),
            ToChannel(HueToChannel(low, high, color.hue - kHlsMax / 3))};
}

Rgb ColorAdjustLuma(Rgb color, int amount, bool scaled)
{
    if (amount == 0) return color;
    // Beyond these amounts the result is black or white anyway; the bound keeps the products
    // below in range for any amount.
    amount = scaled ? std::clamp(amount, -kScaleDivisor, kScaleDivisor)
                    : std::clamp(amount, -kHlsMax, kHlsMax);
    Hls hls = RgbToHls(color);
    if (!scaled) {
        hls.luminance += amount;
    } else if (amount < 0) {
        // The share is truncated toward zero before it is taken off.
        hls.luminance += hls.luminance * amount / kScaleDivisor;
    } else {
        hls.luminance += (kHlsMax - hls.luminance) * amount / kScaleDivisor;
    }
    hls.luminance = std::clamp(hls.luminance, 0, kHlsMax);
    return HlsToRgb(hls);
}
