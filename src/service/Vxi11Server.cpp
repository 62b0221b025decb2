/*
 * Puts a Vxi11Instrument on the network as two RPC servers, one for the core channel and one for
 * aborts, and can announce the core one through a portmapper. A call is checked for program,
 * version and procedure, its arguments are decoded, the instrument carries it out, and the result
 * is encoded into a reply with the call's xid. Reads, writes and locks may be answered long after
 * the handler has returned, so their callbacks own copies of the reply function and the xid.
 * Listen has to succeed before StartPortmapper, which announces the port it opened.
 */
#include "service/Vxi11Server.h"

#include <netinet/in.h>

#include <algorithm>
#include <chrono>

#include "service/PortmapperServer.h"
#include "service/RpcCalls.h"
#include "service/RpcTcpServer.h"
#include "service/Vxi11Instrument.h"
#include "service/Vxi11Protocol.h"

namespace {

using Reply = RpcTcpServer::Reply;

// The procedures of the core and the abort channel.
enum CoreProcedure : std::uint32_t {
    // These values arrive on the wire as procedure numbers, so they are fixed by the protocol. A
    // number not listed ends in the default case of OnCore.
    kNull = 0,
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceReadStb = 13,
    kDeviceTrigger = 14,
    kDeviceClear = 15,
    kDeviceRemote = 16,
    kDeviceLocal = 17,
    kDeviceLock = 18,
    kDeviceUnlock = 19,
    kDeviceEnableSrq = 20,
    kDeviceDocmd = 22,
    kDestroyLink = 23,
    kCreateInterruptChannel = 25,
    kDestroyInterruptChannel = 26,
};
// Kept apart from the enum because the abort channel is a program of its own and numbers its
// procedures separately.
constexpr std::uint32_t kDeviceAbort = 1;

// A record holds one write's data and its arguments, with room to spare.
constexpr std::size_t kLargestRecord = Vxi11Instrument::kMaxReceiveSize + 1024;

// Capped while still unsigned, so a huge value cannot turn negative in the conversion: 120000
// becomes 60000, and 2000 stays as it is.
std::chrono::milliseconds Milliseconds(u_long value)
{
    return std::chrono::milliseconds(
        std::min<u_long>(value, static_cast<u_long>(Vxi11Instrument::kLongestWait.count())));
}

// The result and routine types are deduced independently, so the compiler does not catch a
// mismatch: the caller must pass the XDR routine that belongs to the result.
template <typename Result, typename Routine>
void Answer(const Reply& reply, std::uint32_t xid, Routine* routine, const Result& result)
{
    reply(AcceptedReply(xid, XdrProc(routine), &result));
}

// For the procedures whose whole result is one error number, success included.
void AnswerError(const Reply& reply, std::uint32_t xid, long error)
{
    const Device_Error result{error};
    Answer(reply, xid, xdr_Device_Error, result);
}

// Decodes a call's arguments, or refuses the call as garbage; true when `handle` ran.
template <typename Parameters, typename Routine, typename Handle>
bool WithArguments(const RpcCall& call, const Reply& reply, Routine* routine, Handle handle)
{
    // The decoded arguments live only until `handle` returns. A handler whose answer comes later
    // must copy what it needs from them.
    RpcArguments<Parameters> arguments(call, XdrProc(routine));
    if (!arguments.Valid()) {
        reply(RefusedReply(call.xid, RpcRefusal::GarbageArguments));
        return false;
    }
    handle(arguments.Value());
    return true;
}

}  // namespace

