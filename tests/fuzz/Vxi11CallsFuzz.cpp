// Feeds arbitrary bytes to the VXI-11 channels as their connections hand calls over: each
// input is a run of calls on one connection (and the abort channel), whose procedures and
// arguments come from the input, after one well-formed create_link so that link numbers
// mean something. Every argument decoder of the protocol meets arbitrary bytes, and the links
// carry out whatever messages decode. Besides the sanitizers' memory, leak and
// undefined-behaviour checks:
// - every call is answered exactly once, and every reply decodes as a reply to its call's
//   xid (libtirpc's decoder);
// - once the connection is gone, no link is left.
#include <rpc/rpc.h>

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RpcReplyCheck.h"
#include "service/RpcCalls.h"
#include "service/ScpiInstrument.h"
#include "service/Vxi11Server.h"
#include "session/MeterBench.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

void AppendWord(std::string& bytes, std::uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((word >> shift) & 0xFF));
}

// The instrument's links over a bench that never looks for a unit: every command is answered
// at once, channel 1 without a unit.
Vxi11Server& Server()
{
    static MeterBench* bench = new MeterBench;
    static ScpiInstrument* instrument = new ScpiInstrument(bench->Operations());
    static Vxi11Server* server = new Vxi11Server(*instrument);
    return *server;
}

// A call of the core (or abort) program with the given procedure and argument bytes.
RpcCall Call(std::uint32_t xid, std::uint32_t program, std::uint32_t procedure, std::string arguments)
{
    RpcCall call;
    call.xid = xid;
    call.program = program;
    call.version = 1;
    call.procedure = procedure;
    call.arguments = std::move(arguments);
    return call;
}


constexpr std::uint32_t kCore = 0x0607AF;
constexpr std::uint32_t kAbort = 0x0607B0;
constexpr std::uint64_t kConnection = 1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The links' waits use the event loop's timers.
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Vxi11Server& server = Server();
    std::vector<int> answered;
    std::uint32_t xid = 0;
    auto handle = [&](const RpcCall& call, bool abortChannel) {
        const std::size_t index = answered.size();
        answered.push_back(0);
        auto reply = [&answered, index, xid = call.xid](std::string body) {
            CheckReply(body, xid);
            ++answered[index];
        };
        if (abortChannel)
            server.HandleAbortCall(call, reply);
        else
            server.HandleCoreCall(kConnection, call, reply);
    };

    // create_link to inst0: clientId 1, no lock, lock timeout 0, the device name.
    std::string link;
    AppendWord(link, 1);
    AppendWord(link, 0);
    AppendWord(link, 0);
    AppendWord(link, 5);
    link += std::string("inst0\0\0\0", 8);
    handle(Call(++xid, kCore, 10, link), false);

    // Then calls cut from the input: a byte for the channel and procedure, a byte for the
    // argument length (in words), the arguments.
    std::size_t offset = 0;
    while (offset + 2 <= size && answered.size() < 64) {
        const std::uint8_t selector = data[offset];
        const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(data[offset + 1]) * 4,
                                                         size - offset - 2);
        std::string arguments(reinterpret_cast<const char*>(data) + offset + 2, length);
        offset += 2 + length;
        const bool abortChannel = (selector & 0x80) != 0;
        handle(Call(++xid, abortChannel ? kAbort : kCore, selector % 32, std::move(arguments)),
               abortChannel);
    }
    QCoreApplication::processEvents();
    server.ConnectionClosed(kConnection);
    QCoreApplication::processEvents();
    Check(server.LinkCount() == 0);
    for (const int count : answered) Check(count == 1);
    return 0;
}
