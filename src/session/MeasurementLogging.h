// Logging runs: each writes the unit's readings to its own file on threads of its own,
// one row per period, for as long as the unit stays connected. The runs read the unit
// through a LoggingSource, never through a window. A run may also take its rows from a
// function of its own (the readings of several units in one row).
//
// The rows keep to the period's schedule from the run's start (RowSchedule): one thread makes
// each row at its due time and hands it to the run's writer thread (LogRowQueue), so a write
// the disk holds up makes rows late, never missing or shifted. A run of the window ends when
// a row cannot be written; an unattended one goes on: it tries again with each row, and tells
// its owner once when writing stops and once when it goes on.
#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measurement/LogFormat.h"
#include "measurement/LogRotation.h"
#include "session/LogRowQueue.h"
#include "session/MeterReading.h"
#include "session/Operation.h"

// How a log file is written: the window's delimited text with its title line, or
// comma-separated values for scripts (header line, UTC times, numbers at full precision).
enum class LogFileFormat { Delimited, Csv };

// The options of one logging run, fixed once the run has opened its file.
struct LogOptions {
    QString m_strFilePath;
    char m_chDelimiter = '\t';
    bool m_bIncludeHeader = true;
    bool m_bIncludeIndex = true;
    int m_nPeriodMs = kShortestSavePeriodMs;
    LogFileFormat m_format = LogFileFormat::Delimited;
    // The run ends when the unit is no longer connected (the window's runs), or it waits for
    // the unit to come back and goes on (an unattended logger).
    bool m_bEndWhenDisconnected = true;
    // The run ends when a row cannot be written (the window's runs), or it goes on and tries
    // again each period, opening its file again by name (an unattended logger).
    bool m_bEndOnWriteError = true;
    // An existing file is emptied (the window's runs), or continued after what it holds and
    // followed by its name: a file removed or moved away is begun again under the name, with
    // the header (an unattended logger, and logrotate's mv).
    bool m_bContinueFile = false;
    // Files begun by day or by size, kept and compressed; none by default.
    LogRotation m_rotation;
    // The front end that started the run: its outcome goes back there.
    Origin m_origin = kAutomaticOrigin;
};

// Where a run takes its rows from. Called on the runs' threads.
class LoggingSource {
public:
    virtual ~LoggingSource() = default;
    virtual bool IsUnitConnected() const = 0;
    virtual std::optional<MeterReading> LatestReading() const = 0;
};

class MeasurementLogging {
public:
    // How long the runs are waited for, in all, when they are stopped together.
    static constexpr std::chrono::milliseconds kStopWait{5000};

    // One row: its text with its line end, the time it tells (what decides the day of a
    // daily file), and whether it begins with its index.
    using Row = LogRowQueue::Row;
    // Makes a run's row for a period, on the run's thread: fills `row`, or leaves its text
    // empty for no row this period; false ends the run.
    using RowMaker = std::function<bool(Row& row)>;
    // The text of the rows made and not written yet that a run holds at most: at a row a
    // second, hours of a disk that holds every write up.
    static constexpr std::size_t kWaitingRowsTextLimit = std::size_t{1} << 20;

    // A run that ends by itself (unit gone, write failed), or that has something to tell,
    // calls `news` on its own thread; the owner then collects the ended runs and the events
    // on its thread.
    MeasurementLogging(const LoggingSource& source, std::function<void()> news);
    // Runs that only take their rows from row makers.
    explicit MeasurementLogging(std::function<void()> news);
    // Stops every run (see StopAll).
    ~MeasurementLogging();
    MeasurementLogging(const MeasurementLogging&) = delete;
    MeasurementLogging& operator=(const MeasurementLogging&) = delete;

    struct EndedRun {
        QString path;
        bool writeFailed = false;
        int rows = 0;  // complete rows in the file
        Origin origin = kAutomaticOrigin;
    };

    // What an unattended run has to tell while it goes on.
    struct RunEvent {
        enum class Kind {
            WritingStopped,  // a row could not be written; `reason` tells why
            WritingResumed,  // rows are written again; `missedRows` were not
        };
        Kind kind = Kind::WritingStopped;
        QString path;  // the file being written
        std::string reason;
        int missedRows = 0;
        Origin origin = kAutomaticOrigin;
    };

    // Opens the file (emptied or continued, locked against other writers) and starts the
    // run's thread, which writes the title line with `serial`, the header line when asked
    // for, then a row per period. False when the file cannot be opened; nothing is started
    // then.
    bool StartRun(const LogOptions& options, const std::string& serial);
    // Opens the file as above and starts a run that writes `firstLines`, then each period the
    // row `makeRow` makes. The run calls `makeRow` under its own lock, and never again once
    // StopAll has let it go. The options' format, delimiter and header flags are not looked at.
    bool StartRun(const LogOptions& options, std::string firstLines, RowMaker makeRow);
    // Runs whose thread is still going on.
    std::size_t ActiveRuns() const;
    // The runs that have ended by themselves since the last call, their threads joined.
    std::vector<EndedRun> CollectEndedRuns();
    // What the runs have told since the last call, in the order each run told it.
    std::vector<RunEvent> CollectRunEvents();
    // Every run closes its file and opens it again by its name before its next row (the
    // file was moved away, as logrotate does before it signals the program).
    void ReopenFiles();
    // Wakes and stops every run and waits kStopWait at most in all. A run still stuck in a
    // write after that is let go, cut off from the source; its file stays as written. Gives
    // the runs that ended, the stopped ones included.
    std::vector<EndedRun> StopAll();

private:
    struct Run;
    static void LoggingThreadProc(const std::shared_ptr<Run>& run);
    static void WriterThreadProc(const std::shared_ptr<Run>& run);

    const LoggingSource* m_source = nullptr;
    std::function<void()> m_news;
    std::vector<std::shared_ptr<Run>> m_runs;
};
