// The ONC RPC transport: record marking cut anywhere, calls made by libtirpc's own encoder,
// replies read back by its decoder, the portmapper's answers, and the TCP server on 127.0.0.1
// with libtirpc's client, deferred replies, a client that does not read and hostile records.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
// libtirpc's headers need rpc.h first.
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpSocket>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/PortmapperAnswer.h"
#include "service/RpcCalls.h"
#include "service/RpcRecords.h"
#include "service/RpcTcpServer.h"
#include "support/EventLoopWait.h"

using namespace std::chrono_literals;

namespace {

// ---- Encoding and decoding with libtirpc, as a peer does ----------------------------------

// A call as libtirpc's client encodes it: header, credentials of `auth` (none: AUTH_NONE),
// then the arguments.
std::string EncodedCall(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                        std::uint32_t procedure, xdrproc_t encodeArguments = XdrProc(xdr_void),
                        void* arguments = nullptr, AUTH* auth = nullptr)
{
    // Value-initialised, so that any member not set below goes into the encoder as zero.
    rpc_msg call{};
    call.rm_xid = xid;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = program;
    call.rm_call.cb_vers = version;
    call.rm_call.cb_proc = procedure;
    call.rm_call.cb_cred = auth != nullptr ? auth->ah_cred : _null_auth;
    call.rm_call.cb_verf = auth != nullptr ? auth->ah_verf : _null_auth;
    // The call has to fit in these 4096 bytes: xdrmem refuses to write past them, and the
    // expectations below then fail instead of a cut call being returned.
    std::vector<char> buffer(4096);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    EXPECT_TRUE(xdr_callmsg(&xdrs, &call));
    EXPECT_TRUE(encodeArguments(&xdrs, arguments));
    // The position after encoding is the length of the call, so the unused rest of the buffer
    // stays out of the string.
    const std::string encoded(buffer.data(), xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return encoded;
}

// Four bytes, high byte first: 42 becomes 00 00 00 2A. Tests use it both to compare raw arguments
// and to overwrite a word inside an encoded call.
std::string EncodedUInt(u_int value)
{
    char buffer[4];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    EXPECT_TRUE(xdr_u_int(&xdrs, &value));
    xdr_destroy(&xdrs);
    return std::string(buffer, sizeof buffer);
}

// A reply as libtirpc's client decodes it; the result, if any, into `result` by `decodeResult`.
struct DecodedReply {
    // True if libtirpc could read the reply and nothing was left over behind it.
    bool decoded = false;
    std::uint32_t xid = 0;
    // Tells which of the next two fields counts: `accepted` with MSG_ACCEPTED, `rejected`
    // otherwise. The other one keeps its default, so check the status first.
    reply_stat status = MSG_ACCEPTED;
    accept_stat accepted = SUCCESS;
    reject_stat rejected = RPC_MISMATCH;
    // The version range of a mismatch. It means something with PROG_MISMATCH or RPC_MISMATCH
    // alone; libtirpc keeps it in a union with other reply data, so after a SUCCESS it holds no
    // versions.
    std::uint32_t low = 0, high = 0;
};

// The caller must name the decoder that matches the result. With the default xdr_void a reply that
// carries a result leaves bytes unread, and `decoded` comes out false although the header fields
// are still filled in.
DecodedReply DecodeReply(const std::string& body, xdrproc_t decodeResult = XdrProc(xdr_void),
                         void* result = nullptr)
{
    // A copy, because xdrmem_create wants a pointer to non-const bytes even for decoding.
    std::vector<char> bytes(body.begin(), body.end());
    rpc_msg reply{};
    reply.acpted_rply.ar_verf = _null_auth;
    // Set before decoding: xdr_replymsg itself calls this procedure on this address once it has
    // read a SUCCESS status.
    reply.acpted_rply.ar_results.where = static_cast<caddr_t>(result);
    reply.acpted_rply.ar_results.proc = decodeResult;
    XDR xdrs;
    xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    DecodedReply decoded;
    // Success alone would let trailing bytes pass, so the position must also have reached the end
    // of the body.
    decoded.decoded = xdr_replymsg(&xdrs, &reply) != 0 && xdr_getpos(&xdrs) == bytes.size();
    xdr_destroy(&xdrs);
    decoded.xid = static_cast<std::uint32_t>(reply.rm_xid);
    decoded.status = reply.rm_reply.rp_stat;
    // The accepted and the rejected reply share a union in rpc_msg, and the status says which one
    // was decoded.
    if (decoded.status == MSG_ACCEPTED) {
        decoded.accepted = reply.acpted_rply.ar_stat;
        decoded.low = static_cast<std::uint32_t>(reply.acpted_rply.ar_vers.low);
        decoded.high = static_cast<std::uint32_t>(reply.acpted_rply.ar_vers.high);
    } else {
        decoded.rejected = reply.rjcted_rply.rj_stat;
        decoded.low = static_cast<std::uint32_t>(reply.rjcted_rply.rj_vers.low);
        decoded.high = static_cast<std::uint32_t>(reply.rjcted_rply.rj_vers.high);
    }
    return decoded;
}

// ---- Record marking -----------------------------------------------------------------------

std::string Fragment(const std::string& body, bool last, std::uint32_t announced = UINT32_MAX)
{
    // `announced` lets the header promise another length than the body has, for records whose body
    // is never sent. UINT32_MAX stands for the body's true size.
    const std::uint32_t length = announced != UINT32_MAX ? announced : static_cast<std::uint32_t>(body.size());
    // The top bit marks the last fragment and the other 31 hold the length: "llo" as the last
    // fragment is announced by 80 00 00 03, "he" before it by 00 00 00 02.
    const std::uint32_t word = length | (last ? RpcRecordReader::kLastFragment : 0u);
    std::string framed{static_cast<char>(word >> 24), static_cast<char>((word >> 16) & 0xFF),
                       static_cast<char>((word >> 8) & 0xFF), static_cast<char>(word & 0xFF)};
    return framed + body;
}

// One stream of bytes and what a reader with the given limit must make of it, however the stream
// is cut.
struct ReaderCase {
    const char* name;
    std::string stream;
    // The most bytes a record may have, added up over its fragments; the four-byte headers do not
    // count, as the case of exactly 1024 bytes shows.
    std::size_t limit;
    std::vector<std::string> records;  // what comes out, in order
    bool tooLarge;                      // and then the reader gives up
};

std::vector<ReaderCase> ReaderCases()
{
    const std::string kilobyte(1024, 'k');
    // Forty headers with length 0 and no last mark. Their bodies add up to nothing, so the size
    // limit by itself would never stop such a stream, and the reader must give up for another
    // reason.
    std::string emptyFragments;
    for (int i = 0; i < 40; ++i) emptyFragments += Fragment("", false);
    // The limit is met from both sides: 1024 bytes pass and 1025 do not, whether in one fragment
    // or as 600 + 600 = 1200 in two. Records completed before the fault still come out, as "a"
    // does. The unfinished stream ends inside a fragment's header, which must give neither a
    // record nor an error.
    return {
        {"one fragment", FramedRecord("hello"), 64, {"hello"}, false},
        {"fragments joined", Fragment("he", false) + Fragment("", false) + Fragment("llo", true), 64,
         {"hello"}, false},
        {"records back to back", FramedRecord("one") + FramedRecord("") + FramedRecord("three"), 64,
         {"one", "", "three"}, false},
        {"unfinished record gives nothing", FramedRecord("one") + Fragment("tw", false) + "\x80\x00", 64,
         {"one"}, false},
        {"exactly the limit", FramedRecord(kilobyte), 1024, {kilobyte}, false},
        {"a byte over the limit", FramedRecord(kilobyte + "k"), 1024, {}, true},
        {"announced over the limit, body never sent", FramedRecord("a") + Fragment("", true, 0x7FFFFFFF),
         1024, {"a"}, true},
        {"fragments adding up over the limit",
         Fragment(kilobyte.substr(0, 600), false) + Fragment(kilobyte.substr(0, 600), true), 1024, {}, true},
        {"empty fragments without end", emptyFragments, 64, {}, true},
    };
}

TEST(RpcRecordReader, GivesTheSameRecordsWhateverPiecesTheStreamComesIn)
{
    for (const ReaderCase& c : ReaderCases()) {
        // Pieces of 1, 3 and 7 bytes cut the four-byte headers and the bodies at shifting places;
        // the last size hands over the whole stream at once, with several records in one piece.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, c.stream.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            RpcRecordReader reader(c.limit);
            std::vector<std::string> records;
            bool tooLarge = false;
            for (std::size_t offset = 0; offset < c.stream.size() && !tooLarge; offset += piece) {
                std::string chunk = c.stream.substr(offset, piece);
                // Feed has to stop at the end of a record and leave the rest of the chunk, so that
                // the record can be taken before the next begins. Given the framed "one", "" and
                // "three" at once, 20 bytes, it should use 7, then 4, then 9.
                while (!chunk.empty()) {
                    const std::size_t consumed = reader.Feed(chunk.data(), chunk.size());
                    ASSERT_LE(consumed, chunk.size());
                    chunk.erase(0, consumed);
                    if (reader.State() == RpcRecordReader::Result::Record) {
                        records.push_back(reader.TakeRecord());
                    } else if (reader.State() == RpcRecordReader::Result::TooLarge) {
                        // Giving up is final: a reader past its limit takes no further byte.
                        EXPECT_EQ(reader.Feed(chunk.data(), chunk.size()), 0u);
                        // The break leaves just the inner loop; the flag ends the outer one, so
                        // nothing more of the stream is fed.
                        tooLarge = true;
                        break;
                    } else {
                        // A reader that wants more must have used the whole chunk. Without the
                        // check, one that took nothing would keep this loop running forever.
                        ASSERT_TRUE(chunk.empty());
                    }
                }
            }
            EXPECT_EQ(records, c.records);
            EXPECT_EQ(tooLarge, c.tooLarge);
        }
    }
}

// ---- Calls and replies --------------------------------------------------------------------

TEST(RpcCalls, DecodesCallsLibtirpcEncodesWithAndWithoutCredentials)
{
    // AUTH_UNIX credentials have a body of variable length (host name, user, groups), so the
    // arguments begin further back than with AUTH_NONE and the decoder has to find them by the
    // lengths.
    AUTH* unixAuth = authunix_create(const_cast<char*>("bench-pc"), 1000, 1000, 0, nullptr);
    ASSERT_NE(unixAuth, nullptr);
    u_int argument = 0xDEADBEEF;
    // The cast gives both elements of the list the same type, which a bare nullptr would not have.
    for (AUTH* auth : {static_cast<AUTH*>(nullptr), unixAuth}) {
        SCOPED_TRACE(auth == nullptr ? "AUTH_NONE" : "AUTH_UNIX");
        const std::string body = EncodedCall(0x01020304, 0x0607AF, 1, 11, XdrProc(xdr_u_int), &argument, auth);
        const std::optional<RpcCall> call = DecodeRpcCall(body);
        ASSERT_TRUE(call.has_value());
        EXPECT_EQ(call->xid, 0x01020304u);
        EXPECT_EQ(call->rpcVersion, 2u);
        EXPECT_EQ(call->program, 0x0607AFu);
        EXPECT_EQ(call->version, 1u);
        EXPECT_EQ(call->procedure, 11u);
        // The arguments stay undecoded: they are the bytes after the verifier, here DE AD BE EF.
        EXPECT_EQ(call->arguments, EncodedUInt(argument));
    }
    auth_destroy(unixAuth);
}

TEST(RpcCalls, TellsNoCallFromACallOfAnotherRpcVersion)
{
    // With AUTH_NONE and no arguments a call is ten words of four bytes: xid at 0, direction at 4,
    // RPC version at 8, program at 12, version at 16, procedure at 20, then flavour and length of
    // the credentials at 24 and 28 and of the verifier at 32 and 36. The edits below rely on these
    // offsets.
    const std::string call = EncodedCall(7, 100000, 2, 0);
    std::string otherVersion = call;
    otherVersion[11] = 3;  // the RPC version's low byte
    std::string hugeCredentials = call;
    hugeCredentials.replace(28, 4, EncodedUInt(MAX_AUTH_BYTES + 4));  // the credentials' length
    std::string reply = call;
    // Byte 7 is the low byte of the direction, 0 for a call.
    reply[7] = 1;  // REPLY

    // A call of another RPC version must still decode, with its xid, since the caller needs both
    // to answer with a version mismatch rather than with silence.
    const std::optional<RpcCall> other = DecodeRpcCall(otherVersion);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->xid, 7u);
    EXPECT_EQ(other->rpcVersion, 3u);