// Holds the instrument, its servers and their wiring, and keeps the RPC headers out of the public
// class. The handlers and connections capture its address, so it must stay where it was built; the
// owner keeps it behind a unique_ptr.
class Vxi11Server::Channels {
public:
    Channels(ScpiInstrument& instrument, Vxi11Server& owner)
        : links(instrument),
          core([this](RpcTcpServer::ConnectionId id, const RpcCall& call,
                      Reply reply) { OnCore(id, call, std::move(reply)); }),
          abort([this](RpcTcpServer::ConnectionId, const RpcCall& call, Reply reply) {
              OnAbort(call, std::move(reply));
          })
    {
        // Starts from the server's own limits and changes only the record size, to 16384 + 1024 =
        // 17408 bytes, so a write of the full size announced at create_link still fits with its
        // arguments.
        RpcTcpServer::Limits limits = core.GetLimits();
        limits.maxRecordBytes = kLargestRecord;
        core.SetLimits(limits);
        // The abort channel carries nothing but link numbers.
        limits.maxRecordBytes = 1024;
        // The same limits object is used again, so apart from the record size both channels share
        // the core's limits.
        abort.SetLimits(limits);
        // The connection's number is the carrier its links were created with. When it closes, they
        // go, their locks are released and links waiting for those locks get their turn.
        QObject::connect(&core, &RpcTcpServer::connectionClosed, &owner,
                         [this](quint64 id) { links.CarrierGone(id); });
        QObject::connect(&core, &RpcTcpServer::notice, &owner, &Vxi11Server::notice);
        QObject::connect(&abort, &RpcTcpServer::notice, &owner, &Vxi11Server::notice);
        QObject::connect(&portmapper, &PortmapperServer::notice, &owner, &Vxi11Server::notice);
        QObject::connect(&links, &Vxi11Instrument::notice, &owner, &Vxi11Server::notice);
    }

    // The connections that close with the servers end no links: the links end with the
    // channels anyway.
    ~Channels() { QObject::disconnect(&core, nullptr, nullptr, nullptr); }

    // The reply function is passed by value because a waiting call keeps it beyond this one.
    void OnCore(RpcTcpServer::ConnectionId carrier, const RpcCall& call, Reply reply);
    void OnAbort(const RpcCall& call, Reply reply);

    // Declared first: the servers go before the links, so no reply is sent from a link that
    // ends with the channels.
    Vxi11Instrument links;
    RpcTcpServer core;
    RpcTcpServer abort;
    PortmapperServer portmapper;
    // Set once Listen has succeeded, and used again by StartPortmapper so that the portmapper
    // serves the same address.
    QHostAddress address;
};

// Checks program, version and procedure in that order, each with its own kind of RPC refusal,
// before touching the arguments.
void Vxi11Server::Channels::OnAbort(const RpcCall& call, Reply reply)
{
    if (call.program != DEVICE_ASYNC) return reply(RefusedReply(call.xid, RpcRefusal::ProgramUnavailable));
    if (call.version != DEVICE_ASYNC_VERSION)
        return reply(VersionMismatchReply(call.xid, DEVICE_ASYNC_VERSION, DEVICE_ASYNC_VERSION));
    if (call.procedure == kNull) return reply(AcceptedReply(call.xid, XdrProc(xdr_void), nullptr));
    if (call.procedure != kDeviceAbort)
        return reply(RefusedReply(call.xid, RpcRefusal::ProcedureUnavailable));
    WithArguments<Device_Link>(call, reply, xdr_Device_Link, [&](Device_Link& link) {
        // The abort is carried out before its own reply is made, so the waiting call is answered
        // with kAbort on its connection first.
        AnswerError(reply, call.xid, links.Abort(link));
    });
}

