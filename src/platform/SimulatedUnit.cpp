/*
 * Simulates one power meter: bytes from the host are decoded and handled on the caller's thread,
 * while a thread started by attaching puts all output on the line. Requests only queue replies
 * with a due time; the loop gathers injected bytes, due replies and the streamed reading into one
 * buffer and hands it to the sink. m_mutex guards the state both sides share and is released
 * around the sinks and the observer, so these may call the setters. Attaching clears queues,
 * silence and decoder state, but keeps the settings and the recorded payloads.
 */
#include "platform/SimulatedUnit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zantrel {

namespace {

using Clock = std::chrono::steady_clock;

// The unit thread never sleeps longer than this, whatever is scheduled.
constexpr auto kLongestSleep = std::chrono::milliseconds(200);
// Readings faster than this would only flood the line (19200 baud carries ~200 frames/s).
constexpr double kFastestRate = 1000.0;
constexpr double kBatteryScale = 4.0;
// With the step below, −50 °C encodes as 0 and 25 °C as (25 + 50) / 1.25 = 60.
constexpr double kTemperatureOffsetC = 50.0;
constexpr double kTemperatureStepC = 1.25;
constexpr double kTenthsPerDb = 10.0;
constexpr std::size_t kGarbageLength = 8;
constexpr std::size_t kOverlongPayload = kMaxFramePayload + 16;
constexpr std::uint8_t kFillerByte = 0x20;
constexpr std::uint8_t kInvalidEscapeFollower = 0x55;

// Rounds and clamps before the cast, so the value cannot wrap: 300 gives 255 and −3 gives 0.
std::uint8_t ClampToByte(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

std::vector<std::uint8_t> MakeReadingPayload(double powerDbm, double temperatureC, double battery)
{
    // For example, −12.34 dBm becomes −123 tenths, 0xFF85 as 16 bits, and goes out as 0x85, 0xFF.
    const long tenths = std::clamp(std::lround(powerDbm * kTenthsPerDb), -32768L, 32767L);
    const auto power = static_cast<std::uint16_t>(static_cast<std::int16_t>(tenths));
    return {kOpReading, ClampToByte(battery / kBatteryScale),
            static_cast<std::uint8_t>(power & 0xFF), static_cast<std::uint8_t>(power >> 8),
            ClampToByte((temperatureC + kTemperatureOffsetC) / kTemperatureStepC)};
}

SimulatedUnit::SimulatedUnit(SimulatedUnitConfig config)
    : m_config(std::move(config)), m_random(std::random_device{}())
{
}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here.
SimulatedUnit::~SimulatedUnit()
{
    Detach();
}

SimulatedUnitConfig SimulatedUnit::Config() const
{
    std::lock_guard lock(m_mutex);
    return m_config;
}

std::string SimulatedUnit::SerialNumber() const
{
    std::lock_guard lock(m_mutex);
    return m_config.serialNumber;
}

std::string SimulatedUnit::Description() const
{
    std::lock_guard lock(m_mutex);
    return m_config.description;
}

// A refused call returns before it changes anything, so the sinks of the current holder stay in
// place.
bool SimulatedUnit::Attach(ByteSink toHost, GoneHandler onGone)
{
    // Taken before m_mutex, in the same order as in Detach, so the two cannot deadlock.
    std::lock_guard lifecycle(m_lifecycleMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_bAttached || m_bUnplugged) {
            return false;
        }
        const auto now = Clock::now();
        m_bAttached = true;
        m_bStop = false;
        m_bSilent = false;
        m_openedAt = now;
        // The first reading is due at once, not one period after opening.
        m_nextReading = now;
        m_silentAt.reset();
        m_unplugAt.reset();
        // Both timed faults count from this opening, so they are armed afresh on every successful
        // attach.
        if (m_config.silentAfter) {
            m_silentAt = now + *m_config.silentAfter;
        }
        if (m_config.unplugAfter) {
            m_unplugAt = now + *m_config.unplugAfter;
        }
        // Part of a frame left from an earlier connection must not join up with the first bytes of
        // this one.
        m_decoder.Reset();
        m_pending.clear();
        m_injected.clear();
        m_toHost = std::move(toHost);
        m_onGone = std::move(onGone);
    }
    // Still under the lifecycle lock, so Detach cannot try to join before m_thread is assigned.
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Must not be called from toHost or onGone: they run on the thread that is joined here. Does
// nothing when the unit is not attached.
void SimulatedUnit::Detach()
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    {
        std::lock_guard lock(m_mutex);
        if (!m_bAttached) {
            return;
        }
        // Set under m_mutex so that it cannot fall between the loop's check and its wait, where
        // the wake-up would be missed.
        m_bStop = true;
    }
    m_wake.notify_all();
    // m_mutex is free during the join because Run needs it to wake up and leave its loop.
    m_thread.join();  // prompt: the thread never sleeps past kLongestSleep
    std::lock_guard lock(m_mutex);
    m_bAttached = false;
    m_toHost = nullptr;
    m_onGone = nullptr;
    m_pending.clear();
}

bool SimulatedUnit::IsAttached() const
{
    std::lock_guard lock(m_mutex);
    return m_bAttached;
}

void SimulatedUnit::ReceiveFromHost(const std::uint8_t* data, std::size_t count)
{
    std::vector<std::vector<std::uint8_t>> payloads;
    PayloadObserver observer;
    {
        std::lock_guard lock(m_mutex);
        // HandlePayload runs inside this callback, under the lock. The payloads are also copied,
        // so that the observer can be given them after the unlock.
        m_decoder.Feed(data, count, [&](const std::vector<std::uint8_t>& payload) {
            payloads.push_back(payload);
            HandlePayload(payload);
        });
        // Calling a copy lets another thread replace the observer meanwhile.
        observer = m_observer;
    }
    if (!payloads.empty()) {
        m_receivedChanged.notify_all();
        // Run has to work out its sleep again, as a new reply may be due before its current wake
        // time.
        m_wake.notify_all();
    }
    if (observer) {
        for (const auto& payload : payloads) {
            observer(payload);
        }
    }
}

// Called with m_mutex held.
void SimulatedUnit::HandlePayload(const std::vector<std::uint8_t>& payload)
{
    // Recorded before any check, so requests that get no answer are counted too.
    m_received.push_back(payload);
    ++m_nReceivedTotal;
    if (m_received.size() > kMaxRecorded) {
        m_received.pop_front();
    }
    if (payload.empty() || m_bUnplugged) {
        return;
    }
    switch (payload[0]) {
        case kOpReadParameters: {
            std::vector<std::uint8_t> reply{kOpReadParameters};
            reply.insert(reply.end(), m_config.block.begin(), m_config.block.end());
            QueueReply(std::move(reply));
            break;
        }
        case kOpWriteParameters: {
            // An ignored write is neither stored nor acknowledged; the host sees no reply at all.
            if (m_config.ignoreWrites) {
                break;
            }
            // A short write stores what it carries and leaves the rest of the block as it was.
            const std::size_t carried = std::min(payload.size() - 1, m_config.block.size());
            // An opcode followed by three bytes replaces the first three bytes of the block; bytes
            // beyond the block's size are ignored.
            std::copy_n(payload.begin() + 1, carried, m_config.block.begin());
            QueueReply({kOpWriteParameters});
            break;
        }
        case kOpReading:
            // The reading is taken now, not when the reply delay has passed.
            QueueReply(CurrentReadingPayload());
            break;
        default:  // anything else, the link's status opcode included, has no answer
            break;
    }
}

// Called with m_mutex held.
void SimulatedUnit::QueueReply(std::vector<std::uint8_t> payload)
{
    PendingOutput output{Clock::now() + m_config.replyDelay, EncodeUnitFrame(payload)};
    // Replies leave in the order they are due, so a delay changed between two requests
    // cannot make the later reply overtake an earlier one that is already scheduled.
    const auto position =
        std::upper_bound(m_pending.begin(), m_pending.end(), output.due,
                         [](auto due, const PendingOutput& other) { return due < other.due; });
    // Keeps m_pending sorted by due time, which lets Run look only at the front.
    m_pending.insert(position, std::move(output));
}

// Called with m_mutex held.
double SimulatedUnit::PowerAt(double seconds)
{
    const PowerSignal& signal = m_config.power;
    // A zero or negative period becomes one second, since it is used as a divisor below.
    const double period = signal.periodSeconds > 0.0 ? signal.periodSeconds : 1.0;
    switch (signal.waveform) {
        case PowerWaveform::Steady:
            return signal.levelDbm;
        case PowerWaveform::Sine:
            return signal.levelDbm +
                   signal.amplitudeDb * std::sin(2.0 * std::numbers::pi * seconds / period);
        case PowerWaveform::Steps: {
            // The first half of each period is the lower one: with a period of 2 s, 0.5 s gives
            // level − amplitude and 1.5 s gives level + amplitude.
            const bool upper = std::fmod(seconds, period) >= period / 2.0;
            return signal.levelDbm + (upper ? signal.amplitudeDb : -signal.amplitudeDb);
        }
        case PowerWaveform::Noise: {
            // The amplitude must not be negative, as the distribution requires its lower bound not
            // to exceed the upper.
            std::uniform_real_distribution<double> spread(-signal.amplitudeDb, signal.amplitudeDb);
            return signal.levelDbm + spread(m_random);
        }
        case PowerWaveform::Alternate: {
            // Flips per reading, not by time, so a reading the host requests takes a turn as well.
            const bool upper = m_bUpperNext;
            m_bUpperNext = !m_bUpperNext;
            return signal.levelDbm + (upper ? signal.amplitudeDb : -signal.amplitudeDb);
        }
    }
    return signal.levelDbm;
}

// Called with m_mutex held.
std::vector<std::uint8_t> SimulatedUnit::CurrentReadingPayload()
{
    // Sent as it is, without sampling the power, so the alternating signal does not advance
    // meanwhile.
    if (m_config.fixedReading) {
        return *m_config.fixedReading;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - m_openedAt).count();
    return MakeReadingPayload(PowerAt(seconds), m_config.temperatureC, m_config.battery);
}

// Called with m_mutex held.
void SimulatedUnit::AppendNoise(std::vector<std::uint8_t>& out)
{
    switch (m_config.noise) {
        case StreamNoise::None:
            break;
        case StreamNoise::Garbage: {
            // Drawn as int because the standard distribution does not support 8-bit types.
            std::uniform_int_distribution<int> anyByte(0, 255);
            for (std::size_t i = 0; i < kGarbageLength; ++i) {
                const auto byte = static_cast<std::uint8_t>(anyByte(m_random));
                // An escape byte could swallow the start of the next frame; noise that
                // destroys a frame is what the other two kinds are for.
                out.push_back(byte == kFrameEscape ? kFillerByte : byte);
            }
            break;
        }
        case StreamNoise::MalformedEscapes:
            // Opens a reading frame, breaks it with a bad escape and never closes it, so the real
            // frame's start follows directly.
            out.insert(out.end(), {kFrameEscape, kFrameStart, kOpReading, 0x01, kFrameEscape,
                                   kInvalidEscapeFollower, 0x02});
            break;
        case StreamNoise::OverlongFrames:
            out.insert(out.end(), {kFrameEscape, kFrameStart});
            // Start and end markers are both present; only the length breaks the limit.
            out.insert(out.end(), kOverlongPayload, kFillerByte);
            out.insert(out.end(), {kFrameEscape, kFrameEnd});
            break;
    }
}

// Holds m_mutex except while waiting or calling a sink. Each pass applies timed faults, gathers
// what is due, and sleeps only if there was nothing to send.
void SimulatedUnit::Run()
{
    std::unique_lock lock(m_mutex);
    bool goneReported = false;
    while (!m_bStop) {
        const auto now = Clock::now();
        if (m_silentAt && now >= *m_silentAt) {
            m_bSilent = true;
            m_silentAt.reset();
        }
        if (m_unplugAt && now >= *m_unplugAt) {
            m_bUnplugged = true;
            m_unplugAt.reset();
        }
        if (m_bUnplugged) {
            if (!goneReported && m_onGone) {
                goneReported = true;
                // Called as a copy with the lock released, so the handler can query the unit
                // without deadlock.
                GoneHandler onGone = m_onGone;
                lock.unlock();
                onGone();
                lock.lock();
            }
            // Only a stop ends this wait early; a unit plugged in again is noticed when the
            // timeout runs out.
            m_wake.wait_for(lock, kLongestSleep, [this] { return m_bStop; });
            continue;
        }

        std::vector<std::uint8_t> out;
        out.swap(m_injected);
        while (!m_pending.empty() && m_pending.front().due <= now) {
            // Replies that fall due during silence are dropped, not held back, so Resume releases
            // no backlog.
            if (!m_bSilent) {
                const auto& bytes = m_pending.front().bytes;
                out.insert(out.end(), bytes.begin(), bytes.end());
            }
            m_pending.pop_front();
        }
        const double rate = std::min(m_config.readingsPerSecond, kFastestRate);
        std::optional<Clock::time_point> nextReading;
        // A rate of zero stops the stream and leaves nextReading empty, so it does not shorten the
        // sleep.
        if (rate > 0.0) {
            const auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / rate));
            if (now >= m_nextReading) {
                if (!m_bSilent) {
                    AppendNoise(out);
                    const auto frame = EncodeUnitFrame(CurrentReadingPayload());
                    out.insert(out.end(), frame.begin(), frame.end());
                }
                // Advances from the scheduled time rather than from now, so small delays do not
                // add up.
                m_nextReading += period;
                if (m_nextReading <= now) {  // fell behind (rate raised, machine busy)
                    // Missed readings are skipped, not sent in a burst: with a 100 ms period, a
                    // reading due at 0 and handled at 250 ms is followed by one at 350 ms.
                    m_nextReading = now + period;
                }
            }
            nextReading = m_nextReading;
        }
        if (!out.empty()) {
            ByteSink toHost = m_toHost;
            lock.unlock();
            toHost(out.data(), out.size());
            lock.lock();
            // State may have changed while the lock was released, so stop, faults and time are
            // checked again before sleeping.
            continue;
        }