    // Of the 40 bytes, 10 end inside the RPC version and 38 inside the verifier's length.
    const struct {
        const char* name;
        std::string body;
    } noCalls[] = {
        {"empty", ""},
        {"a reply", reply},
        {"cut in the header", call.substr(0, 10)},
        {"cut in the verifier", call.substr(0, call.size() - 2)},
        {"credentials over their largest size", hugeCredentials},
    };
    for (const auto& c : noCalls) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DecodeRpcCall(c.body).has_value());
    }
}

TEST(RpcCalls, RepliesReadBackByLibtirpc)
{
    // Starts at 0, so that the 42 expected below can have come only from the decoded reply.
    u_int result = 0;
    u_int sent = 42;
    const DecodedReply accepted = DecodeReply(AcceptedReply(9, XdrProc(xdr_u_int), &sent), XdrProc(xdr_u_int), &result);
    EXPECT_TRUE(accepted.decoded);
    EXPECT_EQ(accepted.xid, 9u);
    EXPECT_EQ(accepted.accepted, SUCCESS);
    EXPECT_EQ(result, 42u);

    const struct {
        RpcRefusal why;
        accept_stat status;
    } refusals[] = {
        {RpcRefusal::ProgramUnavailable, PROG_UNAVAIL},
        {RpcRefusal::ProcedureUnavailable, PROC_UNAVAIL},
        {RpcRefusal::GarbageArguments, GARBAGE_ARGS},
        {RpcRefusal::SystemError, SYSTEM_ERR},
    };
    // Refusals of this kind are still accepted replies in the protocol's terms: MSG_ACCEPTED with
    // an error as the accept status, and nothing after it, or `decoded` would be false.
    for (const auto& c : refusals) {
        const DecodedReply refused = DecodeReply(RefusedReply(10, c.why));
        EXPECT_TRUE(refused.decoded);
        EXPECT_EQ(refused.xid, 10u);
        EXPECT_EQ(refused.status, MSG_ACCEPTED);
        EXPECT_EQ(refused.accepted, c.status);
    }

    // An unknown program version carries the lowest and the highest version served, so that the
    // client can choose another.
    const DecodedReply mismatch = DecodeReply(VersionMismatchReply(11, 1, 3));
    EXPECT_TRUE(mismatch.decoded);
    EXPECT_EQ(mismatch.accepted, PROG_MISMATCH);
    EXPECT_EQ(mismatch.low, 1u);
    EXPECT_EQ(mismatch.high, 3u);

    // An unknown RPC version is the one case here that is denied instead of accepted. Version 2 is
    // both ends of the range it reports.
    const DecodedReply rpcMismatch = DecodeReply(RpcVersionMismatchReply(12));
    EXPECT_TRUE(rpcMismatch.decoded);
    EXPECT_EQ(rpcMismatch.status, MSG_DENIED);
    EXPECT_EQ(rpcMismatch.rejected, RPC_MISMATCH);
    EXPECT_EQ(rpcMismatch.low, 2u);
    EXPECT_EQ(rpcMismatch.high, 2u);
}

