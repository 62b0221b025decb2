// The meter session: one unit's link and everything known about it, apart from any window.
// It connects to a unit (and lets a front end choose among several), follows the line as it
// falls silent, loads the unit's properties, publishes every reading as one snapshot, records
// the trace, writes settings into the unit and runs the logging. Front ends (the main window,
// a server, a headless logger) call its operations and show what its signals tell them.
//
// The session lives on one thread, the thread of its front end; the link's worker hands the
// frames over to it. LatestReading() may be called from any thread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/DeviceDiscovery.h"
#include "link/DriskUSB.h"
#include "measurement/LogFormat.h"
#include "measurement/UnitProperties.h"
#include "session/MeasurementLogging.h"
#include "session/MeterReading.h"
#include "session/ReadingBoard.h"
#include "session/SessionNotice.h"
#include "session/ThreadWake.h"
#include "session/TraceRecorder.h"
#include "session/UnitSetupOperation.h"

// The operator's entries of a setup: the texts of the frequency (MHz) and cable loss (dB)
// boxes and the two display options.
struct SetupEntries {
    std::string frequencyText;
    std::string cableLossText;
    bool showDbm = false;
    bool showWatt = false;
};

enum class SetupStart {
    Started,              // the block is on its way; setupFinished() follows
    NotConnected,         // nothing was parsed or changed
    OutOfRange,           // the frequency is outside the unit's range; nothing was sent
    CableLossOutOfRange,  // the cable loss does not fit 0.0 to 25.5 dB; nothing was sent
    Busy,                 // another setup is still waiting for the unit
};

class MeterSession : public QObject, private IUnitFrameOwner, private LoggingSource {
    Q_OBJECT
public:
    // Answers a Yes/No question of the session; true is Yes.
    using QuestionHandler = std::function<bool(const SessionNotice&)>;

    explicit MeterSession(QObject* parent = nullptr);
    // Ends what the session runs (see Close).
    ~MeterSession() override;
    MeterSession(const MeterSession&) = delete;
    MeterSession& operator=(const MeterSession&) = delete;

    // Start-up of a front end: starts the link worker and makes the first connection
    // attempt; after a successful one the identity is read once more for the serial number.
    bool Start();
    // Ends the session's work: the trace timer, the connection (so logging runs end), the
    // logging runs (waited for 5 s at most in all; loggingFinished() tells of those that
    // ended) and the link worker. Later calls do nothing.
    void Close();

    // ---- Connection ----
    // Drops the current connection, finds the attached units, lets m_unitChooser pick one of
    // several, opens it, and loads its identity, parameter block and a first reading.
    bool ConnectUnit();
    bool IsConnected() const { return m_bConnected; }
    // Keeps looking for the unit while it is missing, for front ends that run unattended:
    // once the unit (the named one, else the one connected last) has left the device list
    // and is listed again, it is connected again.
    void SetReconnecting(bool reconnecting);

    // ---- Readings ----
    // The latest reading, or none before the first. Any thread.
    std::optional<MeterReading> LatestReading() const override { return m_readings.Latest(); }
    // The unit's present reading: the latest one while a unit is connected and the reading
    // is at most a second old; none otherwise. Any thread.
    std::optional<MeterReading> CurrentReading() const;
    const ReadingBoard& Readings() const { return m_readings; }

    // ---- Operator actions ----
    // Starts writing the operator's setup into the unit. The early refusals are told with a
    // notice and returned; a started setup ends with setupFinished().
    SetupStart SetupUnit(const SetupEntries& entries);
    bool IsSetupRunning() const { return m_setup != nullptr; }
    // Starts a logging run: checks the rate text, asks `prompt` for the file and options,
    // opens the file and starts the run. Refusals are told with a notice.
    void StartLogging(const std::string& rateText, const SaveOptionsPrompt& prompt);
    // Starts a logging run with options a front end chose itself (an unattended logger).
    // False after a notice when the file cannot be opened.
    bool StartLoggingRun(const LogOptions& options);
    std::size_t ActiveLoggingRuns() const { return m_logging.ActiveRuns(); }
    // The trace: Play with the period box's text (errors are told with a notice).
    void PlayTrace(const std::string& periodText);
    TraceRecorder& Trace() { return m_trace; }
    const TraceRecorder& Trace() const { return m_trace; }

