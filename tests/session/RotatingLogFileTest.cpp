// The files of one logging run, written row by row with the rows' own times: split by day and
// by size with the header at the top of each and every row in exactly one of them, the newest
// kept and the closed ones compressed, and a continued file that follows its name through
// logrotate's copytruncate and mv, a removal and a folder that goes and comes back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "session/GzipFile.h"
#include "session/RotatingLogFile.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// 2026-12-15 23:59:00 UTC.
const system_clock::time_point kBeforeMidnight = system_clock::time_point{} + seconds(1797379140);
const std::string kHeader = "time_utc,power_dbm\r\n";

std::string Row(int number)
{
    return "row " + std::to_string(number) + ",12.3\r\n";
}

std::string ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// What a gzip holds, read as zcat reads it; empty when it is no complete gzip.
std::string ReadGzip(const QString& path)
{
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (file == nullptr) return {};
    std::string text;
    char buffer[4096];
    int count = 0;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, count);
    int error = Z_OK;
    gzerror(file, &error);
    gzclose(file);
    return count < 0 || error != Z_OK ? std::string() : text;
}

// The files of the folder by name, which orders the pattern's files as they started.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

RotatingLogFile::Options Rotating(const QString& path, LogRotation rotation)
{
    RotatingLogFile::Options options;
    options.path = QFile::encodeName(path).toStdString();
    options.header = kHeader;
    options.existing = LogFile::Existing::Continue;
    options.rotation = rotation;
    return options;
}

}  // namespace

TEST(RotatingLogFile, RowsSplitByDayOrSizeEachOnceUnderTheHeaderOfEveryFile)
{
    LogRotation daily;
    daily.daily = true;
    LogRotation bySize;
    bySize.maxBytes = 200;
    LogRotation both = daily;
    both.maxBytes = 200;
    struct Case {
        const char* what;
        LogRotation rotation;
        QStringList names;  // empty: only counted
        std::size_t files;
    };
    const Case cases[] = {
        {"daily", daily,
         {"readings-2026-12-15T235900Z.csv", "readings-2026-12-16T000000Z.csv"}, 2},
        // 60 rows of 15 bytes, 12 to a file of 200 with its header; some start in one second.
        {"by size", bySize, {}, 5},
        {"both", both, {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        RotatingLogFile log(Rotating(dir.filePath("readings.csv"), c.rotation));
        ASSERT_EQ(log.Open(kBeforeMidnight), LogFile::OpenStatus::Ok);
        ASSERT_TRUE(log.WriteHeader());
        // A row every 2 s across midnight; rows 30 to 59 fall on the next day.
        for (int row = 0; row < 60; ++row)
            ASSERT_TRUE(log.WriteRow(Row(row), kBeforeMidnight + seconds(2 * row)));
        log.Close();

        const QStringList files = FilesIn(dir.path());
        if (!c.names.isEmpty()) {
            EXPECT_EQ(files, c.names);
        }
        EXPECT_EQ(static_cast<std::size_t>(files.size()), c.files) << files.join(' ').toStdString();
        std::string rows;
        for (const QString& name : files) {
            SCOPED_TRACE(name.toStdString());
            const std::string text = ReadFile(dir.filePath(name));
            ASSERT_EQ(text.rfind(kHeader, 0), 0u);
            ASSERT_GT(text.size(), kHeader.size());
            if (c.rotation.maxBytes > 0) {
                EXPECT_LE(text.size(), c.rotation.maxBytes);
            }
            rows += text.substr(kHeader.size());
        }
        std::string expected;
        for (int row = 0; row < 60; ++row) expected += Row(row);
        EXPECT_EQ(rows, expected);
    }
}

TEST(RotatingLogFile, NewestFilesKeptAndClosedOnesCompressed)
{
    QTemporaryDir dir;
    // Left by an earlier run: compressed or deleted with the others; a file of another name
    // stays as it is.
    const QString earlier = dir.filePath("readings-2026-12-01T000000Z.csv");
    const QString other = dir.filePath("readings.csv");
    for (const QString& path : {earlier, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(kHeader + Row(-1)));
    }
    LogRotation rotation;
    rotation.maxBytes = 200;
    rotation.keep = 3;
    rotation.compress = true;
    RotatingLogFile log(Rotating(dir.filePath("readings.csv"), rotation));
    ASSERT_EQ(log.Open(kBeforeMidnight), LogFile::OpenStatus::Ok);
    ASSERT_TRUE(log.WriteHeader());
    for (int row = 0; row < 60; ++row)
        ASSERT_TRUE(log.WriteRow(Row(row), kBeforeMidnight + seconds(2 * row)));

    // The closed files are tidied on a thread of their own.
    const auto tidied = [&] {
        const QStringList files = FilesIn(dir.path());
        return files.size() == 4 && files.filter(QStringLiteral(".gz")).size() == 2;
    };
    const auto deadline = steady_clock::now() + 10s;
    while (!tidied() && steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(tidied()) << FilesIn(dir.path()).join(' ').toStdString();
    const QStringList files = FilesIn(dir.path());
    EXPECT_EQ(files.last(), "readings.csv");
    EXPECT_FALSE(files.contains(QFileInfo(earlier).fileName()));
    EXPECT_EQ(dir.filePath(files[2]), QFile::decodeName(QByteArray::fromStdString(log.CurrentPath())));

    // The kept files hold the last rows, each once, every file under its header.
    std::string rows;
    for (const QString& name : files.mid(0, 3)) {
        SCOPED_TRACE(name.toStdString());
        const std::string text = name.endsWith(".gz") ? ReadGzip(dir.filePath(name))
                                                      : ReadFile(dir.filePath(name));
        ASSERT_EQ(text.rfind(kHeader, 0), 0u);
        rows += text.substr(kHeader.size());
    }
    std::string last;
    for (int row = 60 - 1; row >= 0 && last.size() < rows.size(); --row) last = Row(row) + last;
    EXPECT_EQ(rows, last);
    EXPECT_EQ(ReadFile(other), kHeader + Row(-1));
}

TEST(RotatingLogFile, GzipGivenUpLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("closed.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300000, 'x'));
    }
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(GzipFileInPlace(QFile::encodeName(path).toStdString(), stop));
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"closed.csv"});

    const std::atomic<bool> go{false};
    EXPECT_TRUE(GzipFileInPlace(QFile::encodeName(path).toStdString(), go));
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"closed.csv.gz"});
    EXPECT_EQ(ReadGzip(path + ".gz"), std::string(300000, 'x'));
}