TEST(RpcCalls, ArgumentsDecodedAndFreedOrRefused)
{
    // xdr_wrapstring works on a char**, hence a variable whose address can be passed. The cast
    // drops const for the signature; encoding does not write to the text.
    char* text = const_cast<char*>("*IDN?");
    const std::string body = EncodedCall(1, 0x0607AF, 1, 11, XdrProc(xdr_wrapstring), &text);
    const std::optional<RpcCall> call = DecodeRpcCall(body);
    ASSERT_TRUE(call.has_value());
    {
        // The string is allocated by the decoder and freed with the holder (the leak checker
        // of the sanitizer build watches).
        RpcArguments<char*> arguments(*call, XdrProc(xdr_wrapstring));
        ASSERT_TRUE(arguments.Valid());
        EXPECT_STREQ(arguments.Value(), "*IDN?");
    }
    RpcCall cut = *call;
    // "*IDN?" is encoded as a length word, 5 characters and 3 bytes of padding, 12 in all. Taking
    // 3 away leaves the text whole and removes the padding alone, which must already make the
    // arguments invalid.
    cut.arguments.resize(cut.arguments.size() - 3);
    RpcArguments<char*> garbage(cut, XdrProc(xdr_wrapstring));
    EXPECT_FALSE(garbage.Valid());
}

// ---- The portmapper's answers -------------------------------------------------------------

constexpr std::uint32_t kCoreProgram = 0x0607AF;

// Program, version, protocol and port of two TCP services, as the portmapper under test is to know
// them.
std::vector<PortmapperMapping> Table()
{
    return {{kCoreProgram, 1, IPPROTO_TCP, 1024}, {0x0607B0, 1, IPPROTO_TCP, 1025}};
}

