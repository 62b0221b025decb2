#include "service/PortmapperServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
// libtirpc's headers need rpc.h first.
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <algorithm>

#include "service/RpcTcpServer.h"

namespace {

// Portmapper calls are a header, credentials and four numbers.
constexpr std::size_t kLargestPortmapperCall = 2048;
constexpr std::size_t kMostPortmapperConnections = 32;
// How long an rpcbind on this host has to answer a NULL call before we answer ourselves.
constexpr timeval kRpcbindProbeTimeout{1, 0};

// Whether an rpcbind or portmapper answers on this host's loopback port 111.
bool RpcbindAnswers()
{
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(kPortmapperPort);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int socket = RPC_ANYSOCK;
    CLIENT* client = clnttcp_create(&loopback, kPortmapperProgram, kPortmapperVersion, &socket, 0, 0);
    if (client == nullptr) return false;
    const clnt_stat status =
        clnt_call(client, PMAPPROC_NULL, XdrProc(xdr_void), nullptr,
                  XdrProc(xdr_void), nullptr, kRpcbindProbeTimeout);
    clnt_destroy(client);
    return status == RPC_SUCCESS;
}

// The netid rpcbind knows IPv4 on `protocol` by.
const char* NetId(std::uint32_t protocol) { return protocol == IPPROTO_UDP ? "udp" : "tcp"; }

// Registers (or with `set` false, unregisters) one mapping with rpcbind: what pmap_set and
// pmap_unset do, with an address of our own (pmap_set leaks the one it makes).
bool SetWithRpcbind(const PortmapperMapping& mapping, bool set)
{
    netconfig* transport = getnetconfigent(NetId(mapping.protocol));
    if (transport == nullptr) return false;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(mapping.port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    netbuf address{sizeof any, sizeof any, &any};
    const bool done = set ? rpcb_set(mapping.program, mapping.version, transport, &address) != 0
                          : rpcb_unset(mapping.program, mapping.version, transport) != 0;
    freenetconfigent(transport);
    return done;
}

// The broadcast addresses of the networks `address` is on; for any address, all of them.
std::vector<QHostAddress> BroadcastAddresses(const QHostAddress& address)
{
    std::vector<QHostAddress> broadcasts;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.broadcast().isNull()) continue;
            if (address == QHostAddress(QHostAddress::AnyIPv4) || entry.ip() == address)
                broadcasts.push_back(entry.broadcast());
        }
    }
    return broadcasts;
}

}  // namespace

PortmapperServer::PortmapperServer(QObject* parent) : QObject(parent) {}

PortmapperServer::~PortmapperServer() { Unregister(); }

bool PortmapperServer::Start(const QHostAddress& address, const std::vector<Program>& programs)
{
    m_table.clear();
    for (const Program& program : programs)
        m_table.push_back({program.program, program.version, program.protocol, program.port});

    if (RpcbindAnswers()) {
        if (Register()) return true;
        // An rpcbind that refuses (a program registered by another process) leaves port 111
        // to it: nobody else can answer there.
        return false;
    }
    return AnswerOurselves(address);
}

bool PortmapperServer::Register()
{
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        const PortmapperMapping& mapping = m_table[i];
        if (!SetWithRpcbind(mapping, true)) {
            m_errorText = QStringLiteral("the portmapper (rpcbind) of this host refused to register "
                                         "program %1 version %2")
                              .arg(mapping.program)
                              .arg(mapping.version);
            // Only what this process registered goes again.
            for (std::size_t j = 0; j < i; ++j) SetWithRpcbind(m_table[j], false);
            return false;
        }
    }
    m_bRegistered = true;
    return true;
}

void PortmapperServer::Unregister()
{
    if (!m_bRegistered) return;
    for (const PortmapperMapping& mapping : m_table) SetWithRpcbind(mapping, false);
    m_bRegistered = false;
}

