// ONC RPC messages as byte strings: a call's header decoded, and the replies encoded, all by
// libtirpc's XDR routines. The bodies are records' contents (see RpcRecords.h for their
// framing on TCP; a UDP datagram carries one body as it is).
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RpcCall {
    std::uint32_t xid = 0, rpcVersion = 2, program = 0, version = 0, procedure = 0;
    std::string arguments;  // the XDR bytes after the call header (credentials skipped)
};

// An XDR routine as the pointer type libtirpc takes (rpcgen's routines and libtirpc's own,
// xdr_void among them, are declared with their own parameters).
template <typename Routine>
xdrproc_t XdrProc(Routine* routine)
{
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

// The RPC protocol version this side speaks.
constexpr std::uint32_t kRpcVersion = 2;

// The call `body` holds; nullopt when it is not an RPC call at all (no reply is possible: drop
// it). A call of another RPC protocol version comes back with only its xid and rpcVersion, to
// be answered with RpcVersionMismatchReply.
std::optional<RpcCall> DecodeRpcCall(const std::string& body);

// Replies (bodies, not framed).
// Success, with `result` encoded by `encodeResult` (XdrProc(xdr_void) for none). Should the result not
// encode, a SystemError reply instead.
std::string AcceptedReply(std::uint32_t xid, xdrproc_t encodeResult, const void* result);
enum class RpcRefusal { ProgramUnavailable, ProcedureUnavailable, GarbageArguments, SystemError };
std::string RefusedReply(std::uint32_t xid, RpcRefusal why);
// The program is served, in versions `low` to `high` only.
std::string VersionMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high);
// The call's RPC protocol version is not ours.
std::string RpcVersionMismatchReply(std::uint32_t xid);

// Decodes a call's arguments with a generated xdr routine. The value is the holder's until it
// goes, which frees what the decoding allocated (xdr_free).
template <typename T>
class RpcArguments {
public:
    RpcArguments(const RpcCall& call, xdrproc_t decode)
        : m_decode(decode), m_bytes(call.arguments.begin(), call.arguments.end())
    {
        XDR xdrs;
        xdrmem_create(&xdrs, m_bytes.data(), static_cast<u_int>(m_bytes.size()), XDR_DECODE);
        m_bValid = m_decode(&xdrs, &m_value) != 0;
        xdr_destroy(&xdrs);
    }
    ~RpcArguments() { xdr_free(m_decode, &m_value); }
    RpcArguments(const RpcArguments&) = delete;
    RpcArguments& operator=(const RpcArguments&) = delete;

    // false: the arguments do not decode (answer with RpcRefusal::GarbageArguments).
    bool Valid() const { return m_bValid; }
    T& Value() { return m_value; }

private:
    xdrproc_t m_decode;
    std::vector<char> m_bytes;  // the decoder takes a writable buffer
    T m_value{};
    bool m_bValid = false;
};
