/*
 * Tests the simulated unit from both sides: requests and replies go through the FT_ calls, while
 * its power, silence or plugging is scripted on the SimulatedUnit object. Install must come first,
 * as it creates the backend that OpenUnit opens from and looks the unit up in. Send frames a
 * payload; Receive waits on the event, drains the queue through the shared decoder and collects
 * payloads until a condition or the deadline ends it. The decoder lives as long as the fixture, so
 * tests that open several units in turn reset it in between.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/HostRead.h"
#include "platform/D2xx.h"
#include "platform/SimulatedBackend.h"
#include "platform/SimulationFile.h"
#include "platform/Sync.h"
#include "platform/UnitFrameCodec.h"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using zantrel::SimulatedBackend;
using zantrel::SimulatedUnit;
using zantrel::SimulatedUnitConfig;

namespace {

// Drives one simulated unit through the device API, as the link does.
class SimulatedUnitTest : public ::testing::Test {
protected:
    // Replaces the installed backends and keeps a pointer to the new one, through which the tests
    // reach its units by serial number.
    void Install(std::vector<SimulatedUnitConfig> configs)
    {
        m_backend = std::make_shared<SimulatedBackend>(std::move(configs));
        zantrel::SetDeviceBackends({m_backend});
    }
    void TearDown() override
    {
        // A test that closes the handle itself sets it to null, so this closes just what is still
        // open, and does so before the backend is taken out.
        if (m_handle != nullptr) {
            FT_Close(m_handle);
        }
        zantrel::SetDeviceBackends({});
    }

    // Opens the unit for the API side and returns the object behind it for scripting. The default
    // serial is the one the backend gives to the first unit when its configuration names none.
    SimulatedUnit& OpenUnit(const char* serial = "SIM0001")
    {
        EXPECT_EQ(FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &m_handle), FT_OK);
        EXPECT_EQ(FT_SetTimeouts(m_handle, 50, 100), FT_OK);
        EXPECT_EQ(FT_SetEventNotification(m_handle, FT_EVENT_RXCHAR, &m_rx), FT_OK);
        return *m_backend->Unit(serial);
    }

    void Send(const Bytes& payload)
    {
        const Bytes frame = zantrel::EncodeUnitFrame(payload);
        DWORD written = 0;
        ASSERT_EQ(FT_Write(m_handle, frame.data(), static_cast<DWORD>(frame.size()), &written),
                  FT_OK);
    }

    // Collects the payloads that arrive within the timeout, stopping early once 'done' holds.
    std::vector<Bytes> Receive(std::chrono::milliseconds timeout,
                               const std::function<bool(const std::vector<Bytes>&)>& done)
    {
        std::vector<Bytes> payloads;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The condition is checked between drains, not after each payload, so the result can hold
        // more than was asked for: AtLeast(1) may return three. An early stop also needs no
        // further wait.
        while (!done(payloads) && std::chrono::steady_clock::now() < deadline) {
            if (!m_rx.Wait(20ms)) {
                continue;
            }
            if (!DrainReceiveQueue(m_handle, m_decoder, [&](const Bytes& p) { payloads.push_back(p); })) {
                break;
            }
        }
        return payloads;
    }

    // The first payload with this opcode within the timeout, or an empty one.
    Bytes ReceiveOpcode(std::uint8_t opcode, std::chrono::milliseconds timeout)
    {
        const auto has = [opcode](const std::vector<Bytes>& got) {
            return std::any_of(got.begin(), got.end(),
                               [opcode](const Bytes& p) { return !p.empty() && p[0] == opcode; });
        };
        // The other payloads that arrived meanwhile are dropped, so a test that needs two replies
        // has to ask for them in the order they come.
        for (const Bytes& p : Receive(timeout, has)) {
            if (!p.empty() && p[0] == opcode) {
                return p;
            }
        }
        return {};
    }

    // The count is captured by value because the returned lambda outlives this call.
    static auto AtLeast(std::size_t count)
    {
        return [count](const std::vector<Bytes>& got) { return got.size() >= count; };
    }

    std::shared_ptr<SimulatedBackend> m_backend;
    FT_HANDLE m_handle = nullptr;
    zantrel::AutoResetEvent m_rx;
    zantrel::UnitFrameDecoder m_decoder;
};

SimulatedUnitConfig QuietUnit()
{
    SimulatedUnitConfig config;
    config.readingsPerSecond = 0;  // only answers
    return config;
}

}  // namespace

TEST_F(SimulatedUnitTest, ListsUnitsWithDefaultNamesAndIdentity)
{
    SimulatedUnitConfig numbers;
    numbers.manufacturer = "18 3 2008 1.05 1";
    Install({SimulatedUnitConfig{}, numbers});
    DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    ASSERT_EQ(count, 2u);
    char text[FT_LIST_TEXT_SIZE];
    ASSERT_EQ(FT_ListDevices(reinterpret_cast<void*>(1), text,
                             FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_OK);
    EXPECT_STREQ(text, "SIM0002");
    // The null pointer is index 0 here, the first unit.
    ASSERT_EQ(FT_ListDevices(nullptr, text, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), FT_OK);
    EXPECT_STREQ(text, "Corvane Power Meter");

    OpenUnit("SIM0002");
    char manufacturer[FT_EE_TEXT_SIZE];
    char serial[FT_EE_TEXT_SIZE] = {};
    FT_PROGRAM_DATA data;
    data.Manufacturer = manufacturer;
    data.SerialNumber = serial;
    ASSERT_EQ(FT_EE_Read(m_handle, &data), FT_OK);
    EXPECT_STREQ(manufacturer, "18 3 2008 1.05 1");
    EXPECT_STREQ(serial, "SIM0002");

    // A unit is opened once at a time.
    FT_HANDLE second = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("SIM0002"), FT_OPEN_BY_SERIAL_NUMBER, &second),
              FT_DEVICE_NOT_OPENED);
    EXPECT_TRUE(m_backend->Unit("SIM0002")->IsAttached());
}

TEST_F(SimulatedUnitTest, AnswersParameterReadWriteAndReadingRequests)
{
    Install({QuietUnit()});
    SimulatedUnit& unit = OpenUnit();
    // Power travels in tenths, low byte first and signed: -30.0 becomes -300, which is 0xFED4 and
    // appears as D4 FE in the reading below.
    unit.SetPower(-30.0);

    Send({0xE2});
    EXPECT_EQ(ReceiveOpcode(0xE2, 1s), (Bytes{0xE2, 0x12, 0x13, 0x25, 25, 0x01, 10, 5, 0, 0}));

    // A write is the opcode and nine parameter bytes. The unit confirms with the bare opcode and
    // stores the nine without it, as Block shows.
    const Bytes write = {0xE3, 0x12, 0x13, 0x25, 0x11, 0x21, 0x0A, 0x05, 0x00, 0xFB};
    Send(write);
    EXPECT_EQ(ReceiveOpcode(0xE3, 1s), (Bytes{0xE3}));
    EXPECT_EQ(unit.Block(),
              (zantrel::SimulatedBlock{0x12, 0x13, 0x25, 0x11, 0x21, 0x0A, 0x05, 0x00, 0xFB}));

    Send({0xE4});
    EXPECT_EQ(ReceiveOpcode(0xE4, 1s), (Bytes{0xE4, 0x96, 0xD4, 0xFE, 0x3C}));
    EXPECT_EQ(unit.ReceivedPayloads(), (std::vector<Bytes>{{0xE2}, write, {0xE4}}));
}

TEST_F(SimulatedUnitTest, StreamsReadingsWithTheScriptedValues)
{
    SimulatedUnitConfig config;
    config.readingsPerSecond = 50;
    Install({config});
    SimulatedUnit& unit = OpenUnit();
    unit.SetPower(12.3);
    unit.SetTemperature(-50.0);
    unit.SetBattery(0.0);
    m_decoder.Reset();
    // Readings sent before the values were set may arrive first, so the test waits until the
    // latest one matches. 12.3 is 123 tenths, 0x7B then 0x00, and the temperature and battery
    // values chosen here both give 0.
    const auto readings = Receive(2s, [](const std::vector<Bytes>& got) {
        return !got.empty() && got.back() == Bytes{0xE4, 0x00, 0x7B, 0x00, 0x00};
    });
    ASSERT_FALSE(readings.empty());
    EXPECT_EQ(readings.back(), (Bytes{0xE4, 0x00, 0x7B, 0x00, 0x00}));

    // A fixed reading goes out as given, even with a sixth byte. Normal readings have five, so the
    // length tells when the new one has arrived.
    unit.SetFixedReading(Bytes{0xE4, 0x96, 0xD4, 0xFE, 0x3C, 0x99});
    const auto fixed = Receive(
        2s, [](const std::vector<Bytes>& got) { return !got.empty() && got.back().size() == 6; });
    ASSERT_FALSE(fixed.empty());
    EXPECT_EQ(fixed.back(), (Bytes{0xE4, 0x96, 0xD4, 0xFE, 0x3C, 0x99}));
}

TEST_F(SimulatedUnitTest, IgnoredWritesAreNeitherStoredNorAcknowledged)
{
    SimulatedUnitConfig config = QuietUnit();
    config.ignoreWrites = true;
    Install({config});
    SimulatedUnit& unit = OpenUnit();
    Send({0xE3, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Send({0xE2});
    // The block reply shows the old block and proves the write came first and was dropped.
    EXPECT_EQ(ReceiveOpcode(0xE2, 1s), (Bytes{0xE2, 0x12, 0x13, 0x25, 25, 0x01, 10, 5, 0, 0}));
    // The dropped write still counts as received; ignoring affects the storing and the reply, not
    // the record.
    EXPECT_EQ(unit.ReceivedCount(), 2u);
    unit.SetIgnoreWrites(false);
    Send({0xE3, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(ReceiveOpcode(0xE3, 1s), Bytes{0xE3});
}

TEST_F(SimulatedUnitTest, DelayedReplyComesAfterItsDelay)
{
    Install({QuietUnit()});
    SimulatedUnit& unit = OpenUnit();
    unit.SetReplyDelay(400ms);
    // Taken before the request goes out, so the measured time cannot come out shorter than the
    // delay.
    const auto start = std::chrono::steady_clock::now();
    Send({0xE2});
    EXPECT_FALSE(ReceiveOpcode(0xE2, 1s).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}

TEST_F(SimulatedUnitTest, SilenceStopsAllOutputUntilResumed)
{
    SimulatedUnitConfig config;
    config.readingsPerSecond = 50;
    config.silentAfter = 100ms;
    Install({config});
    SimulatedUnit& unit = OpenUnit();
    EXPECT_FALSE(Receive(1s, AtLeast(1)).empty());
    // Wait until the scheduled silence has begun, then drain what was sent before it.
    for (int i = 0; i < 100 && !unit.IsSilent(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(unit.IsSilent());
    // Frames sent before it may still be on their way on a busy machine: drain until a
    // tenth of a second passes without one.
    for (int i = 0; i < 50 && !Receive(100ms, AtLeast(1)).empty(); ++i) {
    }
    Send({0xE2});
    // At 50 readings a second, 300 ms would bring about 15, so an empty result shows that readings
    // and the reply are both held back.
    EXPECT_TRUE(Receive(300ms, AtLeast(1)).empty());
    EXPECT_EQ(unit.ReceivedPayloads().back(), Bytes{0xE2});  // heard, not answered
    unit.Resume();
    EXPECT_FALSE(Receive(1s, AtLeast(1)).empty());
}

TEST_F(SimulatedUnitTest, UnplugMakesTheDeviceGoneAndUnlisted)
{
    SimulatedUnitConfig scheduled = QuietUnit();
    scheduled.unplugAfter = 150ms;
    Install({QuietUnit(), scheduled});
    OpenUnit("SIM0002");
    // The read may wait three seconds, yet it has to fail in under two: the unplugging must wake
    // it.
    ASSERT_EQ(FT_SetTimeouts(m_handle, 3000, 100), FT_OK);
    std::uint8_t byte = 0;
    DWORD got = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FT_Read(m_handle, &byte, 1, &got), FT_IO_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(FT_Write(m_handle, &byte, 1, &got), FT_IO_ERROR);
    DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    // The other unit stays listed; only the unplugged one disappears.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(FT_Close(m_handle), FT_OK);
    m_handle = nullptr;

    // Plugged in again it can be opened anew; a unit unplugged from code goes the same way.
    SimulatedUnit& unit = *m_backend->Unit("SIM0002");
    // The old handle was closed before; plugging in brings the unit back but opens nothing, so a
    // new open follows.
    unit.Plug();
    OpenUnit("SIM0002");
    unit.Unplug();
    DWORD queued = 0;
    EXPECT_EQ(FT_GetStatus(m_handle, &queued, nullptr, nullptr), FT_IO_ERROR);
    EXPECT_TRUE(m_rx.Wait(1s));  // the gone device wakes the worker
}

TEST_F(SimulatedUnitTest, NoiseBetweenFramesLeavesEveryReadingIntact)
{
    for (const auto noise : {zantrel::StreamNoise::Garbage, zantrel::StreamNoise::MalformedEscapes,
                             zantrel::StreamNoise::OverlongFrames}) {
        SimulatedUnitConfig config;
        config.readingsPerSecond = 50;
        config.noise = noise;
        config.fixedReading = Bytes{0xE4, 0x96, 0xD4, 0xFE, 0x3C};
        // Each kind of noise gets a new backend, which is why the handle is closed at the end of
        // every round and the decoder reset at its start.
        Install({config});
        OpenUnit();
        m_decoder.Reset();
        const auto payloads = Receive(2s, AtLeast(5));
        ASSERT_GE(payloads.size(), 5u) << static_cast<int>(noise);
        // All payloads are compared, not just five of them, so noise that decoded into a payload
        // of its own would fail here too.
        for (const Bytes& p : payloads) {
            EXPECT_EQ(p, (Bytes{0xE4, 0x96, 0xD4, 0xFE, 0x3C})) << static_cast<int>(noise);
        }
        FT_Close(m_handle);
        m_handle = nullptr;
    }
}

TEST_F(SimulatedUnitTest, InjectedBytesReachTheLineAsTheyAre)
{
    Install({QuietUnit()});
    SimulatedUnit& unit = OpenUnit();
    // The two parts make up one frame: 11 12 opens it, 41 is the payload and 11 13 ends it. The
    // unit adds no framing of its own, and the decoder joins the parts, so a single payload 41
    // comes out.
    unit.InjectBytes({0x11, 0x12, 0x41});
    unit.InjectBytes({0x11, 0x13});
    EXPECT_EQ(Receive(1s, AtLeast(1)), std::vector<Bytes>{{0x41}});
}

TEST_F(SimulatedUnitTest, ClosingStopsTheUnitPromptly)
{
    SimulatedUnitConfig config;
    // A reading each millisecond and a reply due in five seconds keep the unit busy both ways;
    // closing must wait for neither, hence the limit of one second.
    config.readingsPerSecond = 1000;
    config.replyDelay = 5000ms;
    Install({config});
    OpenUnit();
    Send({0xE2});  // a reply still pending when closed
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FT_Close(m_handle), FT_OK);
    m_handle = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(m_backend->Unit("SIM0001")->IsAttached());
}

TEST_F(SimulatedUnitTest, AlternatingPowerTakesTurnsOneReadingEach)
{
    // The unit must not stream here, since each reading takes a turn and unasked ones would upset
    // the order.
    SimulatedUnitConfig config = QuietUnit();
    // The two numbers are a middle and a swing: 15 - 5 gives 10 and 15 + 5 gives 20, starting with
    // the lower.
    ASSERT_TRUE(zantrel::ParsePower("alternate 15 5", config.power));
    Install({config});
    OpenUnit();
    std::vector<double> powers;
    for (int i = 0; i < 4; ++i) {
        Send({zantrel::kOpReading});
        const Bytes reading = ReceiveOpcode(zantrel::kOpReading, 2s);
        ASSERT_EQ(reading.size(), 5u);
        // Puts the low and high byte together and casts to 16 bits so that a negative power keeps
        // its sign; 100 tenths become 10.0.
        powers.push_back(static_cast<std::int16_t>(reading[2] | (reading[3] << 8)) / 10.0);
    }
    EXPECT_EQ(powers, (std::vector<double>{10.0, 20.0, 10.0, 20.0}));
}
