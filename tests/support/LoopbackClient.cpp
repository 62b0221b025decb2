/*
 * A blocking IPv4 socket plays the client, and RunClient puts it on a second thread while the
 * calling thread serves events. Received bytes collect in m_inbox. Send and receive time-outs
 * bound each blocking call, which is what lets RunClient join the thread in the end.
 */
#include "support/LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "support/EventLoopWait.h"

LoopbackClient::LoopbackClient(unsigned short port, int receiveBuffer, const char* from)
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const timeval wait{kClientWait.count(), 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const int noDelay = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // Set before connecting, because TCP settles the window scale in the handshake.
    if (receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is still zero here, so the system picks the client's own; the same structure then
    // becomes the server's address.
    if (from != nullptr) {
        ::inet_pton(AF_INET, from, &address.sin_addr);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_bConnected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

LoopbackClient::~LoopbackClient() { ::close(m_fd); }

bool LoopbackClient::Send(const std::string& bytes, std::size_t piece)
{
    // Ten bytes in pieces of 4 end at 4, 8 and 10, with a pause after the first two only. The
    // inner loop finishes a piece that the socket took in part.
    if (piece == 0) piece = bytes.size();
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.size(), at + piece);
        while (at < end) {
            // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
            // SIGPIPE that would end the test process.
            const ssize_t n = ::send(m_fd, bytes.data() + at, end - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        if (at < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void LoopbackClient::CloseWriteSide() { ::shutdown(m_fd, SHUT_WR); }

bool LoopbackClient::ClosedByServer()
{
    while (ReadMore()) {
    }
    return m_bEnded;
}

bool LoopbackClient::ReadMore()
{
    char chunk[8192];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    // A reset counts as closed, like an orderly end. A time-out also returns false but leaves
    // m_bEnded alone, so ClosedByServer can tell the two apart.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) m_bEnded = true;
    if (n <= 0) return false;
    m_inbox.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool RunClient(const std::function<void()>& client, std::chrono::milliseconds limit)
{
    std::atomic<bool> finished{false};
    std::thread thread([&] {
        client();
        finished = true;
    });
    const bool inTime = WaitFor([&] { return finished.load(); }, limit);
    // A late client may still need this thread's event loop to finish, so it is served for up to 4
    // x 5 = 20 seconds more before the join blocks. The result remains that of the first wait.
    WaitFor([&] { return finished.load(); }, 4 * LoopbackClient::kClientWait);
    thread.join();
    return inTime;
}
