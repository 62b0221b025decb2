// Logging runs of a session against a simulated unit: whole files line by line, several runs
// at once, files that cannot be opened or written, and the session going away while runs are
// still going on; an unattended run that stops writing and goes on, and one whose rows are
// split into files; rows made on time while the disk holds writes up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "measurement/LogFileNames.h"
#include "session/LogFile.h"
#include "session/LogWriteErrors.h"
#include "session/MeasurementLogging.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;

namespace {

constexpr char kTitleLine[] = "Corvane Power Meter II-Serial Number SIM0001\r\n";
constexpr char kTabHeaderWithIndex[] = "#\tdBm\tWatt\tTemp(F/C)\tTime    \tDate\t\r\n";

// A run's options as the window's save options dialog gives them, a row a second.
LogOptions Chosen(const QString& path, char delimiter, bool header, bool index)
{
    LogOptions options;
    options.m_strFilePath = path;
    options.m_chDelimiter = delimiter;
    options.m_bIncludeHeader = header;
    options.m_bIncludeIndex = index;
    options.m_nPeriodMs = 1000;
    return options;
}

std::string ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Rows after the title line and the header lines: the default unit measures a steady 30 dBm
// at 25 °C here. Each row carries its number from 0 up when the index is on, and every field
// is followed by the delimiter.
void ExpectRows(const std::string& text, std::size_t headerLines, bool index, char delimiter)
{
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GT(lines.size(), 1 + headerLines);
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    const QRegularExpression date(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"));
    for (std::size_t row = 0; row + 1 + headerLines < lines.size(); ++row) {
        const QString line = QString::fromStdString(lines[row + 1 + headerLines]);
        SCOPED_TRACE(line.toStdString());
        ASSERT_TRUE(line.endsWith(QLatin1Char(delimiter) + QStringLiteral("\r")));
        QStringList fields = line.chopped(1).split(QLatin1Char(delimiter));
        ASSERT_EQ(fields.size(), index ? 7 : 6);
        EXPECT_TRUE(fields.takeLast().isEmpty());
        if (index) {
            EXPECT_EQ(fields.takeFirst(), QString::number(row));
        }
        EXPECT_EQ(fields.mid(0, 3), (QStringList{"30.00", "1.00", "77.0/25.0"}));
        EXPECT_TRUE(clock.match(fields[3]).hasMatch());
        EXPECT_TRUE(date.match(fields[4]).hasMatch());
    }
}

class Logging : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_fixture.Start());
        m_fixture.m_notices.clear();
        QObject::connect(&Session(), &MeterSession::logFileFinished,
                         [this](const QString& path, Origin origin) {
                             EXPECT_EQ(origin, m_origin);
                             m_opened.push_back(path);
                         });
    }

    MeterSession& Session() { return m_fixture.Session(); }
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Starts one run with the options the window chose.
    void StartRun(LogOptions options)
    {
        options.m_origin = m_origin;
        Session().StartLoggingRun(options);
    }

    bool WaitForRows(const QString& path, std::size_t lines)
    {
        return WaitFor([&] { return Lines(ReadAll(path)).size() >= lines; }, 10s);
    }

    std::vector<QString> Opened() const { return m_opened; }
    const std::vector<SessionNotice>& Notices() const { return m_fixture.m_notices; }

    // Declared before the session, which may still finish files of its runs as it goes.
    QTemporaryDir m_dir;
    const Origin m_origin = NewOrigin();
    std::vector<QString> m_opened;
    SessionFixture m_fixture{{SteadyUnit(30.0)}};
};

}  // namespace

