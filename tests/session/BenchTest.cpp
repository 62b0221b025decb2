// The bench: one session per attached unit, channel numbers for the life of the process, a
// port another program holds, a session thread that never waits for a slow unit, and what a
// channel's status tells monitoring.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>

#include "measurement/UnitSetup.h"
#include "platform/PseudoTerminalUnit.h"
#include "platform/SerialBackend.h"
#include "session/MeterOperations.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;
using zantrel::SimulatedUnitConfig;

namespace {

std::vector<std::string> EntriesInChannelOrder(const MeterBench& bench)
{
    std::vector<std::string> entries;
    for (const MeterSession* session : bench.Sessions()) entries.push_back(session->Entry());
    return entries;
}

}  // namespace

TEST(MeterBench, ChannelsFollowTheOrderFirstSeenAndStayWithTheirUnits)
{
    SessionFixture fixture({{}, {}, {}});
    // SIM0001 is not plugged in when the bench first looks: the others come first.
    fixture.Unit(0)->Unplug();
    ASSERT_TRUE(fixture.Start());
    EXPECT_EQ(EntriesInChannelOrder(fixture.Bench()),
              (std::vector<std::string>{"SIM0002", "SIM0003"}));

    fixture.Unit(0)->Plug();
    ASSERT_TRUE(WaitFor([&] { return fixture.Bench().Sessions().size() == 3; }, 3s));
    EXPECT_TRUE(fixture.WaitUntilSettled(3));
    EXPECT_EQ(fixture.Session(3).Entry(), "SIM0001");

    // A unit that leaves keeps its channel and its session, and gets both back.
    MeterSession& second = fixture.Session(1);
    fixture.Unit(1)->Unplug();
    ASSERT_TRUE(WaitFor([&] { return second.State().link == UnitLink::Gone; }, 3s));
    EXPECT_EQ(StatusOf(second.State(), second.CurrentReading().has_value()), UnitStatus::Gone);
    EXPECT_FALSE(second.CurrentReading().has_value());
    fixture.Unit(1)->Plug();
    ASSERT_TRUE(WaitFor([&] { return second.CurrentReading().has_value(); }, 5s));
    EXPECT_EQ(&fixture.Session(1), &second);
    EXPECT_EQ(second.State().channel, 1);
    EXPECT_EQ(EntriesInChannelOrder(fixture.Bench()),
              (std::vector<std::string>{"SIM0002", "SIM0003", "SIM0001"}));
}

TEST(MeterBench, ReadingOlderThanASecondIsNotPresent)
{
    SimulatedUnitConfig slow;
    slow.readingsPerSecond = 0.4;  // a reading every 2.5 s
    SessionFixture fixture({slow});
    ASSERT_TRUE(fixture.Start());
    MeterSession& session = fixture.Session();
    ASSERT_TRUE(WaitFor([&] { return session.CurrentReading().has_value(); }, 4s));
    ASSERT_TRUE(WaitFor([&] { return !session.CurrentReading().has_value(); }, 3s));
    EXPECT_TRUE(session.LatestReading().has_value());
    EXPECT_EQ(StatusOf(session.State(), false), UnitStatus::NoReading);
}

