// Derived readings between two channels, as bench power meters offer them: the ratio of
// two powers (in dB or linear), and for a directional coupler with A forward and B reflected
// the return loss, the reflection coefficient and the standing wave ratio. Every figure is
// worked out from linear powers.
#pragma once

#include <optional>

enum class MathFunction {
    Channel,     // a channel's own reading
    Ratio,       // A/B: dB (A dBm minus B dBm), or linear
    ReturnLoss,  // dB: A minus B, positive when A is stronger
    Reflection,  // rho = sqrt(P_B / P_A)
    Swr,         // (1 + rho) / (1 - rho), none for rho >= 1
};

// What a calculation block shows: a channel, or a function of two channels.
struct MathExpression {
    MathFunction function = MathFunction::Channel;
    int a = 1;  // the channel, or side A
    int b = 0;  // side B (0 for a plain channel)
    bool operator==(const MathExpression&) const = default;
};

// The function of A and B (powers in watts, both above zero); `linear` asks for the ratio
// as a linear figure instead of dB. None where the function is not defined (SWR for
// rho >= 1) or the powers are not usable.
std::optional<double> EvaluateMath(MathFunction function, double powerAWatt, double powerBWatt,
                                   bool linear = false);
