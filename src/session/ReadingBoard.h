// The latest reading, shared between the thread that decodes frames and every thread that
// reads them (the front ends' thread, logging runs). Readers take a copy.
#pragma once

#include <chrono>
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

private:
    mutable std::mutex m_mutex;
    std::optional<MeterReading> m_latest;
    std::uint64_t m_nextSequence = 1;
};
