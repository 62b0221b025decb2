// The portmapper's answers (program 100000, version 2) for the programs this process serves,
// for when no rpcbind runs to give them: NULL; GETPORT from our table (0 for a program we do
// not serve); DUMP lists the table; SET and UNSET are answered false (nobody registers with
// us); CALLIT, which would forward calls, is not offered. Pure: the servers only move bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/RpcCalls.h"

struct PortmapperMapping {
    std::uint32_t program = 0, version = 0, protocol = 0;  // protocol: IPPROTO_TCP or IPPROTO_UDP
    std::uint16_t port = 0;
};

constexpr std::uint32_t kPortmapperProgram = 100000;
constexpr std::uint32_t kPortmapperVersion = 2;
constexpr std::uint16_t kPortmapperPort = 111;

// How a call came to the portmapper's port.
enum class PortmapperVia {
    Stream,     // TCP
    Datagram,   // UDP, to our address
    Broadcast,  // UDP, to a broadcast address
};

// The reply body to `call`, a call that came to the portmapper's port, or nullopt where none
// is due. A call received as a broadcast is answered only where it finds one of our programs
// (many hosts hear a broadcast: those without the program stay silent). DUMP is answered on
// TCP only: over UDP its reply is larger than the call, which a forged sender address would
// turn against a third host.
std::optional<std::string> PortmapperAnswer(const RpcCall& call,
                                            const std::vector<PortmapperMapping>& table,
                                            PortmapperVia via);
