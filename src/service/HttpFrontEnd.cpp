#include "service/HttpFrontEnd.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QSysInfo>
#include <QTcpServer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "service/HttpRequestRoute.h"
#include "service/LivePage.h"
#include "service/MetricsText.h"
#include "service/TcpCounters.h"
#include "service/UnitDocuments.h"

namespace {

// The system's send buffer of a connection, in bytes.
constexpr int kHttpSendBuffer = 64 * 1024;
// A page that has just opened gets its units' last ten minutes at this spacing.
constexpr std::chrono::milliseconds kHistorySpacing{1000};
constexpr std::chrono::minutes kHistorySpan{10};
// A refused newcomer is given this long to take its answer (its further bytes are dropped),
// so that its request does not make the close a reset that loses the answer; this many at once.
constexpr std::chrono::seconds kLingerLimit{2};
constexpr std::size_t kMostLingering = 256;
// A first line that has not come whole is looked at again this often.
constexpr std::chrono::milliseconds kFirstLineRecheck{50};

std::string PlainAnswer(int status, const char* extraHeaders)
{
    const std::string body = std::string(HttpReason(status)) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + HttpReason(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

// "host:port" of the far end, and the host alone.
std::pair<QString, QString> PeerOf(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {QStringLiteral("?"), QStringLiteral("?")};
    QHostAddress host(reinterpret_cast<const sockaddr*>(&address));
    bool mapped = false;
    const quint32 ipv4 = host.toIPv4Address(&mapped);
    if (mapped) host = QHostAddress(ipv4);
    quint16 port = 0;
    if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    else
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                             : host.toString();
    return {name + QLatin1Char(':') + QString::number(port), host.toString()};
}

}  // namespace

// What the front end keeps of one connection beside the library.
struct HttpFrontEnd::Connection {
    HttpFrontEnd* owner = nullptr;
    ConnectionSlots::Id id = 0;
    int descriptor = -1;
    QString peer;
    MHD_Connection* mhd = nullptr;  // once the library has taken it
    bool ending = false;            // shut down by the front end: the library closes it next
    bool inRequest = false;         // its head is complete and its answer not yet sent
    TcpCounters counters;           // as of the last sweep
    std::uint64_t receivedAtAnswer = 0;      // bytes received when its last answer was sent
    std::optional<Clock::time_point> headSince;  // bytes of a head under way since
    Clock::time_point admitted;
    QSocketNotifier* firstLine = nullptr;  // until the library has it: its first line awaited
    bool stream = false;
    bool suspended = false;  // a stream waiting for its next event
    std::string events;      // a stream's events the library has not taken
};

// A refused connection taking its answer.
struct HttpFrontEnd::Lingering {
    QSocketNotifier* readable = nullptr;
    Clock::time_point since;
};

// The listening socket: it hands each accepted descriptor over (and so takes every waiting
// connection at each wake-up, none waiting in a list of its own).
class HttpFrontEnd::Acceptor : public QTcpServer {
public:
    explicit Acceptor(HttpFrontEnd& owner) : m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_owner.Admit(static_cast<int>(descriptor)); }

private:
    HttpFrontEnd& m_owner;
};

// The library's callbacks, which hand over to the front end.
struct HttpFrontEnd::Callbacks {
    static MHD_Result Answer(void* owner, MHD_Connection* mhd, const char* url, const char* method,
                             const char* version, const char*, size_t* uploadSize, void** context)
    {
        // A body is never read: the answer is given on its head.
        *uploadSize = 0;
        return static_cast<HttpFrontEnd*>(owner)->Answer(mhd, url, method, version, context) != 0
                   ? MHD_YES
                   : MHD_NO;
    }
    static void Completed(void* owner, MHD_Connection* mhd, void**, MHD_RequestTerminationCode)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info != nullptr && info->socket_context != nullptr)
            static_cast<HttpFrontEnd*>(owner)->Completed(static_cast<Connection*>(info->socket_context));
    }
    static void Notified(void* owner, MHD_Connection* mhd, void** context,
                         MHD_ConnectionNotificationCode code)
    {
        auto* self = static_cast<HttpFrontEnd*>(owner);
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            self->Started(mhd, context);
        else if (*context != nullptr)
            self->Closed(static_cast<Connection*>(*context));
    }
    static ssize_t Events(void* connection, uint64_t, char* buffer, size_t size)
    {
        auto* c = static_cast<Connection*>(connection);
        return c->owner->TakeEvents(*c, buffer, size);
    }
};

