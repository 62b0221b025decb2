// Test doubles on the receiving side of the link: a link that records the frames it is
// handed, and an owner that records what the meter layer forwards.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "link/DriskUSB.h"
#include "link/USB.h"

namespace linktest {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct TimedFrame {
    Bytes bytes;
    Clock::time_point when;
};

// Collects frames from the worker (or from a test feeding bytes) and lets a test wait for them.
class FrameLog {
public:
    void Add(Bytes bytes);
    std::vector<TimedFrame> Frames() const;
    std::vector<Bytes> Payloads() const;
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
    std::vector<TimedFrame> m_frames;
};

class RecordingLink : public CUSB {
public:
    ~RecordingLink() override { StopWorker(); }
    void Feed(const Bytes& bytes) { FeedBytes(bytes.data(), static_cast<unsigned>(bytes.size())); }
    void Arm(std::uint8_t opcode) { ArmResponse(opcode); }
    std::optional<Bytes> Await(std::chrono::milliseconds timeout) { return AwaitResponse(timeout); }
    FrameLog log;

protected:
    void OnFrameReceived(const std::uint8_t* frame, unsigned length) override
    {
        log.Add(Bytes(frame, frame + length));
    }
};

class FeedableDriskUSB : public CDriskUSB {
public:
    void Feed(const Bytes& bytes) { FeedBytes(bytes.data(), static_cast<unsigned>(bytes.size())); }
};

// Collects the readings the meter layer decoded, and lets a test wait for them.
class ReadingLog {
public:
    void Add(const UnitReading& reading);
    std::vector<UnitReading> Readings() const;
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
    std::vector<UnitReading> m_readings;
};

class RecordingOwner : public IUnitFrameOwner {
public:
    bool IsFrameWindowAlive() const override { return alive; }
    void PostUnitReading(const UnitReading& reading) override { readings.Add(reading); }
    void PostUnitFrame(unsigned message, Bytes frame) override
    {
        lastMessage = message;
        log.Add(std::move(frame));
    }
    std::atomic<bool> alive{true};
    std::atomic<unsigned> lastMessage{0};
    FrameLog log;  // every frame but readings
    ReadingLog readings;
};

}  // namespace linktest
