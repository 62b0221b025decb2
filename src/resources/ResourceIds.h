// Numeric identifiers of the meter program's bitmaps and icons. The view and the controls ask
// for pictures by these numbers.
#pragma once

// Toolbar strip: two 16 x 15 buttons, print and about.
inline constexpr int kBitmapToolbar = 128;
// Command buttons: each has a raised (normal) and a sunken (pressed) picture.
inline constexpr int kBitmapSetupPressed = 131;
inline constexpr int kBitmapSetupNormal = 132;
// Check strip of the check image button: three 100 x 20 frames.
inline constexpr int kBitmapCheckStrip = 133;
// Measurement faces and battery gauge.
inline constexpr int kBitmapWattFace = 135;
inline constexpr int kBitmapDbmFace = 136;
inline constexpr int kBitmapThermometerFace = 137;
// Slider backgrounds: plain groove, and groove with marker and tick marks.
inline constexpr int kBitmapSliderPlain = 139;
inline constexpr int kBitmapSliderTicked = 140;
inline constexpr int kBitmapPausePressed = 141;
inline constexpr int kBitmapPauseNormal = 142;
inline constexpr int kBitmapPlayPressed = 143;
inline constexpr int kBitmapPlayNormal = 144;
inline constexpr int kBitmapStopPressed = 145;
inline constexpr int kBitmapStopNormal = 146;
inline constexpr int kBitmapConnectPressed = 147;
inline constexpr int kBitmapConnectNormal = 148;
inline constexpr int kBitmapBatteryGauge = 149;
inline constexpr int kBitmapSavePressed = 151;
inline constexpr int kBitmapSaveNormal = 152;

inline constexpr int kIconApplication = 128;
inline constexpr int kIconDocument = 129;
