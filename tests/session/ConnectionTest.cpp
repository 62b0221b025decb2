// Connecting the bench's sessions to simulated units and units on pseudo-terminals: identity
// kinds, the unit a window follows and how it is chosen, the failures the operator is told
// about, and a unit that falls silent, leaves and comes back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <thread>

#include "platform/DeviceBackend.h"
#include "platform/PseudoTerminalUnit.h"
#include "platform/SerialBackend.h"
#include "platform/UnitOnNode.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"

using namespace std::chrono_literals;
using zantrel::SimulatedUnitConfig;

namespace {

SimulatedUnitConfig UnitWith(zantrel::SimulatedBlock block, std::string manufacturer)
{
    SimulatedUnitConfig config;
    config.block = block;
    config.manufacturer = std::move(manufacturer);
    return config;
}

constexpr zantrel::SimulatedBlock kLowFrequencyBlock = {0x12, 0x13, 0x25, 25, 0x21, 10, 5, 0, 0};

// The units named in ZANTREL_PORTS, through the serial backend, for one test.
class NamedPorts {
public:
    explicit NamedPorts(const std::string& paths)
    {
        setenv(zantrel::kPortsVariable, paths.c_str(), 1);
        zantrel::SetDeviceBackends({std::make_shared<zantrel::SerialBackend>()});
    }
    ~NamedPorts()
    {
        zantrel::SetDeviceBackends({});
        unsetenv(zantrel::kPortsVariable);
    }
};

}  // namespace

TEST(SessionConnection, UnitWithMakersNameLoadsItsProperties)
{
    SessionFixture fixture({UnitWith(kLowFrequencyBlock, "Quenmark Electronics")});
    ASSERT_TRUE(fixture.Start());
    const UnitState state = fixture.Session().State();

    EXPECT_TRUE(fixture.m_notices.empty());
    EXPECT_EQ(state.link, UnitLink::Connected);
    EXPECT_EQ(state.channel, 1);
    EXPECT_EQ(state.serial, "SIM0001");
    EXPECT_EQ(state.properties.calDate, (CalibrationDate{18, 3, 2008}));
    EXPECT_EQ(state.properties.firmware, (FirmwareVersion{1, 5}));
    EXPECT_EQ(state.properties.frequencyMHz, 310);
    EXPECT_DOUBLE_EQ(state.properties.cableLossDb, 2.5);
    EXPECT_TRUE(state.properties.lowFreqCal);
    EXPECT_TRUE(state.properties.showDbm);
    EXPECT_FALSE(state.properties.showWatt);
    EXPECT_EQ(state.properties.paramHead, (std::array<std::uint8_t, 3>{0x12, 0x13, 0x25}));
    EXPECT_EQ(state.block, kLowFrequencyBlock);
}

TEST(SessionConnection, UnitWithCalibrationNumbersIsComparedWithItsBlock)
{
    // The text is the authority; a block that disagrees earns the reset message.
    struct Case {
        std::uint8_t flags;
        bool mismatch;
    };
    for (const Case& c : {Case{0x20, false}, Case{0x00, true}}) {
        SCOPED_TRACE(c.flags);
        SessionFixture fixture(
            {UnitWith({0x12, 0x13, 0x00, 25, c.flags, 10, 5, 0, 0}, "18 3 2008 1.05 2")});
        ASSERT_TRUE(fixture.Start());
        const UnitState state = fixture.Session().State();
        EXPECT_EQ(state.properties.calDate, (CalibrationDate{18, 3, 2008}));
        EXPECT_EQ(state.properties.paramHead[2], 0x25);
        EXPECT_TRUE(state.properties.lowFreqCal);
        if (c.mismatch) {
            ASSERT_EQ(fixture.m_notices.size(), 1u);
            EXPECT_EQ(fixture.m_notices[0].text,
                      "Some parameter data in the unit with serial number SIM0001 are missing. "
                      "Please reset the unit!");
            EXPECT_EQ(fixture.m_notices[0].caption, " Reset Unit");
            EXPECT_EQ(fixture.m_notices[0].tag.origin, kAutomaticOrigin);
        } else {
            EXPECT_TRUE(fixture.m_notices.empty());
        }
    }
}

TEST(SessionConnection, SerialNumberIsNeverAFormat)
{
    SimulatedUnitConfig unit =
        UnitWith({0x12, 0x13, 0x00, 25, 0x00, 10, 5, 0, 0}, "18 3 2008 1.05 2");
    unit.serialNumber = "%s%n%d";
    SessionFixture fixture({unit});
    ASSERT_TRUE(fixture.Start());
    ASSERT_EQ(fixture.m_notices.size(), 1u);
    EXPECT_EQ(fixture.m_notices[0].text,
              "Some parameter data in the unit with serial number %s%n%d are missing. Please "
              "reset the unit!");
}