TEST(PortmapperAnswer, AnswersGetportNullAndTheRestAsAPortmapperDoes)
{
    // Three of these differ from the first row of the table in one part each: protocol, version or
    // program. The port is 0 because GETPORT ignores it in the question.
    pmap core{kCoreProgram, 1, IPPROTO_TCP, 0};
    pmap coreOnUdp{kCoreProgram, 1, IPPROTO_UDP, 0};
    pmap otherVersion{kCoreProgram, 2, IPPROTO_TCP, 0};
    pmap unknown{0x20000001, 1, IPPROTO_TCP, 0};
    const std::string getCore = EncodedCall(1, 100000, 2, PMAPPROC_GETPORT, XdrProc(xdr_pmap), &core);
    std::string rpcVersion3 = EncodedCall(1, 100000, 2, PMAPPROC_NULL);
    rpcVersion3[11] = 3;

    // The same question is put with different `via` values because the answer depends on it. A
    // datagram caller gets refusals and a port 0 for what is unknown; a broadcast gets an answer
    // only where there is something to offer, and silence otherwise, since other hosts hear the
    // same question. GETPORT cut short lacks its last argument word.
    const struct {
        const char* name;
        std::string call;
        PortmapperVia via;
        std::optional<accept_stat> status;  // none: no answer; MSG_DENIED is told below
        // 0 is a proper answer and means that nothing is registered; an empty value means that the
        // reply is to be read without a result.
        std::optional<u_long> port;         // GETPORT's answer
    } cases[] = {
        {"NULL", EncodedCall(1, 100000, 2, PMAPPROC_NULL), PortmapperVia::Datagram, SUCCESS, {}},
        {"GETPORT of ours", getCore, PortmapperVia::Datagram, SUCCESS, 1024},
        {"GETPORT of ours, broadcast", getCore, PortmapperVia::Broadcast, SUCCESS, 1024},
        {"GETPORT on UDP", EncodedCall(1, 100000, 2, PMAPPROC_GETPORT, XdrProc(xdr_pmap), &coreOnUdp), PortmapperVia::Datagram,
         SUCCESS, 0},
        {"GETPORT of another version", EncodedCall(1, 100000, 2, PMAPPROC_GETPORT, XdrProc(xdr_pmap), &otherVersion),
         PortmapperVia::Datagram, SUCCESS, 0},
        {"GETPORT unknown", EncodedCall(1, 100000, 2, PMAPPROC_GETPORT, XdrProc(xdr_pmap), &unknown), PortmapperVia::Datagram,
         SUCCESS, 0},
        {"GETPORT unknown, broadcast", EncodedCall(1, 100000, 2, PMAPPROC_GETPORT, XdrProc(xdr_pmap), &unknown),
         PortmapperVia::Broadcast, {}, {}},
        {"GETPORT cut short", getCore.substr(0, getCore.size() - 4), PortmapperVia::Datagram, GARBAGE_ARGS, {}},
        {"GETPORT cut short, broadcast", getCore.substr(0, getCore.size() - 4), PortmapperVia::Broadcast, {}, {}},
        {"DUMP over UDP", EncodedCall(1, 100000, 2, PMAPPROC_DUMP), PortmapperVia::Datagram, PROC_UNAVAIL, {}},
        {"DUMP, broadcast", EncodedCall(1, 100000, 2, PMAPPROC_DUMP), PortmapperVia::Broadcast, {}, {}},
        {"CALLIT", EncodedCall(1, 100000, 2, PMAPPROC_CALLIT), PortmapperVia::Datagram, PROC_UNAVAIL, {}},
        {"CALLIT, broadcast", EncodedCall(1, 100000, 2, PMAPPROC_CALLIT), PortmapperVia::Broadcast, {}, {}},
        {"rpcbind version 4", EncodedCall(1, 100000, 4, 3), PortmapperVia::Datagram, PROG_MISMATCH, {}},
        {"rpcbind version 4, broadcast", EncodedCall(1, 100000, 4, 3), PortmapperVia::Broadcast, {}, {}},
        {"another program", EncodedCall(1, kCoreProgram, 1, 0), PortmapperVia::Datagram, PROG_UNAVAIL, {}},
        {"RPC version 3", rpcVersion3, PortmapperVia::Datagram, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RpcCall> call = DecodeRpcCall(c.call);
        ASSERT_TRUE(call.has_value());
        const std::optional<std::string> answer = PortmapperAnswer(*call, Table(), c.via);
        // The row named "RPC version 3" also has no status but does expect an answer, so it is
        // told apart by its name. Renaming that row means changing this line too.
        if (!c.status && std::string(c.name) != "RPC version 3") {
            EXPECT_FALSE(answer.has_value());
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        // No port can have this number, so a result that was never decoded cannot pass for 0 or
        // 1024.
        u_long port = 99999;
        // The result's decoder goes in only where a port is due; a refusal has no result to read.
        const DecodedReply reply = c.port ? DecodeReply(*answer, XdrProc(xdr_u_long), &port) : DecodeReply(*answer);
        EXPECT_TRUE(reply.decoded);
        EXPECT_EQ(reply.xid, 1u);
        // Only the row with RPC version 3 gets this far without a status, and its reply is a
        // denial.
        if (!c.status) {
            EXPECT_EQ(reply.status, MSG_DENIED);
            continue;
        }
        EXPECT_EQ(reply.accepted, *c.status);
        if (c.port) {
            EXPECT_EQ(port, *c.port);
        }
        // Version 2 is the one portmapper version offered, so the range starts and ends with it.
        if (*c.status == PROG_MISMATCH) {
            EXPECT_EQ(reply.low, 2u);
            EXPECT_EQ(reply.high, 2u);
        }
    }
}

TEST(PortmapperAnswer, DumpListsTheTableAndSetIsRefused)
{
    // DUMP is tried as a stream call here, since the same call by datagram is refused in the test
    // above.
    const std::optional<RpcCall> dump = DecodeRpcCall(EncodedCall(2, 100000, 2, PMAPPROC_DUMP));
    ASSERT_TRUE(dump.has_value());
    // Must be null before decoding: that is what makes the XDR routine allocate the entries.
    pmaplist* list = nullptr;
    EXPECT_TRUE(DecodeReply(*PortmapperAnswer(*dump, Table(), PortmapperVia::Stream), XdrProc(xdr_pmaplist_ptr), &list).decoded);
    std::vector<std::uint32_t> listed;
    for (const pmaplist* entry = list; entry != nullptr; entry = entry->pml_next) {
        listed.push_back(static_cast<std::uint32_t>(entry->pml_map.pm_prog));
        listed.push_back(static_cast<std::uint32_t>(entry->pml_map.pm_port));
    }
    // Frees the entries the decoder allocated. The loop above has copied the numbers out by then,
    // so nothing refers to them any more.
    xdr_free(XdrProc(xdr_pmaplist_ptr), &list);
    // Program and port alternate, in the order of the table.
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{kCoreProgram, 1024, 0x0607B0, 1025}));

    pmap mapping{0x20000001, 1, IPPROTO_TCP, 4000};
    const std::optional<RpcCall> set =
        DecodeRpcCall(EncodedCall(3, 100000, 2, PMAPPROC_SET, XdrProc(xdr_pmap), &mapping));
    ASSERT_TRUE(set.has_value());
    // Starts as TRUE, so the FALSE below proves that the reply carried it: SET gets a normal reply
    // that says no, not an RPC error.
    bool_t registered = TRUE;
    EXPECT_TRUE(DecodeReply(*PortmapperAnswer(*set, Table(), PortmapperVia::Stream), XdrProc(xdr_bool), &registered).decoded);
    EXPECT_FALSE(registered);
}

