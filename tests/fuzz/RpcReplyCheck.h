// What the RPC fuzz targets ask of every reply: that libtirpc's own decoder reads it as a
// reply to the call's xid. Aborts otherwise, so the fuzzer keeps the input.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/RpcCalls.h"

inline bool DecodesAsReplyTo(const std::string& reply, std::uint32_t xid)
{
    std::vector<char> bytes(reply.begin(), reply.end());
    rpc_msg message{};
    message.acpted_rply.ar_verf = _null_auth;
    message.acpted_rply.ar_results.where = nullptr;
    message.acpted_rply.ar_results.proc = XdrProc(xdr_void);
    XDR xdrs;
    xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    // The result itself is not decoded here: only the header up to it.
    const bool decoded = xdr_replymsg(&xdrs, &message) != 0;
    xdr_destroy(&xdrs);
    return decoded && message.rm_xid == xid;
}

inline void CheckReply(const std::string& reply, std::uint32_t xid)
{
    if (!DecodesAsReplyTo(reply, xid)) std::abort();
}
