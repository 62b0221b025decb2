// A meter session on simulated units, for tests without a window: every notice is recorded,
// Yes/No questions are answered from a script, the choice among several units is scripted.
#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/SimulatedBackend.h"
#include "session/MeterSession.h"

class SessionFixture {
public:
    explicit SessionFixture(std::vector<zantrel::SimulatedUnitConfig> units = {{}});
    ~SessionFixture();
    SessionFixture(const SessionFixture&) = delete;
    SessionFixture& operator=(const SessionFixture&) = delete;

    MeterSession& Session() { return *m_session; }
    zantrel::SimulatedBackend& Backend() { return *m_backend; }
    std::shared_ptr<zantrel::SimulatedUnit> Unit(std::size_t index = 0);
    // The texts of the notices told so far, in order.
    std::vector<QString> NoticeTexts() const;
    // Destroys the session now (the fixture's destructor does it otherwise).
    void DestroySession();

    std::vector<SessionNotice> m_notices;
    // Questions asked, and their answers (front first; No when empty).
    std::vector<SessionNotice> m_questions;
    std::deque<bool> m_answers;

private:
    std::shared_ptr<zantrel::SimulatedBackend> m_backend;
    std::unique_ptr<MeterSession> m_session;
};
