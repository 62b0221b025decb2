// The comma-separated log file's texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "measurement/CsvLogFormat.h"
#include "measurement/ReadingConversion.h"
#include "measurement/TextFormat.h"

using namespace std::chrono;

TEST(CsvLogFormat, TimesAreUtcWithMilliseconds)
{
    // 2009-03-03 09:05:07.042 UTC and the epoch itself.
    const system_clock::time_point time =
        system_clock::time_point{} + seconds(1236071107) + milliseconds(42) + microseconds(999);
    // The 999 microseconds are cut off, not rounded, so 42.999 ms is written as .042.
    EXPECT_EQ(IsoUtcMilliseconds(time), "2009-03-03T09:05:07.042Z");
    EXPECT_EQ(IsoUtcMilliseconds(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

TEST(CsvLogFormat, NumbersReadBackExactly)
{
    // The values mix short decimals with converted powers, whose digits are long. Comparing with
    // == after strtod allows no rounding loss at all.
    for (const double value : {12.3, -30.0, PowerToWatt(12.3), PowerToWatt(-30.0), 1e-06, 0.1,
                               268.75, 0.0, -0.0, 3276.7}) {
        SCOPED_TRACE(value);
        const std::string text = ExactNumber(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
    // Exactness must not cost extra digits: no 12.300000000000001, and no decimal point on a whole
    // number.
    EXPECT_EQ(ExactNumber(12.3), "12.3");
    EXPECT_EQ(ExactNumber(600.0), "600");
}

TEST(CsvLogFormat, HeaderAndRow)
{
    EXPECT_EQ(CsvLogHeaderLine(), "time_utc,power_dbm,power_w,temperature_c,battery\r\n");
    const system_clock::time_point time = system_clock::time_point{} + seconds(1236071107);
    // Milliseconds are written even when zero, and the row ends in CR LF like the header.
    EXPECT_EQ(CsvLogRow(time, -30.0, 1e-06, 25.0, 600.0),
              "2009-03-03T09:05:07.000Z,-30,1e-06,25,600\r\n");
}