TEST_F(Logging, RunEndsWhenTheUnitIsUnpluggedAndShowsItsFile)
{
    const QString path = PathOf("run.txt");
    StartRun(Chosen(path, '\t', true, true));
    ASSERT_EQ(Session().ActiveLoggingRuns(), 1u);
    ASSERT_TRUE(WaitForRows(path, 2 + 3));
    m_fixture.Unit()->Unplug();

    ASSERT_TRUE(WaitFor([&] { return !Opened().empty(); }, 10s));
    EXPECT_EQ(Opened(), std::vector<QString>{path});
    EXPECT_EQ(Session().ActiveLoggingRuns(), 0u);
    EXPECT_TRUE(Notices().empty());

    const std::string text = ReadAll(path);
    EXPECT_EQ(text.rfind(std::string(kTitleLine) + kTabHeaderWithIndex, 0), 0u);
    ExpectRows(text, 1, true, '\t');
    EXPECT_GE(Lines(text).size(), 5u);
    // Closed: the lock is gone, so the file can be taken again.
    LogFile again;
    EXPECT_EQ(again.Open(QFile::encodeName(path).toStdString()), LogFile::OpenStatus::Ok);
}

TEST_F(Logging, RunsAtOnceKeepTheirOwnFilesAndOptions)
{
    const QString first = PathOf("first.txt");
    const QString second = PathOf("second.csv");
    StartRun(Chosen(first, '\t', true, true));
    ASSERT_TRUE(WaitForRows(first, 2 + 1));
    StartRun(Chosen(second, ';', false, false));
    ASSERT_EQ(Session().ActiveLoggingRuns(), 2u);
    // The latest run's columns are the session's; the first run's header stays as it was.
    EXPECT_TRUE(Session().LogColumns().empty());

    // A third run on a file that a run is writing is refused and leaves the file alone.
    StartRun(Chosen(first, ',', true, false));
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].text, "Error opening file " + first + ".");
    EXPECT_EQ(Notices()[0].caption, "File open error");
    EXPECT_TRUE(Notices()[0].ownerless);
    EXPECT_EQ(Session().ActiveLoggingRuns(), 2u);

    ASSERT_TRUE(WaitForRows(second, 1 + 2));
    m_fixture.Unit()->Unplug();
    ASSERT_TRUE(WaitFor([&] { return Opened().size() == 2; }, 10s));

    const std::string firstText = ReadAll(first);
    EXPECT_EQ(firstText.rfind(std::string(kTitleLine) + kTabHeaderWithIndex, 0), 0u);
    ExpectRows(firstText, 1, true, '\t');
    const std::string secondText = ReadAll(second);
    EXPECT_EQ(secondText.rfind(kTitleLine, 0), 0u);
    ExpectRows(secondText, 0, false, ';');
}

TEST_F(Logging, HeaderWithoutIndexAndPathsThatCannotBeOpened)
{
    const QString path = PathOf("plain.txt");
    StartRun(Chosen(path, ',', true, false));
    ASSERT_TRUE(WaitForRows(path, 2));
    EXPECT_EQ(ReadAll(path), std::string(kTitleLine) + "dBm,Watt,Temp(F/C),Time    ,Date,\r\n");

    for (const QString& bad : {PathOf("missing/log.txt"), m_dir.path(), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        m_fixture.m_notices.clear();
        StartRun(Chosen(bad, '\t', true, true));
        ASSERT_EQ(Notices().size(), 1u);
        EXPECT_EQ(Notices()[0].text, "Error opening file " + bad + ".");
    }
    EXPECT_EQ(Session().ActiveLoggingRuns(), 1u);
}

TEST_F(Logging, FailedWriteEndsTheRunAndTellsTheOperator)
{
    // A full device refuses the title line; a pipe whose reader goes away refuses a row
    // after rows have gone through.
    const QString pipePath = PathOf("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipePath).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(pipePath).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    StartRun(Chosen(QStringLiteral("/dev/full"), '\t', true, true));
    StartRun(Chosen(pipePath, '\t', true, true));
    // Both opened: what fails is the writing, told once the run has ended.
    ASSERT_TRUE(Notices().empty());

    std::string piped;
    ASSERT_TRUE(WaitFor(
        [&] {
            char buffer[512];
            const ssize_t count = ::read(reader, buffer, sizeof buffer);
            if (count > 0) piped.append(buffer, static_cast<std::size_t>(count));
            return Lines(piped).size() >= 3;
        },
        10s));
    ::close(reader);

    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 2; }, 10s));
    EXPECT_EQ(Session().ActiveLoggingRuns(), 0u);
    EXPECT_TRUE(Opened().empty());
    std::vector<QString> texts;
    for (const SessionNotice& notice : Notices()) {
        EXPECT_EQ(notice.caption, "File write error");
        EXPECT_FALSE(notice.ownerless);
        texts.push_back(notice.text);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_TRUE(texts[0].startsWith("Error writing file /dev/full."));
    EXPECT_TRUE(texts[1].startsWith("Error writing file " + pipePath + "."));
    ExpectRows(piped, 1, true, '\t');
}

