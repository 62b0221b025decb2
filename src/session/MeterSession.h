// The meter session: one unit of the bench and everything known about it, apart from any
// window. It connects to its unit, follows the line as it falls silent, publishes the unit's
// state and every reading as snapshots, writes settings into the unit and runs the logging.
// Front ends (a window, a server, a headless logger) call its operations and show what its
// signals tell them.
//
// The session lives on one thread, the thread of its front ends, and never waits there for
// the unit: whatever waits for an answer (connecting, a setup and its acknowledgements) runs
// on the session's request thread, and its outcome comes back as an event through the same
// inbox as the link's frames. State(), IsConnected(), LatestReading() and CurrentReading()
// may be called from any thread.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/DriskUSB.h"
#include "measurement/LogFormat.h"
#include "measurement/PowerCorrection.h"
#include "measurement/RecentPower.h"
#include "measurement/UnitSetup.h"
#include "session/MeasurementLogging.h"
#include "session/MeterReading.h"
#include "session/Operation.h"
#include "session/ReadingBoard.h"
#include "session/SessionNotice.h"
#include "session/ThreadWake.h"
#include "session/UnitConversation.h"
#include "session/UnitRequestThread.h"
#include "session/UnitState.h"

enum class SetupStart {
    Started,              // the block is on its way; setupFinished() follows
    NotConnected,         // nothing was changed
    OutOfRange,           // the frequency is outside the unit's range; nothing was sent
    CableLossOutOfRange,  // the cable loss does not fit 0.0 to 25.5 dB; nothing was sent
    Busy,                 // another setup is still with the unit
};

class MeterSession : public QObject, private IUnitFrameOwner, private LoggingSource {
    Q_OBJECT
public:
    // How far back the session keeps the unit's recent power, and how finely.
    static constexpr std::chrono::minutes kRecentPowerSpan{10};
    static constexpr std::chrono::milliseconds kRecentPowerResolution{100};

    // The session of the unit the device list names `entry`, on `channel`. Starts its link
    // worker; nothing is opened until Connect.
    MeterSession(std::string entry, int channel, QObject* parent = nullptr);
    // Ends what the session runs (see Close).
    ~MeterSession() override;
    MeterSession(const MeterSession&) = delete;
    MeterSession& operator=(const MeterSession&) = delete;

    // Asks the conversation with the unit to end, without waiting: lets Close of several
    // sessions wait for all of them at once.
    void BeginClose();
    // Ends the session's work: the conversation with the unit, the connection (so logging
    // runs end), the logging runs (waited for 5 s at most in all) and the link worker.
    // Later calls do nothing.
    void Close();

    int Channel() const { return m_channel; }
    const std::string& Entry() const { return m_entry; }
    // The unit's state as last published. Any thread.
    UnitState State() const;
    // Any thread.
    bool IsConnected() const { return m_bConnected; }

    // ---- Connection ----
    // Lets go of whatever the link holds, opens the unit and loads its identity, parameter
    // block and a first reading; connectFinished() tells how it went.
    std::uint64_t Connect(Origin origin);
    // The unit has left the device list: lets go of its device, so its node can come back.
    void LetGo();
    // Asks the unit for a reading (for units that send them only when asked); the reading
    // comes as any other.
    void RequestReading();

    // ---- Readings ----
    // The latest reading, or none before the first. Any thread.
    std::optional<MeterReading> LatestReading() const override { return m_readings.Latest(); }
    // The unit's present reading: the latest one while the unit is connected and the reading
    // is at most a second old; none otherwise. Any thread.
    std::optional<MeterReading> CurrentReading() const;
    // The power of the last ten minutes. Session's thread.
    const RecentPower& Recent() const { return m_recent; }
    // Frames from the unit's line that the link refused (damaged, cut short, or no reading
    // though they said so) since the session began. Any thread.
    std::uint64_t RefusedFrames() const { return m_unit.RefusedFrames(); }

    // ---- What the channel adds to the unit's readings ----
    // The offsets and the averaging every reading passes through from now on: their result
    // is the unit's power everywhere (what every front end shows, records and answers). The
    // average starts again when the count, an offset or the table changes, as it does when
    // the unit's connection or frequency changes. Refused (false, nothing changed) when the
    // fixed offset lies outside ±100 dB, the count outside 1 to 1024, or a table that is on
    // cannot be taken.
    bool SetCorrection(const PowerCorrection& correction);
    PowerCorrection Correction() const;
    // The table's offset, and the whole offset in force, at the unit's frequency.
    double TableOffsetDb() const;
    double OffsetInForceDb() const;

