/*
 * Translates between RPC message bodies and plain values with libtirpc's XDR routines. Decoding
 * reads the body twice, first its leading words and then the full call header, and keeps what
 * follows as the undecoded arguments. The reply functions each fill an rpc_msg and pass it to one
 * encoder, which returns an empty string on failure; only AcceptedReply, whose result has an
 * encoder of the caller's choosing, replaces that with a refusal.
 */
#include "service/RpcCalls.h"

#include <vector>

namespace {

// A reply's header is a few dozen bytes; the result's own size is asked of its encoder.
constexpr std::size_t kReplyHeaderBytes = 64;

std::string Encoded(rpc_msg& reply)
{
    // Only a successful reply carries a result; in the others the same union holds something else
    // or nothing, so its encoder must not be called.
    const std::size_t resultBytes =
        reply.rm_reply.rp_stat == MSG_ACCEPTED && reply.acpted_rply.ar_stat == SUCCESS
            ? xdr_sizeof(reply.acpted_rply.ar_results.proc, reply.acpted_rply.ar_results.where)
            : 0;
    std::vector<char> buffer(kReplyHeaderBytes + resultBytes);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    const bool encoded = xdr_replymsg(&xdrs, &reply) != 0;
    const u_int length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (!encoded) return {};
    // Cuts off the unused tail: a reply with one 4-byte number takes 24 + 4 = 28 of its 68 bytes.
    return std::string(buffer.data(), length);
}

rpc_msg Accepted(std::uint32_t xid, accept_stat status)
{
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = status;
    return reply;
}

}  // namespace

std::optional<RpcCall> DecodeRpcCall(const std::string& body)
{
    // xdrmem_create takes a writable buffer, so the const body is copied.
    std::vector<char> bytes(body.begin(), body.end());
    XDR xdrs;
    // The first three words tell a call of another RPC version apart from no call at all:
    // libtirpc's call decoder refuses both alike.
    xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    std::uint32_t xid = 0, direction = 0, rpcVersion = 0;
    const bool headed = xdr_u_int32_t(&xdrs, &xid) && xdr_u_int32_t(&xdrs, &direction) &&
                        xdr_u_int32_t(&xdrs, &rpcVersion);
    xdr_destroy(&xdrs);
    // A body shorter than 12 bytes ends here too, as its three words cannot be read.
    if (!headed || direction != CALL) return std::nullopt;
    if (rpcVersion != kRpcVersion) {
        RpcCall call;
        call.xid = xid;
        call.rpcVersion = rpcVersion;
        return call;
    }

    // The credentials and verifier land in buffers of their largest size, so the decoder
    // allocates nothing.
    char credentials[MAX_AUTH_BYTES];
    char verifier[MAX_AUTH_BYTES];
    rpc_msg message{};
    message.rm_call.cb_cred.oa_base = credentials;
    message.rm_call.cb_verf.oa_base = verifier;
    // Starts again from the first byte, because xdr_callmsg reads the xid and direction itself.
    xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    const bool decoded = xdr_callmsg(&xdrs, &message) != 0;
    // The arguments begin here: at byte 40 when credentials and verifier are both empty, being six
    // words of header and two for each of them.
    const u_int end = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (!decoded) return std::nullopt;

    RpcCall call;
    call.xid = static_cast<std::uint32_t>(message.rm_xid);
    call.rpcVersion = static_cast<std::uint32_t>(message.rm_call.cb_rpcvers);
    call.program = static_cast<std::uint32_t>(message.rm_call.cb_prog);
    call.version = static_cast<std::uint32_t>(message.rm_call.cb_vers);
    call.procedure = static_cast<std::uint32_t>(message.rm_call.cb_proc);
    call.arguments = body.substr(end);
    return call;
}

std::string AcceptedReply(std::uint32_t xid, xdrproc_t encodeResult, const void* result)
{
    rpc_msg reply = Accepted(xid, SUCCESS);
    // The encoder's pointer type is not const, but encoding only reads the result.
    reply.acpted_rply.ar_results.where = static_cast<caddr_t>(const_cast<void*>(result));
    reply.acpted_rply.ar_results.proc = encodeResult;
    std::string encoded = Encoded(reply);
    // The refusal has no result, so the encoder that failed is not run again.
    if (encoded.empty()) return RefusedReply(xid, RpcRefusal::SystemError);
    return encoded;
}

std::string RefusedReply(std::uint32_t xid, RpcRefusal why)
{
    accept_stat status = SYSTEM_ERR;
    switch (why) {
        case RpcRefusal::ProgramUnavailable: status = PROG_UNAVAIL; break;
        case RpcRefusal::ProcedureUnavailable: status = PROC_UNAVAIL; break;
        case RpcRefusal::GarbageArguments: status = GARBAGE_ARGS; break;
        case RpcRefusal::SystemError: status = SYSTEM_ERR; break;
    }
    rpc_msg reply = Accepted(xid, status);
    return Encoded(reply);
}

std::string VersionMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high)
{
    rpc_msg reply = Accepted(xid, PROG_MISMATCH);
    // These share a union with the result, and are encoded only under PROG_MISMATCH.
    reply.acpted_rply.ar_vers.low = low;
    reply.acpted_rply.ar_vers.high = high;
    return Encoded(reply);
}

std::string RpcVersionMismatchReply(std::uint32_t xid)
{
    // Accepted() does not fit here: a denied reply has another layout, without a verifier.
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_DENIED;
    reply.rjcted_rply.rj_stat = RPC_MISMATCH;
    reply.rjcted_rply.rj_vers.low = kRpcVersion;
    reply.rjcted_rply.rj_vers.high = kRpcVersion;
    return Encoded(reply);
}