// ---- The TCP server -----------------------------------------------------------------------

constexpr std::uint32_t kToyProgram = 0x20001234;
constexpr std::uint32_t kDouble = 1;    // u_int -> twice it
constexpr std::uint32_t kDeferred = 2;  // answered when the test says
constexpr std::uint32_t kBulk = 3;      // u_int n -> n bytes of opaque data

// A server for the toy program on a free port of 127.0.0.1.
class ToyServer {
public:
    // The handler captures `this` and uses members built after m_server. That works because
    // listening starts in the constructor's body, when they all exist, so no call can arrive
    // earlier.
    explicit ToyServer(const RpcTcpServer::Limits& limits = {})
        : m_server([this](RpcTcpServer::ConnectionId, const RpcCall& call, RpcTcpServer::Reply reply) {
              Handle(call, std::move(reply));
          })
    {
        // The limits are in place before Listen, so they hold from the first connection on.
        m_server.SetLimits(limits);
        EXPECT_TRUE(m_server.Listen(QHostAddress::LocalHost)) << m_server.ErrorText().toStdString();
    }

    RpcTcpServer& Server() { return m_server; }
    quint16 Port() const { return m_server.Port(); }
    // Counts the calls that reached the handler, refused ones included.
    int Handled() const { return m_handled; }
    // One entry for each deferred call, in order of arrival. Calling an entry sends that call's
    // reply; the string passed to it is ignored.
    std::vector<RpcTcpServer::Reply>& Deferred() { return m_deferred; }

private:
    void Handle(const RpcCall& call, RpcTcpServer::Reply reply)
    {
        // Counted before any check, so that a refused call shows up too.
        ++m_handled;
        if (call.program != kToyProgram) return reply(RefusedReply(call.xid, RpcRefusal::ProgramUnavailable));
        if (call.version != 1) return reply(VersionMismatchReply(call.xid, 1, 1));
        switch (call.procedure) {
            case 0:
                return reply(AcceptedReply(call.xid, XdrProc(xdr_void), nullptr));
            case kDouble: {
                RpcArguments<u_int> value(call, XdrProc(xdr_u_int));
                if (!value.Valid()) return reply(RefusedReply(call.xid, RpcRefusal::GarbageArguments));
                // Unsigned, so a value of 0x80000000 or more wraps around instead of overflowing.
                u_int twice = value.Value() * 2;
                return reply(AcceptedReply(call.xid, XdrProc(xdr_u_int), &twice));
            }
            case kDeferred: {
                // The xid and the reply function are copied into the stored function, because it
                // runs long after `call`, a reference, may have gone.
                const std::uint32_t xid = call.xid;
                m_deferred.push_back([xid, reply](std::string) {
                    u_int late = 7;
                    reply(AcceptedReply(xid, XdrProc(xdr_u_int), &late));
                });
                return;
            }
            case kBulk: {
                RpcArguments<u_int> size(call, XdrProc(xdr_u_int));
                // Arguments that cannot be read give an empty result here, not a refusal.
                std::string bytes(size.Valid() ? size.Value() : 0, 'b');
                char* data = bytes.data();
                u_int length = static_cast<u_int>(bytes.size());
                // An XDR procedure gets one pointer to its value, while xdr_bytes needs an address
                // and a length; the pair carries both. For 65536 bytes it writes a length word and
                // the data, 65540 bytes in all.
                struct Opaque {
                    static bool_t Encode(XDR* xdrs, std::pair<char*, u_int>* value)
                    {
                        return xdr_bytes(xdrs, &value->first, &value->second, UINT32_MAX);
                    }
                };
                std::pair<char*, u_int> value{data, length};
                return reply(AcceptedReply(call.xid, XdrProc(&Opaque::Encode), &value));
            }
            default:
                return reply(RefusedReply(call.xid, RpcRefusal::ProcedureUnavailable));
        }
    }

    RpcTcpServer m_server;
    int m_handled = 0;
    std::vector<RpcTcpServer::Reply> m_deferred;
};