        auto wakeAt = now + kLongestSleep;
        for (const auto& deadline :
             {nextReading, m_silentAt, m_unplugAt,
              m_pending.empty() ? std::nullopt : std::optional(m_pending.front().due)}) {
            if (deadline) {
                wakeAt = std::min(wakeAt, *deadline);
            }
        }
        // Needs no predicate: a spurious wake-up only costs one more pass.
        m_wake.wait_until(lock, wakeAt);
    }
}

void SimulatedUnit::SetPower(double dBm)
{
    std::lock_guard lock(m_mutex);
    m_config.power.waveform = PowerWaveform::Steady;
    m_config.power.levelDbm = dBm;
    // A fixed payload would otherwise keep overriding the new power.
    m_config.fixedReading.reset();
}

void SimulatedUnit::SetPowerSignal(const PowerSignal& signal)
{
    std::lock_guard lock(m_mutex);
    m_config.power = signal;
    m_config.fixedReading.reset();
}

void SimulatedUnit::SetTemperature(double celsius)
{
    std::lock_guard lock(m_mutex);
    m_config.temperatureC = celsius;
}

void SimulatedUnit::SetBattery(double value)
{
    std::lock_guard lock(m_mutex);
    m_config.battery = value;
}

void SimulatedUnit::SetFixedReading(std::optional<std::vector<std::uint8_t>> payload)
{
    std::lock_guard lock(m_mutex);
    m_config.fixedReading = std::move(payload);
}

