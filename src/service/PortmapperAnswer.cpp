/*
 * Builds the portmapper's reply to one decoded call from a table the caller passes in, keeping no
 * state between calls. The checks go from the outside in: RPC version, program, program version,
 * then procedure. A refusal is sent only to a caller that asked this host directly; for a
 * broadcast it becomes nullopt.
 */
#include "service/PortmapperAnswer.h"

#include <rpc/pmap_prot.h>

#include <vector>

namespace {

// A mapping that matches a GETPORT's question, if any. The port asked for is ignored.
const PortmapperMapping* Find(const std::vector<PortmapperMapping>& table, const pmap& question)
{
    // The first match wins: of two entries with the same program, version and protocol, the later
    // one's port is never given.
    for (const PortmapperMapping& mapping : table) {
        if (mapping.program == question.pm_prog && mapping.version == question.pm_vers &&
            mapping.protocol == question.pm_prot)
            return &mapping;
    }
    return nullptr;
}

// A reply is built in each case; `answered` tells the caller whether to send it.
std::string GetPort(const RpcCall& call, const std::vector<PortmapperMapping>& table,
                    bool broadcast, bool& answered)
{
    RpcArguments<pmap> question(call, XdrProc(xdr_pmap));
    if (!question.Valid()) {
        answered = !broadcast;
        return RefusedReply(call.xid, RpcRefusal::GarbageArguments);
    }
    const PortmapperMapping* mapping = Find(table, question.Value());
    // With no mapping, a direct question still gets a reply, with port 0, while a broadcast one
    // gets none.
    answered = mapping != nullptr || !broadcast;
    // xdr_u_long reads a whole u_long through the pointer, so the 16-bit port is widened first.
    u_long port = mapping != nullptr ? mapping->port : 0;
    return AcceptedReply(call.xid, XdrProc(xdr_u_long), &port);
}

// The entries are sized before any is linked: growing the vector later would move them and leave
// pml_next dangling.
std::string Dump(const RpcCall& call, const std::vector<PortmapperMapping>& table)
{
    // The list as the encoder walks it: each entry points to the next.
    std::vector<pmaplist> entries(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        entries[i].pml_map.pm_prog = table[i].program;
        entries[i].pml_map.pm_vers = table[i].version;
        entries[i].pml_map.pm_prot = table[i].protocol;
        entries[i].pml_map.pm_port = table[i].port;
        entries[i].pml_next = i + 1 < table.size() ? &entries[i + 1] : nullptr;
    }
    // The encoder takes the address of the head pointer, and a null head encodes as an empty list.
    pmaplist* first = entries.empty() ? nullptr : entries.data();
    return AcceptedReply(call.xid, XdrProc(xdr_pmaplist_ptr), &first);
}

}  // namespace

std::optional<std::string> PortmapperAnswer(const RpcCall& call,
                                            const std::vector<PortmapperMapping>& table,
                                            PortmapperVia via)
{
    const bool broadcast = via == PortmapperVia::Broadcast;
    // This must come first: a call of another RPC version has its program and version left at 0,
    // so the next check would refuse it for the wrong reason.
    if (call.rpcVersion != kRpcVersion) {
        if (broadcast) return std::nullopt;
        return RpcVersionMismatchReply(call.xid);
    }
    if (call.program != kPortmapperProgram) {
        if (broadcast) return std::nullopt;
        return RefusedReply(call.xid, RpcRefusal::ProgramUnavailable);
    }
    if (call.version != kPortmapperVersion) {
        if (broadcast) return std::nullopt;
        return VersionMismatchReply(call.xid, kPortmapperVersion, kPortmapperVersion);
    }
    switch (call.procedure) {
        case PMAPPROC_NULL:
            return AcceptedReply(call.xid, XdrProc(xdr_void), nullptr);
        case PMAPPROC_GETPORT: {
            bool answered = false;
            std::string reply = GetPort(call, table, broadcast, answered);
            if (!answered) return std::nullopt;
            return reply;
        }
        // The arguments are not decoded, so malformed ones get the same FALSE.
        case PMAPPROC_SET:
        case PMAPPROC_UNSET: {
            if (broadcast) return std::nullopt;
            bool_t refused = FALSE;
            return AcceptedReply(call.xid, XdrProc(xdr_bool), &refused);
        }
        case PMAPPROC_DUMP:
            if (via == PortmapperVia::Stream) return Dump(call, table);
            if (broadcast) return std::nullopt;
            return RefusedReply(call.xid, RpcRefusal::ProcedureUnavailable);
        default:
            // CALLIT among them: a broadcast CALLIT to a host without the program is left
            // unanswered by every portmapper.
            if (broadcast) return std::nullopt;
            return RefusedReply(call.xid, RpcRefusal::ProcedureUnavailable);
    }
}