TEST(RotatingLogFile, ContinuedFileFollowsItsName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("readings.csv");
    const auto write = [&](const std::string& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(text));
    };
    write(kHeader + Row(0));
    RotatingLogFile log(Rotating(path, LogRotation{}));
    ASSERT_EQ(log.Open(kBeforeMidnight), LogFile::OpenStatus::Ok);
    ASSERT_TRUE(log.WriteHeader());
    ASSERT_TRUE(log.WriteRow(Row(1), kBeforeMidnight));
    // A restarted logger goes on below the rows there are, without a second header.
    EXPECT_EQ(ReadFile(path), kHeader + Row(0) + Row(1));

    // copytruncate: the next row starts the emptied file, behind no hole.
    ASSERT_TRUE(QFile::resize(path, 0));
    ASSERT_TRUE(log.WriteRow(Row(2), kBeforeMidnight));
    EXPECT_EQ(ReadFile(path), Row(2));

    // mv: the next row goes into a new file under the name, with the header; the moved file
    // keeps what it had.
    const QString moved = dir.filePath("readings.csv.1");
    ASSERT_TRUE(QFile::rename(path, moved));
    ASSERT_TRUE(log.WriteRow(Row(3), kBeforeMidnight));
    EXPECT_EQ(ReadFile(moved), Row(2));
    EXPECT_EQ(ReadFile(path), kHeader + Row(3));

    // mv, then the signal: the new file has its header before any row.
    ASSERT_TRUE(QFile::remove(moved));
    ASSERT_TRUE(QFile::rename(path, moved));
    ASSERT_TRUE(log.Reopen());
    ASSERT_TRUE(log.WriteHeader());
    EXPECT_EQ(ReadFile(path), kHeader);
    ASSERT_TRUE(log.WriteRow(Row(4), kBeforeMidnight));

    // Removed: begun again.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(log.WriteRow(Row(5), kBeforeMidnight));
    EXPECT_EQ(ReadFile(path), kHeader + Row(5));

    // Opened again by name onto a file of another log: the header goes above this log's rows.
    log.Close();
    write("another log\r\n");
    ASSERT_TRUE(log.Reopen());
    ASSERT_TRUE(log.WriteRow(Row(6), kBeforeMidnight));
    EXPECT_EQ(ReadFile(path), "another log\r\n" + kHeader + Row(6));
}

TEST(RotatingLogFile, FolderGoneFailsUntilItIsBack)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("logs");
    ASSERT_TRUE(QDir().mkpath(folder));
    LogRotation daily;
    daily.daily = true;
    RotatingLogFile log(Rotating(folder + "/readings.csv", daily));
    ASSERT_EQ(log.Open(kBeforeMidnight), LogFile::OpenStatus::Ok);
    ASSERT_TRUE(log.WriteHeader());
    ASSERT_TRUE(log.WriteRow(Row(0), kBeforeMidnight));

    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(log.WriteRow(Row(1), kBeforeMidnight + 1s));
    EXPECT_EQ(log.Error(), ENOENT);
    // The day changes while the folder is gone: the new day's file is the one tried.
    EXPECT_FALSE(log.WriteRow(Row(2), kBeforeMidnight + 2min));
    EXPECT_FALSE(log.WriteRow(Row(3), kBeforeMidnight + 3min));

    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(log.WriteRow(Row(4), kBeforeMidnight + 4min));
    ASSERT_TRUE(log.WriteRow(Row(5), kBeforeMidnight + 5min));
    EXPECT_EQ(FilesIn(folder), QStringList{"readings-2026-12-16T000000Z.csv"});
    EXPECT_EQ(ReadFile(folder + "/readings-2026-12-16T000000Z.csv"), kHeader + Row(4) + Row(5));
}