TEST(SessionConnection, WindowFollowsTheUnitItChooses)
{
    SessionFixture fixture({{}, {}});
    FollowedUnit& followed = fixture.Followed();
    fixture.Start();
    const std::vector<FollowCandidate> candidates = followed.Candidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].serial, "SIM0001");
    EXPECT_EQ(candidates[1].serial, "SIM0002");
    EXPECT_EQ(candidates[1].description, "Corvane Power Meter");
    followed.Start(candidates[1].channel);
    ASSERT_NE(followed.Session(), nullptr);
    EXPECT_EQ(followed.State().serial, "SIM0002");
    EXPECT_EQ(followed.Channel(), 2);
    EXPECT_TRUE(followed.IsConnected());
    // Both units are on line either way: the bench holds every attached unit.
    EXPECT_TRUE(fixture.Session(1).IsConnected());
    EXPECT_TRUE(fixture.Session(2).IsConnected());
}

TEST(SessionConnection, NoMeterMakesNoSessionAndNoNotice)
{
    SimulatedUnitConfig other;
    other.description = "Some Other Device";
    SessionFixture fixture({other});
    fixture.Start(100ms);
    StartFollowing(fixture.Followed());
    EXPECT_TRUE(fixture.Bench().Sessions().empty());
    EXPECT_FALSE(fixture.Followed().IsConnected());
    EXPECT_TRUE(fixture.m_notices.empty());
    EXPECT_TRUE(fixture.m_followedNotices.empty());
}

namespace {
// Lists two devices once, then none: the entry queries fail as after an unplug.
class VanishingBackend : public zantrel::DeviceBackend {
public:
    std::vector<zantrel::DeviceInfo> List() override
    {
        if (m_nCalls++ > 0) return {};
        return {{"A1", "Corvane Power Meter"}, {"A2", "Corvane Power Meter"}};
    }
    zantrel::OpenedChannel Open(const std::string&, zantrel::ReceiveQueue&) override { return {}; }

private:
    int m_nCalls = 0;
};
}  // namespace

TEST(SessionConnection, DiscoveryFailureIsReportedToTheWindow)
{
    SessionFixture fixture(std::vector<SimulatedUnitConfig>{});
    zantrel::SetDeviceBackends({std::make_shared<VanishingBackend>()});
    fixture.Bench().Start();
    StartFollowing(fixture.Followed());
    EXPECT_FALSE(fixture.Followed().IsConnected());
    ASSERT_EQ(fixture.m_followedNotices.size(), 1u);
    EXPECT_EQ(fixture.m_followedNotices[0].text,
              "USB unit(s) is not connected correctly. Please reconnect it.");
    EXPECT_TRUE(fixture.m_followedNotices[0].caption.isEmpty());  // the application title
}

TEST(SessionConnection, UnansweredParameterReadClosesTheUnitForTheNextAttempt)
{
    SimulatedUnitConfig slow;
    slow.replyDelay = 900ms;  // past the link's 800 ms
    SessionFixture fixture({slow});
    EXPECT_FALSE(fixture.Start());
    MeterSession& session = fixture.Session();
    EXPECT_EQ(session.State().link, UnitLink::Failed);
    ASSERT_EQ(fixture.m_notices.size(), 1u);
    EXPECT_EQ(fixture.m_notices[0].text,
              "The unit is not connected correctly. Please reconnect it!");
    // A window left to the operator: the bench does not try again by itself.
    ProcessEvents(1500ms);
    EXPECT_EQ(session.State().link, UnitLink::Failed);

    // The device was closed again, so a second attempt can open the same unit.
    fixture.Unit()->SetReplyDelay(0ms);
    fixture.m_notices.clear();
    const Origin origin = NewOrigin();
    std::optional<OperationTag> finished;
    QObject::connect(&session, &MeterSession::connectFinished,
                     [&](OperationTag tag, bool connected) {
                         if (connected) finished = tag;
                     });
    const std::uint64_t id = session.Connect(origin);
    EXPECT_TRUE(fixture.WaitUntilSettled());
    EXPECT_EQ(finished, (OperationTag{origin, id}));
    EXPECT_TRUE(fixture.m_notices.empty());
}

TEST(SessionConnection, ConnectUnitsConnectsAnewAndEndsDisconnectedWhenTheUnitIsGone)
{
    SessionFixture fixture;
    ASSERT_TRUE(fixture.Start());
    FollowedUnit& followed = fixture.Followed();
    StartFollowing(followed);
    ASSERT_TRUE(followed.IsConnected());
    EXPECT_TRUE(ConnectUnits(followed));  // closes and opens the same unit again
    EXPECT_FALSE(followed.IsConnected());
    EXPECT_TRUE(WaitFor([&] { return followed.IsConnected(); }, 5s));

    fixture.Unit()->Unplug();
    EXPECT_FALSE(ConnectUnits(followed));
    EXPECT_FALSE(followed.IsConnected());
    EXPECT_EQ(fixture.Session().State().link, UnitLink::Gone);
}