bool PortmapperServer::AnswerOurselves(const QHostAddress& requested)
{
    // The portmapper's version 2 speaks IPv4 only.
    const QHostAddress address =
        requested == QHostAddress(QHostAddress::Any) ? QHostAddress(QHostAddress::AnyIPv4) : requested;
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        m_errorText = QStringLiteral("the portmapper answers on IPv4 only, not on %1").arg(requested.toString());
        return false;
    }

    // A portmapper lists itself too; clients such as rpcinfo ask for it first.
    m_table.insert(m_table.begin(), {{kPortmapperProgram, kPortmapperVersion, IPPROTO_TCP, kPortmapperPort},
                                     {kPortmapperProgram, kPortmapperVersion, IPPROTO_UDP, kPortmapperPort}});
    m_tcp = std::make_unique<RpcTcpServer>([this](RpcTcpServer::ConnectionId, const RpcCall& call,
                                                  const RpcTcpServer::Reply& reply) {
        reply(PortmapperAnswer(call, m_table, PortmapperVia::Stream).value_or(RefusedReply(call.xid, RpcRefusal::SystemError)));
    });
    RpcTcpServer::Limits limits;
    limits.maxRecordBytes = kLargestPortmapperCall;
    limits.maxConnections = kMostPortmapperConnections;
    m_tcp->SetLimits(limits);
    if (!m_tcp->Listen(address, kPortmapperPort)) {
        m_errorText = QStringLiteral("no portmapper (rpcbind) runs, and the portmapper's TCP port: %1")
                          .arg(m_tcp->ErrorText());
        m_tcp.reset();
        return false;
    }

    m_udp = std::make_unique<QUdpSocket>();
    // A server's own port: never through a proxy, and no asking the system for one.
    m_udp->setProxy(QNetworkProxy::NoProxy);
    if (!m_udp->bind(address, kPortmapperPort)) {
        m_errorText = QStringLiteral("no portmapper (rpcbind) runs, and cannot bind UDP port %1 on %2: %3")
                          .arg(kPortmapperPort)
                          .arg(address.toString())
                          .arg(m_udp->errorString());
        m_udp.reset();
        m_tcp.reset();
        return false;
    }
    const std::vector<QHostAddress> broadcasts = BroadcastAddresses(address);
    connect(m_udp.get(), &QUdpSocket::readyRead, this, [this, broadcasts] {
        ReadDatagrams(m_udp.get(), broadcasts);
    });

    // A socket bound to any address hears the broadcasts already; one bound to a unicast address
    // needs a socket of its own for each broadcast address.
    if (address == QHostAddress(QHostAddress::AnyIPv4)) return true;
    std::vector<QHostAddress> listened = broadcasts;
    listened.emplace_back(QHostAddress::Broadcast);
    for (const QHostAddress& broadcast : listened) {
        auto socket = std::make_unique<QUdpSocket>();
        socket->setProxy(QNetworkProxy::NoProxy);
        if (!socket->bind(broadcast, kPortmapperPort, QAbstractSocket::ShareAddress)) {
            emit notice(QStringLiteral("cannot hear the portmapper's broadcasts to %1: %2")
                            .arg(broadcast.toString())
                            .arg(socket->errorString()));
            continue;
        }
        QUdpSocket* heard = socket.get();
        connect(heard, &QUdpSocket::readyRead, this, [this, heard] { ReadDatagrams(heard, {}); });
        m_broadcasts.push_back(std::move(socket));
    }
    return true;
}

void PortmapperServer::ReadDatagrams(QUdpSocket* socket, const std::vector<QHostAddress>& broadcasts)
{
    const bool bBroadcastSocket = socket != m_udp.get();
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(kLargestPortmapperCall);
        if (!datagram.isValid()) continue;
        const QByteArray data = datagram.data();
        const std::optional<RpcCall> call = DecodeRpcCall(std::string(data.constData(), data.size()));
        if (!call) continue;
        const QHostAddress to = datagram.destinationAddress();
        const bool broadcast = bBroadcastSocket || to == QHostAddress(QHostAddress::Broadcast) ||
                               std::find(broadcasts.begin(), broadcasts.end(), to) != broadcasts.end();
        const std::optional<std::string> reply =
            PortmapperAnswer(*call, m_table, broadcast ? PortmapperVia::Broadcast : PortmapperVia::Datagram);
        if (!reply) continue;
        // From the unicast address's port 111, where the asker expects the answer from.
        m_udp->writeDatagram(reply->data(), static_cast<qint64>(reply->size()), datagram.senderAddress(),
                             static_cast<quint16>(datagram.senderPort()));
    }
}
