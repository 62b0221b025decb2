// An ONC RPC server on TCP for one program on the Qt event loop. It only moves records between
// its connections and the handler, and what one connection can cost the others is bounded:
// - a record over the record limit, or one that is not an RPC call, closes the connection
//   (a call of another RPC version gets its error reply);
// - calls on one connection are handled one after another: the next call is not read before
//   the previous one's reply is sent, and a reply may be sent later (a read that waits for an
//   answer from the unit), while the other connections go on;
// - a connection whose replies pile up unsent (the client does not read) is not read until
//   they drain below Limits::pauseUnsentBytes, so one that reads slowly but steadily is never
//   cut off; only a reply that alone passes Limits::mostUnsentBytes closes it;
// - at most Limits::maxConnections at once: a newcomer replaces the connection idle the
//   longest when that one has been idle Limits::idleBeforeReplaced (one whose call is with the
//   handler is not idle: the handler bounds its own waits), else the newcomer is closed at once.
// What it refuses or closes is told by notice(), each kind at most once per 10 s.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "service/RpcCalls.h"
#include "service/ThrottledNotices.h"

class QTcpServer;
class QTcpSocket;

class RpcTcpServer : public QObject {
    Q_OBJECT
public:
    using ConnectionId = quint64;
    // The reply for one call; call it exactly once with the reply body (from AcceptedReply
    // etc.), now or later, on the server's thread. Calling it after the connection closed, or
    // a second time, does nothing.
    using Reply = std::function<void(std::string replyBody)>;
    using Handler = std::function<void(ConnectionId, const RpcCall&, Reply)>;

    struct Limits {
        std::size_t maxRecordBytes = 64 * 1024;
        std::size_t maxConnections = 128;
        std::chrono::milliseconds idleBeforeReplaced{10'000};
        // Unsent reply bytes at which the connection's calls are no longer read ...
        std::size_t pauseUnsentBytes = 64 * 1024;
        // ... and at which it is closed.
        std::size_t mostUnsentBytes = 512 * 1024;
    };

    explicit RpcTcpServer(Handler handler, QObject* parent = nullptr);
    RpcTcpServer(Handler handler, const Limits& limits, QObject* parent = nullptr);
    // Closes the connections without telling connectionClosed: the handler may be gone.
    ~RpcTcpServer() override;
    // Before Listen.
    void SetLimits(const Limits& limits) { m_limits = limits; }
    const Limits& GetLimits() const { return m_limits; }

    bool Listen(const QHostAddress& address, quint16 port = 0);  // 0: any free port
    quint16 Port() const;
    QString ErrorText() const { return m_errorText; }
    int ConnectionCount() const { return static_cast<int>(m_connections.size()); }
    // Closes every connection and stops listening.
    void Close();

signals:
    void connectionClosed(quint64 id);  // the handler's state for that connection can go
    // What it refused or closed, as one line for the operator (each kind at most once per 10 s).
    void notice(const QString& text);

private:
    struct Connection;

    void Admit(QTcpSocket* socket);
    bool MakeRoom();
    void Serve(ConnectionId id);
    void SendReply(ConnectionId id, quint64 callNumber, const std::string& body);
    void Drop(ConnectionId id, const char* kind, const QString& why);
    void Notice(const char* kind, const QString& text);

    Handler m_handler;
    Limits m_limits;
    std::unique_ptr<QTcpServer> m_listener;
    std::map<ConnectionId, std::unique_ptr<Connection>> m_connections;
    ConnectionId m_nextId = 1;
    QString m_errorText;
    ThrottledNotices m_notices;
};
