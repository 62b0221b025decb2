// Feeds arbitrary bytes to the RPC transport's pure parts: the record reader (whole and in
// small chunks), the call decoder, argument decoding and the portmapper's answers. The input
// is both a TCP stream of records and one record's body; with the first byte's top bit set,
// the body follows a well-formed portmapper call header, so the arguments meet the decoders.
// Besides the sanitizers' memory, leak and undefined-behaviour checks:
// - the reader gives the same records whatever the chunks, none over its limit, and once it
//   finds a record too large it takes nothing more;
// - a decoded call's arguments are the end of its body;
// - every answer the portmapper gives decodes as a reply to the call's xid (libtirpc's
//   decoder), one over UDP is small whatever the call, and a broadcast is answered only
//   where a unicast call would be too, with the same answer.
// libtirpc's headers need rpc.h first.
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "service/PortmapperAnswer.h"
#include "RpcReplyCheck.h"
#include "service/RpcCalls.h"
#include "service/RpcRecords.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

constexpr std::size_t kRecordLimit = 4096;

// Records the reader gives from `stream` fed in `chunk`-byte pieces; whether it gave up.
std::vector<std::string> Records(const std::string& stream, std::size_t chunk, bool& tooLarge)
{
    RpcRecordReader reader(kRecordLimit);
    std::vector<std::string> records;
    tooLarge = false;
    for (std::size_t offset = 0; offset < stream.size() && !tooLarge; offset += chunk) {
        const char* piece = stream.data() + offset;
        std::size_t left = std::min(chunk, stream.size() - offset);
        while (left > 0) {
            const std::size_t consumed = reader.Feed(piece, left);
            Check(consumed <= left);
            piece += consumed;
            left -= consumed;
            if (reader.State() == RpcRecordReader::Result::Record) {
                records.push_back(reader.TakeRecord());
                Check(records.back().size() <= kRecordLimit);
            } else if (reader.State() == RpcRecordReader::Result::TooLarge) {
                Check(reader.Feed(piece, left) == 0);
                tooLarge = true;
                break;
            } else {
                Check(left == 0);
            }
        }
    }
    return records;
}


const std::vector<PortmapperMapping>& Table()
{
    static const std::vector<PortmapperMapping> table{{100000, 2, IPPROTO_TCP, 111},
                                                      {0x0607AF, 1, IPPROTO_TCP, 1024},
                                                      {0x0607B0, 1, IPPROTO_TCP, 1025}};
    return table;
}

void Answer(const std::string& body)
{
    const std::optional<RpcCall> call = DecodeRpcCall(body);
    if (!call) return;
    Check(call->arguments.size() <= body.size());
    Check(body.compare(body.size() - call->arguments.size(), std::string::npos, call->arguments) == 0);

    const std::optional<std::string> stream = PortmapperAnswer(*call, Table(), PortmapperVia::Stream);
    const std::optional<std::string> unicast = PortmapperAnswer(*call, Table(), PortmapperVia::Datagram);
    const std::optional<std::string> broadcast = PortmapperAnswer(*call, Table(), PortmapperVia::Broadcast);
    Check(stream.has_value() && unicast.has_value());
    CheckReply(*stream, call->xid);
    CheckReply(*unicast, call->xid);
    // Over UDP every reply is smaller than the smallest call (40 bytes): nothing to amplify.
    Check(unicast->size() < 40);
    if (broadcast) {
        Check(*broadcast == *unicast);
    }

    // The argument decoders that allocate, freed by their holders.
    RpcArguments<char*> text(*call, XdrProc(xdr_wrapstring));
    RpcArguments<pmaplist*> list(*call, XdrProc(xdr_pmaplist_ptr));
    if (text.Valid()) Check(text.Value() != nullptr);
}

// A portmapper call's header with no credentials, for procedure `procedure`.
std::string PortmapperCallHeader(std::uint8_t procedure)
{
    const std::uint32_t words[] = {0x12345678, 0, 2, 100000, 2, procedure % 6u, 0, 0, 0, 0};
    std::string header;
    for (const std::uint32_t word : words)
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>((word >> shift) & 0xFF));
    return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t chunk = static_cast<std::size_t>(data[0] % 17) + 1;
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

    bool wholeTooLarge = false, chunkedTooLarge = false;
    const std::vector<std::string> records = Records(input, input.size() + 1, wholeTooLarge);
    Check(Records(input, chunk, chunkedTooLarge) == records);
    Check(chunkedTooLarge == wholeTooLarge);
    for (const std::string& record : records) Answer(record);

    if ((data[0] & 0x80) != 0)
        Answer(PortmapperCallHeader(data[1]) + input);
    else
        Answer(input);
    return 0;
}
