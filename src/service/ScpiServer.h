// The SCPI server: raw TCP (the instrument socket), one line per program message, one answer
// line per message that asks something. It only moves lines between its clients and the
// instrument; every client costs the others nothing:
// - a line longer than kLongestLine is dropped (error -223) as it arrives, so a client that
//   never ends its line holds at most that much memory;
// - a client whose command waits for the unit is not read meanwhile (its bytes wait in the
//   system's buffers, and TCP slows it down), while the others go on;
// - a client that does not read its answers is cut off once kMostUnreadOutput piles up,
//   rather than ever blocking on it.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/ScpiInstrument.h"

class QTcpSocket;

class ScpiServer : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kLongestLine = 4096;
    static constexpr qint64 kMostUnreadOutput = 256 * 1024;
    static constexpr std::size_t kMostClients = 32;

    explicit ScpiServer(ScpiInstrument& instrument, QObject* parent = nullptr);
    ~ScpiServer() override;

    // Binds and listens; false with the reason in `error`.
    bool Listen(const QHostAddress& address, quint16 port, QString& error);
    QHostAddress Address() const { return m_server.serverAddress(); }
    quint16 Port() const { return m_server.serverPort(); }
    std::size_t ClientCount() const { return m_clients.size(); }
    // Closes every client connection and stops listening.
    void Close();

private:
    struct Client;

    void OnNewConnection();
    void Read(std::uint64_t id);
    void RunLine(std::uint64_t id, Client& client, const std::string& line);
    void RunItems(std::uint64_t id);
    void Finish(std::uint64_t id, Client& client);
    void Drop(std::uint64_t id);

    ScpiInstrument& m_instrument;
    QTcpServer m_server;
    std::map<std::uint64_t, std::unique_ptr<Client>> m_clients;
    std::uint64_t m_nNextClient = 1;
};
