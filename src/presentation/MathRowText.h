// What the math row of the All Units window shows: one function of two units' present powers,
// A and B, worked out from linear powers. A side without a present reading shows a dash,
// never a figure from an older reading.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "measurement/ChannelMath.h"

// The functions the row offers, in the order of its list.
enum class MathRowFunction : int {
    RatioDb,      // A/B in dB: A dBm minus B dBm
    RatioLinear,  // A/B as a plain ratio of the powers
    ReturnLoss,   // dB, with A the forward and B the reflected power of a directional coupler
    Reflection,   // rho = sqrt(P_B / P_A)
    Swr,          // (1 + rho) / (1 - rho)
};
inline constexpr int kMathRowFunctionCount = 5;

// The names of the functions as the row's list shows them, in the order of MathRowFunction.
const std::array<std::string, kMathRowFunctionCount>& MathRowFunctionNames();

// The figure of `function` for the present powers of A and B in watts (none: that side has
// no present reading): dB with one decimal and the unit ("3.0 dB"), the linear ratio with
// three significant digits, rho with three decimals and the SWR with two. A dash where the
// function has no value (a side without a reading, rho >= 1 for the SWR).
std::string MathRowText(MathRowFunction function, std::optional<double> powerAWatt,
                        std::optional<double> powerBWatt);
