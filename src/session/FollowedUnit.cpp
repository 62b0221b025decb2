/*
 * Stands between one window and the bench's sessions: it holds a pointer to the followed session
 * and passes that session's signals on as its own. Follow() is where the pointer changes; Start(),
 * LookForUnits(), ConnectUnit() and OnSessionAdded() choose what to hand it. Operations go out
 * with m_origin, and notices, waits and results that come back are filtered by origin, so that
 * several front ends can share a unit. The trace recorder reads through the same pointer, so a
 * tick records whichever unit is followed at that moment.
 */
#include "session/FollowedUnit.h"

namespace {
// LogColumns() returns a reference, so the empty list it gives without a unit has to outlive the
// call.
const std::vector<LogColumnInfo> kNoColumns;
}  // namespace

FollowedUnit::FollowedUnit(MeterBench& bench, QObject* parent)
    : QObject(parent),
      m_bench(bench),
      m_origin(NewOrigin()),
      m_trace([this]() -> std::optional<double> {
          // A tick records the present reading; without one (no unit, or a unit gone silent)
          // it records a gap, never a stale value.
          const std::optional<MeterReading> current = CurrentReading();
          if (!current) return std::nullopt;
          return current->powerDbm;
      })
{
    connect(&m_trace, &TraceRecorder::traceChanged, this, &FollowedUnit::traceChanged);
    connect(&m_bench, &MeterBench::sessionAdded, this, &FollowedUnit::OnSessionAdded);
}

std::optional<MeterReading> FollowedUnit::LatestReading() const
{
    return m_session ? m_session->LatestReading() : std::nullopt;
}

std::optional<MeterReading> FollowedUnit::CurrentReading() const
{
    return m_session ? m_session->CurrentReading() : std::nullopt;
}

bool FollowedUnit::IsMine(const OperationTag& tag) const
{
    return tag.origin == m_origin || tag.origin == kAutomaticOrigin;
}

void FollowedUnit::Tell(NoticeKind kind, const QString& argument)
{
    // Carries this window's origin and is emitted from here, not through the session, so other
    // windows on the same unit do not get it.
    SessionNotice told = SessionNotice::Of(kind, argument);
    told.tag = {m_origin, 0};
    emit notice(told);
}

// ---- Which unit -------------------------------------------------------------------------

std::vector<FollowCandidate> FollowedUnit::Candidates() const
{
    std::vector<FollowCandidate> candidates;
    for (const DeviceEntry& entry : m_bench.Listing()) {
        if (!m_namedSerial.empty() && entry.m_strSerialNumber != m_namedSerial) continue;
        // The channel comes from the session, so a listed unit without one is left out.
        if (const MeterSession* session = m_bench.Find(entry.m_strSerialNumber))
            candidates.push_back({session->Channel(), entry.m_strSerialNumber, entry.m_strDescription});
    }
    return candidates;
}

void FollowedUnit::Start(int channel)
{
    if (m_bench.ListingFailed()) Tell(NoticeKind::DiscoveryFailed);
    if (!m_namedSerial.empty() && m_bench.Find(m_namedSerial) == nullptr)
        Tell(NoticeKind::NamedUnitMissing, QString::fromStdString(m_namedSerial));
    // Without such a channel the pointer stays as it is; while it is null, OnSessionAdded() takes
    // the first suitable unit that arrives.
    if (MeterSession* chosen = m_bench.Channel(channel)) Follow(chosen);
}

bool FollowedUnit::LookForUnits()
{
    if (m_bench.Discover()) return true;
    Tell(NoticeKind::DiscoveryFailed);
    Follow(nullptr);
    return false;
}

bool FollowedUnit::ConnectUnit(int channel)
{
    MeterSession* chosen = m_bench.Channel(channel);
    if (chosen == nullptr) {
        if (!m_namedSerial.empty())
            Tell(NoticeKind::NamedUnitMissing, QString::fromStdString(m_namedSerial));
        // Whatever was followed is let go of, as the operator asked to connect anew.
        Follow(nullptr);
        return false;
    }
    Follow(chosen);
    // Following comes first, so that the signals of connecting reach the window.
    chosen->Connect(m_origin);
    return true;
}

void FollowedUnit::OnSessionAdded(MeterSession* session)
{
    if (m_session != nullptr) return;
    if (m_namedSerial.empty() || session->Entry() == m_namedSerial) Follow(session);
}

