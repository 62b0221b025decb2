// Connecting a session to simulated units: identity kinds, the choice among several units,
// the failures the operator is told about, and a unit that falls silent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <thread>

#include "platform/DeviceBackend.h"
#include "platform/PseudoTerminalUnit.h"
#include "platform/SerialBackend.h"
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

}  // namespace

TEST(SessionConnection, UnitWithMakersNameLoadsItsProperties)
{
    SessionFixture fixture({UnitWith(kLowFrequencyBlock, "Quenmark Electronics")});
    fixture.Session().Start();
    MeterSession& session = fixture.Session();

    ASSERT_TRUE(session.m_bConnected);
    EXPECT_TRUE(fixture.m_notices.empty());
    EXPECT_EQ(session.m_strSerial, "SIM0001");
    EXPECT_EQ(session.m_strCalDate, "MAR-18-2008");
    EXPECT_EQ(session.m_strFirmware, "1. 5");
    EXPECT_EQ(session.m_nFrequency, 310);
    EXPECT_EQ(session.m_strFrequency, "310");
    EXPECT_DOUBLE_EQ(session.m_dCableLoss, 2.5);
    EXPECT_TRUE(session.m_bLowFreqCal);
    EXPECT_TRUE(session.m_bShowDbm);
    EXPECT_FALSE(session.m_bShowWatt);
    EXPECT_EQ(session.m_unitParamHead, (std::array<std::uint8_t, 3>{0x12, 0x13, 0x25}));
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
        fixture.Session().Start();
        MeterSession& session = fixture.Session();
        ASSERT_TRUE(session.m_bConnected);
        EXPECT_EQ(session.m_strCalDate, "MAR-18-2008");
        EXPECT_EQ(session.m_unitParamHead[2], 0x25);
        EXPECT_TRUE(session.m_bLowFreqCal);
        if (c.mismatch) {
            ASSERT_EQ(fixture.m_notices.size(), 1u);
            EXPECT_EQ(fixture.m_notices[0].text,
                      "Some parameter data in the unit with serial number SIM0001 are missing. "
                      "Please reset the unit!");
            EXPECT_EQ(fixture.m_notices[0].caption, " Reset Unit");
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
    fixture.Session().Start();
    ASSERT_EQ(fixture.m_notices.size(), 1u);
    EXPECT_EQ(fixture.m_notices[0].text,
              "Some parameter data in the unit with serial number %s%n%d are missing. Please "
              "reset the unit!");
}

TEST(SessionConnection, SeveralUnitsAreChosenByTheOperator)
{
    struct Case {
        std::optional<int> row;  // none: the choice is cancelled
        const char* connected;
    };
    for (const Case& c : {Case{1, "SIM0002"}, Case{std::nullopt, "SIM0001"}}) {
        SessionFixture fixture({{}, {}});
        std::vector<std::string> shownRows;
        fixture.Session().m_unitChooser = [&](const std::vector<std::string>& rows) {
            shownRows = rows;
            return c.row;
        };
        fixture.Session().Start();
        EXPECT_EQ(shownRows, (std::vector<std::string>{"SIM0001 - Corvane Power Meter",
                                                       "SIM0002 - Corvane Power Meter"}));
        ASSERT_TRUE(fixture.Session().m_bConnected);
        EXPECT_EQ(fixture.Session().m_strSerial, c.connected);
    }
}

TEST(SessionConnection, NoUnitLeavesTheSessionDisconnectedWithoutANotice)
{
    SimulatedUnitConfig other;
    other.description = "Some Other Device";
    SessionFixture fixture({other});
    fixture.Session().Start();
    EXPECT_FALSE(fixture.Session().m_bConnected);
    EXPECT_TRUE(fixture.m_notices.empty());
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
    std::unique_ptr<zantrel::DeviceChannel> Open(const std::string&,
                                                 zantrel::ReceiveQueue&) override
    {
        return nullptr;
    }

private:
    int m_nCalls = 0;
};
}  // namespace

