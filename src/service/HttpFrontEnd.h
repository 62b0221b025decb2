// The meter on the LAN over HTTP, read-only, on GNU libmicrohttpd run on this thread's Qt
// event loop (its epoll descriptor watched by a QSocketNotifier, its timeouts by a QTimer):
//   GET /metrics             the Prometheus text exposition of every channel
//   GET /api/units           the units as JSON
//   GET /lxi/identification  the LXI identification of the first channel
//   GET /                    the live page, which follows the units through
//   GET /events              an event stream (Server-Sent Events), four events a second
// HEAD answers as GET without the body; any other method 405, any other path 404. Nothing over
// HTTP changes a setting. What a request head gets is decided by RouteRequest.
//
// What one client may cost the others is bounded:
// - kMostConnections are served at once, given out by ConnectionSlots (the rule the SCPI server
//   follows too): a newcomer may close only a connection idle for 10 s, else it is answered
//   503 with Retry-After and closed; one address holds at most half. The listening socket is
//   this front end's own, with the system's largest listen queue, emptied at each wake-up;
// - a connection's first line is looked at before the library takes the connection: one that is
//   no request line at all (no blank in it: a TLS hello, say) is answered 400 (the library
//   would close it without a word);
// - a connection holds at most kConnectionMemory of unread input and answer head (the library's
//   pool: a head over it is answered 431 by the library), one answer at a time (a pipelined
//   request is read once the answer before it is sent), and the system a bounded send buffer;
// - a head must arrive whole within kHeadLimit of its first byte, however slowly it comes
//   (408); a connection that sends nothing and takes nothing for kIdleLimit is closed, so a
//   client that reads slowly goes on and one that stops reading goes;
// - an event stream holds at most kMostUnsentEvents of events its reader has not taken (the
//   newer ones are dropped meanwhile) and is closed after kIdleLimit of taking none;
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
#include <string>

#include "service/ConnectionSlots.h"
#include "service/ThrottledNotices.h"
#include "session/MeterOperations.h"

struct MHD_Daemon;
struct MHD_Connection;
class QSocketNotifier;

class HttpFrontEnd : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMostConnections = 64;
    static constexpr std::chrono::seconds kIdleLimit{30};
    static constexpr std::chrono::seconds kHeadLimit{10};
    static constexpr std::size_t kConnectionMemory = 32 * 1024;
    static constexpr std::chrono::milliseconds kEventInterval{250};
    static constexpr std::size_t kMostUnsentEvents = 64 * 1024;
    // A refused newcomer is told to come back after this long.
    static constexpr std::chrono::seconds kRetryAfter{10};

    // `scpiPort`: the SCPI server's port, which the identification names.
    HttpFrontEnd(const MeterOperations& meter, quint16 scpiPort, QObject* parent = nullptr);
    ~HttpFrontEnd() override;
    HttpFrontEnd(const HttpFrontEnd&) = delete;
    HttpFrontEnd& operator=(const HttpFrontEnd&) = delete;

    // Binds and listens; false with the reason in `error`.
    bool Listen(const QHostAddress& address, quint16 port, QString& error);
    // The host serves VXI-11 too: the identification names its device first.
    void SetServesVxi11(bool serves) { m_bServesVxi11 = serves; }
    QHostAddress Address() const;
    quint16 Port() const;
    std::size_t ConnectionCount() const { return m_connections.size(); }
    std::size_t StreamCount() const;
    // Bytes of events queued for the streams that the library has not taken yet.
    qint64 UnsentBytes() const;
    // The idle limit (whole seconds, at least one), the pace of the events and the idle time
    // that lets a newcomer close a connection, for the connections accepted from now on
    // (kIdleLimit, kEventInterval and ConnectionSlots::kShortestIdleToClose unless a test wants
    // them shorter).
    void SetTimings(std::chrono::milliseconds idleLimit, std::chrono::milliseconds eventInterval,
                    std::chrono::milliseconds shortestIdleToClose = ConnectionSlots::kShortestIdleToClose);
    // Closes every connection and stops listening.
    void Close();

signals:
    // Something the operator should know, as one line (a newcomer refused, a connection closed
    // to make room).
    void notice(const QString& text);

private:
    class Acceptor;
    struct Connection;
    struct Lingering;
    struct Callbacks;
    using Clock = std::chrono::steady_clock;

    // Connections, as the listening socket hands them over.
    void Admit(int descriptor);
    void CheckFirstLine(ConnectionSlots::Id id);
    void HandOver(Connection& connection);
    void DropUnhanded(Connection& connection);
    void Refuse(int descriptor, int status, const char* extraHeaders);
    void EndConnection(Connection& connection);
    void Sweep();
    // Lets the library do what is due now and sets the timer for what is due next.
    void Run();
    void RunSoon();

    // The library's calls.
    void Started(MHD_Connection* mhd, void** context);
    void Closed(Connection* connection);
    int Answer(MHD_Connection* mhd, const char* url, const char* method, const char* version,
               void** requestContext);
    void Completed(Connection* connection);
    long TakeEvents(Connection& connection, char* buffer, std::size_t size);

    int OpenStream(MHD_Connection* mhd, Connection& connection);
    void SendEvents();
    QString HostFor(MHD_Connection* mhd, const Connection& connection) const;

    const MeterOperations& m_meter;
    const quint16 m_scpiPort;
    bool m_bServesVxi11 = false;
    std::unique_ptr<Acceptor> m_acceptor;
    MHD_Daemon* m_daemon = nullptr;
    QSocketNotifier* m_readable = nullptr;  // the library's epoll descriptor
    QTimer m_due;                           // the library's next timeout
    std::map<ConnectionSlots::Id, std::unique_ptr<Connection>> m_connections;
    std::map<int, std::unique_ptr<Lingering>> m_lingering;  // refused, taking their last bytes
    ConnectionSlots::Id m_nNextId = 1;
    ConnectionSlots m_slots{kMostConnections};
    ThrottledNotices m_notices;
    unsigned m_idleSeconds = kIdleLimit.count();
    QTimer m_sweep;
    QTimer m_events;
};