HttpFrontEnd::HttpFrontEnd(const MeterOperations& meter, quint16 scpiPort, QObject* parent)
    : QObject(parent), m_meter(meter), m_scpiPort(scpiPort)
{
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, &HttpFrontEnd::Run);
    // Often enough to hold a head to its limit within a quarter of a second.
    m_sweep.setInterval(std::chrono::milliseconds(250));
    connect(&m_sweep, &QTimer::timeout, this, &HttpFrontEnd::Sweep);
    m_events.setInterval(kEventInterval);
    connect(&m_events, &QTimer::timeout, this, &HttpFrontEnd::SendEvents);
    connect(&m_notices, &ThrottledNotices::notice, this, &HttpFrontEnd::notice);
}

HttpFrontEnd::~HttpFrontEnd()
{
    Close();
}

bool HttpFrontEnd::Listen(const QHostAddress& address, quint16 port, QString& error)
{
    // The library reads and writes the connections this front end accepts and hands over; it
    // runs when its epoll descriptor says so and when its next timeout is due.
    m_daemon = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        &Callbacks::Answer, this,
        // A backstop only: the slots admit connections, and ones closed to make room may linger
        // in the library until its next run.
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(2 * kMostConnections),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(kConnectionMemory),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kIdleLimit.count()),
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::Notified, this,
        MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::Completed, this,
        MHD_OPTION_END);
    if (m_daemon == nullptr) {
        error = QStringLiteral("the HTTP library cannot start");
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    m_readable = new QSocketNotifier(info->epoll_fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &HttpFrontEnd::Run);

    m_acceptor = std::make_unique<Acceptor>(*this);
    m_acceptor->setListenBacklogSize(SOMAXCONN);
    if (!m_acceptor->listen(address, port)) {
        error = m_acceptor->errorString();
        Close();
        return false;
    }
    m_sweep.start();
    return true;
}

QHostAddress HttpFrontEnd::Address() const
{
    return m_acceptor ? m_acceptor->serverAddress() : QHostAddress();
}

quint16 HttpFrontEnd::Port() const
{
    return m_acceptor ? m_acceptor->serverPort() : 0;
}

std::size_t HttpFrontEnd::StreamCount() const
{
    return static_cast<std::size_t>(std::count_if(
        m_connections.begin(), m_connections.end(), [](const auto& c) { return c.second->stream; }));
}

qint64 HttpFrontEnd::UnsentBytes() const
{
    qint64 unsent = 0;
    for (const auto& [id, connection] : m_connections)
        unsent += static_cast<qint64>(connection->events.size());
    return unsent;
}

void HttpFrontEnd::SetTimings(std::chrono::milliseconds idleLimit,
                              std::chrono::milliseconds eventInterval,
                              std::chrono::milliseconds shortestIdleToClose)
{
    m_idleSeconds = static_cast<unsigned>(std::max<long long>(1, (idleLimit.count() + 999) / 1000));
    m_events.setInterval(eventInterval);
    m_slots.SetShortestIdleToClose(shortestIdleToClose);
}

void HttpFrontEnd::Close()
{
    m_events.stop();
    m_sweep.stop();
    m_due.stop();
    if (m_acceptor) m_acceptor->close();
    if (m_daemon != nullptr) {
        // The library stops only with no connection suspended.
        for (auto& [id, connection] : m_connections)
            if (connection->suspended) {
                connection->suspended = false;
                MHD_resume_connection(connection->mhd);
            }
        MHD_stop_daemon(m_daemon);  // closes every connection (Closed is told of each)
        m_daemon = nullptr;
    }
    delete m_readable;
    m_readable = nullptr;
    for (auto& [id, connection] : m_connections)
        if (connection->firstLine != nullptr) ::close(connection->descriptor);
    m_connections.clear();
    for (auto& [descriptor, lingering] : m_lingering) {
        delete lingering->readable;
        ::close(descriptor);
    }
    m_lingering.clear();
}

