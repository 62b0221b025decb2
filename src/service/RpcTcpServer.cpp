#include "service/RpcTcpServer.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "service/RpcRecords.h"

namespace {

// What one turn reads of a connection: enough for a call, little enough to take turns.
constexpr qint64 kRpcReadChunk = 16 * 1024;
// Bytes Qt may read ahead of us from a connection; beyond it TCP holds the client back.
constexpr qint64 kRpcReadAhead = 64 * 1024;

}  // namespace

struct RpcTcpServer::Connection {
    explicit Connection(QTcpSocket* s, std::size_t maxRecordBytes)
        : socket(s), reader(maxRecordBytes), peer(s->peerAddress().toString())
    {
    }
    ~Connection()
    {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QTcpSocket* socket;
    RpcRecordReader reader;
    QString peer;
    std::string unfed;           // read from the socket, not yet fed to the reader (one chunk at most)
    bool bAwaitingReply = false; // a call is with the handler
    quint64 callNumber = 0;      // that call's, so a stale Reply finds nothing to answer
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
};

RpcTcpServer::RpcTcpServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_notices, &ThrottledNotices::notice, this, &RpcTcpServer::notice);
}

RpcTcpServer::RpcTcpServer(Handler handler, const Limits& limits, QObject* parent)
    : RpcTcpServer(std::move(handler), parent)
{
    m_limits = limits;
}

RpcTcpServer::~RpcTcpServer()
{
    m_connections.clear();
    m_listener.reset();
}

bool RpcTcpServer::Listen(const QHostAddress& address, quint16 port)
{
    m_listener = std::make_unique<QTcpServer>();
    // A server's own port: never through a proxy, and no asking the system for one.
    m_listener->setProxy(QNetworkProxy::NoProxy);
    connect(m_listener.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_listener->nextPendingConnection()) Admit(socket);
    });
    if (!m_listener->listen(address, port)) {
        m_errorText = QStringLiteral("cannot listen on %1 port %2: %3")
                          .arg(address.toString())
                          .arg(port)
                          .arg(m_listener->errorString());
        m_listener.reset();
        return false;
    }
    return true;
}

quint16 RpcTcpServer::Port() const { return m_listener ? m_listener->serverPort() : 0; }

void RpcTcpServer::Close()
{
    while (!m_connections.empty()) Drop(m_connections.begin()->first, nullptr, {});
    m_listener.reset();
}

void RpcTcpServer::Admit(QTcpSocket* socket)
{
    // Taken from the listener: the connection owns it from here.
    socket->setParent(nullptr);
    if (m_connections.size() >= m_limits.maxConnections && !MakeRoom()) {
        Notice("refused", QStringLiteral("all %1 RPC connections are busy: refused one from %2")
                              .arg(m_limits.maxConnections)
                              .arg(socket->peerAddress().toString()));
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setReadBufferSize(kRpcReadAhead);
    const ConnectionId id = m_nextId++;
    m_connections.emplace(id, std::make_unique<Connection>(socket, m_limits.maxRecordBytes));
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { Serve(id); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, id] {
        const auto found = m_connections.find(id);
        if (found == m_connections.end()) return;
        found->second->lastActivity = std::chrono::steady_clock::now();
        // Replies drained below the pause: its calls are read again.
        Serve(id);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { Drop(id, nullptr, {}); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, id] { Drop(id, nullptr, {}); });
    Serve(id);
}

// The slot rule: the connection idle the longest gives way once it has been idle long enough;
// one whose call is still with the handler is not idle.
bool RpcTcpServer::MakeRoom()
{
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    auto idlest = m_connections.end();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->second->bAwaitingReply) continue;
        if (idlest == m_connections.end() || it->second->lastActivity < idlest->second->lastActivity)
            idlest = it;
    }
    if (idlest == m_connections.end() || now - idlest->second->lastActivity < m_limits.idleBeforeReplaced)
        return false;
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - idlest->second->lastActivity);
    Drop(idlest->first, "replaced",
         QStringLiteral("all %1 RPC connections are taken: closed the one from %2, idle for %3 s, "
                        "to admit a new one")
             .arg(m_limits.maxConnections)
             .arg(idlest->second->peer)
             .arg(idle.count()));
    return true;
}

void RpcTcpServer::Serve(ConnectionId id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end()) return;
    Connection& connection = *found->second;
    if (connection.bAwaitingReply) return;
    if (static_cast<std::size_t>(connection.socket->bytesToWrite()) >= m_limits.pauseUnsentBytes) return;

    while (true) {
        if (connection.unfed.empty()) {
            connection.unfed.resize(kRpcReadChunk);
            const qint64 read = connection.socket->read(connection.unfed.data(), kRpcReadChunk);
            connection.unfed.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
            if (connection.unfed.empty()) return;
            connection.lastActivity = std::chrono::steady_clock::now();
        }
        const std::size_t consumed = connection.reader.Feed(connection.unfed.data(), connection.unfed.size());
        connection.unfed.erase(0, consumed);
        switch (connection.reader.State()) {
            case RpcRecordReader::Result::NeedMore:
                continue;
            case RpcRecordReader::Result::TooLarge:
                Drop(id, "too large",
                     QStringLiteral("closed the RPC connection from %1: a record over %2 bytes")
                         .arg(connection.peer)
                         .arg(m_limits.maxRecordBytes));
                return;
            case RpcRecordReader::Result::Record:
                break;
        }
        const std::optional<RpcCall> call = DecodeRpcCall(connection.reader.TakeRecord());
        if (!call) {
            Drop(id, "malformed",
                 QStringLiteral("closed the RPC connection from %1: it sent something other than "
                                "an RPC call")
                     .arg(connection.peer));
            return;
        }
        connection.bAwaitingReply = true;
        const quint64 number = ++connection.callNumber;
        if (call->rpcVersion != kRpcVersion) {
            SendReply(id, number, RpcVersionMismatchReply(call->xid));
            return;
        }
        // Nothing of the connection is touched after this: the handler may reply at once, and
        // the reply may close the connection.
        m_handler(id, *call, [server = QPointer<RpcTcpServer>(this), id, number](std::string body) {
            if (server) server->SendReply(id, number, body);
        });
        return;
    }
}

void RpcTcpServer::SendReply(ConnectionId id, quint64 callNumber, const std::string& body)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end()) return;
    Connection& connection = *found->second;
    if (!connection.bAwaitingReply || connection.callNumber != callNumber) return;
    connection.bAwaitingReply = false;
    connection.lastActivity = std::chrono::steady_clock::now();
    const std::string framed = FramedRecord(body);
    connection.socket->write(framed.data(), static_cast<qint64>(framed.size()));
    if (static_cast<std::size_t>(connection.socket->bytesToWrite()) > m_limits.mostUnsentBytes) {
        Drop(id, "unread",
             QStringLiteral("closed the RPC connection from %1: it left %2 bytes of replies unread")
                 .arg(connection.peer)
                 .arg(connection.socket->bytesToWrite()));
        return;
    }
    // The next call on its turn of the event loop, not inside this one's reply.
    QTimer::singleShot(0, this, [this, id] { Serve(id); });
}

void RpcTcpServer::Drop(ConnectionId id, const char* kind, const QString& why)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end()) return;
    std::unique_ptr<Connection> connection = std::move(found->second);
    m_connections.erase(found);
    if (kind != nullptr) Notice(kind, why);
    emit connectionClosed(id);
}

void RpcTcpServer::Notice(const char* kind, const QString& text)
{
    m_notices.Tell(kind, text);
}
