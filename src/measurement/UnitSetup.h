// The operator's entries of the Unit Setup panel turned into the parameter block that the
// setup command writes into the unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/UnitParameterBlock.h"
#include "measurement/UnitProperties.h"

inline constexpr int kLowestLowFrequency = 150;       // MHz, with the low-frequency calibration
inline constexpr int kLowestStandardFrequency = 700;  // MHz, without it
inline constexpr int kHighestFrequency = 2700;        // MHz

inline constexpr float kLowestCableLoss = 0.0f;    // dB, inclusive
inline constexpr float kHighestCableLoss = 25.5f;  // dB, inclusive: P3 = 0xFF

// The cable loss entry: the value as entered (single precision), whether P3 can carry it
// (0.0 to 25.5 dB), and the tenths of dB for P3 (rounded, low 8 bits). A text without a
// number counts as 0 dB.
struct CableLossEntry {
    float value;
    std::uint8_t tenthsByte;
    bool inRange;
};
CableLossEntry ParseCableLoss(const std::string& text);
// The same for a value given as a number.
CableLossEntry CableLossOf(float value);

// A setup as a front end asks for it, in numbers: what the unit is to hold.
struct UnitSettingsRequest {
    int frequencyMHz = 0;
    double cableLossDb = 0.0;
    bool showDbm = false;
    bool showWatt = false;
    // Whether the unit is calibrated for low frequencies (as the unit holds it, or as the
    // operator answered when asked).
    bool lowFreqCal = false;
};

// The frequency entry in whole MHz, truncated toward zero ("915.7" -> 915). A text without
// a number gives 0, which no range accepts.
int ParseFrequency(const std::string& text);

// Whether the operator must be asked if the unit is calibrated for low frequencies before
// the frequency can be judged: only a unit not known as such, with 150 … 699 MHz.
bool NeedsLowFrequencyQuestion(int frequency, bool lowFreqCal);

// The offset from the frequency base that P5/P6 carry, or nullopt when the frequency lies
// outside the unit's range (150 … 2700 MHz low-frequency calibrated, else 700 … 2700).
std::optional<int> FrequencyOffset(int frequency, bool lowFreqCal);

// The block to write: the head read at connection, the cable loss byte, the display and
// calibration flags, the frequency; P7 and the modulation factor P8 are 0 (every setup
// resets the unit's modulation factor). nullopt when the frequency is out of range.
std::optional<UnitParameterBlock> ComposeSetupBlock(const UnitParamHead& head,
                                                    std::uint8_t cableLossByte, bool showDbm,
                                                    bool showWatt, bool lowFreqCal, int frequency);

// Whether the block read back carries the frequency that was written (P5 and P6).
bool FrequencyBytesMatch(const UnitParameterBlock& written, const UnitParameterBlock& readBack);