// ---- Connections ----------------------------------------------------------------------------

void HttpFrontEnd::Admit(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (m_daemon == nullptr || flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(descriptor);
        return;
    }
    // What the system holds for a client that does not read is bounded too (it would grow to
    // megabytes on its own).
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &kHttpSendBuffer, sizeof kHttpSendBuffer);
    const auto [peer, host] = PeerOf(descriptor);
    const Clock::time_point now = Clock::now();
    const ConnectionSlots::Admission admission = m_slots.Consider(host.toStdString(), now);
    if (admission.refusal != ConnectionSlots::Refusal::None) {
        const std::string retry = "Retry-After: " + std::to_string(kRetryAfter.count()) + "\r\n";
        Refuse(descriptor, 503, retry.c_str());
        m_notices.Tell("http refused",
                       admission.refusal == ConnectionSlots::Refusal::AddressShare
                           ? QStringLiteral("%1 holds %2 of the %3 HTTP connections, the most "
                                            "one address may: refused %4 with 503")
                                 .arg(host).arg(m_slots.AddressShare()).arg(kMostConnections).arg(peer)
                           : QStringLiteral("all %1 HTTP connections are taken and none has "
                                            "been idle for %2 s: refused %3 with 503")
                                 .arg(kMostConnections)
                                 .arg(ConnectionSlots::kShortestIdleToClose.count())
                                 .arg(peer));
        return;
    }
    if (admission.close) {
        const auto found = m_connections.find(*admission.close);
        if (found != m_connections.end()) {
            m_notices.Tell("http made room",
                           QStringLiteral("all %1 HTTP connections are taken: closed the one "
                                          "from %2, idle for %3 s, to admit %4")
                               .arg(kMostConnections)
                               .arg(found->second->peer)
                               .arg(std::chrono::duration_cast<std::chrono::seconds>(
                                        admission.closedIdleFor).count())
                               .arg(peer));
            EndConnection(*found->second);
        }
    }
    auto connection = std::make_unique<Connection>();
    connection->owner = this;
    connection->id = m_nNextId++;
    connection->descriptor = descriptor;
    connection->peer = peer;
    ReadTcpCounters(descriptor, connection->counters);
    connection->receivedAtAnswer = connection->counters.received;
    connection->admitted = now;
    Connection& admitted = *connection;
    m_connections.emplace(admitted.id, std::move(connection));
    m_slots.Add(admitted.id, host.toStdString(), now);
    // The library closes a connection whose first line is no request line at all without a
    // word: that line is looked at (not read) before the library gets the connection.
    const ConnectionSlots::Id id = admitted.id;
    admitted.firstLine = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(admitted.firstLine, &QSocketNotifier::activated, this, [this, id] { CheckFirstLine(id); });
}

void HttpFrontEnd::CheckFirstLine(ConnectionSlots::Id id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end() || found->second->firstLine == nullptr) return;
    Connection& connection = *found->second;
    char bytes[kLongestHead + 1];
    const ssize_t count = ::recv(connection.descriptor, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (count <= 0) {
        DropUnhanded(connection);  // gone before its request
        return;
    }
    const std::string_view head(bytes, static_cast<std::size_t>(count));
    // Empty lines before a request belong to no request.
    const std::size_t start = std::min(head.find_first_not_of("\r\n"), head.size());
    const std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos && head.size() < sizeof bytes) {
        // Not whole yet: looked at again a little later (the bytes stay, so the descriptor
        // would wake this at once).
        connection.firstLine->setEnabled(false);
        QTimer::singleShot(kFirstLineRecheck, this, [this, id] {
            const auto again = m_connections.find(id);
            if (again != m_connections.end() && again->second->firstLine != nullptr)
                again->second->firstLine->setEnabled(true);
        });
        return;
    }
    if (end != std::string_view::npos && head.substr(start, end - start).find(' ') == std::string_view::npos) {
        const int descriptor = connection.descriptor;
        connection.descriptor = -1;  // the refusal closes it
        DropUnhanded(connection);
        Refuse(descriptor, 400, "");
        return;
    }
    HandOver(connection);
}

