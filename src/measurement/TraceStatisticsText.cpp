/*
 * Turns a TraceStatistics into display texts, one slot per StatisticsRow, and writes powers in
 * watts in engineering notation. FormatTraceStatistics starts from a column of dashes and
 * overwrites the slots that have a figure, so an early return leaves the rest as dashes. The watt
 * figure goes through FormatEngineeringWatt, which takes three rounded digits and a decimal
 * exponent from ThreeSignificantDigits, then picks the prefix and places the decimal point.
 */
#include "measurement/TraceStatisticsText.h"

#include <algorithm>
#include <cmath>

#include "measurement/TextFormat.h"
#include "measurement/TraceHistory.h"

namespace {

// SI prefixes from 1e-18 to 1e12, three decades apart.
constexpr const char* kSiPrefixes[] = {"a", "f", "p", "n", "\u00b5", "m", "", "k", "M", "G", "T"};
// Exponent of the first table entry; the prefix index is counted from here in steps of three, so
// it must change together with the table and kSmallestPrefixed.
constexpr int kSmallestPrefixExponent = -18;
constexpr int kPrefixCount = sizeof kSiPrefixes / sizeof kSiPrefixes[0];
// The values the prefixes reach with three digits: 1.00 aW … 999 TW.
constexpr double kSmallestPrefixed = 1e-18;
// From 999.5 TW on, three digits would round to 1000 TW, which needs a prefix beyond the table.
constexpr double kLargestPrefixed = 999.5e12;

std::size_t RowSlot(StatisticsRow row)
{
    return static_cast<std::size_t>(row);
}

// The three significant digits of a positive finite value as a whole number 100 … 999,
// with the decimal exponent of its first digit.
struct SignificantDigits {
    long long digits;
    int exponent;
};

SignificantDigits ThreeSignificantDigits(double value)
{
    int exponent = static_cast<int>(std::floor(std::log10(value)));
    // Dividing by 10^(exponent - 2) leaves three digits before the point: 5.5e-5 has exponent -5
    // and gives 550.
    long long digits = std::llround(value / std::pow(10.0, exponent - 2));
    // The logarithm of a value near a power of ten can land a hair off: put it right.
    if (digits >= 1000) {
        ++exponent;
        digits = std::llround(value / std::pow(10.0, exponent - 2));
    } else if (digits < 100) {
        --exponent;
        digits = std::llround(value / std::pow(10.0, exponent - 2));
    }
    // Rounding can carry into the next decade: 999.6 µW is 1.00 mW.
    if (digits >= 1000) {
        digits /= 10;
        ++exponent;
    }
    return {digits, exponent};
}

}  // namespace

const StatisticsTexts& StatisticsRowTitles()
{
    // The order must follow StatisticsRow, since titles and figures are matched by slot number
    // alone.
    static const StatisticsTexts titles = {
        "Samples",           "Gaps",
        "Minimum (dBm)",     "Time of minimum (s)",
        "Maximum (dBm)",     "Time of maximum (s)",
        "Mean (dBm)",        "Average power (dBm)",
        "Average power (W)", "Standard deviation (dB)",
    };
    return titles;
}

StatisticsTexts FormatTraceStatistics(const TraceStatistics& statistics)
{
    StatisticsTexts texts;
    texts.fill(kNoFigureText);
    // Set before the early return, so a run made only of gaps still shows their count.
    if (statistics.gaps > 0) texts[RowSlot(StatisticsRow::Gaps)] = std::to_string(statistics.gaps);
    if (statistics.samples == 0) return texts;

    texts[RowSlot(StatisticsRow::Samples)] = std::to_string(statistics.samples);
    texts[RowSlot(StatisticsRow::Gaps)] = std::to_string(statistics.gaps);
    texts[RowSlot(StatisticsRow::Minimum)] = FormatText("%.2f", statistics.minimumDbm);
    texts[RowSlot(StatisticsRow::MinimumTime)] =
        std::to_string(TraceSampleSeconds(statistics.minimumIndex));
    texts[RowSlot(StatisticsRow::Maximum)] = FormatText("%.2f", statistics.maximumDbm);
    texts[RowSlot(StatisticsRow::MaximumTime)] =
        std::to_string(TraceSampleSeconds(statistics.maximumIndex));
    texts[RowSlot(StatisticsRow::Mean)] = FormatText("%.2f", statistics.meanDbm);
    texts[RowSlot(StatisticsRow::AveragePowerDbm)] = FormatText("%.2f", statistics.averagePowerDbm);
    texts[RowSlot(StatisticsRow::AveragePowerW)] = FormatEngineeringWatt(statistics.averagePowerW);
    texts[RowSlot(StatisticsRow::StandardDeviation)] =
        FormatText("%.2f", statistics.standardDeviationDb);
    return texts;
}

std::string FormatEngineeringWatt(double watts)
{
    const double magnitude = std::fabs(watts);
    // The negated test also sends NaN, for which both comparisons are false, to the exponent form.
    if (!(magnitude >= kSmallestPrefixed && magnitude < kLargestPrefixed)) {
        return FormatText("%.2e W", watts);
    }
    const SignificantDigits significant = ThreeSignificantDigits(magnitude);
    // Floor, not integer division, which would round negative exponents toward zero: 0.01698 W has
    // exponent -2 and needs -3 (milli), not 0.
    const int engineering = static_cast<int>(std::floor(significant.exponent / 3.0)) * 3;
    const int prefix = std::clamp((engineering - kSmallestPrefixExponent) / 3, 0, kPrefixCount - 1);
    std::string text = std::to_string(significant.digits);
    const std::size_t wholeDigits =
        static_cast<std::size_t>(significant.exponent - engineering + 1);
    // One to three digits stand before the point: 170 with exponent -2 under milli has two, giving
    // "17.0". With three, no point is added.
    if (wholeDigits < text.size()) text.insert(wholeDigits, ".");
    return (watts < 0.0 ? "-" : "") + text + " " + kSiPrefixes[prefix] + "W";
}
