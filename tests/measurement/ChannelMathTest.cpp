// Readings derived from two channels, against hand computations from linear powers.
#include <gtest/gtest.h>

#include <cmath>

#include "measurement/ChannelMath.h"

TEST(ChannelMath, FunctionsOfTwoPowers)
{
    // A forward 10 W (40 dBm), B reflected 0.4 W (26.02 dBm): rho = sqrt(0.04) = 0.2,
    // SWR = 1.2 / 0.8 = 1.5, return loss = 10 log10(25) = 13.98 dB.
    struct Case {
        MathFunction function;
        double a;
        double b;
        bool linear;
        std::optional<double> result;
    };
    const Case cases[] = {
        {MathFunction::Ratio, 10.0, 0.4, false, 10.0 * std::log10(25.0)},
        {MathFunction::Ratio, 10.0, 0.4, true, 25.0},
        {MathFunction::Ratio, 1e-3, 1e-2, true, 0.1},
        {MathFunction::ReturnLoss, 10.0, 0.4, false, 10.0 * std::log10(25.0)},
        {MathFunction::ReturnLoss, 0.4, 10.0, false, -10.0 * std::log10(25.0)},
        {MathFunction::Reflection, 10.0, 0.4, false, 0.2},
        {MathFunction::Swr, 10.0, 0.4, false, 1.5},
        {MathFunction::Swr, 1.0, 1.0, false, std::nullopt},   // rho = 1: total reflection
        {MathFunction::Swr, 1.0, 2.0, false, std::nullopt},   // rho > 1
        {MathFunction::Reflection, 1.0, 4.0, false, 2.0},     // shown, however odd
        {MathFunction::Ratio, 0.0, 1.0, false, std::nullopt},  // no usable power
        {MathFunction::Ratio, 1.0, NAN, false, std::nullopt},
        {MathFunction::Channel, 1.0, 1.0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.function));
        const std::optional<double> result = EvaluateMath(c.function, c.a, c.b, c.linear);
        ASSERT_EQ(result.has_value(), c.result.has_value());
        if (result) {
            EXPECT_NEAR(*result, *c.result, 1e-12);
        }
    }
}