void HttpFrontEnd::HandOver(Connection& connection)
{
    connection.firstLine->setEnabled(false);
    connection.firstLine->deleteLater();
    connection.firstLine = nullptr;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getpeername(connection.descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    const ConnectionSlots::Id id = connection.id;
    // The library closes the descriptor itself when it cannot take it.
    if (MHD_add_connection(m_daemon, connection.descriptor,
                           reinterpret_cast<const sockaddr*>(&address), length) != MHD_YES) {
        m_slots.Remove(id);
        m_connections.erase(id);
    }
    RunSoon();
}

void HttpFrontEnd::DropUnhanded(Connection& connection)
{
    connection.firstLine->setEnabled(false);
    connection.firstLine->deleteLater();
    if (connection.descriptor >= 0) ::close(connection.descriptor);
    m_slots.Remove(connection.id);
    m_connections.erase(connection.id);
}

void HttpFrontEnd::Refuse(int descriptor, int status, const char* extraHeaders)
{
    // The answer fits the empty send buffer whole; the close waits for the client to end its
    // side (or kLingerLimit), so that bytes of its request that come later do not turn it into
    // a reset, which can lose the answer on the client's side.
    const std::string answer = PlainAnswer(status, extraHeaders);
    (void)::send(descriptor, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    if (m_lingering.size() >= kMostLingering) {
        ::close(descriptor);
        return;
    }
    auto lingering = std::make_unique<Lingering>();
    lingering->since = Clock::now();
    lingering->readable = new QSocketNotifier(descriptor, QSocketNotifier::Read);
    connect(lingering->readable, &QSocketNotifier::activated, this, [this, descriptor] {
        char sink[4096];
        ssize_t count;
        while ((count = ::recv(descriptor, sink, sizeof sink, 0)) > 0) {
        }
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            const auto found = m_lingering.find(descriptor);
            if (found == m_lingering.end()) return;
            found->second->readable->setEnabled(false);
            found->second->readable->deleteLater();
            ::close(descriptor);
            m_lingering.erase(found);
        }
    });
    m_lingering.emplace(descriptor, std::move(lingering));
}

void HttpFrontEnd::EndConnection(Connection& connection)
{
    // The library finds the connection ended at its next run and closes it (and says so).
    if (connection.firstLine != nullptr) {
        DropUnhanded(connection);
        return;
    }
    if (connection.ending) return;
    connection.ending = true;
    m_slots.Remove(connection.id);
    ::shutdown(connection.descriptor, SHUT_RDWR);
    if (connection.suspended) {
        connection.suspended = false;
        MHD_resume_connection(connection.mhd);
    }
    RunSoon();
}

void HttpFrontEnd::Sweep()
{
    const Clock::time_point now = Clock::now();
    std::vector<ConnectionSlots::Id> ended;  // ended after the loop (an unhanded one is erased)
    for (auto& [id, connection] : m_connections) {
        if (connection->ending) continue;
        // One that has sent nothing since it was accepted: idle until the limit.
        if (connection->firstLine != nullptr && connection->counters.received == 0 &&
            now - connection->admitted >= std::chrono::seconds(m_idleSeconds)) {
            ended.push_back(id);
            continue;
        }
        TcpCounters counters;
        if (!ReadTcpCounters(connection->descriptor, counters)) continue;
        // Bytes heard from it, or bytes of ours it took: it is not idle.
        if (!(counters == connection->counters)) m_slots.Touch(id, now);
        connection->counters = counters;
        if (connection->inRequest || connection->stream) continue;
        // A client that has ended its side and has its answers: closed (the library would
        // wait for its idle limit).
        char next;
        if (connection->firstLine == nullptr &&
            ::recv(connection->descriptor, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            ended.push_back(id);
            continue;
        }
        // Bytes since its last answer: a head under way, which must be whole by kHeadLimit.
        if (counters.received <= connection->receivedAtAnswer) continue;
        if (!connection->headSince) connection->headSince = now;
        if (now - *connection->headSince >= kHeadLimit) {
            const std::string answer = PlainAnswer(408, "");
            (void)::send(connection->descriptor, answer.data(), answer.size(), MSG_NOSIGNAL);
            ended.push_back(id);
        }
    }
    for (const ConnectionSlots::Id id : ended) {
        const auto found = m_connections.find(id);
        if (found != m_connections.end()) EndConnection(*found->second);
    }
    for (auto it = m_lingering.begin(); it != m_lingering.end();) {
        if (now - it->second->since < kLingerLimit) {
            ++it;
            continue;
        }
        it->second->readable->setEnabled(false);
        it->second->readable->deleteLater();
        ::close(it->first);
        it = m_lingering.erase(it);
    }
}

void HttpFrontEnd::Run()
{
    if (m_daemon == nullptr) return;
    MHD_run(m_daemon);
    MHD_UNSIGNED_LONG_LONG wait = 0;
    if (MHD_get_timeout(m_daemon, &wait) == MHD_YES)
        m_due.start(static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(wait, INT_MAX)));
    else
        m_due.stop();
}

void HttpFrontEnd::RunSoon()
{
    if (!m_due.isActive() || m_due.remainingTime() > 0) m_due.start(0);
}

// ---- The library's calls --------------------------------------------------------------------

void HttpFrontEnd::Started(MHD_Connection* mhd, void** context)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
    for (auto& [id, connection] : m_connections) {
        if (connection->mhd != nullptr || info == nullptr || connection->descriptor != info->connect_fd)
            continue;
        connection->mhd = mhd;
        *context = connection.get();
        MHD_set_connection_option(mhd, MHD_CONNECTION_OPTION_TIMEOUT, m_idleSeconds);
        return;
    }
}

