// A bench of meter sessions on simulated units, for tests without a window: every notice of
// every session is recorded, and a test can wait until the units are on line.
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/SimulatedBackend.h"
#include "session/FollowedUnit.h"
#include "session/MeterBench.h"

// What a window does at start-up when nobody is asked: follows the first unit it may follow.
void StartFollowing(FollowedUnit& followed);
// Connect Units as a window does it when nobody is asked: the first unit it may follow.
bool ConnectUnits(FollowedUnit& followed);

class SessionFixture {
public:
    explicit SessionFixture(std::vector<zantrel::SimulatedUnitConfig> units = {{}});
    ~SessionFixture();
    SessionFixture(const SessionFixture&) = delete;
    SessionFixture& operator=(const SessionFixture&) = delete;

    // Starts the bench and waits, within `timeout`, until no session is connecting any more.
    // True when every session is connected then.
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits until no session is connecting; true when `channel` is connected then.
    bool WaitUntilSettled(int channel = 1,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

    MeterBench& Bench() { return *m_bench; }
    // The unit a window would follow, made the first time it is asked for; its own notices
    // go to m_followedNotices.
    FollowedUnit& Followed();
    // The session on a channel; the test fails (and ends) when there is none.
    MeterSession& Session(int channel = 1);
    zantrel::SimulatedBackend& Backend() { return *m_backend; }
    std::shared_ptr<zantrel::SimulatedUnit> Unit(std::size_t index = 0);
    // The texts of the notices told so far, in order.
    std::vector<QString> NoticeTexts() const;
    // Closes and destroys the bench now (the fixture's destructor does it otherwise).
    void DestroyBench();

    // Every notice of every session.
    std::vector<SessionNotice> m_notices;
    // What the followed unit tells its window.
    std::vector<SessionNotice> m_followedNotices;

private:
    std::shared_ptr<zantrel::SimulatedBackend> m_backend;
    std::unique_ptr<MeterBench> m_bench;
    std::unique_ptr<FollowedUnit> m_followed;
};