void SimulatedUnit::SetReadingsPerSecond(double rate)
{
    {
        std::lock_guard lock(m_mutex);
        m_config.readingsPerSecond = std::max(rate, 0.0);
        // Restarts the schedule, so a change from a slow rate does not wait for the old deadline,
        // which could be seconds away.
        m_nextReading = Clock::now();
    }
    m_wake.notify_all();
}

void SimulatedUnit::SetBlock(const SimulatedBlock& block)
{
    std::lock_guard lock(m_mutex);
    m_config.block = block;
}

SimulatedBlock SimulatedUnit::Block() const
{
    std::lock_guard lock(m_mutex);
    return m_config.block;
}

void SimulatedUnit::SetIgnoreWrites(bool ignore)
{
    std::lock_guard lock(m_mutex);
    m_config.ignoreWrites = ignore;
}

void SimulatedUnit::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    // Affects later replies only; those already queued keep their due time.
    m_config.replyDelay = std::max(delay, std::chrono::milliseconds(0));
}

void SimulatedUnit::SetStreamNoise(StreamNoise noise)
{
    std::lock_guard lock(m_mutex);
    m_config.noise = noise;
}

void SimulatedUnit::FallSilent()
{
    std::lock_guard lock(m_mutex);
    m_bSilent = true;
    m_silentAt.reset();
}