TEST_F(Logging, ClosedSessionStopsEveryRunAtOnce)
{
    // Hour-long periods: only a wake-up from the session ends these runs in time.
    const QString first = PathOf("first.txt");
    const QString second = PathOf("second.txt");
    StartRun(Chosen(first, '\t', true, true));
    StartRun(Chosen(second, ' ', false, true));
    ASSERT_EQ(Session().ActiveLoggingRuns(), 2u);
    ASSERT_TRUE(WaitForRows(first, 2));

    QElapsedTimer timer;
    timer.start();
    Session().Close();
    EXPECT_LT(timer.elapsed(), MeasurementLogging::kStopWait.count());

    std::vector<QString> opened = Opened();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<QString>{first, second}));
    EXPECT_EQ(ReadAll(first), std::string(kTitleLine) + kTabHeaderWithIndex);
    EXPECT_EQ(ReadAll(second), kTitleLine);
}

namespace {

// A unit that is always connected, with a reading whose age the test sets.
class FixedSource : public LoggingSource {
public:
    bool IsUnitConnected() const override { return true; }
    std::optional<MeterReading> LatestReading() const override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return MakeMeterReading(30.0, 25.0, 600.0, std::chrono::steady_clock::now() - m_age, {});
    }
    void SetAge(std::chrono::milliseconds age)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_age = age;
    }

private:
    mutable std::mutex m_lock;
    std::chrono::milliseconds m_age{0};
};

LogOptions FastRun(const QString& path)
{
    LogOptions options;
    options.m_strFilePath = path;
    options.m_nPeriodMs = 5;  // far below what an operator may choose, to fill a file quickly
    return options;
}

// A run as the unattended logger starts it.
LogOptions UnattendedRun(const QString& path)
{
    LogOptions options = FastRun(path);
    options.m_bEndWhenDisconnected = false;
    options.m_bEndOnWriteError = false;
    options.m_bContinueFile = true;
    return options;
}

// Gathers what the runs have told since the last call into `events`; how many there are now.
std::size_t Heard(MeasurementLogging& logging, std::vector<MeasurementLogging::RunEvent>& events)
{
    for (MeasurementLogging::RunEvent& event : logging.CollectRunEvents())
        events.push_back(std::move(event));
    return events.size();
}

// The number in the index field of each row of the window's format after its title and
// header lines; -1 for a line that is no whole row.
std::vector<int> RowNumbers(const std::string& text)
{
    std::vector<int> numbers;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool whole = line.size() > 2 && line.substr(line.size() - 2) == "\t\r" &&
                           std::count(line.begin(), line.end(), '\t') == 6;
        numbers.push_back(whole ? std::stoi(line) : -1);
    }
    return numbers;
}

}  // namespace

