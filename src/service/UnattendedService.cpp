#include "service/UnattendedService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <string>
#include <vector>

#include "link/DeviceDiscovery.h"
#include "service/QuitOnSignal.h"
#include "service/ScpiInstrument.h"
#include "service/ScpiServer.h"
#include "session/MeterBench.h"
#include "session/MeterOperations.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void Say(std::FILE* stream, const std::string& line)
{
    std::fprintf(stream, "zantrel-probe: %s\n", line.c_str());
    std::fflush(stream);
}

// The serial number to serve: the named one, or that of the only attached meter. None (with
// the exit status already told) when no unit can be chosen.
std::optional<std::string> ChooseUnit(const QString& named, std::FILE* err, int& exitCode)
{
    if (!named.isEmpty()) return named.toStdString();
    int count = 0;
    std::vector<DeviceEntry> entries;
    if (!EnumerateDevices(count, entries)) {
        Say(err, "the attached devices cannot be listed");
        exitCode = kExitFailure;
        return std::nullopt;
    }
    std::vector<std::string> meters;
    for (const DeviceEntry& entry : entries)
        if (IsMeter(entry)) meters.push_back(entry.m_strSerialNumber);
    if (meters.size() == 1) return meters.front();
    if (meters.empty()) {
        Say(err, "no power meter is attached");
        exitCode = kExitFailure;
        return std::nullopt;
    }
    Say(err, "several power meters are attached; name one with --serial:");
    for (const std::string& serial : meters) std::fprintf(err, "  %s\n", serial.c_str());
    exitCode = kExitUsage;
    return std::nullopt;
}

// Notices that concern the operator of an unattended service; the others answer a client's
// command and reach it as that command's error.
bool IsForTheOperator(NoticeKind kind)
{
    switch (kind) {
        case NoticeKind::DiscoveryFailed:
        case NoticeKind::UnitNotAnswering:
        case NoticeKind::ParameterMismatch:
        case NoticeKind::LogFileOpenError:
        case NoticeKind::LogFileWriteError:
            return true;
        default:
            return false;
    }
}

// Runs the event loop until no unit of the bench is connecting any more, for at most a few
// seconds.
void WaitForFirstConnections(const MeterBench& bench)
{
    constexpr auto kLongest = std::chrono::seconds(10);
    const auto connecting = [&bench] {
        for (const MeterSession* session : bench.Sessions())
            if (session->State().link == UnitLink::Opening) return true;
        return false;
    };
    QDeadlineTimer deadline(kLongest);
    while (connecting() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

int RunUnattendedService(const ServiceOptions& options, std::FILE* out, std::FILE* err)
{
    int exitCode = kExitOk;
    const std::optional<std::string> serial = ChooseUnit(options.serial, err, exitCode);
    if (!serial) return exitCode;

    // The bench takes only the unit served; a unit that goes away is waited for and taken
    // again, also after a connection that failed.
    MeterBench bench;
    bench.SetNamedSerial(*serial);
    bench.SetRetryFailedUnits(true);
    QString lastNotice;
    const auto watch = [&](MeterSession* session) {
        QObject::connect(session, &MeterSession::notice, [&](const SessionNotice& notice) {
            if (!IsForTheOperator(notice.kind) || notice.text == lastNotice) return;
            lastNotice = notice.text;
            Say(err, notice.text.toStdString());
            // The logging run has ended with the file's complete rows. The logger alone has
            // nothing left to do; a server goes on serving its clients.
            if (notice.kind == NoticeKind::LogFileWriteError && !options.serve) {
                exitCode = kExitFailure;
                QCoreApplication::exit(kExitFailure);
            }
        });
        QObject::connect(session, &MeterSession::connectionChanged, [&](bool connected) {
            lastNotice.clear();
            Say(err, "unit " + *serial + (connected ? " is connected" : " is missing"));
        });
    };
    QObject::connect(&bench, &MeterBench::sessionAdded, watch);
    QObject::connect(&bench, &MeterBench::discoveryFailed,
                     [&] { Say(err, "the attached devices cannot be listed"); });
    bench.Start();
    if (bench.Find(*serial) == nullptr) Say(err, "unit " + *serial + " is missing; waiting for it");
    // Clients are let in once the units found now have been brought on line (or failed to),
    // so that the first *IDN? already names a unit's firmware.
    WaitForFirstConnections(bench);

    MeterOperations meter(bench);
    ScpiInstrument instrument(meter);
    ScpiServer server(instrument);
    QObject::connect(&server, &ScpiServer::notice,
                     [err](const QString& text) { Say(err, text.toStdString()); });
    if (options.serve) {
        QString error;
        if (!server.Listen(options.address, options.port, error)) {
            Say(err, "cannot listen on " + options.address.toString().toStdString() + ":" +
                         std::to_string(options.port) + ": " + error.toStdString());
            return kExitFailure;
        }
        const QString host = server.Address().protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + server.Address().toString() + QLatin1Char(']')
                                 : server.Address().toString();
        std::fprintf(out, "listening on %s:%u\n", host.toLocal8Bit().constData(),
                     static_cast<unsigned>(server.Port()));
        std::fflush(out);
    }

    if (!options.logPath.isEmpty()) {
        LogOptions log;
        log.m_strFilePath = options.logPath;
        log.m_nPeriodMs = options.periodMs;
        log.m_format = options.csv ? LogFileFormat::Csv : LogFileFormat::Delimited;
        log.m_bEndWhenDisconnected = false;  // it waits for the unit to come back
        // The run waits for its unit: with the unit not attached yet, it starts once the
        // unit's session exists.
        MeterSession* session = bench.Find(*serial);
        if (session == nullptr) {
            QObject::connect(&bench, &MeterBench::sessionAdded, [&, log](MeterSession* added) {
                if (!added->StartLoggingRun(log)) QCoreApplication::exit(kExitFailure);
            });
        } else if (!session->StartLoggingRun(log)) {
            return kExitFailure;
        }
    }

    QuitOnSignal quit;
    QObject::connect(&quit, &QuitOnSignal::signalled, [] { QCoreApplication::exit(kExitOk); });
    const int loopResult = QCoreApplication::exec();
    server.Close();
    bench.Close();
    return exitCode != kExitOk ? exitCode : loopResult;
}
