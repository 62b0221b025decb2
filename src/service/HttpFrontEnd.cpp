#include "service/HttpFrontEnd.h"

#include <unistd.h>

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <utility>

#include "service/LivePage.h"
#include "service/MetricsText.h"
#include "service/UnitDocuments.h"

namespace {

using Status = QHttpServerResponder::StatusCode;

// The system's send buffer of a connection, in bytes.
constexpr int kSendBuffer = 64 * 1024;
// A connection we close ourselves is given this long to take what is still written to it.
constexpr std::chrono::seconds kClosingLimit{5};
// A page that has just opened gets its units' last ten minutes at this spacing.
constexpr std::chrono::milliseconds kHistorySpacing{1000};
constexpr std::chrono::minutes kHistorySpan{10};
// Sweeps of idle connections are at least this far apart.
constexpr std::chrono::milliseconds kShortestSweep{200};
// A stream that had nothing new for this long gets a comment, so a reader that has gone is
// found by the failed write.
constexpr std::chrono::seconds kStreamKeepAlive{15};

QByteArray CannedAnswer(int status, const char* reason)
{
    const QByteArray body = QByteArray(reason) + '\n';
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const char* Reason(int status)
{
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

}  // namespace

// What the front end knows of one connection besides what Qt's server keeps.
struct HttpFrontEnd::Connection {
    Clock::time_point lastHeard;   // accepted, or its latest bytes
    HeadGuard guard;
    // Bytes at the front of the socket's unread input that the guard has already seen: Qt's
    // parser leaves the bytes after a complete request unread, to read them at the next turn.
    qint64 seen = 0;
    bool requestUnderWay = false;  // bytes of a request that has not been answered
    bool closing = false;          // closed by the front end: no answer follows
    Clock::time_point closingSince;
    bool stream = false;           // an open event stream
    Clock::time_point lastEvent;   // a stream: when it last took an event
};

// Qt's HTTP server, handing every complete request to the front end.
class HttpFrontEnd::Server : public QAbstractHttpServer {
public:
    explicit Server(HttpFrontEnd& owner) : m_owner(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        QHttpServerResponder responder = makeResponder(request, socket);
        m_owner.Handle(request, socket, responder);
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    HttpFrontEnd& m_owner;
};

// The listening socket: it sees every connection before Qt's server does, so the front end's
// own handlers of a connection's signals run before Qt's.
class HttpFrontEnd::Acceptor : public QTcpServer {
public:
    explicit Acceptor(HttpFrontEnd& owner) : m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(static_cast<int>(descriptor));
            return;
        }
        // What the system holds for a client that does not read is bounded too (it would
        // grow to megabytes on its own).
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBuffer);
        m_owner.Admit(socket);
        addPendingConnection(socket);
    }

private:
    HttpFrontEnd& m_owner;
};

bool HttpFrontEnd::HeadGuard::Add(const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\n')
            ++m_nLineEnds;
        else if (c != '\r')
            m_nLineEnds = 0;
        // Line ends between requests belong to no head (Qt's parser skips them too).
        if (m_nHeadBytes == 0 && (c == '\r' || c == '\n')) continue;
        if (m_nLineEnds == 2) {  // the empty line: the head is complete
            m_nHeadBytes = 0;
            m_nLineEnds = 0;
            continue;
        }
        if (++m_nHeadBytes > kLongestHead) return false;
    }
    return true;
}

namespace {

// Whether bytes hold more than the line ends that may stand between requests.
bool HoldsRequestBytes(const char* bytes, std::size_t size)
{
    return std::any_of(bytes, bytes + size, [](char c) { return c != '\r' && c != '\n'; });
}

}  // namespace

HttpFrontEnd::HttpFrontEnd(const MeterOperations& meter, quint16 scpiPort, QObject* parent)
    : QObject(parent), m_meter(meter), m_scpiPort(scpiPort), m_server(std::make_unique<Server>(*this))
{
    m_sweep.setSingleShot(true);
    connect(&m_sweep, &QTimer::timeout, this, &HttpFrontEnd::Sweep);
    m_events.setInterval(kEventInterval);
    connect(&m_events, &QTimer::timeout, this, &HttpFrontEnd::SendEvents);
}

HttpFrontEnd::~HttpFrontEnd()
{
    Close();
}

