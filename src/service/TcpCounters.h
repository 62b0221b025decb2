// What the system counts of a TCP connection: bytes received from the far end, and bytes of
// ours it has acknowledged (taken). A change in either means the connection is not idle.
#pragma once

#include <cstdint>

struct TcpCounters {
    std::uint64_t received = 0;
    std::uint64_t acknowledged = 0;
    bool operator==(const TcpCounters&) const = default;
};

// False when the descriptor is not a TCP connection (or is gone).
bool ReadTcpCounters(int descriptor, TcpCounters& counters);
