#include "presentation/MathRowText.h"

#include <cmath>

#include "measurement/TextFormat.h"
#include "presentation/UnitRowText.h"

namespace {

// A ratio is written plainly between these, with an exponent outside them.
constexpr double kSmallestPlainRatio = 1e-4;
constexpr double kLargestPlainRatio = 1e6;

// Negative zero would read "-0.0".
double WithoutNegativeZero(double value)
{
    return value + 0.0;
}

std::string DecibelText(double db)
{
    return FormatText("%.1f dB", WithoutNegativeZero(std::round(db * 10.0) / 10.0));
}

// Three significant digits without an exponent where that stays short.
std::string RatioText(double ratio)
{
    if (ratio < kSmallestPlainRatio || ratio >= kLargestPlainRatio) return FormatText("%.2e", ratio);
    // Rounding to three digits first, so 9.996 becomes "10.0" and not "10.00".
    const int exponent = static_cast<int>(std::floor(std::log10(ratio)));
    const double scale = std::pow(10.0, 2 - exponent);
    const double rounded = std::round(ratio * scale) / scale;
    const int roundedExponent = static_cast<int>(std::floor(std::log10(rounded)));
    const int decimals = roundedExponent >= 2 ? 0 : 2 - roundedExponent;
    return FormatText("%.*f", decimals, rounded);
}

}  // namespace

const std::array<std::string, kMathRowFunctionCount>& MathRowFunctionNames()
{
    static const std::array<std::string, kMathRowFunctionCount> names = {
        "A/B (dB)", "A/B (linear)", "Return loss (dB)", "Reflection coefficient \u03c1", "SWR"};
    return names;
}

std::string MathRowText(MathRowFunction function, std::optional<double> powerAWatt,
                        std::optional<double> powerBWatt)
{
    if (!powerAWatt || !powerBWatt) return kMissingValueText;
    struct Evaluation {
        MathFunction function;
        bool linear;
    };
    Evaluation evaluation{MathFunction::Ratio, false};
    switch (function) {
        case MathRowFunction::RatioDb:
            break;
        case MathRowFunction::RatioLinear:
            evaluation.linear = true;
            break;
        case MathRowFunction::ReturnLoss:
            evaluation.function = MathFunction::ReturnLoss;
            break;
        case MathRowFunction::Reflection:
            evaluation.function = MathFunction::Reflection;
            break;
        case MathRowFunction::Swr:
            evaluation.function = MathFunction::Swr;
            break;
    }
    const std::optional<double> value =
        EvaluateMath(evaluation.function, *powerAWatt, *powerBWatt, evaluation.linear);
    if (!value) return kMissingValueText;
    switch (function) {
        case MathRowFunction::RatioDb:
        case MathRowFunction::ReturnLoss:
            return DecibelText(*value);
        case MathRowFunction::RatioLinear:
            return RatioText(*value);
        case MathRowFunction::Reflection:
            return FormatText("%.3f", *value);
        case MathRowFunction::Swr:
            return FormatText("%.2f", *value);
    }
    return kMissingValueText;
}