bool HttpFrontEnd::Listen(const QHostAddress& address, quint16 port, QString& error)
{
    auto acceptor = std::make_unique<Acceptor>(*this);
    acceptor->setListenBacklogSize(kListenBacklog);
    if (!acceptor->listen(address, port)) {
        error = acceptor->errorString();
        return false;
    }
    m_acceptor = acceptor.release();
    m_server->bind(m_acceptor);  // the server owns it from now on
    return true;
}

QHostAddress HttpFrontEnd::Address() const
{
    return m_acceptor != nullptr ? m_acceptor->serverAddress() : QHostAddress();
}

quint16 HttpFrontEnd::Port() const
{
    return m_acceptor != nullptr ? m_acceptor->serverPort() : 0;
}

std::size_t HttpFrontEnd::StreamCount() const
{
    return static_cast<std::size_t>(std::count_if(
        m_connections.begin(), m_connections.end(), [](const auto& c) { return c.second.stream; }));
}

qint64 HttpFrontEnd::UnsentBytes() const
{
    qint64 unsent = 0;
    for (const auto& [socket, connection] : m_connections) unsent += socket->bytesToWrite();
    return unsent;
}

void HttpFrontEnd::SetTimings(std::chrono::milliseconds idleLimit,
                              std::chrono::milliseconds eventInterval)
{
    m_idleLimit = idleLimit;
    m_events.setInterval(eventInterval);
    ScheduleSweep();
}

void HttpFrontEnd::Close()
{
    m_events.stop();
    m_sweep.stop();
    if (m_acceptor != nullptr) m_acceptor->close();
    while (!m_connections.empty()) {
        QTcpSocket* socket = m_connections.begin()->first;
        m_connections.erase(m_connections.begin());
        socket->disconnect(this);
        socket->abort();
    }
}

// ---- Connections ----------------------------------------------------------------------------

void HttpFrontEnd::Admit(QTcpSocket* socket)
{
    if (m_connections.size() >= kMostConnections) MakeRoom();
    Connection& connection = m_connections[socket];
    connection.lastHeard = Clock::now();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    connect(socket, &QTcpSocket::stateChanged, this,
            [this, socket](QAbstractSocket::SocketState state) { OnStateChanged(socket, state); });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.erase(socket); });
    ScheduleSweep();
}

void HttpFrontEnd::MakeRoom()
{
    // The one idle the longest: a connection on its way out first, then one that is not a
    // stream, then the stream that took an event the longest ago.
    const auto rank = [](const Connection& c) {
        return std::make_pair(c.closing ? 0 : c.stream ? 2 : 1,
                              c.closing ? c.closingSince : c.stream ? c.lastEvent : c.lastHeard);
    };
    const auto idlest =
        std::min_element(m_connections.begin(), m_connections.end(), [&](const auto& a, const auto& b) {
            return rank(a.second) < rank(b.second);
        });
    QTcpSocket* socket = idlest->first;
    m_connections.erase(idlest);
    socket->disconnect(this);
    socket->abort();
}

void HttpFrontEnd::OnReadable(QTcpSocket* socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end()) return;
    Connection& connection = found->second;
    connection.lastHeard = Clock::now();
    if (connection.stream || connection.closing) {
        socket->readAll();  // nothing more is read from it
        return;
    }
    // The bytes Qt's parser is about to read: watched for the end of the head before it holds
    // them. The parser reads what it is given up to the end of a request.
    const qint64 available = socket->bytesAvailable();
    if (available > connection.seen) {
        const QByteArray unread = socket->peek(available);
        const char* fresh = unread.constData() + connection.seen;
        const std::size_t size = static_cast<std::size_t>(unread.size() - connection.seen);
        if (!connection.guard.Add(fresh, size)) {
            Refuse(socket, connection, 431);
            return;
        }
        if (HoldsRequestBytes(fresh, size)) connection.requestUnderWay = true;
    }
    // All of it, unless a request completes (Handle says how much is left then).
    connection.seen = 0;
}

