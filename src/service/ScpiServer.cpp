#include "service/ScpiServer.h"

#include <QTcpSocket>
#include <deque>

struct ScpiServer::Client {
    QTcpSocket* socket = nullptr;  // owned by the client; deleted later, never in its own signal
    ScpiClientState state;
    std::string inbox;             // bytes read and not yet a whole line
    bool discarding = false;       // the line under way was too long: drop it up to its end
    std::deque<scpi::Item> items;  // the rest of the message being carried out
    std::vector<std::string> answers;
    bool waiting = false;  // a command waits for the unit
};

namespace {
constexpr qint64 kReadChunk = 8192;
}  // namespace

ScpiServer::ScpiServer(ScpiInstrument& instrument, QObject* parent)
    : QObject(parent), m_instrument(instrument)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScpiServer::OnNewConnection);
}

ScpiServer::~ScpiServer()
{
    Close();
}

bool ScpiServer::Listen(const QHostAddress& address, quint16 port, QString& error)
{
    if (m_server.listen(address, port)) return true;
    error = m_server.errorString();
    return false;
}

void ScpiServer::Close()
{
    m_server.close();
    while (!m_clients.empty()) Drop(m_clients.begin()->first);
}

void ScpiServer::OnNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_clients.size() >= kMostClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const std::uint64_t id = m_nNextClient++;
        auto client = std::make_unique<Client>();
        client->socket = socket;
        // Qt reads no more from the system than this while the client is not served, so a
        // client that sends faster than it is answered waits in TCP, not in our memory.
        socket->setReadBufferSize(kReadChunk);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { Read(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { Drop(id); });
        m_clients.emplace(id, std::move(client));
    }
}

void ScpiServer::Drop(std::uint64_t id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end()) return;
    std::unique_ptr<Client> client = std::move(found->second);
    m_clients.erase(found);
    m_instrument.Forget(id);
    client->socket->disconnect(this);
    client->socket->abort();
    client->socket->deleteLater();
}

void ScpiServer::Read(std::uint64_t id)
{
    while (true) {
        const auto found = m_clients.find(id);
        if (found == m_clients.end()) return;
        Client& client = *found->second;
        if (client.waiting) return;  // read on once the unit has answered

        const std::size_t end = client.inbox.find('\n');
        if (end == std::string::npos) {
            if (client.inbox.size() > kLongestLine) {
                // Too long to be a command: drop it as it comes, and say so once.
                if (!client.discarding) {
                    client.state.errors.Push(scpi::kTooMuchData);
                    ScpiInstrument::CountError(scpi::kTooMuchData, client.state);
                }
                client.discarding = true;
                client.inbox.clear();
            }
            const QByteArray more = client.socket->read(kReadChunk);
            if (more.isEmpty()) return;
            client.inbox.append(more.constData(), static_cast<std::size_t>(more.size()));
            continue;
        }
        std::string line = client.inbox.substr(0, end);
        client.inbox.erase(0, end + 1);
        if (client.discarding) {
            client.discarding = false;  // the end of the dropped line
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kLongestLine) {
            client.state.errors.Push(scpi::kTooMuchData);
            ScpiInstrument::CountError(scpi::kTooMuchData, client.state);
            continue;
        }
        RunLine(id, client, line);
    }
}

void ScpiServer::RunLine(std::uint64_t id, Client& client, const std::string& line)
{
    const std::vector<scpi::Item> items = scpi::ParseLine(line);
    client.items.assign(items.begin(), items.end());
    client.answers.clear();
    RunItems(id);
}

void ScpiServer::RunItems(std::uint64_t id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end()) return;
    Client& client = *found->second;
    while (!client.items.empty() && !client.waiting) {
        const scpi::Item item = client.items.front();
        client.items.pop_front();
        if (const auto* error = std::get_if<scpi::Error>(&item)) {
            client.state.errors.Push(error->code);
            ScpiInstrument::CountError(error->code, client.state);
            client.items.clear();  // nothing after an error in a line is carried out
            break;
        }
        client.waiting = true;
        // Whether the instrument answers within Execute or later, from the unit's answer.
        const auto inExecute = std::make_shared<bool>(true);
        m_instrument.Execute(id, std::get<scpi::Command>(item), client.state,
                             [this, id, inExecute](const ScpiInstrument::Outcome& outcome) {
                                 const auto owner = m_clients.find(id);
                                 if (owner == m_clients.end()) return;
                                 Client& answered = *owner->second;
                                 if (outcome.error != scpi::kNoError) {
                                     answered.state.errors.Push(outcome.error);
                                     ScpiInstrument::CountError(outcome.error, answered.state);
                                 }
                                 if (outcome.answer) answered.answers.push_back(*outcome.answer);
                                 answered.waiting = false;
                                 if (*inExecute) return;
                                 // The unit answered later: go on with this client's line and
                                 // input.
                                 RunItems(id);
                                 Read(id);
                             });
        *inExecute = false;
        if (client.waiting) return;  // the rest follows when the unit has answered
    }
    if (client.items.empty() && !client.waiting) Finish(id, client);
}

void ScpiServer::Finish(std::uint64_t id, Client& client)
{
    if (client.answers.empty()) return;
    std::string message;
    for (const std::string& answer : client.answers) {
        if (!message.empty()) message += ';';
        message += answer;
    }
    message += '\n';
    client.answers.clear();
    client.socket->write(message.data(), static_cast<qint64>(message.size()));
    // A client that does not read its answers is let go rather than ever waited for.
    if (client.socket->bytesToWrite() > kMostUnreadOutput) Drop(id);
}
