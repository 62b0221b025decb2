#include "service/ScpiServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTcpServer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace {

constexpr std::size_t kReadChunk = 8192;
// What the system holds of a client's answers besides the server's own bound.
constexpr int kAnswerSendBuffer = 64 * 1024;

// "host:port" of the far end of a connected socket; `host` gets the address alone.
QString PeerName(int descriptor, QString& host)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    host = QStringLiteral("?");
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return host;
    const quint16 port = ntohs(address.ss_family == AF_INET6
                                   ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                                   : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    const QHostAddress peer(reinterpret_cast<const sockaddr*>(&address));
    host = peer.toString();
    const QString name = peer.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host + QLatin1Char(']')
                             : host;
    return name + QLatin1Char(':') + QString::number(port);
}

}  // namespace

// The listening socket; it hands each accepted descriptor over instead of wrapping it in a
// QTcpSocket. Qt's listening socket accepts until the queue is empty at each wake-up, as long
// as no connection waits in its own list (none ever does here).
class ScpiServer::Acceptor : public QTcpServer {
public:
    explicit Acceptor(std::function<void(int)> admit) : m_admit(std::move(admit)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_admit(static_cast<int>(descriptor)); }

private:
    std::function<void(int)> m_admit;
};

struct ScpiServer::Client {
    int descriptor = -1;
    QString peer;
    // Owned by the server; deleted later, never in their own signal.
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    std::unique_ptr<ScpiConversation> conversation;
    LineReader reader;
    std::string outbox;       // answers the system has not taken yet
    bool running = false;     // inside the conversation's Run
    bool inputEnded = false;  // the client closed its write side
    bool finished = false;    // input ended and every line carried out: close once sent
    std::chrono::steady_clock::time_point lastTaken;  // its answers last went out, or began to wait
};

ScpiServer::LineReader::Next ScpiServer::LineReader::Take(std::string& line)
{
    while (true) {
        const std::size_t end = m_pending.find('\n');
        if (end == std::string::npos) {
            // A CR at the end may still be the first half of the line end.
            const std::size_t length =
                m_pending.size() - (!m_pending.empty() && m_pending.back() == '\r' ? 1 : 0);
            if (length <= kLongestLine) return Next::None;
            m_pending.clear();
            if (m_bDiscarding) return Next::None;
            m_bDiscarding = true;
            return Next::TooLong;
        }
        const bool discarded = m_bDiscarding;
        m_bDiscarding = false;
        std::size_t length = end;
        if (length > 0 && m_pending[length - 1] == '\r') --length;
        if (discarded) {
            m_pending.erase(0, end + 1);  // the end of a line already dropped
            continue;
        }
        if (length > kLongestLine) {
            m_pending.erase(0, end + 1);
            return Next::TooLong;
        }
        line.assign(m_pending, 0, length);
        m_pending.erase(0, end + 1);
        return Next::Line;
    }
}

ScpiServer::ScpiServer(ScpiInstrument& instrument, QObject* parent)
    : QObject(parent),
      m_instrument(instrument),
      m_acceptor(std::make_unique<Acceptor>([this](int descriptor) { Admit(descriptor); }))
{
    m_acceptor->setListenBacklogSize(SOMAXCONN);
    connect(&m_notices, &ThrottledNotices::notice, this, &ScpiServer::notice);
    m_stallCheck.setInterval(std::chrono::seconds(1));
    connect(&m_stallCheck, &QTimer::timeout, this, &ScpiServer::CloseStalled);
}

ScpiServer::~ScpiServer()
{
    Close();
}

bool ScpiServer::Listen(const QHostAddress& address, quint16 port, QString& error)
{
    if (m_acceptor->listen(address, port)) return true;
    error = m_acceptor->errorString();
    return false;
}

void ScpiServer::SetTimings(std::chrono::milliseconds stallLimit,
                            std::chrono::milliseconds shortestIdleToClose)
{
    m_stallLimit = stallLimit;
    m_stallCheck.setInterval(std::min<std::chrono::milliseconds>(stallLimit / 4 + std::chrono::milliseconds(1),
                                                                 std::chrono::seconds(1)));
    m_slots.SetShortestIdleToClose(shortestIdleToClose);
}

QHostAddress ScpiServer::Address() const
{
    return m_acceptor->serverAddress();
}

quint16 ScpiServer::Port() const
{
    return m_acceptor->serverPort();
}

void ScpiServer::Close()
{
    m_acceptor->close();
    while (!m_clients.empty()) Drop(m_clients.begin()->first);
}

