// A host for the RPC transport and the portmapper in end-to-end tests: serves a dummy program
// on TCP (NULL answered, any other procedure refused) on a free port of the address it is
// given, makes it known through the portmapper, and runs until SIGTERM or SIGINT. It prints
// "listening PORT rpcbind" or "listening PORT portmapper" once it serves, "call PROGRAM
// VERSION PROCEDURE" for each call it gets, and "stopped" when it has unregistered.
//
// Usage: rpc_test_server ADDRESS [PROGRAM]   (PROGRAM: its number, 0x2000ABCD unless given)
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

constexpr quint32 kDummyVersion = 1;
quint32 dummyProgram = 0x2000ABCD;

void Answer(RpcTcpServer::ConnectionId, const RpcCall& call, const RpcTcpServer::Reply& reply)
{
    std::printf("call %u %u %u\n", call.program, call.version, call.procedure);
    std::fflush(stdout);
    if (call.program != dummyProgram) return reply(RefusedReply(call.xid, RpcRefusal::ProgramUnavailable));
    if (call.version != kDummyVersion)
        return reply(VersionMismatchReply(call.xid, kDummyVersion, kDummyVersion));
    if (call.procedure != 0) return reply(RefusedReply(call.xid, RpcRefusal::ProcedureUnavailable));
    reply(AcceptedReply(call.xid, XdrProc(xdr_void), nullptr));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    bool bProgram = true;
    if (argc == 3) dummyProgram = QString::fromLocal8Bit(argv[2]).toUInt(&bProgram, 0);
    if (argc < 2 || argc > 3 || !bProgram) {
        std::fprintf(stderr, "usage: rpc_test_server ADDRESS [PROGRAM]\n");
        return 2;
    }
    const QHostAddress address(QString::fromLocal8Bit(argv[1]));
    if (address.isNull()) {
        std::fprintf(stderr, "not an address: %s\n", argv[1]);
        return 2;
    }
    QuitOnSignal quit;
    QObject::connect(&quit, &QuitOnSignal::signalled, &application, &QCoreApplication::quit);

    const auto tell = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    RpcTcpServer server(&Answer);
    QObject::connect(&server, &RpcTcpServer::notice, tell);
    if (!server.Listen(address)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.ErrorText()));
        return 1;
    }
    auto portmapper = std::make_unique<PortmapperServer>();
    QObject::connect(portmapper.get(), &PortmapperServer::notice, tell);
    if (!portmapper->Start(address, {{dummyProgram, kDummyVersion, IPPROTO_TCP, server.Port()}})) {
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
