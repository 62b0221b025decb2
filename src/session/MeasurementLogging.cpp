#include "session/MeasurementLogging.h"

#include <pthread.h>
#include <QFile>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

#include "measurement/CsvLogFormat.h"
#include "session/LogFile.h"

struct MeasurementLogging::Run {
    LogOptions options;
    std::string firstLines;  // the title and header lines, or whatever comes before the rows
    LogFile file;
    std::thread thread;
    std::function<void()> ended;  // tells the owner, from the run's thread

    // Guards everything below, and what the row maker reads.
    std::mutex lock;
    std::condition_variable changed;
    RowMaker makeRow;  // empty once the owner has let the run go
    bool stopRequested = false;
    bool hasEnded = false;
    bool writeFailed = false;

    // How the run ended; read once its thread has ended, under the lock.
    EndedRun Outcome() const
    {
        return {options.m_strFilePath, writeFailed, options.m_nRowIndex, options.m_origin};
    }
};

namespace {

std::tm LocalTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// A log file may be a pipe whose reader has gone: the write must fail, not end the program.
void IgnoreBrokenPipeOnThisThread()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

}  // namespace

MeasurementLogging::MeasurementLogging(const LoggingSource& source, std::function<void()> runEnded)
    : m_source(&source), m_runEnded(std::move(runEnded))
{
}

MeasurementLogging::MeasurementLogging(std::function<void()> runEnded)
    : m_runEnded(std::move(runEnded))
{
}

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
    RowMaker makeRow = [source = m_source, options](int rowIndex, std::string& row) {
        if (!source->IsUnitConnected())
            return !options.m_bEndWhenDisconnected;  // no row while the unit is missing
        const std::optional<MeterReading> reading = source->LatestReading();
        // A row tells what the unit measures now: a reading more than a second old (the
        // unit has just gone, or has not sent one yet) makes no row.
        if (!reading || !IsCurrent(*reading, std::chrono::steady_clock::now())) return true;
        row = options.m_format == LogFileFormat::Csv
                  ? CsvLogRow(reading->time, reading->powerDbm, reading->powerWatt,
                              reading->temperatureC, reading->battery)
                  : LogRow(options.m_bIncludeIndex, rowIndex, reading->powerDbm,
                           reading->temperatureC, LocalTimeNow(), options.m_chDelimiter);
        return true;
    };
    return StartRun(options, std::move(firstLines), std::move(makeRow));
}

bool MeasurementLogging::StartRun(const LogOptions& options, std::string firstLines,
                                  RowMaker makeRow)
{
    auto run = std::make_shared<Run>();
    run->options = options;
    run->options.m_nRowIndex = 0;
    if (run->file.Open(QFile::encodeName(options.m_strFilePath).toStdString()) !=
        LogFile::OpenStatus::Ok)
        return false;
    run->firstLines = std::move(firstLines);
    run->makeRow = std::move(makeRow);
    run->ended = m_runEnded;
    run->thread = std::thread(LoggingThreadProc, run);
    m_runs.push_back(std::move(run));
    return true;
}

void MeasurementLogging::LoggingThreadProc(const std::shared_ptr<Run>& run)
{
    IgnoreBrokenPipeOnThisThread();
    LogOptions& options = run->options;
    const std::chrono::milliseconds period(options.m_nPeriodMs);

    bool written = run->firstLines.empty() || run->file.Write(run->firstLines);
    while (written) {
        std::string row;
        {
            std::unique_lock<std::mutex> guard(run->lock);
            if (run->changed.wait_for(guard, period, [&run] { return run->stopRequested; })) break;
            if (!run->makeRow || !run->makeRow(options.m_nRowIndex, row)) break;
        }
        if (row.empty()) continue;
        written = run->file.Write(row);
        if (written) ++options.m_nRowIndex;
    }
    run->file.Close();

    bool tellOwner = false;
    {
        const std::lock_guard<std::mutex> guard(run->lock);
        run->hasEnded = true;
        run->writeFailed = !written;
        tellOwner = run->makeRow && !run->stopRequested;
        run->changed.notify_all();
    }
    if (tellOwner && run->ended) run->ended();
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