void HttpFrontEnd::OnStateChanged(QTcpSocket* socket, int state)
{
    if (state != QAbstractSocket::ClosingState) return;
    const auto found = m_connections.find(socket);
    if (found == m_connections.end()) return;
    Connection& connection = found->second;
    if (connection.closing) return;
    // Qt's server closes a connection whose request it cannot read; the client is told why
    // before the close, which waits for the answer to be sent.
    connection.closing = true;
    connection.closingSince = Clock::now();
    // (A client that ends its side in the middle of a request is not answered: Qt's socket
    // lets go of the descriptor as soon as it reads the end.)
    if (connection.requestUnderWay) socket->write(CannedAnswer(400, Reason(400)));
    ScheduleSweep();
}

void HttpFrontEnd::Refuse(QTcpSocket* socket, Connection& connection, int status)
{
    // Qt's parser gets none of the connection's bytes any more.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connection.closing = true;
    connection.closingSince = Clock::now();
    socket->write(CannedAnswer(status, Reason(status)));
    socket->flush();
    socket->disconnectFromHost();
    ScheduleSweep();
}

void HttpFrontEnd::CloseConnection(QTcpSocket* socket, Connection& connection)
{
    connection.closing = true;
    connection.closingSince = Clock::now();
    socket->disconnectFromHost();
}

void HttpFrontEnd::Sweep()
{
    const Clock::time_point now = Clock::now();
    std::vector<QTcpSocket*> expired;
    for (auto& [socket, connection] : m_connections) {
        if (connection.closing) {
            if (now - connection.closingSince >= kClosingLimit) expired.push_back(socket);
        } else if (connection.stream) {
            if (now - connection.lastEvent >= m_idleLimit) expired.push_back(socket);
        } else if (now - connection.lastHeard >= m_idleLimit) {
            CloseConnection(socket, connection);
        }
    }
    for (QTcpSocket* socket : expired) {
        m_connections.erase(socket);
        socket->disconnect(this);
        socket->abort();
    }
    ScheduleSweep();
}

void HttpFrontEnd::ScheduleSweep()
{
    // The next moment a connection may be due: its idle limit, or the end of its closing.
    std::optional<Clock::time_point> next;
    for (const auto& [socket, connection] : m_connections) {
        const Clock::time_point due =
            connection.closing  ? connection.closingSince + kClosingLimit
            : connection.stream ? connection.lastEvent + m_idleLimit
                                : connection.lastHeard + m_idleLimit;
        if (!next || due < *next) next = due;
    }
    if (!next) {
        m_sweep.stop();
        return;
    }
    const auto wait = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   *next - Clock::now()) +
                                   std::chrono::milliseconds(1),
                               kShortestSweep);
    // A sweep already due sooner stays.
    if (m_sweep.isActive() && m_sweep.remainingTimeAsDuration() <= wait) return;
    m_sweep.start(wait);
}

// ---- Requests -------------------------------------------------------------------------------

void HttpFrontEnd::Handle(const QHttpServerRequest& request, QTcpSocket* socket,
                          QHttpServerResponder& responder)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end()) return;
    Connection& connection = found->second;
    // The bytes after this request stay unread until Qt's server reads on: the guard has seen
    // them, and they may be the next request.
    connection.seen = socket->bytesAvailable();
    const QByteArray after = socket->peek(connection.seen);
    connection.requestUnderWay = HoldsRequestBytes(after.constData(), static_cast<std::size_t>(after.size()));

    const QHttpServerRequest::Method method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        Reply(request, socket, connection, responder, 405, "text/plain; charset=utf-8", "Method Not Allowed\n");
        return;
    }
    const QString path = request.url().path();
    if (path == QLatin1String("/metrics")) {
        Reply(request, socket, connection, responder, 200, kMetricsContentType,
              QByteArray::fromStdString(MetricsText(m_meter.Status())));
    } else if (path == QLatin1String("/api/units")) {
        Reply(request, socket, connection, responder, 200, "application/json", UnitsJson(m_meter.Status()));
    } else if (path == QLatin1String("/lxi/identification")) {
        const InstrumentAddress address{HostFor(request, socket), m_scpiPort, Port()};
        Reply(request, socket, connection, responder, 200, "text/xml; charset=utf-8",
              LxiIdentification(m_meter.Status(), m_meter.NamedSerial(), address));
    } else if (path == QLatin1String("/")) {
        const QString title = QStringLiteral("%1 on %2").arg(
            QString::fromLatin1(kMeterDescription), QSysInfo::machineHostName());
        Reply(request, socket, connection, responder, 200, "text/html; charset=utf-8",
              LivePageHtml(m_meter.Status(), title));
    } else if (path == QLatin1String("/events")) {
        if (method == QHttpServerRequest::Method::Head)
            Reply(request, socket, connection, responder, 200, "text/event-stream", {});
        else
            OpenStream(socket, connection, responder);
    } else {
        Reply(request, socket, connection, responder, 404, "text/plain; charset=utf-8", "Not Found\n");
    }
}

