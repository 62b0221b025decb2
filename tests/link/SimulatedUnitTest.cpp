// The link against a simulated unit: the whole road from discovery to readings and writes.
#include <gtest/gtest.h>

#include <thread>

#include "link/DeviceDiscovery.h"
#include "link/DriskUSB.h"
#include "link/LinkProbes.h"
#include "link/UnitProtocol.h"
#include "platform/SimulatedBackend.h"
#include "support/SimulatedUnits.h"

namespace {

using namespace std::chrono_literals;
using linktest::Bytes;
using linktest::RecordingOwner;

constexpr char kSerial[] = "CPM00042";

// Members are destroyed in reverse order, so unit goes first, while the owner it posts to and the
// backend still exist. Keep unit declared last.
class SimulatedLink : public ::testing::Test {
protected:
    // Makes one simulated unit the sole backend, then starts the worker. A failed ASSERT in here
    // returns from this helper, not from the test that called it.
    void Install(zantrel::SimulatedUnitConfig config)
    {
        backend = std::make_shared<zantrel::SimulatedBackend>(
            std::vector<zantrel::SimulatedUnitConfig>{std::move(config)});
        zantrel::SetDeviceBackends({backend});
        ASSERT_TRUE(unit.StartWorker());
    }
    void TearDown() override
    {
        // The worker stops before the backend list is emptied, so it does not run while its
        // devices are taken away. After the noisy-line test it has already been stopped, so a
        // second stop must do no harm.
        unit.StopWorker();
        zantrel::SetDeviceBackends({});
    }

    // Waits for 'count' more readings and returns those that came.
    std::vector<UnitReading> NextReadings(std::size_t count)
    {
        // Readings from before the call are skipped. A timeout records a failure but does not end
        // the test, so the list can come back short or empty and must be checked before back() is
        // used.
        const std::size_t before = owner.readings.Readings().size();
        EXPECT_TRUE(owner.readings.WaitForCount(before + count, 3s));
        const std::vector<UnitReading> all = owner.readings.Readings();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    std::shared_ptr<zantrel::SimulatedBackend> backend;
    RecordingOwner owner;
    CDriskUSB unit;
};

TEST_F(SimulatedLink, ConnectReadRequestAndWrite)
{
    Install(SteadyUnit(-30.0, 20.0, kSerial));
    int count = 0;
    std::vector<DeviceEntry> entries;
    ASSERT_TRUE(EnumerateDevices(count, entries));
    const std::optional<int> chosen = SelectUnit(entries, nullptr);
    ASSERT_TRUE(chosen.has_value());
    ASSERT_TRUE(
        unit.OpenBySerial(entries[static_cast<std::size_t>(*chosen)].m_strSerialNumber, 19200));

    ASSERT_TRUE(unit.ReadIdentity());
    EXPECT_EQ(unit.m_strSerialNumber, kSerial);
    EXPECT_EQ(unit.m_strManufacturer, zantrel::kSimulatedManufacturer);
    unit.SetOwner(&owner, WM_UNIT_FRAME);

    UnitParameterBlock block{};
    ASSERT_TRUE(unit.ReadParameters(block));
    EXPECT_EQ(block, zantrel::kDefaultSimulatedBlock);

    double power = 0;
    double temperature = 0;
    double battery = 0;
    ASSERT_TRUE(unit.RequestReading(power, temperature, battery));
    EXPECT_DOUBLE_EQ(power, -30.0);
    EXPECT_DOUBLE_EQ(temperature, 25.0);
    EXPECT_DOUBLE_EQ(battery, 600.0);

    const std::vector<UnitReading> streamed = NextReadings(5);
    ASSERT_FALSE(streamed.empty());
    EXPECT_DOUBLE_EQ(streamed.back().power, -30.0);

    const UnitParameterBlock written = {0x12, 0x13, 0x25, 0x11, 0x21, 10, 5, 0, 0xFB};
    // WriteParameters returns true even with the device closed, so its result does not show that
    // the unit took the block. The flag is lowered first and then polled; the deadline turns a
    // missing acknowledgement into a failure instead of a hang.
    unit.m_bWriteAcknowledged = false;
    ASSERT_TRUE(unit.WriteParameters(written));
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!unit.m_bWriteAcknowledged && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(unit.m_bWriteAcknowledged);
    // The block is compared twice: as the simulated unit holds it, and as it comes back over the
    // link.
    EXPECT_EQ(backend->Unit(kSerial)->Block(), written);
    ASSERT_TRUE(unit.ReadParameters(block));
    EXPECT_EQ(block, written);
}

TEST_F(SimulatedLink, EveryReadingSurvivesANoisyLine)
{
    for (const zantrel::StreamNoise noise :
         {zantrel::StreamNoise::Garbage, zantrel::StreamNoise::MalformedEscapes,
          zantrel::StreamNoise::OverlongFrames}) {
        zantrel::SimulatedUnitConfig config = SteadyUnit(-30.0, 20.0, kSerial);
        config.noise = noise;
        Install(config);
        // Taken before the device is opened, because unit is shared by the three rounds and what
        // earlier ones counted must not enter this round's difference.
        const std::uint64_t refusedBefore = unit.RefusedFrames();
        ASSERT_TRUE(unit.OpenBySerial(kSerial, 19200));
        unit.SetOwner(&owner, WM_UNIT_FRAME);
        for (const UnitReading& reading : NextReadings(6)) {
            EXPECT_DOUBLE_EQ(reading.power, -30.0);
            EXPECT_DOUBLE_EQ(reading.temperature, 25.0);
        }
        // Readings are all that arrive: no noise turns into a frame.
        EXPECT_EQ(NextReadings(6).size(), 6u) << static_cast<int>(noise);
        // A damaged frame comes before each reading; mere garbage is no frame at all.
        const std::uint64_t refused = unit.RefusedFrames() - refusedBefore;
        // Two batches of six readings, with a damaged frame before each reading, give at least 12
        // refusals. The stream keeps running while the counter is read, so there may be more.
        if (noise == zantrel::StreamNoise::Garbage)
            EXPECT_EQ(refused, 0u);
        else
            EXPECT_GE(refused, 12u) << static_cast<int>(noise);
        // Install starts the worker again in the next round, so this round has to stop it.
        unit.StopWorker();
    }
}

TEST_F(SimulatedLink, SilentThenUnpluggedUnit)
{
    Install(SteadyUnit(-30.0, 20.0, kSerial));
    ASSERT_TRUE(unit.OpenBySerial(kSerial, 19200));
    unit.SetOwner(&owner, WM_UNIT_FRAME);
    ASSERT_FALSE(NextReadings(2).empty());

    backend->Unit(kSerial)->FallSilent();
    UnitParameterBlock block{};
    EXPECT_FALSE(unit.ReadParameters(block));
    // The count is taken after the failed read, so one further message must still arrive. Readings
    // go to a separate list and cannot satisfy this wait.
    ASSERT_TRUE(owner.log.WaitForCount(owner.log.Payloads().size() + 1, 2s));
    EXPECT_EQ(owner.log.Payloads().back(), Bytes{kOpcodeLinkStatus});
    EXPECT_FALSE(unit.m_bAlive);

    backend->Unit(kSerial)->Unplug();
    // Closing still succeeds with the unit gone; it is the next open by serial number that fails.
    EXPECT_TRUE(unit.CloseDevice());
    EXPECT_FALSE(unit.OpenBySerial(kSerial, 19200));
}

}  // namespace