void HttpFrontEnd::Closed(Connection* connection)
{
    m_slots.Remove(connection->id);
    m_connections.erase(connection->id);
}

void HttpFrontEnd::Completed(Connection* connection)
{
    connection->inRequest = false;
    connection->headSince.reset();
    TcpCounters counters;
    if (ReadTcpCounters(connection->descriptor, counters)) connection->receivedAtAnswer = counters.received;
    m_slots.Touch(connection->id, Clock::now());
}

namespace {

MHD_Result AddHeader(void* head, MHD_ValueKind, const char* name, const char* value)
{
    static_cast<HttpRequestHead*>(head)->headers.emplace_back(name, value != nullptr ? value : "");
    return MHD_YES;
}

}  // namespace

int HttpFrontEnd::Answer(MHD_Connection* mhd, const char* url, const char* method,
                         const char* version, void** requestContext)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* connection = info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
    if (connection == nullptr) return 0;
    HttpRequestHead head;
    head.method = method;
    head.path = url;
    head.version = version;
    MHD_get_connection_values(mhd, MHD_HEADER_KIND, &AddHeader, &head);
    if (const MHD_ConnectionInfo* size = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE))
        head.headBytes = size->header_size;
    const HttpAnswer answer = RouteRequest(head);
    if (*requestContext == nullptr) {
        // The head is complete.
        *requestContext = connection;
        connection->inRequest = true;
        connection->headSince.reset();
        m_slots.Touch(connection->id, Clock::now());
        // A request that is refused is answered on its head, and its body (if any) never read:
        // the library closes the connection after such an early answer. Any other is answered
        // at the next call, once the library has seen the whole request, so the connection
        // can go on.
        if (!answer.close) return 1;
    } else if (connection->inRequest && answer.close) {
        return 1;  // answered already
    }
    if (answer.document == HttpDocument::Events && !answer.withoutBody)
        return OpenStream(mhd, *connection);

    QByteArray body;
    QByteArray contentType = "text/event-stream";
    switch (answer.document) {
        case HttpDocument::None:
            body = QByteArray::fromStdString(answer.text);
            contentType = "text/plain; charset=utf-8";
            break;
        case HttpDocument::Metrics:
            body = QByteArray::fromStdString(MetricsText(m_meter.Status()));
            contentType = kMetricsContentType;
            break;
        case HttpDocument::Units:
            body = UnitsJson(m_meter.Status());
            contentType = "application/json";
            break;
        case HttpDocument::Identification:
            body = LxiIdentification(m_meter.Status(), m_meter.NamedSerial(),
                                     InstrumentAddress{HostFor(mhd, *connection), m_scpiPort,
                                                       Port(), m_bServesVxi11});
            contentType = "text/xml; charset=utf-8";
            break;
        case HttpDocument::LivePage:
            body = LivePageHtml(m_meter.Status(),
                                QStringLiteral("%1 on %2").arg(QString::fromLatin1(kMeterDescription),
                                                               QSysInfo::machineHostName()));
            contentType = "text/html; charset=utf-8";
            break;
        case HttpDocument::Events:  // HEAD
            break;
    }
    MHD_Response* response = MHD_create_response_from_buffer(
        static_cast<size_t>(body.size()), const_cast<char*>(body.constData()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", contentType.constData());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    if (answer.status == 405) MHD_add_response_header(response, "Allow", "GET, HEAD");
    if (answer.close) MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued = MHD_queue_response(mhd, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued == MHD_YES ? 1 : 0;
}

int HttpFrontEnd::OpenStream(MHD_Connection* mhd, Connection& connection)
{
    connection.stream = true;
    const std::vector<ChannelStatus> channels = m_meter.Status();
    const Clock::time_point steadyNow = Clock::now();
    const auto wallNow = std::chrono::system_clock::now();
    PlotHistory history;
    for (const ChannelStatus& channel : channels)
        history.emplace_back(channel.channel,
                             ThinHistory(m_meter.RecentPowerOf(channel.channel, steadyNow - kHistorySpan),
                                         steadyNow, wallNow, kHistorySpacing));
    connection.events = "retry: 2000\ndata: " + LiveEventJson(channels, wallNow, &history).toStdString() + "\n\n";
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &Callbacks::Events, &connection, nullptr);
    MHD_add_response_header(response, "Content-Type", "text/event-stream");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    const MHD_Result queued = MHD_queue_response(mhd, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    if (!m_events.isActive()) m_events.start();
    return queued == MHD_YES ? 1 : 0;
}

long HttpFrontEnd::TakeEvents(Connection& connection, char* buffer, std::size_t size)
{
    if (connection.ending) return MHD_CONTENT_READER_END_WITH_ERROR;
    if (connection.events.empty()) {
        // Nothing to send until the next event: the library leaves it alone until then.
        connection.suspended = true;
        MHD_suspend_connection(connection.mhd);
        return 0;
    }
    const std::size_t count = std::min(size, connection.events.size());
    std::memcpy(buffer, connection.events.data(), count);
    connection.events.erase(0, count);
    return static_cast<long>(count);
}

void HttpFrontEnd::SendEvents()
{
    if (StreamCount() == 0) {
        m_events.stop();
        return;
    }
    const std::string event =
        "data: " + LiveEventJson(m_meter.Status(), std::chrono::system_clock::now()).toStdString() + "\n\n";
    for (auto& [id, connection] : m_connections) {
        if (!connection->stream || connection->ending) continue;
        // A reader that does not take its events gets no more until it has.
        if (connection->events.size() + event.size() > kMostUnsentEvents) continue;
        connection->events += event;
        if (connection->suspended) {
            connection->suspended = false;
            MHD_resume_connection(connection->mhd);
        }
    }
    RunSoon();
}

QString HttpFrontEnd::HostFor(MHD_Connection* mhd, const Connection& connection) const
{
    const QHostAddress bound = Address();
    if (bound != QHostAddress::Any && bound != QHostAddress::AnyIPv4 &&
        bound != QHostAddress::AnyIPv6)
        return bound.toString();
    // Bound to every address: the name the client reached the server by, when it is a plain
    // host name or address; otherwise the address the connection came in on.
    if (const char* host = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, "Host"))
        if (const std::optional<std::string> name = HostFromHeader(host))
            return QString::fromStdString(*name);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(connection.descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return bound.toString();
    QHostAddress local(reinterpret_cast<const sockaddr*>(&address));
    bool mapped = false;
    const quint32 ipv4 = local.toIPv4Address(&mapped);
    if (mapped) local = QHostAddress(ipv4);
    return local.toString();
}
