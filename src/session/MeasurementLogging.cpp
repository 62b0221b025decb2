#include "session/MeasurementLogging.h"

#include <pthread.h>
#include <QFile>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "measurement/CsvLogFormat.h"
#include "measurement/RowSchedule.h"
#include "session/LogWriteErrors.h"
#include "session/RotatingLogFile.h"

struct MeasurementLogging::Run {
    explicit Run(RotatingLogFile::Options fileOptions) : file(std::move(fileOptions)) {}

    LogOptions options;
    RotatingLogFile file;
    std::thread thread;
    std::function<void()> news;  // tells the owner, from the run's thread

    // Guards everything below, and what the row maker reads.
    std::mutex lock;
    std::condition_variable changed;
    RowMaker makeRow;  // empty once the owner has let the run go
    bool stopRequested = false;
    bool reopenRequested = false;
    bool hasEnded = false;
    bool writeFailed = false;
    std::vector<RunEvent> events;  // not collected yet

    // How the run ended; read once its thread has ended, under the lock.
    EndedRun Outcome() const
    {
        return {options.m_strFilePath, writeFailed, options.m_nRowIndex, options.m_origin};
    }
};

namespace {

// A log file may be a pipe whose reader has gone: the write must fail, not end the program.
void IgnoreBrokenPipeOnThisThread()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

std::tm LocalTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

MeasurementLogging::MeasurementLogging(const LoggingSource& source, std::function<void()> news)
    : m_source(&source), m_news(std::move(news))
{
}

MeasurementLogging::MeasurementLogging(std::function<void()> news) : m_news(std::move(news)) {}

MeasurementLogging::~MeasurementLogging()
{
    StopAll();
}

bool MeasurementLogging::StartRun(const LogOptions& options, const std::string& serial)
{
    if (m_source == nullptr) return false;
    std::string firstLines;
    if (options.m_format == LogFileFormat::Csv) {
        firstLines = CsvLogHeaderLine();
    } else {
        firstLines = LogTitleLine(serial);
        if (options.m_bIncludeHeader)
            firstLines += LogHeaderLine(LogColumns(options.m_bIncludeIndex), options.m_chDelimiter);
    }
    RowMaker makeRow = [source = m_source, options](int rowIndex, Row& row) {
        if (!source->IsUnitConnected())
            return !options.m_bEndWhenDisconnected;  // no row while the unit is missing
        const std::optional<MeterReading> reading = source->LatestReading();
        // A row tells what the unit measures now: a reading more than a second old (the
        // unit has just gone, or has not sent one yet) makes no row.
        if (!reading || !IsCurrent(*reading, std::chrono::steady_clock::now())) return true;
        if (options.m_format == LogFileFormat::Csv) {
            row.time = reading->time;
            row.text = CsvLogRow(reading->time, reading->powerDbm, reading->powerWatt,
                                 reading->temperatureC, reading->battery);
        } else {
            row.time = std::chrono::system_clock::now();
            row.text = LogRow(options.m_bIncludeIndex, rowIndex, reading->powerDbm,
                              reading->temperatureC, LocalTime(row.time), options.m_chDelimiter);
        }
        return true;
    };
    return StartRun(options, std::move(firstLines), std::move(makeRow));
}

bool MeasurementLogging::StartRun(const LogOptions& options, std::string firstLines,
                                  RowMaker makeRow)
{
    RotatingLogFile::Options fileOptions;
    fileOptions.path = QFile::encodeName(options.m_strFilePath).toStdString();
    fileOptions.header = std::move(firstLines);
    fileOptions.existing =
        options.m_bContinueFile ? LogFile::Existing::Continue : LogFile::Existing::Empty;
    fileOptions.rotation = options.m_rotation;
    auto run = std::make_shared<Run>(std::move(fileOptions));
    run->options = options;
    run->options.m_nRowIndex = 0;
    if (options.m_strFilePath.isEmpty() ||
        run->file.Open(std::chrono::system_clock::now()) != LogFile::OpenStatus::Ok)
        return false;
    run->makeRow = std::move(makeRow);
    run->news = m_news;
    run->thread = std::thread(LoggingThreadProc, run);
    m_runs.push_back(std::move(run));
    return true;
}

void MeasurementLogging::LoggingThreadProc(const std::shared_ptr<Run>& run)
{
    IgnoreBrokenPipeOnThisThread();
    LogOptions& options = run->options;
    RowSchedule schedule(std::chrono::steady_clock::now(),
                         std::chrono::milliseconds(options.m_nPeriodMs));

    // Tells the owner, unless it has let the run go or is stopping it.
    const auto tellOwner = [&run](RunEvent event) {
        bool tell = false;
        {
            const std::lock_guard<std::mutex> guard(run->lock);
            tell = run->makeRow && !run->stopRequested;
            if (tell) run->events.push_back(std::move(event));
        }
        if (tell && run->news) run->news();
    };
    const auto eventOf = [&run, &options](RunEvent::Kind kind) {
        RunEvent event;
        event.kind = kind;
        event.path = QFile::decodeName(QByteArray::fromStdString(run->file.CurrentPath()));
        event.origin = options.m_origin;
        return event;
    };
    // Whether writing stopped, and the rows lost since; whether a failed write ended the run.
    bool stopped = false;
    int missedRows = 0;
    bool endedByWriteError = false;
    // After each write: false when the run ends with it.
    const auto carryOn = [&](bool written) {
        if (written) {
            if (stopped) {
                RunEvent event = eventOf(RunEvent::Kind::WritingResumed);
                event.missedRows = missedRows;
                tellOwner(std::move(event));
                stopped = false;
                missedRows = 0;
            }
            return true;
        }
        CountLogWriteError();
        if (options.m_bEndOnWriteError) {
            endedByWriteError = true;
            return false;
        }
        if (!stopped) {
            RunEvent event = eventOf(RunEvent::Kind::WritingStopped);
            event.reason = std::generic_category().message(run->file.Error());
            tellOwner(std::move(event));
            stopped = true;
        }
        return true;
    };

    bool goOn = carryOn(run->file.WriteHeader());
    while (goOn) {
        bool reopen = false;
        {
            std::unique_lock<std::mutex> guard(run->lock);
            if (run->changed.wait_until(guard, schedule.NextDue(), [&run] {
                    return run->stopRequested || run->reopenRequested;
                })) {
                if (run->stopRequested) break;
                run->reopenRequested = false;
                reopen = true;
            }
        }
        if (reopen) {
            goOn = carryOn(run->file.Reopen() && run->file.WriteHeader());
            continue;
        }
        for (std::int64_t due = schedule.TakeDue(std::chrono::steady_clock::now());
             goOn && due > 0; --due) {
            Row row;
            {
                const std::lock_guard<std::mutex> guard(run->lock);
                goOn = run->makeRow && run->makeRow(options.m_nRowIndex, row);
            }
            if (!goOn || row.text.empty()) continue;
            const bool written = run->file.WriteRow(row.text, row.time);
            if (written) {
                ++options.m_nRowIndex;
            } else {
                // The rows still owed this time would fail the same way: they are lost too.
                missedRows += static_cast<int>(due);
                goOn = carryOn(false);
                break;
            }
            goOn = carryOn(true);
        }
    }
    run->file.Close();

    bool tellEnded = false;
    {
        const std::lock_guard<std::mutex> guard(run->lock);
        run->hasEnded = true;
        run->writeFailed = endedByWriteError;
        tellEnded = run->makeRow && !run->stopRequested;
        run->changed.notify_all();
    }
    if (tellEnded && run->news) run->news();
}

std::size_t MeasurementLogging::ActiveRuns() const
{
    return static_cast<std::size_t>(
        std::count_if(m_runs.begin(), m_runs.end(), [](const std::shared_ptr<Run>& run) {
            const std::lock_guard<std::mutex> guard(run->lock);
            return !run->hasEnded;
        }));
}

std::vector<MeasurementLogging::EndedRun> MeasurementLogging::CollectEndedRuns()
{
    std::vector<std::shared_ptr<Run>> ended;
    std::erase_if(m_runs, [&ended](const std::shared_ptr<Run>& run) {
        const std::lock_guard<std::mutex> guard(run->lock);
        if (!run->hasEnded) return false;
        ended.push_back(run);
        return true;
    });
    std::vector<EndedRun> result;
    for (const std::shared_ptr<Run>& run : ended) {
        run->thread.join();
        result.push_back(run->Outcome());
    }
    return result;
}

std::vector<MeasurementLogging::RunEvent> MeasurementLogging::CollectRunEvents()
{
    std::vector<RunEvent> events;
    for (const std::shared_ptr<Run>& run : m_runs) {
        const std::lock_guard<std::mutex> guard(run->lock);
        std::move(run->events.begin(), run->events.end(), std::back_inserter(events));
        run->events.clear();
    }
    return events;
}

void MeasurementLogging::ReopenFiles()
{
    for (const std::shared_ptr<Run>& run : m_runs) {
        const std::lock_guard<std::mutex> guard(run->lock);
        run->reopenRequested = true;
        run->changed.notify_all();
    }
}

std::vector<MeasurementLogging::EndedRun> MeasurementLogging::StopAll()
{
    for (const std::shared_ptr<Run>& run : m_runs) {
        const std::lock_guard<std::mutex> guard(run->lock);
        run->stopRequested = true;
        run->changed.notify_all();
    }
    std::vector<EndedRun> result;
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    for (const std::shared_ptr<Run>& run : m_runs) {
        std::unique_lock<std::mutex> guard(run->lock);
        if (run->changed.wait_until(guard, deadline, [&run] { return run->hasEnded; })) {
            const EndedRun ended = run->Outcome();
            guard.unlock();
            run->thread.join();
            result.push_back(ended);
        } else {
            run->makeRow = nullptr;
            guard.unlock();
            run->thread.detach();
        }
    }
    m_runs.clear();
    return result;
}
