// The unit a window follows among the bench's, and the trace the window records from it.
// The window asks which unit to follow when several are attached (or follows the one named
// on its command line), and may follow another one later; it sees the followed session
// through this object alone: its signals are those of the followed session, with the
// notices and waits that other front ends asked for left out.
#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "link/DeviceDiscovery.h"
#include "measurement/ReadingFunctions.h"
#include "session/MeterBench.h"
#include "session/TraceRecorder.h"

class FollowedUnit : public QObject {
    Q_OBJECT
public:
    explicit FollowedUnit(MeterBench& bench, QObject* parent = nullptr);

    MeterBench& Bench() const { return m_bench; }
    // The window's own origin: the operations it starts carry it.
    Origin GetOrigin() const { return m_origin; }
    // The unit the window is for (from its command line); empty: any.
    void SetNamedSerial(const std::string& serial) { m_namedSerial = serial; }
    // How the operator picks one of several units; empty: the first one.
    UnitChooser m_unitChooser;

    // Start-up, after the bench's first look: follows the named unit (telling when it is not
    // attached), the only one, or the one the operator picks. While nothing is followed, the
    // first unit that arrives (the named one) is followed.
    void Start();
    // Connect Units: looks at the device list now, follows the named or chosen unit and
    // connects it anew. False when there is none.
    bool ConnectUnits();
    // Follows `session` (null: none).
    void Follow(MeterSession* session);
    MeterSession* Session() const { return m_session; }

    // ---- The followed unit (none: not connected, no reading) ----
    bool IsConnected() const { return m_session != nullptr && m_session->IsConnected(); }
    UnitState State() const { return m_session ? m_session->State() : UnitState{}; }
    std::optional<MeterReading> LatestReading() const;
    std::optional<MeterReading> CurrentReading() const;

    // ---- The window's operations on it ----
    SetupStart SetupUnit(const UnitSettingsRequest& settings);
    bool IsSetupRunning() const { return m_session != nullptr && m_session->IsSetupRunning(); }
    void StartLogging(const std::string& rateText, const SaveOptionsPrompt& prompt);
    std::size_t ActiveLoggingRuns() const;
    const std::vector<LogColumnInfo>& LogColumns() const;
    // Play with the period box's text (errors are told with a notice).
    void PlayTrace(const std::string& periodText);
    TraceRecorder& Trace() { return m_trace; }
    const TraceRecorder& Trace() const { return m_trace; }

    // The window's relative reading, hold and limits on the followed unit's power: every
    // reading counts for them while the unit is connected; the hold starts over with each
    // connection and with each unit followed.
    ReadingFunctions& Functions() { return m_functions; }
    const ReadingFunctions& Functions() const { return m_functions; }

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
    // A reading counted for the functions, or they were reset.
    void functionsChanged();

private:
    // Whether a session's notice or wait belongs to this window: its own operations, and
    // what the bench did by itself with the followed unit.
    bool IsMine(const OperationTag& tag) const;
    void Tell(NoticeKind kind, const QString& argument = QString());
    // The unit to follow among those the bench listed: the named one, the only one, or the
    // operator's choice (the first one when the choice is cancelled). Null when none.
    MeterSession* ChooseUnit();
    void OnSessionAdded(MeterSession* session);
    void OnReading(const MeterReading& reading);

    MeterBench& m_bench;
    const Origin m_origin;
    std::string m_namedSerial;
    MeterSession* m_session = nullptr;
    TraceRecorder m_trace;
    ReadingFunctions m_functions;
    QMetaObject::Connection m_connections[9];
};