void SimulatedUnit::Resume()
{
    {
        std::lock_guard lock(m_mutex);
        m_bSilent = false;
        // Also cancels a timed silence that has not begun yet.
        m_silentAt.reset();
    }
    m_wake.notify_all();
}

bool SimulatedUnit::IsSilent() const
{
    std::lock_guard lock(m_mutex);
    return m_bSilent;
}

void SimulatedUnit::Unplug()
{
    {
        std::lock_guard lock(m_mutex);
        m_bUnplugged = true;
        m_unplugAt.reset();
    }
    // Lets Run report the loss at once instead of after its current sleep.
    m_wake.notify_all();
}

void SimulatedUnit::Plug()
{
    std::lock_guard lock(m_mutex);
    m_bUnplugged = false;
}

bool SimulatedUnit::IsUnplugged() const
{
    std::lock_guard lock(m_mutex);
    return m_bUnplugged;
}

void SimulatedUnit::InjectBytes(std::vector<std::uint8_t> bytes)
{
    {
        std::lock_guard lock(m_mutex);
        // Appended, so several calls before the next pass go out in call order. Attach discards
        // bytes injected before it.
        m_injected.insert(m_injected.end(), bytes.begin(), bytes.end());
    }
    m_wake.notify_all();
}

std::vector<std::vector<std::uint8_t>> SimulatedUnit::ReceivedPayloads() const
{
    std::lock_guard lock(m_mutex);
    return {m_received.begin(), m_received.end()};
}

std::size_t SimulatedUnit::ReceivedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nReceivedTotal;
}

// The count is a total since construction, so waiting for two more payloads means passing
// ReceivedCount() + 2. Returns false on timeout.
bool SimulatedUnit::WaitForReceivedCount(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_receivedChanged.wait_for(lock, timeout,
                                      [this, count] { return m_nReceivedTotal >= count; });
}

void SimulatedUnit::ClearReceived()
{
    std::lock_guard lock(m_mutex);
    // The running total is left alone, so counts being waited for stay valid.
    m_received.clear();
}

void SimulatedUnit::SetPayloadObserver(PayloadObserver observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

}  // namespace zantrel
