/*
 * Builds the text of a measurement log and turns the save rate entry into a checked period. Header
 * and row lines both go through AppendField, so their last field also has a delimiter before the
 * CR LF. LogColumns and LogRow each spell out the column order, so a change to one needs the same
 * change in the other. Titles line up with values only if the index choice and the delimiter are
 * the same for the header and its rows.
 */
#include "measurement/LogFormat.h"

#include "measurement/NumberEntry.h"
#include "measurement/ReadingConversion.h"
#include "measurement/TextFormat.h"

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
constexpr int kCentredAlignment = 2;
constexpr int kIndexColumnWidth = 5;
constexpr int kValueColumnWidth = 20;
constexpr int kFirstTwoDigitValue = 10;
constexpr int kTmFirstYear = 1900;

enum DelimiterChoice { kDelimiterTab = 0, kDelimiterComma = 1, kDelimiterOther = 3 };

void AppendField(std::string& line, const std::string& field, char delimiter)
{
    line += field;
    line += delimiter;
}

// Clock and calendar fields always have two digits; the year is never padded.
std::string TwoDigits(int value)
{
    // 7 becomes "07", while 10 and above already have two digits.
    return value < kFirstTwoDigitValue ? FormatText("0%d", value) : FormatText("%d", value);
}

}  // namespace

SaveRate ParseSaveRate(const std::string& text)
{
    // The limits are checked against the rounded milliseconds, not the typed seconds: "0.9996"
    // gives 999.6, rounds to 1000 and is accepted. An entry too large for an int saturates in the
    // rounding and so ends as TooLong.
    const int periodMs = ScaleAndRound(ScanFloat(text), kMillisecondsPerSecond);
    if (periodMs < kShortestSavePeriodMs) {
        return {periodMs, SaveRateStatus::TooShort};
    }
    if (periodMs > kLongestSavePeriodMs) {
        return {periodMs, SaveRateStatus::TooLong};
    }
    return {periodMs, SaveRateStatus::Ok};
}

std::vector<LogColumnInfo> LogColumns(bool includeIndex)
{
    std::vector<LogColumnInfo> columns;
    if (includeIndex) {
        columns.push_back({false, "#", kCentredAlignment, kIndexColumnWidth});
    }
    // Fahrenheit stands before Celsius here because LogRow writes the two in that order within one
    // field. The spaces after "Time" are part of the title and reach the file.
    for (const char* title : {"dBm", "Watt", "Temp(F/C)", "Time    ", "Date"}) {
        columns.push_back({false, title, kCentredAlignment, kValueColumnWidth});
    }
    return columns;
}

std::string LogTitleLine(const std::string& serial)
{
    // Concatenated, not formatted: the serial number comes from the device.
    return "Corvane Power Meter II-Serial Number " + serial + kLogLineEnd;
}

std::string LogHeaderLine(const std::vector<LogColumnInfo>& columns, char delimiter)
{
    std::string line;
    for (const LogColumnInfo& column : columns) {
        AppendField(line, column.m_strTitle, delimiter);
    }
    return line + kLogLineEnd;
}

std::string LogIndexField(int index, char delimiter)
{
    std::string field;
    AppendField(field, FormatText("%d", index), delimiter);
    return field;
}

std::string LogRow(bool includeIndex, int index, double powerDbm, double tempC,
                   const std::tm& localTime, char delimiter)
{
    std::string line = includeIndex ? LogIndexField(index, delimiter) : std::string();
    // The width of 3 never pads, since two decimals already take at least four characters.
    AppendField(line, FormatText("%3.2f", powerDbm), delimiter);
    AppendField(line, FormatText("%3.2f", PowerToWatt(powerDbm)), delimiter);
    AppendField(line, FormatText("%3.1f/%3.1f", CelsiusToFahrenheit(tempC), tempC), delimiter);
    AppendField(line,
                TwoDigits(localTime.tm_hour) + ":" + TwoDigits(localTime.tm_min) + ":" +
                    TwoDigits(localTime.tm_sec),
                delimiter);
    // std::tm counts months from 0 and years from 1900, so 11 and 126 are written as 12 and 2026.
    AppendField(line,
                TwoDigits(localTime.tm_mon + 1) + "/" + TwoDigits(localTime.tm_mday) + "/" +
                    FormatText("%d", localTime.tm_year + kTmFirstYear),
                delimiter);
    return line + kLogLineEnd;
}

char GetDelimiterFor(int nDelimiter, const std::string& other)
{
    switch (nDelimiter) {
        case kDelimiterTab:
            return '\t';
        case kDelimiterComma:
            return ',';
        case kDelimiterOther:
            return other.empty() ? ' ' : other.front();
        default:
            return ' ';
    }
}