TEST(LoggingRun, NoRowFromAReadingMoreThanASecondOld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stale.txt");
    FixedSource source;
    source.SetAge(1500ms);
    MeasurementLogging logging(source, {});
    ASSERT_TRUE(logging.StartRun(FastRun(path), "SIM0001"));
    // The header first (on a busy disk it may take a while), then twenty periods without a row.
    const std::string firstLines = std::string(kTitleLine) + kTabHeaderWithIndex;
    ASSERT_TRUE(WaitFor([&] { return ReadAll(path) == firstLines; }, 5s));
    ProcessEvents(100ms);
    EXPECT_EQ(ReadAll(path), firstLines);

    source.SetAge(0ms);
    ASSERT_TRUE(WaitFor([&] { return Lines(ReadAll(path)).size() >= 4; }, 2s));
    // The rows count from 0 on: the periods without a present reading made none.
    EXPECT_EQ(Lines(ReadAll(path))[2].substr(0, 2), "0\t");
}

TEST(LoggingRun, FullFileSystemLeavesOnlyCompleteRows)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // Four pages; a filler takes three, so the log file fills its one page and then the disk.
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16k"), 0)
        << std::strerror(errno);
    {
        QFile filler(dir.filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        ASSERT_EQ(filler.write(QByteArray(3 * 4096, 'x')), 3 * 4096);
    }
    const QString path = dir.filePath("full.txt");
    FixedSource source;
    std::vector<MeasurementLogging::EndedRun> ended;
    {
        std::mutex endedLock;
        std::condition_variable endedSignal;
        bool runEnded = false;
        MeasurementLogging logging(source, [&] {
            const std::lock_guard<std::mutex> lock(endedLock);
            runEnded = true;
            endedSignal.notify_all();
        });
        ASSERT_TRUE(logging.StartRun(FastRun(path), "SIM0001"));
        std::unique_lock<std::mutex> lock(endedLock);
        ASSERT_TRUE(endedSignal.wait_for(lock, 10s, [&] { return runEnded; }));
        lock.unlock();
        ended = logging.CollectEndedRuns();
    }
    const std::string text = ReadAll(path);
    ::umount2(mountPoint.constData(), MNT_DETACH);

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].writeFailed);
    ASSERT_GT(ended[0].rows, 10);
    // Title, header and exactly the rows the run counted, each whole and ending in CR LF.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u + static_cast<std::size_t>(ended[0].rows));
    for (const std::string& line : lines) EXPECT_EQ(line.back(), '\r') << line;
    ExpectRows(text, 1, true, '\t');
}

TEST(LoggingRun, UnattendedRunThatCannotWriteSaysSoOnceAndGoesOnWhenItCan)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("logs");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/run.txt";
    const std::string firstLines = std::string(kTitleLine) + kTabHeaderWithIndex;
    FixedSource source;
    MeasurementLogging logging(source, {});
    std::vector<MeasurementLogging::RunEvent> events;
    const auto heard = [&] { return Heard(logging, events); };
    const std::uint64_t errorsBefore = LogWriteErrorsTotal();
    ASSERT_TRUE(logging.StartRun(UnattendedRun(path), "SIM0001"));
    ASSERT_TRUE(WaitFor([&] { return RowNumbers(ReadAll(path)).size() >= 3; }, 5s));

    // The folder goes: the run says so once, however many periods pass.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(WaitFor([&] { return heard() > 0; }, 5s));
    ProcessEvents(200ms);
    ASSERT_EQ(heard(), 1u);
    EXPECT_EQ(events[0].kind, MeasurementLogging::RunEvent::Kind::WritingStopped);
    EXPECT_EQ(events[0].path, path);
    EXPECT_EQ(events[0].reason, "No such file or directory");
    EXPECT_EQ(logging.ActiveRuns(), 1u);

    // Back: once more, with the rows that could not be written.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WaitFor([&] { return heard() > 1; }, 5s));
    ASSERT_TRUE(WaitFor([&] { return RowNumbers(ReadAll(path)).size() >= 3; }, 5s));
    const std::vector<MeasurementLogging::EndedRun> ended = logging.StopAll();
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, MeasurementLogging::RunEvent::Kind::WritingResumed);
    EXPECT_GT(events[1].missedRows, 10);
    // A failed write each period (rows still owed after a late wake were not tried).
    const std::uint64_t errors = LogWriteErrorsTotal() - errorsBefore;
    EXPECT_GT(errors, 10u);
    EXPECT_LE(errors, static_cast<std::uint64_t>(events[1].missedRows));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].writeFailed);

    // The new file under the name: its header, then whole rows numbered on from the old ones.
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.rfind(firstLines, 0), 0u);
    const std::vector<int> numbers = RowNumbers(text);
    ASSERT_FALSE(numbers.empty());
    EXPECT_GE(numbers.front(), 3);
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
}