// Runs `work` (libtirpc's blocking client) on a thread of its own while the event loop serves it.
template <typename Work>
auto OffTheLoop(Work work) -> decltype(work())
{
    // The client blocks until its reply comes, and the server can send it only while this thread
    // runs its event loop. Calling the client directly from here would have each wait for the
    // other.
    auto result = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(WaitFor([&] { return result.wait_for(0s) == std::future_status::ready; }, 10s));
    // Returns at once if the work is done. After a failed wait it still blocks until the work
    // ends, with the loop no longer running.
    return result.get();
}

// Null if no connection could be made, which callers have to check. The result belongs to the
// caller, who ends it with clnt_destroy.
CLIENT* ToyClient(quint16 port, std::uint32_t version = 1)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // With a port given, clnttcp_create connects straight to it; a port of 0 would make it ask the
    // portmapper first.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Makes libtirpc open a socket of its own, which clnt_destroy then closes.
    int socket = RPC_ANYSOCK;
    return clnttcp_create(&address, kToyProgram, version, &socket, 0, 0);
}

// Shorter than the 10 s OffTheLoop waits, so a single unanswered call ends with its own error
// first.
constexpr timeval kCallTimeout{5, 0};

// `result` is expected to keep the caller's value when a call is refused, which is why callers set
// it to 0 beforehand.
clnt_stat Call(CLIENT* client, std::uint32_t procedure, u_int argument, u_int& result)
{
    return clnt_call(client, procedure, XdrProc(xdr_u_int), reinterpret_cast<caddr_t>(&argument),
                     XdrProc(xdr_u_int), reinterpret_cast<caddr_t>(&result), kCallTimeout);
}

TEST(RpcTcpServer, AnswersLibtirpcsClient)
{
    ToyServer toy;
    // The doubling case sends 21, hence 42; the failing ones expect the 0 that `answer` started
    // with.
    const struct {
        const char* name;
        std::uint32_t version, procedure;
        clnt_stat status;
        u_int result;
    } cases[] = {
        {"NULL", 1, 0, RPC_SUCCESS, 0},
        {"a procedure", 1, kDouble, RPC_SUCCESS, 42},
        {"an unknown procedure", 1, 99, RPC_PROCUNAVAIL, 0},
        {"an unknown version", 2, kDouble, RPC_PROGVERSMISMATCH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, result] = OffTheLoop([&] {
            CLIENT* client = ToyClient(toy.Port(), c.version);
            // A failed connection is reported as a status that no case expects, so the test fails
            // with its name instead of using a null client.
            if (client == nullptr) return std::pair{RPC_CANTSEND, 0u};
            u_int answer = 0;
            // NULL has neither arguments nor a result, so it cannot go through Call, which encodes
            // and decodes a u_int.
            const clnt_stat status = c.procedure == 0
                                         ? clnt_call(client, 0, XdrProc(xdr_void), nullptr, XdrProc(xdr_void),
                                                     nullptr, kCallTimeout)
                                         : Call(client, c.procedure, 21, answer);
            clnt_destroy(client);
            return std::pair{status, answer};
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(result, c.result);
    }
    // Several calls on one connection, one after another.
    const std::vector<u_int> results = OffTheLoop([&] {
        std::vector<u_int> answers;
        CLIENT* client = ToyClient(toy.Port());
        for (u_int n = 1; n <= 5 && client != nullptr; ++n) {
            u_int answer = 0;
            // A failed call adds nothing, so it shows as a shorter list below.
            if (Call(client, kDouble, n, answer) == RPC_SUCCESS) answers.push_back(answer);
        }
        if (client != nullptr) clnt_destroy(client);
        return answers;
    });
    EXPECT_EQ(results, (std::vector<u_int>{2, 4, 6, 8, 10}));
    // The clients have closed their sockets, but the server learns of it only when its events are
    // processed, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return toy.Server().ConnectionCount() == 0; }, 5s));
}

TEST(RpcTcpServer, ADeferredReplyHoldsUpOnlyItsOwnConnection)
{
    ToyServer toy;
    // Not through OffTheLoop, which would wait for the answer: this client has to stay blocked
    // while the test goes on. The port is copied, so the thread never touches `toy`.
    auto waiting = std::async(std::launch::async, [port = toy.Port()] {
        CLIENT* client = ToyClient(port);
        if (client == nullptr) return std::pair{RPC_CANTSEND, 0u};
        u_int answer = 0;
        const clnt_stat status = Call(client, kDeferred, 0, answer);
        clnt_destroy(client);
        return std::pair{status, answer};
    });
    // From here on the call has surely reached the handler and its reply is held back.
    ASSERT_TRUE(WaitFor([&] { return toy.Deferred().size() == 1; }, 5s));

    // Meanwhile another connection is answered at once.
    const auto [status, answer] = OffTheLoop([port = toy.Port()] {
        CLIENT* client = ToyClient(port);
        u_int result = 0;
        const clnt_stat s = client != nullptr ? Call(client, kDouble, 4, result) : RPC_CANTSEND;
        if (client != nullptr) clnt_destroy(client);
        return std::pair{s, result};
    });
    EXPECT_EQ(status, RPC_SUCCESS);
    EXPECT_EQ(answer, 8u);
    // The first client must still be blocked. Everything up to the reply below has to fit into its
    // 5 s time-out.
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);

    toy.Deferred().front()({});
    toy.Deferred().front()({});  // a second reply to the same call does nothing
    // The loop has to run for the reply to leave the server and wake the client.
    ASSERT_TRUE(WaitFor([&] { return waiting.wait_for(0s) == std::future_status::ready; }, 5s));
    const auto [lateStatus, late] = waiting.get();
    EXPECT_EQ(lateStatus, RPC_SUCCESS);
    EXPECT_EQ(late, 7u);
}

TEST(RpcTcpServer, AReplyAfterItsConnectionClosedDoesNothing)
{
    ToyServer toy;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, toy.Port());
    // Works although the server shares this thread and is not running: the kernel completes the
    // connection to a listening socket before anyone accepts it.
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write(QByteArray::fromStdString(FramedRecord(EncodedCall(5, kToyProgram, 1, kDeferred))));
    ASSERT_TRUE(WaitFor([&] { return toy.Deferred().size() == 1; }, 5s));
    std::vector<quint64> closed;
    // Connected before the abort, so that the closing cannot be missed.
    QObject::connect(&toy.Server(), &RpcTcpServer::connectionClosed, [&](quint64 id) { closed.push_back(id); });
    client.abort();
    ASSERT_TRUE(WaitFor([&] { return toy.Server().ConnectionCount() == 0; }, 5s));
    EXPECT_EQ(closed.size(), 1u);
    // The reply function outlives its connection, so a late answer has to find out that the
    // connection is gone and drop the reply.
    toy.Deferred().front()({});
    // Gives anything the late reply may have queued the chance to run before the test ends.
    ProcessEvents(50ms);
}

