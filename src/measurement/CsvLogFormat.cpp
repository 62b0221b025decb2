/*
 * Builds the lines of the log as text and writes nothing itself. A row joins a UTC time stamp and
 * four numbers in the column order of the header, so the two must change together. Header and rows
 * bring their own line end.
 */
#include "measurement/CsvLogFormat.h"

#include <ctime>

#include "measurement/LogFormat.h"
#include "measurement/TextFormat.h"

std::string CsvLogHeaderLine()
{
    return std::string("time_utc,power_dbm,power_w,temperature_c,battery") + kLogLineEnd;
}

std::string IsoUtcMilliseconds(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Unlike a cast, floor also rounds downwards before 1970, which keeps the remainder within 0
    // to 999: -1 ms becomes second -1 plus 999 ms.
    const auto sinceEpoch = floor<milliseconds>(time.time_since_epoch());
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds.count());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return FormatText("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                      static_cast<int>((sinceEpoch - wholeSeconds).count()));
}

std::string CsvLogRow(std::chrono::system_clock::time_point time, double powerDbm, double powerWatt,
                      double temperatureC, double battery)
{
    return IsoUtcMilliseconds(time) + ',' + ExactNumber(powerDbm) + ',' + ExactNumber(powerWatt) +
           ',' + ExactNumber(temperatureC) + ',' + ExactNumber(battery) + kLogLineEnd;
}