TEST(LoggingRun, RowsSplitIntoFilesBySizeAreEachInOneOfThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("run.txt");
    const std::string firstLines = std::string(kTitleLine) + kTabHeaderWithIndex;
    FixedSource source;
    LogOptions options = UnattendedRun(path);
    options.m_rotation.maxBytes = 1024;
    MeasurementLogging logging(source, {});
    ASSERT_TRUE(logging.StartRun(options, "SIM0001"));
    // Several files start within one second: they are told apart by a sequence number.
    const auto filesOfRun = [&] {
        const LogFilePattern pattern = SplitLogPattern("run.txt");
        std::vector<PatternFile> files;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            if (auto file = MatchLogFileName(pattern, name.toStdString())) files.push_back(*file);
        std::sort(files.begin(), files.end(), [](const PatternFile& a, const PatternFile& b) {
            return std::tie(a.stamp, a.sequence) < std::tie(b.stamp, b.sequence);
        });
        return files;
    };
    ASSERT_TRUE(WaitFor([&] { return filesOfRun().size() >= 4; }, 10s));
    const std::vector<MeasurementLogging::EndedRun> ended = logging.StopAll();
    ASSERT_EQ(ended.size(), 1u);

    std::vector<int> numbers;
    for (const PatternFile& file : filesOfRun()) {
        SCOPED_TRACE(file.name);
        const std::string text = ReadAll(dir.filePath(QString::fromStdString(file.name)));
        EXPECT_EQ(text.rfind(firstLines, 0), 0u);
        EXPECT_LE(text.size(), 1024u);
        const std::vector<int> inFile = RowNumbers(text);
        EXPECT_FALSE(inFile.empty());
        numbers.insert(numbers.end(), inFile.begin(), inFile.end());
    }
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(ended[0].rows));
    for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int>(i));
}

namespace {

// A log file that stands for a disk holding every write up until the test lets it go: a named
// pipe with the smallest buffer, whose reader takes nothing until released, then everything
// until the run closes it.
class HeldUpFile {
public:
    explicit HeldUpFile(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) != 0) return;
        m_reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_reader < 0) return;
        ::fcntl(m_reader, F_SETPIPE_SZ, 4096);
        ::fcntl(m_reader, F_SETFL, ::fcntl(m_reader, F_GETFL) & ~O_NONBLOCK);
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_bReleased; });
            lock.unlock();
            char buffer[65536];
            for (ssize_t count; (count = ::read(m_reader, buffer, sizeof buffer)) != 0;) {
                if (count < 0 && errno == EINTR) continue;
                if (count < 0) break;
                lock.lock();
                m_text.append(buffer, static_cast<std::size_t>(count));
                lock.unlock();
            }
        });
    }
    ~HeldUpFile()
    {
        Release();
        if (m_thread.joinable()) m_thread.join();
        if (m_reader >= 0) ::close(m_reader);
    }
    bool IsReady() const { return m_thread.joinable(); }
    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_bReleased = true;
        m_changed.notify_all();
    }
    std::size_t Received()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_text.size();
    }
    // Everything written, once the run has closed the file.
    std::string Text()
    {
        m_thread.join();
        return m_text;
    }

private:
    int m_reader = -1;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bReleased = false;
    std::string m_text;
};

