#include "service/UnattendedService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/DeviceDiscovery.h"
#include "service/BenchLog.h"
#include "service/DnsSdAdvertiser.h"
#include "service/HttpFrontEnd.h"
#include "service/QuitOnSignal.h"
#include "service/ScpiInstrument.h"
#include "service/ScpiServer.h"
#include "service/ThrottledNotices.h"
#include "service/Vxi11Server.h"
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
        case NoticeKind::LogFileWriteStopped:
        case NoticeKind::LogFileWriteResumed:
            return true;
        default:
            return false;
    }
}

// "127.0.0.1:5025", "[::1]:5025".
std::string AddressText(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host.toStdString() + ':' + std::to_string(port);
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

// The log's notices to the operator, and those of the network's clients, at most one of each
// kind per interval (a disk that fills and empties again and again, or a client that keeps
// opening links, would otherwise fill the journal too).
class LogNotices {
public:
    explicit LogNotices(std::FILE* err)
    {
        QObject::connect(&m_notices, &ThrottledNotices::notice,
                         [err](const QString& line) { Say(err, line.toStdString()); });
    }

    // True for the notices it prints (or holds back).
    bool Tell(const SessionNotice& notice)
    {
        const char* kind = notice.kind == NoticeKind::LogFileWriteStopped   ? "log stopped"
                           : notice.kind == NoticeKind::LogFileWriteResumed ? "log resumed"
                                                                            : nullptr;
        if (kind == nullptr) return false;
        m_notices.Tell(kind, notice.text);
        return true;
    }

    void Tell(const std::string& kind, const QString& text) { m_notices.Tell(kind, text); }

private:
    ThrottledNotices m_notices;
};

}  // namespace