void ScpiServer::Admit(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(descriptor);
        return;
    }
    // Answers are gathered into one write per turn; none should wait for an acknowledgement.
    const int noDelay = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &kAnswerSendBuffer, sizeof kAnswerSendBuffer);

    auto client = std::make_unique<Client>();
    client->descriptor = descriptor;
    QString host;
    client->peer = PeerName(descriptor, host);
    const auto now = std::chrono::steady_clock::now();
    const ConnectionSlots::Admission admission = m_slots.Consider(host.toStdString(), now);
    if (admission.refusal != ConnectionSlots::Refusal::None) {
        ::close(descriptor);
        m_notices.Tell("scpi refused",
                       admission.refusal == ConnectionSlots::Refusal::AddressShare
                           ? QStringLiteral("%1 holds %2 of the %3 SCPI connections, the most "
                                            "one address may: refused %4")
                                 .arg(host).arg(m_slots.AddressShare()).arg(kMostClients)
                                 .arg(client->peer)
                           : QStringLiteral("all %1 SCPI connections are taken and none has "
                                            "been idle for %2 s: refused %3")
                                 .arg(kMostClients)
                                 .arg(ConnectionSlots::kShortestIdleToClose.count())
                                 .arg(client->peer));
        return;
    }
    if (admission.close) {
        const auto idle = std::chrono::duration_cast<std::chrono::seconds>(admission.closedIdleFor);
        const auto idlest = m_clients.find(*admission.close);
        const QString text = QStringLiteral(
                                 "all %1 SCPI connections are taken: closed the one from "
                                 "%2, idle for %3 s, to admit %4")
                                 .arg(kMostClients)
                                 .arg(idlest != m_clients.end() ? idlest->second->peer : QString())
                                 .arg(idle.count())
                                 .arg(client->peer);
        Drop(*admission.close);
        m_notices.Tell("scpi made room", text);
    }
    client->conversation = std::make_unique<ScpiConversation>(m_instrument);

    const std::uint64_t id = m_nNextClient++;
    m_slots.Add(id, host.toStdString(), now);
    client->readable = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    client->writable = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    client->writable->setEnabled(false);
    connect(client->readable, &QSocketNotifier::activated, this, [this, id] { OnReadable(id); });
    connect(client->writable, &QSocketNotifier::activated, this, [this, id] { OnWritable(id); });
    m_clients.emplace(id, std::move(client));
}

void ScpiServer::Drop(std::uint64_t id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end()) return;
    std::unique_ptr<Client> client = std::move(found->second);
    m_clients.erase(found);
    m_slots.Remove(id);
    for (QSocketNotifier* notifier : {client->readable, client->writable}) {
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
    }
    ::close(client->descriptor);
}

void ScpiServer::OnReadable(std::uint64_t id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end()) return;
    Client& client = *found->second;
    char chunk[kReadChunk];
    const ssize_t count = ::recv(client.descriptor, chunk, sizeof chunk, 0);
    if (count > 0) {
        client.reader.Add(chunk, static_cast<std::size_t>(count));
        m_slots.Touch(id, std::chrono::steady_clock::now());
    } else if (count == 0) {
        client.inputEnded = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return;
    } else {
        Drop(id);  // reset by the client
        return;
    }
    Serve(id);
}

void ScpiServer::Serve(std::uint64_t id)
{
    while (true) {
        const auto found = m_clients.find(id);
        if (found == m_clients.end()) return;
        Client& client = *found->second;
        const bool busy = client.conversation->Busy();
        std::string line;
        const LineReader::Next next = busy ? LineReader::Next::None : client.reader.Take(line);
        if (next == LineReader::Next::Line) {
            RunLine(id, client, line);
            continue;
        }
        if (next == LineReader::Next::TooLong) {
            client.conversation->MessageTooLong();
            continue;
        }
        // Read on once the unit has answered (and the answers have room, see Flush); after
        // the end of the input, close once every answer is sent.
        client.finished = client.inputEnded && !busy;
        Flush(id);
        return;
    }
}

void ScpiServer::RunLine(std::uint64_t id, Client& client, const std::string& line)
{
    client.running = true;
    client.conversation->Run(line, [this, id](const std::string& response) {
        const auto owner = m_clients.find(id);
        if (owner == m_clients.end()) return;
        owner->second->outbox += response;  // sent when this turn's lines are done (Serve)
        // The unit answered later: go on with this client's input.
        if (!owner->second->running) Serve(id);
    });
    client.running = false;
}

void ScpiServer::Flush(std::uint64_t id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end()) return;
    Client& client = *found->second;
    std::size_t sent = 0;
    while (sent < client.outbox.size()) {
        const ssize_t count = ::send(client.descriptor, client.outbox.data() + sent,
                                     client.outbox.size() - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            Drop(id);  // the client has gone
            return;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (sent > 0 || client.outbox.empty()) client.lastTaken = now;
    if (sent > 0) m_slots.Touch(id, now);
    client.outbox.erase(0, sent);
    if (client.outbox.empty() && client.finished) {
        // Every answer is with the system, which delivers it before the end of the stream.
        Drop(id);
        return;
    }
    // A client whose answers pile up is not read until it takes them: what it holds stays
    // bounded, and a slow reader goes on at its own pace (CloseStalled lets go of one that
    // takes nothing).
    client.readable->setEnabled(!client.conversation->Busy() && !client.inputEnded &&
                                client.outbox.size() <= kMostUnreadOutput);
    client.writable->setEnabled(!client.outbox.empty());
    if (!client.outbox.empty() && !m_stallCheck.isActive()) m_stallCheck.start();
}

void ScpiServer::CloseStalled()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> stalled;
    bool waiting = false;
    for (const auto& [id, client] : m_clients) {
        if (client->outbox.empty()) continue;
        waiting = true;
        if (now - client->lastTaken >= m_stallLimit) stalled.push_back(id);
    }
    for (const std::uint64_t id : stalled) Drop(id);
    if (!waiting) m_stallCheck.stop();
}

void ScpiServer::OnWritable(std::uint64_t id)
{
    Flush(id);
}
