/*
 * Checks the CSV export of a trace: single rows, the precision of their numbers and the whole text
 * with its header. ReadBack parses a field again, so precision is tested by value and not by a
 * fixed spelling.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "measurement/ReadingConversion.h"
#include "measurement/TraceCsv.h"
#include "measurement/TraceHistory.h"

namespace {

// Fails if characters are left after the number, so a field that is only partly numeric does not
// pass.
double ReadBack(const std::string& text)
{
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
    return value;
}

}  // namespace

TEST(TraceCsv, RowsOfValuesAndGaps)
{
    // A gap keeps its row and time but leaves both value fields empty. 0 dBm is a real value, 1
    // mW, and is not taken for a gap.
    const std::pair<std::pair<int, double>, const char*> cases[] = {
        {{0, 12.3}, "0,12.3,0.016982436524617443"},
        {{10, -10.0}, "10,-10,1e-04"},  // the shorter of the two notations
        {{12, kTraceGap}, "12,,"},
        {{3599, 0.0}, "3599,0,0.001"},
    };
    for (const auto& [sample, row] : cases)
        EXPECT_EQ(TraceCsvRow(sample.first, sample.second), row);
}

TEST(TraceCsv, FullPrecisionReadsBackAsTheSameDouble)
{
    for (const double dbm : {12.3, -3.999999999999999, 1.0 / 3.0, 49.99, -3276.8, 0.1 + 0.2}) {
        const std::string row = TraceCsvRow(0, dbm);
        const std::size_t first = row.find(',');
        const std::size_t second = row.find(',', first + 1);
        EXPECT_EQ(ReadBack(row.substr(first + 1, second - first - 1)), dbm) << row;
        EXPECT_EQ(ReadBack(row.substr(second + 1)), PowerToWatt(dbm)) << row;
    }
}

TEST(TraceCsv, TextCountsSecondsFromTheTraceStart)
{
    const std::vector<double> samples = {20.0, kTraceGap, 30.0};
    // The second argument is the time of the first sample; a gap still uses up its second.
    EXPECT_EQ(FormatTraceCsv(samples, 551),
              "time_s,power_dbm,power_w\n"
              "551,20,0.1\n"
              "552,,\n"
              "553,30,1\n");
    EXPECT_EQ(FormatTraceCsv({}, 0), "time_s,power_dbm,power_w\n");
}