    // ---- Setup ----
    // Starts writing `settings` into the unit. The early refusals are told with a notice
    // and returned; a started setup ends with setupFinished() with the tag put in `tag`.
    SetupStart SetupUnit(const UnitSettingsRequest& settings, Origin origin,
                         OperationTag* tag = nullptr);
    bool IsSetupRunning() const { return m_setup.has_value(); }
    // The clock the acknowledgement waits are measured with; empty: the system's. Tests put
    // in one that runs faster.
    void SetSetupClock(SetupClock clock) { m_setupClock = std::move(clock); }

    // ---- Logging ----
    // Starts a logging run with the options a front end chose; the run's header columns
    // become LogColumns(). False after a notice when the file cannot be opened.
    bool StartLoggingRun(const LogOptions& options);
    std::size_t ActiveLoggingRuns() const { return m_logging.ActiveRuns(); }
    // Every run closes its file and opens it again by its name (after logrotate moved it).
    void ReopenLogFiles() { m_logging.ReopenFiles(); }
    // Header columns of the latest logging run (empty when it has no header line).
    const std::vector<LogColumnInfo>& LogColumns() const { return m_columns; }

signals:
    // A new reading arrived (the latest of those that came since the last signal).
    void readingChanged(const MeterReading& reading);
    void connectionChanged(bool connected);
    // The link state, the identity or the settings changed: State() tells them.
    void stateChanged();
    // The first reading asked for at connection: power (dBm) and temperature (°C).
    void firstReadingTaken(double power, double temperature);
    void notice(const SessionNotice& notice);
    // A wait for the unit that `tag` asked for began (with what it is) or ended.
    void busyChanged(OperationTag tag, bool busy, const QString& text);
    void connectFinished(OperationTag tag, bool connected);
    void setupFinished(OperationTag tag, bool succeeded);
    void logColumnsChanged();
    // A logging run that `origin` started ended with its file complete (a write failure is
    // a notice instead).
    void logFileFinished(const QString& path, Origin origin);

private:
    // Outcomes of the request thread, and the link's status frames, for the session's thread.
    struct StatusFrame {};
    struct Connected {
        OperationTag tag;
        ConnectionReply reply;
    };
    struct SetUp {
        OperationTag tag;
        SetupReply reply;
    };
    using Event = std::variant<StatusFrame, Connected, SetUp>;

    // The link's worker hands over here.
    bool IsFrameWindowAlive() const override;
    void PostUnitReading(const UnitReading& reading) override;
    void PostUnitFrame(unsigned message, std::vector<std::uint8_t> frame) override;
    bool IsUnitConnected() const override { return m_bConnected; }
    // Any thread: queues an event and wakes the session's thread.
    void Deliver(Event event);

    // Session's thread.
    void TakeEvents();
    void OnStatusFrame();
    void OnConnected(const Connected& event);
    void OnSetUp(const SetUp& event);
    void OnReadings();
    void CollectLoggingRuns();

    void SetLink(UnitLink link);
    void SetConnected(bool connected);
    void PublishState(const UnitState& state);
    void Tell(NoticeKind kind, OperationTag tag, const QString& argument = QString());
    OperationTag NewTag(Origin origin) { return {origin, ++m_nLastOperation}; }

    const std::string m_entry;
    const int m_channel;

    CDriskUSB m_unit;
    std::atomic<bool> m_bConnected{false};
    UnitRequestThread m_requests;
    SetupClock m_setupClock;

    mutable std::mutex m_stateLock;
    UnitState m_state;  // written on the session's thread only, under the lock

    // What readings pass through on the link's worker; set on the session's thread.
    void RestartAverage();
    mutable std::mutex m_correctionLock;
    PowerCorrection m_correction;
    double m_offsetInForce = 0.0;  // at the unit's frequency
    int m_correctionFrequency = 0;  // the frequency the offset in force was worked out for
    PowerAverage m_average;

    ReadingBoard m_readings;
    RecentPower m_recent{kRecentPowerSpan, kRecentPowerResolution};
    MeasurementLogging m_logging;
    std::vector<LogColumnInfo> m_columns;
    std::optional<OperationTag> m_setup;  // the setup with the unit, if any
    std::uint64_t m_nLastOperation = 0;
    bool m_bClosed = false;

    // Events and ended runs waiting for the session's thread, which m_wake wakes; the lock
    // also orders the other threads' writes before the reads here.
    std::mutex m_inboxLock;
    std::deque<Event> m_inbox;
    bool m_bReadingArrived = false;
    bool m_bRunsEnded = false;
    ThreadWake m_wake;
    std::atomic<bool> m_bAcceptingFrames{true};
};