// A raw client: writes what it is given, reads only when told.
class RawClient {
public:
    // The descriptor is opened here, connected while still blocking, and then switched to
    // non-blocking: the same thread runs the server, so a blocked send or receive would stop the
    // server it waits for.
    explicit RawClient(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bConnected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~RawClient() { ::close(m_fd); }
    // The object owns its descriptor, and a copy would close it a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_bConnected; }
    // True once every byte has been handed to the kernel; false after 5 s or on an error. A true
    // result does not mean the server has read them.
    bool Send(const std::string& bytes)
    {
        std::size_t sent = 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            // Without MSG_NOSIGNAL, sending on a connection the server has closed would raise
            // SIGPIPE and end the whole test program.
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN) return false;
            // A full socket buffer empties only if the server reads, so its events get a turn
            // before the next try.
            if (sent < bytes.size()) ProcessEvents(1ms);
        }
        return sent == bytes.size();
    }
    // Reads what has arrived, `most` bytes at most; false once the server has closed.
    bool Read(std::string& into, std::size_t most = 1 << 20)
    {
        std::vector<char> buffer(most);
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        // 0 is an orderly close, and an error such as a reset counts as closed too. EAGAIN means
        // just that nothing has arrived yet, so a true result does not promise new bytes.
        if (n == 0 || (n < 0 && errno != EAGAIN)) return false;
        if (n > 0) into.append(buffer.data(), static_cast<std::size_t>(n));
        return true;
    }
    // The replies in `into`, cut at their records.
    static std::vector<std::string> Replies(const std::string& received)
    {
        // Cuts the whole text from its start at each call, so a caller can keep appending and ask
        // again; an unfinished record at the end is left out. Records must stay under these 16
        // MiB, because the loop depends on the reader taking bytes.
        RpcRecordReader reader(1 << 24);
        std::vector<std::string> replies;
        std::size_t offset = 0;
        while (offset < received.size()) {
            offset += reader.Feed(received.data() + offset, received.size() - offset);
            if (reader.State() == RpcRecordReader::Result::Record) replies.push_back(reader.TakeRecord());
        }
        return replies;
    }
    // Reads and throws away what still arrives until the connection ends, so replies wanted by a
    // test must be read before.
    bool ClosedByServer()
    {
        std::string ignored;
        return WaitFor([&] { return !Read(ignored); }, 5s);
    }

private:
    int m_fd;
    bool m_bConnected = false;
};

TEST(RpcTcpServer, AClientThatDoesNotReadIsNoLongerReadAndOneThatReadsSlowlyGetsEverything)
{
    ToyServer toy;
    RawClient client(toy.Port());
    ASSERT_TRUE(client.Connected());
    // 300 calls of 64 KiB replies each: far more than the sockets' buffers hold.
    constexpr int kCalls = 300;
    u_int size = 64 * 1024;
    std::string calls;
    // A framed call is 48 bytes, 14,400 for all of them, while the replies come to nearly 19 MiB.
    // It is therefore the replies that pile up, not the calls. The index serves as xid.
    for (int i = 0; i < kCalls; ++i)
        calls += FramedRecord(EncodedCall(static_cast<std::uint32_t>(i), kToyProgram, 1, kBulk, XdrProc(xdr_u_int), &size));
    ASSERT_TRUE(client.Send(calls));

    // Not read: the server stops taking its calls once its replies pile up.
    int handled = -1;
    // Settled when the count at the start of the previous turn still holds at the end of this one,
    // that is, over two turns of 200 ms. The first turn cannot succeed, as -1 is no count.
    ASSERT_TRUE(WaitFor(
        [&] {
            const int before = handled;
            handled = toy.Handled();
            ProcessEvents(200ms);
            return before == toy.Handled();
        },
        10s));
    // Fewer calls handled than sent shows that the server stopped reading; the connection itself
    // must stay open.
    EXPECT_LT(toy.Handled(), kCalls);
    EXPECT_EQ(toy.Server().ConnectionCount(), 1);

    // Read slowly, 32 KiB a turn: every reply comes, in order.
    RpcRecordReader reader(1 << 20);
    std::size_t replies = 0;
    std::string lastReply;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::string chunk;
            // Ends the wait early if the server closed; the count below then tells the failure.
            if (!client.Read(chunk, 32 * 1024)) return true;
            for (std::size_t offset = 0; offset < chunk.size();) {
                offset += reader.Feed(chunk.data() + offset, chunk.size() - offset);
                if (reader.State() != RpcRecordReader::Result::Record) continue;
                lastReply = reader.TakeRecord();
                ++replies;
            }
            return replies == kCalls;
        },
        60s));
    EXPECT_EQ(replies, static_cast<std::size_t>(kCalls));
    // The xids run from 0 to 299, so the last reply must bear 299. Its bulk result is not decoded,
    // but the xid is read all the same.
    EXPECT_EQ(DecodeReply(lastReply).xid, static_cast<std::uint32_t>(kCalls - 1));
    EXPECT_EQ(toy.Server().ConnectionCount(), 1);
}