// Cuts the old connections, sets the pointer, makes the new connections and then emits, so a slot
// that asks Session() or State() gets the new unit. For the session already followed it returns at
// once, without signals.
void FollowedUnit::Follow(MeterSession* session)
{
    if (session == m_session) return;
    // Handles never set, or cut by an earlier call, do no harm: disconnect() just returns false
    // for them.
    for (QMetaObject::Connection& connection : m_connections) disconnect(connection);
    // Has to be read before the pointer changes, as IsConnected() asks the session followed now.
    const bool wasConnected = IsConnected();
    m_session = session;
    if (m_session != nullptr) {
        MeterSession* s = m_session;
        m_connections[0] =
            connect(s, &MeterSession::readingChanged, this, &FollowedUnit::readingChanged);
        m_connections[1] =
            connect(s, &MeterSession::connectionChanged, this, &FollowedUnit::connectionChanged);
        m_connections[2] = connect(s, &MeterSession::stateChanged, this, &FollowedUnit::stateChanged);
        m_connections[3] =
            connect(s, &MeterSession::firstReadingTaken, this, &FollowedUnit::firstReadingTaken);
        m_connections[4] = connect(s, &MeterSession::notice, this, [this](const SessionNotice& n) {
            if (IsMine(n.tag)) emit notice(n);
        });
        m_connections[5] = connect(s, &MeterSession::busyChanged, this,
                                   [this](OperationTag tag, bool busy, const QString& text) {
                                       // Narrower than IsMine(): waits of kAutomaticOrigin are not
                                       // passed on, while its notices are.
                                       if (tag.origin == m_origin) emit busyChanged(busy, text);
                                   });
        m_connections[6] =
            connect(s, &MeterSession::setupFinished, this, [this](OperationTag tag, bool ok) {
                if (tag.origin == m_origin) emit setupFinished(ok);
            });
        m_connections[7] =
            connect(s, &MeterSession::logColumnsChanged, this, &FollowedUnit::logColumnsChanged);
        m_connections[8] = connect(s, &MeterSession::logFileFinished, this,
                                   [this](const QString& path, Origin origin) {
                                       if (origin == m_origin) emit logFileFinished(path);
                                   });
    }
    emit followChanged();
    emit stateChanged();
    // Going from one connected unit to another emits nothing here (true before, true after);
    // followChanged and stateChanged tell of that change.
    if (IsConnected() != wasConnected) emit connectionChanged(IsConnected());
    // A connection the bench made before the window followed the unit may have had something
    // to tell the operator.
    if (m_session != nullptr) {
        const UnitState state = m_session->State();
        // At most one of the two notices is told: this one needs the unit not loaded, the next
        // needs it loaded.
        if (state.link == UnitLink::Failed && !state.loaded) Tell(NoticeKind::UnitNotAnswering);
        if (state.loaded && state.properties.parameterMismatch)
            Tell(NoticeKind::ParameterMismatch, QString::fromStdString(state.serial));
    }
}

// ---- Operations ----------------------------------------------------------------------------

void FollowedUnit::SetupUnit(const UnitSettingsRequest& settings,
                             const std::function<void(MeterFailure)>& done)
{
    // Once the setup is with the unit's session, the session tells the window what happens.
    if (!IsConnected()) {
        Tell(NoticeKind::NotConnected);
        // Runs before SetupUnit() returns, so the caller must be ready for its callback at once.
        done(MeterFailure::NoUnit);
        return;
    }
    Operations().SetUp(m_session->Channel(), settings, m_origin, done);
}

void FollowedUnit::StartLogging(LogOptions options)
{
    if (m_session == nullptr || !m_session->IsConnected()) {
        Tell(NoticeKind::NotConnected);
        return;
    }
    // Replaces whatever origin the caller set; logFileFinished is passed on for this origin alone.
    options.m_origin = m_origin;
    m_session->StartLoggingRun(options);
}

std::size_t FollowedUnit::ActiveLoggingRuns() const
{
    return m_session ? m_session->ActiveLoggingRuns() : 0;
}

const std::vector<LogColumnInfo>& FollowedUnit::LogColumns() const
{
    return m_session ? m_session->LogColumns() : kNoColumns;
}

// Does not ask for a connected unit, unlike SetupUnit() and StartLogging(): ticks without a
// reading are recorded as gaps. A refused period becomes a notice.
void FollowedUnit::PlayTrace(float seconds)
{
    switch (m_trace.Play(seconds)) {
        case TraceStartResult::Started:
            break;
        case TraceStartResult::TimeSettingError:
            Tell(NoticeKind::TimeSettingError);
            break;
        case TraceStartResult::PeriodTooLong:
            Tell(NoticeKind::PeriodTooLong);
            break;
    }
}
