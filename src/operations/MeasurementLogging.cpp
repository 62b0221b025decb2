/*
 * Logs the view's power and temperature to files, each run on a thread of its own. StartRun checks
 * the save rate, asks for the options, opens the file and starts the thread, which writes a row
 * per period until it is stopped, the view disconnects or a write fails. The thread then queues
 * CollectEndedRuns on the view, which joins it and opens the file or reports the failure. A Run is
 * shared by its thread and m_runs, and its lock guards what both sides use while it is active. The
 * destructor stops the remaining runs and waits for them only for a limited time.
 */
#include "operations/MeasurementLogging.h"

#include <pthread.h>
#include <QDesktopServices>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMetaObject>
#include <QStandardItemModel>
#include <QUrl>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "controls/MessageBoxes.h"
#include "operations/DialogSaveTable.h"
#include "operations/LogFile.h"
#include "presentation/ZantrelView.h"

// The members above the lock are set before the thread starts. From then on they belong to the
// thread, and the view's side reads them again only after joining it.
struct MeasurementLogging::Run {
    LogOptions options;
    std::string titleLine;
    std::string headerLine;  // empty without the header
    LogFile file;
    std::thread thread;

    // Guards everything below, and the run's reading of the view.
    std::mutex lock;
    // Signals both ways: a stop request to the thread, and the end of the run to the destructor.
    std::condition_variable changed;
    CZantrelView* view = nullptr;  // null once the view has let the run go
    bool stopRequested = false;
    bool ended = false;
    bool writeFailed = false;
};

