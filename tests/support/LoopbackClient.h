// A client of the servers under test on 127.0.0.1: a plain socket with blocking calls that
// wait kClientWait at most, run on a thread of its own while the test's thread serves it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class LoopbackClient {
public:
    static constexpr std::chrono::seconds kClientWait{5};

    // `receiveBuffer`: the socket's receive buffer in bytes (0: the system's), small for a
    // client that falls behind. Every send is a segment of its own (no Nagle delay), so the
    // server sees the pieces where the test cuts them. `from`: the loopback address it comes
    // from ("127.0.0.2" and so on stand for other hosts), 127.0.0.1 unless given.
    explicit LoopbackClient(unsigned short port, int receiveBuffer = 0, const char* from = nullptr);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connected() const { return m_bConnected; }
    // Sends `bytes`, in pieces of `piece` bytes a millisecond apart when `piece` is given.
    bool Send(const std::string& bytes, std::size_t piece = 0);
    void CloseWriteSide();
    // Whether the server has closed the connection (reads what comes, kClientWait at most).
    bool ClosedByServer();

protected:
    // Appends what arrives next to m_inbox; false when the server ended the connection or
    // nothing came within kClientWait.
    bool ReadMore();

    std::string m_inbox;  // received, not yet taken
    bool m_bEnded = false;

private:
    int m_fd;
    bool m_bConnected = false;
};

// Runs `client` on a thread of its own while this thread's event loop serves it; false when
// it did not finish within `limit`. The client's own waits are bounded: it is served until it
// gives up.
bool RunClient(const std::function<void()>& client,
               std::chrono::milliseconds limit = std::chrono::seconds(20));
