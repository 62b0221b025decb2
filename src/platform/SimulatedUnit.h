// The unit engine: one power meter as the PC sees it over its serial line. It decodes the
// frames sent to it, answers the parameter read (E2), stores and acknowledges parameter
// writes (E3), answers reading requests (E4) and streams reading frames at its rate. The
// simulated backend and the unit player both drive it; tests script it through the setters.
//
// While attached, a thread of its own sends everything the unit puts on the line (readings,
// replies after their delay, injected bytes) and carries out the timed faults. All public
// calls are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/SimulatedUnitConfig.h"
#include "platform/UnitFrameCodec.h"

namespace zantrel {

inline constexpr std::uint8_t kOpReadParameters = 0xE2;
inline constexpr std::uint8_t kOpWriteParameters = 0xE3;
inline constexpr std::uint8_t kOpReading = 0xE4;

// Reading payload E4, battery / 4, power in tenths of dBm (int16 little-endian), temperature
// in 1.25 °C steps from −50 °C; each value rounded and held to what its field can carry.
std::vector<std::uint8_t> MakeReadingPayload(double powerDbm, double temperatureC, double battery);

class SimulatedUnit {
public:
    using ByteSink = std::function<void(const std::uint8_t* data, std::size_t count)>;
    using GoneHandler = std::function<void()>;
    using PayloadObserver = std::function<void(const std::vector<std::uint8_t>&)>;

    explicit SimulatedUnit(SimulatedUnitConfig config);
    ~SimulatedUnit();
    SimulatedUnit(const SimulatedUnit&) = delete;
    SimulatedUnit& operator=(const SimulatedUnit&) = delete;

    SimulatedUnitConfig Config() const;  // the settings as they are now
    std::string SerialNumber() const;
    std::string Description() const;

    // Opening: bytes for the PC go to toHost, from the unit's own thread; onGone is called
    // from that thread once when the unit is unplugged. False when already open or unplugged.
    bool Attach(ByteSink toHost, GoneHandler onGone);
    // Closing: stops the thread before returning; the sinks are not called afterwards.
    void Detach();
    bool IsAttached() const;
    // Bytes the PC sent.
    void ReceiveFromHost(const std::uint8_t* data, std::size_t count);

    void SetPower(double dBm);  // a steady power from now on
    void SetPowerSignal(const PowerSignal& signal);
    void SetTemperature(double celsius);
    void SetBattery(double value);
    void SetFixedReading(std::optional<std::vector<std::uint8_t>> payload);
    void SetReadingsPerSecond(double rate);
    void SetBlock(const SimulatedBlock& block);
    SimulatedBlock Block() const;
    void SetIgnoreWrites(bool ignore);
    void SetReplyDelay(std::chrono::milliseconds delay);
    void SetStreamNoise(StreamNoise noise);
    // A silent unit sends nothing (requests are still recorded); Resume ends the silence.
    void FallSilent();
    void Resume();
    bool IsSilent() const;
    // The unit is pulled out: its channel is gone and it leaves the device list until Plug.
    void Unplug();
    void Plug();
    bool IsUnplugged() const;
    // Raw bytes put on the line as they are, before the next frame (even while silent).
    void InjectBytes(std::vector<std::uint8_t> bytes);

    // Every payload received, oldest first (the oldest are dropped past kMaxRecorded).
    std::vector<std::vector<std::uint8_t>> ReceivedPayloads() const;
    std::size_t ReceivedCount() const;  // all payloads ever received
    bool WaitForReceivedCount(std::size_t count, std::chrono::milliseconds timeout) const;
    void ClearReceived();
    // Called on the thread of ReceiveFromHost for every payload, outside the unit's lock.
    void SetPayloadObserver(PayloadObserver observer);

    static constexpr std::size_t kMaxRecorded = 4096;

private:
    struct PendingOutput {
        std::chrono::steady_clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    void Run();
    void HandlePayload(const std::vector<std::uint8_t>& payload);
    void QueueReply(std::vector<std::uint8_t> payload);
    std::vector<std::uint8_t> CurrentReadingPayload();
    double PowerAt(double seconds);
    void AppendNoise(std::vector<std::uint8_t>& out);

    mutable std::mutex m_lifecycleMutex;  // serialises Attach and Detach
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    mutable std::condition_variable m_receivedChanged;
    SimulatedUnitConfig m_config;
    UnitFrameDecoder m_decoder;
    std::deque<PendingOutput> m_pending;
    std::vector<std::uint8_t> m_injected;
    std::deque<std::vector<std::uint8_t>> m_received;
    std::size_t m_nReceivedTotal = 0;
    PayloadObserver m_observer;
    bool m_bSilent = false;
    bool m_bUnplugged = false;
    bool m_bUpperNext = false;  // the alternating power's next half; it starts with the lower
    bool m_bAttached = false;
    bool m_bStop = false;
    std::chrono::steady_clock::time_point m_openedAt;
    std::optional<std::chrono::steady_clock::time_point> m_silentAt;
    std::optional<std::chrono::steady_clock::time_point> m_unplugAt;
    std::chrono::steady_clock::time_point m_nextReading;
    std::minstd_rand m_random;
    ByteSink m_toHost;
    GoneHandler m_onGone;
    std::thread m_thread;
};

}  // namespace zantrel
