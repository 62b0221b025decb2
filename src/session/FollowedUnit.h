// The unit a window follows among the bench's, and the trace the window records from it.
// The window chooses the unit (the one named on its command line, the only one, or the one
// the operator picks among the candidates) and may follow another one later; it sees the
// followed session through this object alone: its signals are those of the followed
// session, with the notices and waits that other front ends asked for left out. What the
// channel adds to the readings and what its block makes of them are the bench's
// (Operations()), shared with every other front end.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/MeterBench.h"
#include "session/MeterOperations.h"
#include "session/TraceRecorder.h"

// A unit the window may follow.
struct FollowCandidate {
    int channel = 0;
    std::string serial;  // as the device list gives it
    std::string description;
};

class FollowedUnit : public QObject {
    Q_OBJECT
public:
    explicit FollowedUnit(MeterBench& bench, QObject* parent = nullptr);

    MeterBench& Bench() const { return m_bench; }
    MeterOperations& Operations() const { return m_bench.Operations(); }
    // The window's own origin: the operations it starts carry it.
    Origin GetOrigin() const { return m_origin; }
    // The unit the window is for (from its command line); empty: any.
    void SetNamedSerial(const std::string& serial) { m_namedSerial = serial; }

    // The units the window may follow, from the bench's last look at the device list: the
    // named one when it is attached, else every attached meter, in the system's order.
    std::vector<FollowCandidate> Candidates() const;
    // Start-up, after the bench's first look: tells when the list could not be read or the
    // named unit is not attached, and follows `channel` (0: none). While nothing is followed,
    // the first unit that arrives (the named one) is followed.
    void Start(int channel);
    // Connect Units, first step: looks at the device list now. False (told, and nothing
    // followed any more) when it cannot be read.
    bool LookForUnits();
    // Connect Units, second step: follows `channel` and connects its unit anew. False when
    // there is none (0), after telling when the named unit is missing.
    bool ConnectUnit(int channel);
    // Follows `session` (null: none).
    void Follow(MeterSession* session);
    MeterSession* Session() const { return m_session; }
    // The followed unit's channel, or 0.
    int Channel() const { return m_session ? m_session->Channel() : 0; }

    // ---- The followed unit (none: not connected, no reading) ----
    bool IsConnected() const { return m_session != nullptr && m_session->IsConnected(); }
    UnitState State() const { return m_session ? m_session->State() : UnitState{}; }
    std::optional<MeterReading> LatestReading() const;
    std::optional<MeterReading> CurrentReading() const;

    // ---- The window's operations on it ----
    // Writes a setup into the unit, after any other front end's setup; `done` as
    // MeterOperations::SetUp tells it. Without a unit the operator is told, and `done` too.
    void SetupUnit(const UnitSettingsRequest& settings,
                   const std::function<void(MeterFailure)>& done);
    bool IsSetupRunning() const { return m_session != nullptr && m_session->IsSetupRunning(); }
    // Starts a logging run of the unit with the options the window chose; without a unit
    // the operator is told.
    void StartLogging(LogOptions options);
    std::size_t ActiveLoggingRuns() const;
    const std::vector<LogColumnInfo>& LogColumns() const;
    // Plays the trace with a period of `seconds` (errors are told with a notice).
    void PlayTrace(float seconds);
    TraceRecorder& Trace() { return m_trace; }
    const TraceRecorder& Trace() const { return m_trace; }

signals:
    // Another unit (or none) is followed now.
    void followChanged();
    void readingChanged(const MeterReading& reading);
    void connectionChanged(bool connected);
    void stateChanged();
    void firstReadingTaken(double power, double temperature);
    void notice(const SessionNotice& notice);
    void busyChanged(bool busy, const QString& text);
    void setupFinished(bool succeeded);
    void logColumnsChanged();
    void logFileFinished(const QString& path);
    void traceChanged(TraceEvent event, bool ended);

private:
    // Whether a session's notice or wait belongs to this window: its own operations, and
    // what the bench did by itself with the followed unit.
    bool IsMine(const OperationTag& tag) const;
    void Tell(NoticeKind kind, const QString& argument = QString());
    void OnSessionAdded(MeterSession* session);

    MeterBench& m_bench;
    const Origin m_origin;
    std::string m_namedSerial;
    MeterSession* m_session = nullptr;
    TraceRecorder m_trace;
    QMetaObject::Connection m_connections[9];
};