namespace {

constexpr int kCentredAlignment = Qt::AlignCenter;

// Called from several logging threads, so it uses localtime_r, which fills the caller's struct,
// and not localtime, whose result is shared.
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

SaveTableChoice AskSaveOptions(QWidget* owner)
{
    CDialogSaveTable dialog(owner);
    if (dialog.DoModal() != QDialog::Accepted) return {};
    return {true,
            dialog.m_bFileChosen,
            dialog.m_strFilePath,
            dialog.GetDelimiter(),
            dialog.m_bIncludeHeader != 0,
            dialog.m_bIncludeIndex != 0};
}

void OpenWithDesktop(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Created on first use, so m_pLogging stays null in a view that has never logged.
MeasurementLogging& CZantrelView::Logging()
{
    if (!m_pLogging) m_pLogging = std::make_unique<MeasurementLogging>(*this);
    return *m_pLogging;
}

void CZantrelView::OnSaveMeasurementData()
{
    if (!m_bConnected) {
        ShowMessage(this, QStringLiteral("No Corvane Connected!"));
        return;
    }
    Logging().StartRun();
}

MeasurementLogging::MeasurementLogging(CZantrelView& view) : m_view(view) {}

// All runs are told to stop before any is waited for, so they wind down at the same time.
MeasurementLogging::~MeasurementLogging()
{
    for (const std::shared_ptr<Run>& run : m_runs) {
        const std::lock_guard<std::mutex> guard(run->lock);
        run->stopRequested = true;
        run->changed.notify_all();
    }
    // One deadline covers all runs: with three of them stuck, the wait is still kStopWait in
    // total, not three times that.
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    for (const std::shared_ptr<Run>& run : m_runs) {
        std::unique_lock<std::mutex> guard(run->lock);
        if (run->changed.wait_until(guard, deadline, [&run] { return run->ended; })) {
            guard.unlock();
            run->thread.join();
            // The program is going: no message box any more, but a run that ended well still
            // shows its file as every ended run does.
            if (!run->writeFailed) OpenLogFile(run->options.m_strFilePath);
        } else {
            // The thread may be held up in a file write. Clearing the pointer under the lock keeps
            // it from touching the view later; its own shared pointer keeps the Run alive, and
            // detaching is needed because destroying a joinable std::thread ends the program.
            run->view = nullptr;
            guard.unlock();
            run->thread.detach();
        }
    }
}

void MeasurementLogging::StartRun()
{
    const SaveRate rate = ParseSaveRate(m_view.m_editSaveRate->text().toLatin1().toStdString());
    if (rate.status == SaveRateStatus::TooShort) {
        ShowMessage(&m_view, QStringLiteral("Time period to save data is too short!"));
        return;
    }
    if (rate.status == SaveRateStatus::TooLong) {
        ShowMessage(&m_view, QStringLiteral("Time period to save data is too long!"));
        return;
    }

    // m_promptOptions, when set, takes the place of the dialog. Cancelling, or accepting without a
    // chosen file, ends here without a message.
    const SaveTableChoice choice =
        m_promptOptions ? m_promptOptions(&m_view) : AskSaveOptions(&m_view);
    if (!choice.accepted || !choice.fileChosen) return;

    auto run = std::make_shared<Run>();
    LogOptions& options = run->options;
    options.m_strFilePath = choice.filePath;
    options.m_chDelimiter = choice.delimiter;
    options.m_bIncludeHeader = choice.includeHeader;
    options.m_bIncludeIndex = choice.includeIndex;
    options.m_nPeriodMs = rate.periodMs;
    options.m_nRowIndex = 0;

    // Each run keeps its own column list; the view's copy is only the latest one.
    const std::vector<LogColumnInfo> columns = options.m_bIncludeHeader
                                                   ? LogColumns(options.m_bIncludeIndex)
                                                   : std::vector<LogColumnInfo>{};
    PublishColumns(columns);

    if (run->file.Open(QFile::encodeName(options.m_strFilePath).toStdString()) !=
        LogFile::OpenStatus::Ok) {
        // The path is data, never a format.
        ShowMessage(
            nullptr,
            QStringLiteral("Error opening file ") + options.m_strFilePath + QStringLiteral("."),
            QStringLiteral("File open error"));
        return;
    }
    run->titleLine = LogTitleLine(m_view.m_strSerial.toLatin1().toStdString());
    if (options.m_bIncludeHeader) run->headerLine = LogHeaderLine(columns, options.m_chDelimiter);
    run->view = &m_view;
    run->thread = std::thread(LoggingThreadProc, run);
    // A run that ends at once is still found: its collection is queued to the view's thread, which
    // is busy here until the run is in the list.
    m_runs.push_back(std::move(run));
}

void MeasurementLogging::LoggingThreadProc(const std::shared_ptr<Run>& run)
{
    IgnoreBrokenPipeOnThisThread();
    LogOptions& options = run->options;
    const std::chrono::milliseconds period(options.m_nPeriodMs);

    bool written = run->file.Write(run->titleLine) &&
                   (run->headerLine.empty() || run->file.Write(run->headerLine));
    options.m_nRowIndex = 0;
    while (written) {
        double power = 0.0;
        double temperature = 0.0;
        {
            std::unique_lock<std::mutex> guard(run->lock);
            // Waits a full period before each row, the first included, yet a stop request ends the
            // wait at once. The predicate keeps a spurious wake-up from producing an early row.
            if (run->changed.wait_for(guard, period, [&run] { return run->stopRequested; })) break;
            // A disconnect leaves `written` true, so the run counts as ended well and its file is
            // opened.
            if (!run->view || !run->view->m_bConnected) break;
            power = run->view->m_unit.m_dPower;
            temperature = run->view->m_unit.m_dTemperature;
        }
        // Writing happens outside the lock, so a slow disk does not block the destructor or
        // ActiveRuns.
        written = run->file.Write(LogRow(options.m_bIncludeIndex, options.m_nRowIndex, power,
                                         temperature, LocalTimeNow(), options.m_chDelimiter));
        if (written) ++options.m_nRowIndex;
    }
    run->file.Close();

    const std::lock_guard<std::mutex> guard(run->lock);
    run->ended = true;
    run->writeFailed = !written;
    if (run->view && !run->stopRequested) {
        // The view drops this call if it is destroyed first; its destructor then finishes
        // the run itself.
        CZantrelView* view = run->view;
        // Must be queued: CollectEndedRuns takes this lock and joins this thread, which it could
        // not do from here. After a stop request nothing is queued, as the destructor does the
        // joining.
        QMetaObject::invokeMethod(
            view,
            [view] {
                if (view->m_pLogging) view->m_pLogging->CollectEndedRuns();
            },
            Qt::QueuedConnection);
    }
    run->changed.notify_all();
}

// Runs that have ended but are not yet collected stay in m_runs without being counted: three in
// the list with one ended gives 2.
std::size_t MeasurementLogging::ActiveRuns() const
{
    return static_cast<std::size_t>(
        std::count_if(m_runs.begin(), m_runs.end(), [](const std::shared_ptr<Run>& run) {
            const std::lock_guard<std::mutex> guard(run->lock);
            return !run->ended;
        }));
}

void MeasurementLogging::CollectEndedRuns()
{
    // Taken out of the list first: a message box below runs the event loop, and with it
    // perhaps another collection.
    std::vector<std::shared_ptr<Run>> ended;
    std::erase_if(m_runs, [&ended](const std::shared_ptr<Run>& run) {
        const std::lock_guard<std::mutex> guard(run->lock);
        if (!run->ended) return false;
        ended.push_back(run);
        return true;
    });
    for (const std::shared_ptr<Run>& run : ended) {
        // `ended` is set in the thread's last steps, so the join is short. After it, writeFailed
        // can be read without the lock.
        run->thread.join();
        if (run->writeFailed) {
            ShowMessage(&m_view,
                        QStringLiteral("Error writing file ") + run->options.m_strFilePath +
                            QStringLiteral(". Logging has stopped; the rows written before "
                                           "remain in the file."),
                        QStringLiteral("File write error"));
        } else {
            OpenLogFile(run->options.m_strFilePath);
        }
    }
}

void MeasurementLogging::OpenLogFile(const QString& path) const
{
    if (m_openFile)
        m_openFile(path);
    else
        OpenWithDesktop(path);
}

void MeasurementLogging::PublishColumns(const std::vector<LogColumnInfo>& columns)
{
    {
        const std::lock_guard<std::mutex> guard(m_view.m_columnsLock);
        m_view.m_columns = columns;
    }
    // The header may not exist yet; the column list has been stored by then all the same.
    if (!m_view.m_headerModel || !m_view.m_header) return;
    const int letterWidth = m_view.fontMetrics().horizontalAdvance(QLatin1Char('X'));
    int position = 0;
    for (const LogColumnInfo& column : columns) {
        m_view.m_headerModel->insertColumn(position);
        m_view.m_headerModel->setHeaderData(position, Qt::Horizontal,
                                            QString::fromStdString(column.m_strTitle));
        m_view.m_headerModel->setHeaderData(position, Qt::Horizontal, kCentredAlignment,
                                            Qt::TextAlignmentRole);
        // The section has to be inserted before it can be given a width. Ten characters at 9
        // pixels per "X" make 90 pixels.
        m_view.m_header->resizeSection(position, column.m_nWidthChars * letterWidth);
        ++position;
    }
}