TEST(MeterBench, PortHeldByAnotherProgramIsInUseUntilItIsFreed)
{
    SimulatedUnitConfig config;
    std::string error;
    const auto player = zantrel::PseudoTerminalUnit::Create(config, error);
    ASSERT_NE(player, nullptr) << error;
    const std::string port = player->PortPath();
    // Another serial program has the port: it holds the lock serial programs agree on.
    const int other = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    setenv(zantrel::kPortsVariable, port.c_str(), 1);
    zantrel::SetDeviceBackends({std::make_shared<zantrel::SerialBackend>()});
    {
        MeterBench bench;
        bench.Start();
        MeterSession* session = bench.Channel(1);
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(WaitFor([&] { return session->State().link != UnitLink::Opening; }, 5s));
        EXPECT_EQ(session->State().link, UnitLink::InUse);
        EXPECT_EQ(StatusOf(session->State(), false), UnitStatus::InUse);
        // Never fought over: the other program keeps it, and is tried again once a second.
        ProcessEvents(1200ms);
        EXPECT_EQ(session->State().link, UnitLink::InUse);

        ::close(other);
        EXPECT_TRUE(WaitFor([&] { return session->IsConnected(); }, 5s));
        // Now the port is ours, and another program is kept off it.
        const int late = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(late, 0);
        EXPECT_NE(::flock(late, LOCK_EX | LOCK_NB), 0);
        ::close(late);
        bench.Close();
    }
    zantrel::SetDeviceBackends({});
    unsetenv(zantrel::kPortsVariable);
}

TEST(MeterBench, SessionThreadNeverWaitsForASlowUnit)
{
    // Every answer of this unit comes 700 ms late: connecting and a setup each take seconds.
    SimulatedUnitConfig slow;
    slow.replyDelay = 700ms;
    SessionFixture fixture({slow, {}});

    // The session's thread keeps serving its events all along: a timer that should tick
    // every 10 ms is never held up for anything like a reply's wait.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    sinceTick.start();
    ticker.start(10);

    ASSERT_TRUE(fixture.Start(10s));
    MeterSession& session = fixture.Session(1);
    UnitSettingsRequest settings;
    settings.frequencyMHz = 915;
    settings.cableLossDb = 2.5;
    settings.showDbm = true;
    ASSERT_EQ(session.SetupUnit(settings, NewOrigin()), SetupStart::Started);
    ASSERT_TRUE(WaitFor([&] { return !session.IsSetupRunning(); }, 15s));
    EXPECT_EQ(session.State().properties.frequencyMHz, 915);
    ticker.stop();

    // Well under a reply's 700 ms, with room for a slow sanitizer build.
    EXPECT_LT(longestGap, 300);
}

TEST(MeterBench, StatusTellsWhenTheLatestReadingCameAndWhatTheLinkRefused)
{
    // A damaged frame before each reading the first unit streams; the second one's line is clean.
    SimulatedUnitConfig noisy = SteadyUnit(-10.0, 20.0);
    noisy.noise = zantrel::StreamNoise::MalformedEscapes;
    SessionFixture fixture({noisy, SteadyUnit(-10.0, 20.0)});
    const auto started = std::chrono::system_clock::now();
    ASSERT_TRUE(fixture.Start());
    MeterOperations& meter = fixture.Bench().Operations();
    ASSERT_TRUE(WaitFor([&] { return meter.Status(1)->readings >= 6 && meter.Status(2)->readings >= 6; },
                        3s));
    const ChannelStatus damaged = *meter.Status(1);
    // Only the reading asked for at connection comes without a damaged frame before it.
    EXPECT_GE(damaged.refusedFrames + 1, damaged.readings);
    EXPECT_EQ(meter.Status(2)->refusedFrames, 0u);
    ASSERT_TRUE(damaged.latestReadingTime.has_value());
    EXPECT_GE(*damaged.latestReadingTime, started);
    EXPECT_LE(*damaged.latestReadingTime, std::chrono::system_clock::now());

    // Unplugged: no present reading, but when the last one came, and the counts, stay.
    fixture.Unit(0)->Unplug();
    ASSERT_TRUE(WaitFor([&] { return !meter.Status(1)->connected; }, 3s));
    const ChannelStatus gone = *meter.Status(1);
    EXPECT_FALSE(gone.present.has_value());
    ASSERT_TRUE(gone.latestReadingTime.has_value());
    EXPECT_GE(*gone.latestReadingTime, *damaged.latestReadingTime);
    EXPECT_GE(gone.refusedFrames, damaged.refusedFrames);
    EXPECT_GE(gone.readings, damaged.readings);
}
