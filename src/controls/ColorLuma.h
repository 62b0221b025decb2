// Luminance adjustment of a colour in a hue/luminance/saturation model whose three
// components run from 0 to 240, the model the slider's thumb colours are defined in.
#pragma once

#include <cstdint>

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Hls {
    int hue = 0;         // 0..240
    int luminance = 0;   // 0..240
    int saturation = 0;  // 0..240
};

Hls RgbToHls(Rgb color);
Rgb HlsToRgb(Hls color);

// Scaled: `amount` in thousandths; negative lowers the luminance by that share of itself,
// positive raises it by that share of what is left up to 240. Not scaled: `amount` is added
// to the luminance. Hue and saturation stay; the luminance is kept within 0..240.
Rgb ColorAdjustLuma(Rgb color, int amount, bool scaled);