TEST(SessionConnection, DiscoveryFailureIsReported)
{
    SessionFixture fixture(std::vector<SimulatedUnitConfig>{});
    zantrel::SetDeviceBackends({std::make_shared<VanishingBackend>()});
    fixture.Session().Start();
    EXPECT_FALSE(fixture.Session().m_bConnected);
    ASSERT_EQ(fixture.m_notices.size(), 1u);
    EXPECT_EQ(fixture.m_notices[0].text,
              "USB unit(s) is not connected correctly. Please reconnect it.");
    EXPECT_TRUE(fixture.m_notices[0].caption.isEmpty());  // the application title
}

TEST(SessionConnection, UnansweredParameterReadClosesTheUnitForTheNextAttempt)
{
    SimulatedUnitConfig slow;
    slow.replyDelay = 900ms;  // past the link's 800 ms
    SessionFixture fixture({slow});
    fixture.Session().Start();
    EXPECT_FALSE(fixture.Session().m_bConnected);
    ASSERT_EQ(fixture.m_notices.size(), 1u);
    EXPECT_EQ(fixture.m_notices[0].text,
              "The unit is not connected correctly. Please reconnect it!");

    // The device was closed again, so a second attempt can open the same unit.
    fixture.Unit()->SetReplyDelay(0ms);
    fixture.m_notices.clear();
    EXPECT_TRUE(fixture.Session().ConnectUnit());
    EXPECT_TRUE(fixture.m_notices.empty());
}

TEST(SessionConnection, ReconnectClosesFirstAndEndsDisconnectedWhenTheUnitIsGone)
{
    SessionFixture fixture;
    fixture.Session().Start();
    ASSERT_TRUE(fixture.Session().m_bConnected);
    EXPECT_TRUE(fixture.Session().ConnectUnit());  // closes and opens the same unit again
    EXPECT_TRUE(fixture.Session().m_bConnected);

    fixture.Unit()->Unplug();
    EXPECT_FALSE(fixture.Session().ConnectUnit());
    EXPECT_FALSE(fixture.Session().m_bConnected);
}

