// The trace a window records from the unit it follows: a tick records the present reading,
// the plot follows every change, and the window learns of each change with what it was.
#include <gtest/gtest.h>

#include <limits>

#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;

TEST(SessionTrace, TicksRecordTheLatestReadingAndTellEachChange)
{
    SessionFixture fixture({SteadyUnit(12.3)});
    ASSERT_TRUE(fixture.Start());
    FollowedUnit& session = fixture.Followed();
    StartFollowing(session);
    ASSERT_TRUE(WaitFor([&] { return session.CurrentReading().has_value(); }, 2s));

    std::vector<std::pair<TraceEvent, bool>> events;
    QObject::connect(
        &session, &FollowedUnit::traceChanged,
        [&events](TraceEvent event, bool ended) { events.emplace_back(event, ended); });
    TraceRecorder& trace = session.Trace();
    session.PlayTrace(2);  // three samples
    EXPECT_TRUE(trace.IsTimerActive());
    for (int tick = 0; tick < 3; ++tick) trace.Tick();

    const TraceHistory& history = trace.History();
    EXPECT_FALSE(history.m_bTraceRunning);
    EXPECT_FALSE(trace.IsTimerActive());
    EXPECT_EQ(history.TraceSampleCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(history.m_traceData[static_cast<std::size_t>(i)], 12.3);
    EXPECT_EQ(trace.Plot().points.size(), 3u);
    EXPECT_EQ(events, (std::vector<std::pair<TraceEvent, bool>>{{TraceEvent::Started, false},
                                                                {TraceEvent::Ticked, false},
                                                                {TraceEvent::Ticked, false},
                                                                {TraceEvent::Ticked, true}}));
}

TEST(SessionTrace, RefusedPeriodsAreToldAndChangeNothing)
{
    SessionFixture fixture;
    FollowedUnit& session = fixture.Followed();
    // Not a number: the period box held none.
    for (const float seconds : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 3600.01f}) {
        SCOPED_TRACE(seconds);
        session.PlayTrace(seconds);
        EXPECT_FALSE(session.Trace().IsTimerActive());
        EXPECT_EQ(session.Trace().History().m_nTraceCount, -1);
    }
    std::vector<QString> texts;
    for (const SessionNotice& notice : fixture.m_followedNotices) texts.push_back(notice.text);
    EXPECT_EQ(texts,
              (std::vector<QString>{"Time Setting Error!", "Time Setting Error!",
                                    "Time Setting Error!", "Time Period is too long!"}));
}

TEST(SessionTrace, TimerTicksOncePerSecond)
{
    SessionFixture fixture({SteadyUnit(5.0)});
    ASSERT_TRUE(fixture.Start());
    FollowedUnit& session = fixture.Followed();
    StartFollowing(session);
    session.PlayTrace(1);  // two samples, one second apart
    ASSERT_TRUE(WaitFor([&] { return !session.Trace().History().m_bTraceRunning; }, 4s));
    EXPECT_EQ(session.Trace().History().TraceSampleCount(), 2);
}

TEST(SessionTrace, TicksWithoutAPresentReadingRecordGaps)
{
    SessionFixture fixture({SteadyUnit(12.3)});
    ASSERT_TRUE(fixture.Start());
    FollowedUnit& session = fixture.Followed();
    StartFollowing(session);
    ASSERT_TRUE(WaitFor([&] { return session.CurrentReading().has_value(); }, 2s));
    TraceRecorder& trace = session.Trace();
    const TraceHistory& history = trace.History();
    session.PlayTrace(30);  // the timer ticks once a second from here
    ASSERT_TRUE(WaitFor([&] { return history.TraceSampleCount() >= 1; }, 3s));

    fixture.Unit()->FallSilent();
    ASSERT_TRUE(WaitFor([&] { return !session.IsConnected(); }, 3s));
    const int silentFrom = history.TraceSampleCount();
    ASSERT_TRUE(WaitFor([&] { return history.TraceSampleCount() >= silentFrom + 2; }, 4s));

    fixture.Unit()->Resume();
    ASSERT_TRUE(WaitFor([&] { return session.CurrentReading().has_value(); }, 3s));
    const int backFrom = history.TraceSampleCount();
    ASSERT_TRUE(WaitFor([&] { return history.TraceSampleCount() >= backFrom + 1; }, 3s));
    trace.Pause();

    // A value before the silence, gaps while nothing current came, values again after it:
    // never the last value recorded again for the silent seconds.
    const int count = history.TraceSampleCount();
    EXPECT_DOUBLE_EQ(history.m_traceData[0], 12.3);
    for (int i = silentFrom; i < silentFrom + 2; ++i)
        EXPECT_TRUE(IsTraceGap(history.m_traceData[static_cast<std::size_t>(i)])) << i;
    EXPECT_DOUBLE_EQ(history.m_traceData[static_cast<std::size_t>(count - 1)], 12.3);
    int values = 0;
    for (int i = 0; i < count; ++i) {
        const double sample = history.m_traceData[static_cast<std::size_t>(i)];
        if (!IsTraceGap(sample)) {
            EXPECT_DOUBLE_EQ(sample, 12.3) << i;
            ++values;
        }
    }
    EXPECT_EQ(trace.Plot().points.size(), static_cast<std::size_t>(values));
}
