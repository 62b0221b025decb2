// Texts of the measurement log file: the save rate, the title, header and row lines, and
// the field delimiter chosen in the save options dialog.
#pragma once

#include <ctime>
#include <string>
#include <vector>

inline constexpr int kShortestSavePeriodMs = 1000;    // inclusive
inline constexpr int kLongestSavePeriodMs = 3600000;  // inclusive
inline constexpr char kLogLineEnd[] = "\r\n";

enum class SaveRateStatus {
    Ok,
    TooShort,  // "Time period to save data is too short!"
    TooLong,   // "Time period to save data is too long!"
};

struct SaveRate {
    int periodMs;
    SaveRateStatus status;
};

// The save rate entry in seconds as milliseconds between rows, rounded like every entry.
// A text without a number is too short, so no file is written for it.
SaveRate ParseSaveRate(const std::string& text);

// One column of the header line; only the title reaches the file.
struct LogColumnInfo {
    bool m_bFlag;
    std::string m_strTitle;
    int m_nAlignment;  // 2: centred
    int m_nWidthChars;
};

// The header's columns in order: "#" (only with the index), "dBm", "Watt", "Temp(F/C)",
// "Time    ", "Date".
std::vector<LogColumnInfo> LogColumns(bool includeIndex);

// "Corvane Power Meter II-Serial Number <serial>" and CR LF.
std::string LogTitleLine(const std::string& serial);

// The column titles, each followed by the delimiter, then CR LF.
std::string LogHeaderLine(const std::vector<LogColumnInfo>& columns, char delimiter);

// One row with CR LF: [index,] dBm, Watt, °F/°C, hh:mm:ss, mm/dd/yyyy, each field followed
// by the delimiter. localTime is the one reading of the clock for this row.
std::string LogRow(bool includeIndex, int index, double powerDbm, double tempC,
                   const std::tm& localTime, char delimiter);
// A row's index field with its delimiter: what LogRow puts first when it includes the index
// (a logger that numbers its rows only once they are written puts it in front then).
std::string LogIndexField(int index, char delimiter);

// Delimiter of the dialog's choice: 0 tab, 1 comma, 3 the first character of the "Other"
// text (a space when it is empty), 2 and anything else a space.
char GetDelimiterFor(int nDelimiter, const std::string& other);
