/*
 * Stores what the receiving side reports, in order of arrival, so a test on another thread can
 * wait for it and inspect it. Each log has its own mutex and hands out copies, which later
 * arrivals do not change.
 */
#include "link/LinkProbes.h"

namespace linktest {

void FrameLog::Add(Bytes bytes)
{
    std::lock_guard lock(m_mutex);
    m_frames.push_back({std::move(bytes), Clock::now()});
    m_added.notify_all();
}

std::vector<TimedFrame> FrameLog::Frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<Bytes> FrameLog::Payloads() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Bytes> payloads;
    for (const TimedFrame& frame : m_frames) {
        payloads.push_back(frame.bytes);
    }
    return payloads;
}

// Counts everything since the log was created, as nothing is removed; a test that reuses a link
// must add the earlier count.
bool FrameLog::WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_added.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
}

void ReadingLog::Add(const UnitReading& reading)
{
    std::lock_guard lock(m_mutex);
    m_readings.push_back(reading);
    m_added.notify_all();
}

std::vector<UnitReading> ReadingLog::Readings() const
{
    std::lock_guard lock(m_mutex);
    return m_readings;
}

bool ReadingLog::WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_added.wait_for(lock, timeout, [&] { return m_readings.size() >= count; });
}

}  // namespace linktest
