#include "service/TcpCounters.h"

// The kernel's own tcp_info: the C library's lacks the byte counters.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool ReadTcpCounters(int descriptor, TcpCounters& counters)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    counters.received = info.tcpi_bytes_received;
    counters.acknowledged = info.tcpi_bytes_acked;
    return true;
}
