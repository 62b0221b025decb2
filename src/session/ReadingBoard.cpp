/*
 * Builds readings and keeps the newest one under a mutex. Watts and limit are worked out from the
 * same dBm value, so they agree.
 */
#include "session/ReadingBoard.h"

#include "measurement/ReadingConversion.h"

MeterReading MakeMeterReading(double powerDbm, double temperatureC, double battery,
                              std::chrono::steady_clock::time_point arrival,
                              std::chrono::system_clock::time_point time)
{
    MeterReading reading;
    reading.powerDbm = powerDbm;
    reading.powerWatt = PowerToWatt(powerDbm);
    reading.temperatureC = temperatureC;
    reading.battery = battery;
    reading.limit = ClassifyLimits(powerDbm, temperatureC);
    reading.arrival = arrival;
    reading.time = time;
    return reading;
}

void ReadingBoard::Publish(MeterReading reading)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Numbered under the same lock that stores it, so a later stored reading has the higher
        // number; the first gets 1.
        reading.sequence = m_nextSequence++;
        m_latest = reading;
    }
}

std::optional<MeterReading> ReadingBoard::Latest() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_latest;
}
