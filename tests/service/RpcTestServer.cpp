// A host for the RPC transport and the portmapper in end-to-end tests: serves a dummy program
// on TCP (NULL answered, any other procedure refused) on a free port of the address it is
// given, makes it known through the portmapper, and runs until SIGTERM or SIGINT. It prints
// "listening PORT rpcbind" or "listening PORT portmapper" once it serves, and "stopped" when
// it has unregistered.
//
// Usage: rpc_test_server ADDRESS
#include <netinet/in.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>
#include <memory>

#include "service/PortmapperServer.h"
#include "service/QuitOnSignal.h"
#include "service/RpcCalls.h"
#include "service/RpcTcpServer.h"

namespace {

constexpr quint32 kDummyProgram = 0x2000ABCD;
constexpr quint32 kDummyVersion = 1;

void Answer(RpcTcpServer::ConnectionId, const RpcCall& call, const RpcTcpServer::Reply& reply)
{
    if (call.program != kDummyProgram) return reply(RefusedReply(call.xid, RpcRefusal::ProgramUnavailable));
    if (call.version != kDummyVersion)
        return reply(VersionMismatchReply(call.xid, kDummyVersion, kDummyVersion));
    if (call.procedure != 0) return reply(RefusedReply(call.xid, RpcRefusal::ProcedureUnavailable));
    reply(AcceptedReply(call.xid, XdrProc(xdr_void), nullptr));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: rpc_test_server ADDRESS\n");
        return 2;
    }
    const QHostAddress address(QString::fromLocal8Bit(argv[1]));
    if (address.isNull()) {
        std::fprintf(stderr, "not an address: %s\n", argv[1]);
        return 2;
    }
    QuitOnSignal quit;
    QObject::connect(&quit, &QuitOnSignal::signalled, &application, &QCoreApplication::quit);

    RpcTcpServer server(&Answer);
    if (!server.Listen(address)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.ErrorText()));
        return 1;
    }
    auto portmapper = std::make_unique<PortmapperServer>();
    if (!portmapper->Start(address, {{kDummyProgram, kDummyVersion, IPPROTO_TCP, server.Port()}})) {
        std::fprintf(stderr, "%s\n", qPrintable(portmapper->ErrorText()));
        return 1;
    }
    std::printf("listening %u %s\n", server.Port(), portmapper->RegisteredWithRpcbind() ? "rpcbind" : "portmapper");
    std::fflush(stdout);
    const int status = QCoreApplication::exec();
    portmapper.reset();
    std::printf("stopped\n");
    std::fflush(stdout);
    return status;
}
