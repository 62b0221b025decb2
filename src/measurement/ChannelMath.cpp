/*
 * Works out a derived figure from two linear powers, giving none when the powers or the function
 * allow no figure.
 */
#include "measurement/ChannelMath.h"

#include <cmath>

std::optional<double> EvaluateMath(MathFunction function, double powerAWatt, double powerBWatt,
                                   bool linear)
{
    // Testing !(x > 0.0) instead of x <= 0.0 also refuses NaN, for which every comparison is
    // false.
    if (!(powerAWatt > 0.0) || !(powerBWatt > 0.0) || !std::isfinite(powerAWatt) ||
        !std::isfinite(powerBWatt))
        return std::nullopt;
    const double ratio = powerAWatt / powerBWatt;
    switch (function) {
        case MathFunction::Channel:
            return std::nullopt;
        case MathFunction::Ratio:
            return linear ? ratio : 10.0 * std::log10(ratio);
        case MathFunction::ReturnLoss:
            return 10.0 * std::log10(ratio);
        case MathFunction::Reflection:
            return std::sqrt(powerBWatt / powerAWatt);
        case MathFunction::Swr: {
            const double rho = std::sqrt(powerBWatt / powerAWatt);
            // At rho = 1 the division below would be by zero. Powers of 4 W and 1 W give rho 0.5
            // and an SWR of 3.
            if (rho >= 1.0) return std::nullopt;
            return (1.0 + rho) / (1.0 - rho);
        }
    }
    return std::nullopt;
}
