// The log file for scripts and spreadsheets: comma-separated, one header line, times in
// ISO 8601 UTC and numbers at full precision (reading one back gives the same double).
#pragma once

#include <chrono>
#include <string>

// "time_utc,power_dbm,power_w,temperature_c,battery" and CR LF.
std::string CsvLogHeaderLine();

// One row with CR LF, e.g. "2026-12-15T21:32:42.125Z,12.3,0.016982436524617442,25,600".
std::string CsvLogRow(std::chrono::system_clock::time_point time, double powerDbm, double powerWatt,
                      double temperatureC, double battery);

// "2026-12-15T21:32:42.125Z": UTC, milliseconds, truncated toward the past.
std::string IsoUtcMilliseconds(std::chrono::system_clock::time_point time);
