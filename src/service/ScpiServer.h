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
// - a client that does not read its answers is cut off once kMostUnreadOutput piles up,
//   rather than ever blocking on it;
// - kMostClients are served at once, and an idle one is never cut off on a timer (a test
//   executive holds its session for hours); when every slot is taken, the client idle the
//   longest is closed to admit the new one, and notice() says so. So the slots bound the
//   memory and descriptors all clients take, not who may stay: a client that keeps opening
//   connections closes idle ones. Clients that wait for the server to accept them find room
//   in a listen queue of kListenBacklog.
// A client that closes its write side after its commands still gets the answers to every
// complete line it sent (a measurement still waits for its reading); then the server closes
// the connection. Qt's sockets close both ways when the input ends, so the server reads and
// writes the descriptors its listening socket accepts itself.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "service/ScpiConversation.h"
#include "service/ScpiInstrument.h"

class QTcpServer;

class ScpiServer : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kLongestLine = 4096;
    static constexpr std::size_t kMostUnreadOutput = 256 * 1024;
    static constexpr std::size_t kMostClients = 128;
    static constexpr int kListenBacklog = 256;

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
    // Closes every client connection and stops listening.
    void Close();

signals:
    // Something the operator should know, as one line (a client closed to make room).
    void notice(const QString& text);

private:
    struct Client;
    class Acceptor;

    void Admit(int descriptor);
    void MakeRoom(const QString& newcomer);
    void OnReadable(std::uint64_t id);
    void OnWritable(std::uint64_t id);
    void Serve(std::uint64_t id);
    void RunLine(std::uint64_t id, Client& client, const std::string& line);
    void Flush(std::uint64_t id);
    void Drop(std::uint64_t id);

    ScpiInstrument& m_instrument;
    std::unique_ptr<Acceptor> m_acceptor;
    std::map<std::uint64_t, std::unique_ptr<Client>> m_clients;
    std::uint64_t m_nNextClient = 1;
};
