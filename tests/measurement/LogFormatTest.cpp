/*
 * Checks the exact text of a measurement log and the entries that shape it. LogColumns supplies
 * the columns that LogHeaderLine joins, GetDelimiterFor picks the character put after each one,
 * and LogRow writes its values in that same order. Expected strings are compared whole, down to
 * the closing CR LF.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "measurement/LogFormat.h"

namespace {

// Takes the calendar year and a month from 1 to 12; std::tm counts years from 1900 and months from
// 0, so 2009, 3 is stored as 109, 2. Weekday, day of the year and the daylight saving flag stay
// zero.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

}  // namespace

// Both limits are inclusive: 1 s and 3600 s are Ok. A rejected entry still reports its period, so
// "0.999" gives 999 ms with TooShort. Text without a number reads as 0 and is therefore TooShort,
// and "1e30" is held at the largest int instead of overflowing.
TEST(LogFormat, SaveRateBounds)
{
    struct Case {
        const char* text;
        int periodMs;
        SaveRateStatus status;
    };
    const Case cases[] = {
        {"1", 1000, SaveRateStatus::Ok},
        {"1.0", 1000, SaveRateStatus::Ok},
        {"2.5s", 2500, SaveRateStatus::Ok},
        {"3600", 3600000, SaveRateStatus::Ok},
        {"0.999", 999, SaveRateStatus::TooShort},
        {"-5", -5000, SaveRateStatus::TooShort},
        {"", 0, SaveRateStatus::TooShort},
        {"fast", 0, SaveRateStatus::TooShort},
        {"3600.5", 3600500, SaveRateStatus::TooLong},
        {"3601", 3601000, SaveRateStatus::TooLong},
        {"1e30", 2147483647, SaveRateStatus::TooLong},
    };
    for (const Case& c : cases) {
        const SaveRate rate = ParseSaveRate(c.text);
        EXPECT_EQ(rate.periodMs, c.periodMs) << c.text;
        EXPECT_EQ(rate.status, c.status) << c.text;
    }
}

TEST(LogFormat, TitleLineTakesTheSerialAsText)
{
    EXPECT_EQ(LogTitleLine("227700"), "Corvane Power Meter II-Serial Number 227700\r\n");
    // Percent signs in the serial must come out unchanged, so the serial may never serve as a
    // format string.
    EXPECT_EQ(LogTitleLine("%s%n"), "Corvane Power Meter II-Serial Number %s%n\r\n");
}

TEST(LogFormat, Columns)
{
    const std::vector<LogColumnInfo> columns = LogColumns(true);
    // Stops the test on a wrong count, because the lines below index up to columns[5].
    ASSERT_EQ(columns.size(), 6u);
    EXPECT_EQ(columns[0].m_strTitle, "#");
    EXPECT_EQ(columns[0].m_nWidthChars, 5);
    EXPECT_EQ(columns[4].m_strTitle, "Time    ");
    for (const LogColumnInfo& column : columns) {
        EXPECT_FALSE(column.m_bFlag);
        EXPECT_EQ(column.m_nAlignment, 2);
    }
    EXPECT_EQ(columns[5].m_nWidthChars, 20);
    EXPECT_EQ(LogColumns(false).front().m_strTitle, "dBm");
}

// The delimiter follows the last title too, before the line end. Choice 3 takes the first
// character of the other text, so ";x" gives ';', and falls back to a space when that text is
// empty.
TEST(LogFormat, HeaderLines)
{
    struct Case {
        bool includeIndex;
        int nDelimiter;
        const char* other;
        const char* line;
    };
    const Case cases[] = {
        {true, 0, "", "#\tdBm\tWatt\tTemp(F/C)\tTime    \tDate\t\r\n"},
        {false, 0, "", "dBm\tWatt\tTemp(F/C)\tTime    \tDate\t\r\n"},
        {true, 1, "", "#,dBm,Watt,Temp(F/C),Time    ,Date,\r\n"},
        {false, 2, ";", "dBm Watt Temp(F/C) Time     Date \r\n"},
        {true, 3, ";x", "#;dBm;Watt;Temp(F/C);Time    ;Date;\r\n"},
        {false, 3, "", "dBm Watt Temp(F/C) Time     Date \r\n"},
    };
    for (const Case& c : cases) {
        const char delimiter = GetDelimiterFor(c.nDelimiter, c.other);
        EXPECT_EQ(LogHeaderLine(LogColumns(c.includeIndex), delimiter), c.line);
    }
}

TEST(LogFormat, Rows)
{
    const std::tm morning = LocalTime(2009, 3, 3, 9, 5, 7);
    // 30 dBm is 10^(30/10) = 1000 mW, shown as 1.00 W, and 25 °C is 25 × 1.8 + 32 = 77.0 °F. The
    // date is month first.
    EXPECT_EQ(LogRow(true, 2, 30.0, 25.0, morning, '\t'),
              "2\t30.00\t1.00\t77.0/25.0\t09:05:07\t03/03/2009\t\r\n");
    // Without the index column the row number 2 is passed but not printed.
    EXPECT_EQ(LogRow(false, 2, 43.0, -2.5, morning, ','),
              "43.00,19.95,27.5/-2.5,09:05:07,03/03/2009,\r\n");
    const std::tm late = LocalTime(2010, 12, 25, 23, 59, 10);
    EXPECT_EQ(LogRow(true, 0, -10.5, 100.0, late, ';'),
              "0;-10.50;0.00;212.0/100.0;23:59:10;12/25/2010;\r\n");
    const std::tm midnight = LocalTime(2011, 1, 31, 0, 0, 0);
    EXPECT_EQ(LogRow(false, 0, 0.0, 0.0, midnight, ' '),
              "0.00 0.00 32.0/0.0 00:00:00 01/31/2011 \r\n");
}

// The other text matters for choice 3 alone; numbers outside 0 to 3 give a space.
TEST(LogFormat, Delimiters)
{
    EXPECT_EQ(GetDelimiterFor(0, ";"), '\t');
    EXPECT_EQ(GetDelimiterFor(1, ";"), ',');
    EXPECT_EQ(GetDelimiterFor(2, ";"), ' ');
    EXPECT_EQ(GetDelimiterFor(3, ";"), ';');
    EXPECT_EQ(GetDelimiterFor(3, ";,"), ';');
    EXPECT_EQ(GetDelimiterFor(3, ""), ' ');
    EXPECT_EQ(GetDelimiterFor(4, ";"), ' ');
    EXPECT_EQ(GetDelimiterFor(-1, ";"), ' ');
}
