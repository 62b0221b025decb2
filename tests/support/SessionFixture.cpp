/*
 * Puts a bench on simulated units by installing their backend for the whole process before the
 * bench is made. Signal connections copy notices into the fixture's lists, and the waits poll
 * session state while events run. Teardown goes the other way: followed unit, bench, then the
 * backend list.
 */
#include "support/SessionFixture.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "support/EventLoopWait.h"

namespace {
// Gives channel 0 when there are no candidates.
int FirstCandidate(const FollowedUnit& followed)
{
    const std::vector<FollowCandidate> candidates = followed.Candidates();
    return candidates.empty() ? 0 : candidates.front().channel;
}
}  // namespace

void StartFollowing(FollowedUnit& followed)
{
    followed.Start(FirstCandidate(followed));
}

bool ConnectUnits(FollowedUnit& followed)
{
    // The candidates are read only after the search has succeeded, so the channel comes from the
    // list as the search left it.
    return followed.LookForUnits() && followed.ConnectUnit(FirstCandidate(followed));
}

SessionFixture::SessionFixture(std::vector<zantrel::SimulatedUnitConfig> units)
    : m_backend(std::make_shared<zantrel::SimulatedBackend>(std::move(units)))
{
    zantrel::SetDeviceBackends({m_backend});
    m_bench = std::make_unique<MeterBench>();
    // Connected before the bench starts, so each session it adds from then on has its notices
    // recorded.
    QObject::connect(m_bench.get(), &MeterBench::sessionAdded, [this](MeterSession* session) {
        QObject::connect(session, &MeterSession::notice,
                         [this](const SessionNotice& notice) { m_notices.push_back(notice); });
    });
}

SessionFixture::~SessionFixture()
{
    DestroyBench();
    zantrel::SetDeviceBackends({});
}

bool SessionFixture::Start(std::chrono::milliseconds timeout)
{
    m_bench->Start();
    const bool settled = WaitFor(
        [this] {
            // Fetched again at each poll, since sessions can be added while events run.
            const std::vector<MeterSession*> sessions = m_bench->Sessions();
            return std::none_of(sessions.begin(), sessions.end(), [](MeterSession* session) {
                return session->State().link == UnitLink::Opening;
            });
        },
        timeout);
    const std::vector<MeterSession*> sessions = m_bench->Sessions();
    // Both algorithms hold for an empty list, so a bench without sessions would pass as connected
    // but for the separate test. With two units, one that fails to connect makes the result false.
    return settled && !sessions.empty() &&
           std::all_of(sessions.begin(), sessions.end(),
                       [](MeterSession* session) { return session->IsConnected(); });
}

bool SessionFixture::WaitUntilSettled(int channel, std::chrono::milliseconds timeout)
{
    // A channel without a session throws here, before any waiting. The wait's own result is
    // dropped: the connection state afterwards decides.
    MeterSession& session = Session(channel);
    WaitFor([&session] { return session.State().link != UnitLink::Opening; }, timeout);
    return session.IsConnected();
}

FollowedUnit& SessionFixture::Followed()
{
    // Later calls return the same object, so its notices are connected once and not recorded
    // twice.
    if (!m_followed) {
        m_followed = std::make_unique<FollowedUnit>(*m_bench);
        QObject::connect(m_followed.get(), &FollowedUnit::notice, [this](const SessionNotice& notice) {
            m_followedNotices.push_back(notice);
        });
    }
    return *m_followed;
}

MeterSession& SessionFixture::Session(int channel)
{
    MeterSession* session = m_bench->Channel(channel);
    if (session == nullptr) throw std::logic_error("no session on channel " + std::to_string(channel));
    return *session;
}

std::shared_ptr<zantrel::SimulatedUnit> SessionFixture::Unit(std::size_t index)
{
    return m_backend->Units().at(index);
}

std::vector<QString> SessionFixture::NoticeTexts() const
{
    std::vector<QString> texts;
    for (const SessionNotice& notice : m_notices) texts.push_back(notice.text);
    return texts;
}

void SessionFixture::DestroyBench()
{
    // The followed unit was built on the bench and must go first. The null test lets the
    // destructor run this again after a test has already called it.
    m_followed.reset();
    if (m_bench) m_bench->Close();
    m_bench.reset();
}
