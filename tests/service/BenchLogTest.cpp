// The log of every unit of the bench: its header and rows as text, a run over two simulated
// units while one of them is unplugged and back, and a file that cannot be written.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <vector>

#include "service/BenchLog.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;

namespace {

// Fills in just the two powers that a row prints; the other members keep their defaults.
MeterReading Reading(double dbm, double watt)
{
    MeterReading reading;
    reading.powerDbm = dbm;
    reading.powerWatt = watt;
    return reading;
}

// Returns the lines that already end in CR LF. A tail without its line end is left out, so
// "a\r\nb" gives just "a", and a look at the file during a run sees whole rows. A file that does
// not open gives no lines.
std::vector<std::string> Lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const std::string text = file.readAll().toStdString();
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The fields of a row after its time.
std::string Powers(const std::string& row)
{
    // Cuts at the first comma, since the time differs from run to run:
    // "2026-12-15T21:32:42.125Z,10,0.01,," becomes "10,0.01,,".
    const std::size_t comma = row.find(',');
    return comma == std::string::npos ? std::string() : row.substr(comma + 1);
}

}  // namespace

TEST(BenchLog, HeaderAndRowsAsText)
{
    EXPECT_EQ(BenchLogHeaderLine({"QM0001", "QM0002"}),
              "time_utc,QM0001_power_dbm,QM0001_power_w,QM0002_power_dbm,QM0002_power_w\r\n");
    // Without units the time column is still there.
    EXPECT_EQ(BenchLogHeaderLine({}), "time_utc\r\n");
    // A name that CSV would split is quoted.
    EXPECT_EQ(
        BenchLogHeaderLine({"A,1", "B\"2"}),
        "time_utc,\"A,1_power_dbm\",\"A,1_power_w\",\"B\"\"2_power_dbm\",\"B\"\"2_power_w\"\r\n");

    const auto time = std::chrono::system_clock::time_point(1'797'370'362'125ms);
    // A missing reading keeps its two columns as empty fields, so the third unit's values stay
    // under their own headings. Numbers carry all the digits they need and no trailing zeros:
    // -30.0 is written -30.
    EXPECT_EQ(BenchLogRow(
                  time, {Reading(12.3, 0.016982436524617443), std::nullopt, Reading(-30.0, 1e-6)}),
              "2026-12-15T21:32:42.125Z,12.3,0.016982436524617443,,,-30,1e-06\r\n");
    EXPECT_EQ(BenchLogRow(time, {std::nullopt}), "2026-12-15T21:32:42.125Z,,\r\n");
}

TEST(BenchLog, UnitThatIsUnpluggedLeavesItsFieldsEmptyUntilItIsBack)
{
    SessionFixture fixture({SteadyUnit(10.0), SteadyUnit(-20.0)});
    ASSERT_TRUE(fixture.Start());
    ASSERT_TRUE(WaitFor([&] { return fixture.Session(2).CurrentReading().has_value(); }, 5s));
    QTemporaryDir dir;
    LogOptions options;
    options.m_strFilePath = dir.filePath("all.csv");
    options.m_nPeriodMs = 100;
    BenchLog log;
    ASSERT_TRUE(log.Start(fixture.Bench().Sessions(), options));

    // The watt column follows from the dBm one: 10 dBm is 0.01 W and -20 dBm is 0.00001 W.
    const std::string both = "10,0.01,-20,1e-05";
    const std::string firstOnly = "10,0.01,,";
    // Reads the file anew at each call. With the header alone there is no row yet, and the empty
    // string returned matches neither expected row, so the wait goes on.
    const auto lastRow = [&] {
        const std::vector<std::string> lines = Lines(options.m_strFilePath);
        return lines.size() < 2 ? std::string() : Powers(lines.back());
    };
    EXPECT_TRUE(WaitFor([&] { return lastRow() == both; }, 3s)) << lastRow();
    // Unit() counts from 0 while Session() counts from 1, so this unplugs the second unit, the one
    // whose fields are then expected empty.
    fixture.Unit(1)->Unplug();
    EXPECT_TRUE(WaitFor([&] { return lastRow() == firstOnly; }, 5s)) << lastRow();
    fixture.Unit(1)->Plug();
    EXPECT_TRUE(WaitFor([&] { return lastRow() == both; }, 10s)) << lastRow();
    log.Stop();

    // One header and whole rows, every one with both units' columns; a row per period went
    // on while the unit was away.
    const std::vector<std::string> lines = Lines(options.m_strFilePath);
    // Asks for the header and at least three rows, and ends the test before lines[0] could be read
    // from an empty list.
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "time_utc,SIM0001_power_dbm,SIM0001_power_w,SIM0002_power_dbm,"
              "SIM0002_power_w");
    int gaps = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string powers = Powers(lines[i]);
        // Rows with both units empty are accepted too, but none where the first unit alone is
        // missing, as that one is never unplugged.
        EXPECT_TRUE(powers == both || powers == firstOnly || powers == ",,,") << lines[i];
        gaps += powers == firstOnly;
    }
    EXPECT_GT(gaps, 0);
}

TEST(BenchLog, FileThatCannotBeWrittenEndsTheRunOrIsTriedAgainAndSaysSoOnce)
{
    SessionFixture fixture;
    ASSERT_TRUE(fixture.Start());
    for (const bool endOnError : {true, false}) {
        SCOPED_TRACE(endOnError);
        LogOptions options;
        // On Linux /dev/full can be opened but refuses each write as if the disk were full. So
        // Start succeeds and the error comes up during the run.
        options.m_strFilePath = QStringLiteral("/dev/full");
        options.m_nPeriodMs = 20;
        options.m_bEndOnWriteError = endOnError;
        BenchLog log;
        std::vector<SessionNotice> told;
        QObject::connect(&log, &BenchLog::notice,
                         [&](const SessionNotice& notice) { told.push_back(notice); });
        ASSERT_TRUE(log.Start(fixture.Bench().Sessions(), options));
        ASSERT_TRUE(WaitFor([&] { return !told.empty(); }, 5s));
        // About fifteen periods of 20 ms pass here. A log that told of each failed write again
        // would have added more notices by now.
        ProcessEvents(300ms);
        ASSERT_EQ(told.size(), 1u);
        // The kind of notice tells the two modes apart: the run has ended, or the writing has
        // stopped while the run tries again.
        EXPECT_EQ(told[0].kind,
                  endOnError ? NoticeKind::LogFileWriteError : NoticeKind::LogFileWriteStopped);
        EXPECT_TRUE(told[0].text.startsWith(QStringLiteral("Error writing file /dev/full")))
            << told[0].text.toStdString();
    }

    LogOptions options;
    options.m_strFilePath = QStringLiteral("/nonexistent/folder/all.csv");
    options.m_nPeriodMs = 100;
    BenchLog log;
    // Here the file cannot even be opened, because its folder does not exist, so Start itself
    // reports the failure.
    EXPECT_FALSE(log.Start(fixture.Bench().Sessions(), options));
}