void HttpFrontEnd::Reply(const QHttpServerRequest& request, QTcpSocket* socket,
                         Connection& connection, QHttpServerResponder& responder, int status,
                         const QByteArray& contentType, const QByteArray& body)
{
    const bool close =
        request.value("connection").toLower().contains("close");
    responder.writeStatusLine(static_cast<Status>(status));
    responder.writeHeader("Content-Type", contentType);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    if (status == 405) responder.writeHeader("Allow", "GET, HEAD");
    if (close) responder.writeHeader("Connection", "close");
    responder.writeBody(request.method() == QHttpServerRequest::Method::Head ? QByteArray() : body);
    // Sent now: Qt's socket drops what it has not sent when the client closes its side first.
    socket->flush();
    if (socket->bytesToWrite() > kMostUnreadAnswers) {
        // It asks without reading: let go rather than hold its answers.
        m_connections.erase(socket);
        socket->disconnect(this);
        socket->abort();
        return;
    }
    if (close) {
        CloseConnection(socket, connection);
        ScheduleSweep();
    }
}

void HttpFrontEnd::OpenStream(QTcpSocket* socket, Connection& connection,
                              QHttpServerResponder& responder)
{
    // From now on the connection carries events only: what the client sends is read and
    // dropped, and Qt's server reads none of it.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    connection.stream = true;
    connection.lastEvent = Clock::now();

    const std::vector<ChannelStatus> channels = m_meter.Status();
    const Clock::time_point steadyNow = Clock::now();
    const auto wallNow = std::chrono::system_clock::now();
    PlotHistory history;
    for (const ChannelStatus& channel : channels)
        history.emplace_back(channel.channel,
                             ThinHistory(m_meter.RecentPowerOf(channel.channel, steadyNow - kHistorySpan),
                                         steadyNow, wallNow, kHistorySpacing));
    responder.writeStatusLine(Status::Ok);
    responder.writeHeader("Content-Type", "text/event-stream");
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeBody("retry: 2000\ndata: " + LiveEventJson(channels, wallNow, &history) + "\n\n");
    socket->flush();
    if (!m_events.isActive()) m_events.start();
    ScheduleSweep();
}

void HttpFrontEnd::SendEvents()
{
    if (StreamCount() == 0) {
        m_events.stop();
        return;
    }
    const QByteArray event =
        "data: " + LiveEventJson(m_meter.Status(), std::chrono::system_clock::now()) + "\n\n";
    const Clock::time_point now = Clock::now();
    for (auto& [socket, connection] : m_connections) {
        if (!connection.stream || connection.closing) continue;
        // A reader that does not take its events gets no more until it has.
        if (socket->bytesToWrite() > kMostUnsentEvents) continue;
        socket->write(event);
        socket->flush();
        connection.lastEvent = now;
    }
}

QString HttpFrontEnd::HostFor(const QHttpServerRequest& request, const QTcpSocket* socket) const
{
    const QHostAddress bound = Address();
    if (bound != QHostAddress::Any && bound != QHostAddress::AnyIPv4 &&
        bound != QHostAddress::AnyIPv6)
        return bound.toString();
    // Bound to every address: the name the client reached the server by, when it is a plain
    // host name or address; otherwise the address the connection came in on.
    static const QRegularExpression kHost(
        QStringLiteral(R"(^(?:([A-Za-z0-9.-]+)|\[([0-9A-Fa-f:.]+)\])(?::[0-9]+)?$)"));
    const QRegularExpressionMatch match = kHost.match(QString::fromLatin1(request.value("host")));
    if (match.hasMatch())
        return match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    QHostAddress local = socket->localAddress();
    bool mapped = false;
    const quint32 ipv4 = local.toIPv4Address(&mapped);
    if (mapped) local = QHostAddress(ipv4);
    return local.toString();
}
