/*
 * Builds the CSV text row by row, computing watts from the stored dBm value.
 */
#include "measurement/TraceCsv.h"

#include "measurement/ReadingConversion.h"
#include "measurement/TextFormat.h"
#include "measurement/TraceHistory.h"

std::string TraceCsvRow(int seconds, double powerDbm)
{
    std::string row = std::to_string(seconds) + ",";
    // The row already ends with the comma after the time; this one separates the two empty powers.
    if (IsTraceGap(powerDbm)) return row + ",";
    return row + ExactNumber(powerDbm) + "," + ExactNumber(PowerToWatt(powerDbm));
}

std::string FormatTraceCsv(std::span<const double> samples, int firstIndex)
{
    std::string text = std::string(kTraceCsvHeader) + "\n";
    // Rows are some 40 characters long.
    constexpr std::size_t kRowSizeGuess = 40;
    text.reserve(text.size() + samples.size() * kRowSizeGuess);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Times count from the trace's start, not from the exported part: with firstIndex 450 the
        // first row says 450.
        text += TraceCsvRow(TraceSampleSeconds(firstIndex + static_cast<int>(i)), samples[i]);
        text += '\n';
    }
    return text;
}