// Rows of `size` bytes that tell their own number, counting every row made.
struct NumberedRows {
    explicit NumberedRows(std::size_t size) : rowSize(size) {}
    MeasurementLogging::RowMaker Maker()
    {
        return [this](MeasurementLogging::Row& row) {
            row.text = std::to_string(made++);
            row.text.resize(rowSize - 2, '.');
            row.text += "\r\n";
            return true;
        };
    }
    // The numbers of the whole rows in `text` after its first line; -1 for anything else.
    std::vector<int> In(const std::string& text) const
    {
        std::vector<int> numbers;
        const std::vector<std::string> lines = Lines(text);
        for (std::size_t i = 1; i < lines.size(); ++i)
            numbers.push_back(lines[i].size() == rowSize - 1 ? std::stoi(lines[i]) : -1);
        return numbers;
    }
    const std::size_t rowSize;
    std::atomic<int> made{0};
};

}  // namespace

TEST(LoggingRun, RowsKeepTheirScheduleWhileTheDiskHoldsWritesUp)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("held.txt");
    HeldUpFile file(path);
    ASSERT_TRUE(file.IsReady());
    // Eight rows fill the pipe; the rest wait for the writer while new ones are made on time.
    NumberedRows rows(512);
    MeasurementLogging logging({});
    ASSERT_TRUE(logging.StartRun(FastRun(path), "head\r\n", rows.Maker()));
    // Held up for far longer than a late run catches up (the rows it owes then were lost).
    ASSERT_TRUE(WaitFor([&] { return rows.made >= 400; }, 20s));
    EXPECT_EQ(file.Received(), 0u);

    file.Release();
    ASSERT_TRUE(WaitFor([&] { return file.Received() >= 400u * 512u; }, 20s));
    const std::vector<MeasurementLogging::EndedRun> ended = logging.StopAll();
    const std::string text = file.Text();

    // Every row made is in the file, in order, once.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].writeFailed);
    EXPECT_EQ(ended[0].rows, rows.made.load());
    EXPECT_EQ(text.rfind("head\r\n", 0), 0u);
    const std::vector<int> numbers = rows.In(text);
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(rows.made.load()));
    for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int>(i));
}

TEST(LoggingRun, RowsBeyondWhatMayWaitForTheDiskAreMissedAndToldOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("held.txt");
    HeldUpFile file(path);
    ASSERT_TRUE(file.IsReady());
    // Nine rows fill what may wait for the writer.
    NumberedRows rows(MeasurementLogging::kWaitingRowsTextLimit / 8);
    MeasurementLogging logging({});
    std::vector<MeasurementLogging::RunEvent> events;
    const auto heard = [&] { return Heard(logging, events); };
    const std::uint64_t errorsBefore = LogWriteErrorsTotal();
    ASSERT_TRUE(logging.StartRun(UnattendedRun(path), "head\r\n", rows.Maker()));
    ASSERT_TRUE(WaitFor([&] { return heard() > 0 && rows.made >= 40; }, 20s));
    ASSERT_EQ(heard(), 1u);
    EXPECT_EQ(events[0].kind, MeasurementLogging::RunEvent::Kind::WritingStopped);
    EXPECT_EQ(events[0].path, path);
    EXPECT_EQ(events[0].reason, "the disk has held up every write for too long");

    file.Release();
    ASSERT_TRUE(WaitFor([&] { return heard() > 1; }, 20s));
    const std::vector<MeasurementLogging::EndedRun> ended = logging.StopAll();
    const std::string text = file.Text();
    EXPECT_EQ(events[1].kind, MeasurementLogging::RunEvent::Kind::WritingResumed);
    EXPECT_GE(events[1].missedRows, 30);

    // The rows that waited went in whole and in order; each one refused counts as an error.
    ASSERT_EQ(ended.size(), 1u);
    const std::vector<int> numbers = rows.In(text);
    EXPECT_EQ(static_cast<int>(numbers.size()), ended[0].rows);
    EXPECT_EQ(LogWriteErrorsTotal() - errorsBefore,
              static_cast<std::uint64_t>(rows.made - ended[0].rows));
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.front(), 0);
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_GT(numbers[i], numbers[i - 1]);
}
