/*
 * Turns the readings of all units into comma-separated lines and runs the logging that writes
 * them. Start gives the run a callback that builds a row from each session's present reading; what
 * happens to the file comes back through the wake-up, and CollectNews passes it on as notices.
 * Header and rows both follow the order of the sessions given to Start, which keeps each value
 * under its unit's column.
 */
#include "service/BenchLog.h"

#include "measurement/CsvLogFormat.h"
#include "measurement/LogFormat.h"
#include "measurement/TextFormat.h"

namespace {

// A field as comma-separated values take it: quoted, inner quotes doubled, when it holds a
// comma, a quote or a line end.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A field a"b comes out as "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

std::string BenchLogHeaderLine(const std::vector<std::string>& serials)
{
    std::string line = "time_utc";
    // The suffix goes on before the quoting, so the quotes enclose the whole column name.
    for (const std::string& serial : serials)
        line += ',' + CsvField(serial + "_power_dbm") + ',' + CsvField(serial + "_power_w");
    return line + kLogLineEnd;
}

std::string BenchLogRow(std::chrono::system_clock::time_point time,
                        const std::vector<std::optional<MeterReading>>& readings)
{
    std::string row = IsoUtcMilliseconds(time);
    for (const std::optional<MeterReading>& reading : readings) {
        // The bare commas hold both places: with no reading for the first of two units, the row is
        // time,,,dBm,W.
        if (reading)
            row += ',' + ExactNumber(reading->powerDbm) + ',' + ExactNumber(reading->powerWatt);
        else
            row += ",,";
    }
    return row + kLogLineEnd;
}

BenchLog::BenchLog(QObject* parent)
    : QObject(parent),
      m_wake([this] { CollectNews(); }, this),
      m_logging([this] { m_wake.Wake(); })
{
}

BenchLog::~BenchLog()
{
    Stop();
}

bool BenchLog::Start(const std::vector<MeterSession*>& sessions, const LogOptions& options)
{
    std::vector<std::string> serials;
    std::vector<const MeterSession*> units;
    for (const MeterSession* session : sessions) {
        serials.push_back(session->State().serial);
        units.push_back(session);
    }
    // Any thread may read a session's present reading.
    auto makeRow = [units](MeasurementLogging::Row& row) {
        std::vector<std::optional<MeterReading>> readings;
        for (const MeterSession* unit : units) readings.push_back(unit->CurrentReading());
        row.time = std::chrono::system_clock::now();
        // The row's text and its time field come from one clock reading, so they agree.
        row.text = BenchLogRow(row.time, readings);
        return true;
    };
    return m_logging.StartRun(options, BenchLogHeaderLine(serials), std::move(makeRow));
}

void BenchLog::ReopenFile()
{
    m_logging.ReopenFiles();
}

void BenchLog::Stop()
{
    m_logging.StopAll();
}

void BenchLog::CollectNews()
{
    for (const MeasurementLogging::RunEvent& event : m_logging.CollectRunEvents()) {
        const bool stopped = event.kind == MeasurementLogging::RunEvent::Kind::WritingStopped;
        emit notice(SessionNotice::Of(
            stopped ? NoticeKind::LogFileWriteStopped : NoticeKind::LogFileWriteResumed, event.path,
            event.missedRows, QString::fromStdString(event.reason)));
    }
    // A run that ended without a write failure gives no notice.
    for (const MeasurementLogging::EndedRun& run : m_logging.CollectEndedRuns())
        if (run.writeFailed)
            emit notice(SessionNotice::Of(NoticeKind::LogFileWriteError, run.path, run.rows));
}