int RunUnattendedService(const ServiceOptions& options, std::FILE* out, std::FILE* err)
{
    int exitCode = kExitOk;
    const bool logging = !options.logPath.isEmpty();
    // From the start, so that SIGTERM while units are being connected still ends the program
    // in order (checked before the event loop runs).
    QuitOnSignal quit;
    QObject::connect(&quit, &QuitOnSignal::signalled, [] { QCoreApplication::exit(kExitOk); });
    LogNotices logNotices(err);
    std::optional<std::string> serial;
    if (!options.all) {
        serial = ChooseUnit(options.serial, err, exitCode);
        if (!serial) return exitCode;
    }

    // The bench takes only the unit served (or every unit); a unit that goes away is waited
    // for and taken again, also after a connection that failed.
    MeterBench bench;
    if (serial) bench.SetNamedSerial(*serial);
    bench.SetRetryFailedUnits(true);
    if (!options.statePath.isEmpty()) {
        QString error;
        std::unique_ptr<FunctionsStore> store = FunctionsStore::InFolder(options.statePath, error);
        if (!store) {
            Say(err, error.toStdString());
            return kExitFailure;
        }
        bench.Operations().SetStore(std::move(store));
    }
    // Each unit's last line, so a unit that keeps failing the same way is told once.
    std::map<const MeterSession*, QString> lastNotice;
    bool benchLogStarted = false;
    const auto watch = [&](MeterSession* session) {
        const std::string name = options.all ? session->Entry() + " (channel " +
                                                   std::to_string(session->Channel()) + ")"
                                             : session->Entry();
        QObject::connect(session, &MeterSession::notice, [&, session](const SessionNotice& notice) {
            if (!IsForTheOperator(notice.kind) || notice.text == lastNotice[session]) return;
            lastNotice[session] = notice.text;
            if (!logNotices.Tell(notice)) Say(err, notice.text.toStdString());
        });
        QObject::connect(session, &MeterSession::connectionChanged, [&, session, name](bool connected) {
            lastNotice[session].clear();
            Say(err, "unit " + name + (connected ? " is connected" : " is missing"));
        });
        // The log's columns were fixed when it started.
        if (benchLogStarted)
            Say(err, "unit " + name + " arrived after the log started: it is not logged");
    };
    QObject::connect(&bench, &MeterBench::sessionAdded, watch);
    QObject::connect(&bench, &MeterBench::discoveryFailed,
                     [&] { Say(err, "the attached devices cannot be listed"); });
    bench.Start();
    if (serial && bench.Find(*serial) == nullptr)
        Say(err, "unit " + *serial + " is missing; waiting for it");
    if (options.all && bench.Sessions().empty()) {
        Say(err, "no power meter is attached");
        // A log's columns are the units there at its start: without any it has none.
        if (logging) return kExitFailure;
    }
    // Clients are let in once the units found now have been brought on line (or failed to),
    // so that the first *IDN? already names a unit's firmware.
    WaitForFirstConnections(bench);

    MeterOperations& meter = bench.Operations();
    ScpiInstrument instrument(meter);
    ScpiServer server(instrument);
    QObject::connect(&server, &ScpiServer::notice,
                     [err](const QString& text) { Say(err, text.toStdString()); });
    if (options.serve) {
        QString error;
        if (!server.Listen(options.address, options.port, error)) {
            Say(err, "cannot listen on " + AddressText(options.address, options.port) + ": " +
                         error.toStdString());
            return kExitFailure;
        }
        std::fprintf(out, "listening on %s\n", AddressText(server.Address(), server.Port()).c_str());
        std::fflush(out);
    }
    // The HTTP front end beside the SCPI server, on the same bench and operations.
    std::unique_ptr<HttpFrontEnd> http;
    if (options.serve && options.http) {
        http = std::make_unique<HttpFrontEnd>(meter, server.Port());
        http->SetServesVxi11(ServesVxi11(options));
        QObject::connect(http.get(), &HttpFrontEnd::notice,
                         [err](const QString& text) { Say(err, text.toStdString()); });
        QString error;
        if (!http->Listen(options.httpAddress, options.httpPort, error)) {
            Say(err, "cannot listen for HTTP on " +
                         AddressText(options.httpAddress, options.httpPort) + ": " +
                         error.toStdString());
            return kExitFailure;
        }
        std::fprintf(out, "listening for HTTP on %s\n",
                     AddressText(http->Address(), http->Port()).c_str());
        std::fflush(out);
    }
    // VXI-11 beside the socket, on its address: when the server is reachable beyond this
    // machine, or when asked.
    std::unique_ptr<Vxi11Server> vxi11;
    if (ServesVxi11(options)) {
        vxi11 = std::make_unique<Vxi11Server>(instrument);
        QObject::connect(vxi11.get(), &Vxi11Server::notice, [&logNotices](const QString& text) {
            logNotices.Tell("vxi11", text);
        });
        QString error;
        if (!vxi11->Listen(server.Address(), 0, error)) {
            Say(err, "cannot listen for VXI-11 on " + AddressText(server.Address(), 0) + ": " +
                         error.toStdString());
            return kExitFailure;
        }
        std::fprintf(out, "listening for VXI-11 on %s\n",
                     AddressText(vxi11->Address(), vxi11->CorePort()).c_str());
        std::fflush(out);
        // Without the portmapper a client must be told the port; the rest still works.
        if (!vxi11->StartPortmapper(error))
            Say(err, "VXI-11 clients must be given port " + std::to_string(vxi11->CorePort()) +
                         ": " + error.toStdString());
    }
    // The units on the LAN by DNS-SD: when the server is reachable beyond this machine, or
    // when asked.
    std::unique_ptr<DnsSdAdvertiser> advertiser;
    if (AdvertisesUnits(options)) {
        DnsSdAdvertiser::Servers servers{server.Address(), server.Port(), {}, 0};
        if (http) {
            servers.httpAddress = http->Address();
            servers.httpPort = http->Port();
        }
        advertiser = std::make_unique<DnsSdAdvertiser>(bench, servers);
        QObject::connect(advertiser.get(), &DnsSdAdvertiser::notice,
                         [err](const QString& text) { Say(err, text.toStdString()); });
        advertiser->Start();
    }

    // Stopped before the bench closes (declared after it), as it reads the bench's sessions.
    BenchLog benchLog;
    if (logging) {
        LogOptions log;
        log.m_strFilePath = options.logPath;
        log.m_nPeriodMs = options.periodMs;
        log.m_format = options.csv ? LogFileFormat::Csv : LogFileFormat::Delimited;
        log.m_bEndWhenDisconnected = false;  // it waits for the unit to come back
        // A file that cannot be written is tried again each period, and a restarted service
        // goes on with the file it wrote before.
        log.m_bEndOnWriteError = false;
        log.m_bContinueFile = true;
        log.m_rotation = options.rotation;
        if (options.all) {
            QObject::connect(&benchLog, &BenchLog::notice, [&](const SessionNotice& notice) {
                if (!logNotices.Tell(notice)) Say(err, notice.text.toStdString());
            });
            if (!benchLog.Start(bench.Sessions(), log)) {
                Say(err, SessionNotice::Of(NoticeKind::LogFileOpenError, options.logPath)
                             .text.toStdString());
                return kExitFailure;
            }
            benchLogStarted = true;
        } else if (MeterSession* session = bench.Find(*serial); session == nullptr) {
            // The run waits for its unit: with the unit not attached yet, it starts once the
            // unit's session exists.
            QObject::connect(&bench, &MeterBench::sessionAdded, [&, log](MeterSession* added) {
                if (!added->StartLoggingRun(log)) QCoreApplication::exit(kExitFailure);
            });
        } else if (!session->StartLoggingRun(log)) {
            return kExitFailure;
        }
    }

    // logrotate has moved the log away (or wants it opened again after copying it).
    QObject::connect(&quit, &QuitOnSignal::hangUp, [&] {
        for (MeterSession* session : bench.Sessions()) session->ReopenLogFiles();
        benchLog.ReopenFile();
    });
    const int loopResult = quit.Received() ? kExitOk : QCoreApplication::exec();
    advertiser.reset();  // every service withdrawn
    if (http) http->Close();
    server.Close();
    benchLog.Stop();
    bench.Close();
    return exitCode != kExitOk ? exitCode : loopResult;
}
