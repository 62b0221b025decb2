// The log of every unit of the bench in one comma-separated file: one row per period with
// the time (UTC, milliseconds) and each unit's power in dBm and W at full precision, both
// fields empty for a unit without a present reading. The columns are the units the bench
// had when the log started, in channel order; every row is on the disk once written.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "session/MeasurementLogging.h"
#include "session/MeterReading.h"
#include "session/MeterSession.h"
#include "session/SessionNotice.h"
#include "session/ThreadWake.h"

// "time_utc,<serial>_power_dbm,<serial>_power_w,..." and CR LF; a name holding a comma or
// a quote is quoted.
std::string BenchLogHeaderLine(const std::vector<std::string>& serials);
// One row with CR LF: the time, then the power of each unit, empty for none.
std::string BenchLogRow(std::chrono::system_clock::time_point time,
                        const std::vector<std::optional<MeterReading>>& readings);

class BenchLog : public QObject {
    Q_OBJECT
public:
    explicit BenchLog(QObject* parent = nullptr);
    // Stops the run (see Stop).
    ~BenchLog() override;
    BenchLog(const BenchLog&) = delete;
    BenchLog& operator=(const BenchLog&) = delete;

    // Opens the file (the options' path, period, rotation and what a failed write does) and
    // logs `sessions`, which must outlive the run: Stop it before they close. False when the
    // file cannot be opened.
    bool Start(const std::vector<MeterSession*>& sessions, const LogOptions& options);
    // Closes the file and opens it again by its name before the next row.
    void ReopenFile();
    // Ends the run, waiting for it within the logging's bounds.
    void Stop();

signals:
    // For the operator: a row could not be written (LogFileWriteError: the run has ended;
    // LogFileWriteStopped: it tries again each period), or rows are written again
    // (LogFileWriteResumed).
    void notice(const SessionNotice& notice);

private:
    void CollectNews();

    ThreadWake m_wake;  // the run tells on its thread, and is heard on this object's
    MeasurementLogging m_logging;
};