void Vxi11Server::Channels::OnCore(RpcTcpServer::ConnectionId carrier, const RpcCall& call,
                                   Reply reply)
{
    // Copied out because callbacks that run later cannot refer to `call`.
    const std::uint32_t xid = call.xid;
    if (call.program != DEVICE_CORE) return reply(RefusedReply(xid, RpcRefusal::ProgramUnavailable));
    if (call.version != DEVICE_CORE_VERSION)
        return reply(VersionMismatchReply(xid, DEVICE_CORE_VERSION, DEVICE_CORE_VERSION));
    switch (call.procedure) {
        // The null procedure does nothing by RPC convention; clients use it to test whether the
        // program answers.
        case kNull:
            reply(AcceptedReply(xid, XdrProc(xdr_void), nullptr));
            return;
        case kCreateLink:
            WithArguments<Create_LinkParms>(call, reply, xdr_Create_LinkParms,
                                            [&](Create_LinkParms& parameters) {
                // A missing device name becomes an empty string, which DeviceOf refuses, so the
                // client gets kDeviceNotAccessible.
                const vxi11::LinkCreated created = links.CreateLink(
                    carrier, parameters.device ? parameters.device : "", parameters.lockDevice);
                // The abort port is chosen by the system, and this reply is where the client
                // learns it.
                const Create_LinkResp result{created.error, created.link, abort.Port(),
                                             created.maxReceiveSize};
                Answer(reply, xid, xdr_Create_LinkResp, result);
            });
            return;
        case kDeviceWrite:
            WithArguments<Device_WriteParms>(call, reply, xdr_Device_WriteParms,
                                             [&](Device_WriteParms& parameters) {
                // The bytes are copied by length, not up to a zero byte, as the data may hold any
                // value and the decoded arguments are gone before a waiting write is carried out.
                links.Write(carrier, parameters.lid,
                            std::string(parameters.data.data_val, parameters.data.data_len),
                            parameters.flags, Milliseconds(parameters.io_timeout),
                            [reply, xid](vxi11::Written written) {
                                const Device_WriteResp result{written.error, written.size};
                                Answer(reply, xid, xdr_Device_WriteResp, result);
                            });
            });
            return;
        case kDeviceRead:
            WithArguments<Device_ReadParms>(call, reply, xdr_Device_ReadParms,
                                            [&](Device_ReadParms& parameters) {
                links.Read(carrier, parameters.lid, parameters.requestSize, parameters.flags,
                           parameters.termChar, Milliseconds(parameters.io_timeout),
                           [reply, xid](vxi11::ReadResult read) {
                               // The result only points into `read`, which the lambda owns by
                               // value, so it must be encoded before the lambda returns. After an
                               // error the data is empty and the length 0.
                               Device_ReadResp result{};
                               result.error = read.error;
                               result.reason = read.reason;
                               result.data.data_len = static_cast<u_int>(read.data.size());
                               result.data.data_val = read.data.data();
                               Answer(reply, xid, xdr_Device_ReadResp, result);
                           });
            });
            return;
        case kDeviceReadStb:
            WithArguments<Device_GenericParms>(call, reply, xdr_Device_GenericParms,
                                               [&](Device_GenericParms& parameters) {
                const vxi11::StatusByteResult status = links.ReadStatusByte(carrier, parameters.lid);
                const Device_ReadStbResp result{status.error, status.statusByte};
                Answer(reply, xid, xdr_Device_ReadStbResp, result);
            });
            return;
        // The four share one argument type and one result type and differ only in the method
        // called.
        case kDeviceTrigger:
        case kDeviceClear:
        case kDeviceRemote:
        case kDeviceLocal:
            WithArguments<Device_GenericParms>(call, reply, xdr_Device_GenericParms,
                                               [&](Device_GenericParms& parameters) {
                const long error = call.procedure == kDeviceTrigger
                                       ? links.Trigger(carrier, parameters.lid)
                                   : call.procedure == kDeviceClear
                                       ? links.Clear(carrier, parameters.lid)
                                       : links.RemoteOrLocal(carrier, parameters.lid);
                AnswerError(reply, xid, error);
            });
            return;
        case kDeviceLock:
            WithArguments<Device_LockParms>(call, reply, xdr_Device_LockParms,
                                            [&](Device_LockParms& parameters) {
                // The answer may come up to the capped lock timeout later, when another link
                // unlocks or goes.
                links.Lock(carrier, parameters.lid, parameters.flags,
                           Milliseconds(parameters.lock_timeout),
                           [reply, xid](long error) { AnswerError(reply, xid, error); });
            });
            return;
        case kDeviceUnlock:
        case kDestroyLink:
            WithArguments<Device_Link>(call, reply, xdr_Device_Link, [&](Device_Link& link) {
                AnswerError(reply, xid,
                            call.procedure == kDeviceUnlock ? links.Unlock(carrier, link)
                                                            : links.DestroyLink(carrier, link));
            });
            return;
        case kDeviceEnableSrq:
            // Service requests need the interrupt channel, which is not offered.
            WithArguments<Device_EnableSrqParms>(call, reply, xdr_Device_EnableSrqParms,
                                                 [&](Device_EnableSrqParms&) {
                // The arguments are decoded although they are not used, so a malformed call is
                // refused as garbage and a proper one gets an error from the protocol.
                AnswerError(reply, xid, vxi11::kOperationNotSupported);
            });
            return;
        case kDeviceDocmd:
            WithArguments<Device_DocmdParms>(call, reply, xdr_Device_DocmdParms,
                                             [&](Device_DocmdParms&) {
                // This procedure has a result type of its own, so even a refusal must be sent in
                // that form, with empty data.
                const Device_DocmdResp result{vxi11::kOperationNotSupported, {0, nullptr}};
                Answer(reply, xid, xdr_Device_DocmdResp, result);
            });
            return;
        case kCreateInterruptChannel:
            WithArguments<Device_RemoteFunc>(call, reply, xdr_Device_RemoteFunc,
                                             [&](Device_RemoteFunc&) {
                AnswerError(reply, xid, vxi11::kOperationNotSupported);
            });
            return;
        case kDestroyInterruptChannel:
            // No interrupt channel can be created here, so there is none to destroy. The procedure
            // takes no arguments, and none are decoded.
            AnswerError(reply, xid, vxi11::kChannelNotEstablished);
            return;
        default:
            reply(RefusedReply(xid, RpcRefusal::ProcedureUnavailable));
            return;
    }
}

