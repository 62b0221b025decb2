// The SCPI server: raw TCP (the instrument socket), one line per program message, one answer
// line per message that asks something. It only moves lines between its clients and the
// instrument, and what one client can cost the others is bounded:
// - a line longer than kLongestLine bytes (its end, LF or CR LF, not counted) is dropped
//   (error -223) as it arrives, however TCP splits it, so a client that never ends its line
//   holds at most that much memory and one read chunk;
// - a client is read one chunk per turn of the event loop, so a flood of commands waits its
//   turn like anyone's;
// - a client whose command waits for the unit is not read meanwhile (its bytes wait in the
//   system's buffers, and TCP slows it down), while the others go on;
// - a client is not read while kMostUnreadOutput of its answers wait to be sent, so one that
//   asks without reading holds that much at most, and one that reads slowly is never cut off;
//   a client that takes none of its answers for kStallLimit is closed;
// - kMostClients are served at once, and an idle one is never cut off on a timer (a test
//   executive holds its session for hours). When every slot is taken, a newcomer may close
//   only a client idle for ConnectionSlots::kShortestIdleToClose, else it is accepted and
//   closed at once; one address holds at most half the slots (ConnectionSlots). notice()
//   tells of both, at most once per interval of a kind. Every waiting connection is taken
//   from the listen queue, of the system's largest size, at each wake-up.
// A client that closes its write side after its commands still gets the answers to every
// complete line it sent (a measurement still waits for its reading); then the server closes
// the connection. Qt's sockets close both ways when the input ends, so the server reads and
// writes the descriptors its listening socket accepts itself.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "service/ConnectionSlots.h"
#include "service/ScpiConversation.h"
#include "service/ScpiInstrument.h"
#include "service/ThrottledNotices.h"

class QTcpServer;

class ScpiServer : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kLongestLine = 4096;
    static constexpr std::size_t kMostUnreadOutput = 256 * 1024;
    static constexpr std::size_t kMostClients = 128;
    static constexpr std::chrono::seconds kStallLimit{30};

    // Cuts a client's input into lines, the same lines whatever pieces the input comes in.
    class LineReader {
    public:
        enum class Next {
            Line,     // `line` holds the next line, without its end
            TooLong,  // a line over kLongestLine was dropped (told once per line)
            None,     // no complete line yet
        };
        // Adds received bytes. Between two calls of Take until None, the reader holds at most
        // kLongestLine + 1 bytes besides those added.
        void Add(const char* bytes, std::size_t size) { m_pending.append(bytes, size); }
        Next Take(std::string& line);

    private:
        std::string m_pending;       // bytes read and not yet a whole line
        bool m_bDiscarding = false;  // the line under way was too long: drop it up to its end
    };

    explicit ScpiServer(ScpiInstrument& instrument, QObject* parent = nullptr);
    ~ScpiServer() override;

    // Binds and listens; false with the reason in `error`.
    bool Listen(const QHostAddress& address, quint16 port, QString& error);
    QHostAddress Address() const;
    quint16 Port() const;
    std::size_t ClientCount() const { return m_clients.size(); }
    // The stall limit and the idle time that lets a newcomer close a client (kStallLimit and
    // ConnectionSlots::kShortestIdleToClose unless a test wants them shorter).
    void SetTimings(std::chrono::milliseconds stallLimit, std::chrono::milliseconds shortestIdleToClose);
    // Closes every client connection and stops listening.
    void Close();

signals:
    // Something the operator should know, as one line (a client closed to make room, a
    // newcomer refused).
    void notice(const QString& text);

private:
    struct Client;
    class Acceptor;

    void Admit(int descriptor);
    void OnReadable(std::uint64_t id);
    void OnWritable(std::uint64_t id);
    void Serve(std::uint64_t id);
    void RunLine(std::uint64_t id, Client& client, const std::string& line);
    void Flush(std::uint64_t id);
    void Drop(std::uint64_t id);
    void CloseStalled();

    ScpiInstrument& m_instrument;
    std::unique_ptr<Acceptor> m_acceptor;
    std::map<std::uint64_t, std::unique_ptr<Client>> m_clients;
    std::uint64_t m_nNextClient = 1;
    ConnectionSlots m_slots{kMostClients};
    ThrottledNotices m_notices;
    std::chrono::milliseconds m_stallLimit = kStallLimit;
    QTimer m_stallCheck;  // runs while a client has answers waiting
};