TEST(RpcTcpServer, HostileRecordsCloseTheConnectionAndErrorsAreAnswered)
{
    RpcTcpServer::Limits limits;
    // Small enough for the record of 2000 bytes to break it, and ample for the ordinary calls.
    limits.maxRecordBytes = 1024;
    ToyServer toy(limits);
    std::string rpcVersion3 = EncodedCall(8, kToyProgram, 1, 0);
    // Byte 11 is the low byte of the RPC version, and byte 7 below that of the direction, as in
    // the decoding test.
    rpcVersion3[11] = 3;
    std::string reply = EncodedCall(8, kToyProgram, 1, 0);
    reply[7] = 1;
    // What cannot be read as a call, or is too large, ends the connection; a call that can be read
    // but not served gets an error and keeps it. Of the announced gigabyte only the header is
    // sent, so the server has to act on the announcement.
    const struct {
        const char* name;
        std::string sent;
        bool closed;
        std::optional<reply_stat> status;  // of the reply, where one is due
    } cases[] = {
        {"garbage", FramedRecord("this is no RPC call at all"), true, {}},
        {"a reply instead of a call", FramedRecord(reply), true, {}},
        {"a record over the limit", FramedRecord(std::string(2000, 'x')), true, {}},
        {"a gigabyte announced", Fragment("", true, 0x40000000), true, {}},
        {"another RPC version", FramedRecord(rpcVersion3), false, MSG_DENIED},
        {"another program", FramedRecord(EncodedCall(8, 0x20009999, 1, 0)), false, MSG_ACCEPTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh connection for each case, since several of them end theirs.
        RawClient client(toy.Port());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(c.sent));
        if (c.closed) {
            EXPECT_TRUE(client.ClosedByServer());
            continue;
        }
        std::string received;
        // Read appends and Replies starts over from the first byte, so a reply that arrives in
        // parts is counted once it is whole.
        ASSERT_TRUE(WaitFor([&] { return client.Read(received) && RawClient::Replies(received).size() == 1; }, 5s));
        const DecodedReply decoded = DecodeReply(RawClient::Replies(received).front());
        EXPECT_TRUE(decoded.decoded);
        EXPECT_EQ(decoded.xid, 8u);
        EXPECT_EQ(decoded.status, *c.status);
        // The connection goes on.
        u_int n = 5;
        // Otherwise the first reply would still be there and satisfy the wait before the second
        // had come.
        received.clear();
        ASSERT_TRUE(client.Send(FramedRecord(EncodedCall(9, kToyProgram, 1, kDouble, XdrProc(xdr_u_int), &n))));
        ASSERT_TRUE(WaitFor([&] { return client.Read(received) && RawClient::Replies(received).size() == 1; }, 5s));
        u_int twice = 0;
        EXPECT_TRUE(DecodeReply(RawClient::Replies(received).front(), XdrProc(xdr_u_int), &twice).decoded);
        EXPECT_EQ(twice, 10u);
    }
    EXPECT_TRUE(WaitFor([&] { return toy.Server().ConnectionCount() == 0; }, 5s));
}

TEST(RpcTcpServer, WhenFullANewcomerReplacesOnlyAConnectionIdleLongEnough)
{
    RpcTcpServer::Limits limits;
    limits.maxConnections = 3;
    limits.idleBeforeReplaced = 500ms;
    ToyServer toy(limits);
    // Held by pointer because a RawClient can be neither copied nor moved, as a growing vector
    // would need.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>(toy.Port()));
        // Waiting for each one makes the order in which the server takes them certain.
        ASSERT_TRUE(WaitFor([&] { return toy.Server().ConnectionCount() == i + 1; }, 5s));
    }
    // The first waits for a deferred reply: not idle, however long it waits.
    ASSERT_TRUE(clients[0]->Send(FramedRecord(EncodedCall(1, kToyProgram, 1, kDeferred))));
    ASSERT_TRUE(WaitFor([&] { return toy.Deferred().size() == 1; }, 5s));

    // No connection has been idle for 500 ms yet, provided the steps so far were quick, so there
    // is none to replace and the newcomer itself is turned away.
    RawClient early(toy.Port());
    EXPECT_TRUE(early.ClosedByServer());
    EXPECT_EQ(toy.Server().ConnectionCount(), 3);

    // Longer than the 500 ms limit: the second and the third are now both idle long enough.
    ProcessEvents(600ms);
    // The second talks now: the third is the one idle the longest.
    u_int n = 1;
    ASSERT_TRUE(clients[1]->Send(FramedRecord(EncodedCall(2, kToyProgram, 1, kDouble, XdrProc(xdr_u_int), &n))));
    ProcessEvents(100ms);
    RawClient late(toy.Port());
    // The two calls are the deferred one and the doubling. The count may be 3 before the newcomer
    // is taken as well as after, so the extra 100 ms below give the server time to make the
    // exchange.
    ASSERT_TRUE(WaitFor([&] { return toy.Server().ConnectionCount() == 3 && toy.Handled() == 2; }, 5s));
    ProcessEvents(100ms);
    EXPECT_TRUE(clients[2]->ClosedByServer());
    std::string ignored;
    // True means still open, whether or not data came. The first has waited longest but is owed a
    // reply, so it must not be the one replaced.
    EXPECT_TRUE(clients[0]->Read(ignored));
    EXPECT_TRUE(late.Read(ignored));
    // The first, the second and the newcomer remain.
    EXPECT_EQ(toy.Server().ConnectionCount(), 3);
}

}  // namespace