// Channels gets this object only to connect signals to it, so it may be built before the
// constructor's body runs.
Vxi11Server::Vxi11Server(ScpiInstrument& instrument, QObject* parent)
    : QObject(parent), m_channels(std::make_unique<Channels>(instrument, *this))
{
}

// Defaulted here because the unique_ptr needs the complete Channels type to delete it.
Vxi11Server::~Vxi11Server() = default;

// Opens both channels or neither: if the abort channel fails, the core is closed again and `error`
// tells why.
bool Vxi11Server::Listen(const QHostAddress& address, quint16 corePort, QString& error)
{
    if (!m_channels->core.Listen(address, corePort)) {
        error = m_channels->core.ErrorText();
        return false;
    }
    // Port 0 lets the system pick a free one; clients need no fixed number, as create_link tells
    // them.
    if (!m_channels->abort.Listen(address, 0)) {
        error = m_channels->abort.ErrorText();
        m_channels->core.Close();
        return false;
    }
    m_channels->address = address;
    return true;
}

// Reads the core port and the address as they are now, so it must follow a successful Listen. On
// failure the servers that listen already are left running.
bool Vxi11Server::StartPortmapper(QString& error)
{
    // Only the core channel is announced.
    const std::vector<PortmapperServer::Program> programs = {
        {DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, m_channels->core.Port()},
    };
    if (m_channels->portmapper.Start(m_channels->address, programs)) return true;
    error = m_channels->portmapper.ErrorText();
    return false;
}

bool Vxi11Server::RegisteredWithRpcbind() const
{
    return m_channels->portmapper.RegisteredWithRpcbind();
}

QHostAddress Vxi11Server::Address() const
{
    return m_channels->address;
}

quint16 Vxi11Server::CorePort() const
{
    return m_channels->core.Port();
}

quint16 Vxi11Server::AbortPort() const
{
    return m_channels->abort.Port();
}

std::size_t Vxi11Server::LinkCount() const
{
    return m_channels->links.LinkCount();
}

// Feeds a call into the same path as one from the TCP server. `connection` becomes the carrier, so
// later calls on a link must bring the same number, and `reply` may be called after this returns.
void Vxi11Server::HandleCoreCall(quint64 connection, const RpcCall& call,
                                 std::function<void(std::string)> reply)
{
    m_channels->OnCore(connection, call, std::move(reply));
}

void Vxi11Server::HandleAbortCall(const RpcCall& call, std::function<void(std::string)> reply)
{
    m_channels->OnAbort(call, std::move(reply));
}

// The counterpart for calls given through HandleCoreCall: the core server sends no signal for a
// connection it does not have, so the caller has to report the end for the links to go.
void Vxi11Server::ConnectionClosed(quint64 connection)
{
    m_channels->links.CarrierGone(connection);
}
