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
#include <utility>

#include "measurement/CsvLogFormat.h"
#include "measurement/LogFormat.h"
#include "measurement/RowSchedule.h"
#include "session/LogWriteErrors.h"
#include "session/RotatingLogFile.h"

struct MeasurementLogging::Run {
    explicit Run(RotatingLogFile::Options fileOptions)
        : file(std::move(fileOptions)), queue(kWaitingRowsTextLimit)
    {
    }

    LogOptions options;
    RotatingLogFile file;  // the writer thread's alone once the run has started
    LogRowQueue queue;     // from the schedule's thread to the writer's
    std::thread thread;    // keeps the schedule; joins the writer before it ends
    std::thread writer;
    std::function<void()> news;  // tells the owner, from the run's threads

    // Guards everything below, and what the row maker reads.
    std::mutex lock;
    std::condition_variable changed;
    RowMaker makeRow;  // empty once the owner has let the run go
    bool stopRequested = false;
    bool reopenRequested = false;
    bool writerGaveUp = false;  // a write failed and the run ends with it
    bool hasEnded = false;
    int rowsWritten = 0;  // complete rows in the file, once the writer has ended
    // Whether rows stopped reaching the file, and how many have not since.
    bool writingStopped = false;
    int missedRows = 0;
    QString currentPath;           // the file rows go into (a rotation names them)
    std::vector<RunEvent> events;  // not collected yet

    // How the run ended; read once its thread has ended, under the lock.
    EndedRun Outcome() const
    {
        return {options.m_strFilePath, writerGaveUp, rowsWritten, options.m_origin};
    }

    // Rows reach the file again: tells the owner once after they stopped.
    void NoteWritten()
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (!writingStopped) return;
            writingStopped = false;
            RunEvent event = EventOf(RunEvent::Kind::WritingResumed);
            event.missedRows = std::exchange(missedRows, 0);
            if (!Tells()) return;
            events.push_back(std::move(event));
        }
        if (news) news();
    }
    // `rows` did not reach the file (none for a header): tells the owner once, with `reason`.
    void NoteNotWritten(int rows, std::string reason)
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            missedRows += rows;
            if (writingStopped) return;
            writingStopped = true;
            RunEvent event = EventOf(RunEvent::Kind::WritingStopped);
            event.reason = std::move(reason);
            if (!Tells()) return;
            events.push_back(std::move(event));
        }
        if (news) news();
    }

private:
    // Whether the owner hears of the run: not once it has let the run go or is stopping it.
    bool Tells() const { return makeRow && !stopRequested; }
    RunEvent EventOf(RunEvent::Kind kind) const
    {
        RunEvent event;
        event.kind = kind;
        event.path = currentPath;
        event.origin = options.m_origin;
        return event;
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
    RowMaker makeRow = [source = m_source, options](Row& row) {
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
            row.text = LogRow(false, 0, reading->powerDbm, reading->temperatureC,
                              LocalTime(row.time), options.m_chDelimiter);
            if (options.m_bIncludeIndex) row.indexDelimiter = options.m_chDelimiter;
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
    if (options.m_strFilePath.isEmpty() ||
        run->file.Open(std::chrono::system_clock::now()) != LogFile::OpenStatus::Ok)
        return false;
    run->currentPath = QFile::decodeName(QByteArray::fromStdString(run->file.CurrentPath()));
    run->makeRow = std::move(makeRow);
    run->news = m_news;
    run->writer = std::thread(WriterThreadProc, run);
    try {
        run->thread = std::thread(LoggingThreadProc, run);
    } catch (...) {
        run->queue.Close();
        run->writer.join();
        throw;
    }
    m_runs.push_back(std::move(run));
    return true;
}

void MeasurementLogging::LoggingThreadProc(const std::shared_ptr<Run>& run)
{
    RowSchedule schedule(std::chrono::steady_clock::now(),
                         std::chrono::milliseconds(run->options.m_nPeriodMs));
    bool goOn = true;
    while (goOn) {
        {
            std::unique_lock<std::mutex> guard(run->lock);
            const auto wanted = [&run] {
                return run->stopRequested || run->reopenRequested || run->writerGaveUp;
            };
            if (run->changed.wait_until(guard, schedule.NextDue(), wanted)) {
                if (run->stopRequested || run->writerGaveUp) break;
                run->reopenRequested = false;
                guard.unlock();
                run->queue.PushReopen();
                continue;
            }
        }
        for (std::int64_t due = schedule.TakeDue(std::chrono::steady_clock::now()); goOn && due > 0;
             --due) {
            Row row;
            {
                const std::lock_guard<std::mutex> guard(run->lock);
                goOn = run->makeRow && run->makeRow(row);
            }
            if (!goOn || row.text.empty()) continue;
            if (!run->queue.PushRow(std::move(row))) {
                CountLogWriteError();
                run->NoteNotWritten(1, "the disk has held up every write for too long");
            }
        }
    }
    // The writer writes the rows still waiting, then ends.
    run->queue.Close();
    run->writer.join();

    bool tellEnded = false;
    {
        const std::lock_guard<std::mutex> guard(run->lock);
        run->hasEnded = true;
        tellEnded = run->makeRow && !run->stopRequested;
        run->changed.notify_all();
    }
    if (tellEnded && run->news) run->news();
}

void MeasurementLogging::WriterThreadProc(const std::shared_ptr<Run>& run)
{
    IgnoreBrokenPipeOnThisThread();
    RotatingLogFile& file = run->file;
    std::string toldPath = file.CurrentPath();
    // After each write: false when the run ends with it.
    const auto carryOn = [&](bool written, int rows) {
        if (file.CurrentPath() != toldPath) {
            toldPath = file.CurrentPath();
            const std::lock_guard<std::mutex> guard(run->lock);
            run->currentPath = QFile::decodeName(QByteArray::fromStdString(toldPath));
        }
        if (written) {
            run->NoteWritten();
            return true;
        }
        CountLogWriteError();
        if (run->options.m_bEndOnWriteError) return false;
        run->NoteNotWritten(rows, std::generic_category().message(file.Error()));
        return true;
    };

    int rowsWritten = 0;
    bool goOn = carryOn(file.WriteHeader(), 0);
    while (goOn) {
        std::optional<LogRowQueue::Entry> entry = run->queue.Take();
        if (!entry) break;
        if (entry->reopen) {
            goOn = carryOn(file.Reopen() && file.WriteHeader(), 0);
            continue;
        }
        Row& row = entry->row;
        if (row.indexDelimiter != 0)
            row.text.insert(0, LogIndexField(rowsWritten, row.indexDelimiter));
        const bool written = file.WriteRow(row.text, row.time);
        if (written) ++rowsWritten;
        goOn = carryOn(written, 1);
    }
    file.Close();

    const std::lock_guard<std::mutex> guard(run->lock);
    run->rowsWritten = rowsWritten;
    run->writerGaveUp = !goOn;
    run->changed.notify_all();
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