TEST(SessionConnection, SilentUnitIsAnnouncedDisconnected)
{
    SessionFixture fixture;
    fixture.Bench().Start();
    std::vector<bool> changes;
    MeterSession& session = fixture.Session();
    QObject::connect(&session, &MeterSession::connectionChanged,
                     [&changes](bool connected) { changes.push_back(connected); });
    ASSERT_TRUE(fixture.WaitUntilSettled());
    EXPECT_EQ(changes, std::vector<bool>{true});

    fixture.Unit()->FallSilent();
    // The link's watchdog speaks after about a second of silence.
    ASSERT_TRUE(WaitFor([&] { return !session.IsConnected(); }, 3s));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(session.State().link, UnitLink::Silent);

    // Connecting anew connects it again, also while it says nothing.
    session.Connect(NewOrigin());
    EXPECT_TRUE(fixture.WaitUntilSettled());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST(SessionConnection, UnitThatTalksAgainAfterAShortSilenceIsConnectedAgain)
{
    SessionFixture fixture;
    ASSERT_TRUE(fixture.Start());
    MeterSession& session = fixture.Session();
    QTemporaryDir folder;
    LogOptions options;
    options.m_strFilePath = folder.filePath("run.txt");
    options.m_nPeriodMs = 1000;
    ASSERT_TRUE(session.StartLoggingRun(options));
    ASSERT_EQ(session.ActiveLoggingRuns(), 1u);
    std::vector<bool> changes;
    QObject::connect(&session, &MeterSession::connectionChanged,
                     [&changes](bool connected) { changes.push_back(connected); });

    fixture.Unit()->FallSilent();
    ASSERT_TRUE(WaitFor([&] { return !session.IsConnected(); }, 3s));
    // The run notices at its next wake-up, within its one-second period.
    ASSERT_TRUE(WaitFor([&] { return session.ActiveLoggingRuns() == 0; }, 3s));
    fixture.Unit()->ClearReceived();
    fixture.Unit()->Resume();
    EXPECT_TRUE(WaitFor([&] { return session.IsConnected(); }, 3s));
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    // Not read anew: nothing was asked of the unit.
    for (const std::vector<std::uint8_t>& payload : fixture.Unit()->ReceivedPayloads())
        EXPECT_EQ(payload.at(0), 0xF0) << "only status polls";
    // The logging run that ended on the silence stays ended.
    EXPECT_EQ(session.ActiveLoggingRuns(), 0u);
}

namespace {
// Whether this process has a file open on `path`.
bool ProcessHolds(const std::string& path)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System)) {
        char target[256] = {};
        const std::string link = descriptors.filePath(name).toStdString();
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        // A node whose device has gone reads "<path> (deleted)".
        if (length > 0 && std::string(target).rfind(path, 0) == 0) return true;
    }
    return false;
}
}  // namespace

TEST(SessionConnection, UnitPluggedInAgainOnItsNodeIsTakenAgain)
{
    zantrel::SimulatedUnitConfig config;
    std::string error;
    auto player = zantrel::PseudoTerminalUnit::Create(config, error);
    ASSERT_NE(player, nullptr) << error;
    const std::string node = player->PortPath();
    NamedPorts ports(node);
    MeterBench bench;
    bench.Start();
    MeterSession* session = bench.Channel(1);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(WaitFor([&] { return session->IsConnected(); }, 5s));

    player->Stop();  // pulled out: the open device hangs up
    ASSERT_TRUE(WaitFor([&] { return session->State().link == UnitLink::Gone; }, 3s));
    // The bench let go of the dead device: its node is free again.
    ASSERT_TRUE(WaitFor([&] { return !ProcessHolds(node); }, 2s)) << "still holding " << node;

    // Plugged in again on the node it had, as a USB unit gets its node back.
    player.reset();
    player = PlayUnitOnNode(node, config, error);
    ASSERT_NE(player, nullptr) << error;
    EXPECT_TRUE(WaitFor([&] { return session->CurrentReading().has_value(); }, 5s));
    EXPECT_EQ(bench.Sessions().size(), 1u);  // the same session, on the same channel
    bench.Close();
}