TEST(SessionConnection, SilentUnitIsAnnouncedDisconnected)
{
    SessionFixture fixture;
    MeterSession& session = fixture.Session();
    std::vector<bool> changes;
    QObject::connect(&session, &MeterSession::connectionChanged,
                     [&changes](bool connected) { changes.push_back(connected); });
    ASSERT_TRUE(session.Start());
    EXPECT_EQ(changes, std::vector<bool>{true});

    fixture.Unit()->FallSilent();
    // The link's watchdog speaks after about a second of silence.
    ASSERT_TRUE(WaitFor([&] { return !session.IsConnected(); }, 3s));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // Connect Units connects it again, also while it says nothing.
    EXPECT_TRUE(session.ConnectUnit());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST(SessionConnection, UnitThatTalksAgainAfterAShortSilenceIsConnectedAgain)
{
    SessionFixture fixture;
    MeterSession& session = fixture.Session();
    ASSERT_TRUE(session.Start());
    QTemporaryDir folder;
    session.StartLogging("1", [&folder] {
        return SaveTableChoice{true, true, folder.filePath("run.txt"), '\t', true, true};
    });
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

TEST(SessionConnection, UnitPluggedInAgainOnItsNodeIsConnectedByConnectUnits)
{
    zantrel::SimulatedUnitConfig config;
    std::string error;
    auto player = zantrel::PseudoTerminalUnit::Create(config, error);
    ASSERT_NE(player, nullptr) << error;
    const std::string node = player->PortPath();
    setenv(zantrel::kPortsVariable, node.c_str(), 1);
    zantrel::SetDeviceBackends({std::make_shared<zantrel::SerialBackend>()});
    {
        MeterSession session;
        ASSERT_TRUE(session.Start());
        player->Stop();  // pulled out: the open device hangs up
        ASSERT_TRUE(WaitFor([&] { return !session.IsConnected(); }, 3s));
        // Connect Units finds nothing, and lets go of the dead device: its node is free again.
        EXPECT_FALSE(session.ConnectUnit());
        ASSERT_FALSE(ProcessHolds(node)) << "the session still holds " << node;
        // Plugged in again on the node it had, as a USB unit gets its node back.
        player.reset();
        player = zantrel::PseudoTerminalUnit::Create(config, error);
        ASSERT_NE(player, nullptr) << error;
        if (player->PortPath() != node) GTEST_SKIP() << "another program took the node meanwhile";
        EXPECT_TRUE(session.ConnectUnit());
        EXPECT_TRUE(WaitFor([&] { return session.CurrentReading().has_value(); }, 3s));
    }
    zantrel::SetDeviceBackends({});
    unsetenv(zantrel::kPortsVariable);
}

TEST(SessionConnection, EveryReadingIsOneSnapshotForEveryThread)
{
    zantrel::SimulatedUnitConfig unit;
    unit.fixedReading = std::vector<std::uint8_t>{0xE4, 0x96, 0xD4, 0xFE, 0x3C};
    SessionFixture fixture({unit});
    MeterSession& session = fixture.Session();
    std::vector<MeterReading> signalled;
    QObject::connect(&session, &MeterSession::readingChanged,
                     [&signalled](const MeterReading& reading) { signalled.push_back(reading); });
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(WaitFor([&] { return signalled.size() >= 3; }, 3s));

    const MeterReading& reading = signalled.back();
    EXPECT_DOUBLE_EQ(reading.powerDbm, -30.0);
    EXPECT_DOUBLE_EQ(reading.powerWatt, 1e-6);
    EXPECT_DOUBLE_EQ(reading.temperatureC, 25.0);
    EXPECT_DOUBLE_EQ(reading.battery, 600.0);
    EXPECT_EQ(reading.limit, LimitState::PowerLow);
    EXPECT_LT(signalled.front().sequence, reading.sequence);

    // Another thread takes the latest reading whole, and can wait for the next one.
    std::optional<MeterReading> seen;
    std::thread reader([&] {
        const std::optional<MeterReading> latest = session.LatestReading();
        if (latest)
            seen = session.Readings().WaitNewer(latest->sequence,
                                                std::chrono::steady_clock::now() + 2s);
    });
    reader.join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_DOUBLE_EQ(seen->powerDbm, -30.0);
}

TEST(SessionConnection, UnitOnAPseudoTerminalIsConnectedAndRead)
{
    zantrel::SimulatedUnitConfig config;
    config.fixedReading = std::vector<std::uint8_t>{0xE4, 0x96, 0x7B, 0x00, 0x3C};
    std::string error;
    const auto player = zantrel::PseudoTerminalUnit::Create(config, error);
    ASSERT_NE(player, nullptr) << error;
    setenv(zantrel::kPortsVariable, player->PortPath().c_str(), 1);
    zantrel::SetDeviceBackends({std::make_shared<zantrel::SerialBackend>()});
    {
        MeterSession session;
        ASSERT_TRUE(session.Start());
        // The port has no identity memory: the unit is the device its path names.
        EXPECT_EQ(session.m_strSerial.toStdString(), player->PortPath());
        EXPECT_EQ(session.m_strCalDate, "MAR-18-2008");
        EXPECT_EQ(session.m_nFrequency, 910);
        ASSERT_TRUE(WaitFor([&] { return session.LatestReading().has_value(); }, 3s));
        EXPECT_DOUBLE_EQ(session.LatestReading()->powerDbm, 12.3);
        ASSERT_TRUE(session.ConnectUnit());
        EXPECT_EQ(session.m_strSerial.toStdString(), player->PortPath());

        player->Unit().FallSilent();
        EXPECT_TRUE(WaitFor([&] { return !session.IsConnected(); }, 3s));
    }
    zantrel::SetDeviceBackends({});
    unsetenv(zantrel::kPortsVariable);
}

TEST(SessionConnection, NamedUnitIsConnectedWithoutAskingOrMissedAloud)
{
    SessionFixture fixture({{}, {}});
    MeterSession& session = fixture.Session();
    bool asked = false;
    session.m_unitChooser = [&asked](const std::vector<std::string>&) -> std::optional<int> {
        asked = true;
        return 0;
    };
    session.m_strNamedSerial = "SIM0002";
    ASSERT_TRUE(session.Start());
    EXPECT_FALSE(asked);
    EXPECT_EQ(session.m_strSerial, "SIM0002");

    session.m_strNamedSerial = "NOPE42";
    EXPECT_FALSE(session.ConnectUnit());
    EXPECT_FALSE(session.IsConnected());
    EXPECT_FALSE(asked);
    EXPECT_EQ(fixture.NoticeTexts(), std::vector<QString>{"Power meter NOPE42 is not attached."});
}
