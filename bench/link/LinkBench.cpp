// Decoder throughput on a stream of reading frames, and the time from bytes arriving at an
// open device to the frame reaching OnFrameReceived on the worker.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "link/FrameCodec.h"
#include "link/USB.h"
#include "link/UnitProtocol.h"
#include "platform/DeviceBackend.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char kSerial[] = "BENCH001";
constexpr std::size_t kStreamFrames = 4096;

// A stream like the unit's: reading frames with varying values, some of them stuffed.
Bytes ReadingStream()
{
    Bytes stream;
    for (std::size_t i = 0; i < kStreamFrames; ++i) {
        // Runs from -300 to 299 and wraps to 16 bits: -300 becomes 0xFED4, which goes into the
        // payload low byte first as 0xD4, 0xFE.
        const auto power = static_cast<std::uint16_t>(-300 + static_cast<int>(i % 600));
        const Bytes payload = {kOpcodeReading, static_cast<std::uint8_t>(150 + i % 8),
                               static_cast<std::uint8_t>(power & 0xFF),
                               static_cast<std::uint8_t>(power >> 8),
                               static_cast<std::uint8_t>(0x0F + i % 8)};
        const Bytes frame = EncodeFrame(payload.data(), payload.size());
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

class CountingLink : public CUSB {
public:
    // OnFrameReceived runs on the worker and uses the members below, so the worker must have
    // stopped before they are destroyed. This call is also reached when no worker was started or
    // when it was already stopped.
    ~CountingLink() override { StopWorker(); }
    void Feed(const Bytes& bytes) { FeedBytes(bytes.data(), static_cast<unsigned>(bytes.size())); }
    bool WaitForFrames(std::uint64_t count)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping, so a frame that arrived earlier still counts.
        // After two seconds without enough frames the result is false, which keeps a lost frame
        // from hanging the run.
        return m_arrived.wait_for(lock, std::chrono::seconds(2), [&] { return m_frames >= count; });
    }
    std::uint64_t Frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

protected:
    void OnFrameReceived(const std::uint8_t*, unsigned) override
    {
        std::lock_guard lock(m_mutex);
        ++m_frames;
        m_arrived.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::uint64_t m_frames = 0;
};

// One always-present device whose receive queue the benchmark fills directly.
class LoopbackBackend : public zantrel::DeviceBackend {
public:
    class Channel : public zantrel::DeviceChannel {
    public:
        explicit Channel(LoopbackBackend& backend) : m_backend(backend) {}
        bool SetBaudRate(std::uint32_t) override { return true; }
        bool SetLineSignals(bool, bool) override { return true; }
        // Discards the bytes but reports them all as written.
        bool Write(const std::uint8_t*, std::size_t count, std::size_t* written,
                   std::chrono::milliseconds) override
        {
            *written = count;
            return true;
        }
        bool ReadIdentity(zantrel::DeviceIdentity&) override { return false; }
        bool IsGone() const override { return false; }
        void Close() override { m_backend.m_queue = nullptr; }

    private:
        // The backend must outlive its channels, because Close writes to it.
        LoopbackBackend& m_backend;
    };

    std::vector<zantrel::DeviceInfo> List() override { return {{kSerial, "Corvane Power Meter"}}; }
    // Keeps only a pointer to the caller's queue, so the queue must stay alive until Close clears
    // that pointer. The requested name is ignored.
    zantrel::OpenedChannel Open(const std::string&, zantrel::ReceiveQueue& queue) override
    {
        m_queue = &queue;
        return {std::make_unique<Channel>(*this), false};
    }
    // Needs an open channel: m_queue is null before Open and again after Close.
    void Arrive(const Bytes& bytes) { m_queue.load()->Append(bytes.data(), bytes.size()); }

private:
    std::atomic<zantrel::ReceiveQueue*> m_queue{nullptr};
};

// Starts no worker and opens no device. The stream is built before the loop, so only feeding it is
// timed.
void BM_FeedBytesReadingStream(benchmark::State& state)
{
    const Bytes stream = ReadingStream();
    CountingLink link;
    for (auto _ : state) {
        link.Feed(stream);
    }
    benchmark::DoNotOptimize(link.Frames());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FeedBytesReadingStream);

void BM_ArrivalToOnFrameReceived(benchmark::State& state)
{
    auto backend = std::make_shared<LoopbackBackend>();
    // The backend has to be in place before OpenBySerial looks for the serial.
    zantrel::SetDeviceBackends({backend});
    CountingLink link;
    link.StartWorker();
    if (!link.OpenBySerial(kSerial, 19200)) {
        state.SkipWithError("the loopback device did not open");
        zantrel::SetDeviceBackends({});
        return;
    }
    const Bytes payload = {kOpcodeReading, 0x96, 0xD4, 0xFE, 0x3C};
    const Bytes frame = EncodeFrame(payload.data(), payload.size());
    std::vector<double> microseconds;
    // Counting on from the current total makes each pass wait for its own frame: from 0, the first
    // pass waits for 1 and the second for 2.
    std::uint64_t expected = link.Frames();
    for (auto _ : state) {
        // The interval also includes waking this thread after the frame has been counted.
        const Clock::time_point sent = Clock::now();
        backend->Arrive(frame);
        if (!link.WaitForFrames(++expected)) {
            state.SkipWithError("a frame did not arrive");
            break;
        }
        const std::chrono::duration<double, std::micro> latency = Clock::now() - sent;
        // SetIterationTime takes seconds: 50 microseconds become 0.00005.
        state.SetIterationTime(latency.count() / 1e6);
        microseconds.push_back(latency.count());
    }
    link.StopWorker();
    zantrel::SetDeviceBackends({});
    // With no samples, size() - 1 below would wrap around and give an index far outside the
    // vector.
    if (microseconds.empty()) {
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        // Truncates to the lower sample: with 2000 sorted values, 0.5 picks index 999 (from 999.5)
        // and 0.99 picks 1979 (from 1979.01).
        return microseconds[static_cast<std::size_t>(fraction * (microseconds.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
}
BENCHMARK(BM_ArrivalToOnFrameReceived)->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