TEST(SessionConnection, EveryReadingIsOneSnapshotForEveryThread)
{
    zantrel::SimulatedUnitConfig unit;
    unit.fixedReading = std::vector<std::uint8_t>{0xE4, 0x96, 0xD4, 0xFE, 0x3C};
    SessionFixture fixture({unit});
    fixture.Bench().Start();
    MeterSession& session = fixture.Session();
    std::vector<MeterReading> signalled;
    QObject::connect(&session, &MeterSession::readingChanged,
                     [&signalled](const MeterReading& reading) { signalled.push_back(reading); });
    ASSERT_TRUE(WaitFor([&] { return signalled.size() >= 3; }, 3s));

    const MeterReading& reading = signalled.back();
    EXPECT_DOUBLE_EQ(reading.powerDbm, -30.0);
    EXPECT_DOUBLE_EQ(reading.powerWatt, 1e-6);
    EXPECT_DOUBLE_EQ(reading.temperatureC, 25.0);
    EXPECT_DOUBLE_EQ(reading.battery, 600.0);
    EXPECT_EQ(reading.limit, LimitState::PowerLow);
    EXPECT_LT(signalled.front().sequence, reading.sequence);

    // Another thread takes the latest reading and the unit's state whole while readings keep
    // coming.
    std::vector<MeterReading> seen;
    UnitState state;
    std::thread reader([&] {
        state = session.State();
        const auto until = std::chrono::steady_clock::now() + 500ms;
        while (std::chrono::steady_clock::now() < until) {
            if (const std::optional<MeterReading> latest = session.CurrentReading())
                seen.push_back(*latest);
            std::this_thread::sleep_for(5ms);
        }
    });
    ProcessEvents(600ms);
    reader.join();
    ASSERT_FALSE(seen.empty());
    for (const MeterReading& whole : seen) EXPECT_DOUBLE_EQ(whole.powerDbm, -30.0);
    EXPECT_LT(seen.front().sequence, seen.back().sequence);
    EXPECT_EQ(state.serial, "SIM0001");
}

TEST(SessionConnection, UnitOnAPseudoTerminalIsConnectedAndRead)
{
    zantrel::SimulatedUnitConfig config;
    config.fixedReading = std::vector<std::uint8_t>{0xE4, 0x96, 0x7B, 0x00, 0x3C};
    std::string error;
    const auto player = zantrel::PseudoTerminalUnit::Create(config, error);
    ASSERT_NE(player, nullptr) << error;
    NamedPorts ports(player->PortPath());
    MeterBench bench;
    bench.Start();
    MeterSession* session = bench.Channel(1);
    ASSERT_NE(session, nullptr);
    // A generous wait: under the thread sanitizer on a busy machine the first exchange on a
    // terminal can take seconds.
    ASSERT_TRUE(WaitFor([&] { return session->IsConnected(); }, 15s));
    // The port has no identity memory: the unit is the device its path names.
    EXPECT_EQ(session->State().serial, player->PortPath());
    EXPECT_FALSE(session->State().identityRead);
    EXPECT_EQ(session->State().properties.calDate, (CalibrationDate{18, 3, 2008}));
    EXPECT_EQ(session->State().properties.frequencyMHz, 910);
    ASSERT_TRUE(WaitFor([&] { return session->CurrentReading().has_value(); }, 3s));
    EXPECT_DOUBLE_EQ(session->CurrentReading()->powerDbm, 12.3);

    player->Unit().FallSilent();
    EXPECT_TRUE(WaitFor([&] { return !session->IsConnected(); }, 3s));
    bench.Close();
}

TEST(SessionConnection, NamedUnitIsTheOnlyOneTaken)
{
    SessionFixture fixture({{}, {}});
    fixture.Bench().SetNamedSerial("SIM0002");
    FollowedUnit& followed = fixture.Followed();
    followed.SetNamedSerial("SIM0002");
    ASSERT_TRUE(fixture.Start());
    ASSERT_EQ(followed.Candidates().size(), 1u);
    StartFollowing(followed);
    EXPECT_EQ(fixture.Bench().Sessions().size(), 1u);
    EXPECT_EQ(followed.State().serial, "SIM0002");
    EXPECT_EQ(followed.State().channel, 1);
}

TEST(SessionConnection, NamedUnitThatIsNotAttachedIsMissedAloud)
{
    SessionFixture other(std::vector<zantrel::SimulatedUnitConfig>{{}});
    other.Bench().SetNamedSerial("NOPE42");
    other.Followed().SetNamedSerial("NOPE42");
    other.Start(100ms);
    StartFollowing(other.Followed());
    EXPECT_FALSE(other.Followed().IsConnected());
    EXPECT_TRUE(other.Bench().Sessions().empty());
    ASSERT_EQ(other.m_followedNotices.size(), 1u);
    EXPECT_EQ(other.m_followedNotices[0].text, "Power meter NOPE42 is not attached.");
}