    // ---- The unit and its state (the names the program's parts know them by) ----
    CDriskUSB m_unit;
    std::atomic<bool> m_bConnected{false};

    // Unit properties, loaded at connection.
    QString m_strSerial = QStringLiteral("227700");
    QString m_strUnitManufacturer;
    QString m_strCalDate = QStringLiteral("AUG-18-2007");
    QString m_strFirmware = QStringLiteral("0.00");

    // Unit settings as last read or written.
    int m_nFrequency = 0;
    QString m_strFrequency = QStringLiteral("1700");
    double m_dCableLoss = 0.0;
    double m_dModulation = 0.0;
    QString m_strModulation = QStringLiteral("0");
    UnitParamHead m_unitParamHead{};
    bool m_bShowDbm = false;
    bool m_bShowWatt = false;
    bool m_bLowFreqCal = false;

    // The last frame from the link.
    std::array<std::uint8_t, 4096> m_frame{};
    int m_nFrameLen = 0;

    // The parameter block the unit holds: read at connection, and the one it gave back after
    // a successful setup. (The settings above keep what the connection read, as the window
    // shows them.)
    UnitParameterBlock m_unitBlock{};
    int UnitFrequencyMHz() const;
    double UnitCableLossDb() const;

    // Header columns of the latest logging run (empty when it has no header line).
    std::vector<LogColumnInfo> m_columns;

    // The serial number of the unit this session is for; empty: any. A named unit is
    // connected without asking, even when several are attached.
    std::string m_strNamedSerial;
    // How the operator picks one of several units; empty: the first one.
    UnitChooser m_unitChooser;
    // How Yes/No questions are answered; empty: No.
    QuestionHandler m_askQuestion;
    // The monotonic clock the setup's acknowledgement waits are measured with; empty: the
    // system's. Tests put in one that runs faster.
    UnitSetupOperation::Clock m_setupClock;

signals:
    // A new reading arrived (the latest of those that came since the last signal).
    void readingChanged(const MeterReading& reading);
    void connectionChanged(bool connected);
    // A connection loaded the unit's properties and settings.
    void unitPropertiesChanged();
    // The first reading asked for at connection: power (dBm) and temperature (°C).
    void firstReadingTaken(double power, double temperature);
    void notice(const SessionNotice& notice);
    // A wait for the unit began (with what it is) or ended.
    void busyChanged(bool busy, const QString& text);
    void setupFinished(bool succeeded);
    void logColumnsChanged();
    // A logging run ended with its file complete (a write failure is a notice instead).
    void logFileFinished(const QString& path);
    void traceChanged(TraceEvent event, bool ended);

private:
    // The link's worker thread hands frames over here.
    bool IsFrameWindowAlive() const override;
    void PostUnitFrame(unsigned message, std::vector<std::uint8_t> frame) override;
    bool IsUnitConnected() const override { return m_bConnected; }

    // Interface side of the hand-over.
    void TakeFrames();
    void OnUnitFrame(const std::vector<std::uint8_t>& frame);
    void CollectLoggingRuns();

    // ConnectUnit for the unit with this serial number; empty: any (m_unitChooser picks).
    bool ConnectUnitNamed(const std::string& serial);
    void SetConnected(bool connected);
    void CloseUnit();
    void ApplyUnitProperties(const UnitProperties& properties);
    void Tell(NoticeKind kind, const QString& argument = QString());
    bool Ask(NoticeKind kind);
    void OnSetupFinished(bool succeeded);

    ReadingBoard m_readings;
    TraceRecorder m_trace;
    MeasurementLogging m_logging;
    std::unique_ptr<UnitSetupOperation> m_setup;
    bool m_bClosed = false;
    // The unit fell silent while connected; its next reading connects it again.
    bool m_bSilenced = false;

    // Looking for a missing unit (SetReconnecting).
    void LookForMissingUnit();
    QTimer m_reconnectTimer;
    std::string m_strConnectedEntry;  // list entry of the unit connected last
    bool m_bUnitLeftList = true;      // no unit opened yet counts as left

    // Frames and ended runs waiting for the session's thread, which m_wake wakes; the lock
    // also orders the worker's writes before the reads here.
    std::mutex m_inboxLock;
    std::deque<std::vector<std::uint8_t>> m_inbox;
    bool m_bRunsEnded = false;
    ThreadWake m_wake;
    std::atomic<bool> m_bAcceptingFrames{true};
};
