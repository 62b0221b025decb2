// The trace as CSV text for spreadsheets and scripts: a header line, then one row per
// sample with its seconds from the trace's start, its power in dBm and in watts. Numbers
// are written at full precision in the "C" notation: read back, each gives the same double.
#pragma once

#include <span>
#include <string>

inline constexpr char kTraceCsvHeader[] = "time_s,power_dbm,power_w";

// One row without its line end: "3,12.3,0.016982436524617443"; a gap keeps its time and
// leaves both powers empty: "12,,".
std::string TraceCsvRow(int seconds, double powerDbm);

// The header and a row for each of `samples`, the first of which is history index
// `firstIndex`; every line ends with "\n".
std::string FormatTraceCsv(std::span<const double> samples, int firstIndex);
