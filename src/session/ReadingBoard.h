// The latest reading, shared between the thread that decodes frames and every thread that
// reads them (the interface thread, logging runs, a server's clients). Readers take a copy;
// a reader may also wait, bounded, for a reading newer than one it has seen.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "session/MeterReading.h"

class ReadingBoard {
public:
    // Publishes a reading; its sequence number is set here, one above the previous one.
    void Publish(MeterReading reading);
    // The latest reading, or none before the first.
    std::optional<MeterReading> Latest() const;
    // The latest reading once it is newer than `seenSequence`, or none when none came
    // before the deadline.
    std::optional<MeterReading> WaitNewer(std::uint64_t seenSequence,
                                          std::chrono::steady_clock::time_point deadline) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_published;
    std::optional<MeterReading> m_latest;
    std::uint64_t m_nextSequence = 1;
};
