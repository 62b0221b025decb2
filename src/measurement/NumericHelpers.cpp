/*
 * Array extremes that pass over NaN, and conversions from double to int that are defined for every
 * input. RoundToInt builds on TruncateToInt and relies on its saturation.
 */
#include "measurement/NumericHelpers.h"

#include <cmath>
#include <limits>

double MaxOfArray(const double* values, int count)
{
    // Read before count is looked at, so the array must hold at least one value.
    double result = values[0];
    for (int i = 1; i < count; ++i) {
        // Comparisons with NaN are false, so a NaN at the start would stay the result without the
        // second test.
        if (values[i] > result || std::isnan(result)) {
            result = values[i];
        }
    }
    return result;
}

double MinOfArray(const double* values, int count)
{
    double result = values[0];
    for (int i = 1; i < count; ++i) {
        if (values[i] < result || std::isnan(result)) {
            result = values[i];
        }
    }
    return result;
}

int TruncateToInt(double x)
{
    // Converting a double outside the int range is undefined, and operator input such as
    // "1e30" or "inf" reaches here.
    constexpr double kIntMax = std::numeric_limits<int>::max();
    constexpr double kIntMin = std::numeric_limits<int>::min();
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= kIntMax) {
        return std::numeric_limits<int>::max();
    }
    if (x <= kIntMin) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(x);
}

int RoundToInt(double x)
{
    constexpr double kRoundUpAbove = 0.5;
    const int whole = TruncateToInt(x);
    // Adding one to the largest int would overflow, as infinity would otherwise make it do.
    if (whole == std::numeric_limits<int>::max()) {
        return whole;
    }
    // For a negative x the remainder is zero or negative, so it is never raised.
    return (x - whole > kRoundUpAbove) ? whole + 1 : whole;
}
