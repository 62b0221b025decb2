// One reading of the unit as the session publishes it: an immutable snapshot that every
// front end and every logging thread takes whole, so no reader ever pairs the power of one
// frame with the temperature of another.
#pragma once

#include <chrono>
#include <cstdint>

#include "measurement/Limits.h"

struct MeterReading {
    std::uint64_t sequence = 0;  // 1 for the session's first reading, one more for each next
    double powerDbm = 0.0;
    double powerWatt = 0.0;
    double temperatureC = 0.0;
    double battery = 0.0;  // raw byte × 4, as the gauge takes it
    LimitState limit = LimitState::Normal;
    // When the frame entered the program, on the monotonic clock, and on the wall clock.
    std::chrono::steady_clock::time_point arrival{};
    std::chrono::system_clock::time_point time{};
};

// A reading older than this no longer tells the unit's present power: nothing records or
// writes it (the unit streams several readings a second).
inline constexpr std::chrono::milliseconds kCurrentReadingAge{1000};

// Whether `reading` is recent enough at `now` to be taken as the unit's present reading.
inline bool IsCurrent(const MeterReading& reading, std::chrono::steady_clock::time_point now)
{
    return now - reading.arrival <= kCurrentReadingAge;
}

// The snapshot of a decoded reading frame.
MeterReading MakeMeterReading(double powerDbm, double temperatureC, double battery,
                              std::chrono::steady_clock::time_point arrival,
                              std::chrono::system_clock::time_point time);
