// The meter on the LAN over HTTP, read-only, on Qt HttpServer:
//   GET /metrics             the Prometheus text exposition of every channel
//   GET /api/units           the units as JSON
//   GET /lxi/identification  the LXI identification of the first channel
//   GET /                    the live page, which follows the units through
//   GET /events              an event stream (Server-Sent Events), four events a second
// HEAD answers as GET without the body; any other method 405, any other path 404. Nothing over
// HTTP changes a setting.
//
// Qt's HTTP server reads the requests; this front end keeps what one client may cost the
// others bounded, as the SCPI server does:
// - a request head over kLongestHead bytes without its end is answered 431 and the connection
//   closed, before Qt's parser holds more of it (the head is watched for its end, the empty
//   line, as the bytes arrive; nothing else of it is read here);
// - a request Qt's parser refuses is answered 400 and the connection closed (Qt itself would
//   only close it);
// - a connection is closed once nothing has been received on it for kIdleLimit, whether or
//   not a request came; an open event stream is not idle;
// - kMostConnections are served at once, and a new one closes the connection idle the
//   longest (an event stream only when every connection is one);
// - an event stream whose reader does not take its events gets none while kMostUnsentEvents
//   wait for it, and is closed after kIdleLimit of that; a client that asks on without reading
//   its answers is cut off once kMostUnreadAnswers wait for it (the system holds a bounded
//   send buffer besides);
// - a client that closes its write side after its request still gets the answer.
// Everything runs on the thread of the bench and the SCPI server, reads only the sessions'
// published snapshots and never waits for a unit.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>

#include "session/MeterOperations.h"

class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;

class HttpFrontEnd : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMostConnections = 64;
    static constexpr std::chrono::seconds kIdleLimit{30};
    static constexpr std::size_t kLongestHead = 8192;
    static constexpr std::chrono::milliseconds kEventInterval{250};
    static constexpr qint64 kMostUnsentEvents = 64 * 1024;
    static constexpr qint64 kMostUnreadAnswers = 256 * 1024;
    static constexpr int kListenBacklog = 256;

    // Watches the bytes of a connection for the ends of request heads (an empty line, CR LF or
    // LF), whatever pieces they come in. Bytes after a head count for the next one: a request
    // this server answers has no body.
    class HeadGuard {
    public:
        // Takes the next bytes; false once a head has grown over kLongestHead without its end.
        bool Add(const char* bytes, std::size_t size);
        // Bytes of the head under way.
        std::size_t HeadBytes() const { return m_nHeadBytes; }

    private:
        std::size_t m_nHeadBytes = 0;
        int m_nLineEnds = 0;  // line feeds in a row, with only carriage returns between
    };

    // `scpiPort`: the SCPI server's port, which the identification names.
    HttpFrontEnd(const MeterOperations& meter, quint16 scpiPort, QObject* parent = nullptr);
    ~HttpFrontEnd() override;
    HttpFrontEnd(const HttpFrontEnd&) = delete;
    HttpFrontEnd& operator=(const HttpFrontEnd&) = delete;

    // Binds and listens; false with the reason in `error`.
    bool Listen(const QHostAddress& address, quint16 port, QString& error);
    QHostAddress Address() const;
    quint16 Port() const;
    std::size_t ConnectionCount() const { return m_connections.size(); }
    std::size_t StreamCount() const;
    // Bytes written to the connections that they have not taken yet.
    qint64 UnsentBytes() const;
    // The idle limit and the pace of the events (kIdleLimit and kEventInterval unless a test
    // wants them shorter).
    void SetTimings(std::chrono::milliseconds idleLimit, std::chrono::milliseconds eventInterval);
    // Closes every connection and stops listening.
    void Close();

private:
    class Server;
    class Acceptor;
    struct Connection;
    using Clock = std::chrono::steady_clock;

    // Connections, as the acceptor hands them over (before Qt's server sees them).
    void Admit(QTcpSocket* socket);
    void MakeRoom();
    void OnReadable(QTcpSocket* socket);
    void OnStateChanged(QTcpSocket* socket, int state);
    void Refuse(QTcpSocket* socket, Connection& connection, int status);
    void CloseConnection(QTcpSocket* socket, Connection& connection);
    void Sweep();
    void ScheduleSweep();

    // Requests, as Qt's server hands them over.
    void Handle(const QHttpServerRequest& request, QTcpSocket* socket,
                QHttpServerResponder& responder);
    void Reply(const QHttpServerRequest& request, QTcpSocket* socket, Connection& connection,
               QHttpServerResponder& responder, int status, const QByteArray& contentType,
               const QByteArray& body);
    void OpenStream(QTcpSocket* socket, Connection& connection, QHttpServerResponder& responder);
    void SendEvents();
    QString HostFor(const QHttpServerRequest& request, const QTcpSocket* socket) const;

    const MeterOperations& m_meter;
    const quint16 m_scpiPort;
    std::unique_ptr<Server> m_server;
    Acceptor* m_acceptor = nullptr;  // owned by m_server once bound
    std::map<QTcpSocket*, Connection> m_connections;
    std::chrono::milliseconds m_idleLimit = kIdleLimit;
    QTimer m_sweep;
    QTimer m_events;
};
